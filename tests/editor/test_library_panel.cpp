// The library's tiles: their grid, their pictures (the thumbnail, or the logo without one), music
// picked from it, and the panel above the main screen until it is closed; the export's help names
// the player's file type the export's result names.
#include <QImage>
#include <QToolButton>
#include <QtTest>

#include "editor/files/files_side.h"
#include "editor/slide/current_slide.h"
#include "editor/storage.h"
#include "editor_rig.h"

// Drives a whole editor through EditorRig and judges the library panel by clicks and by the tiles
// found in it. init() runs before each test and puts a slideshow list and one thumbnail on disk
// before the editor starts. tiles() searches the panel afresh at each call and gives an empty list
// when there is no tile list, so a test calls it again after a step that changes the panel.
class TestLibraryPanel : public QObject {
    Q_OBJECT
    EditorRig rig_;

    QList<QToolButton*> tiles() const {
        QWidget* list = rig_.editor->tile_list();
        return list ? list->findChildren<QToolButton*>("tile") : QList<QToolButton*>();
    }

  private slots:
    void init() {
        rig_.write_profile();
        // Eight entries are written but seven tiles are expected: corrupt.sho gets none, so s0.sho
        // to s6.sho stand at indices 0 to 6.
        QByteArray list = "<slidelist><vimbrel next=\"1\">corrupt.sho</vimbrel>";
        for (int n = 0; n < 7; ++n) list += "<vimbrel>s" + QByteArray::number(n) + ".sho</vimbrel>";
        rig_.write_private("vimbrel/slidelist.xml", list + "</slidelist>");
        QImage thumb(160, 53, QImage::Format_RGB32);
        thumb.fill(QColor(0, 0, 255));
        QVERIFY(thumb.save(rig_.vimbrel_file("s1__thumb.jpg"), "JPEG", 100));
        rig_.start();
    }

    void tiles_stand_in_five_columns_with_thumbnail_or_logo() {
        QVERIFY(rig_.click("all_icons_mc.open_btn"));
        QVERIFY(rig_.seen("tile_panel_mc"));
        const auto all = tiles();
        QCOMPARE(all.size(), 7);
        // Index 6 is the second tile of the second row, 6 = 1 * 5 + 1, so x is 1 * 160 and y is 1
        // * 140.
        QCOMPARE(all[6]->geometry(), QRect(160, 140, 160, 140));
        auto centre = [](QToolButton* tile) {
            const QImage icon = tile->icon().pixmap(tile->iconSize()).toImage();
            return icon.pixelColor(icon.width() / 2, icon.height() / 2);
        };
        const QColor thumb = centre(all[1]);
        // JPEG does not keep colours exactly, so the blue is held to limits instead of compared
        // with the colour filled in.
        QVERIFY2(thumb.blue() > 200 && thumb.red() < 40, qPrintable(thumb.name()));
        // The others show the logo: its orange play mark is not the thumbnail's blue.
        QVERIFY(centre(all[0]) != thumb);
        QCOMPARE(all[0]->text(), QString("s0.sho"));
    }

    void picked_music_is_named_by_its_storage_address() {
        QVERIFY(vimbrel::editor::Storage::write_file(
            rig_.dir.filePath("documents/vimbrel/download/my song.mp3"), "ID3"));
        auto& e = *rig_.editor;
        e.guard("BrowseMusicLib", [&] { e.BrowseMusicLib(); });
        QCOMPARE(tiles().size(), 1);
        e.tap_tile("my song.mp3");
        // The slide refers to the file in rsc, not to the one in the download folder. The space is
        // %20 in the address but stays a space in the name on disk.
        QCOMPARE(e.current_slide().music_file(),
                 QString("vimbrel-storage:/vimbrel/rsc/my%20song.mp3"));
        QVERIFY(QFile::exists(rig_.vimbrel_file("rsc/my song.mp3")));
        QVERIFY(!e.files().library_visible());
    }

    void the_export_help_names_the_player_file_type() {
        using vimbrel::editor::EditorMain;
        QString text;
        for (const auto& [name, help] : EditorMain::help_texts())
            if (QString(name) == "export_help") text = help;
        QVERIFY2(text.contains(EditorMain::PLAYER_FILE_TYPE), qPrintable(text));
    }

    void closing_and_back_hide_the_panel() {
        for (bool back : {false, true}) {
            QVERIFY(rig_.click("all_icons_mc.open_btn"));
            QVERIFY(rig_.seen("tile_panel_mc.myTileList"));
            if (back)
                rig_.key(Qt::Key_Escape);
            else
                QVERIFY(rig_.click("tile_panel_mc.close_btn"));
            QVERIFY(!rig_.seen("tile_panel_mc"));
            QVERIFY(!rig_.editor->files().tilelist_visible());
            // The tiles must be gone, not just hidden, since findChildren() returns hidden widgets
            // too.
            QVERIFY(tiles().isEmpty());
        }
    }
};

QTEST_MAIN(TestLibraryPanel)
#include "test_library_panel.moc"
