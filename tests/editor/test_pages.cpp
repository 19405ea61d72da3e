// The pages: one open at a time, the slide-in, the icons of an empty slide, the lists and their
// starting rows, the direction and pattern choosers, the colour pickers and the music box.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "editor/controls.h"
#include "editor/slide/current_slide.h"
#include "editor_rig.h"

using vimbrel::editor::EditorMain;

// Drives the editor through its own widgets: the tests find them by dotted object name through the
// rig, click them, then compare the editor's state with what the widgets show. QtTest calls init()
// before each test slot and again for each data row, so a test starts from a freshly written
// profile and a newly started editor. Most tests enable the effect icons first, because these
// refuse to open their pages while the slide is empty. Slide-in checks run the editor's clock by
// hand, frame by frame. Each _data slot fills the table that the slot of the same name fetches row
// by row.
class TestPages : public QObject {
    Q_OBJECT
    EditorRig rig_;
    EditorMain& ed() { return *rig_.editor; }

    // The slide has media: the effect icons open their pages.
    void enable_effect_pages() {
        // Walks the page ids as plain integers with both ends included, so the effect pages have
        // to stay numbered in one unbroken run from ENTRY_PG to THEME_PG.
        for (int p = EditorMain::ENTRY_PG; p <= EditorMain::THEME_PG; ++p) ed().enablePageIcon(p);
    }
    // Picks a row the way a user would, finding it by its visible label. The list may be given
    // with its page, as in "exit_pg_mc.transition_out_cp", which matters when the caller wants one
    // particular page's widget.
    void choose(const QString& list, const QString& label) {
        auto* c = rig_.as<QComboBox>(list);
        const int row = c->findText(label);
        // A missing label marks the running test as failed, but the macro returns only from this
        // helper, so the calling test goes on to its next line.
        QVERIFY2(row >= 0, qPrintable(label));
        c->setCurrentIndex(row);
        // Qt sends activated only for a user's choice, not for setCurrentIndex(), so it is emitted
        // by hand. Without it the row would change but handlers of activated would not run. The
        // index is set first so that a handler reading the list sees the new row.
        emit c->activated(row);
    }

  private slots:
    void init() {
        // The profile is written before the editor starts, so that it is already in place during
        // start-up.
        rig_.write_profile();
        rig_.start();
    }

    void an_icon_opens_and_closes_its_page_and_replaces_another() {
        enable_effect_pages();
        QVERIFY(rig_.click("all_icons_mc.entry_btn"));
        QCOMPARE(ed().active_page, int(EditorMain::ENTRY_PG));
        // Lets the slide-in finish before the resting position is compared. Going off stage needs
        // no such wait: the checks at x = -420 come straight after the click.
        rig_.wait(1);
        QCOMPARE(rig_.w("entry_pg_mc")->pos(), QPoint(45, 15));
        rig_.click("all_icons_mc.exit_btn");
        QCOMPARE(ed().active_page, int(EditorMain::EXIT_PG));
        QCOMPARE(rig_.w("entry_pg_mc")->pos(), QPoint(-420, 15));
        // The second click on the same icon closes the page instead of opening it again. No wait
        // comes between the two clicks, so this also covers closing a page that was not given time
        // to slide in.
        rig_.click("all_icons_mc.exit_btn");
        QCOMPARE(ed().active_page, int(EditorMain::NO_PAGE));
        QCOMPARE(rig_.w("exit_pg_mc")->pos(), QPoint(-420, 15));
    }

    void the_page_slides_in_one_offset_per_frame() {
        enable_effect_pages();
        rig_.click("all_icons_mc.theme_btn");
        // Distances from the hidden position at x = -420, one per frame, not steps to be added up.
        // The first frame puts the page at -402, and the twelfth at -420 + 465 = 45, its resting
        // place.
        const int expected[] = {18, 54, 91, 127, 163, 218, 254, 290, 326, 363, 399, 465};
        QWidget* page = rig_.w("theme_pg_mc");
        QCOMPARE(page->x(), -420);
        for (int offset : expected) {
            ed().clock().run_frames(1);
            QCOMPARE(page->x(), -420 + offset);
        }
        // Extra frames after the last offset must leave the page where it is, which shows that the
        // motion ends and does not run past 45.
        ed().clock().run_frames(5);
        QCOMPARE(page->pos(), QPoint(45, 15));
    }

    void while_the_slide_is_empty_only_the_other_pages_open() {
        // The click itself succeeds, since the icon is there to be pressed. The refusal shows in
        // the page staying closed and in the error message that asks for media first.
        QVERIFY(rig_.click("all_icons_mc.entry_btn"));
        QCOMPARE(ed().active_page, int(EditorMain::NO_PAGE));
        QCOMPARE(rig_.messages.back(),
                 std::make_pair(int(EditorMain::ERROR), QString(EditorMain::BROWSE_FIRST)));
        const struct {
            const char* icon;
            int page;
        } others[] = {{"all_icons_mc.browse_btn", EditorMain::MEDIA_PG},
                      {"menu_panel_mc.report_btn", EditorMain::BUG_PG},
                      {"menu_panel_mc.download_btn", EditorMain::DOWNLOAD_PG},
                      {"all_icons_mc.share_btn", EditorMain::SHARE_PG}};
        // Each page is opened while the one before it is still open, so the loop also covers
        // replacement. It ends with the share page open, which the first close button below relies
        // on.
        for (const auto& o : others) {
            // The two menu entries can be clicked only once the menu is open. Opening a page from
            // there must also put the menu away, which the last check in the loop covers.
            if (QString(o.icon).startsWith("menu")) rig_.click("all_icons_mc.more_btn");
            QVERIFY2(rig_.click(o.icon), o.icon);
            QCOMPARE(ed().active_page, o.page);
            QVERIFY(!ed().is_menu_visible());
        }
        // Their own buttons close them again.
        QVERIFY(rig_.click("share_pg_mc.done"));
        QCOMPARE(ed().active_page, int(EditorMain::NO_PAGE));
        rig_.click("all_icons_mc.browse_btn");
        QVERIFY(rig_.click("media_pg_mc.done"));
        QCOMPARE(ed().active_page, int(EditorMain::NO_PAGE));
        rig_.click("all_icons_mc.more_btn");
        rig_.click("menu_panel_mc.report_btn");
        QVERIFY(rig_.click("bug_pg_mc.cancel"));
        QCOMPARE(ed().active_page, int(EditorMain::NO_PAGE));
    }

    // Each row names a list, the label and stored value it starts on, and its total number of
    // rows. Adding or removing an entry in one of these lists means changing its count here.
    void lists_start_on_their_rows_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rows");
        QTest::newRow("entry") << "transition_in_cp"
                               << "Fly in"
                               << "fly-in" << 4;
        QTest::newRow("entry speed") << "speed_in_cp"
                                     << "Medium"
                                     << "5" << 5;
        QTest::newRow("exit") << "transition_out_cp"
                              << "Fly Out"
                              << "fly-out" << 4;
        QTest::newRow("exit speed") << "speed_out_cp"
                                    << "Medium"
                                    << "5" << 5;
        QTest::newRow("slide effect") << "slide_style_cp"
                                      << "Zoom-in"
                                      << "zoom-in" << 2;
        QTest::newRow("tint") << "slide_tint_cp"
                              << "Normal"
                              << "normal" << 4;
        QTest::newRow("display time") << "slide_time_cp"
                                      << "5 sec"
                                      << "5" << 5;
        QTest::newRow("caption position") << "caption_pos_cp"
                                          << "Center"
                                          << "center" << 3;
        QTest::newRow("caption size") << "caption_font_cp"
                                      << "Medium Font"
                                      << "54" << 5;
        QTest::newRow("caption entry") << "caption_entry_cp"
                                       << "Fall in"
                                       << "fall-in" << 3;
        QTest::newRow("theme") << "theme_style_cp"
                               << "None"
                               << "None" << 8;
        QTest::newRow("wind") << "wind_speed_cp"
                              << "Medium"
                              << "5" << 5;
        QTest::newRow("vertical") << "vertical_speed_cp"
                                  << "Medium"
                                  << "5" << 5;
        QTest::newRow("density") << "density_cp"
                                 << "Medium"
                                 << "5" << 5;
    }

    void lists_start_on_their_rows() {
        QFETCH(QString, list);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(int, rows);
        auto* c = rig_.as<QComboBox>(list);
        QCOMPARE(c->count(), rows);
        QCOMPARE(c->currentText(), label);
        // The stored value is compared as text, so a speed whose data is "5" matches whether the
        // list keeps it as a string or a number.
        QCOMPARE(c->currentData().toString(), value);
    }

    void rows_keep_their_values() {
        auto* tint = rig_.as<QComboBox>("slide_tint_cp");
        QCOMPARE(tint->itemText(1), QString("Black & White"));
        QCOMPARE(tint->itemData(1).toString(), QString("black-white"));
        // The first row holds 9 here but 1 in the wind list, although both start on a "Medium" row
        // worth 5. The value therefore has to come from the row's data and not from its position.
        QCOMPARE(rig_.as<QComboBox>("speed_in_cp")->itemData(0).toString(), QString("9"));
        QCOMPARE(rig_.as<QComboBox>("wind_speed_cp")->itemData(0).toString(), QString("1"));
        // The label of this row is "No Effect" while its stored value is "None", so label and
        // value can't stand in for each other.
        QCOMPARE(rig_.as<QComboBox>("slide_style_cp")->itemData(1).toString(), QString("None"));
        for (QComboBox* c : ed().stage_widget()->findChildren<QComboBox*>())
            QVERIFY(c->findText("Roll out") < 0);  // the caption exit table fills no list
    }

    // In rows where the button is hidden the last column is left empty and is not compared.
    void the_direction_button_follows_the_effect_data() {
        QTest::addColumn<QString>("page_icon");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("button_label");
        QTest::newRow("entry fade-in") << "entry_btn"
                                       << "transition_in_cp"
                                       << "Fade in" << false << "";
        QTest::newRow("entry zoom-in") << "entry_btn"
                                       << "transition_in_cp"
                                       << "Zoom in" << false << "";
        QTest::newRow("slide zoom-in") << "slide_btn"
                                       << "slide_style_cp"
                                       << "Zoom-in" << true << "Focus Center";
        QTest::newRow("slide no effect") << "slide_btn"
                                         << "slide_style_cp"
                                         << "No Effect" << false << "";
        QTest::newRow("exit fly-out") << "exit_btn"
                                      << "transition_out_cp"
                                      << "Fly Out" << true << "To Right";
    }

    void the_direction_button_follows_the_effect() {
        QFETCH(QString, page_icon);
        QFETCH(QString, list);
        QFETCH(QString, label);
        QFETCH(bool, shown);
        QFETCH(QString, button_label);
        enable_effect_pages();
        rig_.click("all_icons_mc." + page_icon);
        // The page is worked out from the list's name: "transition_out_cp" gives exit_pg_mc, and
        // any name without a transition prefix falls through to slide_pg_mc. A row for a list on
        // some other page would need a new case here.
        const QString page = list.startsWith("transition_in")    ? "entry_pg_mc"
                             : list.startsWith("transition_out") ? "exit_pg_mc"
                                                                 : "slide_pg_mc";
        choose(page + "." + list, label);
        QCOMPARE(rig_.seen(page + ".dir_btn"), shown);
        QCOMPARE(rig_.seen(page + ".dir_label"), shown);
        if (shown) QCOMPARE(rig_.as<QPushButton>(page + ".dir_btn")->text(), button_label);
    }

    void a_direction_is_chosen_and_reset_with_its_effect() {
        enable_effect_pages();
        rig_.click("all_icons_mc.exit_btn");
        QVERIFY(!rig_.seen("exit_pg_mc.dir_options"));
        QVERIFY(rig_.click("exit_pg_mc.dir_btn"));
        QVERIFY(rig_.seen("exit_pg_mc.dir_options"));
        // Choosing a direction does two things at once: it puts the choice on the button, with
        // "To" for an exit and "From" for an entry, and it folds the options away.
        QVERIFY(rig_.click("exit_pg_mc.dir_options.BottomRight"));
        QCOMPARE(rig_.as<QPushButton>("exit_pg_mc.dir_btn")->text(), QString("To BottomRight"));
        QVERIFY(!rig_.seen("exit_pg_mc.dir_options"));

        rig_.click("all_icons_mc.entry_btn");
        rig_.click("entry_pg_mc.dir_btn");
        rig_.click("entry_pg_mc.dir_options.Top");
        QCOMPARE(rig_.as<QPushButton>("entry_pg_mc.dir_btn")->text(), QString("From Top"));
        // Going to an effect without a direction and back must drop the earlier choice. The button
        // read "From Top" before, and after Fade in and Fly in it reads "From Left".
        choose("entry_pg_mc.transition_in_cp", "Fade in");
        QVERIFY(!rig_.seen("entry_pg_mc.dir_btn"));
        choose("entry_pg_mc.transition_in_cp", "Fly in");
        QCOMPARE(rig_.as<QPushButton>("entry_pg_mc.dir_btn")->text(), QString("From Left"));
        // Setting a row from the program is not the user's change.
        rig_.as<QComboBox>("entry_pg_mc.transition_in_cp")->setCurrentIndex(2);
        QVERIFY(rig_.seen("entry_pg_mc.dir_btn"));
    }

    void the_pattern_chooser() {
        enable_effect_pages();
        rig_.click("all_icons_mc.caption_btn");
        QCOMPARE(ed().current_slide().caption_pattern(), 0);
        QVERIFY(rig_.as<QCheckBox>("pattern_check")->isChecked());
        QVERIFY(!rig_.seen("caption_color"));
        QVERIFY(rig_.seen("pattern_mc"));
        QVERIFY(!rig_.seen("pattern_holder"));
        // A copy of the sample's pixels is kept, so that the later comparison shows the picture
        // itself was redrawn for the new pattern.
        const QImage pattern0 = rig_.as<QLabel>("caption_sample")->pixmap().toImage();
        QVERIFY(!pattern0.isNull());

        QVERIFY(rig_.click("pattern_mc.choose_pattern"));
        QVERIFY(rig_.seen("pattern_holder"));
        QCOMPARE(rig_.w("pattern_holder")->findChildren<QAbstractButton*>().size(), 18);
        // Button names count from one and pattern ids from zero, so p5 stores 4 and p18, the last
        // of the eighteen, gives 17.
        QVERIFY(rig_.click("pattern_holder.p5"));
        QCOMPARE(ed().current_slide().caption_pattern(), 4);
        QVERIFY(!rig_.seen("pattern_holder"));
        QVERIFY(rig_.as<QLabel>("caption_sample")->pixmap().toImage() != pattern0);
        QCOMPARE(EditorMain::GetPatternId("p18"), 17);

        // Unticking the box swaps the pattern controls for the colour picker but leaves the stored
        // pattern at 4, so ticking it again does not lose the choice.
        rig_.click("pattern_check");
        QVERIFY(rig_.seen("caption_color"));
        QVERIFY(!rig_.seen("pattern_mc"));
        QCOMPARE(ed().current_slide().caption_pattern(), 4);

        // Closing the page hides the chooser; it stays hidden when the page opens again.
        rig_.click("pattern_check");
        rig_.click("pattern_mc.choose_pattern");
        rig_.click("all_icons_mc.caption_btn");
        // The page is closed at this point, which alone would hide everything on it. isVisibleTo()
        // asks whether the chooser would show if its page did, so it proves the chooser itself was
        // hidden.
        QVERIFY(!rig_.w("pattern_holder")->isVisibleTo(rig_.w("caption_pg_mc")));
        rig_.click("all_icons_mc.caption_btn");
        QVERIFY(!rig_.seen("pattern_holder"));
    }

    void the_colour_pickers_offer_32_colours() {
        enable_effect_pages();
        rig_.click("all_icons_mc.theme_btn");
        auto* picker = rig_.as<vimbrel::editor::ColorPicker>("flake_color");
        QVERIFY(rig_.click("flake_color"));
        QVERIFY(rig_.seen("flake_color_palette"));
        const auto swatches = picker->palette()->findChildren<QAbstractButton*>();
        QCOMPARE(swatches.size(), 32);
        // The two rectangles pin the grid down: 60 by 84 swatches with one pixel between them,
        // eight to a row. Swatch 9 is thus the second in the second row, at x = 1 + 61 = 62 and y
        // = 1 + 85 = 86. This counts on the buttons being created in reading order.
        QCOMPARE(swatches[0]->geometry(), QRect(1, 1, 60, 84));
        QCOMPARE(swatches[9]->geometry(), QRect(62, 86, 60, 84));
        QVERIFY(rig_.click("flake_color_palette.c9900FF"));
        // The picker reports the bare colour with no alpha bits set, so a value such as 0xFF9900FF
        // would not match.
        QCOMPARE(picker->selected(), QRgb(0x9900FF));
        QVERIFY(!rig_.seen("flake_color_palette"));
    }

    void the_continue_box() {
        enable_effect_pages();
        rig_.click("all_icons_mc.music_btn");
        auto* music_line = rig_.as<QLabel>("music_pg_mc.music_text");
        QCOMPARE(music_line->text(), QString("No Music Selected"));
        QVERIFY(!rig_.seen("music_pg_mc.music_check"));  // until the first slide is stored
        // Shown by hand so that the click below can reach it without storing a slide first.
        rig_.w("music_pg_mc.music_check")->show();
        QVERIFY(rig_.click("music_pg_mc.music_check"));
        QCOMPARE(music_line->text(), QString("Continue"));
        for (const char* n : {"music_select", "music_browse", "music_fade_in", "music_fade_out"})
            QVERIFY(!rig_.w(QString("music_pg_mc.") + n)->isEnabled());
        rig_.click("music_pg_mc.music_check");
        // Unticking restores the earlier line as well as the four controls, so "Continue" does not
        // stay behind as if it were the chosen music.
        QCOMPARE(music_line->text(), QString("No Music Selected"));
        for (const char* n : {"music_select", "music_browse", "music_fade_in", "music_fade_out"})
            QVERIFY(rig_.w(QString("music_pg_mc.") + n)->isEnabled());
    }

    void tab_reaches_only_what_a_user_can_see() {
        enable_effect_pages();
        // Presses Tab from the stage onwards and lists where the focus lands, stopping at the
        // first widget met twice or when nothing has the focus. The limit of 120 steps ends the
        // walk if neither happens.
        auto tab_ring = [&] {
            QStringList names;
            ed().stage_widget()->setFocus();
            for (int i = 0; i < 120; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* f = QApplication::focusWidget();
                if (!f || names.contains(f->objectName() + "@" + f->parentWidget()->objectName()))
                    break;
                // The parent's name is part of the entry because pages share widget names: dir_btn
                // exists on both the entry and the exit page, and the bare name would end the walk
                // too early.
                names << f->objectName() + "@" + f->parentWidget()->objectName();
            }
            return names;
        };
        QStringList ring = tab_ring();
        QVERIFY(ring.contains("entry_btn@all_icons_mc"));
        QVERIFY(!ring.contains("transition_in_cp@entry_pg_mc"));
        rig_.click("all_icons_mc.entry_btn");
        rig_.wait(1);
        ring = tab_ring();
        QVERIFY(ring.contains("transition_in_cp@entry_pg_mc"));
        QVERIFY(!ring.contains("transition_out_cp@exit_pg_mc"));
        // Enter presses a picture button.
        ed().stage_widget()->setFocus();
        rig_.w("all_icons_mc.entry_btn")->setFocus();
        // The entry page is still open, so pressing its icon has to close it. The check that
        // follows keeps polling while events are processed, so the press need not take effect at
        // once.
        QTest::keyClick(rig_.w("all_icons_mc.entry_btn"), Qt::Key_Return);
        QTRY_COMPARE(ed().active_page, int(EditorMain::NO_PAGE));
        // A question keeps Tab within its buttons.
        ed().Msgbox("q", EditorMain::QUESTION, "YES", "NO");
        ring = tab_ring();
        // Compares the whole ring in order, so a single widget reachable behind the question, or
        // the buttons swapped, fails the test. The ring it got is printed on failure.
        QVERIFY2(ring == (QStringList{"ok_btn@orange", "cancel_btn@orange"}),
                 qPrintable(ring.join(" ")));
    }

    // A slide written by hand is shown as the engine plays it: no `fadein` is no fade-in, a
    // `crop` that is not "No" crops, no theme colour is white, no `sync` is synced.
    void a_hand_written_slide_is_shown_as_the_engine_plays_it() {
        QImage picture(80, 48, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // QImage::save() does not create folders, so the folder has to exist before the picture is
        // written.
        QDir().mkpath(rig_.vimbrel_file("rsc"));
        QVERIFY(picture.save(rig_.vimbrel_file("rsc/a.png")));
        // These four controls are first set to the opposite of what the slide should give.
        // Otherwise a control that loading never touched could pass by already holding the right
        // value.
        rig_.as<QCheckBox>("music_pg_mc.music_fade_in")->setChecked(true);
        rig_.as<QCheckBox>("slide_pg_mc.crop")->setChecked(false);
        rig_.as<QCheckBox>("exit_pg_mc.transition_sync")->setChecked(false);
        rig_.as<vimbrel::editor::ColorPicker>("theme_pg_mc.flake_color")->set_selected(0x000000);
        // The document is put in place directly, with fadein, sync and the theme colour left out
        // and crop given an odd value. Nothing is told of the change until OnItemChanged() is
        // called, and item_id must already name the item by then.
        ed().savedXML = vimbrel::Document::parse(
            "<vimbrel><item id=\"0\" type=\"image\"><path>vimbrel-storage:/vimbrel/rsc/a.png</path>"
            "<music>No Music Selected</music><exit_effect>fly-out</exit_effect>"
            "<slide_effect crop=\"maybe\">None</slide_effect><theme_style>None</theme_style>"
            "</item></vimbrel>");
        ed().item_id = 0;
        ed().OnItemChanged();
        QVERIFY(!rig_.as<QCheckBox>("music_pg_mc.music_fade_in")->isChecked());
        QVERIFY(rig_.as<QCheckBox>("slide_pg_mc.crop")->isChecked());
        QVERIFY(rig_.as<QCheckBox>("exit_pg_mc.transition_sync")->isChecked());
        QCOMPARE(rig_.as<vimbrel::editor::ColorPicker>("theme_pg_mc.flake_color")->selected(),
                 QRgb(0xFFFFFF));
    }
};

// Supplies main(), which creates the application and runs the private slots. The moc include after
// it is needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPages)
#include "test_pages.moc"
