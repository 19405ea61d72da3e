// The option vocabulary: tables of (label, value) rows read from the option file.
#include "document/options.h"

#include <array>
#include <utility>

#include "document/document.h"
#include "document/xml_io.h"

namespace vimbrel {

// Each child of the root becomes a table, even one without rows, so table() can tell an empty list
// from a missing one. A row lacking `label` or `data` keeps its place with an empty string, so the
// rows after it keep their numbers.
OptionVocabulary OptionVocabulary::parse(std::string_view text) {
    const Element root = xml_io::read(text, "comboboxes");
    OptionVocabulary vocabulary;
    for (const Element& table_element : root.children) {
        OptionTable table;
        table.name = table_element.name;
        // Rows are the `item` children; their text content is never used.
        for (const Element& row : table_element.children)
            if (row.name == "item")
                table.rows.push_back({row.attr_or("label"), row.attr_or("data")});
        vocabulary.tables_.push_back(std::move(table));
    }
    return vocabulary;
}

OptionVocabulary OptionVocabulary::load_file(const std::string& path) {
    const std::string text = xml_io::read_file(path);
    try {
        return parse(text);
    } catch (const ParseError& e) {
        // Starts from reason(), not what(), because the new error appends the line and column
        // itself and would otherwise show them twice.
        throw ParseError(path + ": " + e.reason(), e.line(), e.column());
    }
}

// The pointer leads into this vocabulary's own tables and must not outlive it.
const OptionTable* OptionVocabulary::table(std::string_view name) const {
    for (const OptionTable& t : tables_)
        if (t.name == name) return &t;
    return nullptr;
}

const std::vector<std::string_view>& OptionVocabulary::filled_lists() {
    static const std::vector<std::string_view> lists = {
        "transition_in_cp",  "transition_out_cp", "speed_in_cp",   "speed_out_cp",
        "slide_style_cp",    "slide_time_cp",     "slide_tint_cp", "caption_pos_cp",
        "caption_font_cp",   "caption_entry_cp",  "wind_speed_cp", "density_cp",
        "vertical_speed_cp", "theme_style_cp"};
    return lists;
}

// These rows equal the index defaults of SlideSettings (caption_pos_idx 1, entry_speed_idx 2), so
// change both together. The row is not checked against the table's length, and an unknown name
// also gives 0.
int OptionVocabulary::starting_row(std::string_view list_name) {
    // Speeds, density and display time start on their middle row, the caption centred.
    static constexpr std::array<std::pair<std::string_view, int>, 8> rows = {{
        {"speed_in_cp", 2},
        {"speed_out_cp", 2},
        {"slide_time_cp", 2},
        {"caption_pos_cp", 1},
        {"caption_font_cp", 2},
        {"vertical_speed_cp", 2},
        {"density_cp", 2},
        {"wind_speed_cp", 2},
    }};
    for (const auto& [name, row] : rows)
        if (name == list_name) return row;
    return 0;
}

}  // namespace vimbrel
