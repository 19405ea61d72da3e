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
// Inline: the writer calls it for every byte it writes.
inline std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
    return is_xml_char(cp) ? len : 0;
}

inline bool is_ascii(std::string_view s) {
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Whether the whole text is valid UTF-8 of XML characters (ASCII control characters included).
inline bool is_valid_utf8(std::string_view s) {
    if (is_ascii(s)) return true;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace vimbrel::xml_io
