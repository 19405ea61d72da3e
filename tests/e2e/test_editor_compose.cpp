// Composing slideshows in the editor through `vimbrel --actions`: media intake, the thumb holder,
// storing and restoring slides, navigation, slide order and deletion, drops and the preview.
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"

namespace {

// Builds an action script out of small text pieces for each test, runs the editor on it and checks
// its answers, its document and the files it stored. pick(), swap() and three_slides() return
// script text, and nothing happens until editor() runs it and sorts the output into a Session.
// init() wipes the private root and registers a user before each test or data row, while the media
// folder filled by initTestCase() stays for the whole run. Two tests also play the working copy
// that the preview wrote through the render tool and compare or inspect the result.
struct Session {
    e2e::Run run;
    // A `state` answer is kept here too, as its raw JSON line, besides its parsed form in
    // `states`.
    QStringList out;                  // lines that are not log lines
    std::vector<QJsonObject> states;  // each `state` answer, in order
    // Without any answer this is an empty object, whose fields read as 0, false or an empty
    // string; states.at(i) throws instead when the script gave too few answers.
    QJsonObject last() const { return states.empty() ? QJsonObject() : states.back(); }
    QString document() const { return last()["document"].toString(); }
    // The described control line of `name`, or empty.
    QString shown(const QString& name) const {
        // The blank after the name keeps a longer name with the same beginning from matching.
        // `show` answers with the name as the script wrote it, so the same spelling must be used
        // here. When a control was shown several times this is the first answer; look in `out` for
        // later ones.
        for (const QString& l : out)
            if (l.startsWith(name + " ")) return l;
        return {};
    }
};

// Has the shape of the `thumb` object in a `state` answer, so the two compare as whole objects.
// The numbers are in the thumb holder's own coordinates, where the holder measures 400 by 240.
QJsonObject rect(double x, double y, double w, double h) {
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

}  // namespace

class TestEditorCompose : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // This folder lies beside the private root, not in it, so init() leaves it alone. A file made
    // by one test is still there for the next, so two tests that need different contents must use
    // different names.
    QString media(const QString& name) const { return dir_.filePath("media/" + name); }
    // The place of the editor's own copies. The argument is the cleaned name: ask for
    // My_Photo__1_.jpg, not for the name of the original.
    QString rsc(const QString& name) const { return dir_.filePath("private/vimbrel/rsc/" + name); }

    Session editor(const QString& script) {
        const QString file = dir_.filePath("actions.txt");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the script");
        f.write(script.toUtf8());
        // Without closing, the end of the script might still sit in this process's buffer when the
        // editor reads the file.
        f.close();
        Session s;
        s.run = e2e::run_program(QStringLiteral(VIMBREL_EDITOR),
                                 {"--storage", dir_.filePath("private"), "--documents",
                                  dir_.filePath("documents"), "--actions", file});
        for (const QString& line : s.run.out_lines()) {
            // Log and rect lines would get in the way of tests on the first line or on a count of
            // lines. They remain in run.out_lines(), where the preview and stage tests read them.
            if (line.startsWith('[') || e2e::is_rect_line(line)) continue;
            s.out << line;
            if (line.startsWith('{'))
                s.states.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
        }
        return s;
    }

    // The lines that pick `path` as the slide's picture through the media page.
    static QString pick(const QString& path, const char* button = "browse_image_btn") {
        // The answer comes before the click because the click is what uses it up. The quotes hold
        // a path with blanks together, and one arg() call for both values keeps a percent sign in
        // the path from being taken for a place to fill in.
        return QString("click all_icons_mc.browse_btn\nanswer \"%1\"\nclick media_pg_mc.%2\n")
            .arg(path, button);
    }
    // The counterpart of pick() for a stored slide that has its picture: there swap_btn opens the
    // media page. On an empty new slide that button cannot be clicked.
    static QString swap(const QString& path) {
        return QString(
                   "click all_icons_mc.swap_btn\nanswer \"%1\"\nclick "
                   "media_pg_mc.browse_image_btn\n")
            .arg(path);
    }
    // Three stored slides A, B, C (pictures a.png, b.png, c.png), the editor on the new slide.
    QString three_slides() {
        // OK stores the slide and moves on to a new empty one, so the next pick fills the
        // following slide. The slides get the ids 0, 1 and 2.
        QString s;
        for (const char* n : {"a", "b", "c"})
            s += pick(media(QString(n) + ".png")) + "click all_icons_mc.ok_btn\n";
        return s;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The sizes matter to the expected rectangles: 800 by 600 is 4:3 and differs from the
        // holder's shape, while 1000 by 600 is 5:3, exactly the shape of 400 by 240.
        QVERIFY(!e2e::make_picture(media("My Photo (1).jpg"), 800, 600, Qt::red).isEmpty());
        QVERIFY(!e2e::make_picture(media("wide.png"), 1000, 600, Qt::green).isEmpty());
        for (const char* n : {"a", "b", "c"})
            QVERIFY(!e2e::make_picture(media(QString(n) + ".png"), 400, 300, Qt::blue).isEmpty());
        // The extension is one the editor accepts, so the file gets past the check of its kind and
        // fails later, when it is decoded.
        QFile bad(media("broken.jpg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture at all");
    }

    void init() {
        // Runs before each data row as well, so slides, copies and numbered slideshows of an
        // earlier row cannot satisfy or disturb the next one.
        QDir(dir_.filePath("private")).removeRecursively();
        // A registered user: the register panel does not stand in the way.
        QDir().mkpath(dir_.filePath("private/vimbrel"));
        QFile profile(dir_.filePath("private/vimbrel/vimbrel_user.xml"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // The file object closes when init() returns, so the profile is on disk before a test
        // starts the editor.
        profile.write("<user><name>Ann</name><email>ann@example.org</email></user>");
    }

    void a_picked_picture_is_copied_under_its_cleaned_name() {
        // Blanks and brackets each turn into an underscore of their own. In "My Photo (1).jpg" the
        // blank and the opening bracket before the 1 give two in a row and the closing one gives a
        // third: My_Photo__1_.jpg.
        Session s = editor(pick(media("My Photo (1).jpg")) + "click all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(QFile::exists(rsc("My_Photo__1_.jpg")));
        QCOMPARE(QFileInfo(rsc("My_Photo__1_.jpg")).size(),
                 QFileInfo(media("My Photo (1).jpg")).size());
        // The document must record the size in bytes of the picked file, the cleaned name and a
        // vimbrel-storage: path, not the place the picture came from.
        const QString size = QString::number(QFileInfo(media("My Photo (1).jpg")).size());
        QVERIFY2(s.document().contains("<path size=\"" + size +
                                       "\" name=\"My_Photo__1_.jpg\">vimbrel-storage:/vimbrel/rsc/"
                                       "My_Photo__1_.jpg</path>"),
                 qPrintable(s.document()));
        QVERIFY(s.out.contains("msg SUCCESS Nice! <br><br> Lets create the next slide!"));
        // OK has moved the editor on to an empty new slide, for which there is no thumb rectangle.
        QCOMPARE(s.last()["thumb"], QJsonValue());
    }

    // Phones name their clips in upper case; a file of no known kind is refused, and neither
    // closes the slideshow as corrupt.
    void extensions_in_any_case_and_files_of_no_kind() {
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        QVERIFY(!e2e::make_clip(media("PXL_0001.MP4"), 1.0).isEmpty());
        QVERIFY(!e2e::make_clip(media("IMG_0001.MOV"), 1.0).isEmpty());
        QFile notes(media("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("a shopping list");
        notes.close();
        // The answers in order: before any pick, after the refused text file, with the MP4, with
        // the MOV, and after storing both. The MP4 is picked without clicking browse_btn first,
        // since a second click on it would close the page that is still open. It also goes through
        // the picture button, so the kind has to come from the file and not from the button.
        Session s =
            // The refused file leaves the media page open for the next pick.
            editor("state\n" + pick(media("notes.txt")) + "state\nanswer \"" +
                   media("PXL_0001.MP4") + "\"\nclick media_pg_mc.browse_image_btn\n" +
                   "wait 0.5\nstate\n" + "click all_icons_mc.ok_btn\n" +
                   pick(media("IMG_0001.MOV"), "browse_video_btn") +
                   "wait 0.5\nstate\nclick all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        const QString name = s.states.at(0)["filename"].toString();
        QVERIFY(s.out.contains(
            "msg ERROR Only pictures, videos and music can be used:<br><br>notes.txt"));
        // The holder's content reads 0 when it is empty and 2 when it holds a video.
        QCOMPARE(s.states.at(1)["thumb_holder_content"].toInt(), 0);
        QCOMPARE(s.states.at(1)["active_page"].toInt(), 8);  // the media page stays open
        QCOMPARE(s.states.at(2)["thumb_holder_content"].toInt(), 2);
        QCOMPARE(s.states.at(3)["thumb_holder_content"].toInt(), 2);
        QVERIFY(s.out.filter("This Slideshow is corrupt").isEmpty());
        // A slideshow closed as corrupt is followed by a new one with another name, so an
        // unchanged name shows that this did not happen.
        QCOMPARE(s.last()["filename"].toString(), name);
        // A video slide carries Yes in reserved1; two of them means that both clips were stored as
        // videos.
        QCOMPARE(s.document().count(">Yes</reserved1>"), 2);
        QVERIFY(s.document().contains("name=\"PXL_0001.MP4\""));
        QVERIFY(s.document().contains("name=\"IMG_0001.MOV\""));
    }

    void fit_fill_and_alignment_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QJsonObject>("thumb");
        QTest::addColumn<bool>("crop");
        QTest::addColumn<double>("align_x");
        QTest::addColumn<double>("align_y");
        // Fitting takes the smaller scale: 400/800 is 0.5 and 240/600 is 0.4, so 0.4 gives 320 by
        // 240. The 80 left over in width are halved, hence x is 40.
        QTest::newRow("4:3 fitted, centred") << "My Photo (1).jpg"
                                             << "" << rect(40, 0, 320, 240) << false << 0.0 << 0.0;
        // Filling takes the larger scale, 0.5, which gives 400 by 300, 60 more than the holder's
        // height. An upward swipe sets the vertical alignment to 1, the bottom edge, so y is 240 -
        // 300 = -60.
        QTest::newRow("4:3 filled, bottom edge") << "My Photo (1).jpg"
                                                 << "check slide_pg_mc.crop yes\nswipe 0 -1\n"
                                                 << rect(0, -60, 400, 300) << true << 0.0 << 1.0;
        // Both scales are 0.4 for this picture, so it covers the holder exactly. The next row
        // fills it instead and gets the same rectangle; just the crop flag differs.
        QTest::newRow("5:3 fitted") << "wide.png"
                                    << "" << rect(0, 0, 400, 240) << false << 0.0 << 0.0;
        QTest::newRow("5:3 filled") << "wide.png"
                                    << "pinch apart\n"
                                    << rect(0, 0, 400, 240) << true << 0.0 << 0.0;
        // The first swipe to the right takes the alignment from 0 to -1, and the second must leave
        // it there, as that is the end of the range. The width fits exactly, so x stays 0, and the
        // untouched vertical axis stays centred at -30.
        QTest::newRow("two swipes right") << "My Photo (1).jpg"
                                          << "check slide_pg_mc.crop yes\nswipe 1 0\nswipe 1 0\n"
                                          << rect(0, -30, 400, 300) << true << -1.0 << 0.0;
        // The alignment is recorded as -1 although the rectangle does not move: a fitted 4:3
        // picture is narrower than the holder and has nothing hidden to bring into view.
        QTest::newRow("swipe on a smaller axis stays centred")
            << "My Photo (1).jpg"
            << "swipe 1 0\n"
            << rect(40, 0, 320, 240) << false << -1.0 << 0.0;
        // The downward swipe would put the top edge at y 0. The pinch after it must reset the
        // alignment, which shows as y -30, half of the 60 that stick out.
        QTest::newRow("pinch apart fills and centres")
            << "My Photo (1).jpg"
            << "swipe 0 1\npinch apart\n"
            << rect(0, -30, 400, 300) << true << 0.0 << 0.0;
        // The reset works in the other direction too: the swipe made while the picture filled the
        // holder must not survive the return to fitting.
        QTest::newRow("pinch together fits again") << "My Photo (1).jpg"
                                                   << "pinch apart\nswipe 0 -1\npinch together\n"
                                                   << rect(40, 0, 320, 240) << false << 0.0 << 0.0;
        QTest::newRow("a second step of one pinch changes nothing")
            << "My Photo (1).jpg"
            << "pinch apart\npinch apart\n"
            << rect(0, -30, 400, 300) << true << 0.0 << 0.0;
    }

    void fit_fill_and_alignment() {
        QFETCH(QString, picture);
        QFETCH(QString, actions);
        QFETCH(QJsonObject, thumb);
        QFETCH(bool, crop);
        QFETCH(double, align_x);
        QFETCH(double, align_y);
        // The crop box is set before the picture arrives: a new picture follows it.
        const bool crop_first = actions.startsWith("check slide_pg_mc.crop");
        // The first line of the row's actions moves in front of the pick, and mid() passes on what
        // follows it. For the bottom edge row the script becomes the check, the pick and then
        // "swipe 0 -1".
        QString script = crop_first ? "check slide_pg_mc.crop yes\n" + pick(media(picture)) +
                                          actions.mid(actions.indexOf('\n') + 1)
                                    : pick(media(picture)) + actions;
        // The first `state` looks at the slide before it is stored, the second at the document
        // after OK; document() reads the second.
        Session s = editor(script + "state\nclick all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        const QJsonObject st = s.states.at(0);
        QCOMPARE(st["thumb"].toObject(), thumb);
        QCOMPARE(st["crop"].toBool(), crop);
        QCOMPARE(st["HolderAlignX"].toDouble(), align_x);
        QCOMPARE(st["HolderAlignY"].toDouble(), align_y);
        QVERIFY2(s.document().contains(QString("crop=\"%1\"").arg(crop ? "Yes" : "No")),
                 qPrintable(s.document()));
        // arg() writes whole doubles without decimals, so -1.0 is looked for as "-1" and 0.0 as
        // "0", the form used in the document.
        QVERIFY(s.document().contains(
            QString("alignx=\"%1\" aligny=\"%2\"").arg(align_x).arg(align_y)));
    }

    void gestures_without_a_picture_and_the_camera_without_one() {
        // This machine has no camera: its button reports the camera's error.
        Session s = editor(
            "swipe 1 1\npinch apart\nstate\nclick all_icons_mc.browse_btn\n"
            "click media_pg_mc.camera_btn\n");
        QVERIFY(s.out.contains("msg ERROR Camera Error"));
        // With a picture in the holder the same swipe and pinch would change the alignment and the
        // crop flag. On an empty slide they must leave no trace that the next picture would
        // inherit.
        QCOMPARE(s.last()["HolderAlignX"].toDouble(), 0.0);
        QCOMPARE(s.last()["crop"].toBool(), false);
        QCOMPARE(s.last()["thumb"], QJsonValue());
    }

    // Each row sets a control on slide 1, then another value on slide 2; going back to slide 1
    // must show the first value again, and the document must hold it.
    void every_page_control_is_stored_and_restored_data() {
        // `first` and `second` are script lines for slides 1 and 2. `shown` is how the control's
        // line must end after going back, and an empty one skips that check. `stored` is a piece
        // of the document that must occur in slide 1 and nowhere after it, so the two values of a
        // row have to differ.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("entry transition") << "choose transition_in_cp Spin in"
                                          << "choose transition_in_cp Fade in"
                                          << "transition_in_cp"
                                          << "Spin in"
                                          << ">spin-in</entry_effect>";
        QTest::newRow("entry speed") << "choose speed_in_cp Fast"
                                     << "choose speed_in_cp Slow"
                                     << "speed_in_cp"
                                     << "Fast"
                                     << "entry_speed_idx=\"3\"";
        // The second slide needs a picture before its entry page opens, so this row drops b.png
        // itself. The test drops it once more afterwards, which replaces the slide's media and
        // does not add a slide.
        QTest::newRow("entry direction")
            << "click all_icons_mc.entry_btn\nclick entry_pg_mc.dir_btn\nclick entry_pg_mc.Top"
            // The entry page opens over a slide with media only.
            << "drop \"" + media("b.png") +
                   "\"\nclick all_icons_mc.entry_btn\nclick entry_pg_mc.dir_btn\nclick "
                   "entry_pg_mc.Bottom"
            << "entry_pg_mc.dir_btn"
            << "From Top"
            << "dir=\"Top\"";
        QTest::newRow("exit transition") << "choose transition_out_cp Zoom out"
                                         << "choose transition_out_cp Spin out"
                                         << "transition_out_cp"
                                         << "Zoom out"
                                         << ">zoom-out</exit_effect>";
        QTest::newRow("exit sync") << "check transition_sync no"
                                   << "check transition_sync yes"
                                   << "transition_sync"
                                   << "unchecked"
                                   << "sync=\"No\"";
        QTest::newRow("slide effect") << "choose slide_style_cp No Effect"
                                      << "choose slide_style_cp Zoom-in"
                                      << "slide_style_cp"
                                      << "No Effect"
                                      << "slide_style_idx=\"1\"";
        QTest::newRow("tint") << "choose slide_tint_cp Sepia"
                              << "choose slide_tint_cp Exposed"
                              << "slide_tint_cp"
                              << "Sepia"
                              << "slide_tint_idx=\"2\"";
        QTest::newRow("display time") << "choose slide_time_cp 10 sec"
                                      << "choose slide_time_cp 0 sec"
                                      << "slide_time_cp"
                                      << "10 sec"
                                      << "slide_time_idx=\"3\"";
        QTest::newRow("caption text") << "type caption_txt Hello there"
                                      << "type caption_txt Other"
                                      << "caption_txt"
                                      << "Hello there"
                                      << ">Hello there</caption>";
        QTest::newRow("caption position") << "choose caption_pos_cp Top"
                                          << "choose caption_pos_cp Bottom"
                                          << "caption_pos_cp"
                                          << "Top"
                                          << "caption_pos_idx=\"0\"";
        QTest::newRow("caption size") << "choose caption_font_cp Large Font"
                                      << "choose caption_font_cp Small Font"
                                      << "caption_font_cp"
                                      << "Large Font"
                                      << "caption_font_idx=\"3\"";
        QTest::newRow("caption entry") << "choose caption_entry_cp Roll in"
                                       << "choose caption_entry_cp 3D Words"
                                       << "caption_entry_cp"
                                       << "Roll in"
                                       << "caption_entry_idx=\"2\"";
        QTest::newRow("music fade in") << "check music_fade_in yes"
                                       << "check music_fade_in no"
                                       << "music_fade_in"
                                       << "checked"
                                       << "fadein=\"Yes\"";
        QTest::newRow("music fade out") << "check music_fade_out no"
                                        << "check music_fade_out yes"
                                        << "music_fade_out"
                                        << "unchecked"
                                        << "fadeout=\"No\"";
        QTest::newRow("theme") << "choose theme_style_cp Hearts"
                               << "choose theme_style_cp Bells"
                               << "theme_style_cp"
                               << "Hearts"
                               << ">hearts</theme_style>";
        // Nothing is expected of the control's printed line here, so the document alone proves
        // that the value was kept.
        QTest::newRow("theme density") << "choose density_cp Very Low"
                                       << "choose density_cp High"
                                       << "density_cp"
                                       << ""
                                       << "theme_density_idx=\"4\"";
        // The script takes the colour in hexadecimal, the document holds it in decimal: FF0000 is
        // 255 * 65536 = 16711680.
        QTest::newRow("theme colour") << "color flake_color FF0000"
                                      << "color flake_color 00FF00"
                                      << "flake_color"
                                      << ""
                                      << "<theme_style color=\"16711680\"";
    }

    void every_page_control_is_stored_and_restored() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // b.png is dropped: a drop takes the slide's media whether it has some or not.
        Session s = editor(pick(media("a.png")) + first + "\nclick all_icons_mc.ok_btn\n" + second +
                           "\ndrop \"" + media("b.png") + "\"\nclick all_icons_mc.prev_btn\nshow " +
                           control + "\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        // A refused click leaves the exit code at 0, so a row whose control could not be reached
        // has to be caught in the printed text.
        QVERIFY2(
            !s.out.join('\n').contains("not clickable") && !s.out.join('\n').contains("no row"),
            qPrintable(s.out.join('\n')));
        // OK was not pressed on the second slide: going back with prev_btn is what stored it.
        QCOMPARE(s.last()["items"].toInt(), 2);
        // The blank in front of the expected text matters: " checked" does not match a line that
        // ends in " unchecked".
        if (!shown.isEmpty())
            QVERIFY2(s.shown(control).endsWith(" " + shown), qPrintable(s.shown(control)));
        const QString doc = s.document();
        // Cuts the document where the second slide starts. The left part must hold the first value
        // and the rest must not, which proves that slide 2 got its own value and that going back
        // did not copy one slide's settings over the other's.
        const QString first_item = doc.left(doc.indexOf("<item id=\"1\""));
        QVERIFY2(first_item.contains(stored), qPrintable(first_item));
        QVERIFY2(!doc.mid(first_item.size()).contains(stored), qPrintable(doc));
    }

    void navigation_and_storing() {
        // Previous from an unconfirmed new slide with media appends it; storing again keeps ids.
        Session s = editor(
            pick(media("a.png")) + "click all_icons_mc.ok_btn\nshow all_icons_mc.slide_no\n" +
            pick(media("b.png")) +
            "show all_icons_mc.slide_no\nclick all_icons_mc.prev_btn\n"
            "show all_icons_mc.slide_no all_icons_mc.next_btn all_icons_mc.ok_btn\nstate\n"
            "click all_icons_mc.next_btn\nclick all_icons_mc.prev_btn\nclick "
            "all_icons_mc.next_btn\n"
            "show all_icons_mc.slide_no\nclick all_icons_mc.next_btn\nshow all_icons_mc.slide_no\n"
            "click all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        // The stars mark a slide that is not stored yet, and it is counted in the total: one
        // stored slide and a new one read 2* OF 2*.
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 2* OF 2*"));
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 1 OF 2"));
        QVERIFY(s.out.contains("all_icons_mc.next_btn visible enabled NEXT"));
        // On a stored slide OK is hidden; moving to another slide stores what was changed.
        QVERIFY(s.out.contains("all_icons_mc.ok_btn hidden enabled OK"));
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 2 OF 2"));
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 3* OF 3*"));
        QCOMPARE(s.states.at(0)["items"].toInt(), 2);
        QCOMPARE(s.states.at(0)["item_id"].toInt(), 0);
        // OK on the empty new slide: the empty-slide message, nothing stored.
        QVERIFY(s.out.contains(
            "msg ERROR This slide is empty!<br><br><font color='#F79E00'>HINT: Click on "
            "BROWSE IMAGE button.</font>"));
        QCOMPARE(s.last()["items"].toInt(), 2);
        // The walk back and forth passes over both slides several times. Each id must still occur
        // once, as storing a slide again replaces its item and does not append another.
        QCOMPARE(s.last()["document"].toString().count("<item id=\"0\""), 1);
        QCOMPARE(s.last()["document"].toString().count("<item id=\"1\""), 1);
        // The whole document is compared with the one from before the walk, so a change in any
        // setting or in the order would show up.
        QCOMPARE(s.last()["document"], s.states.at(0)["document"]);
        // The new slide keeps the settings of the slide shown last, its media cleared.
        QCOMPARE(s.last()["thumb_holder_content"].toInt(), 0);
    }

    void caption_pattern_and_music_continue() {
        // Slide 1 without pattern; slide 2 continues the music (its box shows once a slide
        // has been stored).
        Session s =
            editor(pick(media("a.png")) +
                   "check pattern_check no\ncolor caption_color FF0000\n"
                   "click all_icons_mc.ok_btn\ncheck music_check yes\n" +
                   pick(media("b.png")) +
                   "click all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\n"
                   "click all_icons_mc.prev_btn\nstate\nshow pattern_check caption_color\n"
                   "click all_icons_mc.next_btn\nstate\n"
                   "show music_browse music_select music_fade_in music_fade_out music_text\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.states.at(0)["caption_pattern"].toInt(), -1);
        QVERIFY(s.shown("pattern_check").endsWith("unchecked"));
        QVERIFY(s.shown("caption_color").contains(" visible "));
        // A slide that continues the music has no piece of its own, so there is nothing to choose
        // or fade.
        for (const char* name : {"music_browse", "music_select", "music_fade_in", "music_fade_out"})
            QVERIFY2(s.shown(name).contains(" disabled"), qPrintable(s.shown(name)));
        QVERIFY(s.shown("music_text").endsWith(" Continue"));
        const QString doc = s.document();
        // The caption colour FF0000 is stored as 16711680, and a pattern of -1 means none. With no
        // pattern, the colour control is visible.
        QVERIFY2(doc.contains("color=\"16711680\" entry=\"fall-in\" pattern=\"-1\""),
                 qPrintable(doc));
        // Continuing is stored as a music entry with the name Continue and size 0 in place of a
        // file.
        QVERIFY(doc.contains("<music size=\"0\" name=\"Continue\""));
        // The script cleared the pattern on slide 1 only. The second match is slide 2, which took
        // over the settings of the slide before it.
        QCOMPARE(doc.count("pattern=\"-1\""), 2);
    }

    void a_video_slide_shows_the_display_time_label() {
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        const QString clip = e2e::make_clip(media("clip.mp4"), 1.0);
        QVERIFY(!clip.isEmpty());
        Session s = editor(pick(clip, "browse_video_btn") +
                           "wait 0.5\nstate\n"
                           "show slide_pg_mc.slide_time_cp slide_pg_mc.display_time_label\n"
                           "click all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.states.at(0)["thumb_holder_content"].toInt(), 2);
        // A video's own length decides how long its slide stays, so the time chooser gives way to
        // a label that states the length of the one-second clip.
        QVERIFY(s.shown("slide_pg_mc.slide_time_cp").contains(" hidden "));
        QVERIFY(s.shown("slide_pg_mc.display_time_label").contains(" visible "));
        QVERIFY2(s.shown("slide_pg_mc.display_time_label").endsWith(" 1.0 s, the video's length"),
                 qPrintable(s.shown("slide_pg_mc.display_time_label")));
        QVERIFY2(s.document().contains(">Yes</reserved1>"), qPrintable(s.document()));
        QVERIFY(s.document().contains("var_a1=\"1\""));
    }

    void moves_keep_ids_and_the_number_blinks() {
        // From the new slide two steps back lead to b, which moves up to first place. The number
        // is then shown at once, after 0.6 s and after 3 s more. Next, two steps forward reach c
        // in last place, which goes up and down again and so ends where it was.
        Session s = editor(
            three_slides() +
            "click all_icons_mc.prev_btn\nclick all_icons_mc.prev_btn\n"
            "click all_icons_mc.sort_btn\nclick sort_panel_mc.move_up_btn\n"
            "show all_icons_mc.slide_no sort_panel_mc.move_up_btn sort_panel_mc.move_down_btn\n"
            "wait 0.6\nshow all_icons_mc.slide_no\nwait 3\nshow all_icons_mc.slide_no\nstate\n"
            "click all_icons_mc.next_btn\nclick all_icons_mc.next_btn\n"
            "show sort_panel_mc.move_down_btn\nclick sort_panel_mc.move_up_btn\n"
            "click sort_panel_mc.move_down_btn\nwait 3.1\nshow all_icons_mc.slide_no\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 1 OF 3"));
        // Now in first place, the slide has no way further up; the last slide has none further
        // down, as checked below.
        QVERIFY(s.out.contains("sort_panel_mc.move_up_btn hidden enabled UP"));
        QVERIFY(s.out.contains("sort_panel_mc.move_down_btn visible enabled DOWN"));
        // At 0.6 s after the move the blinking number is in a hidden phase; the waits of 3 s and
        // more outlast the blinking.
        QVERIFY(s.out.contains("all_icons_mc.slide_no hidden enabled SLIDE 1 OF 3"));
        // Four times the number was shown: right after the move, in the blink, after it, and at
        // the end. The one in the blink is hidden, which leaves three.
        QCOMPARE(s.out.filter("all_icons_mc.slide_no visible").size(), 3);
        const QString doc = s.states.at(0)["document"].toString();
        // The lazy .*? pairs an item's id with the first path after it, and the dot has to match
        // line breaks because an item spans several lines. Ids and names have one character here.
        QRegularExpression order("<item id=\"(\\d)\".*?<path[^>]*name=\"(\\w)\\.png\"",
                                 QRegularExpression::DotMatchesEverythingOption);
        QStringList ids;
        for (auto it = order.globalMatch(doc); it.hasNext();) {
            auto m = it.next();
            ids << m.captured(1) + m.captured(2);
        }
        // Place and id are separate things: b stands first but keeps the id 1 it got when it was
        // stored, and a keeps 0 in second place.
        QCOMPARE(ids, QStringList({"1b", "0a", "2c"}));
        QVERIFY(s.out.contains("sort_panel_mc.move_down_btn hidden enabled DOWN"));
        QCOMPARE(s.last()["item_id"].toInt(), 2);
        // The script's last action is `state`, so a JSON line at the end shows that it ran
        // through.
        QVERIFY(s.out.last().startsWith("{"));
    }

    void deleting_slides_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("remaining");
        // Two steps back from the new slide lead to b. Once it is deleted, c moves up into its
        // place and is shown as slide 2 of 2.
        QTest::newRow("the middle") << "click all_icons_mc.prev_btn\nclick all_icons_mc.prev_btn\n"
                                    << 2 << "SLIDE 2 OF 2"
                                    << "a,c";
        // No slide follows the last one, so the editor goes to a new slide: two stored and the new
        // one read 3* OF 3*.
        QTest::newRow("the last") << "click all_icons_mc.prev_btn\n"
                                  << 2 << "SLIDE 3* OF 3*"
                                  << "a,b";
        // The picture was picked but not stored, so the document keeps its three slides. The new
        // slide stays in fourth place and loses its picture.
        QTest::newRow("an unstored slide") << pick(media("wide.png")) << 3 << "SLIDE 4* OF 4*"
                                           << "a,b,c";
    }

    void deleting_slides() {
        QFETCH(QString, steps);
        QFETCH(int, items);
        QFETCH(QString, number);
        QFETCH(QString, remaining);
        Session s = editor(
            three_slides() + steps +
            "click all_icons_mc.sort_btn\nclick sort_panel_mc.delete_btn\nclick msg.orange.ok_btn\n"
            "show all_icons_mc.slide_no\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.out.contains("msg QUESTION This slide will be deleted.<br><br>Are you sure?"));
        QCOMPARE(s.last()["items"].toInt(), items);
        QVERIFY2(s.shown("all_icons_mc.slide_no").endsWith(number),
                 qPrintable(s.shown("all_icons_mc.slide_no")));
        QStringList names;
        // Reads the names in document order, so the comparison covers both which slides are left
        // and how they are ordered.
        QRegularExpression path("name=\"(\\w)\\.png\"");
        for (auto it = path.globalMatch(s.document()); it.hasNext();)
            names << it.next().captured(1);
        QCOMPARE(names.join(','), remaining);
        // On a new slide the holder must be empty, as the deleted slide's picture may not be left
        // behind as the next slide's media.
        if (number.contains('*')) QCOMPARE(s.last()["thumb_holder_content"].toInt(), 0);
    }

    void deleting_the_only_slide_and_cancelling() {
        Session s = editor(pick(media("a.png")) +
                           "click all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\n"
                           "click all_icons_mc.sort_btn\nclick sort_panel_mc.delete_btn\n"
                           "click msg.orange.cancel_btn\nstate\n"
                           // A later question answered with OK deletes nothing.
                           "click all_icons_mc.close_btn\nclick msg.orange.cancel_btn\n");
        // CANCEL must leave the one slide stored.
        QCOMPARE(s.states.at(0)["items"].toInt(), 1);
        s = editor(
            pick(media("a.png")) +
            "click all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\n"
            "click all_icons_mc.sort_btn\nclick sort_panel_mc.delete_btn\nclick msg.orange.ok_btn\n"
            "show all_icons_mc.slide_no\nstate\n");
        // A slideshow without slides is written as the bare root element, the same text that a
        // newly started editor reports.
        QCOMPARE(s.last()["document"].toString(), QString("<vimbrel/>\n"));
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 1* OF 1*"));
    }

    void a_picture_that_cannot_be_decoded_closes_the_slideshow() {
        Session s = editor(pick(media("a.png")) + "click all_icons_mc.ok_btn\nstate\n" +
                           pick(media("broken.jpg")) + "state\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.out.contains(
            "msg ERROR This Slideshow is corrupt. The associated image/sound files have been "
            "moved!<br><br> The file will be closed."));
        // The name is taken from the answer before the broken pick, since the editor works under a
        // new name afterwards. The old file must hold the document exactly as it was then: the
        // broken picture was not stored and the good slide was not lost.
        const QString name = s.states.at(0)["filename"].toString();
        QFile saved(dir_.filePath("private/vimbrel/" + name + ".sho"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), s.states.at(0)["document"].toString());
        QCOMPARE(s.last()["document"].toString(), QString("<vimbrel/>\n"));
        QVERIFY(s.last()["filename"].toString() != name);
        // The new slideshow starts on its first, empty slide.
        QCOMPARE(s.last()["item_id"].toInt(), 0);
    }

    // The script reaches only what a person can: a button of a closed page is refused, an answer
    // the camera did not take is not handed on, `type` keeps a line break and an emoji whole,
    // and `show` and `state` tell where things stand on the stage.
    void the_script_reaches_only_what_a_person_can() {
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        const QString clip = e2e::make_clip(media("clip.mp4"), 1.0);
        QVERIFY(!clip.isEmpty());
        // The camera click uses up the answer a.png, so the picture button after it gets none and
        // counts as cancelled. In the caption the script holds a backslash and an n, because a
        // real line break would end the `type` line; the editor turns the pair into one.
        Session s = editor(
            "click media_pg_mc.browse_image_btn\nclick all_icons_mc.browse_btn\n"
            "answer \"" +
            media("a.png") +
            "\"\nclick media_pg_mc.camera_btn\n"
            "click media_pg_mc.browse_image_btn\nstate\n"
            "answer \"" +
            clip +
            "\"\nclick media_pg_mc.browse_video_btn\nwait 0.5\nstate\n"
            "click all_icons_mc.caption_btn\nwait 0.5\n"
            "type caption_pg_mc.caption_txt Hi\\nthere \U0001F389\n"
            "show all_icons_mc.ok_btn caption_pg_mc.caption_txt\n"
            "click all_icons_mc.ok_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.out.first(), QString("not clickable media_pg_mc.browse_image_btn"));
        QVERIFY(s.out.contains("msg ERROR Camera Error"));
        QCOMPARE(s.states.at(0)["thumb_holder_content"].toInt(), 0);  // cancelled, not a.png
        QCOMPARE(s.states.at(1)["thumb"].toObject(), rect(0, 0, 400, 240));
        // The rect lines were left out of `out`, so the positions have to be read from the full
        // output.
        const QStringList all = s.run.out_lines();
        QVERIFY(all.contains("all_icons_mc.ok_btn rect 410 404 60 60"));
        QVERIFY2(all.contains("caption_pg_mc.caption_txt rect 65 59 380 64"),  // the open page
                 qPrintable(all.filter(" rect ").join('\n')));
        // Here \n is a real line break: the document must hold the caption on two lines, with the
        // emoji unharmed.
        QVERIFY2(s.document().contains(QString::fromUtf8("Hi\nthere \U0001F389</caption>")),
                 qPrintable(s.document()));
    }

    // Enter on a question that deletes keeps what it would delete: CANCEL has the focus.
    void enter_does_not_delete() {
        Session s = editor(pick(media("a.png")) + "click all_icons_mc.ok_btn\n" +
                           pick(media("b.png")) + "click all_icons_mc.ok_btn\n" +
                           "click all_icons_mc.prev_btn\nclick all_icons_mc.sort_btn\n"
                           "click sort_panel_mc.delete_btn\nkey enter\nstate\n"
                           "click all_icons_mc.open_btn\nclick tile_panel_mc.delete_file_btn\n"
                           "tile sample_slideshow.sho\nkey enter\nstate\ntiles\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.out.contains("msg QUESTION This slide will be deleted.<br><br>Are you sure?"));
        QCOMPARE(s.states.at(0)["items"].toInt(), 2);
        // The question has gone while both slides remain, so Enter did answer it, with CANCEL. A
        // question still open would mean that the key was ignored.
        QVERIFY(!s.states.at(0)["msg"].toObject()["visible"].toBool());
        // The count makes sure that the file question really came up; otherwise the surviving file
        // below would prove nothing.
        QVERIFY(s.out.filter("msg QUESTION Are you sure you want to delete the slideshow").size() ==
                1);
        QVERIFY(!s.states.at(1)["msg"].toObject()["visible"].toBool());
        // The test did not create this slideshow: it comes with the start on a wiped root.
        QVERIFY(QFile::exists(dir_.filePath("private/vimbrel/sample_slideshow.sho")));
    }

    // An empty slide says what to do; the MORE menu closes a message rather than opening over
    // it, and waits for the answer to a question.
    void the_empty_slide_and_the_menu_over_a_message() {
        // The entry button on the empty slide brings up the message that the first click on
        // more_btn meets. The second click shuts the menu again before the pick. The third comes
        // while the exit question is open and must do nothing.
        Session s = editor(
            "show thumb_holder_mc.empty_hint\nclick all_icons_mc.entry_btn\n"
            "click all_icons_mc.more_btn\nstate\nclick all_icons_mc.more_btn\n" +
            pick(media("a.png")) +
            "show thumb_holder_mc.empty_hint\nclick all_icons_mc.close_btn\n"
            "click all_icons_mc.more_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QCOMPARE(s.out.first(),
                 QString("thumb_holder_mc.empty_hint visible enabled Drop photos here or press "
                         "BROWSE"));
        QVERIFY(s.out.contains(QString("msg ERROR ") +
                               "Please browse for an image first!<br><br> "
                               "HINT: Click On <font color='#F79E00'>BROWSE IMAGE</font> button."));
        // One click did both: the message is gone and the menu is open.
        QVERIFY(s.states.at(0)["menu_visible"].toBool());
        QVERIFY(!s.states.at(0)["msg"].toObject()["visible"].toBool());
        QVERIFY(!s.states.at(1)["menu_visible"].toBool());  // the exit question stays in front
        QVERIFY(s.states.at(1)["msg"].toObject()["visible"].toBool());
        // `show` prints the text of a hidden control as well, so the word after the name is what
        // tells that the hint went away with the first picture.
        QVERIFY(
            s.out.contains("thumb_holder_mc.empty_hint hidden enabled Drop photos here or "
                           "press BROWSE"));
    }

    // SWAP opens the media page again over a stored slide, and the new picture replaces the
    // old one in the document.
    void swap_replaces_the_picture() {
        Session s = editor(pick(media("a.png")) +
                           "click all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\n"
                           "click all_icons_mc.swap_btn\nwait 0.5\nstate\n" +
                           "answer \"" + media("wide.png") +
                           "\"\nclick media_pg_mc.browse_image_btn\nstate\n"
                           "click all_icons_mc.next_btn\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        // Opened by SWAP, the media page reports itself as 9, while browse_btn gives 8. After the
        // pick no page is open, which reads -1.
        QCOMPARE(s.states.at(0)["active_page"].toInt(), 9);
        QCOMPARE(s.states.at(1)["active_page"].toInt(), -1);
        QCOMPARE(s.states.at(1)["thumb"].toObject(), rect(0, 0, 400, 240));
        // Read after next_btn, because leaving the slide is what stores the new picture in the
        // document.
        const QString doc = s.last()["document"].toString();
        QVERIFY2(doc.contains("rsc/wide.png</path>") && !doc.contains("rsc/a.png</path>"),
                 qPrintable(doc));
    }

    // Swapping a stored slide's picture for a broken one: the saved slideshow keeps the old one.
    void a_broken_swap_keeps_the_stored_picture() {
        Session s = editor(pick(media("a.png")) +
                           "click all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\nstate\n" +
                           swap(media("broken.jpg")) + "state\n");
        QCOMPARE(s.run.exit_code, 0);
        // The name comes from the answer before the swap, as the editor is on a new slideshow by
        // the end. The file must still point to a.png and must not mention the broken picture,
        // which failed before the slide was stored again.
        QFile saved(
            dir_.filePath("private/vimbrel/" + s.states.at(0)["filename"].toString() + ".sho"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains("rsc/a.png</path>") && !text.contains("broken"), qPrintable(text));
        QCOMPARE(s.last()["document"].toString(), QString("<vimbrel/>\n"));
    }

    // Music picked on the music page or dropped is copied and named by its copy; a stored
    // slide's music line shows the copy's name again.
    void music_picked_and_dropped() {
        if (!e2e::have_ffmpeg()) QSKIP("no ffmpeg");
        const QString tone = e2e::make_tone(media("My Song.mp3"), 1);
        QVERIFY(!tone.isEmpty());
        // QFile::copy() does not overwrite and returns false when the target exists. The media
        // folder lasts through the whole run, so no other test may make a second.mp3.
        QVERIFY(QFile::copy(tone, media("second.mp3")));
        Session s = editor(pick(media("a.png")) + "answer \"" + tone +
                           "\"\nclick all_icons_mc.music_btn\nclick music_pg_mc.music_browse\n"
                           "show music_pg_mc.music_text\n"
                           "click all_icons_mc.ok_btn\n" +
                           pick(media("b.png")) + "drop \"" + media("second.mp3") +
                           "\"\nclick all_icons_mc.ok_btn\nclick all_icons_mc.prev_btn\n"
                           "click all_icons_mc.prev_btn\nshow music_pg_mc.music_text\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        // Right after the pick the line shows the original name with its blank. Once the slide is
        // stored and opened again it shows the name of the copy, with an underscore.
        QVERIFY(s.out.contains("music_pg_mc.music_text visible enabled My Song.mp3"));
        QVERIFY(s.out.contains("music_pg_mc.music_text visible enabled My_Song.mp3"));
        const QString size = QString::number(QFileInfo(tone).size());
        QVERIFY2(s.document().contains("<music size=\"" + size + "\" name=\"My_Song.mp3\"") &&
                     s.document().contains(">vimbrel-storage:/vimbrel/rsc/My_Song.mp3</music>") &&
                     s.document().contains(">vimbrel-storage:/vimbrel/rsc/second.mp3</music>"),
                 qPrintable(s.document()));
        QVERIFY(QFile::exists(rsc("My_Song.mp3")) && QFile::exists(rsc("second.mp3")));
    }

    void dropping_files() {
        QStringList five;
        // Made and dropped from 5 down to 1, so that slides found in the order 1 to 5 come from
        // sorting by name and not from the order of the drop.
        for (int i = 5; i >= 1; --i) {
            const QString p = media(QString("batch %1.jpg").arg(i));
            QVERIFY(!e2e::make_picture(p, 640, 480, QColor(i * 40, 0, 0)).isEmpty());
            five << "\"" + p + "\"";
        }
        Session s = editor("choose transition_in_cp Fade in\ndrop " + five.join(' ') + " \"" +
                           media("notes.txt") +
                           "\"\nstate\nshow all_icons_mc.slide_no\n"
                           "drop \"" +
                           media("wide.png") + "\"\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        const QJsonObject batch = s.states.at(0);
        QCOMPARE(batch["items"].toInt(), 5);
        // The five slides took the ids 0 to 4, so 5 is the new empty slide after them.
        QCOMPARE(batch["item_id"].toInt(), 5);
        const QString doc = batch["document"].toString();
        // The transition was chosen once, on the new slide before the drop, and all five slides
        // must take it over.
        QCOMPARE(doc.count(">fade-in</entry_effect>"), 5);
        int at = 0;
        for (int i = 1; i <= 5; ++i) {
            // A name that is missing gives -1, which fails the comparison as surely as one that
            // comes too early. The search is for batch_1.jpg because the blank in "batch 1.jpg" is
            // replaced in the copy.
            const int next = int(doc.indexOf(QString("batch_%1.jpg</path>").arg(i)));
            QVERIFY2(next > at, qPrintable(doc));
            at = next;
        }
        QVERIFY(s.out.contains(
            "msg ERROR Only pictures, videos and music can be used:<br><br>notes.txt"));
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 6* OF 6*"));
        // One picture dropped becomes the new slide's media.
        QCOMPARE(s.last()["thumb"].toObject(), rect(0, 0, 400, 240));
        // Still five: the single picture waits on the new slide until that is confirmed.
        QCOMPARE(s.last()["items"].toInt(), 5);
    }

    // The preview plays the working copy on the editor's clock: its log lines, shifted to the
    // preview's start, are the in-app trace that vimbrel-render gives for that file.
    void the_preview_plays_as_the_render_tool_does() {
        // The tone is optional. Without ffmpeg the test still compares a show without music, and
        // the check for the sound further down lets the empty name pass.
        const QString tone = e2e::have_ffmpeg() ? e2e::make_tone(media("tone.mp3"), 2) : QString();
        QString script = pick(media("My Photo (1).jpg")) +
                         "choose transition_in_cp Fade in\n"
                         "choose slide_time_cp 0 sec\ntype caption_txt Hi\n";
        if (!tone.isEmpty())
            script += "answer \"" + tone +
                      "\"\nclick all_icons_mc.music_btn\nclick music_pg_mc.music_browse\n";
        // The wait of 1.3 puts the preview's start well away from the editor's own, so the times
        // agree only if the shift below is right. The long wait lets the preview play to its end
        // before the bar is shown again.
        script += "click all_icons_mc.ok_btn\n" + pick(media("wide.png")) +
                  "choose theme_style_cp Snowfall\nwait 1.3\nclick all_icons_mc.preview_btn\n"
                  "show all_icons_mc\nwait 40\nshow all_icons_mc\nstate\n";
        Session s = editor(script);
        QCOMPARE(s.run.exit_code, 0);
        // Hidden while the preview plays, shown again after it.
        QCOMPARE(s.out.filter(QRegularExpression("^all_icons_mc ")),
                 QStringList({"all_icons_mc hidden enabled", "all_icons_mc visible enabled"}));
        // The preview stored the unconfirmed slide.
        QCOMPARE(s.last()["items"].toInt(), 2);

        // Reads the full output: Session::out has dropped the timed log lines that are needed
        // here.
        std::vector<e2e::TraceLine> editor_trace = e2e::parse_trace(s.run.out_lines());
        const double start = e2e::time_of(editor_trace, "inside XMLPlayer constructor");
        QVERIFY(start > 0);
        // Log lines with their times from the preview's start, and the sound and video events.
        auto line_of = [](const e2e::TraceLine& l, double from) {
            return l.time < 0 ? l.text : QString::number(l.time - from, 'f', 3) + " " + l.text;
        };
        QStringList in_editor;
        bool playing = false;
        for (const auto& l : editor_trace) {
            // Turns true at the line that begins the preview and stays so; the editor's lines
            // before it are not part of the show.
            playing = playing || l.text == "inside XMLPlayer constructor";
            const bool event = l.time >= 0 || l.text.startsWith("# ");
            // The preview advert's lines are the editor's, not the engine's.
            const bool advert = l.text.startsWith("Preview advert: ") ||
                                l.text.startsWith("onWebView") || l.text == "addloaded";
            if (playing && event && l.text != "preview_complete" && !advert)
                in_editor << line_of(l, start);
        }
        const QString working_copy = dir_.filePath("private/vimbrel/vimbrel.xml");
        QFile wc(working_copy);
        QVERIFY(wc.open(QIODevice::ReadOnly));
        // The preview plays this file, so it has to equal the editor's document; otherwise the
        // render tool below would play a different show.
        QCOMPARE(QString::fromUtf8(wc.readAll()), s.document());
        // The same storage root is passed so that the vimbrel-storage: paths in the working copy
        // lead to the same picture and sound files.
        e2e::Run r = e2e::render({working_copy, "--trace", "--storage", dir_.filePath("private")});
        QCOMPARE(r.exit_code, 0);
        QStringList rendered;
        for (const auto& l : e2e::parse_trace(r.out_lines())) rendered << line_of(l, 0);
        // Two empty lists would compare as equal, so the trace must have a fair length first.
        QVERIFY(rendered.size() > 20);
        // With a tone there must be exactly one start of the sound, with a time in front of it.
        QVERIFY(tone.isEmpty() ||
                rendered.filter(QRegularExpression("^[0-9.]+ # sound play 0 ")).size() == 1);
        QCOMPARE(in_editor, rendered);
    }

    // The Back key closes a preview: the completion reaches the editor and the bar returns.
    // An empty slideshow is not previewed.
    void back_closes_the_preview_and_an_empty_show_is_refused() {
        // The first click on preview_btn meets an empty slideshow and must be refused; the second,
        // after a pick, starts a preview that `key back` ends after two seconds.
        Session s = editor("click all_icons_mc.preview_btn\n" + pick(media("a.png")) +
                           "click all_icons_mc.preview_btn\nwait 2\nshow all_icons_mc\nkey back\n"
                           "wait 0.5\nshow all_icons_mc all_icons_mc.slide_no\nstate\n");
        QCOMPARE(s.run.exit_code, 0);
        QVERIFY(s.out.contains("msg ERROR Slideshow is empty!<br><br>Lets create or load one!"));
        // The blank at the end of the pattern keeps the lines of all_icons_mc.slide_no out of the
        // comparison.
        QCOMPARE(s.out.filter(QRegularExpression("^all_icons_mc ")),
                 QStringList({"all_icons_mc hidden enabled", "all_icons_mc visible enabled"}));
        // This is a log line, so it is looked for in the raw output; the bracket is the end of its
        // time stamp.
        QVERIFY(s.run.out.contains("] preview_complete"));
        // The previewed new slide is stored; the bar keeps its new-slide form.
        QCOMPARE(s.last()["items"].toInt(), 1);
        QVERIFY(s.out.contains("all_icons_mc.slide_no visible enabled SLIDE 1* OF 1*"));
    }

    // A photo stored sideways with EXIF orientation 6 shows upright everywhere: left half red
    // and right half blue as stored, so upright the top is red and the bottom blue.
    void a_sideways_photo_shows_upright_everywhere() {
        const QString path = media("turned.jpg");
        QImage stored(600, 400, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        // The pixels are stored lying on their side, 600 wide and 400 high. Turning them clockwise
        // by 90 degrees brings the red left half to the top.
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 300; ++x) stored.setPixel(x, y, qRgb(255, 0, 0));
        QImageWriter w(path, "jpeg");
        // Asks the writer to record the turn in the JPEG's orientation tag, leaving the pixels as
        // they were set above.
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(w.write(stored));

        // Without an effect the slide does not zoom, so the sampled points below stay in their
        // halves. The script ends by starting the preview, which writes the working copy that the
        // render tool reads.
        Session s = editor(pick(path) +
                           "choose slide_style_cp No Effect\nstate\n"
                           "click all_icons_mc.ok_btn\nclick all_icons_mc.preview_btn\n");
        // Upright it is 400 by 600: fitted into the holder it is 160 by 240.
        QCOMPARE(s.states.at(0)["thumb"].toObject(), rect(120, 0, 160, 240));

        const QString working_copy = dir_.filePath("private/vimbrel/vimbrel.xml");
        const QString png = dir_.filePath("turned.png");
        e2e::Run r = e2e::render({working_copy, "--storage", dir_.filePath("private"), "--trace",
                                  "--snapshot", "5=" + png});
        QCOMPARE(r.exit_code, 0);
        QImage shot(png);
        QVERIFY(!shot.isNull());
        // JPEG compression and scaling shift the colours a little, so each channel may be off by
        // less than 40, far less than the distance between red and blue.
        auto near = [](QRgb a, QColor b) {
            return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 &&
                   std::abs(qBlue(a) - b.blue()) < 40;
        };
        // Both points have the same x and lie above and below the middle. In a picture left on its
        // side, red and blue would be side by side and the two points would have the same colour.
        QVERIFY(near(shot.pixel(300, 100), Qt::red));
        QVERIFY(near(shot.pixel(300, 380), Qt::blue));
        // At 0.8 the upright 400 by 600 picture becomes 320 by 480.
        const QString scaled = "Inside renderElement: Trying to addchild Image scaled to: 0.8";
        QVERIFY2(r.out.contains(scaled), qPrintable(r.out));

        // The player of an exported package decodes it the same way.
        QTemporaryDir pkg_dir;
        // Sets up a package by hand: the player with a rsc folder next to it that holds the
        // picture and the slideshow, here a copy of the working copy under the name vimbrel.sho.
        const QString pkg = pkg_dir.filePath("pkg");
        QDir().mkpath(pkg + "/rsc");
        QVERIFY(QFile::copy(QStringLiteral(MYVIMBREL), pkg + "/MyVimbrel"));
        QVERIFY(QFile::copy(path, pkg + "/rsc/turned.jpg"));
        QVERIFY(QFile::copy(working_copy, pkg + "/rsc/vimbrel.sho"));
        // The options let the player run unattended: the start is clicked for it, it quits by
        // itself, and its trace goes to a file that is read once it has finished.
        e2e::Run p = e2e::run_program(
            pkg + "/MyVimbrel",
            {"--click-start-at", "300", "--quit-after", "2500", "--trace", pkg + "/trace.txt"},
            60000, QDir::tempPath());
        QVERIFY(p.finished);
        QFile trace(pkg + "/trace.txt");
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // The same scale line as in the render tool's output: the player, too, measured the
        // picture upright.
        QVERIFY(QString::fromUtf8(trace.readAll()).contains(scaled));
    }
};

QTEST_GUILESS_MAIN(TestEditorCompose)
#include "test_editor_compose.moc"
