// Reading XML text into an Element tree with pugixml, with errors that say what and where.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>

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

Element convert(std::string_view text, const pugi::xml_node& node, int depth = 1) {
    if (depth > kMaxDepth)
        fail(text, element_offset(node),
             "elements nested more than " + std::to_string(kMaxDepth) + " levels deep");
    Element e;
    e.name = node.name();
    for (const pugi::xml_attribute& a : node.attributes()) {
        if (e.attr(a.name()))
            fail(text, element_offset(node),
                 "attribute '" + std::string(a.name()) + "' appears twice in <" + e.name + ">");
        e.attributes.push_back({a.name(), a.value()});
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

    if (root.name() != root_name)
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

}  // namespace vimbrel::xml_io
