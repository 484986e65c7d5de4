#include "vantery/mcp/NameIndex.hpp"

#include <algorithm>

#include "vantery/base/Text.hpp"
#include "vantery/mcp/AnswerText.hpp"

namespace vantery::mcp {
namespace {

NameIndex::Labels labelsOf(const std::map<std::string, Bucket, std::less<>>& buckets) {
    NameIndex::Labels l;
    l.items.reserve(buckets.size());
    l.forms.reserve(buckets.size());
    for (const auto& entry : buckets) {
        l.items.push_back(entry.first);
        NameIndex::Forms f;
        f.plain = NameIndex::printed(entry.first);
        f.quoted = f.plain.empty(); // a name that prints as nothing
        l.forms.push_back(std::move(f));
    }
    // Items that read alike print their quoted names.
    const std::size_t n = l.items.size();
    std::vector<std::string> alike(n);
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        alike[i] = text::comparable(l.forms[i].plain);
        if (auto [at, fresh] = first.try_emplace(alike[i], i); !fresh)
            l.forms[i].quoted = l.forms[at->second].quoted = true;
    }
    auto quote = [&](std::size_t i) {
        NameIndex::Forms& f = l.forms[i];
        f.quoted = true;
        f.shown = NameIndex::printed(text::quotedName(l.items[i]));
        l.byQuoted.emplace(text::comparable(f.shown), static_cast<std::uint32_t>(i));
    };
    for (std::size_t i = 0; i < n; ++i)
        if (l.forms[i].quoted) quote(i);
    // A name that reads like another's quoted name is quoted too, and so on: only a name
    // that begins with '"' can, and quoted names never read alike.
    for (bool more = !l.byQuoted.empty(); more;) {
        more = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!l.forms[i].quoted && l.forms[i].plain.starts_with('"') &&
                l.byQuoted.count(alike[i])) {
                quote(i);
                more = true;
            }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        NameIndex::Forms& f = l.forms[i];
        f.plainKey = text::lowercased(alike[i]);
        if (f.quoted) {
            f.shownKey = NameIndex::key(f.shown);
            l.quoted.emplace(l.items[i], f.shown);
        } else {
            f.shown = f.plain;
            f.shownKey = f.plainKey;
        }
        l.byPlainKey[f.plainKey].push_back(i);
    }
    return l;
}

} // namespace

std::string NameIndex::printed(std::string_view s) {
    return std::string(text::trimmed(text::cleanedName(s)));
}

std::string NameIndex::key(std::string_view s) {
    return text::lowercased(text::comparable(printed(s)));
}

bool NameIndex::mainSessionWord(std::string_view key) noexcept {
    return key == "main" || key == "main session" || key == "main-session";
}

bool NameIndex::labelQuotesRawId(std::string_view nameKey) noexcept {
    return nameKey.empty() || mainSessionWord(nameKey) || nameKey == "(main session)";
}

std::string NameIndex::Labels::shown(const std::string& item) const {
    auto it = quoted.find(item);
    return it == quoted.end() ? item : it->second;
}

NameIndex::NameIndex(const Report& report, std::string home)
    : NameIndex(std::shared_ptr<const Report>(std::shared_ptr<const Report>(), &report),
                std::move(home)) {}

NameIndex::NameIndex(std::shared_ptr<const Report> kept, std::string home)
    : report_(std::move(kept)) {
    if (!home.empty()) folder_.emplace(std::move(home), false);
}

const NameIndex::Labels& NameIndex::projects() const {
    std::call_once(projectsOnce_, [&] { projects_ = labelsOf(report_->byProject); });
    return projects_;
}

const NameIndex::Labels& NameIndex::sessions() const {
    std::call_once(sessionsOnce_, [&] { sessions_ = labelsOf(report_->bySession); });
    return sessions_;
}

std::string NameIndex::projectQuery(std::string_view typed) const {
    std::string_view q = text::trimmed(typed);
    // A label may end in "/" itself: one that reads as typed is meant before the label
    // without it.
    if (q.size() > 1 && q.back() == '/') {
        std::string asTyped = folder_ ? folder_->tildify(q) : std::string(q);
        if (projects().byPlainKey.count(key(asTyped))) return asTyped;
    }
    while (q.size() > 1 && q.back() == '/')
        q.remove_suffix(1);
    return folder_ ? folder_->tildify(q) : std::string(q);
}

const std::vector<std::pair<std::string_view, std::uint32_t>>& NameIndex::sessionKeys() const {
    std::call_once(keysOnce_, [&] {
        const Labels& l = sessions();
        for (std::uint32_t i = 0; i < l.forms.size(); ++i) {
            sessionKeys_.emplace_back(l.forms[i].plainKey, i);
            if (l.forms[i].quoted) sessionKeys_.emplace_back(l.forms[i].shownKey, i);
        }
        std::sort(sessionKeys_.begin(), sessionKeys_.end());
    });
    return sessionKeys_;
}

std::string NameIndex::sessionLabel(const std::string& id) const {
    const Labels& l = sessions();
    const std::string shown = printed(l.shown(id));
    const auto& keys = sessionKeys();
    // A session prints its head, as a lookup takes it back: every session whose plain or
    // shown key begins with the head's key. Longer heads until it is the only one.
    const std::size_t whole = text::characterCount(shown);
    for (std::size_t n = 12; n < whole; ++n) {
        const std::string_view head = text::prefixCharacters(shown, n);
        const std::string k = key(head);
        bool alone = true;
        std::optional<std::uint32_t> found;
        for (auto it =
                 std::lower_bound(keys.begin(), keys.end(), std::pair(std::string_view(k), 0u));
             it != keys.end() && it->first.starts_with(k); ++it) {
            if (found && *found != it->second) {
                alone = false;
                break;
            }
            found = it->second;
        }
        if (alone) return std::string(head);
    }
    return shown;
}

const std::unordered_set<AgentIdentity>& NameIndex::sharedAgents() const {
    std::call_once(sharedOnce_, [&] {
        // Agents whose name and raw id are printable ASCII print them as they are, so two
        // of them never print alike: only an agent with another character can print like
        // another agent, and only those and the agents printing like them are compared.
        auto ascii = [](std::string_view s) { return text::isPrintableAscii(s); };
        auto alike = [](const AgentIdentity& a) {
            return text::comparable(printed(AnswerText::agent(a)));
        };
        const AgentBuckets& byAgent = report_->byAgent;
        std::unordered_map<std::string, std::vector<AgentIdentity>> byText;
        for (std::size_t i = 0; i < byAgent.size(); ++i) {
            const AgentIdentity& a = byAgent.agent(i);
            if (!ascii(a.rawIdText()) || !ascii(a.name())) byText[alike(a)].push_back(a);
            // A raw id that prints as nothing is quoted, as a label that does is.
            if (!ascii(a.rawIdText()) && printed(a.rawIdText()).empty()) shared_.insert(a);
        }
        if (byText.empty()) return;
        for (std::size_t i = 0; i < byAgent.size(); ++i) {
            const AgentIdentity& a = byAgent.agent(i);
            if (!ascii(a.rawIdText()) || !ascii(a.name())) continue;
            if (auto it = byText.find(alike(a)); it != byText.end()) it->second.push_back(a);
        }
        for (const auto& [text, agents] : byText)
            if (agents.size() > 1) shared_.insert(agents.begin(), agents.end());
        // A text that reads like another's with its raw id quoted is quoted too, and so on,
        // as labels are: only a raw id that prints beginning with '"' can.
        if (shared_.empty()) return;
        auto quotedText = [](const AgentIdentity& a) {
            return text::comparable(printed(AnswerText::agent(a, true)));
        };
        std::unordered_set<std::string> quoted;
        for (const AgentIdentity& a : shared_)
            quoted.insert(quotedText(a));
        std::vector<AgentIdentity> opening;
        for (std::size_t i = 0; i < byAgent.size(); ++i) {
            const std::string_view raw = byAgent.agent(i).rawIdText();
            if (ascii(raw) ? text::trimmed(raw).starts_with('"') : printed(raw).starts_with('"'))
                opening.push_back(byAgent.agent(i));
        }
        for (bool more = !opening.empty(); more;) {
            more = false;
            for (const AgentIdentity& a : opening)
                if (!shared_.count(a) && quoted.count(alike(a))) {
                    shared_.insert(a);
                    quoted.insert(quotedText(a));
                    more = true;
                }
        }
    });
    return shared_;
}

const std::vector<NameIndex::Agent>& NameIndex::agents() const {
    std::call_once(agentsOnce_, [&] {
        const AgentBuckets& byAgent = report_->byAgent;
        const auto& shared = sharedAgents();
        // Most ids are printable ASCII in lower case, their own keys: only the others
        // are kept apart.
        auto keyOf = [&](const std::string& s) -> std::string_view {
            const bool own =
                text::isPrintableAscii(s) &&
                std::none_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                (s.empty() || (s.front() != ' ' && s.back() != ' '));
            if (own) return s;
            return agentKeys_.emplace_back(key(s));
        };
        agents_.reserve(byAgent.size());
        for (std::size_t i = 0; i < byAgent.size(); ++i) {
            const AgentIdentity& a = byAgent.agent(i);
            const bool named = a.kind() == AgentIdentity::Kind::named;
            agents_.push_back({a, keyOf(a.rawIdText()),
                               named ? keyOf(a.name()) : std::string_view(),
                               !shared.empty() && shared.count(a) > 0});
        }
    });
    return agents_;
}

std::string NameIndex::rawShown(const Agent& agent) const {
    return agent.shared ? printed(text::quotedName(agent.id.rawIdText()))
                        : printed(agent.id.rawIdText());
}

std::string NameIndex::agentText(const AgentIdentity& agent) const {
    const auto& shared = sharedAgents();
    return AnswerText::agent(agent, !shared.empty() && shared.count(agent) > 0);
}

} // namespace vantery::mcp
