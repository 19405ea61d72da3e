// The in-memory document: element look-ups and the slide operations of the store rule.
#include "document/document.h"

#include <algorithm>
#include <utility>

#include "document/xml_io.h"

namespace vimbrel {

// The pointer leads into `attributes`, so appending or removing an attribute can leave it
// dangling. If a name occurs twice, the first occurrence counts, here and in set_attr and
// remove_attr.
const std::string* Element::attr(std::string_view attr_name) const {
    for (const auto& a : attributes)
        if (a.name == attr_name) return &a.value;
    return nullptr;
}

std::string Element::attr_or(std::string_view attr_name, std::string_view fallback) const {
    const std::string* v = attr(attr_name);
    return v ? *v : std::string(fallback);
}

void Element::set_attr(std::string_view attr_name, std::string_view value) {
    for (auto& a : attributes) {
        if (a.name == attr_name) {
            // Overwriting in place keeps the attribute's position, and with it the written order.
            a.value = value;
            return;
        }
    }
    attributes.push_back({std::string(attr_name), std::string(value)});
}

bool Element::remove_attr(std::string_view attr_name) {
    auto it = std::find_if(attributes.begin(), attributes.end(),
                           [&](const Attribute& a) { return a.name == attr_name; });
    if (it == attributes.end()) return false;
    attributes.erase(it);
    return true;
}

const Element* Element::child(std::string_view child_name) const {
    for (const auto& c : children)
        if (c.name == child_name) return &c;
    return nullptr;
}

// Reuses the const search; casting const away is sound because this overload runs only on a
// non-const element.
Element* Element::child(std::string_view child_name) {
    return const_cast<Element*>(std::as_const(*this).child(child_name));
}

// The fallback covers only a missing child: one that is present without text gives an empty
// string.
std::string Element::child_text(std::string_view child_name, std::string_view fallback) const {
    const Element* c = child(child_name);
    return c ? c->text : std::string(fallback);
}

std::string Element::child_attr(std::string_view child_name, std::string_view attr_name,
                                std::string_view fallback) const {
    const Element* c = child(child_name);
    return c ? c->attr_or(attr_name, fallback) : std::string(fallback);
}

namespace {
std::string located(const std::string& what, int line, int column) {
    if (line <= 0) return what;
    return what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

// With three slides, 0 to 2 pass. The index is unsigned, so a negative number converted to it
// becomes huge and is refused too.
void check_index(std::size_t n, std::size_t count, const char* operation) {
    if (n >= count)
        throw std::out_of_range(std::string(operation) + ": no slide " + std::to_string(n) +
                                " in a document of " + std::to_string(count));
}
}  // namespace

// The bare reason is stored beside the located message so that a caller can put a path before it
// and build a new error without repeating the place.
ParseError::ParseError(const std::string& reason, int line, int column)
    : std::runtime_error(located(reason, line, column)),
      reason_(reason),
      line_(line),
      column_(column) {}

Document::Document() {
    root_.name = "vimbrel";
}

Document Document::parse(std::string_view text) {
    Document doc;
    doc.root_ = xml_io::read(text, "vimbrel", "item");
    // The root and its items hold elements only: any text directly inside them (the line
    // breaks of an item written without children, say) is layout, not content.
    doc.root_.text.clear();
    for (Element& item : doc.root_.children) item.text.clear();
    return doc;
}

Document Document::load_file(const std::string& path) {
    // Reading stays outside the try: only errors from parsing get the path added here.
    const std::string text = xml_io::read_file(path);
    try {
        return parse(text);
    } catch (const ParseError& e) {
        throw xml_io::in_file(path, e);
    }
}

std::string Document::to_string() const {
    return xml_io::write(root_);
}

const Element& Document::slide(std::size_t n) const {
    check_index(n, root_.children.size(), "slide");
    return root_.children[n];
}

Element& Document::slide(std::size_t n) {
    return const_cast<Element&>(std::as_const(*this).slide(n));
}

void Document::store_slide(std::size_t item_id, std::vector<Element> children) {
    const std::size_t count = root_.children.size();
    // Checked before anything changes, so a refused call leaves the document as it was.
    if (item_id > count)
        throw std::out_of_range("store_slide: position " + std::to_string(item_id) +
                                " lies past the end of a document of " + std::to_string(count));
    if (item_id == count) {
        Element item;
        item.name = "item";
        // The id is the position at this moment, not a unique key: with ids 0, 1, 2, removing
        // slide 0 and then storing at position 2 gives 1, 2, 2.
        item.attributes = {{"id", std::to_string(item_id)}, {"type", "image"}};
        item.children = std::move(children);
        // Growing the vector can move the items, so references from slide() must be fetched again
        // afterwards.
        root_.children.push_back(std::move(item));
        return;
    }
    // An existing slide keeps its element and attributes: its id records where it was first
    // stored and is never rewritten.
    root_.children[item_id].children = std::move(children);
}

void Document::swap_items(std::size_t a, std::size_t b) {
    check_index(a, root_.children.size(), "swap_items");
    check_index(b, root_.children.size(), "swap_items");
    std::swap(root_.children[a], root_.children[b]);
}

void Document::remove_item(std::size_t n) {
    check_index(n, root_.children.size(), "remove_item");
    // Later slides move down one position and keep their ids, so references and positions held
    // from before no longer fit.
    root_.children.erase(root_.children.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string Document::root_attr(std::string_view name, std::string_view fallback) const {
    return root_.attr_or(name, fallback);
}

void Document::set_root_attr(std::string_view name, std::string_view value) {
    root_.set_attr(name, value);
}

}  // namespace vimbrel
