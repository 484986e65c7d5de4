/*
 * Exercises DataSource and its server through ServerFixture. The tests cover the environment
 * variables that decide the cache path and homes, refreshes throttled on a monotonic clock, saving
 * and reusing the scan cache, history shared between refreshes, and filtered reports. They also
 * cover turning typed agent, project or session text into one match, several candidates or none.
 * Two end-to-end cases check when the serve loop writes the cache and how vant_sources explains a
 * cache file it refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "Contains.hpp"
#include "ServerFixture.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/NameIndex.hpp"
#include "vantery/mcp/Protocol.hpp"

using namespace vantery;
using namespace vantery::mcp;
using namespace vantery::mcp::testing;

namespace {

// One request at a given priced cost, the smallest bucket that ranks and prints a dollar amount.
Bucket costing(double dollars) {
    Bucket b;
    b.requests = 1;
    b.cost.priced = dollars;
    return b;
}

// The exact candidate line that resolution lists for fuzzy matches: the label, an em dash, then
// the cost as AnswerText prints it.
std::string lineOf(std::string label, double dollars) {
    return label + " \u2014 " + AnswerText::cost(costing(dollars));
}

// Distinct ids give distinct message and request ids, so each call adds one counted request. The
// session defaults to "s1".
Line request(std::string id, std::string session = "s1") {
    Line l;
    l.messageId = "msg_" + id;
    l.requestId = "req_" + id;
    l.sessionId = std::move(session);
    return l;
}

} // namespace

// "~" expands against the fixture's home, and every missing folder on the way to the cache file is
// created.
TEST(DataSourceEnvironment, CachePathWithTildeCreatesItsFolder) {
    ServerFixture f;
    f.variables["VANTERY_CACHE_PATH"] = "~/deep/missing/c.bin";
    auto data = f.make();
    EXPECT_EQ(data->cache().cachePath(), f.home / "deep/missing/c.bin");
    EXPECT_TRUE(std::filesystem::is_directory(f.home / "deep/missing"));
}

// An empty variable behaves as unset: the cache falls back to the default under XDG_DATA_HOME, and
// the four default homes are used, the first under ".claude".
TEST(DataSourceEnvironment, EmptyVariablesCountAsUnset) {
    ServerFixture f;
    // The default cache location follows the process environment; keep it in the test folder.
    ::setenv("XDG_DATA_HOME", (f.home / "xdg").c_str(), 1);
    f.variables["VANTERY_CACHE_PATH"] = "";
    f.variables["VANTERY_HOME"] = "";
    auto data = f.make();
    EXPECT_EQ(data->cache().cachePath(), f.home / "xdg/ro.kelvora.vantery/scan-cache.v2.bin");
    ASSERT_EQ(data->homes().size(), 4u);
    EXPECT_EQ(data->homes()[0].projectsPath, f.home / ".claude/projects");
    ::unsetenv("XDG_DATA_HOME");
}

// Moving VANTERY_HOME relocates the homes, while the resolver's home and the "~" shortening still
// use the real home.
TEST(DataSourceEnvironment, HomesFollowVanteryHomeWhileProjectsResolveAgainstTheRealHome) {
    ServerFixture f;
    f.variables["VANTERY_HOME"] = f.home / "elsewhere";
    auto data = f.make();
    std::vector<std::string> names;
    for (const auto& h : data->homes())
        names.push_back(h.name);
    EXPECT_EQ(names, (std::vector<std::string>{".claude", ".claude-work", ".claude-outlook",
                                               ".claude-yahoo"}));
    EXPECT_EQ(data->homes()[1].projectsPath, f.home / "elsewhere/.claude-work/projects");
    EXPECT_EQ(data->resolver().home(), f.home.path());
    EXPECT_EQ(data->shortened(f.home / "a/b"), "~/a/b");
    // A plain text prefix, as project labels fold it.
    EXPECT_EQ(data->shortened(f.home.path() + "x/b"), "~x/b");
    EXPECT_EQ(data->shortened("/elsewhere"), "/elsewhere");
}

// The label a directory received on first resolution is kept. Adding ".git" afterwards must not
// move its requests under another label.
TEST(DataSourceEnvironment, HandlersAndReportsSettleOnOneLabelPerDirectory) {
    ServerFixture f;
    Line l = request("1");
    l.cwd = f.home / "repo/sub";
    f.transcript("p/a.jsonl", usageLine(l));
    auto data = f.make();
    // Resolved by a handler before the repository appears; reports resolving afresh
    // would fold the same directory to ~/repo.
    EXPECT_EQ(data->resolver().resolve(*l.cwd).canonical, "~/repo/sub");
    f.home.mkdir("repo/.git");
    const Report report = data->report(Period::all(), {});
    EXPECT_EQ(report.byProject.count("~/repo/sub"), 1u);
    EXPECT_EQ(report.byProject.size(), 1u);
}

// Refreshes are timed by the monotonic clock alone. A call 5 s after the first reuses the old
// scan, while one at 20 s rescans and sees both files.
TEST(DataSourceFreshness, RefreshesAtMostOncePerWindowOnTheMonotonicClock) {
    ServerFixture f;
    f.transcript("p/a.jsonl", usageLine(request("1")));
    auto data = f.make();

    auto requests = [&] { return data->report(Period::all(), {}).total.requests; };
    EXPECT_EQ(requests(), 1); // t = 0: first refresh

    f.transcript("p/b.jsonl", usageLine(request("2")));
    *f.monotonic += 5;
    *f.wall -= 3600; // the wall clock stepping back changes nothing
    EXPECT_EQ(requests(), 1) << "a call 5 s later must not rescan";

    *f.monotonic += 15; // t = 20
    EXPECT_EQ(requests(), 2) << "a call 20 s after the first must rescan";
    EXPECT_EQ(data->ensureFresh().filesTotal, 2);
}

// The first process finds no cache and saves one. The second loads it, counts the transcript as
// unchanged, and reads the team rosters only once, even across a later refresh.
TEST(DataSourceFreshness, FirstRefreshLoadsTheSavedCacheAndReadsTheRosterOnce) {
    ServerFixture f;
    f.transcript("p/a.jsonl", usageLine(request("1")));
    f.home.write(".claude/teams/session-abc/config.json",
                 R"({"members":[{"agentId":"rev@session-abcdef01","agentType":"reviewer"}]})");
    {
        auto first = f.make();
        EXPECT_FALSE(first->ensureFresh().fromCache);
        first->keepCache();
        EXPECT_TRUE(std::filesystem::exists(f.home / "cache/scan-cache.bin"));
    }
    auto second = f.make();
    const auto& stats = second->ensureFresh();
    EXPECT_TRUE(stats.fromCache);
    EXPECT_EQ(stats.filesUnchanged, 1);
    EXPECT_EQ(second->table().size(), 1u);
    EXPECT_EQ(second->roster().coverage().rostersRead, 1);
    *f.monotonic += 60;
    second->ensureFresh();
    EXPECT_EQ(second->roster().coverage().rostersRead, 1) << "rosters are read once per process";
}

// The inode tells a rewritten file from the same one, since a save replaces the file through a
// rename.
TEST(DataSourceFreshness, ARefreshThatChangedNothingLeavesTheCacheFileAlone) {
    ServerFixture f;
    f.transcript("p/a.jsonl", usageLine(request("1")));
    const auto file = f.home / "cache/scan-cache.bin";
    // Every save writes a new file and renames it over the old one.
    auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ino_t written = 0;
    {
        auto data = f.make();
        data->ensureFresh();
        EXPECT_EQ(inode(), ino_t(0)) << "the answer does not wait on the save";
        data->keepCache();
        written = inode();
        ASSERT_NE(written, ino_t(0));
        *f.monotonic += 20;
        EXPECT_EQ(data->ensureFresh().filesUnchanged, 1);
        data->keepCache();
        EXPECT_EQ(inode(), written) << "nothing changed: the file is not rewritten";

        f.transcript("p/a.jsonl", usageLine(request("2")));
        *f.monotonic += 20;
        EXPECT_EQ(data->ensureFresh().filesGrown, 1);
        data->keepCache();
        EXPECT_NE(inode(), written) << "a grown file is saved";
        written = inode();
    }
    // A new process that loaded the file and finds nothing changed keeps it too.
    auto again = f.make();
    EXPECT_TRUE(again->ensureFresh().fromCache);
    EXPECT_EQ(again->table().size(), 2u);
    EXPECT_EQ(inode(), written);
    f.transcript("p/b.jsonl", usageLine(request("3")));
    *f.monotonic += 20;
    EXPECT_EQ(again->ensureFresh().filesNew, 1);
    again->keepCache();
    EXPECT_NE(inode(), written);
    auto third = f.make();
    EXPECT_EQ(third->report(Period::all(), {}).total.requests, 3);
}

// history() returns one shared report until the next refresh, and a refresh replaces it even when
// no record changed, so its diagnostics stay current.
TEST(DataSourceFreshness, HistoryFollowsEachRefreshWhetherOrNotRecordsChanged) {
    ServerFixture f;
    f.transcript("p/a.jsonl", usageLine(request("1")));
    auto data = f.make();
    auto first = data->history();
    EXPECT_EQ(first->total.requests, 1);

    // Nothing changed: the same figures, with the diagnostics of the new refresh.
    *f.monotonic += 20;
    data->ensureFresh();
    auto kept = data->history();
    EXPECT_EQ(kept->total.requests, 1);
    EXPECT_EQ(kept->bySession.size(), first->bySession.size());
    EXPECT_EQ(kept->diagnostics.duration, data->diagnostics().duration);
    EXPECT_EQ(kept->diagnostics.usageLines, 1);
    EXPECT_EQ(data->history(), kept) << "shared until the next refresh";

    f.transcript("p/a.jsonl", usageLine(request("2", "s2")));
    *f.monotonic += 20;
    // No explicit ensureFresh here: once the window has passed, history() itself picks up the
    // grown file and the new session.
    auto grown = data->history();
    EXPECT_EQ(grown->total.requests, 2);
    EXPECT_EQ(grown->bySession.size(), 2u);
    EXPECT_EQ(grown->diagnostics.usageLines, 2);
    EXPECT_EQ(grown->diagnostics.duration, data->diagnostics().duration);
}

// The "b" request is dated 2025-03-11, outside the one-day period, so only one request is counted.
// The diagnostics still describe the whole scan, including the line that is not JSON. A false
// third argument drops the hourly breakdown.
TEST(DataSourceFreshness, ReportKeepsFilteredRecordsAndTheWholeScanDiagnostics) {
    ServerFixture f;
    Line a = request("1"), b = request("2", "s2");
    b.timestamp = "2025-03-11T12:00:00Z";
    f.transcript("p/a.jsonl", usageLine(a) + usageLine(b) + "not json\n");
    auto data = f.make();
    Period day{LocalDay::fromYMD(2025, 3, 10), LocalDay::fromYMD(2025, 3, 10), "d", false, true};
    Report r = data->report(day, {});
    EXPECT_EQ(r.total.requests, 1);
    EXPECT_FALSE(r.byHour.empty()) << "a single day gets hours by default";
    EXPECT_EQ(r.diagnostics.rejectedInvalidJSON, data->diagnostics().rejectedInvalidJSON);
    EXPECT_TRUE(data->report(day, {}, false).byHour.empty());
    Report onlyS2 = data->report(Period::all(), RecordFilter::session("s2"));
    EXPECT_EQ(onlyS2.total.requests, 1);
    EXPECT_EQ(onlyS2.bySession.begin()->first, "s2");
    EXPECT_EQ(data->report(Period::all(), RecordFilter::session("s3")).total.requests, 0)
        << "a text no request holds keeps none";
}

// Each test starts with an empty report and fills only the keys it resolves against.
class Resolve : public ::testing::Test {
  protected:
    ServerFixture f;
    std::shared_ptr<DataSource> data = f.make();
    Report report;
};

// A blank query matches nothing and is returned unchanged. The main-session spellings resolve only
// once the report contains the main session.
TEST_F(Resolve, BlankQueriesAndTheMainSession) {
    auto none = data->resolveAgent(" \t ", report);
    EXPECT_EQ(none.kind, DataSource::Resolution<AgentIdentity>::Kind::none);
    EXPECT_EQ(none.query, " \t ");
    EXPECT_EQ(data->resolveAgent(" MAIN Session\t", report).kind,
              DataSource::Resolution<AgentIdentity>::Kind::none);
    report.byAgent.set(AgentIdentity(), costing(1));
    for (const char* q : {"main", " MAIN Session\t", "Main-Session"}) {
        auto r = data->resolveAgent(q, report);
        ASSERT_EQ(r.kind, DataSource::Resolution<AgentIdentity>::Kind::one) << q;
        EXPECT_EQ(*r.match, AgentIdentity());
    }
    EXPECT_EQ(data->resolveProject("", report).kind,
              DataSource::Resolution<std::string>::Kind::none);
}

// Every form the answers print, whether full text, list label or cut label, must resolve back to
// its agent.
TEST_F(Resolve, EveryPrintedAgentFormComesBack) {
    using Kind = DataSource::Resolution<AgentIdentity>::Kind;
    const auto anon = AgentIdentity::anonymous("a3f9c21d0e4b5a6f");
    const auto rev = AgentIdentity::named("reviewer", "areviewer-0123456789abcdef");
    const auto pre = AgentIdentity::named("rev", "arev-0123456789abcdef");
    report.byAgent.set(AgentIdentity(), costing(1));
    report.byAgent.set(anon, costing(2));
    report.byAgent.set(rev, costing(3));
    report.byAgent.set(pre, costing(4));
    for (const char* q : {"(main session)", "main session (no agentId)"})
        EXPECT_EQ(*data->resolveAgent(q, report).match, AgentIdentity()) << q;
    EXPECT_EQ(*data->resolveAgent("anon:a3f9c21", report).match, anon);
    EXPECT_EQ(*data->resolveAgent(AnswerText::agentLabel(anon), report).match, anon);
    EXPECT_EQ(*data->resolveAgent(AnswerText::agent(anon), report).match, anon);
    EXPECT_EQ(*data->resolveAgent(AnswerText::agent(pre), report).match, pre);
    // A cut name is a head: "rev…" is not the agent named "rev" alone.
    EXPECT_EQ(data->resolveAgent("rev\u2026", report).kind, Kind::many);
    EXPECT_EQ(*data->resolveAgent("revi\u2026", report).match, rev);
    EXPECT_EQ(data->resolveAgent("anon:zz", report).kind, Kind::none);

    // Cut project labels and session ids are heads too, never fragments found inside.
    report.byProject["/Users/dev/Source/claude-code-archiver"] = costing(1);
    report.byProject["/Users/dev/Source/claude-code"] = costing(2);
    report.byProject["/x/Users/dev/Source/claude-code-archiver"] = costing(3);
    EXPECT_EQ(
        *data->resolveProject(AnswerText::fit("/Users/dev/Source/claude-code-archiver", 34), report)
             .match,
        "/Users/dev/Source/claude-code-archiver");
    report.bySession["aaaa1111-1111-4111-8111-111111111111"] = costing(1);
    EXPECT_EQ(
        *data->resolveSession(AnswerText::fit("aaaa1111-1111-4111-8111-111111111111", 34), report)
             .match,
        "aaaa1111-1111-4111-8111-111111111111");
}

// An exact name wins over longer names that contain it, regardless of surrounding spaces or letter
// case.
TEST_F(Resolve, AnExactAgentNameBeatsNamesThatContainIt) {
    auto rev = AgentIdentity::named("rev", "arev-0123456789abcdef");
    report.byAgent.set(rev, costing(1));
    report.byAgent.set(AgentIdentity::named("reviewer", "areviewer-0123456789abcdef"), costing(5));
    report.byAgent.set(AgentIdentity::named("prerev", "aprerev-0123456789abcdef"), costing(9));
    auto r = data->resolveAgent(" Rev ", report);
    ASSERT_EQ(r.kind, DataSource::Resolution<AgentIdentity>::Kind::one);
    EXPECT_EQ(*r.match, rev);
    // A raw id, in any case, matches exactly too.
    EXPECT_EQ(*data->resolveAgent("AREV-0123456789ABCDEF", report).match, rev);
}

// Several exact matches are listed sorted by label, without costs, since they are equally exact.
TEST_F(Resolve, SeveralExactAgentsAreListedSortedWithoutCost) {
    report.byAgent.set(AgentIdentity::named("rev", "arev-1111111111111111"), costing(1));
    report.byAgent.set(AgentIdentity::named("rev", "arev-0000000000000000"), costing(5));
    auto r = data->resolveAgent("rev", report);
    ASSERT_EQ(r.kind, DataSource::Resolution<AgentIdentity>::Kind::many);
    EXPECT_EQ(r.matches, 2);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"rev  [arev-0000000000000000]",
                                                 "rev  [arev-1111111111111111]"}));
}

// Fuzzy agent matches take ids that start with the query, listed by cost descending and then by
// label on ties, so a-tie precedes b-tie at $3. "zz-ab12" contains the query without starting with
// it, so it is left out.
TEST_F(Resolve, FuzzyCandidatesAreOrderedByCostThenLabel) {
    report.byAgent.set(AgentIdentity::anonymous("ab12-cheap"), costing(1));
    report.byAgent.set(AgentIdentity::anonymous("ab12-dear"), costing(7));
    report.byAgent.set(AgentIdentity::anonymous("ab12-b-tie"), costing(3));
    report.byAgent.set(AgentIdentity::anonymous("ab12-a-tie"), costing(3));
    report.byAgent.set(AgentIdentity::anonymous("zz-ab12"), costing(100)); // contains, not a prefix
    auto r = data->resolveAgent("AB12", report);
    ASSERT_EQ(r.kind, DataSource::Resolution<AgentIdentity>::Kind::many);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           lineOf("anonymous agent  [ab12-dear]", 7),
                           lineOf("anonymous agent  [ab12-a-tie]", 3),
                           lineOf("anonymous agent  [ab12-b-tie]", 3),
                           lineOf("anonymous agent  [ab12-cheap]", 1),
                       }));
    EXPECT_EQ(data->resolveAgent("zz-ab", report).kind,
              DataSource::Resolution<AgentIdentity>::Kind::one);
    EXPECT_EQ(data->resolveAgent("nothing", report).query, "nothing");
}

// Projects match exactly first, ignoring case. Failing that, any label containing the fragment
// matches, ordered by cost, so "src" finds all three and "web" finds only one.
TEST_F(Resolve, ProjectsExactFirstThenFragments) {
    report.byProject["~/src/app"] = costing(1);
    report.byProject["~/src/app-web"] = costing(4);
    report.byProject["~/src/tools"] = costing(9);
    auto exact = data->resolveProject("~/SRC/App", report);
    ASSERT_EQ(exact.kind, DataSource::Resolution<std::string>::Kind::one);
    EXPECT_EQ(*exact.match, "~/src/app");
    auto several = data->resolveProject("src", report);
    ASSERT_EQ(several.kind, DataSource::Resolution<std::string>::Kind::many);
    EXPECT_EQ(several.lines,
              (std::vector<std::string>{lineOf("~/src/tools", 9), lineOf("~/src/app-web", 4),
                                        lineOf("~/src/app", 1)}));
    EXPECT_EQ(*data->resolveProject("web", report).match, "~/src/app-web");
}

// Variation selectors, composed versus decomposed accents, a home path typed out in full and a
// trailing "/" are all matched as the stored label.
TEST_F(Resolve, NamesAreFoundAsPeopleTypeThem) {
    const std::string heart = "/srv/love\u2764", decomposed = "/w/re\u0301sume\u0301",
                      composed = "/w/caf\u00e9";
    for (const std::string& label : {heart, decomposed, composed, std::string("~/w/app")})
        report.byProject[label] = costing(1);
    const auto rev = AgentIdentity::named("rev\u2764", "arev-0123456789abcdef");
    report.byAgent.set(rev, costing(1));
    // Keyboards add U+FE0F to a heart; macOS file systems decompose accents.
    EXPECT_EQ(*data->resolveProject("/srv/love\u2764\uFE0F", report).match, heart);
    EXPECT_EQ(*data->resolveProject("/w/r\u00e9sum\u00e9", report).match, decomposed);
    EXPECT_EQ(*data->resolveProject("/w/cafe\u0301", report).match, composed);
    EXPECT_EQ(*data->resolveAgent("REV\u2764\uFE0F", report).match, rev);
    // A "~" label typed as the path it stands for, a trailing "/" or not.
    for (const std::string& typed :
         {f.home.path() + "/w/app", f.home.path() + "/w/app/", std::string("~/w/app/")})
        EXPECT_EQ(*data->resolveProject(typed, report).match, "~/w/app") << typed;

    // The same name stored both ways prints alike: each is quoted apart and reached so.
    report.byProject["/w/r\u00e9sum\u00e9"] = costing(2);
    // When both spellings are stored, their shown labels differ and each resolves to its own key.
    // Typing the composed spelling matches both, so it yields several candidates.
    const NameIndex names(report);
    const std::string a = names.projects().shown(decomposed),
                      b = names.projects().shown("/w/r\u00e9sum\u00e9");
    EXPECT_NE(a, b);
    EXPECT_EQ(*DataSource::resolveProject(a, names).match, decomposed);
    EXPECT_EQ(*DataSource::resolveProject(b, names).match, "/w/r\u00e9sum\u00e9");
    EXPECT_EQ(DataSource::resolveProject("/w/r\u00e9sum\u00e9", names).kind,
              DataSource::Resolution<std::string>::Kind::many);
}

// 30 ids start with "cafe", but only the 25 dearest are listed: costs 29 down to 5. "xcafe" is
// excluded because it only contains the prefix.
TEST_F(Resolve, SessionsByPrefixShowTheDearest25OfAllMatches) {
    for (int i = 0; i < 30; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "cafe%02d-session", i);
        report.bySession[id] = costing(i);
    }
    report.bySession["xcafe"] = costing(1000); // contains the prefix, does not start with it
    auto r = data->resolveSession("CAFE", report);
    ASSERT_EQ(r.kind, DataSource::Resolution<std::string>::Kind::many);
    EXPECT_EQ(r.matches, 30);
    ASSERT_EQ(r.lines.size(), 25u);
    EXPECT_EQ(r.lines.front(), lineOf("cafe29-session", 29));
    EXPECT_EQ(r.lines.back(), lineOf("cafe05-session", 5));
    EXPECT_EQ(*data->resolveSession("cafe07", report).match, "cafe07-session");
}

// A raw id matching in its exact case resolves to that agent.
TEST_F(Resolve, RawIdsThatDifferOnlyInCaseAreTwoAgents) {
    using Kind = DataSource::Resolution<AgentIdentity>::Kind;
    const auto lower = AgentIdentity::named("planner", "aplanner-0123456789abcdef");
    const auto upper = AgentIdentity::anonymous("aplanner-0123456789ABCDEF");
    report.byAgent.set(lower, costing(1));
    report.byAgent.set(upper, costing(2));
    EXPECT_EQ(*data->resolveAgent("aplanner-0123456789ABCDEF", report).match, upper);
    EXPECT_EQ(*data->resolveAgent(" aplanner-0123456789abcdef ", report).match, lower);
    // The raw id in brackets decides, whatever the case of the name before it.
    EXPECT_EQ(*data->resolveAgent("PLANNER  [aplanner-0123456789abcdef]", report).match, lower);
    // No id matches this query in its exact case, and ignoring case matches both, so the two are
    // listed by label.
    auto neither = data->resolveAgent("APLANNER-0123456789ABCDEF", report);
    ASSERT_EQ(neither.kind, Kind::many);
    EXPECT_EQ(neither.lines,
              (std::vector<std::string>{"anonymous agent  [aplanner-0123456789ABCDEF]",
                                        "planner  [aplanner-0123456789abcdef]"}));
}

// The reply goes out first; requests already waiting are answered before the cache file
// is written, a ping only once it is written, and the end of input writes it too.
TEST(DataSourceFreshness, TheServeLoopKeepsTheCacheOnceNoRequestWaits) {
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vant_overview"}})"
        "\n";
    const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n";
    struct Case {
        std::string input;
        std::vector<bool> keptBeforeReply;
    };
    // Two calls in a row are both answered before any save. A ping following a call is answered
    // only after the save.
    for (const Case& c : {Case{call + call, {false, false}}, Case{call + ping, {false, true}}}) {
        ServerFixture f;
        f.transcript("p/a.jsonl", usageLine(request("1")));
        const auto file = f.home / "cache/scan-cache.bin";
        MCPServer server(f.make());
        std::istringstream in(c.input);
        std::vector<bool> kept;
        const bool open = Protocol::serve(
            in, server, [](std::string_view) {},
            [&](std::string_view) {
                kept.push_back(std::filesystem::exists(file));
                return true;
            });
        EXPECT_TRUE(open);
        EXPECT_EQ(kept, c.keptBeforeReply) << c.input;
        EXPECT_TRUE(std::filesystem::exists(file)) << "kept before the loop ends: " << c.input;
    }
}

// A cache file found but not used is named with its reason, for that refresh only.
TEST(DataSourceFreshness, SourcesTellsWhyAFoundCacheWasNotUsed) {
    const std::string line = "  started from cache: ";
    const std::string first = "no \u2014 first full scan";
    const std::pair<std::string, std::string> cases[] = {
        {std::string("VTC1\x02\x00\x00", 7),
         " (a cache file was found but not used: older format)"},
        {"VTC1", " (a cache file was found but not used: damaged)"},
        {"not a cache", " (a cache file was found but not used: not a cache file)"},
    };
    for (const auto& [bytes, why] : cases) {
        ServerFixture f;
        f.transcript("p/a.jsonl", usageLine(request("1")));
        f.home.write("cache/scan-cache.bin", bytes);
        auto data = f.make();
        MCPServer server(data);
        EXPECT_TRUE(contains(answerText(server.callTool("vant_sources", Json::object())),
                             line + first + why + "\n"))
            << why;
        *f.monotonic += 20;
        f.transcript("p/a.jsonl", usageLine(request("2")));
        EXPECT_TRUE(
            contains(answerText(server.callTool("vant_sources", Json::object())), line + "yes\n"))
            << why;
    }
    // With no cache file present, the line reads the plain first-scan text, with no parenthesis.
    ServerFixture f;
    f.transcript("p/a.jsonl", usageLine(request("1")));
    EXPECT_TRUE(contains(f.answer("vant_sources"), line + first + "\n"));
}
