// The real program driven through pipes, one scripted session per test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "Contains.hpp"
#include "Process.hpp"
#include "ServerFixture.hpp"
#include "Transcripts.hpp"
#include "vantery/base/Text.hpp"
#include "vantery/mcp/Json.hpp"

using namespace vantery::mcp;
using namespace vantery::mcp::testing;

namespace {

// The exact stderr line for each input line the server skips; tests count it to check that each
// malformed line is logged once and well-formed ones never.
const std::string ignored = "[vantery-mcp] line ignored: not JSON, or no `method`";

// One run's raw result plus its standard output and error split into lines, so replies and log
// lines are compared one by one.
struct Session {
    ProcessResult result;
    std::vector<std::string> out, err;
};

// Points HOME, VANTERY_HOME, the cache path and XDG_DATA_HOME into the temporary home, so the
// server reads only the history the test writes there; readerGone is passed on to close the
// server's stdout reader at once.
Session run(const vantery::testing::TempHome& home, const std::string& input,
            bool readerGone = false) {
    Session s;
    s.result = runProcess(VANTERY_MCP_BINARY, input,
                          {{"HOME", home.path()},
                           {"VANTERY_HOME", home.path()},
                           {"VANTERY_CACHE_PATH", home / "cache/scan-cache.bin"},
                           {"XDG_DATA_HOME", home / "xdg"}},
                          readerGone);
    s.out = lines(s.result.out);
    s.err = lines(s.result.err);
    return s;
}

// The first stderr line expected for a run through `run`: the cache path matches the
// VANTERY_CACHE_PATH it sets, and the list of homes is fixed text.
std::string startLine(const vantery::testing::TempHome& home) {
    return "[vantery-mcp] started; cache = " + (home / "cache/scan-cache.bin") +
           "; homes = .claude, .claude-work, .claude-outlook, .claude-yahoo";
}

} // namespace

TEST(Protocol, EndOfInputAtOnceLogsStartAndEndAndExitsZero) {
    vantery::testing::TempHome home;
    // With empty input, standard input is closed before anything is written, so only the start and
    // end lines appear.
    Session s = run(home, "");
    EXPECT_EQ(s.result.exitStatus, 0);
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(s.err,
              (std::vector<std::string>{startLine(home), "[vantery-mcp] stdin closed; exiting"}));
}

TEST(Protocol, AScriptedSessionGetsExactlyTheRepliesItShould) {
    vantery::testing::TempHome home;
    // Twenty-one lines: two blank ones skipped without a log line, four (a batch array, an empty
    // object, a numeric method, plain text) logged as ignored, and those with no id get no reply;
    // nine are answered in order, including id null, while notifications/initialized gets none
    // even with id 99.
    const std::string script =
        "\n"
        "   \t  \n"
        R"({"jsonrpc":"2.0","method":"ping"})"
        "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","id":"init-2","method":"initialize","params":{"protocolVersion":"2024-11-05"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":20250618}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"initialize"})"
        "\n"
        R"({"jsonrpc":"2.0","id":99,"method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"resources/list"})"
        "\n"
        R"([{"jsonrpc":"2.0","id":5,"method":"ping"}])"
        "\n"
        "{}\n"
        R"({"jsonrpc":"2.0","id":6,"method":42})"
        "\n"
        "this is not JSON\n"
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"vant_overview"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
        "\n"
        "  \t{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\",\"params\":[1]}\r\n"
        R"({"jsonrpc":"2.0","id":10,"method":"tools/list"})"; // no final line feed
    Session s = run(home, script);
    ASSERT_EQ(s.result.exitStatus, 0);
    // On failure, prints the whole standard output to show which replies were extra or missing.
    ASSERT_EQ(s.out.size(), 9u) << s.result.out;

    EXPECT_EQ(s.out[0], R"({"jsonrpc":"2.0","id":7,"result":{}})");
    Json init = Json::parse(s.out[1]);
    EXPECT_EQ(init["id"], 1);
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(init["result"]["capabilities"], Json({{"tools", Json::object()}}));
    EXPECT_EQ(init["result"]["serverInfo"], Json({{"name", "vantery"}, {"version", "0.5.3"}}));
    EXPECT_EQ(init["result"]["instructions"].get<std::string>().rfind("Vantery measures", 0), 0u);
    EXPECT_EQ(Json::parse(s.out[2])["id"], "init-2");
    EXPECT_EQ(Json::parse(s.out[2])["result"]["protocolVersion"], "2024-11-05");
    // A protocolVersion that is a number gets 2025-11-25, while the string 2024-11-05 was echoed
    // back.
    EXPECT_EQ(Json::parse(s.out[3])["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(
        s.out[4],
        R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Unknown method: resources/list"}})");
    // A tools/call without params is answered as a tool result flagged isError naming an empty
    // verb, not as a JSON-RPC error.
    EXPECT_EQ(
        s.out[5],
        R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"Unknown verb: "}],"isError":true}})");
    EXPECT_EQ(s.out[6], R"({"jsonrpc":"2.0","id":null,"result":{}})");
    EXPECT_EQ(s.out[7], R"({"jsonrpc":"2.0","id":9,"result":{}})");
    Json list = Json::parse(s.out[8]);
    EXPECT_EQ(list["id"], 10);
    EXPECT_EQ(list["result"]["tools"].size(), 9u);
    // A line feed inside the reply would have split it into two entries of s.out.
    EXPECT_EQ(s.out[8].find('\n'), std::string::npos);
    EXPECT_NE(s.out[8].find("`teams/session-*/config.json`"), std::string::npos)
        << "a slash is not escaped";

    // Four malformed lines, each logged once; nothing else between start and end.
    std::vector<std::string> expectedErr{
        startLine(home), ignored, ignored, ignored, ignored, "[vantery-mcp] stdin closed; exiting"};
    EXPECT_EQ(s.err, expectedErr);
}

TEST(Protocol, RepliesAreWrittenBeforeTheNextLineIsRead) {
    vantery::testing::TempHome home;
    std::string script;
    // Two thousand pings in one input; every reply must come back whole, in order, with its own
    // id.
    for (int i = 0; i < 2000; ++i)
        script += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" + "\n";
    Session s = run(home, script);
    ASSERT_EQ(s.out.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(s.out[static_cast<std::size_t>(i)],
                  R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":{}})");
}

TEST(Protocol, TextFromPathsThatAreNotUtf8IsStillAnswered) {
    vantery::testing::TempHome home;
    // Transcripts without a session id take it from their file name, here not UTF-8.
    int n = 0;
    // The string literals are split because a hex escape takes every hex digit after it: "\xffa"
    // would be one escape, not 0xff followed by 'a'.
    for (const char* name : {"cafe\xff"
                             "a",
                             "cafe\xfe\xff"
                             "b"}) {
        Line l;
        // An empty session id makes the server take it from the file name, so both sessions start
        // with "cafe" and the prefix matches two.
        l.sessionId = "";
        l.messageId = l.requestId = "m-" + std::to_string(++n);
        home.write(".claude/projects/p/" + std::string(name) + ".jsonl", usageLine(l));
    }
    Session s = run(
        home,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vant_cost","arguments":{"period":"all","session_id":"cafe"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
        "\n");
    ASSERT_EQ(s.result.exitStatus, 0);
    ASSERT_EQ(s.out.size(), 2u) << s.result.err;
    // Each invalid byte becomes one U+FFFD, so "cafe\xfe\xff" followed by "b" appears as two
    // replacement characters before the b.
    EXPECT_TRUE(vantery::text::isValidUtf8(s.out[0]));
    Json reply = Json::parse(s.out[0]);
    EXPECT_EQ(reply["id"], 1);
    EXPECT_TRUE(reply["result"]["isError"].get<bool>());
    std::string text = reply["result"]["content"][0]["text"];
    EXPECT_EQ(text.rfind("The prefix \u201ccafe\u201d matches 2 sessions:", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "cafe\uFFFD"
                               "a"));
    EXPECT_TRUE(contains(text, "cafe\uFFFD\uFFFD"
                               "b"));
    // The server still answers the next request after the ambiguous one.
    EXPECT_EQ(s.out[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST(Protocol, AClientThatGoesAwayEndsTheServerCleanly) {
    vantery::testing::TempHome home;
    std::string script;
    for (int i = 0; i < 200; ++i)
        script += R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                  "\n";
    // With the stdout reader gone, the server's writes of these replies fail; it must log and exit
    // 0 rather than die of SIGPIPE.
    Session s = run(home, script, /*readerGone=*/true);
    EXPECT_EQ(s.result.signal, 0) << "no death by SIGPIPE";
    EXPECT_EQ(s.result.exitStatus, 0);
    ASSERT_FALSE(s.err.empty());
    EXPECT_EQ(s.err.back(), "[vantery-mcp] stdout closed; exiting");
}

TEST(Protocol, MessagesNestedBeyondReasonAreIgnoredNotFatal) {
    vantery::testing::TempHome home;
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The first id is 200000 brackets deep, the second 100 deep, and the third holds brackets only
    // inside a string, which are no nesting at all.
    std::string script = R"({"jsonrpc":"2.0","id":)" + nested(200000) + R"(,"method":"ping"})" +
                         "\n" + R"({"jsonrpc":"2.0","id":)" + nested(100) + R"(,"method":"ping"})" +
                         "\n" + R"({"jsonrpc":"2.0","id":"[[[[{{{{","method":"ping"})" + "\n";
    Session s = run(home, script);
    EXPECT_EQ(s.result.signal, 0);
    EXPECT_EQ(s.result.exitStatus, 0);
    ASSERT_EQ(s.out.size(), 2u);
    EXPECT_EQ(s.out[0], R"({"jsonrpc":"2.0","id":)" + nested(100) + R"(,"result":{}})");
    EXPECT_EQ(s.out[1], R"({"jsonrpc":"2.0","id":"[[[[{{{{","result":{}})");
    // Only the line nested 200000 deep is skipped; the server then answers both later lines.
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), ignored), 1);
}

// A client stops its server with SIGTERM, possibly while the server saves its cache (the
// official SDK: two seconds after closing standard input). The save's temporary goes with
// the process, which still dies of that signal.
TEST(Protocol, ASignalDuringTheSaveLeavesNoTemporary) {
    vantery::testing::TempHome home;
    // Enough requests that the save lasts far longer than the watcher takes to react.
    std::string transcript;
    // Forty thousand distinct message and request ids, so each line is its own request in the
    // cache.
    for (int i = 0; i < 40000; ++i) {
        Line l;
        l.messageId = "msg_" + std::to_string(i);
        l.requestId = "req_" + std::to_string(i);
        transcript += usageLine(l);
    }
    home.write(".claude/projects/p/a.jsonl", transcript);
    const std::string folder = home / "cache";
    const std::string cache = folder + "/scan-cache.bin";
    std::filesystem::create_directories(folder);
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        return names;
    };
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vant_cost"}})"
        "\n";
    // The save starts once the input has ended; the signal follows the temporary's creation.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // IN_CLOEXEC keeps the inotify descriptor from passing into the server through fork and
        // exec.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
        std::atomic<int> pid{0};
        std::atomic<bool> ended{false}, signalled{false};
        std::thread watcher([&] {
            // Aligned so the bytes read can be viewed as inotify_event records.
            alignas(inotify_event) char buf[4096];
            while (!ended) {
                pollfd p{watch, POLLIN, 0};
                // The 100 ms timeout lets the loop notice `ended` once the server has exited
                // without making a temporary.
                if (poll(&p, 1, 100) <= 0) continue;
                const ssize_t got = read(watch, buf, sizeof buf);
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    // pid is still 0 until the started callback runs, and kill with 0 would signal
                    // the whole process group, the test included.
                    if (e->len > 0 && e->name[0] == '.' && pid != 0) {
                        // At once: a temporary is listed from the moment it exists.
                        kill(pid, SIGTERM);
                        signalled = true;
                        return;
                    }
                    // Events have variable length: the fixed header plus `len` bytes of name.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        });
        const ProcessResult r = runProcess(VANTERY_MCP_BINARY, call,
                                           {{"HOME", home.path()},
                                            {"VANTERY_HOME", home.path()},
                                            {"VANTERY_CACHE_PATH", cache},
                                            {"XDG_DATA_HOME", home / "xdg"}},
                                           false, [&](int p) { pid = p; });
        ended = true;
        watcher.join();
        close(watch);
        ASSERT_TRUE(signalled) << "the server saved no cache";
        // A save that ended before the signal arrived proves nothing: try again.
        if (std::filesystem::exists(cache)) {
            std::filesystem::remove(cache);
            continue;
        }
        EXPECT_EQ(r.signal, SIGTERM) << "the server must die of the signal it was sent";
        // The cache folder must be empty: neither the cache nor its dot-named temporary.
        EXPECT_EQ(entries(), std::vector<std::string>()) << "the temporary is left behind";
        return;
    }
    FAIL() << "every save ended before the signal arrived";
}

// Started under nohup, the server must outlive the hangup its terminal sends: installing
// its stop handlers leaves a signal that its parent ignores ignored.
TEST(Protocol, AHangupIgnoredByItsParentStaysIgnored) {
    vantery::testing::TempHome home;
    // Whether a signal is caught, read from the kernel's view of the process.
    auto catches = [](int pid, int signo) {
        // SigCgt is a hex mask of caught signals, bit signo-1 for each; SIGTERM, 15, is bit 14,
        // 0x4000. substr(7) skips "SigCgt:" and stoull skips the tab before the digits.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1) & 1) != 0;
        return false;
    };
    // An ignored disposition survives fork and exec, so the server starts with SIGHUP already
    // ignored.
    const auto before = std::signal(SIGHUP, SIG_IGN); // inherited through exec, as nohup does
    const ProcessResult r =
        runProcess(VANTERY_MCP_BINARY,
                   R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                   "\n",
                   {{"HOME", home.path()}, {"VANTERY_HOME", home.path()}}, false, [&](int pid) {
                       // Once SIGTERM is caught, every stop handler is in place.
                       for (int i = 0; i < 1000 && !catches(pid, SIGTERM); ++i)
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       // The server must not have put a handler on SIGHUP in place of the
                       // inherited ignore.
                       EXPECT_FALSE(catches(pid, SIGHUP));
                       kill(pid, SIGHUP);
                   });
    // Restores this process's SIGHUP handling once the server has been reaped.
    std::signal(SIGHUP, before);
    EXPECT_EQ(r.signal, 0) << "the hangup ended the server";
    EXPECT_EQ(r.exitStatus, 0);
    // The ping is still answered, so the hangup changed nothing.
    EXPECT_EQ(lines(r.out), std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})"});
}
