// The share's result in a real browser: a three-slide show uploaded by `vimbrel --actions` to
// the real vimbrel-service, then the viewer link and the embedding link that the share page
// opens, loaded in headless Chromium, play it.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <thread>

#include "browser.h"
#include "editor_roots.h"
#include "service_process.h"

using namespace e2e;

namespace {

// Waits (the first view renders the show) until the page's video has played past `seconds`.
bool plays_past(vimbrel::test::Browser& b, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (b.eval("document.getElementById('show').currentTime").toDouble() > seconds) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace

class TestEditorViewer : public QObject {
    Q_OBJECT

  private slots:
    void the_links_of_an_uploaded_show_play_in_a_browser() {
#ifndef VIMBREL_SERVICE
        QSKIP("the web service is not built");
#else
        ServiceProcess service;
        QVERIFY(service.running());
        EditorRoots roots;
        QFile profile(roots.vimbrel_file("vimbrel_user.xml"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("<user><name>Ann Lee</name><email>ann@example.org</email></user>");
        profile.close();
        roots.write_slideshow("sea_trip", {roots.picture_slide("a.jpg", 640, 400, Qt::darkCyan),
                                           roots.picture_slide("b.jpg", 640, 400, Qt::darkRed),
                                           roots.picture_slide("c.jpg", 640, 400, Qt::darkGreen)});
        roots.write_list({"sea_trip.sho"});
        const QString script = roots.dir.filePath("share.txt");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "click all_icons_mc.open_btn\ntile sea_trip.sho\nclick all_icons_mc.share_btn\n"
            "settle\nclick share_pg_mc.other_btn\nclick share_pg_mc.embed_btn\n");
        f.close();
        const Run r =
            run_program(QStringLiteral(VIMBREL_EDITOR),
                        {"--storage", roots.private_root(), "--documents", roots.documents_root(),
                         "--service", service.base(), "--actions", script});
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(!r.out.contains("msg ERROR"), qPrintable(r.out));
        static const QRegularExpression open_line("^open (\\S+)$",
                                                  QRegularExpression::MultilineOption);
        QStringList links;
        for (auto it = open_line.globalMatch(r.out); it.hasNext();) links << it.next().captured(1);
        QCOMPARE(links.size(), 2);

        vimbrel::test::Browser browser;
        QVERIFY2(browser.ok(), "headless Chromium did not start");
        // The viewer page shows the title with its first "_" as a blank and the user's name;
        // the embedding page its caption.
        const std::pair<const char*, const char*> shown[] = {
            {"document.getElementById('title').textContent", "sea trip"},
            {"document.getElementById('caption').textContent", "SLIDESHOW_sea_trip by Ann Lee"}};
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(browser.navigate(links[i].toStdString()), qPrintable(links[i]));
            QVERIFY2(plays_past(browser, 2.0), qPrintable(links[i]));
            QCOMPARE(browser.eval(shown[i].first).toString(), QString(shown[i].second));
        }
        QCOMPARE(browser.fired(), 0);
#endif
    }
};

QTEST_MAIN(TestEditorViewer)
#include "test_editor_viewer.moc"
