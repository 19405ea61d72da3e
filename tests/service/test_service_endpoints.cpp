// The endpoints besides the upload, as the editor relies on them: reports, catalogue, house
// advert, advert pages, product page, viewer pages of unknown shows, and the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "common/service_contract.h"
#include "service_rig.h"

using namespace vimbrel::test;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = ::pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace

TEST(ServiceEndpoints, ReportsAreStoredAndListed) {
    TempDir data;
    {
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
        EXPECT_EQ(svc.post_form("/vimbrel/users/report.php", {{"Other", "x"}}).status, 400);
        // Over 1 MiB: refused, announced or not.
        EXPECT_EQ(
            svc.post_form("/vimbrel/users/report.php", {{"Bug", std::string(1 << 20, 'x')}}).status,
            413);
        std::string chunked =
            "POST /vimbrel/users/report.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + std::string(65536, 'y') + "\r\n";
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
    EXPECT_NE(listing.find("2 reports"), std::string::npos);
}

TEST(ServiceEndpoints, CatalogueAdvertsAndProductPage) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());

    const HttpAnswer ad = svc.get("/house/ad.php");
    EXPECT_EQ(ad.status, 200);
    EXPECT_NE(ad.body.find("<text>"), std::string::npos);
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
        FILE* f = std::fopen((data.path() + "/download/music_test/a.mp3").c_str(), "wb");
        std::fputs("ID3 not really", f);
        std::fclose(f);
    }
    EXPECT_EQ(svc.get("/vimbrel/download/music_test/a.mp3").body, "ID3 not really");
    EXPECT_EQ(svc.get("/vimbrel/download/../service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/download/%2e%2e/service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/users/indexed/../../service.sqlite3").status, 404);
    EXPECT_EQ(svc.get("/vimbrel/users/upload.php").status, 404);
    const HttpAnswer nothing = svc.get("/nothing/here");
    EXPECT_EQ(nothing.status, 404);
    EXPECT_NE(nothing.body.find("<h1>"), std::string::npos);
}

TEST(ServiceEndpoints, ViewerPagesOfAnUnknownShowAreNotFound) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    const std::string mw(vimbrel::MAGIC_WORD);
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
        EXPECT_NE(a.headers.at("content-security-policy").find("script-src 'self'"),
                  std::string::npos);
    }
}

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
    const std::string out = run(std::string(VIMBREL_SERVICE) + " --data " + data.path() +
                                    " --database postgresql://nowhere/x 2>&1",
                                &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("PostgreSQL"), std::string::npos);
}
