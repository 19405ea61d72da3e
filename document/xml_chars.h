// The characters an XML document can hold, and UTF-8 decoding. Internal to document/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vimbrel::xml_io {

// A code point that XML 1.0 allows in text: tab, line feed, carriage return, and everything
// from U+0020 except the surrogates, U+FFFE and U+FFFF.
constexpr bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the valid UTF-8 sequence at s[i] that encodes an XML character, or 0 when the
// bytes there are not one (overlong forms, surrogates, values past U+10FFFF, U+FFFE, U+FFFF).
// A single byte below 0x80 has length 1 whatever it is; callers judge ASCII themselves.
std::size_t utf8_length(std::string_view s, std::size_t i);

// Whether the whole text is valid UTF-8 of XML characters (ASCII control characters included).
bool is_valid_utf8(std::string_view s);

}  // namespace vimbrel::xml_io
