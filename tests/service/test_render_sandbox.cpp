// The folder a render plays from holds only the show's own uploaded files, whatever addresses
// the uploaded document gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>

#include "service/render_sandbox.h"
#include "service_rig.h"

using namespace vimbrel::test;
namespace fs = std::filesystem;

namespace {

// Builds a show folder with good files, a link that leads out of it and a document full of foreign
// addresses, then has prepare_sandbox() make a sandbox from it. The document it writes is read
// back and compared item by item with the table of cases, and the sandbox's media folder is
// listed. A second document that is not whole XML has to be refused with a message.
void write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path) << text;
}

}  // namespace

TEST(RenderSandbox, EveryMediaAddressNamesAFileOfTheShowsOwnFolder) {
    TempDir root;
    const std::string folder = root.path() + "/show", outside = root.path() + "/secret.jpg";
    fs::create_directories(folder);
    write(folder + "/beach.jpg", "picture");
    write(folder + "/song.mp3", "music");
    write(outside, "not the show's");
    // The name lies inside the show's folder but its bytes lie outside, so a check of the name
    // alone would let it through.
    fs::create_symlink(outside, folder + "/link.jpg");
    struct Case {
        std::string path, music, expected_path, expected_music;
    } cases[] = {
        {"vimbrel-storage:/vimbrel/rsc/beach.jpg", "vimbrel-storage:/vimbrel/rsc/song.mp3",
         "vimbrel-storage:/vimbrel/rsc/beach.jpg", "vimbrel-storage:/vimbrel/rsc/song.mp3"},
        {"file://" + outside, "Continue", "vimbrel-storage:/vimbrel/rsc/not-uploaded", "Continue"},
        {"http://192.0.2.1/beach.jpg", "No Music Selected",
         "vimbrel-storage:/vimbrel/rsc/beach.jpg", "No Music Selected"},
        {"vimbrel-storage:/vimbrel/rsc/../../secret.jpg", "",
         "vimbrel-storage:/vimbrel/rsc/not-uploaded", ""},
        {"vimbrel-storage:/vimbrel/rsc/link.jpg", "file:///etc/passwd",
         "vimbrel-storage:/vimbrel/rsc/not-uploaded", "vimbrel-storage:/vimbrel/rsc/not-uploaded"},
        {"C:\\\\photos\\\\beach.jpg", "vimbrel-storage:/vimbrel/rsc/..",
         "vimbrel-storage:/vimbrel/rsc/beach.jpg", "vimbrel-storage:/vimbrel/rsc/not-uploaded"},
    };
    // The values go in unescaped, which works because none holds an ampersand or an angle bracket.
    std::string doc = "<vimbrel>";
    for (const Case& c : cases)
        doc += "<item><path>" + c.path + "</path><music>" + c.music + "</music></item>";
    write(folder + "/trip.sho", doc + "</vimbrel>");

    std::string out, error;
    ASSERT_TRUE(
        vimbrel::service::prepare_sandbox(folder, "trip.sho", root.path() + "/sandbox", out, error))
        << error;
    pugi::xml_document result;
    ASSERT_TRUE(result.load_file(out.c_str()));
    std::size_t i = 0;
    for (pugi::xml_node item : result.document_element().children("item")) {
        // Stops before cases[i] is read past its end; the count after the loop catches items that
        // went missing.
        ASSERT_LT(i, std::size(cases));
        EXPECT_EQ(item.child("path").text().get(), cases[i].expected_path) << cases[i].path;
        EXPECT_EQ(item.child("music").text().get(), cases[i].expected_music) << cases[i].music;
        ++i;
    }
    EXPECT_EQ(i, std::size(cases));
    // The link is not carried over, not even under its own name.
    EXPECT_EQ(files_under(root.path() + "/sandbox/vimbrel/rsc"),
              (std::vector<std::string>{"beach.jpg", "song.mp3"}));

    // Neither element is closed, so the XML does not parse.
    write(folder + "/broken.sho", "<vimbrel><item>");
    EXPECT_FALSE(vimbrel::service::prepare_sandbox(folder, "broken.sho", root.path() + "/sandbox2",
                                                   out, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}
