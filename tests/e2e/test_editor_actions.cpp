// The editor driven end to end by `vimbrel --actions` on temporary storage roots.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "e2e_support.h"

// Writes small scripts of editor actions, runs the editor on them in a process of its own, and
// compares the exit code, the printed lines and the files left on disk. editor() writes the
// script, starts the program and splits the plain answers from the log; state_of() then reads the
// JSON answer out of those lines. Runs within one test share the private storage root, so a later
// run meets what an earlier one stored. cleanup() removes that root, so the next test or data row
// begins as a first start.
class TestEditorActions : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Runs the script on the test's roots; `out` holds the lines that are not log lines.
    e2e::Run editor(const QString& script, QStringList* out = nullptr,
                    const QStringList& extra = {}) {
        // One script file serves all runs; Truncate keeps the tail of a longer earlier script from
        // being run again.
        const QString file = dir_.filePath("actions.txt");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the script");
        f.write(script.toUtf8());
        // Closing flushes the buffered text to disk; the editor reads the file from another
        // process and could otherwise find it short.
        f.close();
        const QStringList args = QStringList{"--storage",   dir_.filePath("private"),
                                             "--documents", dir_.filePath("documents"),
                                             "--actions",   file} +
                                 extra;
        e2e::Run r = e2e::run_program(QStringLiteral(VIMBREL_EDITOR), args);
        // The list is emptied first because a test passes the same one to several runs, and
        // state_of() would otherwise find the JSON of the first run again. Log lines stay
        // available in r.out.
        if (out) {
            out->clear();
            for (const QString& line : r.out_lines())
                if (!line.startsWith('[') && !e2e::is_rect_line(line)) *out << line;
        }
        return r;
    }

    // Takes the first JSON line, so a test with several `state` actions must look for the later
    // answers in r.out. Without such a line the result is an empty object, whose fields read as an
    // empty string or 0.
    QJsonObject state_of(const QStringList& out) {
        for (const QString& line : out)
            if (line.startsWith('{')) return QJsonDocument::fromJson(line.toUtf8()).object();
        return {};
    }

  private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup() { QDir(dir_.filePath("private")).removeRecursively(); }

    void first_and_second_start() {
        QStringList out;
        e2e::Run r = editor(
            "state\nshow reg_mc menu_panel_mc.help_btn\nkey menu\n"
            "show menu_panel_mc.help_btn\n",
            &out);
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(state_of(out)["filename"].toString(), QString("slideshow_1"));
        QCOMPARE(state_of(out)["active_page"].toInt(), -1);
        QCOMPARE(state_of(out)["document"].toString(), QString("<vimbrel/>\n"));
        QVERIFY(out.contains("reg_mc visible enabled"));
        QVERIFY(out.contains("menu_panel_mc.help_btn hidden enabled Help"));
        // Two equal lines, one from before `key menu` and one from after it: the menu stays shut
        // while reg_mc is showing. After registration below, the same key does open it.
        QCOMPARE(out.count("menu_panel_mc.help_btn hidden enabled Help"), 2);
        // A log line starts with '[' and was therefore left out of `out`; it has to be looked for
        // in the raw output.
        QVERIFY(r.out.contains("[0.000] install_sample"));
        QVERIFY(QFile::exists(dir_.filePath("private/vimbrel/rsc/sample_dawn.jpg")));

        // Register, with a name that mark-up would read otherwise.
        r = editor(
            "type reg_name Ann <&> Lee\ntype reg_email ann-1+x@example.org\nclick reg_btn\n"
            "key menu\nshow menu_panel_mc.help_btn reg_email\n",
            &out);
        QCOMPARE(r.exit_code, 0);
        QVERIFY(out.contains("msg SUCCESS Registration Successful"));
        QVERIFY(out.contains("menu_panel_mc.help_btn visible enabled Help"));
        // The field drops the '-' and '+' that were typed, so ann-1+x becomes ann1x. `show` prints
        // the text of a hidden control too, which is how it can be read after the panel has
        // closed.
        QVERIFY(out.contains("reg_email hidden enabled ann1x@example.org"));
        QFile profile(dir_.filePath("private/vimbrel/vimbrel_user.xml"));
        QVERIFY(profile.open(QIODevice::ReadOnly));
        // Name and address as typed, then a new upload key of 64 hexadecimal digits.
        const QString text = QString::fromUtf8(profile.readAll());
        // The anchors hold the pattern to the whole file, so an additional element would fail it.
        // The name must be stored escaped: typed as it is, <&> would break the XML.
        QVERIFY2(QRegularExpression("^<user><name>Ann &lt;&amp;&gt; Lee</name><email>"
                                    "ann1x@example\\.org</email><key>[0-9a-f]{64}</key></user>$")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // The mask leaves just the read bits of group and others, and the result must be empty:
        // the file holds the upload key.
        QCOMPARE(profile.permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        // This is the third start on the same root. The first reported slideshow_1 and this one
        // reports slideshow_3; the profile keeps reg_mc hidden and the sample is not installed
        // again.
        r = editor("state\nshow reg_mc\n", &out);
        QCOMPARE(state_of(out)["filename"].toString(), QString("slideshow_3"));
        QVERIFY(out.contains("reg_mc hidden enabled"));
        QVERIFY(!r.out.contains("install_sample"));
    }

    void pages_and_the_browse_first_message() {
        QStringList out;
        e2e::Run r = editor(
            "click entry_btn\nclick browse_btn\nwait 0.5\n"
            "show media_pg_mc.browse_image_btn entry_pg_mc.transition_in_cp\n"
            "state\nclick browse_btn\nstate\n",
            &out);
        QCOMPARE(r.exit_code, 0);
        QVERIFY(
            out.contains("msg ERROR Please browse for an image first!<br><br> HINT: Click On <font "
                         "color='#F79E00'>BROWSE IMAGE</font> button."));
        QVERIFY(out.contains("media_pg_mc.browse_image_btn visible enabled Picture"));
        QVERIFY(out.contains("entry_pg_mc.transition_in_cp visible enabled Fly in"));
        // state_of() would return the first answer alone, so both are sought in the raw output: 8
        // with the media page open, -1 after the second click on browse_btn has closed it.
        QVERIFY(r.out.contains("\"active_page\":8"));
        QVERIFY(r.out.contains("\"active_page\":-1"));
    }

    void the_exit_question_ends_the_program_data() {
        QTest::addColumn<QString>("answer");
        // Either answer must end the program, so both rows share the same expectations.
        QTest::newRow("YES") << "msg.orange.ok_btn";
        QTest::newRow("NO") << "msg.orange.cancel_btn";
    }

    void the_exit_question_ends_the_program() {
        QFETCH(QString, answer);
        QStringList out;
        e2e::Run r = editor(
            "click all_icons_mc.close_btn\nclick msg\nclick " + answer + "\nshow msg\n", &out);
        QCOMPARE(r.exit_code, 0);
        QVERIFY(out.contains("msg QUESTION Auto-save File Before Exit?"));
        QVERIFY(!out.join('\n').contains("show msg"));  // nothing after the answer runs
        QCOMPARE(out.filter("msg visible").size(), 0);
    }

    void the_service_address_is_a_setting() {
        QStringList out;
        // The root is fresh and reg_mc is showing, so the script registers before it goes to the
        // menu.
        e2e::Run r = editor(
            "type reg_name Ann\ntype reg_email a@b.c\nclick reg_btn\n"
            "click more_btn\nclick website_btn\n",
            &out, {"--service", "http://service.test:8123/"});
        QCOMPARE(r.exit_code, 0);
        // The setting ends in a slash, yet the opened address has a single one before vimbrel.
        QVERIFY2(out.contains("open http://service.test:8123/vimbrel"), qPrintable(out.join('\n')));
    }

    void scripts_that_cannot_run_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown action") << "state\nfly away\n"
                                        << "line 2";
        // Blank lines and comments count: the empty line is 1, the comment 2 and the failing click
        // 3.
        QTest::newRow("no such control") << "\n# a comment\nclick no_such_btn\n"
                                         << "line 3";
        // close_btn needs its parent's name in front, as in all_icons_mc.close_btn, to be found
        // without doubt.
        QTest::newRow("ambiguous name") << "click close_btn\n"
                                        << "line 1";
        QTest::newRow("bad wait") << "wait soon\n"
                                  << "line 1";
        // The value has the right six characters; the G is what makes it invalid.
        QTest::newRow("bad colour") << "color flake_color 12345G\n"
                                    << "line 1";
    }

    void scripts_that_cannot_run() {
        QFETCH(QString, script);
        QFETCH(QString, error);
        e2e::Run r = editor(script);
        // A script that cannot run gives exit code 2 and names its line on the error output,
        // unlike a click on a hidden control, which is reported and leaves the code at 0.
        QCOMPARE(r.exit_code, 2);
        QVERIFY2(r.err.contains("vimbrel: " + error + ":"), qPrintable(r.err));
    }

    void a_hidden_control_is_not_clickable() {
        QStringList out;
        e2e::Run r = editor(
            "click all_icons_mc.swap_btn\nclick menu_panel_mc.about_btn\nquit\n"
            "state\n",
            &out);
        QCOMPARE(r.exit_code, 0);
        // The whole list is compared, so it also proves that `quit` stopped the script: the
        // `state` after it would have added a JSON line.
        QCOMPARE(out, (QStringList{"not clickable all_icons_mc.swap_btn",
                                   "not clickable menu_panel_mc.about_btn"}));
    }
};

QTEST_MAIN(TestEditorActions)
#include "test_editor_actions.moc"
