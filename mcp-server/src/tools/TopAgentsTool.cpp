// vant_top_agents: the agents that cost most over a period, each with its volume,
// models, where it worked, when, and what its team roster says; then the split
// between the main session and sub-agents.
#include <cstdio>

#include "tools/Rankings.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"

namespace vantery::mcp {
namespace {

// Works for any map from an agent to an id, both the session links and the project links. An agent
// with no link prints "unknown", and a linked one prints its label from the given index.
template <class Map>
std::string linkOf(const Map& links, const AgentIdentity& agent, const NameIndex::Labels& names) {
    auto it = links.find(agent);
    return it == links.end() ? std::string("unknown") : AnswerText::name(names.shown(it->second));
}

} // namespace

// Ranks the period's agents by cost, with "today" as the default period. Each ranked agent gets
// cost, volume, models, links, activity span and any roster entry, followed by the main-session
// versus sub-agent split and the count of distinct agents.
std::string MCPServer::topAgents(const Json& arguments) {
    const Period p = period(arguments, "today");
    const int limit = tools::intArgument(arguments, "limit", 15, 1);
    const bool subagentsOnly = argBool(arguments, "subagents_only").value_or(false);
    const Filters filters = buildFilters(arguments);

    const auto shared = data->sharedReport(p, filters.predicate, std::nullopt);
    const Report& report = *shared;
    const Calendar& cal = data->aggregator().calendar();
    const std::shared_ptr<const NameIndex> names = data->names();

    std::string s = header("Top agents by cost", p, filters);
    if (subagentsOnly) s += "main session: excluded\n";
    s += AnswerText::rule;

    // The second argument is false exactly when sub-agents only were asked for, which matches the
    // "main session: excluded" line added to the header.
    const auto agents = report.topAgents(limit, !subagentsOnly);
    if (agents.empty()) s += "  unknown \u2014 no agent with activity in range\n";
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentIdentity& agent = agents[i].key;
        const Bucket& b = agents[i].value;
        s += tools::position(i) + names->agentText(agent) + "\n";
        s += "    cost      " + AnswerText::cost(b) + "\n";
        s += "    volume    " + AnswerText::noun(b.requests, "request", "requests") + " \u00b7 " +
             AnswerText::tokens(b.totalTokens()) + " tokens\n";
        s += "    models    " + AnswerText::models(b).value_or("unknown") + "\n";
        // The session link is looked up once here and reused below, giving the roster lookup its
        // session id.
        auto session = report.agentSession.find(agent);
        s += "    session   " + linkOf(report.agentSession, agent, names->sessions()) + "\n";
        s += "    project   " + linkOf(report.agentProject, agent, names->projects()) + "\n";
        s += "    active    " + AnswerText::span(b, cal) + "\n";
        // An agent with no session link is looked up in the roster with an empty session id.
        const std::string sessionId =
            session == report.agentSession.end() ? std::string() : session->second;
        // The roster line appears only when the roster has an entry for this agent. A missing type
        // or model prints "unknown".
        if (auto entry = data->roster().entry(agent, sessionId))
            s += "    roster    type=" + AnswerText::name(entry->agentType.value_or("unknown")) +
                 " model=" + AnswerText::name(entry->model.value_or("unknown")) + "\n";
    }

    s += "\nOF WHICH\n";
    const tools::Split split = tools::splitOf(report);
    const double total = split.priced();
    // The negated comparison also catches NaN, so a zero, negative or non-numeric total prints
    // "unknown" instead of a split.
    if (!(total > 0)) {
        s += "  unknown \u2014 nothing priced in range\n";
    } else {
        s += "  main session " + tools::splitCost(split.mainSession, split, " ") +
             " \u00b7 sub-agents " + tools::splitCost(split.subagents, split, " ") + "\n";
    }
    // The distinct count covers every agent in the report, while "shown" is the number listed
    // above, capped by the limit. For example, 40 agents with limit 15 print "40 (shown 15)".
    s += "  distinct agents " +
         AnswerText::count(static_cast<std::int64_t>(report.byAgent.size())) + " (shown " +
         AnswerText::count(static_cast<std::int64_t>(agents.size())) + ")\n";
    s += footer(report, p);
    return s;
}

} // namespace vantery::mcp
