#pragma once
// What a quit does while an export writes the files the user asked for: the first quit
// lets the export finish and then quits; another quit quits at once and gives it up.
// Scans and verifications are not waited for: the cache is only ever replaced whole.
#include <QObject>

namespace vantery::app {

class ExportRunner;
class UsageStore;

class QuitGate : public QObject {
    Q_OBJECT
  public:
    /// The store's one gate, beside its export runner (ExportRunner::of), made on first use.
    static QuitGate& of(UsageStore& store);

    /// Decides on one quit: true lets it go ahead now. While an export is being written the
    /// first quit is held (false), and released() follows once the export has ended; a quit
    /// while one is held abandons the export (ExportRunner::abandon) and goes ahead.
    bool admit();
    /// A quit waits for the export being written.
    bool isHolding() const noexcept { return holding_; }
    /// A quit gave up the export that was being written.
    bool abandonedExport() const noexcept { return abandoned_; }

  signals:
    void holdingChanged();
    /// The export a quit was held for has ended: quit now.
    void released();

  private:
    explicit QuitGate(ExportRunner& exports);
    void exportsChanged();

    ExportRunner& exports_;
    bool holding_ = false;
    bool abandoned_ = false;
};

} // namespace vantery::app
