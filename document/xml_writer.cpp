// Writing an Element tree as text: one fixed layout, so the same tree always gives the same bytes.
#include <cstdint>

#include "document/xml_io.h"

namespace vimbrel::xml_io {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
// Overlong forms, surrogates and values past U+10FFFF are invalid.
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
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;  // not XML characters
    return len;
}

// Escapes a value so that any reader gets the same characters back. Inside attribute values
// line breaks and tabs are written as references, since readers turn literal ones into spaces;
// a carriage return is a reference everywhere, since readers normalise line ends. Control
// characters that XML 1.0 cannot hold are dropped and invalid UTF-8 bytes become U+FFFD, so
// no content can make the document unreadable.
void append_escaped(std::string& out, std::string_view s, bool attribute) {
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const std::size_t len = utf8_length(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        i += len;
        if (len > 1) {
            out.append(s.substr(i - len, len));
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
                break;
        }
    }
}

void write_element(std::string& out, const Element& e, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += '<';
    out += e.name;
    for (const Attribute& a : e.attributes) {
        out += ' ';
        out += a.name;
        out += "=\"";
        append_escaped(out, a.value, true);
        out += '"';
    }
    if (!e.children.empty()) {
        // An element with children is a container: its text is layout and is not written.
        out += ">\n";
        for (const Element& c : e.children) write_element(out, c, depth + 1);
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += "</" + e.name + ">\n";
    } else if (!e.text.empty()) {
        out += '>';
        append_escaped(out, e.text, false);
        out += "</" + e.name + ">\n";
    } else {
        out += "/>\n";
    }
}

}  // namespace

std::string write(const Element& root) {
    std::string out;
    write_element(out, root, 0);
    return out;
}

}  // namespace vimbrel::xml_io
