// The editor's files end to end through `vimbrel --actions`: saving with its list entry and
// thumbnail, the library panel's pages, opening, deleting and the music library, and export of a
// package that plays in MyVimbrel.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include "editor_roots.h"

using namespace e2e;

namespace {

// Expected lines are written as the editor prints them, "msg", the kind of box and then its text
// with the <br> tags kept, so a changed word or line break in a message fails the tests that
// compare it.
const QString CORRUPT = "msg ERROR File is corrupt!<br><br>Lets try another one.";
const QString EMPTY = "msg ERROR Slideshow is empty!<br><br>Lets create or load one!";

// The library has to be open before a tile can be tapped, so the two actions keep this order.
// Callers append their own steps with +, and those steps then act on the opened slideshow.
QStringList open_show(const QString& file) {
    return {"click all_icons_mc.open_btn", "tile " + file};
}

// Counts from 1 and pads to two digits, so numbered("s%1.sho", 3) gives s01.sho, s02.sho and
// s03.sho. The padding keeps name order equal to number order up to 99, which the page tests rely
// on. A count of 0 gives an empty list.
QStringList numbered(const QString& pattern, int count) {
    QStringList out;
    for (int n = 1; n <= count; ++n) out << pattern.arg(n, 2, 10, QChar('0'));
    return out;
}

// Every file under `folder`, relative to it, in name order.
QStringList files_under(const QString& folder) {
    // A folder's own files come before those of its subfolders, so slidelist.xml stands ahead of
    // rsc/b_only.png in the expected lists. Hidden files are listed, so a forgotten temporary file
    // makes a comparison fail. Hidden folders are not entered, and an empty or absent folder adds
    // nothing.
    QStringList out;
    QDir root(folder);
    for (const QString& f : root.entryList(QDir::Files | QDir::Hidden, QDir::Name)) out << f;
    // Each level puts its folder name in front of what the inner call returned, so a path grows
    // from the inside out and ends up relative to the first folder.
    for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString& f : files_under(root.filePath(sub))) out << sub + "/" + f;
    return out;
}

}  // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data fills the
// rows for the test of the same name. Each test builds its own EditorRoots, so no files or list
// entries pass from one to the next. The usual course is to write slideshows and the list, run the
// editor with a script of actions, then compare the lines it said and the files it left.
class EditorFiles : public QObject {
    Q_OBJECT
  private slots:
    void saving_replaces_and_lists_once_with_a_thumbnail();
    void an_empty_name_takes_the_counter_with_its_retries();
    void a_video_first_slide_gets_no_thumbnail();
    void an_empty_slideshow_is_neither_saved_nor_exported_data();
    void an_empty_slideshow_is_neither_saved_nor_exported();
    void library_pages_data();
    void library_pages();
    void music_library_pages_and_picks();
    void deletion_keeps_shared_media_and_stays_in_storage();
    void the_open_slideshow_is_not_deleted();
    void a_cancelled_deletion_keeps_everything();
    void an_unreadable_listed_slideshow_stops_the_deletion();
    void a_missing_media_file_ends_the_export();
    void new_saves_the_open_slideshow_and_starts_empty();
    void template_names_data();
    void template_names();
    void export_gives_a_package_that_plays();
    void export_leaves_out_files_outside_storage();
    void leftovers_go_and_the_last_save_finishes();
};

void EditorFiles::saving_replaces_and_lists_once_with_a_thumbnail() {
    EditorRoots r;
    // The size is chosen for the thumbnail check below: 1000 by 333 brought down to a width of 160
    // gives a height of 53.28, hence the expected 160 by 53.
    r.write_slideshow("roadtrip", {r.picture_slide("wide.png", 1000, 333)});
    r.write_list({"roadtrip.sho"}, 3);
    // Opening roadtrip and typing another name makes the save create trip.sho next to it. The
    // second save, under the same name, has to replace that file and must not add a second list
    // entry.
    const Run run = r.run(open_show("roadtrip.sho") +
                          QStringList{"type filename_txt trip", "click all_icons_mc.save_btn",
                                      "wait 0.5", "click all_icons_mc.save_btn", "wait 0.5"});
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    // One save says these two lines in this order, so two saves give the pair twice, four lines in
    // all.
    const QStringList saved{"msg NOTIFY Processing....<br><br>Please be patient!",
                            "msg SUCCESS File Saved!"};
    QCOMPARE(EditorRoots::said(run), saved + saved);
    // Entries are compared whole: trip stands beside roadtrip, once.
    QCOMPARE(r.list_entries(), QStringList({"roadtrip.sho", "trip.sho"}));
    // The slide is stored again from the controls (its effects restored from its row indices),
    // so the saved show holds roadtrip's slide with its picture.
    const auto trip = vimbrel::Document::load_file(r.vimbrel_file("trip.sho").toStdString());
    const auto road = vimbrel::Document::load_file(r.vimbrel_file("roadtrip.sho").toStdString());
    QCOMPARE(trip.slide_count(), road.slide_count());
    QCOMPARE(trip.slide(0).child_text("path"), road.slide(0).child_text("path"));
    // The saved slideshow has to equal the working document vimbrel.xml byte for byte, which is
    // stricter than comparing slides and also catches differences in layout.
    QFile working(r.vimbrel_file("vimbrel.xml")), saved_file(r.vimbrel_file("trip.sho"));
    QVERIFY(working.open(QIODevice::ReadOnly) && saved_file.open(QIODevice::ReadOnly));
    QCOMPARE(saved_file.readAll(), working.readAll());
    const QImage thumb(r.vimbrel_file("trip__thumb.jpg"));
    QCOMPARE(thumb.size(), QSize(160, 53));
    // Column 80 and row 26 are the middle of a 160 by 53 picture. JPEG is lossy, so green may be
    // up to 7 away from 128 and red may reach 7 instead of matching exactly.
    const QColor centre = thumb.pixelColor(80, 26);
    QVERIFY2(qAbs(centre.green() - 128) < 8 && centre.red() < 8, qPrintable(centre.name()));
    // Only the name being saved gets a thumbnail; the slideshow that was opened as the source
    // stays without one.
    QVERIFY(!QFileInfo::exists(r.vimbrel_file("roadtrip__thumb.jpg")));
}

void EditorFiles::an_empty_name_takes_the_counter_with_its_retries() {
    EditorRoots r;
    r.write_slideshow("show", {r.picture_slide("a.png")});
    // The start-up's name: slideshow_7 and vimbrel_8 are taken, so vimbrel_9.
    r.write_list({"show.sho", "slideshow_7.sho", "vimbrel_8.sho"}, 7);
    // The first "show" runs before anything is opened, so it reads the start-up name. Opening
    // show.sho then puts another name in the field, and "type filename_txt" without text clears
    // it, which leaves the save to find a name itself.
    const Run run = r.run(QStringList{"show filename_mc.filename_txt"} + open_show("show.sho") +
                          QStringList{"type filename_txt", "click all_icons_mc.save_btn",
                                      "show filename_mc.filename_txt"});
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    const QStringList said = EditorRoots::said(run);
    QCOMPARE(said.first(), QString("filename_mc.filename_txt visible enabled vimbrel_9"));
    // The start-up name used up 9, so the save takes 10 and the list stores 11 as the next number.
    // Numbers passed over because their names were taken are not tried again.
    QCOMPARE(said.last(), QString("filename_mc.filename_txt visible enabled slideshow_10"));
    QCOMPARE(r.list_entries(),
             QStringList({"show.sho", "slideshow_7.sho", "vimbrel_8.sho", "slideshow_10.sho"}));
    QCOMPARE(r.list_next(), 11);
    QVERIFY(QFileInfo::exists(r.vimbrel_file("slideshow_10.sho")));
}

void EditorFiles::a_video_first_slide_gets_no_thumbnail() {
    EditorRoots r;
    vimbrel::SlideSettings clip = r.picture_slide("clip.mp4");
    // The flag is what marks the slide as a video; the slide is otherwise built like the picture
    // slides. A picture follows it, so the test also shows that the thumbnail is not taken from a
    // later slide instead.
    clip.is_video = true;
    r.write_slideshow("movie", {clip, r.picture_slide("b.png")});
    r.write_list({"movie.sho"});
    const Run run = r.run(open_show("movie.sho") + QStringList{"click all_icons_mc.save_btn"});
    // The slideshow is still saved and the success message carries the warning. The "Processing"
    // notice that comes with a thumbnail is absent, so this is the only line said.
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg SUCCESS File Saved!<br><br>WARNING: Thumb not created."}));
    QVERIFY(QFileInfo::exists(r.vimbrel_file("movie.sho")));
    QVERIFY(!QFileInfo::exists(r.vimbrel_file("movie__thumb.jpg")));
}

void EditorFiles::an_empty_slideshow_is_neither_saved_nor_exported_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("then");
    // Both buttons first say that the slideshow is empty; the second column holds the message that
    // follows, which differs between saving and exporting.
    QTest::newRow("save") << "save_btn"
                          << "msg ERROR File Could not be saved!";
    QTest::newRow("export") << "export_btn"
                            << "msg ERROR File cannot be exported.";
}

void EditorFiles::an_empty_slideshow_is_neither_saved_nor_exported() {
    QFETCH(QString, button);
    QFETCH(QString, then);
    EditorRoots r;
    r.write_list({});
    const Run run = r.run({"type filename_txt nothing", "click all_icons_mc." + button});
    QCOMPARE(EditorRoots::said(run), QStringList({EMPTY, then}));
    QVERIFY(r.list_entries().isEmpty());
    QVERIFY(!QFileInfo::exists(r.vimbrel_file("nothing.sho")));
    // Exports go to a folder below documents/vimbrel, so its absence shows that the refusal comes
    // before any folder is made. The save row passes through the same check.
    QVERIFY(!QFileInfo::exists(r.documents_root() + "/vimbrel"));
}

void EditorFiles::library_pages_data() {
    QTest::addColumn<int>("shows");
    QTest::addColumn<QStringList>("expected");
    // The rows sit on either side of a full page of 15 tiles. With 15 shows there is no second
    // page and NEXT stays hidden; with 16 the last one moves to a page of its own, where NEXT is
    // hidden and PREV is visible.
    QTest::newRow("none") << 0
                          << QStringList{"tiles 0", "tile_panel_mc.next_btn hidden enabled NEXT"};
    QTest::newRow("15: one page") << 15
                                  << QStringList{"tiles 15 " + numbered("s%1.sho", 15).join(" | "),
                                                 "tile_panel_mc.next_btn hidden enabled NEXT"};
    QTest::newRow("16: two pages")
        << 16
        << QStringList{"tiles 15 " + numbered("s%1.sho", 15).join(" | "),
                       "tile_panel_mc.next_btn visible enabled NEXT", "tiles 1 s16.sho",
                       "tile_panel_mc.next_btn hidden enabled NEXT",
                       "tile_panel_mc.prev_btn visible enabled PREV"};
}

void EditorFiles::library_pages() {
    QFETCH(int, shows);
    QFETCH(QStringList, expected);
    EditorRoots r;
    // Only the list is written here, not the slideshow files it names, so the panel has to build
    // its tiles from the list alone.
    const QStringList names = numbered("s%1.sho", shows);
    r.write_list(names);
    QStringList actions{"click all_icons_mc.open_btn", "tiles", "show tile_panel_mc.next_btn"};
    // The extra steps match the longer expected list of the 16 row. In the other rows NEXT is
    // hidden, so there is no page to turn to.
    if (shows > 15)
        actions << "click tile_panel_mc.next_btn"
                << "tiles"
                << "show tile_panel_mc.next_btn"
                << "show tile_panel_mc.prev_btn";
    // The listed slideshow files are not read to show the library: an unreadable one opens
    // as corrupt.
    actions << "key back"
            << "tiles";
    // The back key closes the panel, so each row ends with no tiles. It is added here to save
    // repeating it in the data.
    expected << "tiles 0";
    const Run run = r.run(actions);
    QCOMPARE(EditorRoots::said(run), expected);
}

void EditorFiles::music_library_pages_and_picks() {
    EditorRoots r;
    r.write_slideshow("show", {r.picture_slide("a.png")});
    r.write_list({"show.sho"});
    // After the empty music library, the slideshow library's taps still open slideshows.
    // The music page opens over a slide with media: the stored slideshow's.
    const QStringList music_page = {"click all_icons_mc.open_btn", "tile show.sho",
                                    "click all_icons_mc.music_btn"};
    // No download folder exists yet in these roots, so choosing music gives the error. Opening
    // show.sho again afterwards proves that a tile tap is not still taken as a choice of song.
    const Run none = r.run(music_page + QStringList{"click music_pg_mc.music_select",
                                                    "click all_icons_mc.open_btn", "tile show.sho",
                                                    "show filename_mc.filename_txt"});
    QCOMPARE(EditorRoots::said(none),
             QStringList({"msg ERROR Downloads Library is empty.<br><br>HINT: Click on MORE -> "
                          "DOWNLOAD to download.",
                          "filename_mc.filename_txt visible enabled show"}));

    const QString downloads = r.documents_root() + "/vimbrel/download/";
    // A folder whose name ends in .mp3 must not be offered as a song; it is missing from the tiles
    // expected below.
    QDir().mkpath(downloads + "folder.mp3");
    // Of these 14 files 13 are listed. "song.mp3.txt" counts because .mp3 may stand anywhere in
    // the name, while "SONG.MP3" is left out because capitals do not match. A page holds 12 songs
    // here, against 15 slideshows in the other library, so song12.mp3 falls on the second page.
    QStringList songs = numbered("song%1.mp3", 12);
    songs << "song.mp3.txt"
          << "SONG.MP3";
    for (const QString& s : songs) {
        QFile f(downloads + s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each file holds its own name, so the bytes of the copy checked at the end tell which
        // song was taken.
        f.write("ID3 " + s.toUtf8());
    }
    // After NEXT only song12.mp3 is on show, so tapping song.mp3.txt from the first page finds no
    // tile and no music gets selected. NEW belongs to the slideshow library and stays hidden here.
    const Run run =
        r.run(music_page + QStringList{"click music_pg_mc.music_select", "tiles",
                                       "click tile_panel_mc.next_btn", "tiles",
                                       "show tile_panel_mc.new_file_btn", "tile song.mp3.txt",
                                       "show music_pg_mc.music_text"});
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    // Listed in name order: "song.mp3.txt" sorts before "song01.mp3".
    QStringList first = numbered("song%1.mp3", 11);
    first.prepend("song.mp3.txt");
    QCOMPARE(EditorRoots::said(run),
             QStringList({"tiles 12 " + first.join(" | "), "tiles 1 song12.mp3",
                          "tile_panel_mc.new_file_btn hidden enabled NEW", "no tile song.mp3.txt",
                          "music_pg_mc.music_text visible enabled No Music Selected"}));

    // Picking a song closes the panel, shows its name on the music page and copies the file into
    // rsc/ in the editor's storage, where the slideshow can refer to it.
    const Run pick =
        r.run(music_page + QStringList{"click music_pg_mc.music_select", "tile song03.mp3", "tiles",
                                       "show music_pg_mc.music_text"});
    QCOMPARE(EditorRoots::said(pick),
             QStringList({"tiles 0", "music_pg_mc.music_text visible enabled song03.mp3"}));
    QFile copy(r.rsc_file("song03.mp3"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("ID3 song03.mp3"));
}

void EditorFiles::deletion_keeps_shared_media_and_stays_in_storage() {
    EditorRoots r;
    // Slideshow a refers to files in several ways, and only what lies in storage and belongs to a
    // alone may go: a_only.png and a.mp3. The other references lead to a picture that b also uses,
    // to a file outside storage, or out of rsc/ by way of "..".
    const QString outside = r.dir.filePath("outside");
    const QString victim = make_picture(outside + "/victim.png", 20, 20, Qt::red);
    make_picture(r.vimbrel_file("kept.png"), 20, 20, Qt::red);
    make_tone(r.rsc_file("a.mp3"), 0.5);
    vimbrel::SlideSettings with_music = r.picture_slide("a_only.png");
    with_music.music_line = "vimbrel-storage:/vimbrel/rsc/a.mp3";
    // These three slides start from shared.png only to get a filled-in slide, and their media
    // address is replaced at once. Using a name that is already there adds no new file to the tree
    // compared at the end.
    vimbrel::SlideSettings elsewhere = r.picture_slide("shared.png");
    elsewhere.media_url = QUrl::fromLocalFile(victim).toString().toStdString();
    vimbrel::SlideSettings climbing = r.picture_slide("shared.png");
    climbing.media_url = "vimbrel-storage:/vimbrel/rsc/../kept.png";
    vimbrel::SlideSettings absolute = r.picture_slide("shared.png");
    // A bare path without a scheme and a relative path that climbs out of the folder both lead to
    // the outside picture, which has to survive either form.
    absolute.media_url = victim.toStdString();
    absolute.music_line = "../outside/victim.png";
    r.write_slideshow("a",
                      {r.picture_slide("shared.png"), with_music, elsewhere, climbing, absolute});
    r.write_slideshow("b", {r.picture_slide("shared.png"), r.picture_slide("b_only.png")});
    make_picture(r.vimbrel_file("a__thumb.jpg"), 160, 100, Qt::blue);
    r.write_list({"a.sho", "b.sho"});

    // In delete mode a tap on a tile asks about deleting instead of opening, and OK carries it
    // out. Afterwards the panel is still open with the remaining tile, and delete mode has
    // switched itself off.
    const Run run =
        r.run({"click all_icons_mc.open_btn", "click tile_panel_mc.delete_file_btn", "tile a.sho",
               "click msg.ok_btn", "tiles", "show tile_panel_mc.delete_mode_mc"});
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg QUESTION Are you sure you want to delete the slideshow 'a.sho'",
                          "tiles 1 b.sho", "tile_panel_mc.delete_mode_mc hidden enabled"}));
    QCOMPARE(r.list_entries(), QStringList({"b.sho"}));
    // Comparing the whole tree catches too much deleted as well as too little: a.sho, its
    // thumbnail, a_only.png and a.mp3 are gone, while kept.png and shared.png are still there.
    QCOMPARE(files_under(r.vimbrel_file("")),
             QStringList({"b.sho", "kept.png", "slidelist.xml", "vimbrel_user.xml",
                          "rsc/b_only.png", "rsc/shared.png"}));
    QVERIFY(QFileInfo::exists(victim));
}

void EditorFiles::the_open_slideshow_is_not_deleted() {
    EditorRoots r;
    r.write_slideshow("mine", {r.picture_slide("m.png")});
    r.write_list({"mine.sho"});
    // The slideshow is opened first and then chosen for deletion. The refusal comes at once,
    // without the question, and it ends delete mode while the tile stays in place.
    const Run run =
        r.run(open_show("mine.sho") +
              QStringList{"click all_icons_mc.open_btn", "click tile_panel_mc.delete_file_btn",
                          "tile mine.sho", "show tile_panel_mc.delete_mode_mc", "tiles"});
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg ERROR Cannot Delete.<br>Slideshow is currently being used",
                          "tile_panel_mc.delete_mode_mc hidden enabled", "tiles 1 mine.sho"}));
    QVERIFY(QFileInfo::exists(r.rsc_file("m.png")));
    QCOMPARE(r.list_entries(), QStringList({"mine.sho"}));
}

void EditorFiles::a_cancelled_deletion_keeps_everything() {
    EditorRoots r;
    r.write_slideshow("old", {r.picture_slide("o.png")});
    r.write_list({"old.sho"});
    // After Cancel the same tile is tapped once more. Delete mode is off by then, so the tap opens
    // the slideshow, and the name "old" in the field proves it.
    const Run run =
        r.run({"click all_icons_mc.open_btn", "click tile_panel_mc.delete_file_btn", "tile old.sho",
               "click msg.cancel_btn", "show tile_panel_mc.delete_mode_mc", "tile old.sho",
               "show filename_mc.filename_txt"});
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg QUESTION Are you sure you want to delete the slideshow 'old.sho'",
                          "tile_panel_mc.delete_mode_mc hidden enabled",
                          "filename_mc.filename_txt visible enabled old"}));
    QVERIFY(QFileInfo::exists(r.rsc_file("o.png")));
    QVERIFY(QFileInfo::exists(r.vimbrel_file("old.sho")));
}

void EditorFiles::an_unreadable_listed_slideshow_stops_the_deletion() {
    EditorRoots r;
    r.write_slideshow("a", {r.picture_slide("a.png")});
    QFile broken(r.vimbrel_file("broken.sho"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The tags are never closed, so this is not well-formed XML and cannot be loaded. Which media
    // files are shared can be known only by reading the other listed slideshows, so one that
    // cannot be read has to stop the deletion before the first file goes.
    broken.write("<vimbrel><item>");
    // Closing writes out the buffered bytes, so the editor, a separate process, reads the broken
    // text and not an empty file.
    broken.close();
    r.write_list({"a.sho", "broken.sho"});
    const Run run = r.run({"click all_icons_mc.open_btn", "click tile_panel_mc.delete_file_btn",
                           "tile a.sho", "click msg.ok_btn", "tiles"});
    // Only the last line is compared, both tiles still being there. The error is looked for in the
    // raw output because only its opening words are fixed here.
    QCOMPARE(EditorRoots::said(run).last(), QString("tiles 2 a.sho | broken.sho"));
    QVERIFY(run.out.contains("Unexpected Error:<br>"));
    QVERIFY(QFileInfo::exists(r.rsc_file("a.png")));
    QVERIFY(QFileInfo::exists(r.vimbrel_file("a.sho")));
}

void EditorFiles::a_missing_media_file_ends_the_export() {
    EditorRoots r;
    vimbrel::SlideSettings gone = r.picture_slide("gone.png");
    // Building the slide also creates its picture, so the file is removed again while the slide
    // goes on naming it. With one good picture before it and one after, the test can see where the
    // export stops.
    QFile::remove(r.rsc_file("gone.png"));
    r.write_slideshow("lost", {r.picture_slide("here.png"), gone, r.picture_slide("later.png")});
    r.write_list({"lost.sho"});
    const Run run = r.run(open_show("lost.sho") + QStringList{"click all_icons_mc.export_btn"});
    // The unexpected error is not among the lines that said() returns, so that list is empty and
    // the raw output is searched instead.
    QVERIFY(EditorRoots::said(run).isEmpty());
    QVERIFY(run.out.contains("Unexpected Error:<br>"));
    // What was copied before the failure stays; nothing after it is copied.
    QCOMPARE(files_under(r.documents_root() + "/vimbrel/lost"),
             QStringList({"rsc/here.png", "rsc/vimbrel.sho"}));
}

void EditorFiles::new_saves_the_open_slideshow_and_starts_empty() {
    EditorRoots r;
    r.write_slideshow("mine", {r.picture_slide("m.png")});
    r.write_list({"mine.sho"}, 5);
    // With the counter at 5 the start-up takes slideshow_5, so the new slideshow is slideshow_6.
    // NEW first stores the open slideshow under the typed name, which adds kept.sho and leaves the
    // mine.sho entry alone.
    const Run run = r.run(open_show("mine.sho") +
                          QStringList{"type filename_txt kept", "click all_icons_mc.open_btn",
                                      "click tile_panel_mc.new_file_btn", "tiles",
                                      "show filename_mc.filename_txt"});
    QCOMPARE(EditorRoots::said(run),
             QStringList({"tiles 0", "filename_mc.filename_txt visible enabled slideshow_6"}));
    QCOMPARE(r.list_entries(), QStringList({"mine.sho", "kept.sho"}));
    // Saved silently: no thumbnail.
    QVERIFY(QFileInfo::exists(r.vimbrel_file("kept.sho")));
    QVERIFY(!QFileInfo::exists(r.vimbrel_file("kept__thumb.jpg")));
}

void EditorFiles::template_names_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    // A name with "template" further in is opened as a pattern and gets a fresh name from the
    // counter, while one that begins with it keeps its own, like an ordinary name. An empty
    // expected name marks the row whose file is not to exist.
    QTest::newRow("inside") << "my_template_1.sho"
                            << "slideshow_5";
    QTest::newRow("at the start") << "template_trip.sho"
                                  << "template_trip";
    QTest::newRow("none") << "holiday.sho"
                          << "holiday";
    QTest::newRow("missing file") << "gone.sho"
                                  << "";
}

void EditorFiles::template_names() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    EditorRoots r;
    // Cutting four characters removes ".sho", since write_slideshow takes the bare name:
    // holiday.sho is written as "holiday".
    if (!name.isEmpty()) r.write_slideshow(file.chopped(4), {r.picture_slide("t.png")});
    // With the counter at 4 the start-up takes slideshow_4. The template row therefore ends with
    // slideshow_5, and the missing file leaves slideshow_4 in the field after the corrupt message.
    r.write_list({file}, 4);
    const Run run = r.run(open_show(file) + QStringList{"show filename_mc.filename_txt"});
    QStringList expected;
    if (name.isEmpty()) expected << CORRUPT;
    expected << "filename_mc.filename_txt visible enabled " +
                    (name.isEmpty() ? "slideshow_4" : name);
    QCOMPARE(EditorRoots::said(run), expected);
}

void EditorFiles::export_gives_a_package_that_plays() {
    EditorRoots r;
    vimbrel::SlideSettings first = r.picture_slide("p1.png", 400, 240, Qt::darkGreen);
    // The second slide uses the same picture as the first and carries its music on, so the package
    // must hold p1.png once although two slides show it.
    vimbrel::SlideSettings second = first;
    second.music_line = std::string(vimbrel::CONT_MUSIC);
    vimbrel::SlideSettings third = r.picture_slide("p2.png", 400, 240, Qt::darkMagenta);
    third.music_line = "vimbrel-storage:/vimbrel/rsc/m.mp3";
    third.music_name = "m.mp3";
    QVERIFY(!make_tone(r.rsc_file("m.mp3"), 1).isEmpty());
    r.write_slideshow("trip", {first, second, third});
    r.write_list({"trip.sho"});

    const QString package = r.documents_root() + "/vimbrel/trip/";
    // The order is that of files_under: top-level files by name, capitals first, and then the
    // contents of rsc/.
    const QStringList expected{"MyVimbrel",  "MyVimbrel.html", "show.mp4",       "rsc/m.mp3",
                               "rsc/p1.png", "rsc/p2.png",     "rsc/vimbrel.sho"};
    const QString result = "msg QUESTION Desktop player file exported to: <br><br><b>" +
                           QUrl::fromLocalFile(package).toString() + "</b>";
    // `wait` lets the package's video render finish.
    const QStringList actions =
        open_show("trip.sho") + QStringList{"click all_icons_mc.export_btn", "wait 0"};
    const Run run = r.run(actions);
    QCOMPARE(EditorRoots::said(run), QStringList({result}));
    QCOMPARE(files_under(package), expected);
    QVERIFY(QFileInfo(package + "MyVimbrel").isExecutable());
    QFile page(package + "MyVimbrel.html");
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    QVERIFY(html.contains("slideshow: trip") && html.contains("src=\"show.mp4\"") &&
            html.contains("poster=\"rsc/p1.png\""));
    // The page has to work without a network, so it may not name a web address at all.
    QVERIFY(!html.contains("http:") && !html.contains("https:"));

    // Again under the same name: every earlier file stays, the extra one too.
    QFile extra(package + "rsc/notes.txt");
    QVERIFY(extra.open(QIODevice::WriteOnly));
    extra.close();
    QCOMPARE(EditorRoots::said(r.run(actions)), QStringList({result}));
    QStringList with_extra = expected;
    // Index 4 is the place after rsc/m.mp3 and before rsc/p1.png, where notes.txt falls in name
    // order.
    with_extra.insert(4, "rsc/notes.txt");
    QCOMPARE(files_under(package), with_extra);

    // The folder plays on its own.
    const QString trace = r.dir.filePath("trace.txt");
    // This runs the exported player itself and not the editor. The trace must show each of the
    // three slides entering once and one close, and no line may report a file that cannot be
    // loaded, so the package has all that it refers to.
    const Run played = run_program(package + "MyVimbrel",
                                   {"--click-start-at", "300", "--quit-after-close", "--quit-after",
                                    "60000", "--trace", trace},
                                   90000, QDir::tempPath());
    QVERIFY2(played.finished && played.exit_code == 0, qPrintable(played.err));
    QFile t(trace);
    QVERIFY(t.open(QIODevice::ReadOnly));
    const auto lines = parse_trace(QString::fromUtf8(t.readAll()).split('\n', Qt::SkipEmptyParts));
    for (int n = 0; n < 3; ++n)
        QCOMPARE(count_of(lines, QString("startEntryAnimation slide::%1").arg(n)), 1);
    QCOMPARE(count_of(lines, "inside ClosePreview"), 1);
    for (const TraceLine& l : lines) QVERIFY2(!l.text.contains("cannot load"), qPrintable(l.text));
}

// A document naming files elsewhere (a picture by its file: URL, /etc/passwd as music, a link in
// rsc/ to a file outside) exports only what lies in private storage, and names what it left out.
void EditorFiles::export_leaves_out_files_outside_storage() {
    EditorRoots r;
    const QString outside = make_picture(r.dir.filePath("outside/secret.png"), 80, 48, Qt::red);
    const QString linked = make_picture(r.dir.filePath("outside/linked.png"), 80, 48, Qt::blue);
    vimbrel::SlideSettings mine = r.picture_slide("mine.png");
    // The link itself lies in rsc/ and its address looks like any stored picture; only following
    // it shows that the file is outside. That is why this case needs a check on the real location.
    QVERIFY(QFile::link(linked, r.rsc_file("link.png")));
    mine.music_line = "file:///etc/passwd";
    mine.music_name = "passwd";
    vimbrel::SlideSettings theirs = quick_slide(QUrl::fromLocalFile(outside).toString(),
                                                "secret.png", QFileInfo(outside).size());
    vimbrel::SlideSettings link =
        quick_slide("vimbrel-storage:/vimbrel/rsc/link.png", "link.png", 1);
    r.write_slideshow("mixed", {mine, theirs, link});
    r.write_list({"mixed.sho"});
    // `wait` lets the package's video render finish first.
    const Run run =
        r.run(open_show("mixed.sho") + QStringList{"click all_icons_mc.export_btn", "wait 0"});
    const QString package = r.documents_root() + "/vimbrel/mixed/";
    // Files left out are named in slide order: the first slide's music, the second slide's
    // picture, then the link. The link appears under its own path in rsc/, not under that of its
    // target.
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg QUESTION Desktop player file exported to: <br><br><b>" +
                          QUrl::fromLocalFile(package).toString() +
                          "</b><br><br>Left out, as they are not in the app's storage: "
                          "/etc/passwd, " +
                          outside + ", " + r.rsc_file("link.png")}));
    QCOMPARE(files_under(package), QStringList({"MyVimbrel", "MyVimbrel.html", "show.mp4",
                                                "rsc/mine.png", "rsc/vimbrel.sho"}));
    // Nor does the video show them: the outside picture is red, the linked one blue, and the
    // middle of every frame of theirs is black.
    QVERIFY(!QFileInfo::exists(r.vimbrel_file(".vimbrel-tmp-export.xml")));
    for (const char* at : {"14.5", "18.5"}) {
        QProcess ffmpeg;
        // Takes one frame at the given time, cuts the 40 by 40 square whose centre is 400,240, the
        // middle of an 800 by 480 frame, and shrinks it to a single pixel. The output is three raw
        // bytes for red, green and blue, so an ffmpeg failure shows up as a wrong size.
        ffmpeg.start("ffmpeg",
                     {"-v", "error", "-ss", at, "-i", package + "show.mp4", "-frames:v", "1", "-vf",
                      "crop=40:40:380:220,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        QVERIFY(ffmpeg.waitForFinished(30000));
        const QByteArray pixel = ffmpeg.readAllStandardOutput();
        QCOMPARE(pixel.size(), 3);
        // The cast matters where char is signed: a full red byte of 255 would read as -1 and pass
        // the test for less than 60.
        QVERIFY2(uchar(pixel[0]) < 60 && uchar(pixel[2]) < 60, at);
    }
}

// Temporary files of interrupted writes are removed at start-up (and nothing else is); a SAVE on
// the script's last line still writes its thumbnail before the editor ends.
void EditorFiles::leftovers_go_and_the_last_save_finishes() {
    EditorRoots r;
    r.write_slideshow("last", {r.picture_slide("l.png")});
    r.write_list({"last.sho"});
    // The first two names end in six letters and digits and have to go. The third shares the
    // prefix but ends like an ordinary picture file, so the prefix alone must not be enough to
    // remove a file.
    for (const QString& f :
         {r.vimbrel_file(".vimbrel-tmp-Ab12Cd"), r.rsc_file(".vimbrel-tmp-zz99ZZ"),
          r.rsc_file(".vimbrel-tmp-kept.png")}) {
        QFile leftover(f);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    const Run run = r.run(open_show("last.sho") + QStringList{"click all_icons_mc.save_btn"});
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(EditorRoots::said(run),
             QStringList({"msg NOTIFY Processing....<br><br>Please be patient!",
                          "msg SUCCESS File Saved!"}));
    // Loading the thumbnail shows that it was written completely; a check that the file exists
    // would also pass for an empty or half-written one.
    QVERIFY(!QImage(r.vimbrel_file("last__thumb.jpg")).isNull());
    QVERIFY(!QFileInfo::exists(r.vimbrel_file(".vimbrel-tmp-Ab12Cd")));
    QVERIFY(!QFileInfo::exists(r.rsc_file(".vimbrel-tmp-zz99ZZ")));
    QVERIFY(QFileInfo::exists(r.rsc_file(".vimbrel-tmp-kept.png")));
}

// No window is needed in this process, as the editor runs as a program of its own and QImage works
// without a GUI application. The .moc include below is required because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(EditorFiles)
#include "test_editor_files.moc"
