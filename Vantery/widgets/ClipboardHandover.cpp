/*
 * Hands the clipboard this process owns to a running X11 clipboard manager. It asks for a
 * conversion of the CLIPBOARD_MANAGER selection to SAVE_TARGETS from a throwaway input-only
 * window. Then it runs a local event loop so Qt's own selection owner can serve the manager's
 * requests. The loop ends when ManagerAnswer sees the manager's SelectionNotify for that window,
 * or when the budget timer fires. Builds without VANTERY_X11_CLIPBOARD always return false.
 */
#include "widgets/ClipboardHandover.hpp"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#if defined(VANTERY_X11_CLIPBOARD)
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#endif

namespace vantery::app {

#if defined(VANTERY_X11_CLIPBOARD)
namespace {

// Interning with only_if_exists = 0 creates the atom if the server lacks it. A missing reply
// yields XCB_ATOM_NONE (zero), which the caller treats as failure.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Yields XCB_WINDOW_NONE both when nobody holds the selection and when the request fails; either
// way no manager is asked.
xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return owner;
}

// Ends `loop` when the manager's answer to our request reaches `requestor`.
class ManagerAnswer final : public QAbstractNativeEventFilter {
  public:
    ManagerAnswer(xcb_window_t requestor, xcb_atom_t manager, QEventLoop& loop)
        : requestor_(requestor), manager_(manager), loop_(loop) {}
    // Set only by the filter and read after the loop ends, to tell the manager's answer from a
    // timeout.
    bool answered = false;

    // Returning true consumes the matching notify so Qt never handles it; every other event goes
    // on to Qt untouched.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Masking off the high bit matters because a manager sends its notify with SendEvent,
        // which sets that bit in response_type.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
        // SelectionNotify events for Qt's own transfers have another requestor or selection and
        // must pass through.
        if (notify->requestor != requestor_ || notify->selection != manager_) return false;
        answered = true;
        loop_.quit();
        return true;
    }

  private:
    xcb_window_t requestor_;
    xcb_atom_t manager_;
    QEventLoop& loop_;
};

} // namespace
#endif

bool handOverClipboard(std::chrono::milliseconds budget) {
#if defined(VANTERY_X11_CLIPBOARD)
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing to hand over when another program owns the clipboard.
    if (!clipboard || !clipboard->ownsClipboard()) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const xcb_atom_t manager = internAtom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = internAtom(c, "SAVE_TARGETS");
    const xcb_atom_t property = internAtom(c, "_VANTERY_CLIPBOARD_SAVED");
    // A manager only counts when some window owns the CLIPBOARD_MANAGER selection.
    if (!manager || !saveTargets || !property || selectionOwner(c, manager) == XCB_WINDOW_NONE)
        return false;

    // A window of our own asks; the manager then fetches the contents from Qt's selection
    // owner, which the event loop below answers. No list of targets on the asking window:
    // the manager keeps every one.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return false;
    // The requestor is a 1×1 input-only child of the first screen's root; it is never mapped.
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    QEventLoop loop;
    ManagerAnswer answer(requestor, manager, loop);
    qGuiApp->installNativeEventFilter(&answer);
    // The manager answers with a SelectionNotify naming this requestor and selection, which is
    // what ManagerAnswer matches on.
    xcb_convert_selection(c, requestor, manager, saveTargets, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    // The timer's context is the loop, so a timer still pending when the loop is destroyed is
    // dropped with it.
    QTimer::singleShot(budget, &loop, &QEventLoop::quit);
    // User input stays queued while X events are processed, so Qt can serve the manager's
    // conversions without the user acting on a closing app.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The filter lives on this stack frame, so it must leave the application before the function
    // returns.
    qGuiApp->removeNativeEventFilter(&answer);
    xcb_destroy_window(c, requestor);
    xcb_flush(c);
    return answer.answered;
#else
    (void)budget;
    return false;
#endif
}

} // namespace vantery::app
