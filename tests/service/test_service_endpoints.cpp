// The endpoints besides the upload, as the editor relies on them: reports, catalogue, house
// advert, advert pages, product page, viewer pages of unknown shows, and the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/service_contract.h"
#include "service_rig.h"

using namespace vimbrel::test;
namespace fs = std::filesystem;

namespace {

// Starts the real service program on a temporary data folder and checks its answers over HTTP, and
// its command line through run(), which returns a command's standard output and exit status. Data
// outlives a Service object: tests end one in an inner block and then read the same folder with
// the command line or a second Service. attributes() picks names out of served XML, so the
// catalogue test can follow each entry to the file it stands for.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    // Reads to the end of the output before pclose(), since closing early could cut off a command
    // that is still writing. append() with a length also keeps zero bytes.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = ::pclose(p);
    // A command ended by a signal has no exit status and gives -1, which matches none of the
    // expected values.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace

TEST(ServiceEndpoints, ReportsAreStoredAndListed) {
    TempDir data;
    {
        // The block ends the service before the reports command opens the same data folder.
        Service svc(data.path());
        ASSERT_TRUE(svc.running());
        const HttpAnswer a = svc.post_form("/vimbrel/users/report.php",
                                           {{"todayDate", "Fri Dec 25 10:00:00 2026"},
                                            {"Name", "Ann & Bob"},
                                            {"Email", "ann@example.com"},
                                            {"Bug", "It froze.\nDEVICE INFO:\nLinux\nacme"}});
        EXPECT_EQ(a.status, 200);
        // An empty report text is sent like any other.
        EXPECT_EQ(svc.post_form("/vimbrel/users/report.php", {{"Bug", ""}}).status, 200);
        // The Bug field has to be there, though it may be empty.
        EXPECT_EQ(svc.post_form("/vimbrel/users/report.php", {{"Other", "x"}}).status, 400);
        // Over 1 MiB: refused, announced or not.
        EXPECT_EQ(
            svc.post_form("/vimbrel/users/report.php", {{"Bug", std::string(1 << 20, 'x')}}).status,
            413);
        // Chunked bodies announce no length, so the service can only find out by counting what
        // arrives.
        std::string chunked =
            "POST /vimbrel/users/report.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        // 10000 is hexadecimal for 65536. Sixteen chunks fill 1 MiB exactly and the seventeenth
        // goes over it; twenty make 1,310,720 bytes.
        for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + std::string(65536, 'y') + "\r\n";
        // The zero chunk ends the body properly, so its size is the only ground for refusal.
        EXPECT_EQ(svc.send_raw(chunked + "0\r\n\r\n").status, 413);
    }
    int status = -1;
    const std::string listing =
        run(std::string(VIMBREL_SERVICE) + " reports --data " + data.path(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("todayDate: Fri Dec 25 10:00:00 2026\nName: Ann & Bob\n"
                           "Email: ann@example.com\nBug:\nIt froze.\nDEVICE INFO:\nLinux\nacme"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("from: 127.0.0.1"), std::string::npos);
    // Ann's report and the empty one; the three refused requests stored nothing.
    EXPECT_NE(listing.find("2 reports"), std::string::npos);
}

TEST(ServiceEndpoints, CatalogueAdvertsAndProductPage) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());

    const HttpAnswer ad = svc.get("/house/ad.php");
    EXPECT_EQ(ad.status, 200);
    EXPECT_NE(ad.body.find("<text>"), std::string::npos);
    // The advert carries a full address, built on the one the service is reached at.
    EXPECT_NE(ad.body.find("<url>" + svc.base() + "/vimbrel</url>"), std::string::npos) << ad.body;

    const HttpAnswer advert = svc.get("/vimbrel/admob/admob.html");
    EXPECT_EQ(advert.status, 200);
    EXPECT_NE(advert.body.find("href=\"/vimbrel/admob/cancel.html\""), std::string::npos);
    EXPECT_EQ(svc.get("/vimbrel/admob/cancel.html").status, 200);
    const HttpAnswer product = svc.get("/vimbrel");
    EXPECT_EQ(product.status, 200);
    EXPECT_NE(product.body.find("<h1>Vimbrel</h1>"), std::string::npos);
    EXPECT_EQ(svc.get("/vimbrel/static/logo.png").headers["content-type"], "image/png");

    // The catalogue is what the data folder holds; an operator's own file is served as it is.
    fs::create_directories(data.path() + "/download/music_test");
    {
        // Written while the service runs: a new file is served without a restart.
        FILE* f = std::fopen((data.path() + "/download/music_test/a.mp3").c_str(), "wb");
        std::fputs("ID3 not really", f);
        std::fclose(f);
    }
    EXPECT_EQ(svc.get("/vimbrel/download/music_test/a.mp3").body, "ID3 not really");
    // The database lies one level above the download folder. %2e%2e in the next request is the
    // same ".." in percent encoding, so both spellings must fail.
    EXPECT_EQ(svc.get("/vimbrel/download/../service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/download/%2e%2e/service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/users/indexed/../../service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/users/upload.php").status, 404);
    const HttpAnswer nothing = svc.get("/nothing/here");
    EXPECT_EQ(nothing.status, 404);
    EXPECT_NE(nothing.body.find("<h1>"), std::string::npos);
}

// The values of every `attr="..."` in `xml`, in order.
std::vector<std::string> attributes(const std::string& xml, const std::string& attr) {
    std::vector<std::string> out;
    // The space in front keeps a longer name that merely ends in attr from matching: "data" does
    // not find metadata="x".
    const std::string key = " " + attr + "=\"";
    for (std::size_t at = 0; (at = xml.find(key, at)) != std::string::npos;) {
        at += key.size();
        // The value runs to the next quote, or to the end of the text if there is none. Entities
        // are not decoded.
        out.push_back(xml.substr(at, xml.find('"', at) - at));
    }
    return out;
}

TEST(ServiceEndpoints, TheSampleCatalogueIsInstalledOnTheFirstStartOnly) {
    TempDir data;
    {
        Service svc(data.path());
        ASSERT_TRUE(svc.running());
        const HttpAnswer xml = svc.get("/vimbrel/download/download.xml");
        ASSERT_EQ(xml.status, 200);
        // The served catalogue is the source tree's own file, byte for byte.
        EXPECT_EQ(xml.body, read_file(VIMBREL_SOURCE_DIR "/helpers/download.xml"));
        // Categories in order, then one <category> each: the n-th holds the n-th's files.
        const std::string head = xml.body.substr(0, xml.body.find("</categories>"));
        const auto categories = attributes(head, "data");
        ASSERT_EQ(categories.size(), 5u);
        EXPECT_EQ(categories.back(), "templates");
        std::size_t at = xml.body.find("</categories>");
        for (const std::string& cat : categories) {
            // The search starts at </categories>, which does not contain </category>, so the first
            // hit closes the first category.
            const std::size_t end = xml.body.find("</category>", at);
            const auto files = attributes(xml.body.substr(at, end - at), "data");
            // Four music categories of five tracks each, and a single template.
            EXPECT_EQ(files.size(), cat == "templates" ? 1u : 5u) << cat;
            for (const std::string& f : files) {
                if (cat != "templates") {
                    HttpAnswer track = svc.get("/vimbrel/download/" + cat + "/" + f);
                    EXPECT_EQ(track.status, 200) << f;
                    EXPECT_EQ(track.headers["content-type"], "audio/mpeg");
                    // ffprobe prints the bare duration in seconds. If it prints nothing, std::stod
                    // throws and the test fails.
                    const std::string seconds =
                        run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                            data.path() + "/download/" + cat + "/" + f);
                    EXPECT_GE(std::stod(seconds), 20.0) << f;
                    EXPECT_LE(std::stod(seconds), 40.0) << f;
                    continue;
                }
                // A template: its document in the folder of its name, then every media file
                // the document names, from the same folder.
                const std::string folder =
                    "/vimbrel/download/templates/" + f.substr(0, f.find(".sho")) + "/";
                const HttpAnswer sho = svc.get(folder + f);
                ASSERT_EQ(sho.status, 200);
                const auto names = attributes(sho.body, "name");
                EXPECT_EQ(names.size(), 6u);  // three pictures, one track, two "Continue"
                // "Continue" stands in the place of a music name but is no file, so there is
                // nothing to fetch.
                for (const std::string& n : names)
                    if (n != "Continue") {
                        EXPECT_EQ(svc.get(folder + n).status, 200) << n;
                    }
            }
            // One character past the start of this closing tag is enough for the next search to
            // find the following one.
            at = end + 1;
        }
    }
    // An operator's own catalogue stays as it is at the next start.
    {
        // Differs from the sample on purpose: a second installation would overwrite it and show in
        // the body.
        FILE* f = std::fopen((data.path() + "/download/download.xml").c_str(), "wb");
        std::fputs("<download/>", f);
        std::fclose(f);
    }
    Service again(data.path());
    ASSERT_TRUE(again.running());
    EXPECT_EQ(again.get("/vimbrel/download/download.xml").body, "<download/>");
}

TEST(ServiceEndpoints, ViewerPagesOfAnUnknownShowAreNotFound) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    const std::string mw(vimbrel::MAGIC_WORD);
    // Covers a well-formed request for a show that does not exist, a malformed one, one that
    // climbs with ".." and ones without parameters; the same page answers all. The std::string
    // wrappers are needed because a braced list in a range-for must hold one type, and the first
    // entry is already a std::string.
    for (const std::string& target :
         {"/vimbrel/users/twitter.php?id=ann__x.com" + mw + "trip" + mw + "trip.sho" + mw + "trip",
          std::string("/vimbrel/users/twitter.php?id=garbage"),
          std::string("/vimbrel/users/twitter.php"),
          std::string("/vimbrel/users/embed.php?user_dir=ann__x.com&file_dir=trip&fcd_name="
                      "trip.sho&user_name=Ann&title=SLIDESHOW_trip"),
          std::string("/vimbrel/users/embed.php?user_dir=..&file_dir=..&fcd_name=.."),
          std::string("/vimbrel/users/embed.php")}) {
        const HttpAnswer a = svc.get(target);
        EXPECT_EQ(a.status, 404) << target;
        EXPECT_NE(a.body.find("Slideshow not found"), std::string::npos) << target;
        // at() because the answer is const; a missing header throws and fails the test. The policy
        // lets pages run scripts from the service's own origin.
        EXPECT_NE(a.headers.at("content-security-policy").find("script-src 'self'"),
                  std::string::npos);
    }
}

// Exit status 0 is success, 2 a command line that cannot be used and 1 a service that could not
// start. run() waits for the program to end, so a service that started in spite of a bad argument
// would hang the test.
TEST(ServiceEndpoints, TheCommandLine) {
    int status = -1;
    EXPECT_NE(run(std::string(VIMBREL_SERVICE) + " --help", &status).find("--data DIR"),
              std::string::npos);
    EXPECT_EQ(status, 0);
    run(std::string(VIMBREL_SERVICE) + " 2>&1", &status);
    EXPECT_EQ(status, 2);
    run(std::string(VIMBREL_SERVICE) + " --data /tmp --listen nowhere 2>&1", &status);
    EXPECT_EQ(status, 2);
    run(std::string(VIMBREL_SERVICE) + " --data /tmp --bogus 1 2>&1", &status);
    EXPECT_EQ(status, 2);
    TempDir data;
    // The single quotes keep the shell from treating the ? as a pattern. 2>&1 is needed to get the
    // message, as run() reads standard output only.
    const std::string out = run(std::string(VIMBREL_SERVICE) + " --data " + data.path() +
                                    " --database 'postgresql:///x?host=/nonexistent' 2>&1",
                                &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("PostgreSQL"), std::string::npos);
}
