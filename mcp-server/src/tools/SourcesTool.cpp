// vant_sources: the health of the measurement, to read before relying on a figure.
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"
#include "vantery/report/Derived.hpp"

namespace vantery::mcp {
namespace {

// Formats a duration with three decimals, as the scan's last duration is shown: 0.4567 becomes
// "0.457".
std::string seconds(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

// Why a cache file found was not used, in a few words.
std::string_view refusal(ScanCache::LoadOutcome::Kind kind) {
    using Kind = ScanCache::LoadOutcome::Kind;
    // The two kinds that are no refusal, loaded and absent, share the final return with damaged,
    // so every kind yields a phrase and the switch lists each enumerator instead of using a
    // default.
    switch (kind) {
    case Kind::olderFormat:
        return "older format";
    case Kind::newerFormat:
        return "newer format";
    case Kind::notCacheFile:
        return "not a cache file";
    case Kind::unreadable:
        return "unreadable";
    case Kind::tooLarge:
        return "too large to load";
    case Kind::damaged:
    case Kind::loaded:
    case Kind::absent:
        break;
    }
    return "damaged";
}

// The error_code overload makes a permission or I/O error read as "not on disk" instead of
// throwing out of the answer.
bool onDisk(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

// Builds the answer in four sections: homes, the last scan's diagnostics, the incremental cache
// figures and the agent-roster coverage. Each is read from data after the one refresh at the top.
// Any arguments given are ignored.
std::string MCPServer::sources(const Json& arguments) {
    (void)arguments; // takes none
    const double now = data->now();
    const ScanCache::RefreshStats& fresh = data->ensureFresh();
    // This answer tells whether the cache is kept: it does not leave that to after it
    // (keepCache notes a refusal in these same statistics).
    data->keepCache();
    // The copy is taken only after keepCache, so the NOT KEPT line and the counts printed below
    // show what keepCache recorded.
    const ScanCache::RefreshStats stats = fresh;
    // Holding the shared pointer keeps this report alive for the whole answer, and the reference
    // below depends on it.
    const std::shared_ptr<const Report> all = data->history();
    const Report& history = *all;
    const ScanDiagnostics& d = data->diagnostics();
    const Calendar& cal = data->calendar();

    std::string s =
        "Sources and the health of the measurement \u2014 " + AnswerText::stamp(now, cal) + "\n";
    s += AnswerText::rule;
    s += "CLAUDE HOMES\n";
    // Stands in for a home with no requests, so its columns print their empty forms: cost reads
    // "unknown (no requests in range)" and the span reads "unknown".
    static const Bucket none;
    for (const SourceHome& home : data->homes()) {
        s += "  " + AnswerText::fit(home.name, 18);
        // A home whose projects folder is missing gets one explanatory line, and no diagnostics or
        // report lookup is done for it.
        if (!onDisk(home.projectsPath)) {
            s += " not on disk (" + AnswerText::name(home.projectsPath) +
                 ") \u2014 normal if you do not use that account\n";
            continue;
        }
        // A home that exists on disk but has no entry in perHome prints "unknown" as its file
        // count, not zero.
        auto files = d.perHome.find(home.name);
        auto bucket = history.bySource.find(home.name);
        const Bucket& b = bucket == history.bySource.end() ? none : bucket->second;
        s += ' ';
        s += files == d.perHome.end() ? std::string("unknown")
                                      : AnswerText::noun(files->second, "file", "files");
        s += " \u00b7 " + AnswerText::cost(b) + " \u00b7 " +
             AnswerText::noun(b.requests, "request", "requests") + " \u00b7 " +
             AnswerText::span(b, cal) + "\n";
    }

    s += "\nSCAN\n";
    s += "  files scanned         " + AnswerText::count(d.filesScanned) + "\n";
    s += "  unified requests      " + AnswerText::count(d.uniqueRequests) + "\n";
    s += "  usage lines           " + AnswerText::count(d.usageLines) + "\n";
    s += "  lines rejected total  " + AnswerText::count(d.totalRejected()) + "\n";
    s += "  longest line          " + AnswerText::count(d.longestLineBytes) + " bytes";
    // The path is printed in its shortened "~" form, and is left out when no longest line was
    // recorded.
    if (!d.longestLinePath.empty()) s += " \u2014 " + data->shortened(d.longestLinePath);
    s += "\n";
    s += "  unreadable files      " +
         AnswerText::count(static_cast<std::int64_t>(d.filesUnreadable.size())) + "\n";
    // At most the first ten unreadable paths are listed, while the count above includes all of
    // them.
    for (std::size_t i = 0; i < d.filesUnreadable.size() && i < 10; ++i)
        s += "      " + data->shortened(d.filesUnreadable[i]) + "\n";
    s += "  last read took        " + seconds(d.duration) + " s\n";

    s += "\nINCREMENTAL CACHE\n";
    s += "  file     " + data->shortened(data->cache().cachePath()) + "\n";
    // Present whenever the statistics hold a refusal, so each answer repeats it, not just the
    // first.
    if (!stats.cacheNotKept.empty()) s += "  NOT KEPT: " + stats.cacheNotKept + "\n";
    s += "  at the last refresh: " + AnswerText::count(stats.filesUnchanged) +
         " unchanged \u00b7 " + AnswerText::count(stats.filesGrown) + " grown \u00b7 " +
         AnswerText::count(stats.filesNew) + " new \u00b7 " +
         AnswerText::count(stats.filesRewound) + " re-read in full \u00b7 " +
         AnswerText::count(stats.filesGone) + " gone\n";
    // fractionEst prints a share such as 0.1234 as "12.3%", or "unknown — " followed by the
    // reason.
    s += "  files left untouched " + AnswerText::fractionEst(stats.savedFraction()) +
         " of the total\n";
    s += "  started from cache: ";
    // There are three outcomes: resumed from the cache; a cache file found but refused, named with
    // its reason from refusal(); or no cache file at all.
    if (stats.fromCache)
        s += "yes";
    else if (const auto& refused = data->cacheRefused())
        s += "no \u2014 first full scan (a cache file was found but not used: " +
             std::string(refusal(*refused)) + ")";
    else
        s += "no \u2014 first full scan";
    s += "\n";
    s += "  NOTE: the full cache verification (a scan from scratch, then a comparison) runs from "
         "the app, not from here \u2014 the bridge must not block for 17 s.\n";

    // A copy, so that the counters of the process's roster never accumulate.
    AgentRoster roster = data->roster();
    // The report's agent-to-session links are copied into an unordered_map, so the coverage counts
    // below reflect every agent in the full history.
    roster.recordCoverage(std::unordered_map<AgentIdentity, std::string>(
        history.agentSession.begin(), history.agentSession.end()));
    const RosterCoverage& c = roster.coverage();
    s += "\nAGENT ROSTER (`teams/session-*/config.json`)\n";
    s += "  rosters read          " + AnswerText::count(c.rostersRead) + "\n";
    s += "  entries loaded        " + AnswerText::count(c.entriesLoaded) + "\n";
    s += "  named agents seen     " + AnswerText::count(c.namedAgentsSeen) +
         " (matched: " + AnswerText::count(c.namedAgentsMatched) + ")\n";
    s += "  anonymous agents      " + AnswerText::count(c.anonymousAgentsSeen) +
         " \u2014 they stay anonymous, no plausible name is invented for them\n";
    // The share of named agents that the roster matched, printed like the incremental fraction
    // above.
    s += "  coverage              " + AnswerText::fractionEst(c.matchFraction()) +
         " of the named agents\n";

    // The answer always closes with the shared disclaimer, after a blank line and a dash.
    s += "\n\u2014 " + std::string(Derived::disclaimer) + "\n";
    return s;
}

} // namespace vantery::mcp
