#include "model/QuitGate.hpp"

#include "model/ExportRunner.hpp"
#include "model/UsageStore.hpp"

namespace vantery::app {

QuitGate::QuitGate(ExportRunner& exports) : QObject(&exports), exports_(exports) {
    connect(&exports_, &ExportRunner::runningChanged, this, &QuitGate::exportsChanged);
}

QuitGate& QuitGate::of(UsageStore& store) {
    ExportRunner& exports = ExportRunner::of(store);
    if (auto* gate = exports.findChild<QuitGate*>(QString(), Qt::FindDirectChildrenOnly))
        return *gate;
    return *new QuitGate(exports);
}

bool QuitGate::admit() {
    const auto now = clock_();
    if (holding_) {
        // A repeat or a double click (each within a moment of the quit before it), or a
        // quit made before anything said that one waits, is the quit already held.
        const bool another = shown_ && now - lastQuit_ >= sameQuit;
        lastQuit_ = now;
        if (!another) return false;
        holding_ = false;
        abandoned_ = true;
        exports_.abandon();
        emit holdingChanged();
        return true;
    }
    // An export whose dialog is still open has written nothing: the quit closes the dialog.
    if (!exports_.isWriting()) return true;
    holding_ = true;
    shown_ = false;
    lastQuit_ = now;
    emit holdingChanged();
    return false;
}

void QuitGate::waitingShown() noexcept {
    if (holding_) shown_ = true;
}

void QuitGate::exportsChanged() {
    if (!holding_ || exports_.isRunning()) return;
    holding_ = false;
    emit holdingChanged();
    // A failed export is shown as it is without a quit (its outcome went out just before),
    // and the quit is called off: the user quits again once they have read it.
    if (exports_.lastOutcome().kind == ExportController::Outcome::Kind::failed)
        emit calledOff();
    else
        emit released();
}

} // namespace vantery::app
