// Downloads through `vimbrel --actions`: against the real vimbrel-service and its sample
// catalogue (the lists, a track into the music library, a template installed, opened and
// previewed), against nothing (three attempts), and against a small server of the test's own
// that stops part way, holds a file half sent, or serves hostile names.
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <functional>

#include "document/document.h"
#include "e2e_support.h"
#include "editor_roots.h"

namespace {

constexpr double MB = 1024.0 * 1024.0;
const QString FAILED =
    "Download Failed.Possible reasons:<br><br>Server might be down.<br>No internet connectivity.";

// A small HTTP server on 127.0.0.1 run by the test's event loop: fixed answers by path, one of
// which may be held after its first bytes until release(), or stop the server once sent.
class LocalServer : public QObject {
  public:
    struct Route {
        QByteArray body;
        qint64 hold_at = -1;      // bytes of the body sent before holding; -1: no hold
        int trickles = 0;         // then single bytes, 300 ms apart, before the hold
        bool stop_after = false;  // stop listening once this answer is sent
        qint64 announced = -1;    // the Content-Length sent, when not the body's
    };
    QMap<QString, Route> routes;  // by the path as requested (percent-encoded)
    QStringList requested;        // the download requests (the editor asks for its advert too)
    std::function<void(const QString& path)> on_request;

    LocalServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return "http://127.0.0.1:" + QString::number(server_.serverPort()); }
    bool holding() const { return held_ != nullptr; }
    void release() {
        if (!held_) return;
        held_->write(held_rest_);
        held_->disconnectFromHost();
        held_ = nullptr;
    }

  private:
    void read(QTcpSocket* s) {
        QByteArray& in = pending_[s];
        in += s->readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> first = in.left(in.indexOf("\r\n")).split(' ');
        pending_.remove(s);
        const QString path = QString::fromLatin1(first.value(1));
        // Only the downloads' own requests count (the editor also asks for its house advert).
        if (path.startsWith("/vimbrel/download/")) requested << path;
        if (on_request) on_request(path);
        if (!routes.contains(path)) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const Route& r = routes[path];
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 QByteArray::number(r.announced >= 0 ? r.announced : r.body.size()) +
                 "\r\nConnection: close\r\n\r\n");
        if (r.hold_at >= 0) {
            s->write(r.body.left(r.hold_at));
            held_ = s;
            held_rest_ = r.body.mid(r.hold_at);
            // The client reports progress at most every 100 ms: a byte now and then makes
            // sure a report tells what has arrived before the hold.
            for (int n = 1; n <= r.trickles; ++n)
                QTimer::singleShot(300 * n, this, [this] {
                    if (!held_ || held_rest_.isEmpty()) return;
                    held_->write(held_rest_.left(1));
                    held_rest_.remove(0, 1);
                });
            return;
        }
        s->write(r.body);
        s->disconnectFromHost();
        if (r.stop_after) server_.close();
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QPointer<QTcpSocket> held_;
    QByteArray held_rest_;
};

// The real vimbrel-service on a free port with its data in a temporary folder.
class Service {
  public:
    Service() {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(VIMBREL_SERVICE),
                       {"--data", data_.path(), "--listen", "127.0.0.1:0"});
        static const QRegularExpression listening("listening on (http://[0-9.:]+)");
        QByteArray said;
        while (base_.isEmpty() && process_.waitForReadyRead(20000)) {
            said += process_.readAllStandardOutput();
            const auto m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) base_ = m.captured(1);
        }
    }
    ~Service() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }
    QString base() const { return base_; }
    QString file(const QString& relative) const { return data_.filePath("download/" + relative); }

  private:
    QTemporaryDir data_;
    QProcess process_;
    QString base_;
};

struct Session {
    e2e::Run run;
    QStringList out;                  // lines that are not log lines
    std::vector<QJsonObject> states;  // each `state` answer, in order
    QJsonObject last() const { return states.empty() ? QJsonObject() : states.back(); }
    QJsonObject panel() const { return last()["download"].toObject(); }
    QStringList msgs() const { return out.filter(QRegularExpression("^msg ")); }
    // The last "# download FILE RECEIVED TOTAL" line of `file`: {received, total}; with
    // `before_state` n, the last one before the n-th `state` answer.
    std::pair<qint64, qint64> last_report(const QString& file, int before_state = -1) const {
        std::pair<qint64, qint64> r{-1, -1};
        int states_seen = 0;
        for (const QString& l : run.out_lines()) {
            if (l.startsWith('{') && states_seen++ == before_state) break;
            const auto m =
                QRegularExpression("^\\[[0-9.]+\\] # download (.+) (-?\\d+) (-?\\d+)$").match(l);
            if (m.hasMatch() && m.captured(1) == file)
                r = {m.captured(2).toLongLong(), m.captured(3).toLongLong()};
        }
        return r;
    }
};

// Runs `vimbrel --actions` over the roots with the service at `base`, the test's event loop
// running meanwhile (the local server answers); `on_line` sees each output line as it comes.
Session run_editor(e2e::EditorRoots& roots, const QString& base, const QString& script,
                   const std::function<void(const QString&, QProcess&)>& on_line = {}) {
    const QString file = roots.dir.filePath("actions.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the script");
    f.write(script.toUtf8());
    f.close();
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    Session s;
    QByteArray pending;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
        pending += p.readAllStandardOutput();
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            s.run.out += line + "\n";
            if (on_line) on_line(line, p);
        }
    });
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(150000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(VIMBREL_EDITOR),
            {"--storage", roots.private_root(), "--documents", roots.documents_root(), "--service",
             base, "--actions", file});
    loop.exec();
    s.run.finished = p.state() == QProcess::NotRunning;
    if (!s.run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    s.run.out += QString::fromUtf8(pending + p.readAllStandardOutput());
    s.run.err = QString::fromUtf8(p.readAllStandardError());
    s.run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QString& line : s.run.out_lines()) {
        if (line.startsWith('[')) continue;
        s.out << line;
        if (line.startsWith('{'))
            s.states.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    return s;
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `dir`, relative and sorted (hidden ones too).
QStringList files_under(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QStringList labels(const QJsonValue& rows) {
    QStringList out;
    for (const QJsonValue& v : rows.toArray()) out << v.toString();
    return out;
}

// The panel's texts at a report, worked out as the download's steps do: megabytes rounded to
// three decimals, numbers in their shortest form.
QString mb_text(double mb) {
    return QString::fromStdString(vimbrel::format_number(vimbrel::Helper::roundoff(mb)));
}

const char* const OPEN_PAGE = "click all_icons_mc.more_btn\nclick menu_panel_mc.download_btn\n";

// A template of the test's own: two slides with pictures of 1,500,000 and 2,097,152 bytes, no
// music; its recorded total is 1.431 + 2 = 3.431 MB.
QByteArray own_template(const QString& pic0 = "pic0.jpg", const QString& pic1 = "pic1.jpg",
                        const QString& music1 = {}) {
    std::vector<vimbrel::SlideSettings> slides(2);
    const QString names[] = {pic0, pic1};
    const qint64 sizes[] = {1500000, 2097152};
    for (int n = 0; n < 2; ++n) {
        slides[n].media_url = ("http://example.invalid/" + names[n]).toStdString();
        slides[n].media_name = names[n].toStdString();
        slides[n].media_bytes = sizes[n];
        slides[n].music_line = "No Music Selected";
    }
    if (!music1.isEmpty()) {
        slides[1].music_line = ("http://example.invalid/" + music1).toStdString();
        slides[1].music_name = music1.toStdString();
        slides[1].music_bytes = 1000;
    }
    vimbrel::Document doc;
    for (std::size_t n = 0; n < slides.size(); ++n)
        doc.store_slide(n, vimbrel::build_item_children(slides[n]));
    return QByteArray::fromStdString(doc.to_string());
}

QByteArray catalogue(const QString& music_items, const QString& template_items,
                     const QString& music_data = "music_test") {
    return QString(
               "<download><categories><item label=\"Music : Test\" data=\"%1\"/>"
               "<item label=\"Template\" data=\"templates\"/></categories>"
               "<category>%2</category><category>%3</category></download>")
        .arg(music_data, music_items, template_items)
        .toUtf8();
}

}  // namespace

class TestEditorDownloads : public QObject {
    Q_OBJECT

  private slots:
    // The sample catalogue's lists; a track into "vimbrel/download/", found by the music library
    // and chosen for a slide; the same track again, replacing the copy.
    void a_track_reaches_the_music_library() {
        Service service;
        QVERIFY(!service.base().isEmpty());
        const vimbrel::Element cat =
            vimbrel::Helper::getXML(service.file("download.xml").toStdString());
        QStringList category_labels, first_files;
        QString first_category, track;
        for (const vimbrel::Element& item : cat.child("categories")->children)
            category_labels << QString::fromStdString(item.attr_or("label"));
        first_category =
            QString::fromStdString(cat.child("categories")->children[0].attr_or("data"));
        for (const vimbrel::Element& c : cat.children)
            if (c.name == "category") {
                for (const vimbrel::Element& item : c.children)
                    first_files << QString::fromStdString(item.attr_or("label"));
                track = QString::fromStdString(c.children.at(0).attr_or("data"));
                break;
            }
        QCOMPARE(category_labels.size(), 5);
        QCOMPARE(category_labels.last(), QString("Template"));
        const QByteArray served = read_all(service.file(first_category + "/" + track));
        QVERIFY(served.size() > 1000);

        e2e::EditorRoots roots;
        const QString picture = e2e::make_picture(roots.dir.filePath("a.png"), 400, 300, Qt::blue);
        Session s = run_editor(
            roots, service.base(),
            QString(OPEN_PAGE) +
                "settle\nstate\nshow download_pg_mc.connecting\nclick download_pg_mc.done\n"
                "settle\nstate\nclick msg.ok_btn\n"
                "click all_icons_mc.browse_btn\nanswer \"" +
                picture +
                "\"\nclick media_pg_mc.browse_image_btn\nclick all_icons_mc.music_btn\n"
                "click music_pg_mc.music_select\ntiles\ntile " +
                track + "\nclick all_icons_mc.ok_btn\nstate\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.states.size(), std::size_t(3));
        QCOMPARE(labels(s.states[0]["download_categories"]), category_labels);
        QCOMPARE(labels(s.states[0]["download_items"]), first_files);
        QVERIFY(
            s.out.contains("download_pg_mc.connecting hidden enabled Connecting... (Attempt 1)"));
        const QString saved = roots.documents_root() + "/vimbrel/download/" + track;
        QCOMPARE(read_all(saved), served);
        QVERIFY(s.msgs().contains("msg NOTIFY File downloaded at:<br>" +
                                  QUrl::fromLocalFile(saved).toString()));
        QCOMPARE(read_all(roots.vimbrel_file("download.xml")),
                 read_all(service.file("download.xml")));

        // The bars at the track's last report: the whole file, against itself.
        const auto [got, total] = s.last_report(track);
        QCOMPARE(got, qint64(served.size()));
        QCOMPARE(total, qint64(served.size()));
        const QString whole =
            mb_text(served.size() / MB) + " / " + mb_text(served.size() / MB) + " mb";
        const QJsonObject panel = s.states[1]["download"].toObject();
        QCOMPARE(panel["single_text"].toString(), whole);
        QCOMPARE(panel["all_text"].toString(), whole);
        QCOMPARE(panel["single_width"].toInt(), 400);
        QCOMPARE(panel["all_width"].toInt(), 400);
        QCOMPARE(panel["visible"].toBool(), false);
        QCOMPARE(panel["filename"].toString(), "DOWNLOADING " + track);

        // The music library lists it and the slide takes its copy in "vimbrel/rsc/".
        QVERIFY2(s.out.contains("tiles 1 " + track), qPrintable(s.out.join('\n')));
        QVERIFY2(s.last()["document"].toString().contains(
                     ">vimbrel-storage:/vimbrel/rsc/" +
                     QString::fromLatin1(QUrl::toPercentEncoding(track)) + "</music>"),
                 qPrintable(s.last()["document"].toString()));
        QCOMPARE(read_all(roots.rsc_file(track)), served);

        // Again: the earlier copy (spoilt here) is replaced, and nothing else lies beside it.
        QFile spoilt(saved);
        QVERIFY(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        spoilt.write("spoilt");
        spoilt.close();
        s = run_editor(roots, service.base(),
                       QString(OPEN_PAGE) + "settle\nclick download_pg_mc.done\nsettle\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(read_all(saved), served);
        QCOMPARE(files_under(roots.documents_root()), QStringList{"vimbrel/download/" + track});
    }

    // The sample template: its document and every picture and music arrive, it is listed,
    // opened under a new name and previewed with every slide and no load failure.
    void a_template_is_installed_opened_and_previewed() {
        Service service;
        QVERIFY(!service.base().isEmpty());
        const vimbrel::Element cat =
            vimbrel::Helper::getXML(service.file("download.xml").toStdString());
        const vimbrel::Element* last_category = nullptr;
        for (const vimbrel::Element& c : cat.children)
            if (c.name == "category") last_category = &c;
        QVERIFY(last_category && !last_category->children.empty());
        const QString file = QString::fromStdString(last_category->children[0].attr_or("data"));
        QVERIFY(file.endsWith(".sho"));
        const QString folder = "templates/" + file.chopped(4) + "/";
        const vimbrel::Document doc =
            vimbrel::Document::load_file(service.file(folder + file).toStdString());
        QVERIFY(doc.slide_count() >= 2);

        // A picture of the user's own under the name of the template's first picture is kept;
        // the template's goes beside it under a numbered name.
        e2e::EditorRoots roots;
        const QString first_pic = QString::fromStdString(doc.slide(0).child_attr("path", "name"));
        const QString renamed =
            QFileInfo(first_pic).completeBaseName() + "_2." + QFileInfo(first_pic).suffix();
        QVERIFY(!e2e::make_picture(roots.rsc_file(first_pic), 64, 64, Qt::red).isEmpty());
        const QByteArray users_own = read_all(roots.rsc_file(first_pic));
        Session s = run_editor(roots, service.base(),
                               QString(OPEN_PAGE) +
                                   "settle\nchoose download_pg_mc.category_cp Template\n"
                                   "click download_pg_mc.done\nsettle\nstate\nclick msg.ok_btn\n"
                                   "state\nclick all_icons_mc.preview_btn\nwait 120\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.msgs().contains("msg QUESTION Download Complete.<br><br> TEMPLATE " + file +
                                  " has been installed. Do you want to load it now?"));
        QVERIFY(roots.list_entries().contains(file));
        // Every picture and music file, byte for byte. The all-files figure at the last report
        // adds the recorded sizes of every file before the last music file to what of that
        // file has arrived.
        double before_last_mb = 0, last_recorded_mb = 0, last_mb = 0;
        QString last_music;
        for (std::size_t n = 0; n < doc.slide_count(); ++n) {
            const vimbrel::Element& slide = doc.slide(n);
            const QString pic = QString::fromStdString(slide.child_attr("path", "name"));
            QCOMPARE(read_all(roots.rsc_file(pic == first_pic ? renamed : pic)),
                     read_all(service.file(folder + pic)));
            before_last_mb += vimbrel::parse_number(slide.child_attr("path", "size")) / MB;
        }
        for (std::size_t n = 0; n < doc.slide_count(); ++n) {
            const vimbrel::Element& slide = doc.slide(n);
            const std::string music = slide.child_text("music");
            if (music.empty() || music == "Continue" || music == "No Music Selected") continue;
            before_last_mb += last_recorded_mb;
            last_music = QString::fromStdString(slide.child_attr("music", "name"));
            QCOMPARE(read_all(roots.rsc_file(last_music)),
                     read_all(service.file(folder + last_music)));
            last_recorded_mb = vimbrel::parse_number(slide.child_attr("music", "size")) / MB;
            last_mb = QFileInfo(service.file(folder + last_music)).size() / MB;
        }
        QVERIFY(!last_music.isEmpty());
        QCOMPARE(read_all(roots.rsc_file(first_pic)), users_own);
        const vimbrel::Document stored =
            vimbrel::Document::load_file(roots.vimbrel_file(file).toStdString());
        QCOMPARE(QString::fromStdString(stored.slide(0).child_text("path")),
                 "vimbrel-storage:/vimbrel/rsc/" + renamed);
        double target = 0;
        for (const vimbrel::Element& slide : doc.root().children)
            target += vimbrel::parse_number(slide.child_attr("indices", "size_mb_idx"));
        const QJsonObject panel = s.states[0]["download"].toObject();
        QCOMPARE(s.last_report(last_music).first, qint64(std::llround(last_mb * MB)));
        QCOMPARE(panel["single_text"].toString(),
                 mb_text(last_mb) + " / " + mb_text(last_mb) + " mb");
        QCOMPARE(panel["all_text"].toString(),
                 mb_text(before_last_mb + vimbrel::Helper::roundoff(last_mb)) + " / " +
                     mb_text(target) + " mb");

        // Opened under a new name; the preview shows every slide and loads everything.
        QVERIFY(s.last()["filename"].toString().startsWith("slideshow_"));
        QCOMPARE(s.last()["items"].toInt(), int(doc.slide_count()));
        const QString trace = s.run.out;
        for (std::size_t n = 0; n < doc.slide_count(); ++n)
            QVERIFY2(trace.contains("renderElement :slide" + QString::number(n)),
                     qPrintable(trace));
        QVERIFY(!trace.contains("cannot load"));
        QVERIFY(trace.contains("] preview_complete"));
        QVERIFY(files_under(roots.private_root()).filter(".vimbrel-download-").isEmpty());
    }

    // Nothing answers: three requests, then the error; the lists stay disabled.
    void no_service_three_attempts() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString base = "http://127.0.0.1:" + QString::number(probe.serverPort());
        probe.close();
        e2e::EditorRoots roots;
        Session s = run_editor(roots, base,
                               QString(OPEN_PAGE) +
                                   "settle\nstate\nshow download_pg_mc.connecting "
                                   "download_pg_mc.category_cp download_pg_mc.done\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.run.out.count("] DownloadXMLError:: "), 3);
        QCOMPARE(s.msgs(), QStringList{"msg ERROR Unable to Connect to Server."});
        QVERIFY(
            s.out.contains("download_pg_mc.connecting visible enabled Connecting... (Attempt 3)"));
        QVERIFY(s.out.contains("download_pg_mc.category_cp visible disabled"));
        QVERIFY(s.out.contains("download_pg_mc.done visible disabled DOWNLOAD"));
        QVERIFY(!QFile::exists(roots.vimbrel_file("download.xml")));
    }

    // The server stops once the template's document is sent: the failure, no template listed,
    // and no file of it left anywhere.
    void a_template_cut_off_after_its_document_leaves_nothing() {
        LocalServer server;
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue("", "<item label=\"Trip\" data=\"trip_template.sho\"/>"), -1};
        server.routes["/vimbrel/download/templates/trip_template/trip_template.sho"] = {
            own_template(), -1, 0, true};
        e2e::EditorRoots roots;
        Session s = run_editor(roots, server.base(),
                               QString(OPEN_PAGE) +
                                   "settle\nchoose download_pg_mc.category_cp Template\n"
                                   "click download_pg_mc.done\nsettle\nstate\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.msgs(), QStringList{"msg ERROR " + FAILED});
        QVERIFY(s.run.out.contains("] DownloadFailed::"));
        QVERIFY(!roots.list_entries().contains("trip_template.sho"));
        QStringList after = files_under(roots.private_root());
        QVERIFY2(!after.contains("vimbrel/trip_template.sho"), qPrintable(after.join(' ')));
        QVERIFY(after.filter(".vimbrel-download-").isEmpty());
        QVERIFY(after.filter("pic").isEmpty());
        QCOMPARE(s.panel()["visible"].toBool(), false);
        QCOMPARE(s.last()["download_enabled"].toBool(), true);
    }

    // Cancel while the second picture is half way: the figures at that report, then nothing
    // installed, no message, no file of the template left.
    void cancel_during_a_picture() {
        LocalServer server;
        // Beside the template, a templates entry that is no slideshow: a plain file.
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue("",
                      "<item label=\"Trip\" data=\"trip_template.sho\"/>"
                      "<item label=\"Test\" data=\"test_template.fcd\"/>"),
            -1};
        server.routes["/vimbrel/download/templates/test_template.fcd/test_template.fcd"] = {
            "fcd bytes", -1};
        const QString folder = "/vimbrel/download/templates/trip_template/";
        server.routes[folder + "trip_template.sho"] = {own_template(), -1};
        server.routes[folder + "pic0.jpg"] = {QByteArray(1500000, 'a'), -1};
        server.routes[folder + "pic1.jpg"] = {QByteArray(2097152, 'b'), 1048576, 3};
        bool released = false;
        e2e::EditorRoots roots;
        Session s = run_editor(
            roots, server.base(),
            QString(OPEN_PAGE) +
                "settle\nchoose download_pg_mc.category_cp Template\nclick download_pg_mc.done\n"
                "settle 3\nstate\nclick downloader_mc.close_btn\nsettle\nstate\n" +
                OPEN_PAGE +
                "show download_pg_mc.category_cp\nchoose download_pg_mc.item_cp Test\n"
                "click download_pg_mc.done\nsettle\nquit\n",
            [&](const QString& line, QProcess&) {
                // The rest of the picture goes once the editor has shown its half.
                if (line.startsWith('{') && server.holding() && !released) {
                    released = true;
                    QTimer::singleShot(200, &server, [&server] { server.release(); });
                }
            });
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY2(released, qPrintable(s.run.out));
        QCOMPARE(s.states.size(), std::size_t(2));
        // At the last report before the hold, R of 2,097,152 bytes of pic1 after pic0's
        // 1,500,000 (1.4305 MB) of the recorded 3.431: with R = 1,048,577, single
        // "1 / 2 mb", ceil(R / 2097152 * 400) = 201; all roundoff(1.4305 + 1) = "2.431 / 3.431
        // mb", ceil(2.431 / 3.431 * 400) = ceil(283.42) = 284.
        const auto [got, total] = s.last_report("pic1.jpg", 0);
        QCOMPARE(total, qint64(2097152));
        QVERIFY2(got >= 1048576 && got <= 1048579, qPrintable(QString::number(got)));
        const double file_mb = vimbrel::Helper::roundoff(got / MB);
        const double done_mb = vimbrel::Helper::roundoff(1500000 / MB + file_mb);
        const QJsonObject half = s.states[0]["download"].toObject();
        QCOMPARE(half["visible"].toBool(), true);
        QCOMPARE(half["single_text"].toString(), mb_text(file_mb) + " / 2 mb");
        QCOMPARE(half["single_text"].toString(), QString("1 / 2 mb"));
        QCOMPARE(half["all_text"].toString(), mb_text(done_mb) + " / 3.431 mb");
        QCOMPARE(half["all_text"].toString(), QString("2.431 / 3.431 mb"));
        QCOMPARE(half["single_width"].toInt(), int(std::ceil(got / 2097152.0 * 400)));
        QCOMPARE(half["all_width"].toInt(), 284);
        QCOMPARE(s.states[0]["download_enabled"].toBool(), false);
        // Cancelled: no message, the panel gone, downloads possible again, nothing kept.
        const QString fcd = roots.documents_root() + "/vimbrel/download/test_template.fcd";
        QCOMPARE(s.msgs(), QStringList{"msg NOTIFY File downloaded at:<br>" +
                                       QUrl::fromLocalFile(fcd).toString()});
        QCOMPARE(s.panel()["visible"].toBool(), false);
        QCOMPARE(s.last()["download_enabled"].toBool(), true);
        QVERIFY(!roots.list_entries().contains("trip_template.sho"));
        const QStringList after = files_under(roots.private_root());
        QVERIFY2(after.filter(QRegularExpression("trip_template|pic[01]|\\.vimbrel-download-"))
                     .isEmpty(),
                 qPrintable(after.join(' ')));
        // The page opened again asks for no catalogue and keeps its choice; the plain file lands
        // in the downloads.
        QCOMPARE(server.requested.count("/vimbrel/download/download.xml"), 1);
        QVERIFY(s.out.contains("download_pg_mc.category_cp visible enabled Template"));
        QCOMPARE(read_all(fcd), QByteArray("fcd bytes"));
    }

    // Pictures first, then each slide's own music: a slide that continues the music is passed
    // over, a name on two slides is fetched for each. Then the question, and YES opens it.
    void a_template_fetches_pictures_then_each_slides_music() {
        std::vector<vimbrel::SlideSettings> slides(3);
        const char* music[] = {"song.mp3", "Continue", "song.mp3"};
        for (int n = 0; n < 3; ++n) {
            const QString pic = "p" + QString::number(n) + ".png";
            slides[n].media_url = "vimbrel-storage:/vimbrel/rsc/" + pic.toStdString();
            slides[n].media_name = pic.toStdString();
            slides[n].media_bytes = 10;
            slides[n].music_line = music[n];
            if (n != 1) {
                slides[n].music_name = "song.mp3";
                slides[n].music_line = "vimbrel-storage:/vimbrel/rsc/song.mp3";
                slides[n].music_bytes = 4;
            }
        }
        vimbrel::Document doc;
        for (std::size_t n = 0; n < slides.size(); ++n)
            doc.store_slide(n, vimbrel::build_item_children(slides[n]));
        LocalServer server;
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue("", "<item label=\"Three\" data=\"three_template.sho\"/>"), -1};
        const QString folder = "/vimbrel/download/templates/three_template/";
        server.routes[folder + "three_template.sho"] = {QByteArray::fromStdString(doc.to_string()),
                                                        -1};
        QTemporaryDir pictures;
        QByteArray bytes[3];
        for (int n = 0; n < 3; ++n) {
            const QString pic = "p" + QString::number(n) + ".png";
            bytes[n] = read_all(e2e::make_picture(pictures.filePath(pic), 80 + n, 60, Qt::green));
            server.routes[folder + pic] = {bytes[n], -1};
        }

        server.routes[folder + "song.mp3"] = {"song", -1};
        e2e::EditorRoots roots;
        Session s =
            run_editor(roots, server.base(),
                       QString(OPEN_PAGE) +
                           "settle\nchoose download_pg_mc.category_cp Template\n"
                           "click download_pg_mc.done\nsettle\nclick msg.ok_btn\nstate\nquit\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(server.requested,
                 (QStringList{"/vimbrel/download/download.xml", folder + "three_template.sho",
                              folder + "p0.png", folder + "p1.png", folder + "p2.png",
                              folder + "song.mp3", folder + "song.mp3"}));
        QCOMPARE(s.msgs(), QStringList{"msg QUESTION Download Complete.<br><br> TEMPLATE "
                                       "three_template.sho has been installed. Do you want to "
                                       "load it now?"});
        QVERIFY(roots.list_entries().contains("three_template.sho"));
        QCOMPARE(read_all(roots.rsc_file("p2.png")), bytes[2]);
        QCOMPARE(read_all(roots.rsc_file("song.mp3")), QByteArray("song"));
        QVERIFY(s.last()["filename"].toString().startsWith("slideshow_"));
        QCOMPARE(s.last()["items"].toInt(), 3);
        QCOMPARE(s.last()["msg"].toObject()["visible"].toBool(), false);
    }

    // Names from a hostile catalogue or template are refused before anything is asked or
    // written; unreadable catalogues give the connection error without a crash.
    void hostile_names_write_nothing() {
        const QString outside =
            "vimbrel-e2e-escape-" + QString::number(QCoreApplication::applicationPid());
        const QString long_name = QString(300, 'x') + ".mp3";
        const QStringList bad_files = {"../" + outside + ".mp3",
                                       "..\\" + outside + ".mp3",
                                       "/tmp/" + outside + ".mp3",
                                       "C:" + outside + ".mp3",
                                       "sub/" + outside + ".mp3",
                                       "..",
                                       long_name};
        QString items;
        for (int n = 0; n < bad_files.size(); ++n)
            items += QString("<item label=\"bad%1\" data=\"%2\"/>")
                         .arg(n)
                         .arg(QString(bad_files[n]).toHtmlEscaped());
        items += "<item label=\"evil template\" data=\"evil_template.sho\"/>";
        LocalServer server;
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue(items, "<item label=\"Trip\" data=\"../trip_template.sho\"/>"), -1};
        // A template in a good place whose media names climb out of "vimbrel/rsc/".
        server.routes["/vimbrel/download/music_test/evil_template.sho"] = {
            own_template("../../" + outside + ".jpg", "pic1.jpg", "/tmp/" + outside + ".mp3"), -1};
        e2e::EditorRoots roots;
        QString script = QString(OPEN_PAGE) + "settle\n";
        for (int n = 0; n < bad_files.size(); ++n)
            script += QString(
                          "%1choose download_pg_mc.item_cp bad%2\nclick download_pg_mc.done\n"
                          "settle\nclick msg.ok_btn\n")
                          .arg(n ? OPEN_PAGE : "")
                          .arg(n);
        script += QString(OPEN_PAGE) +
                  "choose download_pg_mc.item_cp evil template\nclick download_pg_mc.done\n"
                  "settle\nclick msg.ok_btn\n" +
                  OPEN_PAGE +
                  "choose download_pg_mc.category_cp Template\nclick download_pg_mc.done\n"
                  "settle\nstate\nquit\n";
        Session s = run_editor(roots, server.base(), script);
        QCOMPARE(s.run.exit_code, 0);
        const QStringList msgs = s.msgs();
        QCOMPARE(msgs.size(), bad_files.size() + 2);
        for (int n = 0; n < bad_files.size(); ++n)
            QVERIFY2(msgs[n].startsWith("msg ERROR File cannot be downloaded.<br>The file name is "
                                        "refused: "),
                     qPrintable(msgs[n]));
        QVERIFY2(msgs[bad_files.size()].startsWith(
                     "msg ERROR Download Failed.<br><br>The picture name is refused: "),
                 qPrintable(msgs[bad_files.size()]));
        QVERIFY2(msgs.last().startsWith("msg ERROR File cannot be downloaded.<br>The file name is "
                                        "refused: "),
                 qPrintable(msgs.last()));
        // Only the catalogue and the evil template's document were asked for.
        QCOMPARE(server.requested, (QStringList{"/vimbrel/download/download.xml",
                                                "/vimbrel/download/music_test/evil_template.sho"}));
        QCOMPARE(s.last()["download_enabled"].toBool(), true);
        // Nothing but the roots' own files, and nothing outside them.
        QStringList everything = files_under(roots.dir.path());
        QVERIFY2(everything.filter(outside).isEmpty(), qPrintable(everything.join(' ')));
        QVERIFY2(
            everything.filter(QRegularExpression("^d/|evil|xxxxx|\\.vimbrel-download-")).isEmpty(),
            qPrintable(everything.join(' ')));
        QVERIFY(!QFile::exists("/tmp/" + outside + ".mp3"));
        QVERIFY(!QFile::exists("/tmp/" + outside + ".jpg"));

        // Unreadable catalogues: not XML (cut off; a NUL, which XML cannot hold), too few
        // category elements, an item without data.
        const QByteArray broken[] = {
            "<download><categories><item data='a'/></categories><category>",
            "<download><categories><item label='A' data='a'/></categories>"
            "<category><item label='nul' data='x&#0;y.mp3'/></category></download>",
            "<download><categories><item label='A' data='a'/><item label='B' data='b'/>"
            "</categories><category/></download>",
            "<download><categories><item label='A' data='a'/></categories>"
            "<category><item label='song'/></category></download>",
        };
        for (const QByteArray& text : broken) {
            server.routes["/vimbrel/download/download.xml"] = {text, -1};
            e2e::EditorRoots fresh;
            Session b = run_editor(fresh, server.base(),
                                   QString(OPEN_PAGE) +
                                       "settle\nshow download_pg_mc.done\nclick download_pg_mc.done"
                                       "\nstate\nquit\n");
            QCOMPARE(b.run.exit_code, 0);
            QCOMPARE(b.msgs().size(), 1);
            QVERIFY2(b.msgs()[0].startsWith("msg ERROR Unable to Connect to Server.<br><br>The "
                                            "download catalogue cannot be read: "),
                     qPrintable(b.msgs()[0]));
            QVERIFY(b.out.contains("download_pg_mc.done visible disabled DOWNLOAD"));
            QCOMPARE(b.last()["download_enabled"].toBool(), true);
            QVERIFY(!QFile::exists(fresh.vimbrel_file("download.xml")));
        }
    }

    // A file announced as larger than 2 GiB is refused at its first report, and nothing stays.
    void a_file_over_2_gib_is_refused() {
        LocalServer server;
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue("<item label=\"Huge\" data=\"huge.mp3\"/>", ""), -1};
        LocalServer::Route huge{QByteArray(4096, 'h'), 1024, 3};
        huge.announced = (qint64(2) << 30) + 1;
        server.routes["/vimbrel/download/music_test/huge.mp3"] = huge;
        e2e::EditorRoots roots;
        Session s = run_editor(
            roots, server.base(),
            QString(OPEN_PAGE) + "settle\nclick download_pg_mc.done\nsettle 5\nstate\nquit\n",
            [&](const QString& line, QProcess&) {
                if (line.startsWith("not settled")) server.release();
            });
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.msgs(),
                 QStringList{"msg ERROR Download Failed.<br><br>huge.mp3 is larger than 2 GiB"});
        QCOMPARE(s.last()["download_enabled"].toBool(), true);
        QCOMPARE(files_under(roots.documents_root()), QStringList());
    }

    // A 100 MB track streams to disk: the editor's memory stays within 30 MB of what it was
    // just before the download.
    void a_large_track_keeps_memory_flat() {
        QByteArray big(100 * 1024 * 1024, '\0');
        for (qsizetype n = 0; n < big.size(); n += 4096) big[n] = char(n / 4096);
        LocalServer server;
        server.routes["/vimbrel/download/download.xml"] = {
            catalogue("<item label=\"Big\" data=\"big.mp3\"/>", ""), -1};
        server.routes["/vimbrel/download/music_test/big.mp3"] = {big, 0};
        auto rss_kb = [](qint64 pid) {
            const QString status =
                QString::fromLatin1(read_all("/proc/" + QString::number(pid) + "/status"));
            const auto m = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(status);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        qint64 before = -1, peak = -1, pid = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (pid > 0 && before > 0) peak = std::max(peak, rss_kb(pid));
        });
        sampler.start(5);
        // The answer waits until the editor's memory before it is taken.
        server.on_request = [&](const QString& path) {
            if (!path.endsWith("big.mp3")) return;
            QTimer::singleShot(300, &server, [&] {
                before = rss_kb(pid);
                server.release();
            });
        };
        e2e::EditorRoots roots;
        Session s = run_editor(
            roots, server.base(),
            QString(OPEN_PAGE) + "settle\nclick download_pg_mc.done\nsettle\nstate\nquit\n",
            [&](const QString&, QProcess& p) { pid = p.processId(); });
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.msgs().value(0).startsWith("msg NOTIFY File downloaded at:"));
        QCOMPARE(QFileInfo(roots.documents_root() + "/vimbrel/download/big.mp3").size(),
                 big.size());
        QVERIFY(read_all(roots.documents_root() + "/vimbrel/download/big.mp3") == big);
        QVERIFY(before > 0 && peak > 0);
        qInfo("editor memory: %lld kB before, %lld kB at most during the 100 MB download", before,
              peak);
#ifndef VIMBREL_SANITIZED  // the sanitizers' shadow memory is no user's peak
        QVERIFY2(peak - before < 30 * 1024, qPrintable(QString::number(peak - before) + " kB"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestEditorDownloads)
#include "test_editor_downloads.moc"
