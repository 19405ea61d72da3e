/*
 * Checks UTF-8 by decoding one sequence at a time: is_valid_utf8 advances by each length
 * utf8_length returns and gives up at the first 0.
 */
#include "document/xml_chars.h"

namespace vimbrel::xml_io {

std::size_t utf8_length(std::string_view s, std::size_t i) {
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
    // The bytes E0 80 AF decode to 0x2F, which is below 0x800, so this overlong form is refused.
    // Two-byte forms need no such test because their lead bytes start at C2.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
    return is_xml_char(cp) ? len : 0;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace vimbrel::xml_io
