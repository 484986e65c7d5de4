#pragma once
// What a quit does while an export writes the files the user asked for: the first quit
// lets the export finish and then quits (or, when it fails, is called off so that the
// failure is seen); another quit, made once the waiting is shown, gives the export up.
// Scans and verifications are not waited for: the cache is only ever replaced whole.
#include <QObject>

#include <chrono>
#include <functional>
#include <utility>

namespace vantery::app {

class ExportRunner;
class UsageStore;

class QuitGate : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// A quit this soon after the one before it is the same quit. A double click comes
    /// within the desktop's double-click interval (400–500 ms by default), a key held
    /// down repeats after the X server's delay (500–660 ms) and then every few tens of
    /// milliseconds, and someone who reads that the quit waits and means to stop the
    /// export takes longer than a second to quit again.
    static constexpr std::chrono::milliseconds sameQuit{1000};

    /// The store's one gate, beside its export runner (ExportRunner::of), made on first use.
    static QuitGate& of(UsageStore& store);

    /// Decides on one quit: true lets it go ahead now. While an export is being written the
    /// first quit is held (false), and released() follows once the export has been
    /// written; an export that fails calls the quit off instead, so that its failure is
    /// seen. A quit while one is held abandons the export (ExportRunner::abandon) and goes
    /// ahead, once the waiting has been shown (waitingShown()) and unless it is the same
    /// quit (sameQuit).
    bool admit();
    /// A quit waits for the export being written.
    bool isHolding() const noexcept { return holding_; }
    /// A view has put the waiting quit on screen: from now on another quit can give the
    /// export up.
    void waitingShown() noexcept;
    /// A quit gave up the export that was being written.
    bool abandonedExport() const noexcept { return abandoned_; }

    /// The clock that times the quits; steady_clock unless a test sets its own.
    void setClock(Clock clock) { clock_ = std::move(clock); }

  signals:
    void holdingChanged();
    /// The export a quit was held for has been written: quit now.
    void released();
    /// The export a quit was held for failed: the quit is called off, its failure shown.
    void calledOff();

  private:
    explicit QuitGate(ExportRunner& exports);
    void exportsChanged();

    ExportRunner& exports_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point lastQuit_;
    bool holding_ = false;
    bool shown_ = false;
    bool abandoned_ = false;
};

} // namespace vantery::app
