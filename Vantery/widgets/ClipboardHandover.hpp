#pragma once
// On X11 the clipboard's text lives in the program that copied it. Qt hands it to a running
// clipboard manager in its own teardown, which a process that ends without freeing
// everything never reaches; this does that hand-over alone.
#include <chrono>

namespace vantery::app {

/// When this process owns the clipboard and a clipboard manager runs (the X11
/// CLIPBOARD_MANAGER selection), asks the manager to keep its contents (SAVE_TARGETS) and
/// answers the manager's requests until it has them, for up to `budget`. True when the
/// manager said it was done. Does nothing elsewhere, nor when the clipboard is another's.
/// Call it on the GUI thread once the event loop has ended.
bool handOverClipboard(std::chrono::milliseconds budget);

} // namespace vantery::app
