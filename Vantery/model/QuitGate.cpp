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
    if (holding_) {
        holding_ = false;
        abandoned_ = true;
        exports_.abandon();
        emit holdingChanged();
        return true;
    }
    // An export whose dialog is still open has written nothing: the quit closes the dialog.
    if (!exports_.isWriting()) return true;
    holding_ = true;
    emit holdingChanged();
    return false;
}

void QuitGate::exportsChanged() {
    if (!holding_ || exports_.isRunning()) return;
    holding_ = false;
    emit holdingChanged();
    emit released();
}

} // namespace vantery::app
