/*
 * Builds the text pieces that the server's answers print: days and times, grouped counts, costs,
 * estimates and percentages, model lists, padded column labels and agent names. Anything with no
 * value prints as "unknown", mostly with a reason; every name taken from the data is cleaned and
 * isolated before it is placed. The count and word helpers only pass on to the shared text
 * functions, and bucketLine strings several of the others together into one row.
 */
#include "vantery/mcp/AnswerText.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vantery/base/Text.hpp"
#include "vantery/mcp/NameIndex.hpp"

namespace vantery::mcp {
namespace {

// Names from the data, each cleaned and isolated on its own, in set order.
std::string names(const std::set<std::string>& set, std::string_view separator) {
    // A separator goes before every name but the first, so an empty set yields an empty string.
    std::string out;
    for (const auto& n : set) {
        if (!out.empty()) out += separator;
        out += text::isolatedName(n);
    }
    return out;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Sixty-two box-drawing characters, three bytes each in UTF-8, then a line feed.
const std::string AnswerText::rule = repeat("\u2500", 62) + "\n";

std::string AnswerText::day(LocalDay d) {
    return d.iso();
}

std::string AnswerText::day(double instant, const Calendar& cal) {
    return cal.dayOf(instant).iso();
}

std::string AnswerText::stamp(std::optional<double> instant, const Calendar& cal) {
    // The buffer holds " HH:MM" and its terminator; 9:05 gives " 09:05" after the ISO day.
    if (!instant) return "unknown";
    LocalTime t = cal.localTime(*instant);
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d", t.hour, t.minute);
    return t.day.iso() + buf;
}

// The number and word helpers are the core's, so that the server, the exports and the
// app write counts alike.
std::string AnswerText::count(std::int64_t n) {
    return text::groupedDigits(n);
}

std::string AnswerText::noun(std::int64_t n, std::string_view singular, std::string_view plural) {
    return text::counted(n, singular, plural);
}

std::string AnswerText::tokens(std::int64_t n) {
    return text::compactCount(n);
}

std::string AnswerText::joined(const std::set<std::string>& texts, std::string_view separator) {
    return text::joined(texts, separator);
}

std::string AnswerText::name(std::string_view name) {
    return text::isolatedName(name);
}

std::string AnswerText::cost(const Bucket& b) {
    // Checked in order: no requests, then requests that are all unpriced (naming their models);
    // any priced amount is printed even when some requests lack a price, which unpricedNote
    // reports separately.
    if (b.requests < 1) return "unknown (no requests in range)";
    if (b.cost.priced == 0 && b.cost.unpricedRequests >= 1)
        return "unknown (" + noun(b.cost.unpricedRequests, "request", "requests") +
               ", no known price: " + names(b.cost.unpricedModels, ", ") + ")";
    std::string s = b.cost.formatted();
    if (auto c = b.cost.caveat()) s += " [" + *c + "]";
    return s;
}

std::string AnswerText::costEst(const Estimate<CostEstimate>& e, std::string_view suffix) {
    // An unknown estimate prints its reason; a known one gets the suffix before any caveat in
    // brackets.
    if (!e.isKnown()) return "unknown \u2014 " + e.unknownReason().text();
    const CostEstimate& c = e.knownValue();
    std::string s = c.formatted() + std::string(suffix);
    if (auto cv = c.caveat()) s += " [" + *cv + "]";
    return s;
}

std::string AnswerText::signedPercent(const Estimate<double>& e) {
    if (!e.isKnown()) return "unknown \u2014 " + e.unknownReason().text();
    double v = e.knownValue();
    // Appended rather than prepended: g++ 12 warns (-Wrestrict) on "+" + std::string&&.
    std::string out = v >= 0 ? "+" : "";
    out += text::formatted("%.1f%%", v);
    return out;
}

std::string AnswerText::percentFigure(const PercentFigure& p, bool withSign) {
    if (!p.isKnown()) return "unknown \u2014 " + p.reason;
    return p.text(withSign);
}

std::string AnswerText::fractionEst(const Estimate<double>& e) {
    if (!e.isKnown()) return "unknown \u2014 " + e.unknownReason().text();
    // The estimate is a fraction: 0.125 prints as "12.5%".
    return text::formatted("%.1f%%", e.knownValue() * 100);
}

std::optional<std::string> AnswerText::models(const Bucket& b) {
    // Absent when no model was counted; otherwise "name×count" pairs, space-separated, in
    // modelsByUse order.
    if (b.modelCounts.empty()) return std::nullopt;
    std::string out;
    for (const auto& [model, n] : b.modelsByUse()) {
        if (!out.empty()) out += ' ';
        out += name(model);
        out += "\u00d7" + count(n);
    }
    return out;
}

std::string AnswerText::fit(std::string_view label, int width) {
    // Pads or cuts to exactly `width` characters. Width 5: "abcdefg" keeps four characters and
    // adds "…", giving "abcd…"; "ab" gets three spaces. At width 1 a cut leaves only "…".
    if (width <= 0) return {};
    auto w = static_cast<std::size_t>(width);
    // Cut before isolating, so that a cut never drops the closing isolate; the isolates
    // take no room on screen and are not counted.
    const std::string clean = text::cleanedName(label);
    std::string_view head = text::prefixCharacters(clean, w);
    if (head.size() < clean.size()) // cut: the last place says so
        return name(std::string(text::prefixCharacters(clean, w - 1)) + "\u2026");
    std::string out = name(head);
    std::size_t have = text::characterCount(head);
    if (have < w) out.append(w - have, ' ');
    return out;
}

std::string AnswerText::bucketLine(std::string_view label, const Bucket& b, int width) {
    // One row: two-space indent, the fitted label, then cost, requests and tokens joined by " · ",
    // plus the models when there are any.
    std::string s = "  " + fit(label, width) + "  " + cost(b) + "  \u00b7  " +
                    noun(b.requests, "request", "requests") + "  \u00b7  " +
                    tokens(b.totalTokens()) + " tokens";
    if (auto m = models(b)) s += "  \u00b7  " + *m;
    return s;
}

std::string AnswerText::span(const Bucket& b, const Calendar& cal) {
    // Both ends are needed; a bucket with only one of them prints "unknown".
    if (!b.firstActivity || !b.lastActivity) return "unknown";
    return stamp(b.firstActivity, cal) + " \u2192 " + stamp(b.lastActivity, cal);
}

std::optional<std::string> AnswerText::unpricedNote(const Bucket& b) {
    // Only present when at least one request had no known price.
    if (b.cost.unpricedRequests < 1) return std::nullopt;
    return "WARNING: " + noun(b.cost.unpricedRequests, "request", "requests") +
           " with no known price (" + names(b.cost.unpricedModels, ", ") +
           ") are not included \u2014 the figures above are lower bounds.";
}

std::optional<std::string> AnswerText::assumedNote(const Bucket& b) {
    // Only present when some request's cache-write breakdown was assumed.
    if (b.cacheWriteAssumedRequests < 1) return std::nullopt;
    return "NOTE: for " + noun(b.cacheWriteAssumedRequests, "request", "requests") +
           " the cache_creation breakdown was missing or did not add up; 5m was assumed "
           "(multiplier 1.25 instead of 2.00).";
}

std::string AnswerText::agent(const AgentIdentity& id, bool quoteRawId) {
    // The raw id is quoted only on request; the named and anonymous forms both append it in
    // brackets.
    const std::string raw =
        quoteRawId ? name(text::quotedName(id.rawIdText())) : name(id.rawIdText());
    switch (id.kind()) {
    case AgentIdentity::Kind::named:
        // A name that prints as nothing would leave the text without one.
        if (NameIndex::printed(id.name()).empty())
            return name(text::quotedName(id.rawIdText())) + "  [" + raw + "]";
        return name(id.name()) + "  [" + raw + "]";
    case AgentIdentity::Kind::anonymous:
        return "anonymous agent  [" + raw + "]";
    case AgentIdentity::Kind::main:
        break;
    }
    // The main session arrives here through the break, so any kind not handled above ends on this
    // text.
    return "main session (no agentId)";
}

std::string AnswerText::agentLabel(const AgentIdentity& id) {
    switch (id.kind()) {
    case AgentIdentity::Kind::named: {
        // A name that prints as nothing, or as what stands for the main session, would
        // reach nothing or the main session: the raw id, quoted, stands in for it.
        if (NameIndex::labelQuotesRawId(NameIndex::key(id.name())))
            return name(text::quotedName(id.rawIdText()));
        return name(id.name());
    }
    case AgentIdentity::Kind::anonymous:
        // An anonymous agent is labelled by the first nine characters of its cleaned raw id.
        return "anon:" + name(text::prefixCharacters(text::cleanedName(id.rawIdText()), 9));
    case AgentIdentity::Kind::main:
        break;
    }
    return "(main session)";
}

} // namespace vantery::mcp
