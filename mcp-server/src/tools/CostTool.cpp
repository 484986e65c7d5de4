// vant_cost: what a period cost, optionally narrowed, with its volume, dominant
// component, span, a breakdown along one axis and the agents that spent most.
#include <cstdio>

#include "tools/Rankings.hpp"
#include "vantery/base/Text.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"

namespace vantery::mcp {
namespace {

// Only the accepted axes are ever shown upper-cased, and they are ASCII.
std::string upper(std::string s) {
    // Only ASCII letters are changed, which avoids any locale dependence.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string hourLabel(int hour) {
    char buf[16];
    // Hour 7 gives "07:00". Values outside 0–99 simply print wider, and 16 bytes hold any int.
    std::snprintf(buf, sizeof buf, "%02d:00", hour);
    return buf;
}

// Identity label for model keys, which are already their display text.
std::string same(const std::string& s) {
    return s;
}

} // namespace

// The axis is lowercased and defaults to "day". Hourly buckets are requested from sharedReport
// only when the axis is "hour", and the axis is validated only after the report is built.
std::string MCPServer::cost(const Json& arguments) {
    const Period p = period(arguments, "today");
    const Filters filters = buildFilters(arguments);
    const std::string by = text::lowercased(argString(arguments, "by").value_or("day"));

    const auto shared = data->sharedReport(p, filters.predicate, by == "hour");
    const Report& report = *shared;
    const Calendar& cal = data->aggregator().calendar();
    const Bucket& total = report.total;

    std::string s = header("Cost", p, filters);
    s += AnswerText::rule;
    s += "  TOTAL  " + AnswerText::cost(total) + "\n";
    // The token, dominant-component and range lines appear only when at least one request exists.
    // With no requests, only TOTAL is shown.
    if (total.requests >= 1) {
        s += "  tokens " + AnswerText::tokens(total.totalTokens()) + " (in " +
             AnswerText::tokens(total.input) + " \u00b7 out " + AnswerText::tokens(total.output) +
             " \u00b7 cache-write " + AnswerText::tokens(total.cacheWrite()) +
             " \u00b7 cache-read " + AnswerText::tokens(total.cacheRead) + ")\n";
        auto dominant = total.dominantComponent();
        s += "  dominant: ";
        if (dominant.isKnown())
            s += dominant.knownValue().name + " " + tools::percent(dominant.knownValue().percent);
        else
            s += "unknown \u2014 " + dominant.unknownReason().text();
        s += "\n";
        s += "  range: " + AnswerText::span(total, cal) + "\n";
    }

    s += "\nBREAKDOWN BY " + upper(by) + "\n";
    if (by == "day") {
        std::vector<std::pair<std::string, Bucket>> rows;
        rows.reserve(report.byDay.size());
        // Walked with reverse iterators, so rows come out in the opposite of byDay's own order.
        for (auto it = report.byDay.rbegin(); it != report.byDay.rend(); ++it)
            rows.emplace_back(AnswerText::day(it->first), it->second);
        s += list(rows, "no day with activity in range");
    } else if (by == "hour") {
        // Hourly rows only mean something for one day. A multi-day period, such as "all",
        // therefore throws MCPError::bad instead of merging hours across days.
        if (!p.isSingleDay)
            throw MCPError::bad("`by: \"hour\"` only makes sense on a single day \u2014 give "
                                "`period: \"today\"`, `\"yesterday\"` or `from`=`to`.");
        std::vector<std::pair<std::string, Bucket>> rows;
        rows.reserve(report.byHour.size());
        for (const auto& [hour, bucket] : report.byHour)
            rows.emplace_back(hourLabel(hour), bucket);
        s += list(rows, "no hour with activity on this day");
    } else if (by == "agent") {
        // Up to 50 agents, with the main session included, as in the WHO section below.
        s += list(tools::labelled(report.topAgents(50, true), AnswerText::agentLabel),
                  "no agent in range");
    } else if (by == "project") {
        s += list(tools::labelled(report.topProjects(50), data->names()->projects()),
                  "no project in range");
    } else if (by == "model") {
        s += list(tools::labelled(report.topModels(50), same), "no model in range");
    } else if (by == "session") {
        const std::shared_ptr<const NameIndex> names = data->names();
        s += list(tools::labelled(report.topSessions(50),
                                  [&](const std::string& id) { return names->sessionLabel(id); }),
                  "no session in range");
    } else {
        // Any other axis throws. The heading already appended is lost along with the rest of the
        // unfinished answer.
        throw MCPError::bad("unknown axis \u201c" + by +
                            "\u201d \u2014 accepted: day, hour, agent, project, model, session");
    }

    // WHO is left out for the agent axis, where it would repeat the breakdown, and when there are
    // no requests to rank.
    if (by != "agent" && total.requests >= 1) {
        s += "\nWHO (top 5 agents over the same range)\n";
        s += list(tools::labelled(report.topAgents(5, true), AnswerText::agentLabel),
                  "no agent in range");
    }
    s += footer(report, p);
    return s;
}

} // namespace vantery::mcp
