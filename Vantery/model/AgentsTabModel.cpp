/*
 * Builds what the agents tab shows from a Report: the main session against sub-agents split with
 * its cost tiles and bar, a line of known facts per agent, a ranking filtered by a typed query,
 * and the coverage and roster privacy texts. split() gives the proportions and look that
 * splitBar() turns into widths for a given bar width. AgentRanking shares the report and roster it
 * was given and keeps the folded agent labels in folded_, so that each new query folds only
 * itself. matches() and the ranking fold both sides through the same foldWith(), so a label that
 * matches in one place also matches in the other.
 */
#include "model/AgentsTabModel.hpp"

#include <algorithm>
#include <numeric>

#include "model/Fmt.hpp"
#include "model/QtText.hpp"
#include "vantery/base/Text.hpp"
#include "vantery/report/Derived.hpp"

namespace vantery::app::AgentsTabModel {

namespace {

// Puts " · " only between parts, never before the first, so one part comes back unchanged and an
// empty vector gives "".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += " \u00b7 ";
        out += p;
    }
    return out;
}

} // namespace

std::string scopeLabel(Scope scope) {
    return scope == Scope::today ? "Today" : "All history";
}

// Goes over every agent bucket once: it adds up all requests, adds each bucket's cost to the main
// or sub-agent side, and counts each sub-agent bucket as one distinct agent. The bar's proportions
// are copied from the report's subagentSplit(), not from these sums.
Split split(const Report& report) {
    const SubagentSplit s = report.subagentSplit();
    Split out;
    out.main = s.main;
    out.subagent = s.subagent;
    CostEstimate mainCost, subagentCost;
    std::int64_t requests = 0, agents = 0;
    const AgentBuckets& all = report.byAgent;
    for (std::size_t i = 0; i < all.size(); ++i) {
        requests += all.requests(i);
        if (all.agent(i).isSubagent()) {
            subagentCost += all.cost(i);
            ++agents;
        } else {
            mainCost += all.cost(i);
        }
    }
    // With no request at all, only the unknown text is filled in; look, tip and tiles keep their
    // defaults.
    if (requests == 0) {
        out.unknownText = "unknown \u2014 " + UnknownReason::noData().text();
        return out;
    }
    // With nothing priced there is no share to give; a side left open by unpriced
    // requests gives a bound or says why it gives none, as the server does.
    const bool priced = s.main + s.subagent > 0;
    // The main side's share against the whole decides the bar's look, while each tile's note is
    // its own side's share, or the reason it has none.
    const PercentFigure mainShare = Derived::share(s.mainCost(), s.wholeCost(), requests);
    const auto note = [&](const CostEstimate& part) -> std::optional<std::string> {
        if (!priced) return std::nullopt;
        const PercentFigure p = Derived::share(part, s.wholeCost(), requests);
        return p.isKnown() ? p.text() : "share unknown \u2014 " + p.reason;
    };
    auto mainNote = note(s.mainCost()), subagentNote = note(s.subagentCost());
    // The bar drawn at the priced proportions would look exact: it takes the tiles' marks.
    using K = PercentFigure::Kind;
    // An unknown main share marks the bar unknown with its reason. atLeast gives mainAtLeast, and
    // any other kind that is not exact gives subagentAtLeast; the tip then holds both notes. An
    // exact share leaves the default look and no tip.
    if (mainShare.kind == K::unknown) {
        out.look = BarLook::unknown;
        out.barTip = "share unknown \u2014 " + mainShare.reason;
    } else if (mainShare.kind != K::exact) {
        out.look = mainShare.kind == K::atLeast ? BarLook::mainAtLeast : BarLook::subagentAtLeast;
        out.barTip = "main session " + *mainNote + " \u00b7 sub-agents " + *subagentNote;
    }
    out.costTiles = {{"main session", std::move(mainCost), std::move(mainNote)},
                     {"sub-agents", std::move(subagentCost), std::move(subagentNote)}};
    out.tiles = {countTile("distinct agents", agents)};
    return out;
}

// Example: main 3, subagent 1, width 202 gives mainWidth 151.5, a 2-unit gap, so subagentX 153.5,
// and subagentWidth 48.5. A zero or NaN total, a width of 0 or less, or an unknown look returns a
// bar with only its look set.
SplitBar splitBar(const Split& split, double width) {
    const double total = split.main + split.subagent;
    SplitBar bar;
    bar.look = split.look;
    if (!(total > 0) || width <= 0 || split.look == BarLook::unknown) return bar;
    bar.mainWidth = width * split.main / total;
    bar.subagentX = bar.mainWidth + 2;
    bar.subagentWidth = std::max(0.0, width - bar.subagentX);
    return bar;
}

// Session first, as its first 8 characters. The roster's type and model follow, and only when a
// session is known, since the roster is looked up by agent and session. The project comes last.
// Absent when none of these is known.
std::optional<std::string> accessory(const Report& report, const AgentRoster& roster,
                                     const AgentIdentity& agent) {
    std::vector<std::string> parts;
    if (auto s = report.agentSession.find(agent); s != report.agentSession.end()) {
        parts.push_back("session " + std::string(text::prefixCharacters(s->second, 8)));
        if (auto entry = roster.entry(agent, s->second)) {
            if (entry->agentType) parts.push_back("type " + *entry->agentType);
            if (entry->model) parts.push_back("model " + *entry->model);
        }
    }
    if (auto p = report.agentProject.find(agent); p != report.agentProject.end())
        parts.push_back(p->second);
    if (parts.empty()) return std::nullopt;
    return joined(parts);
}

namespace {
// Locale-aware lower case, then Unicode case folding, over the composed form: "MAIN",
// "Main" and "main" meet, and so do the two spellings of an accented letter.
QString foldWith(const QLocale& locale, std::string_view text) {
    return locale.toLower(qs(text).normalized(QString::NormalizationForm_C)).toCaseFolded();
}
} // namespace

// An empty query keeps every label; otherwise the folded query must occur anywhere in the folded
// label.
bool matches(std::string_view label, std::string_view query, const QLocale& locale) {
    if (query.empty()) return true;
    return foldWith(locale, label).contains(foldWith(locale, query));
}

AgentRanking::AgentRanking(std::shared_ptr<const Report> report,
                           std::shared_ptr<const AgentRoster> roster, const QLocale& locale)
    : locale_(locale), report_(std::move(report)), roster_(std::move(roster)) {}

QString AgentRanking::fold(std::string_view text) const {
    return foldWith(locale_, text);
}

// A null report ranks an empty bucket set, so the result is empty and report_ is never
// dereferenced. The folded labels are rebuilt only when their count differs from the agent count.
Ranking AgentRanking::filtered(std::string_view query) const {
    static const AgentBuckets none;
    const AgentBuckets& agents = report_ ? report_->byAgent : none;
    std::vector<std::size_t> kept;
    kept.reserve(agents.size());
    if (query.empty()) {
        kept.resize(agents.size());
        std::iota(kept.begin(), kept.end(), std::size_t{0});
    } else {
        if (folded_.size() != agents.size()) {
            folded_.clear();
            folded_.reserve(agents.size());
            for (std::size_t i = 0; i < agents.size(); ++i)
                folded_.push_back(fold(agents.agent(i).label()));
        }
        const QString q = fold(query);
        for (std::size_t i = 0; i < folded_.size(); ++i)
            if (folded_[i].contains(q)) kept.push_back(i);
    }
    // Only the shown rows are ordered; equal costs keep the report's order.
    const std::size_t shown = std::min(kept.size(), static_cast<std::size_t>(rowLimit));
    // Higher priced first; equal prices fall back to the bucket index, so ties keep the report's
    // order. Only the first rowLimit positions end up sorted.
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(shown), kept.end(),
                      [&](std::size_t a, std::size_t b) {
                          if (agents.priced(a) != agents.priced(b))
                              return agents.priced(b) < agents.priced(a);
                          return a < b;
                      });

    Ranking out;
    out.count = static_cast<std::int64_t>(kept.size());
    out.title = std::string(rankingTitle) + " (" + std::to_string(out.count) + ")";
    out.rows.reserve(shown);
    const AgentRoster noRoster;
    // noRoster stands in when no roster was given, so accessory() always receives a roster to
    // search.
    for (std::size_t i = 0; i < shown; ++i) {
        const AgentIdentity& agent = agents.agent(kept[i]);
        AgentRow row;
        row.isMain = !agent.isSubagent();
        row.row = {agent.label(), agents.bucket(kept[i]),
                   accessory(*report_, roster_ ? *roster_ : noRoster, agent)};
        out.rows.push_back(std::move(row));
    }
    // The caption appears only when rows were dropped, for example "showing the first 100 of 250"
    // when rowLimit is 100.
    if (out.count > rowLimit)
        out.caption =
            "showing the first " + std::to_string(rowLimit) + " of " + std::to_string(out.count);
    return out;
}

std::string coverageText() {
    return "The name comes out of the `agentId` itself (`areport-writer-3c9d0a7e51b2f846` \u2192 "
           "`report-writer`). "
           "Team rosters add the type and the model, but they are deleted after the session, so "
           "they cover little. "
           "Agents with no name in the id stay **declared anonymous** \u2014 they get no invented, "
           "plausible label.";
}

// "a **b** c" splits into "a ", "b", " c", and "b" is made bold. "a **b" splits into "a ", "b";
// "b" is the last part, so the marker is put back and nothing is bold. Every part is HTML-escaped.
QString emphasized(std::string_view text) {
    const QStringList parts = qs(text).split(QStringLiteral("**"));
    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Odd parts sit between a pair of markers; a lone marker stays as typed.
        const bool bold = i % 2 == 1 && i + 1 < parts.size();
        if (i % 2 == 1 && !bold) out += QStringLiteral("**");
        out += bold ? "<b>" + parts[i].toHtmlEscaped() + "</b>" : parts[i].toHtmlEscaped();
    }
    return out;
}

// The roster tile shows matchFraction() as a percentage with one decimal: 0.256 shows as "25.6%".
std::vector<TileText> coverageTiles(const RosterCoverage& c) {
    return {
        countTile("named agents", c.namedAgentsSeen),
        countTile("anonymous", c.anonymousAgentsSeen, "no name in the id and no roster"),
        makeTile(
            "enriched from roster", c.matchFraction(),
            [](double f) { return Fmt::fixed(f * 100.0, 1) + "%"; },
            std::to_string(c.entriesLoaded) + " entries from " + std::to_string(c.rostersRead) +
                " rosters"),
    };
}

std::string rosterPrivacyText() {
    return "Only `agentId`, `name`, `agentType`, `model` and `cwd` are read from a roster. The "
           "type that carries them "
           "has no field for `prompt`, so prompt content cannot reach the app.";
}

} // namespace vantery::app::AgentsTabModel
