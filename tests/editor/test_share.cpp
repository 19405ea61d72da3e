// The share in the editor against a local HTTP server: the two bars at every progress report
// worked out from the recorded sizes, the existence check's two tries and its address, a stall,
// a chain stopped by a vanished file, no profile; and the share page's links.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>
#include <QUrlQuery>
#include <cmath>
#include <map>

#include "document/document.h"
#include "editor/online/network_client.h"
#include "editor/online/share.h"
#include "editor/online/share_links.h"
#include "editor_rig.h"
#include "http_fixture.h"

using vimbrel::editor::EditorMain;
using vimbrel::editor::EditorSettings;
namespace online = vimbrel::editor::online;

namespace {

// Sizes are counted in units of 1048576 bytes, so a file of 1572864 bytes is 1.5 MB.
constexpr double MB = 1024.0 * 1024.0;

// Makes the missing folders as well, and fills the file with "size" equal bytes. If the file
// cannot be opened the returned path is empty.
QString make_file(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray(size, 'v'));
    return path;
}

// A slide of a file in "vimbrel/rsc/" recorded with `recorded` bytes; music likewise.
vimbrel::SlideSettings slide(EditorRig& rig, const QString& name, qint64 real, qint64 recorded,
                             const QString& music = {}, qint64 music_real = 0,
                             qint64 music_recorded = 0) {
    // The size on disk and the size recorded in the document are given separately, so that a test
    // can make them disagree.
    vimbrel::SlideSettings s;
    make_file(rig.vimbrel_file("rsc/" + name), real);
    s.media_url = ("vimbrel-storage:/vimbrel/rsc/" + name).toStdString();
    s.media_name = name.toStdString();
    s.media_bytes = recorded;
    s.is_video = name.endsWith(".mp4");
    // "Continue" carries on the music of an earlier slide: no file is made and no name or size is
    // recorded, so the slide adds no music to upload.
    if (music == "Continue") {
        s.music_line = "Continue";
        s.music_cont = true;
    } else if (!music.isEmpty()) {
        make_file(rig.vimbrel_file("rsc/" + music), music_real);
        s.music_line = ("vimbrel-storage:/vimbrel/rsc/" + music).toStdString();
        s.music_name = music.toStdString();
        s.music_bytes = music_recorded;
    } else {
        s.music_line = "No Music Selected";
    }
    return s;
}

void open_document(EditorRig& rig, const QString& name,
                   const std::vector<vimbrel::SlideSettings>& slides) {
    // The slides are stored from index 0 on, so with three slides the editor then stands at index
    // 3, one past the last.
    vimbrel::Document doc;
    for (std::size_t i = 0; i < slides.size(); ++i)
        doc.store_slide(i, vimbrel::build_item_children(slides[i]));
    rig.editor->savedXML = doc;
    rig.editor->item_id = int(slides.size());  // a new, empty slide is shown
    rig.editor->set_slideshow_name(name);
}

// The requests of the share (the editor also asks for its house advert at start).
QList<HttpFixture::Received> share_requests(const HttpFixture& server) {
    // Keeps the order in which the requests arrived; the tests below rely on it when they pick
    // requests by index.
    QList<HttpFixture::Received> out;
    for (const auto& r : server.received)
        if (r.path.startsWith("/vimbrel/users/")) out << r;
    return out;
}

// Waits up to 20 seconds in real time, and the result tells whether the work ended within it.
bool settle(EditorRig& rig) {
    return rig.editor->network().wait_until_settled(20000);
}

// Rounds with the program's own helper. The expected figures have to be rounded at the same steps
// as the panel's, or the texts could differ in the last digit.
double round3(double v) {
    return vimbrel::Helper::roundoff(v);
}

// Writes as few digits as the number needs: 3 gives "3" and 1.5 gives "1.5", without trailing
// zeros.
QString shortest(double v) {
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

// One progress report, together with the upload panel's state as it stood when the report came.
struct Report {
    QString file;
    qint64 sent, total;
    QJsonObject upload;
};

}  // namespace

class TestShare : public QObject {
    Q_OBJECT

  private slots:
    void the_bars_follow_every_report_and_stay_within_their_width() {
        HttpFixture server;
        EditorRig rig;
        // Set before the start, so the editor uses the local server from its first request on.
        rig.settings.service_base = server.base();
        // The check finds nothing: the upload starts after its second try.
        server.answer = [](const HttpFixture::Received& r) {
            return r.method == "GET" ? 404 : 200;
        };
        rig.write_profile(
            "<user><name>Ann</name><email>ann@example.org</email><key>k0123456789abcdefk</key></"
            "user>");
        rig.start();
        // The music is recorded as 0.5 MB but is 2 MB: the all-files bar would pass its end.
        open_document(rig, "bars",
                      {slide(rig, "pic1.jpg", 1572864, 1572864, "song.mp3", 2097152, 524288),
                       slide(rig, "pic2.jpg", 3145728, 3145728, "Continue"),
                       slide(rig, "clip.mp4", 1048576, 1048576)});
        std::vector<Report> reports;
        // The state is read inside the signal's handler, so each report is paired with the bars of
        // that moment and not with those of a later one. The first seven characters cut from the
        // label are "upload ", which leaves the file's name.
        QObject::connect(
            &rig.editor->network(), &online::NetworkClient::transfer_progress,
            [&](const QString& label, qint64 s, qint64 t) {
                const QJsonObject state =
                    QJsonDocument::fromJson(rig.editor->state_json().toUtf8()).object();
                reports.push_back({label.mid(7), s, t, state["upload"].toObject()});
            });
        QVERIFY(rig.click("all_icons_mc.share_btn"));
        QVERIFY(settle(rig));

        // Two checks at the show's address, then one POST per file.
        const auto received = share_requests(server);
        // The five files are the document, three slides' media and one piece of music. The slide
        // that continues the music adds none.
        QCOMPARE(received.size(), 2 + 5);
        // The address is built from the profile's e-mail: its "@" becomes "__", and its first two
        // letters in upper case name the two index folders.
        for (int i : {0, 1}) {
            QCOMPARE(received[i].method, QByteArray("GET"));
            QCOMPARE(received[i].path,
                     QByteArray("/vimbrel/users/indexed/A/N/ann__example.org/bars/bars.sho"));
        }
        // Index 2 is the first POST, the document itself. After it come the two pictures at 3 and
        // 4, the video at 5 and the music at 6, so music goes after all the slides' media.
        QVERIFY(received[2].body.contains("name=\"Key\"\r\n\r\nk0123456789abcdefk\r\n"));
        QVERIFY(received[2].body.contains("name=\"Email\"\r\n\r\nann__example.org\r\n"));
        QVERIFY(received[5].body.contains("name=\"FType\"\r\n\r\nvideo\r\n"));
        QVERIFY(received[6].body.contains("name=\"FType\"\r\n\r\naudio\r\n"));

        // The figures by hand: megabytes of the completed files (recorded sizes) plus the file
        // in transfer, against the recorded total.
        const double doc_mb = round3(QFileInfo(rig.vimbrel_file("bars.sho")).size() / MB);
        // The recorded sizes per slide: 1.5 MB of picture and 0.5 MB of music make 2, then 3 and
        // 1, and the document's own size comes on top.
        const double target = round3(2 + 3 + 1 + doc_mb);
        // What was complete before each file began, in the order of sending: the document, then
        // 1.5, then 1.5 + 3 = 4.5, then 4.5 + 1 = 5.5 MB, each with the document added.
        const std::map<QString, double> before = {{"bars.sho", 0},
                                                  {"pic1.jpg", doc_mb},
                                                  {"pic2.jpg", round3(doc_mb + 1.5)},
                                                  {"clip.mp4", round3(doc_mb + 4.5)},
                                                  {"song.mp3", round3(doc_mb + 5.5)}};
        // At least one report for each of the five files.
        QVERIFY(reports.size() >= 5);
        bool clamped = false;
        for (const Report& r : reports) {
            // Checked first because the lookup below throws for a name that is not in the map.
            QVERIFY2(before.count(r.file), qPrintable(r.file));
            const double file_mb = round3(r.sent / MB), total_mb = round3(r.total / MB);
            const double done = round3(before.at(r.file) + file_mb);
            // Leaving the small document aside, the song ends at 5.5 + 2 = 7.5 MB of 6, which
            // gives a width of about 500 for a bar that is 400 wide.
            const int all = int(std::ceil(done / target * 400));
            // The single bar is worked out from the plain byte counts, the all-files bar from
            // rounded megabytes. Both are rounded up to whole units: half of a file gives 200.
            QCOMPARE(r.upload["single_width"].toInt(),
                     int(std::ceil(double(r.sent) / r.total * 400)));
            QCOMPARE(r.upload["all_width"].toInt(), std::min(all, 400));
            QCOMPARE(r.upload["single_text"].toString(),
                     shortest(file_mb) + " / " + shortest(total_mb) + " mb");
            // Only the bar is held at its end. The text goes on counting and may show more than
            // the total.
            QCOMPARE(r.upload["all_text"].toString(),
                     shortest(done) + " / " + shortest(target) + " mb");
            QVERIFY(r.upload["visible"].toBool());
            QCOMPARE(r.upload["filename"].toString(), QString("UPLOADING bars"));
            if (all > 400) clamped = true;
        }
        // Without a report beyond the end, the limit of 400 would never have been put to the test.
        QVERIFY(clamped);
        // The last report of the second picture, written out: 3 MB of 3 MB, after 1.5 MB and
        // the document.
        auto last_of = [&](const QString& f) {
            // There is no early exit from the loop, so the last match is kept. The pointer goes
            // into "reports", which no longer grows once the share has settled.
            const Report* found = nullptr;
            for (const Report& r : reports)
                if (r.file == f) found = &r;
            return found;
        };
        const Report* p2 = last_of("pic2.jpg");
        QVERIFY(p2 && p2->sent == 3145728 && p2->total == 3145728);
        QCOMPARE(p2->upload["single_width"].toInt(), 400);
        QCOMPARE(p2->upload["single_text"].toString(), QString("3 / 3 mb"));
        // The second picture's 3 MB are added to the 1.5 MB of the first, which makes 4.5 MB
        // besides the document.
        QCOMPARE(p2->upload["all_text"].toString(),
                 shortest(round3(doc_mb + 4.5)) + " / " + shortest(target) + " mb");
        // The end: the panel is hidden, sharing enabled again, no message.
        const QJsonObject end = QJsonDocument::fromJson(rig.editor->state_json().toUtf8()).object();
        QVERIFY(end["share_enabled"].toBool());
        QVERIFY(!end["upload"].toObject()["visible"].toBool());
        QCOMPARE(rig.messages.back().second, QString("Processing.... <br><br> Please be patient!"));
    }

    void a_stalled_upload_and_a_vanished_file_end_the_share() {
        HttpFixture server;
        EditorRig rig;
        rig.settings.service_base = server.base();
        // Empty during the first share, so nothing is deleted then. The server's answer reads it
        // by reference, and setting it later arms the deletion for the second share.
        QString vanish;
        server.answer = [&](const HttpFixture::Received& r) {
            if (r.method == "GET") return 404;
            if (!vanish.isEmpty()) QFile::remove(vanish);
            // The picture's name is looked for as a form field's file name, so only its own upload
            // is left without an answer (-1). The document, sent before it, gets its 200.
            return r.body.contains("filename=\"stall.jpg\"") ? -1 : 200;
        };
        rig.write_profile();
        rig.start();
        // With this limit a transfer that makes no headway is given up after 400 ms, well within
        // the time settle() allows.
        rig.editor->network().set_stall_ms(400);
        open_document(rig, "s", {slide(rig, "stall.jpg", 1000, 1000)});
        QVERIFY(rig.click("all_icons_mc.share_btn"));
        QVERIFY(settle(rig));
        QCOMPARE(rig.messages.back().second,
                 QString("Upload  Failed. Possible Reasons:<br><br>Internet Connection Not "
                         "Available.<br>The Server might be Down."));
        QVERIFY(rig.editor->share().share_enabled());
        QVERIFY(!rig.seen("uploader_mc"));

        // A picture deleted while the document goes: the chain stops, the panel goes.
        rig.messages.clear();
        rig.wait(3);
        open_document(rig, "v", {slide(rig, "a.jpg", 1000, 1000), slide(rig, "b.jpg", 1000, 1000)});
        // Set only after the slide's file has been made. The first POST, the document's, then
        // deletes it, while a.jpg is still to be sent before its turn comes.
        vanish = rig.vimbrel_file("rsc/b.jpg");
        QVERIFY(rig.click("all_icons_mc.share_btn"));
        QVERIFY(settle(rig));
        QVERIFY(rig.editor->share().share_enabled());
        QVERIFY(!rig.seen("uploader_mc"));
        // The missing file is reported in the log, while the checks above show that the share
        // still cleans up: the button works again and the panel is gone.
        QVERIFY(rig.log.join('\n').contains("Unexpected Error"));
    }

    void a_refused_sender_is_a_security_failure() {
        HttpFixture server;
        EditorRig rig;
        rig.settings.service_base = server.base();
        // The checks find nothing, so the upload begins, and its first POST is refused with 401.
        server.answer = [](const HttpFixture::Received& r) {
            return r.method == "GET" ? 404 : 401;
        };
        rig.write_profile();
        rig.start();
        open_document(rig, "s", {slide(rig, "a.jpg", 1000, 1000)});
        QVERIFY(rig.click("all_icons_mc.share_btn"));
        QVERIFY(settle(rig));
        QCOMPARE(rig.messages.back().second, QString("Upload  Failed.<br> Security Error"));
        // The log is a list of lines, so this asks for a whole line equal to this text and not for
        // a part of one.
        QVERIFY(rig.log.contains("Security Error:401"));
        QCOMPARE(share_requests(server).size(), 3);  // two checks, the document: nothing after it
        QVERIFY(rig.editor->share().share_enabled());
        QVERIFY(!rig.seen("uploader_mc"));
    }

    void without_a_profile_the_share_asks_for_one() {
        HttpFixture server;
        EditorRig rig;
        rig.settings.service_base = server.base();
        rig.start();  // no profile: the register panel is up
        QVERIFY(rig.click("all_icons_mc.share_btn"));
        QVERIFY(settle(rig));
        QVERIFY(rig.seen("reg_mc"));
        QVERIFY(rig.editor->share().share_enabled());
        // Not even the existence check is sent, since its address needs the profile's e-mail.
        QVERIFY(share_requests(server).isEmpty());
    }

    // The folders come from the first two characters of the user's directory name. If either is
    // missing or is not a letter or digit, both folders are "0".
    void index_prefixes_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("two lower-case letters") << "ann@x.org"
                                                << "indexed/A/N/";
        QTest::newRow("digits") << "42@x"
                                << "indexed/4/2/";
        QTest::newRow("leading underscore") << "_a@x"
                                            << "indexed/0/0/";
        QTest::newRow("leading full stop") << ".a@x"
                                           << "indexed/0/0/";
        QTest::newRow("one character") << "a"
                                       << "indexed/0/0/";
        // "a@x" becomes "a__x" first, so its second character is an underscore and not the "@".
        QTest::newRow("at sign second: __ follows") << "a@x"
                                                    << "indexed/0/0/";
    }

    void index_prefixes() {
        QFETCH(QString, email);
        QFETCH(QString, prefix);
        // The prefix is taken from the directory name, not from the address as entered, so the two
        // functions have to be called in this order.
        QCOMPARE(online::index_prefix(online::user_dir_of(email)), prefix);
    }

    void the_share_page_links() {
        EditorRig rig;
        // No server is started here: the links are only collected in rig.opened and compared as
        // text.
        rig.settings.service_base = "http://127.0.0.1:9";
        rig.write_profile("<user><name>Ann &amp; Bo Lee</name><email>ann@x.org</email></user>");
        rig.start();
        // "w" is the separator that the viewer's address puts between the four parts of its id:
        // the user's directory, the show's name, the file's name and the title.
        const QString base = "http://127.0.0.1:9", w = "Vq7x3Kb";
        // Only the first underscore of the name becomes a space in the title, while the embedding
        // title keeps the name as it is after its prefix. Without a name both titles say
        // "Untitled", but the folder stays empty and the file is just ".sho".
        const struct {
            QString name, title, embed_title;
        } names[] = {{"my_trip_2012", "my trip_2012", "SLIDESHOW_my_trip_2012"},
                     {"", "Untitled", "SLIDESHOW_Untitled"}};
        for (const auto& n : names) {
            rig.editor->set_slideshow_name(n.name);
            rig.opened.clear();
            rig.editor->Msgbox("Processing.... <br><br> Please be patient!", EditorMain::NOTIFY);
            // The order of the handlers fixes the indexes used below: 0 is Facebook, 1 Twitter, 2
            // e-mail, 3 the plain link and 4 the embedding page.
            for (auto handler :
                 {&EditorMain::on_facebook_btn, &EditorMain::on_twitter_btn,
                  &EditorMain::on_email_btn, &EditorMain::on_other_btn, &EditorMain::on_embed_btn})
                (rig.editor.get()->*handler)();
            QVERIFY(!rig.editor->msg().showing());  // each closes the message box
            QCOMPARE(rig.opened.size(), std::size_t(5));
            // Spaces are the only characters in these titles that need encoding.
            QString title_enc = n.title;
            title_enc.replace(' ', "%20");
            const QString viewer = base + "/vimbrel/users/twitter.php?id=ann__x.org" + w + n.name +
                                   w + n.name + ".sho" + w + title_enc;
            // The inner address is a value of the outer query, so its ":", "?", "=" and "&" are
            // escaped while its slashes stay.
            QCOMPARE(
                rig.opened[0].toString(QUrl::FullyEncoded),
                "https://www.facebook.com/sharer.php?src=bm&v=4&i=1299749236&u=https%3A//"
                "apps.facebook.com/vimbreltwo/index.php%3Fuser_dir%3Dann__x.org%26file_dir%3D" +
                    n.name + "%26fcd_name%3D" + n.name +
                    ".sho%26user_name%3DAnn%20%26%20Bo%20Lee"
                    "%26title%3D" +
                    title_enc);
            QCOMPARE(rig.opened[1].toString(QUrl::FullyEncoded),
                     "https://twitter.com/intent/tweet?url=" + viewer);
            // There is no addressee, so the mail program leaves that to the user. Each %0D%0A is a
            // line break in the body, and two of them leave an empty line.
            QCOMPARE(rig.opened[2].toString(QUrl::FullyEncoded),
                     "mailto:?subject=SlideShow%20::%20" + n.name + ".sho&body=" + viewer +
                         "%0D%0A%0D%0AHi,%0D%0A%0D%0ACheck%20the%20link%20above.%20I've%20created"
                         "%20a%20live%20slideshow%20using%20Vimbrel%20App%20on%20my%20phone.");
            QCOMPARE(rig.opened[3].toString(QUrl::FullyEncoded), viewer);
            // The embedding page gets the name whole: its "&" cannot split the query.
            QCOMPARE(rig.opened[4].toString(QUrl::FullyEncoded),
                     base + "/vimbrel/users/embed.php?user_dir=ann__x.org&file_dir=" + n.name +
                         "&fcd_name=" + n.name +
                         ".sho&user_name=Ann%20%26%20Bo%20Lee&title=" + n.embed_title);
            // Reads the name back as the receiving page would: the encoded "&" has to come out as
            // part of the value.
            QCOMPARE(QUrlQuery(rig.opened[4]).queryItemValue("user_name", QUrl::FullyDecoded),
                     QString("Ann & Bo Lee"));
        }
    }

    void facebook_escaping() {
        // The same result as JavaScript's escape(): letters, digits and "@*_+-./" stay, other
        // characters up to 255 become two hex digits (é is %E9), and those above become %u with
        // four (the euro sign is %u20AC).
        QCOMPARE(online::facebook_escape("aZ09@*_+-./:?=& é\u20ac"),
                 QString("aZ09@*_+-./%3A%3F%3D%26%20%E9%u20AC"));
    }
};

QTEST_MAIN(TestShare)
#include "test_share.moc"
