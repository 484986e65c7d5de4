/*
 * Ties the app to the system tray. The icon's picture and tooltip follow the store. Its context
 * menu holds a disabled label line plus Open window, Refresh and Quit. A left click shows the
 * MenuBarView popup placed near the icon. With no tray, the main window opens at once and the
 * popup is offered from the View menu instead. It also follows the QuitGate: while a quit waits
 * for an export, the label line and tooltip say so. If no main window is on screen, a small wait
 * window says so too. An unset quit callback falls back to QCoreApplication::quit.
 */
#include "widgets/TrayIcon.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "model/MenuBarLabelModel.hpp"
#include "model/QuitGate.hpp"
#include "model/StatusBarModel.hpp"
#include "model/UsageStore.hpp"
#include "widgets/HelpWindow.hpp"
#include "widgets/MainWindow.hpp"
#include "widgets/MenuBarView.hpp"

namespace vantery::app {

namespace {
// How long after construction launchCheck runs.
constexpr int launchDelayMs = 1500;
} // namespace

// HelpWindow counts as well as MainWindow, and a minimized window still counts as visible here.
bool TrayIcon::mainWindowVisible() {
    // Only the app's own windows: an XEmbed tray's icon is itself a visible top-level
    // Qt::Window (QSystemTrayIconSys) and must not pass for one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<MainWindow*>(w) || qobject_cast<HelpWindow*>(w)))
            return true;
    return false;
}

TrayIcon::TrayIcon(UsageStore& store, Callbacks callbacks, QObject* parent)
    : QObject(parent), store_(store), callbacks_(std::move(callbacks)),
      menu_(std::make_unique<QMenu>()) {
    // One quit handler shared by the menu and the panel, so both take the same route.
    auto quit = [this] {
        if (callbacks_.quit)
            callbacks_.quit();
        else
            QCoreApplication::quit();
    };
    auto openMain = [this] {
        if (callbacks_.openMainWindow) callbacks_.openMainWindow();
    };
    panel_ = std::make_unique<MenuBarView>(store_, MenuBarView::Actions{openMain, quit});
    // As a Popup, the panel closes when a click lands outside it.
    panel_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    // Disabled so it reads as a label, not a command; updateLabel fills its text.
    labelLine_ = menu_->addAction(QString());
    labelLine_->setEnabled(false);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Open window")), &QAction::triggered, this, openMain);
    connect(menu_->addAction(QStringLiteral("Refresh")), &QAction::triggered, &store_,
            &UsageStore::refresh);
    menu_->addSeparator();
    QAction* quitAction = menu_->addAction(QStringLiteral("Quit"));
    // A held shortcut fires Quit once, not repeatedly.
    quitAction->setAutoRepeat(false);
    connect(quitAction, &QAction::triggered, this, quit);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    // Only a plain activation opens the panel; the context menu is shown by the
                    // tray itself.
                    if (why == QSystemTrayIcon::Trigger) showPanel();
                });
        QTimer::singleShot(launchDelayMs, this, &TrayIcon::launchCheck);
    } else {
        // Nowhere to click: the window opens at launch and the panel hangs off the View menu.
        QTimer::singleShot(0, this, openMain);
        // The View menu is optional; without one, the panel has no entry point.
        if (QMenu* view = callbacks_.viewMenu ? callbacks_.viewMenu() : nullptr)
            connect(view->addAction(QStringLiteral("Show Panel")), &QAction::triggered, this,
                    &TrayIcon::showPanel);
    }
    connect(&store_, &UsageStore::stateChanged, this, &TrayIcon::updateLabel);
    connect(&store_, &UsageStore::todayChanged, this, &TrayIcon::updateLabel);
    connect(&QuitGate::of(store_), &QuitGate::holdingChanged, this, &TrayIcon::quitWaitingChanged);
    updateLabel();
    // Shown only after updateLabel has set the icon, so it never appears blank.
    if (tray_) tray_->show();
}

// The icon goes before the menu it shows.
TrayIcon::~TrayIcon() {
    // ~QObject deletes children only after the members are destroyed, so without this the icon
    // would outlive menu_, the menu it still points at.
    delete tray_;
}

void TrayIcon::updateLabel() {
    const MenuBarLabelModel label = buildMenuBarLabel(store_.state(), store_.today());
    QString tooltip = QString::fromStdString(label.tooltip);
    QString line = tooltip;
    // While a quit waits for an export, the menu's first line and the tooltip say so.
    QuitGate& quit = QuitGate::of(store_);
    if (quit.isHolding()) {
        // While holding, the progress line replaces the label line and is appended to the tooltip.
        line = QString::fromStdString(*StatusBarModel::progress(store_.state(), true));
        tooltip += '\n' + line;
    }
    labelLine_->setText(line);
    // The menu line is updated even without a tray, but only a tray gets the icon and tooltip and
    // reports the wait as shown.
    if (!tray_) return;
    tray_->setIcon(menuBarLabelIcon(label));
    tray_->setToolTip(tooltip);
    quit.waitingShown();
}

void TrayIcon::quitWaitingChanged() {
    updateLabel();
    QuitGate& quit = QuitGate::of(store_);
    // Once the quit stops holding, the wait window is hidden but kept for reuse.
    if (!quit.isHolding()) {
        if (waitWindow_) waitWindow_->hide();
        return;
    }
    // With no main window on screen, a window of its own says that the quit waits.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && qobject_cast<MainWindow*>(w)) return;
    if (!waitWindow_) {
        // A top-level label with no parent, created the first time it is needed.
        waitWindow_ = std::make_unique<QLabel>();
        waitWindow_->setWindowTitle(QStringLiteral("Vantery"));
        waitWindow_->setTextFormat(Qt::PlainText);
        waitWindow_->setMargin(20);
    }
    waitWindow_->setText(QString::fromStdString(*StatusBarModel::progress(store_.state(), true)));
    // Resized to fit the current text, which may change between calls.
    waitWindow_->adjustSize();
    waitWindow_->show();
    waitWindow_->raise();
    quit.waitingShown();
}

void TrayIcon::launchCheck() {
    // Runs at most once.
    if (didRequestWindow_) return;
    didRequestWindow_ = true;
    // Opens the main window only when none of the app's windows is showing yet.
    if (!mainWindowVisible() && callbacks_.openMainWindow) callbacks_.openMainWindow();
}

void TrayIcon::showPanel() {
    panel_->rebuild(); // before measuring: the size follows the sections shown
    // The popup takes its new content's size before it is positioned.
    panel_->adjustSize();
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    // An empty tray geometry, or no tray at all, falls back to the screen under the cursor.
    QScreen* screen = icon.isEmpty() ? QGuiApplication::screenAt(QCursor::pos())
                                     : QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // panelPosition fits the panel's size hint within the chosen screen's available area, placed
    // relative to the icon.
    panel_->move(panelPosition(icon, panel_->sizeHint(), screen->availableGeometry()));
    panel_->show();
    panel_->raise();
    // Activating the popup gives it keyboard focus.
    panel_->activateWindow();
}

} // namespace vantery::app
