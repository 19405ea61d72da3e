// The slideshow document: an in-memory tree of the `vimbrel` root and its `item` slides.
// Plain C++ and pugixml only: the engine and every host share it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vimbrel {

inline constexpr std::string_view NO_MUSIC = "No Music Selected";
inline constexpr std::string_view CONT_MUSIC = "Continue";

struct Attribute {
    std::string name;
    std::string value;
    bool operator==(const Attribute&) const = default;
};

// One element with its attributes in document order, its text and its child elements.
struct Element {
    std::string name;
    std::vector<Attribute> attributes;
    std::string text;
    std::vector<Element> children;

    // Attribute by name; nullptr when absent.
    const std::string* attr(std::string_view attr_name) const;
    // Attribute by name, or `fallback` when absent.
    std::string attr_or(std::string_view attr_name, std::string_view fallback = {}) const;
    // Sets an attribute, appending it when new (so written order is insertion order).
    void set_attr(std::string_view attr_name, std::string_view value);
    bool remove_attr(std::string_view attr_name);

    // First child element by name; nullptr when absent.
    const Element* child(std::string_view child_name) const;
    Element* child(std::string_view child_name);
    // Text of a child, or `fallback` when the child is absent.
    std::string child_text(std::string_view child_name, std::string_view fallback = {}) const;
    // Attribute of a child, or `fallback` when the child or the attribute is absent.
    std::string child_attr(std::string_view child_name, std::string_view attr_name,
                           std::string_view fallback = {}) const;

    bool operator==(const Element&) const = default;
};

// A document that could not be read: what went wrong and where (1-based; 0 when unknown).
// what() is the reason followed by " (line L, column C)" when the place is known.
class ParseError : public std::runtime_error {
  public:
    ParseError(const std::string& reason, int line, int column);
    const std::string& reason() const { return reason_; }
    int line() const { return line_; }
    int column() const { return column_; }

  private:
    std::string reason_;
    int line_;
    int column_;
};

class Document {
  public:
    // A document with an empty `vimbrel` root.
    Document();

    // Parses UTF-8 text (a leading byte-order mark is skipped). Throws ParseError for malformed
    // text, an empty text, a root that is not `vimbrel`, or a non-`item` child under the root.
    // Never returns a half-built document. White space between elements is layout; an element
    // without child elements keeps its text exactly, blanks and line breaks included (text
    // directly inside the root or an item is dropped). Text outside the root and nesting
    // deeper than 256 levels are refused, and so is what could not read back as it stands: a
    // NUL byte, a character reference that is malformed or names a character XML cannot hold
    // ("&#0;", "&#xD800;"), an element or attribute name that is not valid UTF-8.
    static Document parse(std::string_view text);
    // Reads and parses a whole file. Throws ParseError (also when the file cannot be read);
    // its reason starts with the file's path.
    static Document load_file(const std::string& path);

    // The exact text form: no declaration or byte-order mark, one element per line, two spaces
    // per level, attributes in stored order in double quotes, `<name a="1"/>` for elements
    // without text and children, text inline (`<path ...>url</path>`), a final line break.
    // Any content is escaped so that it reads back unchanged (line breaks and tabs inside
    // attribute values as character references); only characters XML cannot hold are lost:
    // control characters are dropped, invalid UTF-8 bytes become U+FFFD (in names too), and an
    // element whose text is all lost is written `<name/>`. Deterministic, and the text it gives
    // reads back into a document that writes the same text.
    std::string to_string() const;

    const Element& root() const { return root_; }
    Element& root() { return root_; }

    std::size_t slide_count() const { return root_.children.size(); }
    // Slide n (0-based); throws std::out_of_range past the end.
    const Element& slide(std::size_t n) const;
    Element& slide(std::size_t n);

    // The store rule: item_id == slide_count() appends a new item (id = item_id, type "image");
    // otherwise the item at item_id keeps its attributes and gets these children.
    // Throws std::out_of_range when item_id > slide_count().
    void store_slide(std::size_t item_id, std::vector<Element> children);
    // Move or delete whole items; ids are never renumbered. Throw std::out_of_range for a
    // position past the end.
    void swap_items(std::size_t a, std::size_t b);
    void remove_item(std::size_t n);

    std::string root_attr(std::string_view name, std::string_view fallback = {}) const;
    void set_root_attr(std::string_view name, std::string_view value);

    bool operator==(const Document&) const = default;

  private:
    Element root_;
};

// The settings of one slide as the editor's controls hold them. build_item_children turns
// them into the ten children of an `item`; it is the only place that decides their text form.
// read_item turns an `item` back into settings; it is the only place that decides what a
// missing, empty or malformed value means. Numbers the player reads as fractions (times,
// speeds, sizes, alignment) are doubles; whole values are written without a fraction.
struct SlideSettings {
    // media
    std::string media_url;   // `path` text
    std::string media_name;  // `path` name
    double media_bytes = 0;
    bool is_video = false;
    double video_seconds = 0;  // reserved1 var_a1

    // music: the music line as shown (URL, "No Music Selected", "Continue" or empty)
    std::string music_line;
    std::string music_name;
    double music_bytes = 0;
    bool music_fadein = false;
    bool music_cont = false;
    bool music_fadeout = true;

    // caption
    std::string caption_text;
    std::string caption_position = "center";
    long long caption_size = 54;
    long long caption_color = 0;
    std::string caption_entry = "fall-in";
    bool caption_pattern_checked = false;
    int caption_pattern = 0;

    // entry and exit; directions as the buttons show them, with their prefixes
    std::string entry_effect = "fly-in";
    double entry_speed = 5;
    std::string entry_dir_label = "From Left";
    std::string exit_effect = "fly-out";
    double exit_speed = 5;
    std::string exit_dir_label = "To Right";
    bool exit_sync = true;

    // slide effect
    std::string slide_effect = "zoom-in";
    bool crop = true;
    double slide_time = 5;
    std::string slide_dir_label = "Focus Center";
    std::string tint = "normal";
    double alignx = 0;
    double aligny = 0;

    // theme
    std::string theme = "None";
    long long theme_color = 0xFFFFFF;
    double theme_vspeed = 5;
    double theme_wspeed = 5;
    double theme_density = 5;

    // rows of the option lists, written to `indices`
    int entry_effect_idx = 0;
    int exit_effect_idx = 0;
    int slide_effect_idx = 0;
    int slide_tint_idx = 0;
    int entry_speed_idx = 2;
    int exit_speed_idx = 2;
    int slide_time_idx = 2;
    int caption_pos_idx = 1;
    int caption_entry_idx = 0;
    int caption_font_idx = 2;
    int theme_wspeed_idx = 2;
    int theme_vspeed_idx = 2;
    int theme_density_idx = 2;
    int theme_style_idx = 0;

    bool operator==(const SlideSettings&) const = default;
};

// Direction labels lose their button prefix ("From ", "To ", "Focus "); a label without it is
// taken as the bare direction name.
std::vector<Element> build_item_children(const SlideSettings& settings);

// The settings of one `item`, as the player reads them. A missing child reads as an empty one.
// Flags are read the way a plain document leaves them on: `sync`, `crop`, `fadeout` and `cont`
// are on unless "No", `fadein` and the video flag only when "Yes". Times (speeds, the display
// time, the video's length) that are negative, empty or not numbers read as 0; alignment,
// sizes that are not numbers as 0; a caption's size as 54 and its colour as 0; a theme's
// speeds and density as 5 and its colour as white (kept within 32 bits). A caption's pattern
// that is empty is 0, one that is not a whole number is none. Texts and directions are taken
// as they stand (an absent caption position or entry names none). Rows of the option lists
// read as 0 when missing or malformed. The music line is the `music` text (empty when absent).
SlideSettings read_item(const Element& item);

// Number text in plain decimal notation, never an exponent: integers without fraction,
// others in the shortest form that reads back equal (1e-7 gives "0.0000001"). NaN, the
// infinities and -0 are written "0".
std::string format_number(double value);

// Parsing of number attributes as the engine reads them: leading/trailing blanks ignored,
// an empty or non-numeric text gives `fallback`.
double parse_number(std::string_view text, double fallback = 0);

namespace Helper {
// Reads and parses a whole XML file and returns its root element, whatever its name (the
// slideshow list, the user profile, a slideshow); every error reaches the caller (ParseError),
// its reason starting with the file's path. Document::load_file reads slideshows only.
Element getXML(const std::string& file);
// Rounds to `places` decimals (negative: to tens, hundreds...), halves toward +infinity,
// on the value's shortest decimal text, so binary floating point does not bend it
// (roundoff(0.0625) == 0.063, roundoff(4.953125) == 4.953, roundoff(1.0005) == 1.001).
// Returns the double nearest to the rounded decimal.
double roundoff(double value, int places = 3);
}  // namespace Helper

}  // namespace vimbrel
