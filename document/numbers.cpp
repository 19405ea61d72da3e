// Number text of the document: plain decimal notation, never an exponent.
#include <charconv>
#include <cmath>
#include <system_error>

#include "document/document.h"

namespace vimbrel {

std::string format_number(double value) {
    // The document has no form for these; the editor never produces them.
    if (!std::isfinite(value) || value == 0) return "0";
    // Fixed notation with no precision gives the shortest digits that read back as the same
    // double, so integers come out without a fraction (16711680) and 1e21 or 1e-7 in full.
    char buf[400];  // enough for the longest fixed form of any finite double
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

double parse_number(std::string_view text, double fallback) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return fallback;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return fallback;
    return value;
}

}  // namespace vimbrel
