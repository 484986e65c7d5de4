// Behind an API gateway a request's usage is written twice in one transcript: first a
// provisional line (the gateway's estimate of the whole prompt as input, no output),
// then the final one, with the input split into input, cache reads and cache writes.
// The final line alone gives the request's counts, however the file is read; copies of
// the request in other files still combine by the largest count.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SameFigures.hpp"
#include "TempDir.hpp"
#include "TranscriptLine.hpp"
#include "vantery/cache/ScanCache.hpp"
#include "vantery/ingest/Scanner.hpp"

using namespace vantery;
using namespace vantery::testing;
using vantery::fixtures::countsOf;

namespace {

constexpr double provisionalTime = 1772359200; // 2026-03-01T10:00:00Z

UsageLine gatewayLine(const std::string& id, const char* timestamp) {
    UsageLine l;
    l.timestamp = timestamp;
    l.messageId = "msg_" + id;
    l.requestId = "req_" + id;
    l.sessionId = id;
    l.model = "MiniMax-M2.7";
    l.output = 0;
    return l;
}

// "big": the provisional input is above the final's whole input side (94,153).
std::string bigProvisional() {
    UsageLine l = gatewayLine("big", "2026-03-01T10:00:00Z");
    l.input = 99'469;
    return usageLine(l);
}
std::string bigFinal(std::int64_t output = 289, std::int64_t cacheRead = 88'482) {
    UsageLine l = gatewayLine("big", "2026-03-01T10:00:09Z");
    l.input = 5'671;
    l.cacheRead = cacheRead;
    l.output = output;
    return usageLine(l);
}
// "small": the provisional input is below the final's whole input side (61,120); its
// cache writes come without their split (assumed), the final's with it.
std::string smallProvisional() {
    UsageLine l = gatewayLine("small", "2026-03-01T10:00:00Z");
    l.input = 50'000;
    l.cacheCreation = 2'000;
    return usageLine(l);
}
std::string smallFinal() {
    UsageLine l = gatewayLine("small", "2026-03-01T10:00:30Z");
    l.input = 120;
    l.cacheRead = 60'000;
    l.cacheCreation = 1'000;
    l.cacheCreationSplit = {{0, 1'000}};
    l.output = 700;
    return usageLine(l);
}

std::map<std::string, UsageRecord> bySession(const RequestTable& table) {
    std::map<std::string, UsageRecord> out;
    for (const RequestRow& row : table)
        out.emplace(table.sessionId(row), table.record(row));
    EXPECT_EQ(out.size(), table.size());
    return out;
}

// Exactly the final lines' counts, dated by the provisional lines.
void expectFinalCounts(const RequestTable& table, const std::string& how) {
    SCOPED_TRACE(how);
    auto r = bySession(table);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(countsOf(r["big"]), countsOf(RequestCounts{5'671, 289, 0, 0, 88'482, 0, 0}));
    EXPECT_EQ(countsOf(r["small"]), countsOf(RequestCounts{120, 700, 0, 1'000, 60'000, 0, 0}));
    EXPECT_FALSE(r["small"].cacheWriteBreakdownAssumed);
    EXPECT_EQ(r["big"].timestamp, provisionalTime);
    EXPECT_EQ(r["small"].timestamp, provisionalTime);
    EXPECT_EQ(r["big"].model, "minimax-m2.7");
}

} // namespace

TEST(GatewayLines, TheLastLineOfARequestInAFileGivesItsCounts) {
    TempHome home;
    home.transcript("p/gw.jsonl",
                    bigProvisional() + smallProvisional() + bigFinal() + smallFinal());
    const auto homes = SourceHome::defaults(home.path());
    for (bool parallel : {false, true})
        expectFinalCounts(*Scanner::scanTable(homes, parallel).table,
                          parallel ? "parallel scan" : "serial scan");

    ScanCache cache(home / "cache.bin");
    expectFinalCounts(*cache.refresh(homes).table, "first refresh");
    cache.save();
    ScanCache loaded(home / "cache.bin");
    ASSERT_TRUE(loaded.load());
    auto again = loaded.refresh(homes);
    EXPECT_EQ(again.stats.filesUnchanged, 1);
    expectFinalCounts(*again.table, "loaded cache");
}

TEST(GatewayLines, AFinalLineAppendedLaterReplacesTheProvisionalCounts) {
    TempHome home;
    home.transcript("p/gw.jsonl", bigProvisional() + smallProvisional());
    const auto homes = SourceHome::defaults(home.path());
    ScanCache cache(home / "cache.bin");
    {
        auto r = bySession(*cache.refresh(homes).table);
        EXPECT_EQ(countsOf(r["big"]), countsOf(RequestCounts{99'469, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(countsOf(r["small"]), countsOf(RequestCounts{50'000, 0, 2'000, 0, 0, 0, 0}));
        EXPECT_TRUE(r["small"].cacheWriteBreakdownAssumed);
    }
    cache.save();
    home.append(".claude/projects/p/gw.jsonl", bigFinal() + smallFinal());

    // In the same process, and in one that loads the cache saved before the append.
    auto grown = cache.refresh(homes);
    EXPECT_EQ(grown.stats.filesGrown, 1);
    expectFinalCounts(*grown.table, "grown");
    ScanCache loaded(home / "cache.bin");
    ASSERT_TRUE(loaded.load());
    auto grownAfterLoad = loaded.refresh(homes);
    EXPECT_EQ(grownAfterLoad.stats.filesGrown, 1);
    expectFinalCounts(*grownAfterLoad.table, "grown after a load");
    EXPECT_TRUE(loaded.verifyAgainstFullScan(homes).isClean());
}

TEST(GatewayLines, CopiesInOtherFilesStillCombineByTheLargestCount) {
    TempHome home;
    home.transcript("p/a.jsonl", bigProvisional() + bigFinal());
    const auto homes = SourceHome::defaults(home.path());
    ScanCache cache(home / "cache.bin");
    cache.refresh(homes);
    // A forked session's copy, written later: less output, more cache reads.
    home.transcript("p/b.jsonl", bigProvisional() + bigFinal(250, 90'000));

    auto check = [](const RequestTable& table, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(table.size(), 1u);
        const UsageRecord r = table.record(*table.begin());
        EXPECT_EQ(countsOf(r), countsOf(RequestCounts{5'671, 289, 0, 0, 90'000, 0, 0}));
        EXPECT_EQ(r.sessionId, "big"); // the first file's
        EXPECT_EQ(r.timestamp, provisionalTime);
    };
    check(*Scanner::scanTable(homes, false).table, "serial scan");
    check(*Scanner::scanTable(homes, true).table, "parallel scan");
    check(*cache.refresh(homes).table, "refresh");
}
