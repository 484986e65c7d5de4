/*
 * Runs a refresh's heavy work, step by step. refreshCache rescans into the shared cache under a
 * mutex, then gathers the roster and whether each home's projects folder exists. summarize then
 * turns the scanned table into today's, yesterday's and the history's figures, plus a per-home
 * inventory. summarize dereferences the scan's table, so it needs an outcome that refreshCache
 * filled and did not mark stopped. The stop token is checked during the scan and again once the
 * lock is released, so a stopped refresh skips the roster and folder checks.
 */
#include "model/StoreWork.hpp"

#include <filesystem>
#include <future>
#include <system_error>
#include <utility>

#include "vantery/cache/KeptRefresh.hpp"
#include "vantery/report/Derived.hpp"

namespace vantery::app::detail {

RefreshOutcome refreshCache(ScanCache& cache, const std::vector<SourceHome>& homes, bool clearFirst,
                            std::mutex& turn, std::stop_token stop) {
    RefreshOutcome out;
    {
        // Only the cache work holds the mutex, so two refreshes never clear or scan the same cache
        // at once. The filesystem checks below run after it is released.
        const std::lock_guard held(turn);
        if (clearFirst) cache.clear();
        // Why a cache was not kept is dropped: the app writes no log, and the figures
        // never depend on the save.
        auto kept = refreshAndKeep(cache, homes, stop);
        // Whatever the reason for an empty result, the outcome is returned as stopped, with no
        // scan or files.
        if (!kept) {
            out.stopped = true;
            return out;
        }
        out.scan = std::move(kept->refresh);
        // The per-file list is taken while the lock still holds, so it belongs to the refresh just
        // scanned and not to a later one.
        out.files = std::make_shared<const std::vector<FileProvenance>>(cache.recordsPerFile());
    }
    if (stop.stop_requested()) {
        out.stopped = true;
        return out;
    }
    out.roster.load(homes);
    out.projectsExist.reserve(homes.size());
    for (const auto& home : homes) {
        std::error_code ec;
        // The error-code overload does not throw. A path that cannot be checked counts as missing,
        // stored as 0.
        out.projectsExist.push_back(std::filesystem::exists(home.projectsPath, ec) ? 1 : 0);
    }
    return out;
}

void summarize(RefreshOutcome& outcome, const std::vector<SourceHome>& homes,
               const Aggregator& aggregator, const Calendar& userCalendar, double now) {
    const RequestTable& table = *outcome.scan.table;
    const ScanDiagnostics& diagnostics = outcome.scan.diagnostics;
    const LocalDay day = aggregator.day(now);
    auto& yesterday = outcome.sameTimeYesterday;
    // Each walk reads the table alone: today's and yesterday's run beside the history's,
    // the longest, instead of after it (or after it, when no thread is to be had).
    auto history = std::async(std::launch::async | std::launch::deferred, [&] {
        return aggregator.aggregate(table, std::nullopt, std::nullopt, diagnostics, false);
    });
    outcome.today = aggregator.aggregate(table, day, day, diagnostics, true);
    std::int64_t yesterdayRequests = 0;
    // The pointer receives yesterday's request count, which sameTimeChange needs beside the two
    // costs.
    yesterday.cost = Derived::yesterdayAtSameTime(table, now, userCalendar, &yesterdayRequests);
    // get() waits for the history walk, which captured these locals by reference. The coverage and
    // inventory steps below read its result.
    outcome.history = history.get();
    yesterday.change = Derived::sameTimeChange(outcome.today.total.cost, yesterday.cost,
                                               outcome.today.total.requests, yesterdayRequests);
    outcome.roster.recordCoverage(agentSessions(outcome.history));
    outcome.inventory = buildInventory(homes, outcome.projectsExist, outcome.history, diagnostics);
}

std::vector<UsageStore::HomeInfo> buildInventory(const std::vector<SourceHome>& homes,
                                                 const std::vector<char>& projectsExist,
                                                 const Report& history,
                                                 const ScanDiagnostics& diagnostics) {
    std::vector<UsageStore::HomeInfo> rows;
    rows.reserve(homes.size());
    for (std::size_t i = 0; i < homes.size(); ++i) {
        const auto& home = homes[i];
        UsageStore::HomeInfo row;
        row.name = home.name;
        row.path = home.projectsPath;
        // A short projectsExist list marks the home as absent instead of reading past its end.
        row.exists = i < projectsExist.size() && projectsExist[i] != 0;
        // A home missing from the diagnostics or from the history keeps the row's default counts.
        if (auto it = diagnostics.perHome.find(home.name); it != diagnostics.perHome.end())
            row.fileCount = it->second;
        if (auto it = history.bySource.find(home.name); it != history.bySource.end()) {
            row.requests = it->second.requests;
            row.cost = it->second.cost;
            row.firstActivity = it->second.firstActivity;
            row.lastActivity = it->second.lastActivity;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::unordered_map<AgentIdentity, std::string> agentSessions(const Report& report) {
    // If a key repeats, the hash map keeps its first pair.
    return {report.agentSession.begin(), report.agentSession.end()};
}

} // namespace vantery::app::detail
