// Writing an Element tree as text: one fixed layout, so the same tree always gives the same bytes.
#include "document/xml_chars.h"
#include "document/xml_io.h"

namespace vimbrel::xml_io {
namespace {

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

// A name as it stands, with any invalid UTF-8 byte replaced by U+FFFD (a name character), so
// the text stays valid UTF-8 whatever a caller put into the tree. The reader refuses such names.
void append_name(std::string& out, std::string_view name) {
    if (is_ascii(name)) {
        out.append(name);
        return;
    }
    std::size_t valid_from = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t len = utf8_length(name, i);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(name.substr(valid_from, i - valid_from));
        out += "\xEF\xBF\xBD";
        valid_from = ++i;
    }
    out.append(name.substr(valid_from));
}

void write_element(std::string& out, const Element& e, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += '<';
    append_name(out, e.name);
    for (const Attribute& a : e.attributes) {
        out += ' ';
        append_name(out, a.name);
        out += "=\"";
        append_escaped(out, a.value, true);
        out += '"';
    }
    if (!e.children.empty()) {
        // An element with children is a container: its text is layout and is not written.
        out += ">\n";
        for (const Element& c : e.children) write_element(out, c, depth + 1);
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += "</";
        append_name(out, e.name);
        out += ">\n";
        return;
    }
    // Text made only of characters that XML cannot hold writes as no text at all, the same
    // form that reading it back and writing again gives.
    const std::size_t open_end = out.size();
    out += '>';
    append_escaped(out, e.text, false);
    if (out.size() == open_end + 1) {
        out.resize(open_end);
        out += "/>\n";
        return;
    }
    out += "</";
    append_name(out, e.name);
    out += ">\n";
}

}  // namespace

std::string write(const Element& root) {
    std::string out;
    write_element(out, root, 0);
    return out;
}

}  // namespace vimbrel::xml_io
