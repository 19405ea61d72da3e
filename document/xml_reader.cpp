// Reading XML text into an Element tree with pugixml, with errors that say what and where.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_set>

#include "document/xml_chars.h"
#include "document/xml_io.h"

namespace vimbrel::xml_io {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n";

// pugixml keeps whitespace-only text (so a caption of a single space survives), converts
// literal line breaks inside attribute values to spaces as XML requires (character
// references stay), and normalises line ends. Comments, PIs and a declaration are skipped.
// Parsing as a fragment keeps text outside the root as nodes, so it can be refused instead of
// being skipped; the single root is checked here.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata |
                                   pugi::parse_fragment;

// Deeper than any document of ours; refusing more keeps the recursive conversion (and the
// destruction of the tree) far from the end of the stack.
constexpr int kMaxDepth = 256;

struct Position {
    int line = 1;
    int column = 1;
};

// 1-based line and column (in characters, not bytes) of a byte offset.
Position position_of(std::string_view text, std::ptrdiff_t offset) {
    Position p;
    const std::size_t end = std::min<std::size_t>(offset < 0 ? 0 : offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

[[noreturn]] void fail(std::string_view text, std::ptrdiff_t offset, const std::string& what) {
    const Position p = position_of(text, offset);
    throw ParseError(what, p.line, p.column);
}

// An element's offset points at its name; report the position of its '<'.
std::ptrdiff_t element_offset(const pugi::xml_node& node) {
    const std::ptrdiff_t off = node.offset_debug();
    return off > 0 ? off - 1 : 0;
}

std::string describe(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_out_of_memory:
            return "out of memory while reading";
        case pugi::status_unrecognized_tag:
            return "malformed markup";
        case pugi::status_bad_pi:
            return "malformed processing instruction or declaration";
        case pugi::status_bad_comment:
            return "malformed comment";
        case pugi::status_bad_cdata:
            return "malformed CDATA section";
        case pugi::status_bad_doctype:
            return "malformed document type declaration";
        case pugi::status_bad_pcdata:
            return "malformed text";
        case pugi::status_bad_start_element:
            return "malformed start tag";
        case pugi::status_bad_attribute:
            return "malformed attribute";
        case pugi::status_bad_end_element:
            return "malformed end tag";
        case pugi::status_end_element_mismatch:
            return "end tag does not match its start tag";
        default:
            return "malformed XML";
    }
}

// Where `marker` ends after `from`, or the end of the text.
std::size_t skip_past(std::string_view text, std::size_t from, std::string_view marker) {
    const std::size_t at = text.find(marker, from);
    return at == std::string_view::npos ? text.size() : at + marker.size();
}

// The character reference at text[at] ("&#...;"): refused when it is malformed or names a
// character XML cannot hold. A reader would otherwise cut the text at "&#0;" or keep a
// character the writer drops, so the document would not read back as it stands.
void check_reference(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    const std::size_t digits_start = i;
    std::uint32_t cp = 0;
    for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            fail(text, static_cast<std::ptrdiff_t>(at), "malformed character reference");
        // Anything past U+10FFFF is refused below; stop growing there.
        cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                     0x110000);
    }
    if (i == digits_start || i == text.size())
        fail(text, static_cast<std::ptrdiff_t>(at), "malformed character reference");
    if (!is_xml_char(cp))
        fail(text, static_cast<std::ptrdiff_t>(at),
             "a character reference to " + std::string(text.substr(at, i + 1 - at)) +
                 ", which is not a character XML can hold");
}

// Checks every character reference in text and attribute values of a text that has already
// been parsed; comments, CDATA sections, processing instructions and declarations hold none.
void check_references(std::string_view text) {
    // Most documents hold no character reference at all.
    std::size_t i = text.find("&#");
    if (i == std::string_view::npos) return;
    i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '#') check_reference(text, i);
            ++i;
        } else if (c != '<') {
            ++i;
        } else if (text.substr(i, 4) == "<!--") {
            i = skip_past(text, i + 4, "-->");
        } else if (text.substr(i, 9) == "<![CDATA[") {
            i = skip_past(text, i + 9, "]]>");
        } else if (text.substr(i, 2) == "<?") {
            i = skip_past(text, i + 2, "?>");
        } else if (text.substr(i, 2) == "<!") {
            // A declaration, with an internal subset in brackets.
            int depth = 0;
            for (++i; i < text.size() && (text[i] != '>' || depth > 0); ++i)
                depth += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
            ++i;
        } else {
            // A tag: references stand only inside its quoted attribute values.
            for (++i; i < text.size() && text[i] != '>'; ++i) {
                if (text[i] != '"' && text[i] != '\'') continue;
                const char quote = text[i];
                for (++i; i < text.size() && text[i] != quote; ++i)
                    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#')
                        check_reference(text, i);
            }
            ++i;
        }
    }
}

// Past this many attributes an element's duplicate check uses a set instead of a scan.
constexpr std::size_t kLinearAttributeCheck = 16;

Element convert(std::string_view text, const pugi::xml_node& node, int depth = 1) {
    if (depth > kMaxDepth)
        fail(text, element_offset(node),
             "elements nested more than " + std::to_string(kMaxDepth) + " levels deep");
    Element e;
    e.name = node.name();
    // The writer could not give such a name back as it stands.
    if (!is_valid_utf8(e.name)) fail(text, element_offset(node), "an element name is not UTF-8");
    // Names are views into the parsed buffer, which outlives the conversion.
    std::unordered_set<std::string_view> seen;
    const bool many = static_cast<std::size_t>(std::distance(
                          node.attributes_begin(), node.attributes_end())) > kLinearAttributeCheck;
    for (const pugi::xml_attribute& a : node.attributes()) {
        const std::string_view name = a.name();
        if (!is_valid_utf8(name))
            fail(text, element_offset(node), "an attribute name in <" + e.name + "> is not UTF-8");
        if (many ? !seen.insert(name).second : e.attr(name) != nullptr)
            fail(text, element_offset(node),
                 "attribute '" + std::string(name) + "' appears twice in <" + e.name + ">");
        e.attributes.push_back({std::string(name), a.value()});
    }
    std::string own_text;
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() == pugi::node_element)
            e.children.push_back(convert(text, c, depth + 1));
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            own_text += c.value();
    }
    // Text beside child elements is the layout between them, not content.
    if (e.children.empty()) e.text = std::move(own_text);
    return e;
}

}  // namespace

Element read(std::string_view text, std::string_view root_name, std::string_view only_child) {
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());

    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) throw ParseError("empty document: no XML text", 0, 0);
    if (text[first] != '<') fail(text, first, "text before the root element: not an XML document");

    // pugixml ends a value at a NUL byte, which would cut the text silently.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        fail(text, static_cast<std::ptrdiff_t>(nul), "a NUL byte in the text");

    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        if (result.status == pugi::status_no_document_element)
            fail(text, result.offset, "no root element");
        // An error with no '>' after it is a text cut off inside its last tags.
        const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
        if (at >= text.size() || text.find('>', at) == std::string_view::npos)
            fail(text, static_cast<std::ptrdiff_t>(text.size()),
                 "the text ends before all elements are closed (truncated)");
        fail(text, result.offset, describe(result.status));
    }

    // pugixml accepts some text that is not well-formed; refuse what would be lost silently.
    const std::size_t last = text.find_last_not_of(kBlanks);
    if (text[last] != '>') fail(text, last, "text after the root element");
    pugi::xml_node root;
    for (const pugi::xml_node& n : doc.children()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            // Blanks around the root are layout; other text, or any CDATA section, is not XML.
            const std::size_t visible = std::string_view(n.value()).find_first_not_of(kBlanks);
            const bool blank = visible == std::string_view::npos;
            if (blank && n.type() == pugi::node_pcdata) continue;
            const auto at = n.offset_debug() + static_cast<std::ptrdiff_t>(blank ? 0 : visible);
            fail(text, at, root ? "text after the root element" : "text before the root element");
        }
        if (n.type() != pugi::node_element) continue;
        if (root)
            fail(text, element_offset(n), "a second root element <" + std::string(n.name()) + ">");
        root = n;
    }
    if (!root) fail(text, static_cast<std::ptrdiff_t>(text.size()), "no root element");

    if (!root_name.empty() && root.name() != root_name)
        fail(text, element_offset(root),
             "the root element is <" + std::string(root.name()) + ">, expected <" +
                 std::string(root_name) + ">");
    if (!only_child.empty()) {
        for (const pugi::xml_node& c : root.children()) {
            if (c.type() == pugi::node_element && c.name() != only_child)
                fail(text, element_offset(c),
                     "unexpected element <" + std::string(c.name()) + "> under <" +
                         std::string(root_name) + ">: only <" + std::string(only_child) +
                         "> may stand there");
        }
    }
    check_references(text);
    return convert(text, root);
}

std::string read_file(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ParseError("cannot read '" + path + "': it is a folder", 0, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ParseError("cannot open '" + path + "' for reading", 0, 0);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw ParseError("cannot read '" + path + "'", 0, 0);
    return std::move(bytes).str();
}

ParseError in_file(const std::string& path, const ParseError& e) {
    return ParseError(path + ": " + e.reason(), e.line(), e.column());
}

}  // namespace vimbrel::xml_io
