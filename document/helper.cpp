// Helper: reading an XML file whole, and rounding to decimal places.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "document/document.h"
#include "document/xml_io.h"

namespace vimbrel::Helper {

Element getXML(const std::string& file) {
    const std::string text = xml_io::read_file(file);
    try {
        return xml_io::read(text, {});
    } catch (const ParseError& e) {
        throw xml_io::in_file(file, e);
    }
}

// Rounding works on the shortest decimal text of the value, the number as it reads and as
// the document writes it, rather than on value * 10^places: 1.0005 is stored slightly below
// 1.0005, and multiplying would round it down. Halves go up, toward +infinity (-0.0625 gives
// -0.062). The result is the double nearest to the rounded decimal.
double roundoff(double value, int places) {
    if (!std::isfinite(value) || value == 0) return value;
    const bool negative = value < 0;
    char buf[400];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc{}) return value;
    const std::string text(buf, end);

    // The decimal digits without the point, and how many of them stand before it.
    const std::size_t dot = text.find('.');
    std::string digits = text;
    long long point = static_cast<long long>(text.size());
    if (dot != std::string::npos) {
        digits.erase(dot, 1);
        point = static_cast<long long>(dot);
    }

    const long long keep = point + places;
    if (keep >= static_cast<long long>(digits.size())) return value;  // already that precise
    if (keep < 0) return 0;  // below half of the rounding unit

    const char first_dropped = digits[static_cast<std::size_t>(keep)];
    const bool rest_zero =
        digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) == std::string::npos;
    const bool above_half = first_dropped > '5' || (first_dropped == '5' && !rest_zero);
    const bool half = first_dropped == '5' && rest_zero;
    // Away from zero when above a half, or at a half of a positive value.
    const bool bump = above_half || (half && !negative);

    std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (bump) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            kept = "1" + kept;
            ++point;
        } else {
            ++kept[i - 1];
        }
    }
    // Put the point back; rounding to tens or more (places < 0) keeps fewer digits than the
    // integer part holds, so zeros fill up to the point.
    const auto int_digits = static_cast<std::size_t>(point);
    std::string number;
    if (kept.size() > int_digits) {
        number = int_digits == 0 ? "0" : kept.substr(0, int_digits);
        number += '.';
        number.append(kept, int_digits, std::string::npos);
    } else {
        number = kept;
        number.append(int_digits - kept.size(), '0');
    }
    if (number.empty()) number.push_back('0');

    double result = 0;
    std::from_chars(number.data(), number.data() + number.size(), result);
    return negative ? -result : result;
}

}  // namespace vimbrel::Helper
