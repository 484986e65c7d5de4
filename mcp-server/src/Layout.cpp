// The shared pieces every tool answer is assembled from.
#include "vantery/base/Text.hpp"
#include "vantery/mcp/AnswerText.hpp"
#include "vantery/mcp/MCPServer.hpp"
#include "vantery/mcp/NameIndex.hpp"
#include "vantery/report/Derived.hpp"

namespace vantery::mcp {

// Builds the opening of an answer: the title, a dash and the period label, then a "filters:" line
// joining each described filter with a middle dot; that line is left out when no filter was given.
std::string MCPServer::header(std::string_view title, const Period& period,
                              const Filters& filters) const {
    std::string s = std::string(title) + " \u2014 " + period.label + "\n";
    if (!filters.described.empty()) {
        s += "filters: ";
        for (std::size_t i = 0; i < filters.described.size(); ++i) {
            if (i > 0) s += " \u00b7 ";
            s += filters.described[i];
        }
        s += "\n";
    }
    return s;
}

std::string MCPServer::list(const std::vector<std::pair<std::string, Bucket>>& items,
                            std::string_view empty) {
    // An empty list prints one "unknown" row that carries the caller's reason.
    if (items.empty()) return "  unknown \u2014 " + std::string(empty) + "\n";
    constexpr std::size_t width = 34;
    // A label cut to the column that reads like another row's, where their whole labels
    // differ, prints whole: the cut would leave rows no one can tell apart.
    std::vector<std::size_t> widths(items.size(), width);
    std::vector<std::pair<std::size_t, std::size_t>> cut; // row, whole width
    // Only labels longer than the column in bytes can be cut; their whole width is counted in
    // characters of the cleaned name, so a label of many bytes but few characters still prints
    // whole.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].first.size() > width) {
            const std::size_t whole = text::characterCount(text::cleanedName(items[i].first));
            if (whole > width) cut.emplace_back(i, whole);
        }
    if (!cut.empty()) {
        auto alike = [](std::string_view shown) {
            return text::comparable(NameIndex::printed(shown));
        };
        std::vector<std::string> heads, wholes;
        for (const auto& item : items) {
            heads.push_back(alike(AnswerText::fit(item.first, static_cast<int>(width))));
            wholes.push_back(alike(item.first));
        }
        // A cut row is widened to its whole width as soon as any other row shows the same fitted
        // head but has a different whole label. A row never matches itself, since its whole label
        // is equal to its own.
        for (const auto& [i, whole] : cut)
            for (std::size_t j = 0; j < items.size(); ++j)
                if (heads[j] == heads[i] && wholes[j] != wholes[i]) {
                    widths[i] = whole;
                    break;
                }
    }
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i)
        s += AnswerText::bucketLine(items[i].first, items[i].second, static_cast<int>(widths[i])) +
             "\n";
    return s;
}

// Opens with a blank line, adds the today, unpriced and assumed notes only when they apply, and
// always ends with the disclaimer.
std::string MCPServer::footer(const Report& report, const Period& period) const {
    std::string s = "\n";
    if (period.includesToday) s += "The period includes today \u2014 the figure is not final.\n";
    if (auto note = AnswerText::unpricedNote(report.total)) s += *note + "\n";
    if (auto note = AnswerText::assumedNote(report.total)) s += *note + "\n";
    s += "\u2014 " + std::string(Derived::disclaimer) + "\n";
    return s;
}

// The first home whose projectsPath begins the path names it; without data or a match the answer
// is "unknown".
std::string MCPServer::homeName(std::string_view path) const {
    if (!data) return "unknown";
    for (const SourceHome& h : data->homes())
        if (path.substr(0, h.projectsPath.size()) == h.projectsPath) return h.name;
    return "unknown";
}

} // namespace vantery::mcp
