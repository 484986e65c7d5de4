#include <csignal>
#include <signal.h>

#include "vantery/base/PendingWrites.hpp"

namespace vantery::fileio {
namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void endOnStopSignal(int signo) {
    removePendingTemporaries();
    // The default action is back (SA_RESETHAND); the signal, blocked while this runs, ends
    // the process once the handler returns.
    ::raise(signo);
}

} // namespace

void removePendingTemporariesOnStopSignals() noexcept {
    struct sigaction action {};
    action.sa_handler = endOnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first to end the process.
    for (int s : stopSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : stopSignals) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

} // namespace vantery::fileio
