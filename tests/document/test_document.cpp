// The slideshow document: text form, reading odd and broken text, the store rule, numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/document.h"

using namespace vimbrel;

namespace {

// A picture slide as the editor stores it, with a caption that needs every kind of escaping.
SlideSettings sample_slide() {
    SlideSettings s;
    s.media_url = "vimbrel-storage:/vimbrel/rsc/beach.jpg";
    s.media_name = "beach.jpg";
    // With music_bytes below, this gives the size_mb_idx in the exact-form test: (3145728 +
    // 2048000) / 1048576 = 4.953125, written as 4.953.
    s.media_bytes = 3145728;
    s.music_line = "vimbrel-storage:/vimbrel/rsc/song.mp3";
    s.music_name = "song.mp3";
    s.music_bytes = 2048000;
    s.music_fadein = true;
    // The blanks at both ends and the line break have to survive as part of the text, and & and <
    // have to be escaped, while the double quotes may stand as they are in element text.
    s.caption_text = " Tom & \"Jerry\" <3\nsecond line ";
    s.caption_color = 16711680;
    s.entry_effect = "fade-in";
    // The three direction labels carry the words "From", "To" and "Focus" in front.
    // build_item_children strips them, so the stored dir values are TopLeft, BottomRight and Top.
    s.entry_dir_label = "From TopLeft";
    s.exit_dir_label = "To BottomRight";
    s.exit_sync = false;
    s.slide_dir_label = "Focus Top";
    s.tint = "sepia";
    // The indices are stored as given and are not worked out from the effect or tint names. The
    // ones left unset here show their defaults in the expected text.
    s.slide_tint_idx = 2;
    s.entry_effect_idx = 2;
    s.alignx = -1;
    return s;
}

// Position 0 of an empty document equals its slide count, so store_slide appends a new item with
// id 0 and type image.
Document one_slide(const SlideSettings& s) {
    Document doc;
    doc.store_slide(0, build_item_children(s));
    return doc;
}

// Call this only from inside a running test: current_test_info() is null otherwise. The test name
// keeps the folders of different tests apart, and create_directories accepts a folder left behind
// by an earlier run. Removing the folder is up to the caller.
std::filesystem::path temp_dir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("vimbrel_doc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

// The comparison is byte for byte, so attribute order, indentation, defaults and the final line
// break are all pinned. A new attribute or a changed default in build_item_children has to be
// entered here too.
TEST(DocumentText, OneSlideIsWrittenInItsExactForm) {
    // The unchecked pattern box is written as -1, a false flag as "No", and an element without
    // text or children, such as indices, closes itself.
    const std::string expected =
        "<vimbrel>\n"
        "  <item id=\"0\" type=\"image\">\n"
        "    <path size=\"3145728\" "
        "name=\"beach.jpg\">vimbrel-storage:/vimbrel/rsc/beach.jpg</path>\n"
        "    <music size=\"2048000\" name=\"song.mp3\" fadein=\"Yes\" cont=\"No\" fadeout=\"Yes\">"
        "vimbrel-storage:/vimbrel/rsc/song.mp3</music>\n"
        "    <caption position=\"center\" size=\"54\" color=\"16711680\" entry=\"fall-in\" "
        "pattern=\"-1\"> Tom &amp; \"Jerry\" &lt;3\nsecond line </caption>\n"
        "    <entry_effect speed=\"5\" dir=\"TopLeft\">fade-in</entry_effect>\n"
        "    <exit_effect speed=\"5\" dir=\"BottomRight\" sync=\"No\">fly-out</exit_effect>\n"
        "    <slide_effect crop=\"Yes\" speed=\"5\" dir=\"Top\" tint=\"sepia\" alignx=\"-1\" "
        "aligny=\"0\">zoom-in</slide_effect>\n"
        "    <theme_style color=\"16777215\" vspeed=\"5\" wspeed=\"5\" "
        "density=\"5\">None</theme_style>\n"
        "    <reserved1 var_a1=\"0\" var_b1=\"0\" var_c1=\"0\" var_d1=\"na\" "
        "var_e1=\"na\">No</reserved1>\n"
        "    <reserved2 var_a2=\"na\" var_b2=\"na\" var_c2=\"na\" var_d2=\"na\" "
        "var_e2=\"na\">na</reserved2>\n"
        "    <indices entry_effect_idx=\"2\" exit_effect_idx=\"0\" slide_effect_idx=\"0\" "
        "slide_tint_idx=\"2\" entry_speed_idx=\"2\" exit_speed_idx=\"2\" slide_time_idx=\"2\" "
        "slide_style_idx=\"0\" caption_pos_idx=\"1\" caption_entry_idx=\"0\" "
        "caption_font_idx=\"2\" "
        "theme_wspeed_idx=\"2\" theme_vspeed_idx=\"2\" theme_density_idx=\"2\" "
        "theme_style_idx=\"0\" "
        "size_mb_idx=\"4.953\" reserved_i1_idx=\"0\" reserved_i2_idx=\"0\" reserved_i3_idx=\"0\" "
        "reserved_i4_idx=\"0\" reserved_i5_idx=\"0\"/>\n"
        "  </item>\n"
        "</vimbrel>\n";
    EXPECT_EQ(one_slide(sample_slide()).to_string(), expected);
}

TEST(DocumentText, DerivedValues) {
    struct Case {
        const char* what;
        std::string music_line;
        long long media_bytes;
        bool is_video;
        std::string music_text, music_name, music_size, size_mb;
    };
    // The size in MB is media plus music bytes over 1048576, rounded to three places: 65536 gives
    // 0.0625 and so 0.063. In the "Continue" case the 2048000 music bytes are left out, so 1048576
    // gives exactly 1, written without decimals.
    const std::vector<Case> cases = {
        {"empty music line means none", "", 65536, false, "No Music Selected", "No Music Selected",
         "0", "0.063"},
        {"no music", "No Music Selected", 65536, false, "No Music Selected", "No Music Selected",
         "0", "0.063"},
        {"continued music counts no bytes", "Continue", 1048576, true, "Continue", "Continue", "0",
         "1"},
        {"own music file", "vimbrel-storage:/vimbrel/rsc/a.mp3", 3145728, false,
         "vimbrel-storage:/vimbrel/rsc/a.mp3", "a.mp3", "2048000", "4.953"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlideSettings s;
        s.music_line = c.music_line;
        s.music_name = "a.mp3";  // ignored for the two markers
        s.music_bytes = 2048000;
        s.media_bytes = c.media_bytes;
        s.is_video = c.is_video;
        s.video_seconds = 12.5;
        Element item;
        // The children go into a bare Element, which is enough for the look-ups by child name. No
        // Document or text form takes part, so a failure here points at build_item_children
        // itself.
        item.children = build_item_children(s);
        EXPECT_EQ(item.child_text("music"), c.music_text);
        EXPECT_EQ(item.child_attr("music", "name"), c.music_name);
        EXPECT_EQ(item.child_attr("music", "size"), c.music_size);
        EXPECT_EQ(item.child_attr("indices", "size_mb_idx"), c.size_mb);
        // The video flag is the text of reserved1, while the seconds go to var_a1 whether or not
        // the slide is a video: the picture cases expect 12.5 as well.
        EXPECT_EQ(item.child_text("reserved1"), c.is_video ? "Yes" : "No");
        EXPECT_EQ(item.child_attr("reserved1", "var_a1"), "12.5");
    }

    // Direction labels lose their button prefix; a bare name is kept whole. A checked
    // pattern box stores the pattern number.
    SlideSettings s;
    s.entry_dir_label = "BottomLeft";
    s.exit_dir_label = "To Top";
    s.slide_dir_label = "Focus BottomRight";
    s.caption_pattern_checked = true;
    // Pattern 0 is a real choice and has to stay distinct from the -1 of an unchecked box, so the
    // number must not be tested for truth.
    s.caption_pattern = 0;
    Element item;
    item.children = build_item_children(s);
    EXPECT_EQ(item.child_attr("entry_effect", "dir"), "BottomLeft");
    EXPECT_EQ(item.child_attr("exit_effect", "dir"), "Top");
    EXPECT_EQ(item.child_attr("slide_effect", "dir"), "BottomRight");
    EXPECT_EQ(item.child_attr("caption", "pattern"), "0");
}

TEST(DocumentText, AnyContentReadsBackUnchangedAndWritesIdentically) {
    SlideSettings s = sample_slide();
    // XML readers turn raw tabs and line breaks inside an attribute value into blanks. This name
    // can come back unchanged only if the writer puts them down as character references.
    s.media_name = "a \"quoted\" & <odd>\r\n\tname's.jpg";
    s.media_url = "vimbrel-storage:/vimbrel/rsc/a%20b.jpg?x=1&y=2";
    // In element text a reader turns a raw CR LF into a single LF, so the carriage returns need
    // references as well. The outer blanks and breaks check that caption text is not trimmed as
    // layout.
    s.caption_text = "\r\n  line one\r\nline two\t<&>\"'  \n";
    Document doc = one_slide(s);
    s.caption_text = " ";  // a caption of one blank is still a caption
    doc.store_slide(1, build_item_children(s));
    s.caption_text = "Grüße, 日本, 🎉";
    doc.store_slide(2, build_item_children(s));
    doc.set_root_attr("showad", "No");

    const std::string text = doc.to_string();
    // Writing twice gives the same text, so to_string() leaves nothing behind in the document that
    // would change the next write.
    EXPECT_EQ(text, doc.to_string());
    const Document back = Document::parse(text);
    // Equality of the documents and equality of their texts are checked separately: the first
    // shows that nothing was lost in reading, the second that what was read is written the same
    // way.
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.to_string(), text);
    EXPECT_EQ(back.slide(0).child_attr("path", "name"), "a \"quoted\" & <odd>\r\n\tname's.jpg");
    EXPECT_EQ(back.root_attr("showad"), "No");
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a prefix test: the root
    // element with its attribute is the very first thing in the text.
    EXPECT_EQ(text.rfind("<vimbrel showad=\"No\">\n", 0), 0u);
}

TEST(DocumentText, TextThatXmlCannotHoldIsWrittenReadably) {
    // Control characters are dropped and broken UTF-8 becomes U+FFFD; the rest stays.
    SlideSettings s;
    // The literal is split after each escape because b, c and d are hex digits: "\x01b" in one
    // piece would be read as a single, longer escape. The last byte, C3, opens a two-byte sequence
    // that never finishes.
    s.caption_text = std::string(
        "a\x01"
        "b\x1F"
        "c\xFF"
        "d\xC3");
    const Document back = Document::parse(one_slide(s).to_string());
    // 01 and 1F vanish without a trace, while FF and the unfinished C3 each leave one U+FFFD.
    EXPECT_EQ(back.slide(0).child_text("caption"),
              "abc\xEF\xBF\xBD"
              "d\xEF\xBF\xBD");
}

TEST(DocumentText, WhatWasReadWritesTheSameTextEveryTime) {
    // Each text is read, written, read and written again: both writes give `written`.
    struct Case {
        const char* what;
        std::string text;
        std::string written;
    };
    // Wraps the inner element in the indentation the writer uses, so that each case spells out
    // only the element it is about.
    const auto show = [](std::string_view inner) {
        return "<vimbrel>\n  <item>\n    " + std::string(inner) + "\n  </item>\n</vimbrel>\n";
    };
    // Broken UTF-8 is replaced byte by byte: FF and the three bytes ED A0 80, an encoded
    // surrogate, give four U+FFFD. A carriage return in text and a tab in a value stay references,
    // a line feed in text is written raw, and other references become the characters themselves.
    // Text that loses all its characters leaves a self-closed element.
    const std::vector<Case> cases = {
        {"text of dropped characters only", "<vimbrel><item><path>\x0E</path></item></vimbrel>",
         show("<path/>")},
        {"attribute of dropped characters only",
         "<vimbrel><item><path a=\"\x01\x1F\">\x02</path></item></vimbrel>",
         show("<path a=\"\"/>")},
        {"broken UTF-8 in text and values",
         "<vimbrel><item><caption v=\"\xC3\">a\xFF\xED\xA0\x80"
         "b</caption></item></vimbrel>",
         show("<caption v=\"\xEF\xBF\xBD\">a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b</caption>")},
        {"references to characters XML holds",
         "<vimbrel><item><caption v=\"&#9;&#x41;\">&#x1F600;&#13;&#10;&#x10FFFF;</caption>"
         "</item></vimbrel>",
         show("<caption v=\"&#9;A\">\xF0\x9F\x98\x80&#13;\n\xF4\x8F\xBF\xBF</caption>")},
        {"references in CDATA, comments and declarations are plain text",
         "<!DOCTYPE vimbrel [<!ENTITY e \"&#0;\">]><!-- &#0; --><vimbrel><?pi &#0;?><item>"
         "<caption><![CDATA[keep&#0;]]></caption></item></vimbrel>",
         show("<caption>keep&amp;#0;</caption>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = Document::parse(c.text).to_string();
        EXPECT_EQ(once, c.written);
        // The first write may differ from the input, but it has to be a fixed point: reading and
        // writing it once more changes nothing.
        EXPECT_EQ(Document::parse(once).to_string(), once);
    }

    // An element or attribute name that is not UTF-8, set by a caller, is written as UTF-8.
    Document doc;
    // The element is built by hand because the parser refuses names that are not UTF-8, so only a
    // caller can bring one in. The writer replaces the bad bytes, which keeps its output valid
    // UTF-8.
    doc.root().children.push_back(Element{"it\xFFm", {{"a\xC0", "1"}}, "", {}});
    EXPECT_EQ(doc.to_string(), "<vimbrel>\n  <it\xEF\xBF\xBDm a\xEF\xBF\xBD=\"1\"/>\n</vimbrel>\n");
}

TEST(DocumentRead, ManyAttributesAreCheckedForDuplicatesInOnePass) {
    // 120,000 distinct attributes are read; one repeated at the end is found.
    std::string element = "<c";
    // Comparing each attribute with all those before it would take about 7.2 billion comparisons
    // for 120,000 names. Nothing here measures time, so such a check would show only as a very
    // slow test.
    for (int i = 0; i < 120000; ++i)
        element += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    const std::string many = "<vimbrel><item>" + element + "/></item></vimbrel>";
    const Document doc = Document::parse(many);
    ASSERT_EQ(doc.slide(0).children.at(0).attributes.size(), 120000u);
    EXPECT_EQ(doc.slide(0).child_attr("c", "a119999"), "119999");
    // The repeat is the last attribute, has a different value and matches one near the front, so
    // it is found only if names are compared across the whole list and values are ignored.
    EXPECT_THROW(Document::parse("<vimbrel><item>" + element + " a7=\"x\"/></item></vimbrel>"),
                 ParseError);
}

TEST(DocumentRead, ReadersIgnoreLayoutQuotesOrderAndMarkupAround) {
    const Document canonical = Document::parse(
        "<vimbrel showad=\"No\">\n  <item id=\"0\" type=\"image\">\n"
        "    <path size=\"10\" name=\"a.jpg\">u</path>\n    <caption/>\n  </item>\n</vimbrel>\n");
    // The first variant has a byte order mark, single quotes, another attribute order and an empty
    // caption with an end tag. The second has a declaration, a comment, CR LF breaks, blanks
    // around the equals sign and a CDATA section.
    const std::vector<std::string> variants = {
        "\xEF\xBB\xBF<vimbrel showad='No'><item type='image' id=\"0\"><path name='a.jpg' "
        "size='10'>u</path><caption></caption></item></vimbrel>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- a show -->\r\n<vimbrel\tshowad = "
        "\"No\" >"
        "\r\n\t<item   id=\"0\"\ntype=\"image\"><path size=\"10\" "
        "name=\"a.jpg\"><![CDATA[u]]></path>"
        "<caption\n/></item>\r\n</vimbrel>",
    };
    for (const std::string& v : variants) {
        SCOPED_TRACE(v);
        Document d = Document::parse(v);
        // Attribute order is kept as read; look-ups are by name.
        EXPECT_EQ(d.slide(0).attr_or("id"), "0");
        EXPECT_EQ(d.slide(0).child_attr("path", "size"), "10");
        EXPECT_EQ(d.slide(0).child_text("path"), "u");
        EXPECT_EQ(d.root_attr("showad"), "No");
        // Exactly path and caption: blanks and line breaks between elements do not become
        // children.
        EXPECT_EQ(d.slide(0).children.size(), 2u);
        // An element that is present but empty reads as empty text. The fallback is for an absent
        // element only, so "absent" must not come back here.
        EXPECT_EQ(d.slide(0).child_text("caption", "absent"), "");
    }

    // Missing pieces read as the caller's fallback.
    const Element& item = canonical.slide(0);
    // attr() and child() report absence with a null pointer, which a caller has to test before
    // use. The attr_or, child_text and child_attr forms take a fallback instead.
    EXPECT_EQ(item.attr("missing"), nullptr);
    EXPECT_EQ(item.attr_or("missing", "x"), "x");
    EXPECT_EQ(item.child("music"), nullptr);
    EXPECT_EQ(item.child_text("music", "No Music Selected"), "No Music Selected");
    EXPECT_EQ(item.child_attr("music", "size", "0"), "0");
    // The child exists and only its attribute is missing. The fallback covers this case as well as
    // a missing child.
    EXPECT_EQ(item.child_attr("path", "missing", "?"), "?");
    EXPECT_EQ(Document::parse("<vimbrel/>").slide_count(), 0u);

    // Line breaks inside an item without children or inside an empty root are layout too.
    EXPECT_EQ(Document::parse("<vimbrel>\n  <item id=\"0\" type=\"image\">\n  </item>\n</vimbrel>")
                  .to_string(),
              "<vimbrel>\n  <item id=\"0\" type=\"image\"/>\n</vimbrel>\n");
    EXPECT_EQ(Document::parse("<vimbrel>\n</vimbrel>").to_string(), "<vimbrel/>\n");
}

TEST(DocumentRead, BrokenTextGivesAClearErrorWithItsPlace) {
    const auto repeat = [](std::string_view part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += part;
        return out;
    };
    struct Case {
        std::string text;
        std::string says;
        // Both count from 1. The pair 0, 0 means that the error has no place, as for an empty
        // document.
        int line, column;
    };
    // The nesting case shows how the limit is counted: vimbrel and item are levels 1 and 2, so the
    // 255th <a> is level 257, the first one over 256. It starts at column 16 + 3 * 254 = 778. The
    // NUL case gives its length explicitly, since a plain literal would end at the NUL. Where a
    // character reference is refused, the place is that of its ampersand.
    const std::vector<Case> cases = {
        {"", "empty document", 0, 0},
        {" \r\n\t", "empty document", 0, 0},
        {"\xEF\xBB\xBF", "empty document", 0, 0},
        {"<!-- nothing -->", "no root element", 1, 17},
        {"plain text", "not an XML document", 1, 1},
        {"<show>\n</show>", "the root element is <show>, expected <vimbrel>", 1, 1},
        {"<vimbrel>\n  <item/>\n  <slide id=\"1\"/>\n</vimbrel>",
         "unexpected element <slide> under <vimbrel>", 3, 3},
        {"<vimbrel>\n  <item id=\"0\">\n    <caption>Hi", "truncated", 3, 16},
        {"<vimbrel>\n  <item id=\"0\"></itm>\n</vimbrel>", "end tag does not match", 2, 18},
        {"<vimbrel>\n  <item id=0/>\n</vimbrel>", "malformed attribute", 2, 12},
        {"<vimbrel>\n  <item id=\"0\" id=\"1\"/>\n</vimbrel>", "attribute 'id' appears twice", 2,
         3},
        {"<vimbrel/>\n<vimbrel/>", "a second root element", 2, 1},
        {"<vimbrel/>trailing", "text after the root element", 1, 18},
        {"<vimbrel/>\nstray > text\n<!-- end -->", "text after the root element", 2, 1},
        {"<?xml version=\"1.0\"?>stray<vimbrel/>", "text before the root element", 1, 22},
        // Refused at a fixed depth, so no nesting can exhaust the stack.
        {"<vimbrel><item>" + repeat("<a>", 100000) + repeat("</a>", 100000) + "</item></vimbrel>",
         "nested more than 256 levels", 1, 778},
        {"<vimbrel><item>ä<</item></vimbrel>", "malformed", 1, 18},
        // Text that would read back other than it stands: a NUL cuts a value, references to
        // characters XML cannot hold would be cut or dropped, names must be UTF-8 to be written.
        {std::string("<vimbrel><item><caption>keep\0lost</caption></item></vimbrel>", 44),
         "a NUL byte", 1, 29},
        {"<vimbrel><item><caption>keep&#0;lost</caption></item></vimbrel>", "reference to &#0;", 1,
         29},
        {"<vimbrel>\n<item><caption>&#x1;</caption></item></vimbrel>", "&#x1;", 2, 16},
        {"<vimbrel><item><caption>&#xD800;</caption></item></vimbrel>", "&#xD800;", 1, 25},
        {"<vimbrel><item><caption>&#xFFFE;</caption></item></vimbrel>", "&#xFFFE;", 1, 25},
        {"<vimbrel><item><caption>&#1114112;</caption></item></vimbrel>", "&#1114112;", 1, 25},
        {"<vimbrel><item><caption>&#99999999999999999999;</caption></item></vimbrel>",
         "not a character XML can hold", 1, 25},
        {"<vimbrel><item id=\"a&#0;b\"/></vimbrel>", "&#0;", 1, 21},
        {"<vimbrel><item a='x>&#0'/></vimbrel>", "malformed character reference", 1, 21},
        {"<vimbrel><item><caption>&#;</caption></item></vimbrel>", "malformed character", 1, 25},
        {"<vimbrel><item><caption>&#x;</caption></item></vimbrel>", "malformed character", 1, 25},
        {"<vimbrel><item><caption>&#12a;</caption></item></vimbrel>", "malformed character", 1, 25},
        {"<vimbrel><item><p\xFF\xFE/></item></vimbrel>", "element name is not UTF-8", 1, 16},
        {"<vimbrel><item a\xC3=\"1\"/></vimbrel>", "attribute name in <item> is not UTF-8", 1, 10},
    };
    for (const Case& c : cases) {
        // The trace is cut to 80 characters because the nesting case is about 700,000 characters
        // long.
        SCOPED_TRACE(c.text.substr(0, 80));
        try {
            Document::parse(c.text);
            // Reached only if parse() accepted the text. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ParseError& e) {
            // Only a part of the reason is compared, which leaves the wording around it free to
            // change. The place has to match exactly.
            EXPECT_NE(e.reason().find(c.says), std::string::npos) << e.reason();
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            // Without a place there is nothing to look for in what(). Otherwise the message has to
            // carry the same numbers as line() and column().
            if (c.line > 0) {
                EXPECT_NE(std::string(e.what()).find("(line " + std::to_string(c.line) +
                                                     ", column " + std::to_string(c.column) + ")"),
                          std::string::npos);
            }
        }
    }
}

TEST(DocumentRead, EveryTruncationOfAShowIsReadOrRefusedCleanly) {
    SlideSettings s = sample_slide();
    Document doc = one_slide(s);
    doc.store_slide(1, build_item_children(s));
    const std::string text = doc.to_string();
    std::size_t accepted = 0;
    // The bound leaves out the full text, so each round is a real cut. An exception other than
    // ParseError is not caught below and fails the test.
    for (std::size_t n = 0; n < text.size(); ++n) {
        try {
            // The view is not terminated at the cut: the rest of the text lies directly behind it.
            // A parser that read past the given length would accept cuts that ought to be refused.
            const Document d = Document::parse(std::string_view(text).substr(0, n));
            ++accepted;
        } catch (const ParseError&) {
        }
    }
    // Only the cut just before the final line break still is a whole document.
    EXPECT_EQ(accepted, 1u);
    // This is the one accepted cut: it lacks only the line break after the closing root tag and
    // gives the same document as the full text.
    EXPECT_EQ(Document::parse(text.substr(0, text.size() - 1)), doc);
}

TEST(DocumentSlides, StoreRuleSwapAndRemove) {
    SlideSettings s;
    Document doc;
    // Each position equals the slide count at that moment, so all three calls append.
    for (std::size_t n = 0; n < 3; ++n) {
        s.media_name = "m" + std::to_string(n) + ".jpg";
        doc.store_slide(n, build_item_children(s));
    }
    ASSERT_EQ(doc.slide_count(), 3u);
    // A newly appended item gets its position as id and the type image, in this order.
    EXPECT_EQ(doc.slide(2).attributes, (std::vector<Attribute>{{"id", "2"}, {"type", "image"}}));

    // A slide stored for the first time at position 3 becomes the fourth item with id 3.
    s.media_name = "m3.jpg";
    doc.store_slide(3, build_item_children(s));
    EXPECT_EQ(doc.slide(3).attr_or("id"), "3");

    // Replacing keeps the element's own attributes, whatever they are.
    doc.slide(1).set_attr("type", "kept");
    s.media_name = "new.jpg";
    s.is_video = true;
    // Position 1 exists, so only the children are replaced. The id and the "kept" type set above
    // stay, even though the new content is a video.
    doc.store_slide(1, build_item_children(s));
    EXPECT_EQ(doc.slide(1).attributes, (std::vector<Attribute>{{"id", "1"}, {"type", "kept"}}));
    EXPECT_EQ(doc.slide(1).child_attr("path", "name"), "new.jpg");
    EXPECT_EQ(doc.slide(1).child_text("reserved1"), "Yes");
    // Ten is the full set that build_item_children makes, from path to indices. A larger number
    // would mean that the old children were kept beside the new ones.
    EXPECT_EQ(doc.slide(1).children.size(), 10u);

    // Delete the first slide, then add one: two items carry id 3, order stays document order.
    doc.remove_item(0);
    s.media_name = "added.jpg";
    // After the removal the items carry ids 1, 2 and 3, and the new one at position 3 gets id 3
    // again. Ids are not renumbered and need not be unique, so a slide has to be addressed by its
    // position.
    doc.store_slide(doc.slide_count(), build_item_children(s));
    ASSERT_EQ(doc.slide_count(), 4u);
    EXPECT_EQ(doc.slide(2).attr_or("id"), "3");
    EXPECT_EQ(doc.slide(3).attr_or("id"), "3");
    EXPECT_EQ(doc.slide(3).child_attr("path", "name"), "added.jpg");

    // Item 0 is by now the former slide 1 with new.jpg, which therefore ends up last.
    doc.swap_items(0, 3);
    EXPECT_EQ(doc.slide(0).child_attr("path", "name"), "added.jpg");
    EXPECT_EQ(doc.slide(3).child_attr("path", "name"), "new.jpg");
    const Document back = Document::parse(doc.to_string());
    // The two items with the same id pass through the text form: reading neither refuses nor
    // renumbers them.
    EXPECT_EQ(back, doc);

    // With four slides, position 4 would append, while 5 would leave a gap and is refused. The
    // other calls need an existing item, so for them 4 is already out of range.
    EXPECT_THROW(doc.store_slide(5, build_item_children(s)), std::out_of_range);
    EXPECT_THROW(doc.remove_item(4), std::out_of_range);
    EXPECT_THROW(doc.swap_items(0, 4), std::out_of_range);
    EXPECT_THROW(doc.slide(4), std::out_of_range);
    // The refused calls left the number of slides as it was.
    EXPECT_EQ(doc.slide_count(), 4u);
}

TEST(Numbers, RoundoffHalvesUpOnTheDecimalValue) {
    struct Case {
        double value;
        int places;
        double expected;
    };
    // Rounding works on the shortest decimal form of the number, not on its binary value: 2.675 is
    // stored slightly below that, yet has to give 2.68. Halves go up, so -0.0625 becomes -0.062,
    // while -0.06251 lies past the half and becomes -0.063. Negative places round before the
    // decimal point: -1 means tens, so 1235 gives 1240.
    const std::vector<Case> cases = {
        {0.0625, 3, 0.063},
        {65536.0 / 1048576.0, 3, 0.063},
        {4.953125, 3, 4.953},
        {5193728.0 / 1048576.0, 3, 4.953},
        {1.0005, 3, 1.001},  // stored a hair below 1.0005
        {2.675, 2, 2.68},    // likewise
        {0.0004999, 3, 0},
        {0.0005, 3, 0.001},
        {9.9995, 3, 10},
        {1.5, 0, 2},
        {2.5, 0, 3},
        {-0.0625, 3, -0.062},  // halves go toward +infinity
        {-0.06251, 3, -0.063},
        {1234.5, -1, 1230},
        {1235, -1, 1240},
        {0.1 + 0.2, 3, 0.3},
        {0.3, 5, 0.3},
        {1e21, 3, 1e21},
        {0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_number(c.value) + " to " + std::to_string(c.places));
        // The comparison is exact, without tolerance: the result has to be the very double that
        // the decimal literal stands for, or it would be written with stray digits.
        EXPECT_EQ(Helper::roundoff(c.value, c.places), c.expected);
    }
    EXPECT_EQ(Helper::roundoff(0.0625), 0.063);  // three places unless given
}

TEST(Numbers, WrittenInPlainDecimalAndReadBack) {
    // No exponent is written, however large or small the number. Minus zero loses its sign, and
    // 0.1 + 0.2 keeps all 17 digits because fewer would read back as a different double.
    const std::vector<std::pair<double, std::string>> written = {{16711680, "16711680"},
                                                                 {0, "0"},
                                                                 {-0.0, "0"},
                                                                 {-1, "-1"},
                                                                 {0.5, "0.5"},
                                                                 {4.953, "4.953"},
                                                                 {0.1 + 0.2, "0.30000000000000004"},
                                                                 {1e-7, "0.0000001"},
                                                                 {1e21, "1000000000000000000000"},
                                                                 {12.5, "12.5"}};
    for (const auto& [value, text] : written) {
        EXPECT_EQ(format_number(value), text);
        // Minus zero passes as well, because it compares equal to the 0 that is read back.
        EXPECT_EQ(parse_number(text), value) << text;
    }
    // The fallback -9 is no valid result in this table, so it marks a refusal. The whole text has
    // to be a number apart from outer blanks: "5px" is refused rather than read as 5, and so are
    // inf and nan. Exponents are read although they are not written.
    const std::vector<std::pair<std::string, double>> read = {
        {" 7 ", 7},  {"+3", 3},   {"-2.5", -2.5}, {"", -9},      {"  ", -9}, {"abc", -9},
        {"5px", -9}, {"inf", -9}, {"nan", -9},    {"1e3", 1000}, {"+", -9},  {"--1", -9}};
    for (const auto& [text, value] : read) EXPECT_EQ(parse_number(text, -9), value) << text;
}

TEST(DocumentFiles, GetXmlReadsAFileAndReportsFailures) {
    const auto dir = temp_dir();
    const Document doc = one_slide(sample_slide());
    const auto good = dir / "show.sho";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read. Binary mode keeps the line breaks as they are on every platform.
    std::ofstream(good, std::ios::binary) << doc.to_string();
    EXPECT_EQ(Helper::getXML(good.string()), doc.root());

    // Any root: the editor reads its slideshow list and the user profile this way too, while
    // the slideshow reader still refuses them.
    const auto list = dir / "slidelist.xml";
    std::ofstream(list, std::ios::binary)
        << "<slidelist>\n  <vimbrel next=\"2\"/>\n  <vimbrel name=\"Trip\" id=\"1\"/>\n"
           "</slidelist>\n";
    const Element slides = Helper::getXML(list.string());
    EXPECT_EQ(slides.name, "slidelist");
    ASSERT_EQ(slides.children.size(), 2u);
    EXPECT_EQ(slides.children[1].attr_or("name"), "Trip");
    // The text is well-formed and getXML has just read it. The refusal comes from the root name,
    // which has to be vimbrel for a slideshow.
    EXPECT_THROW(Document::load_file(list.string()), ParseError);
    const auto user = dir / "vimbrel_user.xml";
    std::ofstream(user, std::ios::binary) << "<user email=\"a@b.c\"><name>Ana</name></user>";
    const Element profile = Helper::getXML(user.string());
    EXPECT_EQ(profile.name, "user");
    EXPECT_EQ(profile.attr_or("email"), "a@b.c");
    EXPECT_EQ(profile.child_text("name"), "Ana");

    const auto broken = dir / "broken.sho";
    std::ofstream(broken, std::ios::binary) << "<vimbrel>\n<item>";
    // Three ways to fail: a file that does not exist, one whose text breaks off, and a folder in
    // place of a file. All three have to arrive as ParseError, so callers need only one handler.
    for (const auto& path : {dir / "missing.sho", broken, dir}) {
        SCOPED_TRACE(path.string());
        try {
            Helper::getXML(path.string());
            ADD_FAILURE() << "no error";
        } catch (const ParseError& e) {
            // The message has to name the path, since the parser's own reason says nothing about
            // which file was meant.
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}
