// Several service processes and render workers on one PostgreSQL database and one data folder:
// uploads spread over two services, every show rendered exactly once however many ask at once,
// and a worker killed mid-render whose job another worker finishes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "common/service_contract.h"
#include "postgres_server.h"
#include "service/postgres/pg_connection.h"
#include "service_rig.h"

using namespace vimbrel::test;
namespace pg = vimbrel::service::pg;

namespace {

// Runs several service and worker processes on one database and one data folder, to check that
// sharing them neither loses nor repeats a render. Shows are uploaded and their status polled over
// HTTP; the outcome is then compared with the render_jobs table and with the workers' logs, which
// are joined by job id. A show's uploads must be finished before its status is asked for, because
// the document and the picture each make a new version. Fleet owns the processes and the folders
// they share.
const std::string PICTURE =
    VIMBREL_BINARY_DIR "/service-catalogue/templates/holiday_postcards/postcard_sunrise.jpg";

// A show of `slides` copies of one picture, each held `seconds` between a 1 s fade in and out.
std::string show_document(int slides, int seconds) {
    // A slide lasts its hold plus both fades of 1 s, so show_document(8, 30) makes 8 * 32 = 256 s
    // of show and show_document(1, 0) a single slide of 2 s.
    std::string doc = "<vimbrel>\n";
    for (int i = 0; i < slides; ++i) {
        doc += "<item id=\"" + std::to_string(i) +
               "\" type=\"image\">"
               "<path name=\"pic.jpg\">vimbrel-storage:/vimbrel/rsc/pic.jpg</path>"
               "<music name=\"No Music Selected\" fadein=\"No\" cont=\"No\" fadeout=\"No\">"
               "No Music Selected</music>"
               "<caption position=\"bottom\" size=\"54\" color=\"16777215\" entry=\"fall-in\" "
               "pattern=\"-1\"></caption>"
               "<entry_effect speed=\"1\" dir=\"Left\">fade-in</entry_effect>"
               "<exit_effect speed=\"1\" dir=\"Right\" sync=\"No\">fade-out</exit_effect>"
               "<slide_effect crop=\"No\" speed=\"" +
               std::to_string(seconds) +
               "\" dir=\"Center\" tint=\"normal\" alignx=\"0\" aligny=\"0\">None</slide_effect>"
               "<theme_style color=\"16777215\" vspeed=\"5\" wspeed=\"3\" density=\"5\">None"
               "</theme_style></item>\n";
    }
    return doc + "</vimbrel>\n";
}

// Uploads the show `name` of `user` the editor's way: the document, then its picture.
void upload_show(const Service& svc, const std::string& user, const std::string& name,
                 const std::string& document) {
    UploadForm doc;
    doc.email = user;
    doc.name = name;
    // The key depends on the user alone, so both requests carry the same one. A user folder is
    // bound to its first key, and another key on the picture would be refused.
    doc.key = "key0123456789abcdef_" + std::to_string(std::hash<std::string>()(user));
    doc.file_name = name + ".sho";
    doc.content = document;
    ASSERT_EQ(svc.upload(doc).status, 200) << user << " " << name;
    UploadForm pic = doc;
    pic.ftype = "image";
    pic.file_name = "pic.jpg";
    pic.content = read_file(PICTURE);
    ASSERT_EQ(svc.upload(pic).status, 200) << user << " " << name;
}

std::string status_query(const std::string& user, const std::string& name) {
    // The names are not escaped here, so they must hold nothing that a URL query would need
    // escaped, as is true of u7__x.org and show7.
    return "/vimbrel/users/status.php?user_dir=" + user + "&file_dir=" + name +
           "&fcd_name=" + name + ".sho";
}

std::string viewer_page(const std::string& user, const std::string& name) {
    const std::string mw(vimbrel::MAGIC_WORD);
    // User, show, document and title are joined by the magic word first and encoded as one value
    // afterwards, since the title holds a space.
    return "/vimbrel/users/twitter.php?id=" +
           url_encode(user + mw + name + mw + name + ".sho" + mw + "Show " + name);
}

std::string field(const std::string& json, const std::string& name) {
    // Group 2 is the text of a quoted value and group 3 a bare number. A missing name and an empty
    // string both give an empty result, which the polling loops take as not finished yet.
    const std::regex re("\"" + name + "\":(\"([^\"]*)\"|([0-9]+))");
    std::smatch m;
    if (!std::regex_search(json, m, re)) return {};
    return m[2].matched ? m[2].str() : m[3].str();
}

// Runs the service with its standard error (its log) appended to `log`.
std::vector<std::string> logging_to(const std::string& log) {
    // The words after the script become $0 and $@, which is the service's command. exec replaces
    // the shell without a new process, so a signal sent to the process id reaches the service. The
    // log path must not contain a single quote.
    return {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>'" + log + "'"};
}

// The render log: job id -> how often each kind of line ("start", "done", "failed") names it.
std::map<std::string, std::map<std::string, int>> render_log(const std::vector<std::string>& logs) {
    // Counts are summed over the given files: a job started by two workers and finished by one
    // gives start 2, done 1. A kind that did not occur has no entry, and at() on it would throw.
    std::map<std::string, std::map<std::string, int>> out;
    const std::regex re("render (start|done|failed) job=([0-9a-f]+)");
    for (const auto& path : logs) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, re)) ++out[m[2]][m[1]];
        }
    }
    return out;
}

class Fleet {
  public:
    explicit Fleet(int services, int workers) {
        url = PostgresServer::shared().create_database();
        // The services get no workers of their own, so the renders fall to the --worker processes,
        // whose logs are the ones counted.
        for (int i = 0; i < services; ++i) {
            svc.push_back(std::make_unique<Service>(
                data.path(), std::vector<std::string>{"--database", url, "--workers", "0"}));
        }
        for (int i = 0; i < workers; ++i) {
            logs.push_back(logs_dir.path() + "/worker" + std::to_string(i) + ".log");
            worker.push_back(std::make_unique<Service>(
                data.path(),
                std::vector<std::string>{"--worker", "--database", url, "--lease-seconds", "3"},
                logging_to(logs.back())));
        }
    }
    // Members are destroyed in reverse order, so the workers and services go before the folders
    // they use. Keep the folders declared first.
    TempDir data, logs_dir;
    std::string url;
    std::vector<std::unique_ptr<Service>> svc, worker;
    std::vector<std::string> logs;
};

}  // namespace

TEST(ServiceScale, FortyUploadsOverTwoServicesRenderedOnceEachByTwoWorkers) {
    VIMBREL_REQUIRE_POSTGRES();
    Fleet f(2, 2);
    for (auto& s : f.svc) ASSERT_TRUE(s->running());
    constexpr int kShows = 40;
    auto user = [](int i) { return "u" + std::to_string(i) + "__x.org"; };
    auto name = [](int i) { return "show" + std::to_string(i); };
    {
        std::vector<std::thread> uploads;
        for (int i = 0; i < kShows; ++i) {
            // Even shows go to service 0 and odd ones to service 1. The index is captured by value
            // because the loop changes it while the threads run.
            uploads.emplace_back(
                [&, i] { upload_show(*f.svc[i % 2], user(i), name(i), show_document(1, 0)); });
        }
        // Joined before any page is asked for, so no request can meet a show that has its document
        // but not yet its picture.
        for (auto& t : uploads) t.join();
    }
    // Every page asked for by both services at once, three times over.
    {
        // 3 rounds of 40 shows on 2 services make 240 threads, six of them asking for the same
        // show.
        std::vector<std::thread> views;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kShows; ++i) {
                for (auto& s : f.svc) {
                    views.emplace_back([&, i, s = s.get()] {
                        // The viewer page, then the state its script asks for.
                        EXPECT_EQ(s->get(viewer_page(user(i), name(i))).status, 200);
                        EXPECT_EQ(s->get(status_query(user(i), name(i))).status, 200);
                    });
                }
            }
        }
        for (auto& t : views) t.join();
    }
    std::set<int> done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (done.size() < kShows && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < kShows; ++i) {
            if (done.count(i)) continue;
            // Show 0 was uploaded to service 0 and is polled on service 1, which can know of it
            // only through the shared database and folder.
            const HttpAnswer a = f.svc[(i + 1) % 2]->get(status_query(user(i), name(i)));
            const std::string state = field(a.body, "state");
            ASSERT_NE(state, "failed") << a.body;
            if (state != "done") continue;
            // The video, from the service that did not take the upload: one shared folder.
            const HttpAnswer video = f.svc[(i + 1) % 2]->get(field(a.body, "video"));
            EXPECT_EQ(video.status, 200) << field(a.body, "video");
            EXPECT_GT(video.body.size(), 1000u);
            done.insert(i);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(done.size(), std::size_t(kShows));

    pg::Connection db(f.url);
    // One duplicate job would give a total of 41 against 40 distinct shows. A minimum and maximum
    // that are both 2 leave no room for a job of another version.
    const pg::Result jobs = db.exec(
        "SELECT count(*), count(DISTINCT (user_dir, show_name)), min(version), max(version),"
        " count(*) FILTER (WHERE state = 'done') FROM render_jobs");
    EXPECT_EQ(jobs.int64(0, 0), kShows) << "one job per show version";
    EXPECT_EQ(jobs.int64(0, 1), kShows);
    EXPECT_EQ(jobs.int64(0, 2), 2) << "the version after the document and the picture";
    EXPECT_EQ(jobs.int64(0, 3), 2);
    EXPECT_EQ(jobs.int64(0, 4), kShows);
    const auto log = render_log(f.logs);
    EXPECT_EQ(log.size(), std::size_t(kShows));
    for (const auto& [job, lines] : log) {
        EXPECT_EQ(lines.at("start"), 1) << job;
        EXPECT_EQ(lines.count("done") ? lines.at("done") : 0, 1) << job;
    }
}

TEST(ServiceScale, AWorkerKilledMidRenderLeavesItsJobToAnother) {
    VIMBREL_REQUIRE_POSTGRES();
    Fleet f(1, 2);
    ASSERT_TRUE(f.svc[0]->running());
    // Long enough (4 minutes of show) to be caught mid-render.
    upload_show(*f.svc[0], "ann__x.org", "long", show_document(8, 30));
    const std::string query = status_query("ann__x.org", "long");
    ASSERT_EQ(f.svc[0]->get(query).status, 200);

    // Wait until a worker has rendered some of it, then kill that worker outright.
    pg::Connection db(f.url);
    std::string job, owner;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        // A percent above 0 means the worker is inside the render and not merely holding the job.
        const pg::Result r =
            db.exec("SELECT id, worker FROM render_jobs WHERE state = 'running' AND percent > 0");
        if (r.rows() == 1) {
            job = r.text(0, 0);
            owner = r.text(0, 1);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(job.empty()) << "no worker started the render";
    Service* killed = nullptr;
    for (auto& w : f.worker) {
        // The worker's name holds its process id between colons; searching with both colons keeps
        // 123 from matching 1234.
        if (owner.find(":" + std::to_string(w->pid()) + ":") != std::string::npos) killed = w.get();
    }
    ASSERT_NE(killed, nullptr) << owner;
    // SIGKILL cannot be caught, so the worker has no chance to hand back its job or remove its
    // files.
    ASSERT_EQ(kill(killed->pid(), SIGKILL), 0);

    std::string state;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (state != "done" && state != "failed" && std::chrono::steady_clock::now() < until) {
        state = field(f.svc[0]->get(query).body, "state");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(state, "done");
    const pg::Result r = db.exec("SELECT worker, state FROM render_jobs WHERE id = $1", {job});
    ASSERT_EQ(r.rows(), 1);
    EXPECT_NE(r.text(0, 0), owner) << "finished by the worker that was killed";
    const auto log = render_log(f.logs);
    ASSERT_TRUE(log.count(job));
    EXPECT_EQ(log.at(job).at("start"), 2) << "taken by the second worker after the first died";
    EXPECT_EQ(log.at(job).count("done") ? log.at(job).at("done") : 0, 1);
    // The killed worker's render went with it: only the finished MP4 and its poster remain (the
    // poster is taken just after the job is done).
    std::vector<std::string> renders;
    const auto poster_until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        renders = files_under(f.data.path() + "/renders");
        if (renders.size() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < poster_until);
    EXPECT_EQ(renders.size(), 2u) << ::testing::PrintToString(renders);
}
