#pragma once
// How one report's projects, sessions and agents print, and the way back from what was
// printed to the items it was printed for. The answers print through it and the lookups
// read it, so every printed label comes back; it is worked out once per report, so a
// lookup cleans no label but the query.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantery/model/AgentIdentity.hpp"
#include "vantery/report/ProjectResolver.hpp"
#include "vantery/report/Report.hpp"

namespace vantery::mcp {

class NameIndex {
  public:
    /// A name as printed and as compared. A name prints as itself, cleaned (plain), unless
    /// that would not bring it back: it prints as nothing, another item of the axis reads
    /// alike (text::comparable), or it reads like another item's quoted name. It then
    /// prints its quoted name (text::quotedName), which tells it apart and is compared
    /// exactly.
    struct Forms {
        std::string plain;    ///< cleaned, without blanks at either end
        std::string plainKey; ///< key(plain)
        std::string shown;    ///< what answers print: plain, or the quoted name
        std::string shownKey; ///< key(shown)
        bool quoted = false;  ///< shown is the quoted name
    };

    /// Projects or sessions: the report's keys in its order, with their forms.
    struct Labels {
        std::vector<std::string> items;
        std::vector<Forms> forms;
        /// The items each plain key stands for.
        std::unordered_map<std::string, std::vector<std::uint32_t>> byPlainKey;
        /// The quoted items by their quoted names, as compared (text::comparable).
        std::unordered_map<std::string, std::uint32_t> byQuoted;
        /// The quoted items' quoted names, by item.
        std::unordered_map<std::string, std::string> quoted;
        /// The text answers print for an item (before AnswerText::name or fit): the item
        /// itself, or its quoted name.
        std::string shown(const std::string& item) const;
    };

    /// One agent with the keys every lookup compares: its raw id and its name (empty
    /// for the anonymous) as printed, as key() gives them. Its other forms are printed by a
    /// lookup only for the agents whose keys fit the query: at ten million requests a
    /// history holds about a million agents.
    struct Agent {
        AgentIdentity id;
        std::string_view rawKey, nameKey; ///< into the agent's own texts or the index
        bool shared = false;              ///< its full text quotes its raw id (see agentText)
    };

    /// A printed text as a person reads it back: cleaned (isolates go too), without
    /// blanks at either end.
    static std::string printed(std::string_view s);
    /// The form a lookup compares: printed(s) as two texts that read alike are compared
    /// (text::comparable), in lower case.
    static std::string key(std::string_view s);
    /// Whether a key is one of the words that stand for the main session, as the tool
    /// schemas document them ("main", "main session", "main-session").
    static bool mainSessionWord(std::string_view key) noexcept;
    /// Whether a named agent's list label is its quoted raw id (AnswerText::agentLabel),
    /// from the key of its name: a name that prints as nothing, or as what stands for the
    /// main session, would reach nothing or the main session.
    static bool labelQuotesRawId(std::string_view nameKey) noexcept;

    /// The index of a report, which it keeps. With `home`, a project label that begins
    /// with "~" is found typed as the absolute path it stands for.
    explicit NameIndex(std::shared_ptr<const Report> report, std::string home = {});
    /// The index of a report that outlives it.
    explicit NameIndex(const Report& report, std::string home = {});

    const Report& report() const noexcept { return *report_; }

    /// Each part is worked out on first use: an answer that prints a few agents compares
    /// only the agents that could print alike, and a lookup of a project cleans no session.
    const Labels& projects() const;
    const Labels& sessions() const;
    /// The report's agents in its order; the main session among them when it has one.
    const std::vector<Agent>& agents() const;

    /// A project as typed, in the form of the labels: a path under the home written with
    /// "~" as the labels write it, without a trailing "/" unless a label reads as typed.
    std::string projectQuery(std::string_view typed) const;

    /// The short label of a session in lists: its first 12 characters as printed, or
    /// more when another session's printed form begins alike, so that the label reaches
    /// its session alone.
    std::string sessionLabel(const std::string& id) const;

    /// The full text answers print for an agent: AnswerText::agent, with the raw id quoted
    /// when another agent of the report prints the same, when it prints as nothing, or
    /// when the text reads like another's quoted one.
    std::string agentText(const AgentIdentity& agent) const;
    /// The raw id as the full text shows it (printed): quoted when shared.
    std::string rawShown(const Agent& agent) const;

  private:
    /// The agents whose full texts another agent prints as well.
    const std::unordered_set<AgentIdentity>& sharedAgents() const;
    /// Every session key, plain and shown, sorted, with its session.
    const std::vector<std::pair<std::string_view, std::uint32_t>>& sessionKeys() const;

    std::shared_ptr<const Report> report_;
    std::optional<ProjectResolver> folder_; ///< folds the home into "~", when given
    mutable std::once_flag projectsOnce_, sessionsOnce_, agentsOnce_, sharedOnce_, keysOnce_;
    mutable Labels projects_, sessions_;
    mutable std::vector<Agent> agents_;
    mutable std::deque<std::string> agentKeys_; // the keys that differ from their texts
    mutable std::unordered_set<AgentIdentity> shared_;
    mutable std::vector<std::pair<std::string_view, std::uint32_t>> sessionKeys_;
};

} // namespace vantery::mcp
