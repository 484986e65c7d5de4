#pragma once
// A process that ends without waiting for its whole-file writes leaves nothing of them.
#include <functional>
#include <string>

namespace vantery::fileio {

/// Removes the temporaries of the whole-file writes still under way in this process; the
/// files they were to replace stay as they were. For a process about to end without
/// waiting for those writes (a quit, a signal). Async-signal-safe: it only unlinks names
/// kept in fixed slots, so a signal handler may call it.
void removePendingTemporaries() noexcept;

/// Makes SIGTERM, SIGINT and SIGHUP remove those temporaries before they end the process
/// as they would have (its parent still sees which signal ended it). A signal that whoever
/// started the process ignores (SIGHUP under nohup) stays ignored.
void removePendingTemporariesOnStopSignals() noexcept;

/// Counts a temporary that other code creates and names (a library's save file) among
/// those removePendingTemporaries() removes, for as long as this object lives: until the
/// temporary is renamed into place or gone.
class ListedTemporary {
  public:
    /// Runs `create`, which makes the temporary and returns the name it has ("" when it
    /// made none, or one without a name). No moment passes in which a temporary made
    /// there exists unlisted.
    explicit ListedTemporary(const std::function<std::string()>& create);
    ~ListedTemporary();
    ListedTemporary(const ListedTemporary&) = delete;
    ListedTemporary& operator=(const ListedTemporary&) = delete;

  private:
    void* slot_ = nullptr;
};

} // namespace vantery::fileio
