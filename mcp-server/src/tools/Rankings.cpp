/*
 * Implements the helpers the tool answers share: ranked positions, percentages, the
 * main-session/sub-agent split, clamped integer arguments and per-group agent rankings.
 * agentsPerGroup first maps each listed key to its group index, then maps each dictionary id of
 * the model or cwd field to a group. That lets a single aggregator pass over the request table
 * assign each row with one array lookup. Each group's agent buckets are then ranked through a
 * throwaway Report, so their order matches Report::topAgents. splitCost and shareOfTotal turn
 * Derived::share figures into text, including the reason when a share is unknown.
 */
#include "tools/Rankings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "vantery/base/Saturating.hpp"
#include "vantery/base/Text.hpp"
#include "vantery/mcp/AnswerText.hpp"

namespace vantery::mcp::tools {

std::string position(std::size_t index) {
    char buf[32];
    // Index 0 gives " 1. " and index 9 gives "10. ". Indexes from 99 up widen past two columns.
    std::snprintf(buf, sizeof buf, "%2zu. ", index + 1);
    return buf;
}

std::string percent(double value) {
    return text::formatted("%.1f%%", value);
}

Split splitOf(const Report& report) {
    Split split;
    const AgentBuckets& agents = report.byAgent;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        // Each agent bucket goes to exactly one side, decided by isSubagent. Its request count and
        // cost are added to that side.
        Bucket& side = agents.agent(i).isSubagent() ? split.subagents : split.mainSession;
        side.requests += agents.requests(i);
        side.cost += agents.cost(i);
    }
    return split;
}

std::string splitCost(const Bucket& side, const Split& whole, std::string_view gap) {
    // A side with no requests prints money(0) directly rather than AnswerText::cost's rendering of
    // an empty bucket.
    std::string s = side.requests == 0 ? CostEstimate::money(0) : AnswerText::cost(side);
    // The share's request count is the whole split's, summed with satAdd so that a huge count
    // saturates instead of overflowing.
    const PercentFigure share = Derived::share(
        side.cost, whole.cost(), satAdd(whole.mainSession.requests, whole.subagents.requests));
    // Appended piece by piece: g++ 12 warns about prepending to a temporary string.
    s += gap;
    s += '(';
    s += share.isKnown() ? share.text() : "share unknown \u2014 " + share.reason;
    s += ')';
    return s;
}

std::string shareOfTotal(const CostEstimate& part, const Bucket& total) {
    const PercentFigure share = Derived::share(part, total.cost, total.requests);
    if (!share.isKnown()) return "(share of the total unknown \u2014 " + share.reason + ")";
    return "(" + share.text() + " of the total)";
}

// With low 1: a missing or non-integer argument returns the fallback, which is not clamped. An
// argument of -3 becomes 1, and 5000000000 becomes INT_MAX.
int intArgument(const Json& arguments, std::string_view key, int fallback, int low) {
    auto v = argInt(arguments, key);
    if (!v) return fallback;
    if (*v < low) return low;
    if (*v > INT_MAX) return INT_MAX;
    return static_cast<int>(*v);
}

std::vector<std::vector<RankedEntry<AgentIdentity>>>
agentsPerGroup(DataSource& data, const Period& period, const RecordFilter& extra,
               const std::vector<RankedEntry<std::string>>& listed, GroupField field,
               const KeyOfText& keyOf) {
    const std::size_t groups = listed.size();
    std::vector<std::vector<RankedEntry<AgentIdentity>>> out(groups);
    // With no groups, this returns before refreshing the data or scanning the table.
    if (groups == 0) return out;
    // The data is refreshed before the table is taken. Holding the shared_ptr keeps this snapshot
    // alive through the pass, even if the source refreshes again meanwhile.
    data.ensureFresh();
    const std::shared_ptr<const RequestTable> table = data.sharedTable();
    const RequestDictionary& dictionary = table->dictionary();

    // The group of every id of the field, from its text, before the pass.
    std::unordered_map<std::string_view, std::uint32_t> groupOfKey;
    for (std::size_t g = 0; g < groups; ++g)
        groupOfKey.emplace(listed[g].key, static_cast<std::uint32_t>(g));
    constexpr std::uint32_t none = UINT32_MAX;
    const std::size_t ids =
        field == GroupField::model ? table->sizes().models : table->sizes().cwds;
    // Each id of the chosen field starts as none, meaning its rows belong to no listed group.
    std::vector<std::uint32_t> groupOfId(ids, none);
    for (std::size_t i = 0; i < ids; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        const std::string_view text =
            field == GroupField::model ? dictionary.model(id) : dictionary.cwd(id);
        // keyOf runs once per distinct dictionary text, not once per request. For example, several
        // cwds under one project all map to that project's group.
        auto g = keyOf ? groupOfKey.find(keyOf(text)) : groupOfKey.find(text);
        if (g != groupOfKey.end()) groupOfId[i] = g->second;
    }
    const RecordFilter::RowFilter keep = extra.bind(dictionary);
    auto perGroup = data.aggregator().agentsPerGroup(
        *table, period.from, period.through, groups,
        [&](const RequestRow& row) -> std::optional<std::size_t> {
            const std::uint32_t id = field == GroupField::model ? row.model : row.cwd;
            // An id beyond the dictionary size seen above counts as none instead of reading out of
            // range.
            const std::uint32_t g = id < groupOfId.size() ? groupOfId[id] : none;
            // A row is dropped when it is in no group or when a non-empty extra filter rejects it.
            // An empty filter keeps every row.
            if (g == none || (keep && !keep(row))) return std::nullopt;
            return g;
        });
    // Ranked exactly as a report of the group's requests ranks its agents.
    for (std::size_t i = 0; i < groups; ++i) {
        Report r;
        r.byAgent = std::move(perGroup[i]);
        // The Report exists only so that each group's agents are ranked by the same rule as
        // topAgents, with the main session included and no cap.
        out[i] = r.topAgents(INT_MAX, true);
    }
    return out;
}

std::string agentLines(const std::vector<RankedEntry<AgentIdentity>>& ranked, int most,
                       bool counted) {
    // An empty ranking prints this single line, whether or not counted is set.
    if (ranked.empty()) return "    agents: unknown\n";
    std::string s;
    const std::size_t shown = std::min(ranked.size(), static_cast<std::size_t>(most));
    for (std::size_t k = 0; k < shown; ++k) {
        s += "      \u00b7 " + AnswerText::fit(AnswerText::agentLabel(ranked[k].key), 28) + " " +
             AnswerText::cost(ranked[k].value);
        if (counted)
            s += " \u00b7 " + AnswerText::noun(ranked[k].value.requests, "request", "requests");
        s += "\n";
    }
    // The "more" line appears only when counted is set and some agents were cut off by most.
    if (counted && ranked.size() > shown)
        s += "      (" +
             AnswerText::noun(static_cast<std::int64_t>(ranked.size() - shown), "agent", "agents") +
             " more)\n";
    return s;
}

} // namespace vantery::mcp::tools
