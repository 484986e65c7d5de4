/*
 * Tests the menu bar label and the 24-bar hourly sparkline, both built from today's report.
 * buildMenuBarLabel shows a flame with no text until the store is ready. After that it shows a
 * compact dollar amount, with the exact figure in the tooltip and a ≥ mark when some requests have
 * no price. buildSparkline turns the by-hour map into one bar per hour, each with a fill, a height
 * and a tooltip. TodayFixture supplies now, the calendar and a report that keeps what each add
 * call put in, so each rebuild sees every request added so far.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "model/MenuBarLabelModel.hpp"
#include "model/SparklineModel.hpp"
#include "support/TodayFixture.hpp"

using namespace vantery;
using namespace vantery::app;
using State = UsageStore::LoadState;
using Fill = SparklineBar::Fill;

TEST(MenuBarLabel, FlameUntilReady) {
    const Report empty;
    // Neither idle nor scanning counts as ready, so both give the flame and an empty text whatever
    // the report holds.
    for (const State& s : {State::idle(), State::scanning("reading the cache")}) {
        const auto label = buildMenuBarLabel(s, empty);
        EXPECT_TRUE(label.flame);
        EXPECT_EQ(label.text, "");
    }
    // While scanning, the tooltip carries the store's scan message after the app name and dash.
    EXPECT_EQ(buildMenuBarLabel(State::scanning("first full scan"), empty).tooltip,
              "Vantery \u2014 first full scan");
}

TEST(MenuBarLabel, CompactAmountOnceReady) {
    TodayFixture f;
    auto label = buildMenuBarLabel(State::ready(), f.today());
    EXPECT_FALSE(label.flame);
    // Ready with nothing recorded is a measured $0: no flame, no ≥, and the tooltip's count keeps
    // the plural form for zero.
    EXPECT_EQ(label.text, "$0");
    EXPECT_EQ(label.tooltip, "Vantery \u2014 today $0.00 \u00b7 0 requests");

    f.add(0, 9, 0, 0); // only unpriced requests
    label = buildMenuBarLabel(State::ready(), f.today());
    // Any unpriced request turns the amount into a lower bound, so the text gains ≥ even at $0 and
    // the tooltip uses the singular for one request.
    EXPECT_EQ(label.text, "\u2265$0");
    EXPECT_TRUE(label.lowerBound);
    EXPECT_EQ(label.tooltip, "Vantery \u2014 today \u2265 $0.00 \u00b7 1 request");

    f.add(0, 10, 0, 12.75);
    // Under a lower bound the amount is cut down, not rounded: $12.75 reads ≥$12, whereas
    // compactDollars(12.5) rounds to $13.
    EXPECT_EQ(buildMenuBarLabel(State::ready(), f.today()).text, "\u2265$12");
    f.add(0, 10, 0, 1287); // $1,299.75
    // The thousands form also cuts: $1,299.75 reads ≥$1.2k, not $1.3k.
    EXPECT_EQ(buildMenuBarLabel(State::ready(), f.today()).text, "\u2265$1.2k");

    TodayFixture priced;
    priced.add(0, 9, 0, 999.5);
    // A fully priced $999.50 rounds to whole dollars because it is below 1000, so it reads $1000
    // rather than switching to the k form.
    EXPECT_EQ(buildMenuBarLabel(State::ready(), priced.today()).text, "$1000");
}

TEST(MenuBarLabel, TooltipGivesTheExactAmountTheIconCuts) {
    TodayFixture f;
    // 1204 small requests sum to $114.31 (up to floating-point error); the icon drops the cents
    // while the tooltip keeps them and groups the count as 1,204.
    for (int i = 0; i < 1204; ++i)
        f.add(0, 9, 0, 114.31 / 1204);
    const auto label = buildMenuBarLabel(State::ready(), f.today());
    EXPECT_EQ(label.text, "$114");
    EXPECT_EQ(label.tooltip, "Vantery \u2014 today $114.31 \u00b7 1,204 requests");
}

TEST(MenuBarLabel, CompactDollarsRoundsBeforeTheThousandsOnlyBelowTheThreshold) {
    EXPECT_EQ(compactDollars(0), "$0");
    EXPECT_EQ(compactDollars(0.49), "$0");
    EXPECT_EQ(compactDollars(12.5), "$13");
    EXPECT_EQ(compactDollars(999.49), "$999");
    // The threshold is checked on the unrounded value: 999.5 stays in whole dollars and rounds to
    // $1000, while 1000 itself goes to the one-decimal k form.
    EXPECT_EQ(compactDollars(999.5), "$1000");
    EXPECT_EQ(compactDollars(1000), "$1.0k");
    EXPECT_EQ(compactDollars(12340), "$12.3k");
}

TEST(MenuBarLabel, ALowerBoundReadsAsTheCoreReadsIt) {
    // A sum that floating point leaves a hair below $3 (or $3,000): the core's bound
    // reads ≥ $3.00, and so must the label.
    for (const auto& [sum, compact, exact] :
         {std::tuple{2.9999999999999996, "\u2265$3", "\u2265 $3.00"},
          std::tuple{2999.9999999999995, "\u2265$3.0k", "\u2265 $3,000.00"},
          std::tuple{2.999, "\u2265$2", "\u2265 $2.99"}}) {
        Report today;
        today.total.requests = 2;
        // The estimate lists a model and a count besides the priced sum, which makes the total a
        // lower bound; that is why every expected string carries ≥.
        today.total.cost = CostEstimate{sum, 1, {"x"}};
        const auto label = buildMenuBarLabel(State::ready(), today);
        EXPECT_EQ(label.text, compact) << sum;
        EXPECT_EQ(today.total.cost.formatted(), exact) << sum;
        // The tooltip must contain the core's own formatted bound, so the icon and the tooltip
        // cannot disagree on the cent figure.
        EXPECT_NE(label.tooltip.find(exact), std::string::npos) << label.tooltip;
    }
}

TEST(Sparkline, EmptyMapGivesTwentyFourEmptyBars) {
    TodayFixture f;
    const auto m = buildSparkline({}, f.now, f.cal);
    // The fixture's clock sits in hour 14; with no data every bar keeps its own hour, an empty
    // fill and the 2 px floor.
    EXPECT_EQ(m.currentHour, 14);
    for (int h = 0; h < 24; ++h) {
        const SparklineBar& bar = m.bars[std::size_t(h)];
        EXPECT_EQ(bar.hour, h);
        EXPECT_EQ(bar.fill, Fill::empty);
        EXPECT_EQ(bar.height, 2);
    }
    EXPECT_EQ(m.bars[0].tooltip, "00:00 \u2014 no requests");
    EXPECT_EQ(m.bars[23].tooltip, "23:00 \u2014 no requests");
}

TEST(Sparkline, HoursWithOnlyUnpricedRequestsAreStillActiveHours) {
    TodayFixture f;
    f.add(0, 9, 0, 0);
    f.add(0, 14, 5, 0);
    auto m = buildSparkline(f.today().byHour, f.now, f.cal);
    // An hour whose requests are all unpriced is active: it is faded at the floor height rather
    // than empty, and its tooltip shows the ≥ $0.00 bound.
    EXPECT_EQ(m.bars[9].fill, Fill::faded);
    EXPECT_EQ(m.bars[9].height, 2);
    EXPECT_EQ(m.bars[9].tooltip, "09:00 \u2014 \u2265 $0.00");
    // Hour 14 is the current hour and has a request, so it gets the current fill instead of faded.
    EXPECT_EQ(m.bars[14].fill, Fill::current);
    EXPECT_EQ(m.bars[8].tooltip, "08:00 \u2014 no requests");

    // Beside priced hours, an unpriced one stands at the minimum and keeps its cost text.
    f.add(0, 11, 0, 3);
    m = buildSparkline(f.today().byHour, f.now, f.cal);
    // The only priced hour is the largest and reaches the full 30 px, the same height the $30 hour
    // gets in the next test.
    EXPECT_EQ(m.bars[11].height, 30);
    EXPECT_EQ(m.bars[9].fill, Fill::faded);
    EXPECT_EQ(m.bars[9].height, 2);
    EXPECT_EQ(m.bars[9].tooltip, "09:00 \u2014 \u2265 $0.00");
}

TEST(Sparkline, HeightsAreAbsoluteWithATwoPixelFloor) {
    TodayFixture f;
    f.add(0, 9, 0, 30);
    f.add(0, 10, 0, 15);
    f.add(0, 11, 0, 1); // under a fifteenth of the largest
    const auto m = buildSparkline(f.today().byHour, f.now, f.cal);
    // Heights follow the largest hour: $30 gets 30 px and $15 gets half of it, 15 px.
    EXPECT_EQ(m.bars[9].height, 30);
    EXPECT_EQ(m.bars[10].height, 15);
    // $1 is a thirtieth of $30, about 1 px, so the 2 px floor lifts it; it is faded, yet its
    // tooltip keeps the exact $1.00.
    EXPECT_EQ(m.bars[11].height, 2);
    EXPECT_EQ(m.bars[11].fill, Fill::faded);
    EXPECT_EQ(m.bars[11].tooltip, "11:00 \u2014 $1.00");
    EXPECT_EQ(m.bars[9].tooltip, "09:00 \u2014 $30.00");
    // The current hour without requests is not highlighted.
    EXPECT_EQ(m.bars[14].fill, Fill::empty);
}
