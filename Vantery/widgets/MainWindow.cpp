/*
 * Builds the main window: a sidebar list of tabs beside a detail area that holds one page at a
 * time, a status bar across the bottom, and a toolbar with a progress item and a refresh button.
 * The sidebar's current row is the single route to showTab, which replaces the page through
 * createTab. selectTab goes through the sidebar so that list and page always agree. redrawProgress
 * follows the store's state and the QuitGate's holding: it shows the progress item only while
 * StatusBarModel yields text, and tells the gate its wait was shown.
 */
#include "widgets/MainWindow.hpp"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "model/QuitGate.hpp"
#include "model/StatusBarModel.hpp"
#include "model/UsageStore.hpp"
#include "widgets/FigureViews.hpp"
#include "widgets/Icons.hpp"
#include "widgets/StatusBar.hpp"
#include "widgets/TextStyle.hpp"
#include "widgets/Theme.hpp"
#include "widgets/WindowShortcuts.hpp"

namespace vantery::app {
namespace {

// Sidebar width bounds. The ideal width sets the first split: 205 of the initial 1040 leaves 835
// for the detail column.
constexpr int kSidebarMin = 190;
constexpr int kSidebarIdeal = 205;
constexpr int kSidebarMax = 240;

// Converts by explicit length, so the view need not be null-terminated.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The order matters here. buildSidebar and buildToolbar create sidebar_, progressText_ and
// progressItem_ before redrawProgress and selectTab use them. tab_ starts as `initial` so the
// selection guard has a tab to restore.
MainWindow::MainWindow(UsageStore& store, Tab initial, QWidget* parent)
    : QMainWindow(parent), store_(store), tab_(initial) {
    setObjectName("main");
    setWindowTitle(QStringLiteral("Vantery"));

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, central);
    // With collapsing off, together with the sidebar's minimum width, neither column can be
    // dragged down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(buildSidebar());
    detail_ = new QWidget(split);
    detail_->setObjectName("detail");
    detail_->setMinimumSize(720, 520);
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detail_);
    // Any width the window gains or loses goes to the detail column; the sidebar keeps its size.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({kSidebarIdeal, 1040 - kSidebarIdeal});
    column->addWidget(split, 1);
    // Under both columns, across the whole window.
    column->addWidget(new StatusBar(store_, central));
    setCentralWidget(central);

    buildToolbar();
    new WindowShortcuts(this);
    resize(1040, 720);
    connect(&store_, &UsageStore::stateChanged, this, &MainWindow::redrawProgress);
    connect(&QuitGate::of(store_), &QuitGate::holdingChanged, this, &MainWindow::redrawProgress);
    // Signals fire only on change, so the first state is drawn by hand.
    redrawProgress();
    selectTab(initial);
}

QWidget* MainWindow::buildSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName("sidebar");
    sidebar->setMinimumWidth(kSidebarMin);
    sidebar->setMaximumWidth(kSidebarMax);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    sidebar_ = new QListWidget(sidebar);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setIconSize({18, 18});
    // Rows follow tabTable order. A row maps to its tab through tabTable()[row], and a tab maps
    // back to its row through tabIndex.
    for (const TabInfo& tab : tabTable()) {
        auto* item = new QListWidgetItem(Icons::icon(tab.icon, Theme::accent()), qstr(tab.label));
        item->setSizeHint({0, 30});
        sidebar_->addItem(item);
    }
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged reports −1 when no row is current; that row, and any row past the
        // table, are ignored.
        if (row >= 0 && row < static_cast<int>(tabTable().size()))
            showTab(tabTable()[static_cast<size_t>(row)].tab);
    });
    // The selection can never be empty: a click that clears it puts the tab back.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        // Reselects the row of tab_, the tab whose page is shown, so the highlight and the page
        // never disagree.
        if (sidebar_->selectedItems().isEmpty()) sidebar_->item(tabIndex(tab_))->setSelected(true);
    });
    column->addWidget(sidebar_, 1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    footer->setSpacing(6);
    auto* divider = new QFrame(sidebar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footer->addWidget(divider);
    footer->addWidget(new DisclaimerLine(sidebar));
    column->addLayout(footer);
    return sidebar;
}

void MainWindow::buildToolbar() {
    auto* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);

    // The spinner and text sit in one widget, so the single toolbar action can hide or show them
    // together.
    progress_ = new QWidget(bar);
    auto* row = new QHBoxLayout(progress_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto* spinner = new QProgressBar(progress_);
    spinner->setRange(0, 0); // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    row->addWidget(spinner);
    progressText_ = new QLabel(progress_);
    progressText_->setObjectName("progressText");
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setFont(TextStyle::caption());
    TextStyle::setTextColor(progressText_, Theme::secondary());
    row->addWidget(progressText_);
    progressItem_ = bar->addWidget(progress_);

    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    // The refresh icon takes the palette's text colour once, at construction.
    const QColor ink = palette().color(QPalette::WindowText);
    auto* refresh =
        bar->addAction(Icons::icon(Icons::Symbol::arrowClockwise, ink), QStringLiteral("Refresh"));
    refresh->setObjectName("refreshButton");
    refresh->setToolTip(QStringLiteral("refresh"));
    // Never disabled: a press while a refresh runs is absorbed by the store.
    connect(refresh, &QAction::triggered, &store_, &UsageStore::refresh);
}

void MainWindow::redrawProgress() {
    QuitGate& quit = QuitGate::of(store_);
    // progress yields no text when there is nothing to report; then the label is emptied and the
    // item hidden.
    const auto text = StatusBarModel::progress(store_.state(), quit.isHolding());
    progressText_->setText(QString::fromStdString(text.value_or("")));
    // The toolbar item's action governs its visibility inside the bar.
    progressItem_->setVisible(text.has_value());
    // The gate hears that its wait was shown only while this window can actually be seen: visible
    // and not minimized.
    if (isVisible() && !isMinimized()) quit.waitingShown();
}

void MainWindow::selectTab(Tab tab) {
    // Setting the row that is already current emits no currentRowChanged, so showTab is called
    // directly. Otherwise the signal calls it.
    if (sidebar_->currentRow() == tabIndex(tab))
        showTab(tab);
    else
        sidebar_->setCurrentRow(tabIndex(tab));
}

void MainWindow::showTab(Tab tab) {
    tab_ = tab;
    // The old page leaves the layout and the screen at once. Its deletion is deferred to the event
    // loop, so code still running from one of its signals finishes first.
    if (page_) {
        detailLayout_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    // A new page is created on every call, even for the tab already shown, so reselecting a tab
    // rebuilds it.
    page_ = createTab(tab, store_, detail_);
    detailLayout_->addWidget(page_);
    page_->show();
    emit tabChanged(tab);
}

} // namespace vantery::app
