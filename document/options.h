// The option vocabulary: the tables of helpers/comboboxes.xml, rows of (label, value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vimbrel {

struct OptionRow {
    std::string label;
    std::string value;
    bool operator==(const OptionRow&) const = default;
};

struct OptionTable {
    std::string name;  // the list control it fills, e.g. "transition_in_cp"
    std::vector<OptionRow> rows;
};

class OptionVocabulary {
  public:
    // Parses the option file's text; throws ParseError on malformed text.
    static OptionVocabulary parse(std::string_view text);
    static OptionVocabulary load_file(const std::string& path);

    // Tables in file order.
    const std::vector<OptionTable>& tables() const { return tables_; }
    // Table by name; nullptr when absent.
    const OptionTable* table(std::string_view name) const;

    // The fourteen lists filled at start-up, in their filling order.
    static const std::vector<std::string_view>& filled_lists();
    // The row a list shows once filled at start-up (0 for lists not named otherwise).
    static int starting_row(std::string_view list_name);

  private:
    std::vector<OptionTable> tables_;
};

}  // namespace vimbrel
