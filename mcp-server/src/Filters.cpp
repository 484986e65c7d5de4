// Narrowing a tool call to one agent, one project and one session, each looked
// up by what the user typed against the whole history.
#include "tools/ThreadText.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"

namespace vantery::mcp {
namespace {

// A filter argument counts when it is a non-empty string (spaces included).
std::optional<std::string> given(const Json& arguments, std::string_view key) {
    auto v = argString(arguments, key);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

} // namespace

MCPServer::Filters MCPServer::buildFilters(const Json& arguments) {
    auto agentArg = given(arguments, "agent");
    auto projectArg = given(arguments, "project");
    auto sessionArg = given(arguments, "session_id");
    Filters f;
    if (!agentArg && !projectArg && !sessionArg) return f;

    const std::shared_ptr<const NameIndex> names = data->names();
    std::vector<RecordFilter> chosen;

    // The one match of each, or the refusal that ends the call.
    auto one = [](auto found) {
        if (!found.match) throw MCPError::bad(found.refusal);
        return *found.match;
    };
    if (agentArg) {
        const AgentIdentity who =
            one(tools::chosen(DataSource::resolveAgent(*agentArg, *names), *agentArg,
                              {"", "agents", ". Pick one (give the exact name or the `agentId`):",
                               tools::noAgentMatches(*agentArg)}));
        f.described.push_back("agent = " + names->agentText(who));
        chosen.push_back(RecordFilter::agent(who));
    }
    if (projectArg) {
        const std::string project =
            one(tools::chosen(DataSource::resolveProject(*projectArg, *names), *projectArg,
                              {"", "projects", ":",
                               "No project matches " + tools::quoted(*projectArg) +
                                   ". See `vant_top_projects` with `period: \"all\"`."}));
        f.described.push_back("project = " + AnswerText::name(names->projects().shown(project)));
        chosen.push_back(RecordFilter::project(project, data->resolver()));
    }
    if (sessionArg) {
        const std::string session =
            one(tools::chosen(DataSource::resolveSession(*sessionArg, *names), *sessionArg,
                              {"The prefix ", "sessions", ":",
                               "No session starts with " + tools::quoted(*sessionArg) + "."}));
        f.described.push_back("session = " + AnswerText::name(names->sessions().shown(session)));
        chosen.push_back(RecordFilter::session(session));
    }

    f.predicate = RecordFilter::allOf(std::move(chosen));
    return f;
}

} // namespace vantery::mcp
