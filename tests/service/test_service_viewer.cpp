// The viewer and embedding pages in a real browser: the uploaded three-slide show is rendered
// once, the page follows the render without a reload and then plays the video; values from the
// link never run as script.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <chrono>
#include <filesystem>
#include <thread>

#include "browser.h"
#include "common/service_contract.h"
#include "service_rig.h"

using namespace vimbrel::test;
namespace fs = std::filesystem;

namespace {

const std::string TEMPLATE = VIMBREL_BINARY_DIR "/service-catalogue/templates/holiday_postcards";
const std::string MW(vimbrel::MAGIC_WORD);

// Uploads the sample template as the show "holiday" of ann__example.com, the editor's way: the
// document first, then its pictures, then its music.
void upload_show(const Service& svc) {
    const std::pair<std::string, std::string> files[] = {{"holiday_postcards.sho", "text"},
                                                         {"postcard_sunrise.jpg", "image"},
                                                         {"postcard_lake.jpg", "image"},
                                                         {"postcard_city.jpg", "image"},
                                                         {"holiday_theme.mp3", "audio"}};
    for (const auto& [file, ftype] : files) {
        UploadForm u;
        u.name = "holiday";
        u.ftype = ftype;
        u.file_name = ftype == "text" ? "holiday.sho" : file;
        u.content = read_file(TEMPLATE + "/" + file);
        ASSERT_EQ(svc.upload(u).status, 200) << file;
    }
}

std::string viewer_link(const Service& svc, const std::string& user_dir, const std::string& title) {
    return svc.base() + "/vimbrel/users/twitter.php?id=" +
           url_encode(user_dir + MW + "holiday" + MW + "holiday.sho" + MW + title);
}

std::string embed_link(const Service& svc, const std::string& user_name, const std::string& title) {
    return svc.base() +
           "/vimbrel/users/embed.php?user_dir=ann__example.com&file_dir=holiday&fcd_name="
           "holiday.sho&user_name=" +
           url_encode(user_name) + "&title=" + url_encode(title);
}

// Waits (up to three minutes: the first view renders the show) until the page's video has
// played past `seconds`.
bool plays_past(Browser& b, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (b.eval("document.getElementById('show').currentTime").toDouble() > seconds) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// What the page shows and its video's state, for a failure message.
std::string page_state(Browser& b) {
    return "progress \"" +
           b.eval("document.getElementById('progress').textContent").toString().toStdString() +
           "\", video src \"" +
           b.eval("document.getElementById('show').currentSrc").toString().toStdString() +
           "\", error " +
           b.eval(
                "String(document.getElementById('show').error && "
                "document.getElementById('show').error.message)")
               .toString()
               .toStdString() +
           ", readyState " +
           std::to_string(b.eval("document.getElementById('show').readyState").toInt());
}

class ServiceViewer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        svc_ = new Service(data_->path());
        ASSERT_TRUE(svc_->running());
        upload_show(*svc_);
    }
    static void TearDownTestSuite() {
        delete svc_;
        delete data_;
    }
    static TempDir* data_;
    static Service* svc_;
};
TempDir* ServiceViewer::data_ = nullptr;
Service* ServiceViewer::svc_ = nullptr;

}  // namespace

TEST_F(ServiceViewer, TheViewerLinkPlaysTheShowAndSoDoesTheEmbeddingPage) {
    Browser b;
    ASSERT_TRUE(b.ok()) << "headless Chromium did not start";
    ASSERT_TRUE(b.navigate(viewer_link(*svc_, "ann__example.com", "My holiday")));
    EXPECT_EQ(b.eval("document.getElementById('title').textContent").toString(), "My holiday");
    EXPECT_EQ(b.eval("document.getElementById('by').textContent").toString(), "by ann");
    // The page shows the render's state until the video is ready, in the same document.
    EXPECT_TRUE(
        b.eval("document.getElementById('progress').textContent")
            .toString()
            .startsWith("Preparing the slideshow") ||
        b.eval("document.getElementById('progress').textContent").toString().startsWith("Waiting"));
    b.eval("window.sameDocument = 1");
    ASSERT_TRUE(plays_past(b, 2.0)) << page_state(b);
    EXPECT_EQ(b.eval("window.sameDocument").toInt(), 1);
    EXPECT_GT(b.eval("document.getElementById('show').duration").toDouble(), 25.0);
    // Seeking works: the video is served with byte ranges.
    // (A browser may land on the frame boundary nearest the time asked for.)
    EXPECT_NEAR(b.eval("new Promise(r => { const v = document.getElementById('show');"
                       " v.addEventListener('seeked', () => r(v.currentTime), {once: true});"
                       " v.currentTime = 20; })")
                    .toDouble(),
                20.0, 0.05);

    ASSERT_TRUE(b.navigate(embed_link(*svc_, "Ann", "SLIDESHOW_My holiday")));
    ASSERT_TRUE(plays_past(b, 2.0)) << page_state(b);
    EXPECT_EQ(b.eval("document.getElementById('caption').textContent").toString(),
              "SLIDESHOW_My holiday by Ann");
    EXPECT_EQ(b.fired(), 0);

    // Rendered once: the second view used the same file.
    int mp4s = 0;
    for (const auto& f : files_under(data_->path() + "/renders")) mp4s += f.ends_with(".mp4");
    EXPECT_EQ(mp4s, 1);
}

TEST_F(ServiceViewer, ValuesFromTheLinkNeverRunAsScript) {
    const std::string payloads[] = {
        "<script>vimbrelTestFired();alert(1)</script>",
        "\"><img src=x onerror=\"vimbrelTestFired();alert(2)\">",
        "'><svg onload=vimbrelTestFired()>",
        "</title><script>vimbrelTestFired()</script>",
        "\" autofocus onfocus=\"vimbrelTestFired()\" x=\"",
        "javascript:vimbrelTestFired()",
        "<iframe srcdoc=\"<script>parent.vimbrelTestFired()</script>\"></iframe>",
        "<body onload=vimbrelTestFired()>",
        "</script><script>vimbrelTestFired()</script>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:vimbrelTestFired()\">",
    };
    Browser b;
    ASSERT_TRUE(b.ok()) << "headless Chromium did not start";
    for (const std::string& p : payloads) {
        // In the viewer link's title: shown as text, in the heading and the window title.
        ASSERT_TRUE(b.navigate(viewer_link(*svc_, "ann__example.com", p))) << p;
        EXPECT_EQ(b.eval("document.getElementById('title').textContent").toString().toStdString(),
                  p);
        EXPECT_EQ(b.eval("document.title").toString().toStdString(), p + " - Vimbrel");
        // In the embedding page's title and user name.
        ASSERT_TRUE(b.navigate(embed_link(*svc_, p, p))) << p;
        EXPECT_EQ(b.eval("document.getElementById('caption').textContent").toString().toStdString(),
                  p + " by " + p);
        // In the user folder of a link that names no show: the not-found page.
        ASSERT_TRUE(b.navigate(viewer_link(*svc_, p, "x"))) << p;
        EXPECT_EQ(b.eval("document.querySelector('h1').textContent").toString(),
                  "Slideshow not found");
        // Scripts that would run do so at once or at their element's load.
        b.eval("new Promise(r => setTimeout(r, 200))");
    }
    EXPECT_EQ(b.fired(), 0);
}

namespace {

struct Status {
    std::string state, video, message;
};

Status status_of(const Service& svc) {
    const HttpAnswer a = svc.get(
        "/vimbrel/users/status.php?user_dir=ann__example.com&file_dir=holiday"
        "&fcd_name=holiday.sho");
    auto field = [&](const std::string& name) {
        const std::string key = "\"" + name + "\":\"";
        const auto at = a.body.find(key);
        if (at == std::string::npos) return std::string();
        return a.body.substr(at + key.size(), a.body.find('"', at + key.size()) - at - key.size());
    };
    return {field("state"), field("video"), field("message")};
}

// Polls the render state until it is done or failed (at most three minutes).
Status settled(const Service& svc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    Status s;
    do {
        s = status_of(svc);
        if (s.state == "done" || s.state == "failed") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return s;
}

}  // namespace

TEST(ServiceRenders, AShowIsRenderedAgainOnlyWhenAnUploadedFileChanged) {
    TempDir data;
    Service svc(data.path());
    ASSERT_TRUE(svc.running());
    upload_show(svc);
    const Status first = settled(svc);
    ASSERT_EQ(first.state, "done") << first.message;
    EXPECT_EQ(svc.get(first.video).status, 200);

    // The same bytes again: nothing changed, nothing to render.
    UploadForm u;
    u.name = "holiday";
    u.ftype = "image";
    u.file_name = "postcard_lake.jpg";
    u.content = read_file(TEMPLATE + "/postcard_lake.jpg");
    ASSERT_EQ(svc.upload(u).status, 200);
    EXPECT_EQ(status_of(svc).state, "done");
    EXPECT_EQ(status_of(svc).video, first.video);

    // Another picture under that name: a new render, which replaces the first.
    u.content = read_file(TEMPLATE + "/postcard_city.jpg");
    ASSERT_EQ(svc.upload(u).status, 200);
    EXPECT_NE(status_of(svc).state, "done");
    const Status second = settled(svc);
    ASSERT_EQ(second.state, "done") << second.message;
    EXPECT_NE(second.video, first.video);
    EXPECT_EQ(svc.get(second.video).status, 200);
    EXPECT_EQ(svc.get(first.video).status, 404);

    // A document the renderer cannot read: the page says so.
    u.ftype = "text";
    u.file_name = "holiday.sho";
    u.content = "<vimbrel><item>";
    ASSERT_EQ(svc.upload(u).status, 200);
    const Status broken = settled(svc);
    EXPECT_EQ(broken.state, "failed");
    EXPECT_NE(broken.message.find("cannot be read"), std::string::npos) << broken.message;
}

TEST(ServiceRenders, ARenderOverItsTimeLimitIsStopped) {
    TempDir data;
    Service svc(data.path(), {"--render-seconds", "1"});
    ASSERT_TRUE(svc.running());
    upload_show(svc);
    const Status s = settled(svc);
    EXPECT_EQ(s.state, "failed");
    EXPECT_NE(s.message.find("longer than 1 s"), std::string::npos) << s.message;
    EXPECT_TRUE(files_under(data.path() + "/renders").empty());
    EXPECT_TRUE(files_under(data.path() + "/tmp").empty());
}
