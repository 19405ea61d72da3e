// Start-up: the first run's setup of private storage, the name counter, the profile and the
// register panel, unreadable files kept aside, the keys, help mode, About and the exit question.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <stdexcept>

#include "editor/files/files_side.h"
#include "editor/slide_list.h"
#include "editor_rig.h"

using vimbrel::editor::EditorMain;

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty content also shows that
// the file exists.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Each test makes its own EditorRig and so shares no state with the others. Calling start() again
// on the same rig is the next start of the editor on the storage the first one left, and files
// that a start should find are written before it.
class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void first_and_second_start() {
        EditorRig rig;
        rig.start();
        // The first start hands out number 1 and leaves the counter at 2.
        QCOMPARE(rig.as<QLineEdit>("filename_txt")->text(), QString("slideshow_1"));
        QCOMPARE(rig.editor->slide_list().entries(), QStringList{"sample_slideshow.sho"});
        QCOMPARE(rig.editor->slide_list().next_number(), 2);
        QCOMPARE(read(rig.vimbrel_file("sample_slideshow.sho")),
                 read(VIMBREL_SOURCE_DIR "/helpers/sample_sho/sample_slideshow.sho"));
        // The expected names are read from the source folder, so media added to the sample later
        // are checked without a change here.
        const QStringList media =
            QDir(VIMBREL_SOURCE_DIR "/helpers/sample_rsc").entryList(QDir::Files);
        // An empty list would let the loop below pass without checking a single file.
        QVERIFY(!media.isEmpty());
        for (const QString& f : media)
            QVERIFY2(QFile::exists(rig.vimbrel_file("rsc/" + f)), qPrintable(f));

        // The sample is not installed again, even when its files are gone.
        QVERIFY(QFile::remove(rig.vimbrel_file("sample_slideshow.sho")));
        // The counter goes up with each start: the second hands out slideshow_2 and leaves 3,
        // although nothing was saved under the first name.
        rig.start();
        QCOMPARE(rig.as<QLineEdit>("filename_txt")->text(), QString("slideshow_2"));
        QVERIFY(!QFile::exists(rig.vimbrel_file("sample_slideshow.sho")));
        QCOMPARE(rig.editor->slide_list().next_number(), 3);
    }

    void a_listed_candidate_makes_the_next_name() {
        EditorRig rig;
        // The next number is an attribute of the first element, corrupt.sho. With next at 4,
        // slideshow_4 is taken, so the name changes to the vimbrel_ form; vimbrel_5 is taken as
        // well, so the result is vimbrel_6 and the counter ends at 7.
        rig.write_private("vimbrel/slidelist.xml",
                          "<slidelist><vimbrel next=\"4\">corrupt.sho</vimbrel><vimbrel>"
                          "slideshow_4.sho</vimbrel><vimbrel>vimbrel_5.sho</vimbrel></slidelist>");
        rig.start();
        QCOMPARE(rig.as<QLineEdit>("filename_txt")->text(), QString("vimbrel_6"));
        QCOMPARE(rig.editor->slide_list().next_number(), 7);
    }

    void copying_a_folder_keeps_its_structure() {
        EditorRig rig;
        rig.start();
        rig.write_private("src/a.txt", "a");
        // The folder deep holds no file of its own, only another folder, so the copy has to
        // descend through it and make both levels.
        rig.write_private("src/deep/er/b.txt", "b");
        rig.editor->copyInto(vimbrel::editor::Storage::Root::Private, "src",
                             vimbrel::editor::Storage::Root::Private, "copy");
        QCOMPARE(read(rig.private_root() + "/copy/a.txt"), QByteArray("a"));
        QCOMPARE(read(rig.private_root() + "/copy/deep/er/b.txt"), QByteArray("b"));
    }

    void an_unreadable_list_is_kept_aside_and_the_editor_goes_on() {
        EditorRig rig;
        // Cut off inside an attribute, so it cannot be parsed as XML.
        const QByteArray garbage = "<slidelist><vimbrel next=";
        rig.write_private("vimbrel/slidelist.xml", garbage);
        rig.write_private("vimbrel/slideshow_1.sho", "<vimbrel/>\n");
        rig.write_private("vimbrel/trip.sho", "<vimbrel/>\n");
        rig.start();
        // The damaged list survives byte for byte under another name, so its content can still be
        // rescued by hand.
        QCOMPARE(read(rig.vimbrel_file("slidelist.xml.unreadable")), garbage);
        // The slideshows in storage are listed again and their names are not handed out anew.
        QCOMPARE(rig.editor->slide_list().entries(), (QStringList{"slideshow_1.sho", "trip.sho"}));
        // The rebuilt list counts from 1 again. slideshow_1 is found in storage and therefore
        // taken, which leads to vimbrel_2.
        QCOMPARE(rig.as<QLineEdit>("filename_txt")->text(), QString("vimbrel_2"));
        // Had the name been handed out again, a later save could have replaced this slideshow.
        QCOMPARE(read(rig.vimbrel_file("slideshow_1.sho")), QByteArray("<vimbrel/>\n"));
        QVERIFY(rig.log.join('\n').contains("kept as vimbrel/slidelist.xml.unreadable"));
        // A second unreadable list does not replace the first one kept.
        rig.stop();
        // Written while the editor is stopped, so that the next start is what finds it.
        rig.write_private("vimbrel/slidelist.xml", "not xml");
        rig.start();
        QCOMPARE(read(rig.vimbrel_file("slidelist.xml.unreadable")), garbage);
        // The second file kept gets a number after the same suffix.
        QCOMPARE(read(rig.vimbrel_file("slidelist.xml.unreadable.1")), QByteArray("not xml"));
    }

    void an_unreadable_profile_is_kept_aside_and_registration_offered() {
        EditorRig rig;
        // Well formed up to the point where it breaks off, with a name already in it.
        rig.write_profile("<user><name>Ann");
        rig.start();
        QCOMPARE(read(rig.vimbrel_file("vimbrel_user.xml.unreadable")),
                 QByteArray("<user><name>Ann"));
        QVERIFY(rig.seen("reg_mc"));
        // The name before the break is not taken over: the user stays empty, as if there had been
        // no profile.
        QVERIFY(rig.editor->user_xml().empty());
    }

    // Qt Test runs registering() once for each row. The two e-mail columns differ where the field
    // filters what is typed.
    void registering_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed_email");
        QTest::addColumn<QString>("kept_email");
        QTest::newRow("mark-up characters in the name") << "Ann <&> \"Lee\""
                                                        << "ann@x.org"
                                                        << "ann@x.org";
        QTest::newRow("the e-mail field drops - and +") << "a-b+c"
                                                        << "a-b+c@d_e.f"
                                                        << "abc@d_e.f";
    }

    void registering() {
        QFETCH(QString, name);
        QFETCH(QString, typed_email);
        QFETCH(QString, kept_email);
        EditorRig rig;
        rig.start();
        QVERIFY(rig.seen("reg_mc"));
        // The Menu key adds the menu, but nothing shows before a profile exists.
        rig.key(Qt::Key_F10);
        // The menu counts as visible once it is on the stage, even though its contents cannot be
        // seen yet.
        QVERIFY(rig.editor->is_menu_visible());
        QVERIFY(!rig.seen("menu_panel_mc.help_btn"));
        // The same key takes the menu off again, so that the click on the MORE button further down
        // opens it.
        rig.key(Qt::Key_F10);
        QVERIFY(!rig.editor->is_menu_visible());

        QVERIFY(rig.click("reg_btn"));
        QCOMPARE(rig.last_message(), QString("Fields cannot be empty"));
        // Typed key by key, so that the field's own filtering is at work as it is for a user.
        QTest::keyClicks(rig.w("reg_name"), name);
        QTest::keyClicks(rig.w("reg_email"), typed_email);
        QCOMPARE(rig.as<QLineEdit>("reg_name")->text(), name);
        QCOMPARE(rig.as<QLineEdit>("reg_email")->text(), kept_email);
        QVERIFY(rig.click("reg_btn"));
        QCOMPARE(rig.messages.back(),
                 std::make_pair(int(EditorMain::SUCCESS), QString("Registration Successful")));
        QVERIFY(!rig.seen("reg_mc"));
        // The same menu that showed nothing before registration now shows its buttons, without a
        // restart.
        QVERIFY(rig.click("all_icons_mc.more_btn"));
        QVERIFY(rig.seen("menu_panel_mc.help_btn"));

        // A second start has to find the profile in the file: no register panel, and the mark-up
        // characters in the name come back as typed.
        rig.start();
        QVERIFY(!rig.seen("reg_mc"));
        QCOMPARE(rig.editor->user_xml().name, name);
        QCOMPARE(rig.editor->user_xml().email, kept_email);
        // The first row's name contains <&, so finding that pair in the raw file would mean the
        // name was written without escaping.
        QVERIFY(!read(rig.vimbrel_file("vimbrel_user.xml")).contains("<&"));
    }

    void keys() {
        EditorRig rig;
        rig.write_profile();
        rig.start();
        // F10 and the Menu key do the same: one press opens the menu and the next closes it.
        for (int menu_key : {Qt::Key_F10, Qt::Key_Menu}) {
            rig.key(menu_key);
            QVERIFY(rig.seen("menu_panel_mc.about_btn"));
            rig.key(menu_key);
            QVERIFY(!rig.seen("menu_panel_mc.about_btn"));
        }
        rig.key(Qt::Key_Escape);  // on the main screen: nothing changes
        QVERIFY(rig.seen("all_icons_mc"));
        // The panel and the tile list have separate states. Both are switched on here, and one
        // Escape has to clear both.
        rig.w("tile_panel_mc")->show();
        rig.editor->ShowTileList();
        rig.key(Qt::Key_Escape);
        QVERIFY(!rig.seen("tile_panel_mc"));
        QVERIFY(!rig.editor->files().tilelist_visible());
    }

    void the_menu_by_keyboard_alone() {
        EditorRig rig;
        // With no profile the menu would open unseen, and there would be nothing to tab to.
        rig.write_profile();
        rig.start();
        rig.key(Qt::Key_F10);
        QWidget* about = rig.w("menu_panel_mc.about_btn");
        // Tab is sent to whatever has the focus, as a user would do. The limit of 60 makes an
        // unreachable button fail the test instead of looping for ever.
        for (int i = 0; i < 60 && QApplication::focusWidget() != about; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), about);
        QTest::keyClick(about, Qt::Key_Return);
        // Polls while events are handled, since the notice need not be up as soon as the key event
        // returns.
        QTRY_VERIFY(rig.last_message().contains("ABOUT"));
        // The notice is closed from the keyboard too.
        QTRY_VERIFY(QApplication::focusWidget() == rig.w("msg"));
        QTest::keyClick(rig.w("msg"), Qt::Key_Space);
        QVERIFY(!rig.editor->msg().showing());
    }

    // Two ways to the same question, with both answers tried from the main screen.
    void the_exit_question_data() {
        QTest::addColumn<QString>("close_button");
        QTest::addColumn<QString>("answer");
        QTest::newRow("main screen, YES") << "all_icons_mc.close_btn"
                                          << "msg.orange.ok_btn";
        QTest::newRow("main screen, NO") << "all_icons_mc.close_btn"
                                         << "msg.orange.cancel_btn";
        QTest::newRow("menu, YES") << "menu_panel_mc.close_btn"
                                   << "msg.orange.ok_btn";
    }

    void the_exit_question() {
        QFETCH(QString, close_button);
        QFETCH(QString, answer);
        EditorRig rig;
        rig.write_profile();
        rig.start();
        // The menu's own close button is on the stage only while the menu is open.
        if (close_button.startsWith("menu")) rig.click("all_icons_mc.more_btn");
        QVERIFY(rig.click(close_button));
        QCOMPARE(rig.messages.back(),
                 std::make_pair(int(EditorMain::QUESTION), QString("Auto-save File Before Exit?")));
        // The message box uses its ok and cancel buttons for the question and relabels them YES
        // and NO.
        QCOMPARE(rig.as<QAbstractButton>("msg.orange.ok_btn")->text(), QString("YES"));
        QCOMPARE(rig.as<QAbstractButton>("msg.orange.cancel_btn")->text(), QString("NO"));
        // The close button only asks: nothing has exited until an answer is given.
        QVERIFY(rig.exits.empty());
        QVERIFY(rig.click(answer));
        // Either answer exits, once and with code 0. NO declines the saving, not the exit.
        QCOMPARE(rig.exits, std::vector<int>{0});
    }

    void help_mode_restores_the_ten_visibilities() {
        EditorRig rig;
        rig.write_profile();
        rig.start();
        // Hidden by hand, so that at least one of the ten has a hidden state to be restored.
        rig.w("all_icons_mc.ok_btn")->hide();
        rig.editor->enablePageIcon(EditorMain::ENTRY_PG);
        // Opens a page first, so that the check below can show help mode closing it.
        rig.click("all_icons_mc.entry_btn");
        const char* const ten[] = {"all_icons_mc.next_btn",       "all_icons_mc.prev_btn",
                                   "all_icons_mc.ok_btn",         "all_icons_mc.swap_btn",
                                   "all_icons_mc.browse_btn",     "sort_panel_mc.move_up_btn",
                                   "sort_panel_mc.move_down_btn", "all_icons_mc.sort_btn",
                                   "sort_panel_mc.delete_btn",    "all_icons_mc.sort_panel_mc"};
        std::vector<bool> before;
        // Taken after the page has opened and before help, because that is the state to be put
        // back.
        for (const char* n : ten) before.push_back(!rig.w(n)->isHidden());
        rig.click("all_icons_mc.more_btn");
        QVERIFY(rig.click("menu_panel_mc.help_btn"));
        // Entering help leaves no page active and closes the menu it was chosen from.
        QCOMPARE(rig.editor->active_page, int(EditorMain::NO_PAGE));
        QVERIFY(!rig.editor->is_menu_visible());
        QCOMPARE(rig.messages.back().first, int(EditorMain::NOTIFY));
        QVERIFY(rig.last_message().startsWith("<font color='#F79E00'>HELP</font><br>"));
        for (const char* n : ten) QVERIFY2(rig.seen(n), n);
        // findChildren() searches the whole subtree, so buttons nested deeper in the panel count
        // too. A button added to the panel or taken from it changes this number.
        QCOMPARE(rig.w("help_panel_mc")->findChildren<QAbstractButton*>().size(), 23);

        QVERIFY(rig.click("help_panel_mc.next_help"));
        QCOMPARE(rig.last_message(), QString("<font color='#F79E00'>NEXT</font><br>Click on this "
                                             "button to navigate to next slide."));
        rig.wait(5);
        QVERIFY(rig.editor->msg().showing());  // a notice stays

        QVERIFY(rig.click("help_panel_mc.close_btn"));
        // before[i] yields a proxy object, not a bool, and QCOMPARE wants the same type on both
        // sides, hence the cast.
        for (std::size_t i = 0; i < std::size(ten); ++i)
            QCOMPARE(!rig.w(ten[i])->isHidden(), bool(before[i]));
        // The icon enabled before help still works, so help mode has not lost its enabled state.
        QVERIFY(rig.click("all_icons_mc.entry_btn"));
        QCOMPARE(rig.editor->active_page, int(EditorMain::ENTRY_PG));
    }

    void about_and_website() {
        EditorRig rig;
        rig.write_profile();
        rig.start();
        rig.click("all_icons_mc.more_btn");
        QVERIFY(rig.click("menu_panel_mc.about_btn"));
        // Choosing an entry closes the menu, which is why it is opened again for the website
        // button below.
        QVERIFY(!rig.editor->is_menu_visible());
        QCOMPARE(rig.messages.back().first, int(EditorMain::NOTIFY));
        // The version comes from a build macro, joined to its neighbours as one string literal.
        // Only the start and the end of the notice are compared.
        QVERIFY(rig.last_message().startsWith(
            "<font color='#F79E00'>ABOUT</font><br><br>VIMBREL<br>Version " VIMBREL_TEST_VERSION
            "<br><br>"));
        QVERIFY(rig.last_message().endsWith("<br>http://127.0.0.1:8470/vimbrel"));
        rig.click("all_icons_mc.more_btn");
        QVERIFY(rig.click("menu_panel_mc.website_btn"));
        // The rig records the address the editor asks to open, and exactly one is expected.
        QCOMPARE(rig.opened, std::vector<QUrl>{QUrl("http://127.0.0.1:8470/vimbrel")});
    }

    void an_error_escaping_a_step_stops_the_start_up() {
        EditorRig rig;
        rig.write_profile();
        // The hook puts in a camera check that throws, which stands for an error in the middle of
        // a step.
        rig.before_init = [](EditorMain& e) {
            // The return type has to be written out: a body that only throws would be deduced as
            // void.
            e.has_camera = []() -> bool { throw std::runtime_error("the camera went away"); };
        };
        rig.start();
        // The error does not leave start(), but the main screen is not shown either.
        QVERIFY(!rig.seen("all_icons_mc"));
        const QString log = rig.log.join('\n');
        // The log names the step that failed and carries the text of the exception.
        QVERIFY(log.contains("Unexpected Error:<br>at init<br>the camera went away"));
        // The log has no mention of initWelcome, so the start-up did not go on to it.
        QVERIFY(!log.contains("initWelcome"));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
