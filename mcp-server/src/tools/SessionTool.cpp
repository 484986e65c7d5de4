// vant_session: one session followed through the history.
#include <climits>

#include "tools/Rankings.hpp"
#include "tools/ThreadText.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"

namespace vantery::mcp {

// Resolves a session id prefix to one session. When nothing matches or several do, the refusal
// text from tools::chosen is returned, and for no match it points to vant_cost by session for the
// real ids.
std::string MCPServer::session(const Json& arguments) {
    const std::string query = tools::requiredText(arguments, "session_id");
    const Period p = period(arguments, "all");

    const std::shared_ptr<const NameIndex> names = data->names();
    const Report& history = names->report();
    const auto found =
        tools::chosen(DataSource::resolveSession(query, *names), query,
                      {"The prefix ", "sessions", " \u2014 pick one:",
                       "No session starts with " + tools::quoted(query) +
                           ". See `vant_cost` with `by: \"session\"` for the real ids."});
    if (!found.match) return found.refusal;

    const std::string id = *found.match;
    // The report covers the asked period, which defaults to "all", restricted to this session's
    // requests.
    const Report report = data->report(p, RecordFilter::session(id), std::nullopt);
    const Calendar& cal = data->calendar();
    const Bucket& total = report.total;

    // The project comes from the whole history's sessionProject map, so it shows even when the
    // period holds none of the session's requests.
    auto project = history.sessionProject.find(id);
    std::string s =
        "Session " + AnswerText::name(names->sessions().shown(id)) + " \u2014 " + p.label + "\n";
    s += AnswerText::rule;
    s += "  project   " +
         (project == history.sessionProject.end()
              ? std::string("unknown")
              : AnswerText::name(names->projects().shown(project->second))) +
         "\n";
    s += "  cost      " + AnswerText::cost(total) + "\n";
    s += "  volume    " + tools::volume(total) + "\n";
    s += "  active    " + AnswerText::span(total, cal) + "\n";
    s += "  models    " + AnswerText::models(total).value_or("unknown") + "\n";

    s += "\nAGENTS IN THIS SESSION (ranked by cost)\n";
    // INT_MAX lists every agent with no cap, the main session included.
    const auto agents = report.topAgents(INT_MAX, true);
    // With no agents, this line is the whole section and the loop adds nothing.
    if (agents.empty()) s += "  unknown \u2014 no requests in the period asked for\n";
    for (const auto& a : agents)
        s += "  " + AnswerText::fit(AnswerText::agentLabel(a.key), 30) + " " +
             AnswerText::cost(a.value) + " \u00b7 " +
             AnswerText::noun(a.value.requests, "request", "requests") + " \u00b7 " +
             AnswerText::span(a.value, cal) + "\n";

    s += "\nBY DAY\n";
    s += list(tools::daysNewestFirst(report), "no day with activity in the period asked for");

    // This section is shown only when the session's requests in the period fall under at least two
    // projects.
    if (report.byProject.size() >= 2) {
        s += "\nPROJECTS TOUCHED (the session changed directory)\n";
        s += list(tools::labelled(report.topProjects(20), names->projects()), "\u2014");
    }
    s += footer(report, p);
    return s;
}

} // namespace vantery::mcp
