/*
 * Builds the text shown for cost figures: why a figure is unknown, and a cost estimate made of a
 * priced dollar sum plus the count and model names of requests with no known price. Estimates add,
 * scale and take medians while keeping their unpriced part, so an estimate with any unpriced
 * request is shown as a lower bound. Money text goes through fixedDecimals, which rounds on
 * decimal digits rather than on the binary double, with boundDollars first trimming binary noise
 * before rounding down or up.
 */
#include "vantery/model/Estimate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "vantery/base/Saturating.hpp"
#include "vantery/base/Text.hpp"

namespace vantery {

std::string UnknownReason::text() const {
    switch (kind_) {
    case Kind::noPriceForModel:
        return "no known price for model: " + text::isolatedName(payload_) +
               " \u2014 its cost is not included";
    case Kind::noData:
        return "no requests in the selected range";
    case Kind::noRecentActivity:
        return "no requests in the last few hours \u2014 the rate would describe when you last "
               "worked, not now";
    case Kind::notMetered:
        return payload_ + " is not metered by the provider";
    case Kind::unreadableSource:
        return "unreadable source: " + payload_;
    case Kind::periodIncomplete:
        return "the period is still running \u2014 the figure is not final";
    }
    // Reached only for a kind outside the listed cases, which yields an empty text.
    return {};
}

std::size_t UnknownReason::hash() const noexcept {
    std::size_t h = static_cast<std::size_t>(kind_);
    // Mixes the payload's hash into the kind, so reasons of one kind with different payloads, or
    // one payload under different kinds, hash apart.
    return h ^ (std::hash<std::string>{}(payload_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

CostEstimate& CostEstimate::operator+=(const CostEstimate& o) {
    priced += o.priced;
    // Counts add with saturation, so a huge sum stays at the maximum instead of wrapping; the
    // model sets are joined, so a model unpriced on both sides appears once.
    unpricedRequests = satAdd(unpricedRequests, o.unpricedRequests);
    unpricedModels.insert(o.unpricedModels.begin(), o.unpricedModels.end());
    return *this;
}

// Only the priced dollars scale; the unpriced count and models stay, so a scaled lower bound is
// still marked as one.
CostEstimate CostEstimate::scaled(double factor) const {
    CostEstimate c = *this;
    c.priced *= factor;
    return c;
}

// The median is taken over priced sums only, while unpriced requests are summed and models joined
// across every input, so the result stays a bound if any input was one. Example: priced 1, 4, 2, 8
// sorts to 1, 2, 4, 8 and gives (2 + 4) / 2 = 3. Empty input returns a default estimate.
CostEstimate CostEstimate::median(const std::vector<CostEstimate>& of) {
    CostEstimate result;
    if (of.empty()) return result;
    std::vector<double> values;
    values.reserve(of.size());
    for (const auto& e : of) {
        values.push_back(e.priced);
        result.unpricedRequests = satAdd(result.unpricedRequests, e.unpricedRequests);
        result.unpricedModels.insert(e.unpricedModels.begin(), e.unpricedModels.end());
    }
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    result.priced = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
    return result;
}

std::string CostEstimate::formatted() const {
    // With unpriced requests the sum is only a lower bound, so it is rounded down and marked;
    // otherwise it is rounded to nearest.
    return unpricedRequests != 0 ? "\u2265 " + moneyRounded(priced, Rounding::down) : money(priced);
}

// Works on the shortest decimal text std::to_chars gives for the double, so 0.015 is handled as
// the digits 0.015. Nearest rounding is half to even on those digits; up and down round toward
// positive and negative infinity.
std::string fixedDecimals(double value, int places, Rounding rounding) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string_view plain(buf, static_cast<std::size_t>(r.ptr - buf));
    const bool negative = !plain.empty() && plain[0] == '-';
    if (negative) plain.remove_prefix(1);
    const auto point = plain.find('.');
    std::string whole(plain.substr(0, point));
    std::string decimals(point == std::string_view::npos ? "" : plain.substr(point + 1));
    const auto place = static_cast<std::size_t>(places);
    if (decimals.size() > place) {
        const bool beyond = decimals.find_first_not_of('0', place) != std::string::npos;
        bool up = false; // the magnitude
        if (rounding == Rounding::nearest) {
            const char next = decimals[place];
            const bool more = decimals.find_first_not_of('0', place + 1) != std::string::npos;
            const char last = place > 0 ? decimals[place - 1] : whole.back();
            // Half to even: 0.125 at two places has next 5, no more digits and last 2, so it stays
            // 0.12; 0.135 has last 3 and becomes 0.14.
            up = next > '5' || (next == '5' && (more || (last - '0') % 2 == 1));
        } else {
            // Rounding a negative value up moves it toward zero, so the magnitude grows only when
            // direction and sign disagree: -1.231 rounded down to two places becomes -1.24.
            up = beyond && ((rounding == Rounding::up) != negative);
        }
        decimals.resize(place);
        if (up) {
            // The carry runs through whole and decimal digits together: 9.96 at one place gives
            // 99, then 00 with a carry left over, so a 1 is prepended and the result is 10.0.
            std::string all = whole + decimals;
            std::size_t i = all.size();
            while (i > 0 && all[i - 1] == '9')
                all[--i] = '0';
            if (i == 0)
                all.insert(all.begin(), '1');
            else
                ++all[i - 1];
            whole = all.substr(0, all.size() - place);
            decimals = all.substr(all.size() - place);
        }
    }
    // Pads a value with fewer decimals than asked: 3 at two places becomes 3.00.
    decimals.resize(place, '0');
    // A negative value that shows as zero prints without its sign, as a formatter does.
    const bool allZero = whole.find_first_not_of('0') == std::string::npos &&
                         decimals.find_first_not_of('0') == std::string::npos;
    std::string out = negative && !allZero ? "-" : "";
    out += whole;
    if (place > 0) out += "." + decimals;
    return out;
}

double boundDollars(double amount) {
    if (!std::isfinite(amount)) return amount;
    char buf[400];
    // Rounds to eight decimals and reads the text back, so binary noise far below a cent cannot
    // push a directed rounding a whole cent: 1.0000000000001 rounded up gives 1.00, not 1.01. If
    // parsing fails, whole keeps the original amount.
    const auto r = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 8);
    double whole = amount;
    std::from_chars(buf, r.ptr, whole);
    return whole;
}

std::string dollarDecimals(double amount, int places, Rounding rounding, double unit) {
    // Nearest rounding needs no trimming, as fixedDecimals already rounds on the shortest decimal
    // form; a unit other than 1 divides the trimmed amount.
    const double base = rounding == Rounding::nearest ? amount : boundDollars(amount);
    return fixedDecimals(unit == 1 ? base : base / unit, places, rounding);
}

std::string CostEstimate::moneyRounded(double amount, Rounding rounding) {
    char buf[400];
    if (!std::isfinite(amount)) {
        std::snprintf(buf, sizeof buf, "$%.2f", amount);
        return buf;
    }
    const double shown = rounding == Rounding::nearest ? amount : boundDollars(amount);
    // The test uses the trimmed value, so with directed rounding an amount nonzero only beyond
    // eight decimals prints as $0.00. A nonzero amount under a cent gets four decimals instead of
    // two.
    if (shown != 0 && std::fabs(shown) < 0.01) {
        if (rounding != Rounding::nearest)
            return std::string("$").append(dollarDecimals(amount, 4, rounding));
        // Below a cent the exact binary value is rounded, as "%.4f" does, without the locale.
        auto r = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 4);
        std::string out = "$";
        out.append(buf, r.ptr);
        return out;
    }
    // Two decimals are rounded on the amount's shortest decimal form, as a decimal
    // formatter does: 0.015 is written 0.015 and becomes 0.02, although the double lies
    // just below it.
    const std::string plain = dollarDecimals(amount, 2, rounding);
    // plain always ends in a point and two decimals, so the last three characters are the fraction
    // and the rest whole dollars; the sign follows the dollar sign, as in $-1,234.50.
    const bool negative = plain[0] == '-';
    const std::string_view digits = std::string_view(plain).substr(negative ? 1 : 0);
    const std::string_view whole = digits.substr(0, digits.size() - 3);
    std::string out = negative ? "$-" : "$";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before each group of three counted from the right: 1234567 becomes
        // 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    out += digits.substr(digits.size() - 3);
    return out;
}

std::optional<std::string> CostEstimate::caveat() const {
    if (unpricedRequests == 0) return std::nullopt;
    std::vector<std::string> names; // a std::set: already ascending
    for (const auto& m : unpricedModels)
        names.push_back(text::isolatedName(m));
    return std::to_string(unpricedRequests) + (unpricedRequests == 1 ? " request" : " requests") +
           " with no known price (" + text::joined(names, ", ") + ") are not included";
}

} // namespace vantery
