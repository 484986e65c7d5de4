/*
 * Pins the exact text that AnswerText produces: grouped counts, token units, cost phrases with
 * their unpriced caveats, percentages, model lists, width fitting by user-perceived characters,
 * aligned bucket lines, dates, warning notes, agent labels, session labels from NameIndex and the
 * horizontal rule. Two helpers build a priced bucket and a fixed time zone, so the expected
 * strings do not depend on the machine's local zone.
 */
#include <gtest/gtest.h>

#include "vantery/base/Text.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/NameIndex.hpp"

using namespace vantery;
using namespace vantery::mcp;

namespace {

// Sets only the request count and the priced dollars, so every other cost field keeps its default
// empty value.
Bucket priced(std::int64_t requests, double dollars) {
    Bucket b;
    b.requests = requests;
    b.cost.priced = dollars;
    return b;
}

// Built once and reused by every test that needs it. The optional returned by Calendar::named is
// dereferenced, so the zone must be known to the time-zone database.
const Calendar& newYork() {
    static const Calendar c = *Calendar::named("America/New_York");
    return c;
}

} // namespace

TEST(AnswerTextNumbers, CountGroupsByThreeAndKeepsTheSign) {
    EXPECT_EQ(AnswerText::count(0), "0");
    EXPECT_EQ(AnswerText::count(999), "999");
    EXPECT_EQ(AnswerText::count(1000), "1,000");
    EXPECT_EQ(AnswerText::count(1234567), "1,234,567");
    EXPECT_EQ(AnswerText::count(-1000), "-1,000");
    EXPECT_EQ(AnswerText::count(-1234567), "-1,234,567");
    // INT64_MIN has no positive counterpart in 64 bits, so this case checks that grouping and the
    // sign hold at the very edge of the range.
    EXPECT_EQ(AnswerText::count(INT64_MIN), "-9,223,372,036,854,775,808");
}

// The singular form depends on the magnitude, so -1 reads "-1 file" while 0 takes the plural.
TEST(AnswerTextNumbers, NounPicksSingularOnlyForMagnitudeOne) {
    EXPECT_EQ(AnswerText::noun(1, "file", "files"), "1 file");
    EXPECT_EQ(AnswerText::noun(-1, "file", "files"), "-1 file");
    EXPECT_EQ(AnswerText::noun(0, "file", "files"), "0 files");
    EXPECT_EQ(AnswerText::noun(1200, "file", "files"), "1,200 files");
}

// Units switch on integer thresholds, not on the rounded value. So 999,999 stays in k as "1000.0k"
// instead of becoming "1.00M", and 999,999,999 gives "1000.00M".
TEST(AnswerTextNumbers, TokensChooseTheUnitByIntegerThresholds) {
    EXPECT_EQ(AnswerText::tokens(0), "0");
    EXPECT_EQ(AnswerText::tokens(999), "999");
    EXPECT_EQ(AnswerText::tokens(1000), "1.0k");
    EXPECT_EQ(AnswerText::tokens(999'999), "1000.0k");
    EXPECT_EQ(AnswerText::tokens(1'234'567), "1.23M");
    EXPECT_EQ(AnswerText::tokens(999'999'999), "1000.00M");
    EXPECT_EQ(AnswerText::tokens(2'500'000'000), "2.50G");
}

// A request count of zero wins over any priced amount or unpriced count held in the bucket.
TEST(AnswerTextCost, NoRequestsIsUnknownWhateverTheCostFieldsHold) {
    Bucket b = priced(0, 12.5);
    b.cost.unpricedRequests = 3;
    EXPECT_EQ(AnswerText::cost(b), "unknown (no requests in range)");
}

// Unpriced model names are listed sorted, zeta-1 after alpha-2. While nothing is priced the cost
// is "unknown" with a count, and any priced amount turns it into a "≥" lower bound.
TEST(AnswerTextCost, AllUnpricedNamesCountAndSortedModels) {
    Bucket b = priced(3, 0);
    b.cost.unpricedRequests = 3;
    b.cost.unpricedModels = {"zeta-1", "alpha-2"};
    EXPECT_EQ(AnswerText::cost(b), "unknown (3 requests, no known price: alpha-2, zeta-1)");
    b.cost.unpricedRequests = 1;
    b.cost.unpricedModels = {"alpha-2"};
    EXPECT_EQ(AnswerText::cost(b), "unknown (1 request, no known price: alpha-2)");
    // One priced request switches to the amount with its caveat.
    b.cost.priced = 0.5;
    EXPECT_EQ(AnswerText::cost(b),
              "\u2265 $0.50 [1 request with no known price (alpha-2) are not included]");
    EXPECT_EQ(AnswerText::cost(priced(2, 1234.5)), "$1,234.50");
}

// The suffix sits right after the amount, "$3.50/h", and before the bracketed caveat. With no
// unpriced requests there is neither a "≥" nor a caveat.
TEST(AnswerTextEstimates, CostEstSuffixStandsBeforeTheCaveat) {
    CostEstimate c{3.5, 2, {"m"}};
    EXPECT_EQ(AnswerText::costEst(Estimate<CostEstimate>::known(c), "/h"),
              "\u2265 $3.50/h [2 requests with no known price (m) are not included]");
    EXPECT_EQ(AnswerText::costEst(Estimate<CostEstimate>::known(CostEstimate{2, 0, {}}), ""),
              "$2.00");
    EXPECT_EQ(AnswerText::costEst(Estimate<CostEstimate>::unknown(UnknownReason::noData()), "/h"),
              "unknown \u2014 " + UnknownReason::noData().text());
}

// One decimal place, with the sign always written for signedPercent: 12.345 gives "+12.3%" and
// zero gives "+0.0%". fractionEst scales by 100, so 0.1234 gives "12.3%".
TEST(AnswerTextEstimates, PercentagesAndFractions) {
    EXPECT_EQ(AnswerText::signedPercent(Estimate<double>::known(12.345)), "+12.3%");
    EXPECT_EQ(AnswerText::signedPercent(Estimate<double>::known(0)), "+0.0%");
    EXPECT_EQ(AnswerText::signedPercent(Estimate<double>::known(-4)), "-4.0%");
    EXPECT_EQ(AnswerText::signedPercent(Estimate<double>::unknown(UnknownReason::noData())),
              "unknown \u2014 " + UnknownReason::noData().text());
    EXPECT_EQ(AnswerText::fractionEst(Estimate<double>::known(0.1234)), "12.3%");
    EXPECT_EQ(AnswerText::fractionEst(Estimate<double>::unknown(UnknownReason::noData())),
              "unknown \u2014 " + UnknownReason::noData().text());
}

// Sorted by count descending, then by name on a tie: m-a comes before m-b at 2 each. Counts are
// grouped, giving "×1,234", and an empty map gives no value.
TEST(AnswerTextModels, CommonestFirstThenByName) {
    Bucket b;
    EXPECT_FALSE(AnswerText::models(b));
    b.modelCounts = {{"m-b", 2}, {"m-a", 2}, {"m-z", 5}, {"m-c", 1234}};
    EXPECT_EQ(*AnswerText::models(b), "m-c\u00d71,234 m-z\u00d75 m-a\u00d72 m-b\u00d72");
}

// Width counts characters. Shorter text is padded with spaces, and longer text keeps width−1
// characters plus "…": "abcdef" at width 3 gives "ab…". A zero or negative width yields an empty
// string.
TEST(AnswerTextFit, CountsUserPerceivedCharactersAndNeverCutsInsideOne) {
    EXPECT_EQ(AnswerText::fit("abc", 5), "abc  ");
    EXPECT_EQ(AnswerText::fit("abcdef", 3), "ab\u2026");
    EXPECT_EQ(AnswerText::fit("abc", 3), "abc");
    EXPECT_EQ(AnswerText::fit("\u00e9t\u00e9s", 3), "\u00e9t\u2026");
    EXPECT_EQ(AnswerText::fit("", 0), "");
    EXPECT_EQ(AnswerText::fit("abc", -2), "");
    // "é" as e + combining acute is one character of three bytes.
    std::string accented = "e\u0301te\u0301";
    EXPECT_EQ(AnswerText::fit(accented, 2), "e\u0301\u2026");
    // The string is three characters in seven bytes, so width 6 adds three spaces.
    EXPECT_EQ(text::characterCount(AnswerText::fit(accented, 6)), 6u);
    EXPECT_EQ(AnswerText::fit(accented, 6), accented + "   ");
    // A family emoji (one character, many code points) is kept whole.
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(AnswerText::fit(family + "xyz", 2), family + "\u2026");
    // A label of exactly the width is unchanged; a longer one is cut, and says so.
    std::string label34(34, 'p');
    EXPECT_EQ(AnswerText::fit(label34, 34), label34);
    EXPECT_EQ(AnswerText::fit(label34 + "qqqqqq", 34), std::string(33, 'p') + "\u2026");
}

// The label is fitted to the column width after two leading spaces, so "proj" at width 8 is padded
// to eight characters. Tokens add input and output, 1500 + 500 = 2000, printed as "2.0k". The
// model list is appended only when model counts exist.
TEST(AnswerTextLines, BucketLineAlignsTheCostColumn) {
    Bucket b = priced(1, 2);
    b.input = 1500;
    b.output = 500;
    EXPECT_EQ(AnswerText::bucketLine("proj", b, 8),
              "  proj      $2.00  \u00b7  1 request  \u00b7  2.0k tokens");
    b.modelCounts = {{"claude-x", 1}};
    EXPECT_EQ(
        AnswerText::bucketLine("a-very-long-label", b, 8),
        "  a-very-\u2026  $2.00  \u00b7  1 request  \u00b7  2.0k tokens  \u00b7  claude-x\u00d71");
    // An ASCII label and an accented label come out the same number of characters long, so the
    // cost column lines up whatever the bytes.
    std::string a = AnswerText::bucketLine("x", b, 34),
                c = AnswerText::bucketLine("\u00e9\u00e9\u00e9", b, 34);
    EXPECT_EQ(text::characterCount(a), text::characterCount(c));
}

// A span needs both the first and the last activity times, and is "unknown" while either one is
// missing.
TEST(AnswerTextDates, SpanAndStampInAPinnedZone) {
    Bucket b;
    EXPECT_EQ(AnswerText::span(b, newYork()), "unknown");
    b.firstActivity = 1741608000; // 2025-03-10 12:00 UTC = 08:00 EDT
    EXPECT_EQ(AnswerText::span(b, newYork()), "unknown");
    b.lastActivity = 1741654800; // 2025-03-11 01:00 UTC = 2025-03-10 21:00 EDT
    EXPECT_EQ(AnswerText::span(b, newYork()), "2025-03-10 08:00 \u2192 2025-03-10 21:00");
    EXPECT_EQ(AnswerText::stamp(std::nullopt, newYork()), "unknown");
    EXPECT_EQ(AnswerText::day(1741654800, newYork()), "2025-03-10");
}

// Each note is absent while its count is zero. The unpriced models are again printed sorted, x
// before y.
TEST(AnswerTextNotes, WarningAndNoteSentences) {
    Bucket b = priced(4, 1);
    EXPECT_FALSE(AnswerText::unpricedNote(b));
    EXPECT_FALSE(AnswerText::assumedNote(b));
    b.cost.unpricedRequests = 2;
    b.cost.unpricedModels = {"y", "x"};
    EXPECT_EQ(*AnswerText::unpricedNote(b),
              "WARNING: 2 requests with no known price (x, y) are not "
              "included \u2014 the figures above are lower bounds.");
    b.cacheWriteAssumedRequests = 1;
    EXPECT_EQ(*AnswerText::assumedNote(b),
              "NOTE: for 1 request the cache_creation breakdown was missing or did not add up; "
              "5m was assumed (multiplier 1.25 instead of 2.00).");
}

// A list label shows a named agent by its name alone. An anonymous id is cut to its first nine
// characters after "anon:", and shorter ids are kept whole.
TEST(AnswerTextAgents, FullTextAndListLabels) {
    auto named = AgentIdentity::named("reviewer", "areviewer-0123456789abcdef");
    auto anon = AgentIdentity::anonymous("0f1e2d3c4b5a69788");
    EXPECT_EQ(AnswerText::agent(named), "reviewer  [areviewer-0123456789abcdef]");
    EXPECT_EQ(AnswerText::agent(anon), "anonymous agent  [0f1e2d3c4b5a69788]");
    EXPECT_EQ(AnswerText::agent(AgentIdentity()), "main session (no agentId)");
    EXPECT_EQ(AnswerText::agentLabel(named), "reviewer");
    EXPECT_EQ(AnswerText::agentLabel(anon), "anon:0f1e2d3c4");
    EXPECT_EQ(AnswerText::agentLabel(AgentIdentity::anonymous("abc")), "anon:abc");
    EXPECT_EQ(AnswerText::agentLabel(AgentIdentity()), "(main session)");
}

// Session labels are the first twelve characters of the id, longer only when needed to tell
// sessions apart.
TEST(AnswerTextSessions, TwelveCharactersOrAsManyAsTellTheSessionApart) {
    Report report;
    std::string e13;
    for (int i = 0; i < 13; ++i)
        e13 += "\u00e9";
    for (const std::string id : {"0123456789abcdef", "short", "shared-prefix-aaaa",
                                 "shared-prefix-abbb", "shared-prefix-a"})
        report.bySession[id].requests = 1;
    report.bySession[e13].requests = 1;
    const NameIndex names(report);
    EXPECT_EQ(names.sessionLabel("0123456789abcdef"), "0123456789ab");
    EXPECT_EQ(names.sessionLabel("short"), "short");
    // Twelve characters, not twelve bytes.
    EXPECT_EQ(names.sessionLabel(e13), e13.substr(0, 24));
    // A head other sessions begin alike grows until it is its session's alone; a whole
    // id that heads another is itself.
    EXPECT_EQ(names.sessionLabel("shared-prefix-aaaa"), "shared-prefix-aa");
    EXPECT_EQ(names.sessionLabel("shared-prefix-abbb"), "shared-prefix-ab");
    // This id is itself the head of the other two ids, so its label is the whole id.
    EXPECT_EQ(names.sessionLabel("shared-prefix-a"), "shared-prefix-a");
}

TEST(AnswerTextRule, SixtyTwoBoxDrawingCharacters) {
    // 62 box-drawing characters at three bytes each, plus the newline: 62 × 3 + 1 = 187 bytes, or
    // 63 characters.
    EXPECT_EQ(AnswerText::rule.size(), 62u * 3 + 1);
    EXPECT_EQ(text::characterCount(AnswerText::rule), 63u);
    EXPECT_EQ(AnswerText::rule.substr(0, 3), "\xE2\x94\x80");
    EXPECT_EQ(AnswerText::rule.back(), '\n');
}
