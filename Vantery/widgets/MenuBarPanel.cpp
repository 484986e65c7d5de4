/*
 * Builds the tray popup's content from a PanelModel. A header comes first, then one of three: a
 * loading note, an empty-today note, or the day's sections (rhythm, agents, projects, comparison).
 * A footer with status line and buttons closes it, with dividers between the parts. Each helper in
 * the anonymous namespace returns a new widget filled from its slice of the model. setModel
 * assembles a complete replacement and swaps it in for the previous content, so no widget is ever
 * updated in place. The footer's buttons only emit the panel's openWindowRequested,
 * refreshRequested and quitRequested signals; what they do is up to whoever connects them.
 */
#include "widgets/MenuBarPanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/Fmt.hpp"
#include "model/QtText.hpp"
#include "widgets/FigureViews.hpp"
#include "widgets/HourlySparkline.hpp"
#include "widgets/Icons.hpp"
#include "widgets/TextStyle.hpp"
#include "widgets/Theme.hpp"

namespace vantery::app {

namespace {

// Help texts stay plain even when they hold "<" (model ids, paths).
QString plainTip(const std::string& s) {
    // An empty tooltip makes Qt show none.
    if (s.empty()) return {};
    // Wrapping the text in a paragraph makes Qt render it as rich text. Escaping then shows "<"
    // literally, and pre-wrap keeps its spaces and line breaks.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + qs(s).toHtmlEscaped() +
           QStringLiteral("</p>");
}

// PlainText keeps model strings from being read as markup. The default invalid colour leaves the
// palette's text colour in place.
QLabel* text(const std::string& s, const QFont& font, const QColor& colour = {}) {
    auto* l = new QLabel(qs(s));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    if (colour.isValid()) TextStyle::setTextColor(l, colour);
    return l;
}

QLabel* secondary(const std::string& s, const QFont& font) {
    return text(s, font, Theme::secondary());
}

QLabel* symbol(Icons::Symbol s, const QFont& font, const QColor& colour) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    // The icon is two pixels shorter than the font's line height: a 16 px line gives a 14 px
    // symbol. It is rendered at the device pixel ratio, so it stays sharp on high-density screens.
    const int size = QFontMetrics(font).height() - 2;
    l->setPixmap(Icons::pixmap(s, size, colour, l->devicePixelRatioF()));
    return l;
}

// One line of text cut to the width it is given, in the middle or at the head; the whole
// text becomes its help text when cut.
class ElidedLabel : public QWidget {
  public:
    ElidedLabel(QString text, Qt::TextElideMode mode, const QFont& font)
        : text_(std::move(text)), mode_(mode) {
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Screen readers get the full text whatever the eliding.
        setAccessibleName(text_);
    }
    // Asks for the full text width but can shrink to three ellipsis widths; the expanding policy
    // lets the row give it the rest.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
                fontMetrics().height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The cut is worked out anew on every paint, from the current width.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text_, mode_, width()));
    }
    void resizeEvent(QResizeEvent*) override {
        // The text never changes after construction, so checking on resize is enough to keep the
        // tooltip in step with the cut.
        setToolTip(fontMetrics().horizontalAdvance(text_) > width() ? plainTip(text_.toStdString())
                                                                    : QString());
    }

  private:
    QString text_;
    Qt::TextElideMode mode_;
};

// A small indeterminate spinner: an arc that turns while the store works.
class Spinner : public QWidget {
  public:
    // The timer is parented to the spinner, so it runs for the spinner's whole life. It steps 30°
    // every 80 ms: twelve steps, about 0.96 s, per full turn.
    explicit Spinner(int size) {
        setFixedSize(size, size);
        auto* timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer->start(80);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::secondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree, and the negated start makes the arc
        // advance clockwise. A 270° sweep leaves a 90° gap. The 1.5 px inset keeps the 1.6 px pen
        // inside the widget.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 270 * 16);
    }

  private:
    int angle_ = 0;
};

// A filled dot telling the main session from a sub-agent.
class Dot : public QWidget {
  public:
    explicit Dot(QColor colour) : colour_(std::move(colour)) { setFixedSize(6, 6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(rect());
    }

  private:
    QColor colour_;
};

// The layout is installed on `owner`, with the same padding on all four sides.
QVBoxLayout* column(QWidget* owner, int spacing, int padding = 0) {
    auto* v = new QVBoxLayout(owner);
    v->setSpacing(spacing);
    v->setContentsMargins(padding, padding, padding, padding);
    return v;
}

// Has no owner until added to another layout; a spacing of −1 keeps the style's default.
QHBoxLayout* row(int spacing = -1) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) h->setSpacing(spacing);
    return h;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A Plain line is drawn in the widget's foreground colour, so setting the text colour tints
    // the line.
    TextStyle::setTextColor(line, Theme::unknown());
    return line;
}

QLabel* sectionTitle(const std::string& title) {
    // DemiBold caption2 with 0.6 px of absolute letter spacing.
    QFont f = TextStyle::weighted(TextStyle::caption2(), QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return secondary(title, f);
}

QWidget* labelled(const LabelledFigure& figure) {
    auto* w = new QWidget;
    auto* v = column(w, 1);
    v->addWidget(secondary(figure.caption, TextStyle::caption2()));
    auto* value = new EstimateText(figure.value, TextStyle::callout(),
                                   QPalette().color(QPalette::WindowText));
    // An unknown figure keeps its reason as help text; a known one takes the caption's.
    if (value->toolTip().isEmpty()) value->setToolTip(plainTip(figure.help));
    v->addWidget(value);
    return w;
}

QLabel* unknownList() {
    auto* l = new QLabel;
    // Shown in place of a section's rows when there are none.
    applyFigure(l, {"unknown", Tone::unknown, true, {}}, TextStyle::caption(), Theme::unknown());
    return l;
}

// Read from a fresh default palette on each call.
QColor primary() {
    return QPalette().color(QPalette::WindowText);
}

// While loading only the title shows: no amount, counts or bar before anything was read.
QWidget* header(const PanelHeader& h, bool loading) {
    auto* w = new QWidget;
    auto* v = column(w, 6, 12);
    auto* top = row();
    top->addWidget(text(h.title, TextStyle::headline()), 0, Qt::AlignBaseline);
    top->addStretch();
    // While loading, only the title row is added; the cost, counts and composition bar are never
    // built.
    if (loading) {
        v->addLayout(top);
        return w;
    }
    top->addWidget(new CostText(h.cost, TextStyle::title2(), primary()), 0, Qt::AlignBaseline);
    v->addLayout(top);
    auto* counts = row(8);
    counts->addWidget(secondary(h.requests, TextStyle::caption()));
    // A middle dot between the request and token counts.
    counts->addWidget(secondary("\u00b7", TextStyle::caption()));
    counts->addWidget(secondary(h.tokens, TextStyle::caption()));
    counts->addStretch();
    v->addLayout(counts);
    v->addWidget(new CompositionBar(h.composition, 6, true));
    return w;
}

// What shows in place of today's figures: a wrapped secondary note, under a headline
// when there is one.
QWidget* noteInstead(const std::optional<std::string>& headline, const std::string& message,
                     const QFont& font) {
    auto* w = new QWidget;
    auto* v = column(w, 4, 12);
    // Without a headline, the note stands alone.
    if (headline) v->addWidget(text(*headline, TextStyle::callout()));
    QLabel* note = secondary(message, font);
    note->setWordWrap(true);
    v->addWidget(note);
    return w;
}

QWidget* loadingNote(const std::string& message) {
    return noteInstead(std::nullopt, message, TextStyle::callout());
}

QWidget* emptyToday(const PanelEmptyToday& e) {
    return noteInstead(e.headline, e.note, TextStyle::caption2());
}

QWidget* rhythm(const PanelRhythm& r) {
    auto* w = new QWidget;
    auto* v = column(w, 8, 12);
    v->addWidget(sectionTitle(r.title));
    auto* spark = new HourlySparkline(r.sparkline);
    spark->setFixedHeight(34);
    v->addWidget(spark);
    auto* figures = row();
    figures->addWidget(labelled(r.rate));
    figures->addStretch();
    figures->addWidget(labelled(r.yesterdaySameWindow));
    v->addLayout(figures);
    return w;
}

QWidget* agents(const PanelAgents& a) {
    auto* w = new QWidget;
    auto* v = column(w, 8, 12);
    auto* top = row();
    top->addWidget(sectionTitle(a.title));
    top->addStretch();
    if (a.share) {
        QLabel* share = secondary(*a.share, TextStyle::caption2());
        share->setToolTip(plainTip(a.shareHelp));
        top->addWidget(share);
    }
    v->addLayout(top);
    // An empty list shows the unknown marker, not a blank section.
    if (a.rows.empty()) v->addWidget(unknownList());
    for (const PanelAgentRow& r : a.rows) {
        auto* line = row(8);
        // The main session's dot takes the cache-read colour; every other row takes the accent.
        line->addWidget(new Dot(r.mainSession ? Theme::cacheRead() : Theme::accent()));
        line->addWidget(
            new ElidedLabel(qs(Fmt::cleanName(r.label)), Qt::ElideMiddle, TextStyle::callout()), 1);
        line->addSpacing(8);
        line->addWidget(secondary(r.requests, Theme::monoSmall()));
        line->addWidget(new CostText(r.cost, Theme::monoSmall(), primary()));
        v->addLayout(line);
    }
    return w;
}

QWidget* projects(const PanelProjects& p) {
    auto* w = new QWidget;
    auto* v = column(w, 8, 12);
    v->addWidget(sectionTitle(p.title));
    if (p.rows.empty()) v->addWidget(unknownList());
    for (const PanelProjectRow& r : p.rows) {
        auto* line = row(8);
        line->addWidget(
            new ElidedLabel(qs(Fmt::cleanName(r.label)), Qt::ElideLeft, TextStyle::callout()), 1);
        line->addSpacing(8);
        line->addWidget(new CostText(r.cost, Theme::monoSmall(), primary()));
        v->addLayout(line);
    }
    return w;
}

QWidget* comparison(const PanelComparison& c) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(12, 12, 12, 12);
    h->addWidget(labelled(c.yesterday));
    h->addStretch();
    h->addWidget(labelled(c.median));
    return w;
}

QWidget* footer(const PanelFooter& f, MenuBarPanel* panel) {
    auto* w = new QWidget;
    auto* v = column(w, 8, 12);
    v->addWidget(new DisclaimerLine);

    auto* status = row(6);
    // A scan's message wins over the last-update time. With neither, the status row holds only the
    // sources.
    if (f.scanning) {
        status->addWidget(new Spinner(QFontMetrics(TextStyle::caption2()).height()));
        QLabel* message = secondary(*f.scanning, TextStyle::caption2());
        // A quit's wait for an export is longer than a scan's message: it wraps.
        message->setWordWrap(true);
        status->addWidget(message, 1);
    } else if (f.updated) {
        status->addWidget(
            symbol(Icons::Symbol::arrowClockwise, TextStyle::caption2(), Theme::secondary()));
        status->addWidget(secondary(*f.updated, TextStyle::caption2()));
        // The duration is shown only beside an update time.
        if (f.duration) status->addWidget(secondary(*f.duration, TextStyle::caption2()));
    }
    status->addStretch();
    // Without sources there is no label and no help text.
    if (!f.sources.empty()) {
        QLabel* sources = secondary(f.sources, TextStyle::caption2());
        sources->setToolTip(plainTip(f.sourcesHelp));
        status->addWidget(sources);
    }
    v->addLayout(status);

    auto* open = new QPushButton(qs(f.openWindow));
    open->setDefault(true);
    // The prominent button: filled with the accent, whatever the style's own default look.
    open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                       " border-radius: 4px; padding: 3px 10px; }"
                                       "QPushButton:pressed { background: %2; }")
                            .arg(Theme::accent().name(), Theme::accent().darker(120).name()));
    auto* refresh = new QToolButton;
    refresh->setIcon(Icons::icon(Icons::Symbol::arrowClockwise, Theme::secondary()));
    refresh->setToolTip(plainTip(f.refreshHelp));
    // The refresh button shows only an icon, so its help text doubles as its accessible name.
    refresh->setAccessibleName(qs(f.refreshHelp));
    auto* quit = new QPushButton(qs(f.quit));
    for (QWidget* b : std::initializer_list<QWidget*>{open, refresh, quit})
        b->setFont(TextStyle::caption());
    // The buttons only forward to the panel's signals; the panel itself acts on none of them.
    QObject::connect(open, &QPushButton::clicked, panel, &MenuBarPanel::openWindowRequested);
    QObject::connect(refresh, &QToolButton::clicked, panel, &MenuBarPanel::refreshRequested);
    QObject::connect(quit, &QPushButton::clicked, panel, &MenuBarPanel::quitRequested);
    auto* buttons = row();
    buttons->addWidget(open);
    buttons->addWidget(refresh);
    buttons->addStretch();
    buttons->addWidget(quit);
    v->addLayout(buttons);
    return w;
}

} // namespace

// SetFixedSize makes the frame take its content's size, so the popup grows or shrinks with the
// sections shown while its width stays panelWidth.
MenuBarPanel::MenuBarPanel(QWidget* parent) : QFrame(parent) {
    setFixedWidth(panelWidth);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

// The whole content is rebuilt on each call. The new widget is filled completely before the old
// one goes, so the panel never shows a half-built state.
void MenuBarPanel::setModel(const PanelModel& model) {
    auto* fresh = new QWidget(this);
    fresh->setFixedWidth(panelWidth);
    auto* v = column(fresh, 0);
    // The header is told about loading so it can leave out its figures.
    v->addWidget(header(model.header, model.loading.has_value()));
    v->addWidget(divider());
    // Loading takes precedence over an empty day, which takes precedence over the day's sections.
    // With none of them, only the header and footer remain.
    if (model.loading) {
        v->addWidget(loadingNote(*model.loading));
    } else if (model.emptyToday) {
        v->addWidget(emptyToday(*model.emptyToday));
    } else if (model.day) {
        v->addWidget(rhythm(model.day->rhythm));
        v->addWidget(divider());
        v->addWidget(agents(model.day->agents));
        v->addWidget(divider());
        v->addWidget(projects(model.day->projects));
        v->addWidget(divider());
        v->addWidget(comparison(model.day->comparison));
    }
    v->addWidget(divider());
    v->addWidget(footer(model.footer, this));

    // The first call has no previous content to take down.
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        // Deletion is deferred so that a widget whose signal led to this call is not destroyed
        // while it is still running.
        content_->deleteLater();
    }
    content_ = fresh;
    layout()->addWidget(content_);
    content_->show(); // added to a panel that may already be on screen
}

} // namespace vantery::app
