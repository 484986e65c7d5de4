#pragma once
// A process that ends without waiting for its whole-file writes leaves nothing of them.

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

} // namespace vantery::fileio
