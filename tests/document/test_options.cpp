// The option file as installed, and the vocabulary read from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/options.h"

using namespace vimbrel;

namespace {

const std::string kHelpers = VIMBREL_SOURCE_DIR "/helpers/";

using Rows = std::vector<OptionRow>;

// The tables in file order; the row order is part of the document format.
const std::vector<std::pair<std::string, Rows>>& expected_tables() {
    // The slowest label carries the largest value, so "Very Slow" is 9 and "Very Fast" is 1. The
    // theme speeds run the other way, with "Very Slow" at 1; only "Medium" is 5 in both, so the
    // two tables cannot stand in for each other.
    static const Rows transition_speed = {
        {"Very Slow", "9"}, {"Slow", "7"}, {"Medium", "5"}, {"Fast", "3"}, {"Very Fast", "1"}};
    static const Rows theme_speed = {
        {"Very Slow", "1"}, {"Slow", "3"}, {"Medium", "5"}, {"Fast", "7"}, {"Very Fast", "9"}};
    // Built on the first call and kept for the whole run, which is why a reference can be
    // returned. The test compares by position, so a table added to the file needs the same place
    // here.
    static const std::vector<std::pair<std::string, Rows>> tables = {
        {"transition_in_cp",
         {{"Fly in", "fly-in"},
          {"Spin in", "spin-in"},
          {"Fade in", "fade-in"},
          {"Zoom in", "zoom-in"}}},
        {"transition_out_cp",
         {{"Fly Out", "fly-out"},
          {"Spin out", "spin-out"},
          {"Fade out", "fade-out"},
          {"Zoom out", "zoom-out"}}},
        {"speed_in_cp", transition_speed},
        {"speed_out_cp", transition_speed},
        {"theme_style_cp",
         {{"None", "None"},
          {"Snowfall", "snowfall"},
          {"Flowers", "flowers"},
          {"Balloons", "balloons"},
          {"Hearts", "hearts"},
          {"Santa", "santa"},
          {"Bubbles", "bubbles"},
          {"Bells", "bells"}}},
        {"wind_speed_cp", theme_speed},
        {"vertical_speed_cp", theme_speed},
        {"density_cp",
         {{"Very High", "9"}, {"High", "7"}, {"Medium", "5"}, {"Low", "3"}, {"Very Low", "1"}}},
        {"slide_time_cp",
         {{"0 sec", "0"}, {"2 sec", "2"}, {"5 sec", "5"}, {"10 sec", "10"}, {"20 sec", "20"}}},
        {"slide_tint_cp",
         {{"Normal", "normal"},
          {"Black & White", "black-white"},
          {"Sepia", "sepia"},
          {"Exposed", "exposed"}}},
        {"slide_style_cp", {{"Zoom-in", "zoom-in"}, {"No Effect", "None"}}},
        {"caption_pos_cp", {{"Top", "top"}, {"Center", "center"}, {"Bottom", "bottom"}}},
        {"caption_font_cp",
         {{"Very Small Font", "18"},
          {"Small Font", "36"},
          {"Medium Font", "54"},
          {"Large Font", "72"},
          {"Very Large Font", "90"}}},
        {"caption_entry_cp",
         {{"Fall in", "fall-in"}, {"3D Words", "3d-words"}, {"Roll in", "roll-in"}}},
        {"caption_exit_cp", {{"Exit", "None"}, {"Roll out", "roll-out"}, {"Zoom in", "zoom-in"}}},
    };
    return tables;
}

// Reads in binary mode so that line ends and trailing bytes arrive unchanged for the exact
// comparisons. A file that cannot be opened gives an empty string, not an error, and the
// comparison then fails.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(OptionFile, HoldsEveryTableWithItsRowsInOrder) {
    const OptionVocabulary v = OptionVocabulary::load_file(kHelpers + "comboboxes.xml");
    const auto& expected = expected_tables();
    // Stops the test on a different count, because the loop below indexes the loaded tables by the
    // expected size.
    ASSERT_EQ(v.tables().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(v.tables()[i].name, expected[i].first);
        EXPECT_EQ(v.tables()[i].rows, expected[i].second);
        // Compares addresses: lookup by name has to return the very element held in tables(), not
        // a copy. Such a pointer is therefore good only as long as the vocabulary it came from.
        EXPECT_EQ(v.table(expected[i].first), &v.tables()[i]);
    }
    // An unknown name gives null, which callers can tell from a table that exists but has no rows.
    EXPECT_EQ(v.table("nothing_cp"), nullptr);
    // The ampersand is escaped in the file itself.
    EXPECT_NE(file_bytes(kHelpers + "comboboxes.xml").find("Black &amp; White"), std::string::npos);
}

// Ties three things together: the order in which lists are filled, the row each starts on, and the
// row numbers stored for a default slide. Changing a default or reordering rows in the option file
// means keeping all three in step.
TEST(OptionFile, FilledListsStartOnTheFirstSlidesDefaults) {
    const OptionVocabulary v = OptionVocabulary::load_file(kHelpers + "comboboxes.xml");
    // Filling order, and the value each list shows once it is on its starting row.
    const std::vector<std::pair<std::string_view, std::string>> shown = {
        {"transition_in_cp", "fly-in"}, {"transition_out_cp", "fly-out"},
        {"speed_in_cp", "5"},           {"speed_out_cp", "5"},
        {"slide_style_cp", "zoom-in"},  {"slide_time_cp", "5"},
        {"slide_tint_cp", "normal"},    {"caption_pos_cp", "center"},
        {"caption_font_cp", "54"},      {"caption_entry_cp", "fall-in"},
        {"wind_speed_cp", "5"},         {"density_cp", "5"},
        {"vertical_speed_cp", "5"},     {"theme_style_cp", "None"},
    };
    const auto& lists = OptionVocabulary::filled_lists();
    ASSERT_EQ(lists.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(std::string(shown[i].first));
        EXPECT_EQ(lists[i], shown[i].first);
        const OptionTable* t = v.table(lists[i]);
        ASSERT_NE(t, nullptr);
        const int row = OptionVocabulary::starting_row(lists[i]);
        // The cast also catches a negative row: -1 becomes a huge unsigned number and fails the
        // bound, so the index on the next check stays within the table.
        ASSERT_LT(static_cast<std::size_t>(row), t->rows.size());
        // Checks the value behind the row, not the row number. For "speed_in_cp" the rows hold 9,
        // 7, 5, 3, 1, so the expected "5" is row 2.
        EXPECT_EQ(t->rows[row].value, shown[i].second);
    }
    // The caption exit table is in the file but fills no list.
    EXPECT_NE(v.table("caption_exit_cp"), nullptr);
    EXPECT_EQ(std::count(lists.begin(), lists.end(), "caption_exit_cp"), 0);

    // The first slide's stored rows agree with the starting rows of their lists.
    Element item;
    // Built from untouched settings, so the indices compared below are the defaults of
    // SlideSettings itself.
    item.children = build_item_children(SlideSettings{});
    const std::vector<std::pair<const char*, std::string_view>> rows = {
        {"entry_speed_idx", "speed_in_cp"},       {"exit_speed_idx", "speed_out_cp"},
        {"slide_time_idx", "slide_time_cp"},      {"caption_pos_idx", "caption_pos_cp"},
        {"caption_font_idx", "caption_font_cp"},  {"theme_vspeed_idx", "vertical_speed_cp"},
        {"theme_wspeed_idx", "wind_speed_cp"},    {"theme_density_idx", "density_cp"},
        {"entry_effect_idx", "transition_in_cp"}, {"theme_style_idx", "theme_style_cp"}};
    // Stored indices are decimal text, hence the conversion. The speed lists, for example, show
    // "5" on row 2, so "entry_speed_idx" must hold "2".
    for (const auto& [attr, list] : rows)
        EXPECT_EQ(item.child_attr("indices", attr),
                  std::to_string(OptionVocabulary::starting_row(list)))
            << attr;
}

// Empty text, a wrong root element, an unclosed item and a missing file all end in the same
// ParseError, so a caller has one failure to handle and never gets a half-filled vocabulary.
TEST(OptionFile, BadOptionTextIsRefusedAndRowsReadByName) {
    EXPECT_THROW(OptionVocabulary::parse(""), ParseError);
    EXPECT_THROW(OptionVocabulary::parse("<vimbrel/>"), ParseError);
    EXPECT_THROW(OptionVocabulary::parse("<comboboxes><a_cp><item label='x'></a_cp>"), ParseError);
    EXPECT_THROW(OptionVocabulary::load_file(kHelpers + "missing.xml"), ParseError);

    // Covers what a reader has to tolerate: attributes in either order, text inside an item, an
    // element that is not an item, and an item without data. The text and the note leave no trace,
    // and the missing data becomes an empty value, so "Two" still gets its row. A table without
    // items is kept with no rows.
    const OptionVocabulary v = OptionVocabulary::parse(
        "<comboboxes><a_cp><item data='1' label='One'>unused</item><note/>"
        "<item label='Two'/></a_cp><b_cp/></comboboxes>");
    ASSERT_EQ(v.tables().size(), 2u);
    EXPECT_EQ(v.table("a_cp")->rows, (Rows{{"One", "1"}, {"Two", ""}}));
    EXPECT_TRUE(v.table("b_cp")->rows.empty());
}

TEST(OptionFile, SlideListSeedIsExact) {
    // A byte-for-byte comparison, so even a line end added after the closing tag fails it.
    EXPECT_EQ(file_bytes(kHelpers + "slidelist.xml"),
              "<slidelist><vimbrel next=\"1\">corrupt.sho</vimbrel></slidelist>");
}
