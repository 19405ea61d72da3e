// The message box: levels, closing by itself and by taps, and handlers that never outlive their
// question.
#include <QLabel>
#include <QPushButton>

#include "editor_rig.h"

using vimbrel::editor::EditorMain;

// Shows messages through the editor of an EditorRig and checks what is visible, what the buttons
// run and when the box goes away. Time is moved by the rig's `wait` or by running frames on the
// editor's clock, so the limits checked are points on either side of a change. Handlers are
// attached through the box after `Msgbox` has opened the question, since they belong to the
// message showing at that moment. `init` starts the editor again before each test.
class TestMessageBox : public QObject {
    Q_OBJECT
    EditorRig rig_;
    // Asked from the editor at each use, so no reference is kept across the `start` of the next
    // test.
    vimbrel::editor::MessageBox& box() { return rig_.editor->msg(); }

  private slots:
    void init() {
        rig_.write_profile();
        rig_.start();
    }

    // Qt Test pairs this table with the slot of the same name without `_data`, which runs once for
    // each row. The question is the one row that neither time nor a tap closes, as it needs an
    // answer.
    void closing_by_itself_and_by_a_tap_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("closes_by_itself");
        QTest::addColumn<bool>("tap_closes");
        QTest::addColumn<QString>("background");
        QTest::newRow("error") << int(EditorMain::ERROR) << true << true << "red";
        QTest::newRow("notice") << int(EditorMain::NOTIFY) << false << true << "blue";
        QTest::newRow("success") << int(EditorMain::SUCCESS) << true << true << "green";
        QTest::newRow("question") << int(EditorMain::QUESTION) << false << false << "orange";
    }

    void closing_by_itself_and_by_a_tap() {
        QFETCH(int, level);
        QFETCH(bool, closes_by_itself);
        QFETCH(bool, tap_closes);
        QFETCH(QString, background);
        rig_.editor->Msgbox("Camera Error", level, "OK", "CANCEL");
        QVERIFY(rig_.seen("msg." + background));
        for (const char* other : {"red", "blue", "green", "orange"})
            if (background != other) QVERIFY(!rig_.seen(QString("msg.") + other));
        // A question keeps its text elsewhere, so the common label must be hidden for that level
        // and shown for the other three.
        QCOMPARE(rig_.seen("msg.my.msgtext"), level != EditorMain::QUESTION);
        // The two waits bracket the closing time: still open at 1.9 seconds, and at 2.1 seconds
        // closed if the level closes by itself.
        rig_.wait(1.9);
        QVERIFY(box().showing());
        rig_.wait(0.2);
        QCOMPARE(box().showing(), !closes_by_itself);

        // Shown again because the first message may have closed by now; the tap has to meet an
        // open box for its result to mean anything.
        rig_.editor->Msgbox("Camera Error", level, "OK", "CANCEL");
        QTest::mouseClick(rig_.w("msg.my.msgtext"), Qt::LeftButton);
        QTest::mouseClick(rig_.w("msg"), Qt::LeftButton);
        QCOMPARE(box().showing(), !tap_closes);
    }

    void a_message_without_level_is_an_error() {
        rig_.editor->Msgbox("Camera Error");
        QCOMPARE(box().level(), int(EditorMain::ERROR));
        QVERIFY(rig_.seen("msg.red"));
    }

    void an_earlier_timer_does_not_close_a_later_message() {
        rig_.editor->Msgbox("first", EditorMain::ERROR);
        rig_.wait(1.5);
        rig_.editor->Msgbox("Are you sure?", EditorMain::QUESTION, "YES", "NO");
        // The error began at 0 and would close by about 2 seconds. The question replaced it at
        // 1.5, so this wait ends at 2.5, past the moment at which a leftover timer would have
        // closed the box.
        rig_.wait(1.0);
        QVERIFY(box().showing());
        QCOMPARE(box().text(), QString("Are you sure?"));
    }

    void the_third_button_shows_with_its_label() {
        rig_.editor->Msgbox("q", EditorMain::QUESTION, "YES", "CANCEL");
        QVERIFY(!rig_.seen("msg.orange.alt_btn"));
        // The same question with a label for the third button. It follows one without, so the
        // button has to appear on a box that has just been shown lacking it.
        rig_.editor->Msgbox("q", EditorMain::QUESTION, "YES", "CANCEL", {}, "NO");
        QVERIFY(rig_.seen("msg.orange.alt_btn"));
        QCOMPARE(rig_.as<QPushButton>("msg.orange.alt_btn")->text(), QString("NO"));
        QVERIFY(!rig_.seen("msg.orange.textinput"));
    }

    void handlers_never_reach_a_later_question() {
        int first_ok = 0, first_cancel = 0, second_cancel = 0;
        rig_.editor->Msgbox("first?", EditorMain::QUESTION, "OK", "CANCEL");
        // The handler closes the box itself. The cancel handler below does not, yet the box is
        // gone after its press, so CANCEL closes the question without help from a handler.
        box().on_ok([&] {
            ++first_ok;
            rig_.editor->hideMsgbox();
        });
        box().on_cancel([&] { ++first_cancel; });
        QVERIFY(rig_.click("msg.orange.ok_btn"));
        QCOMPARE(first_ok, 1);
        QVERIFY(!box().showing());

        rig_.editor->Msgbox("second?", EditorMain::QUESTION, "OK", "CANCEL");
        box().on_cancel([&] { ++second_cancel; });
        QVERIFY(rig_.click("msg.orange.cancel_btn"));
        // The first question's cancel handler was never pressed, so it was still attached when
        // that question closed; it must not run for the second one.
        QCOMPARE(first_cancel, 0);
        QCOMPARE(second_cancel, 1);
        QVERIFY(!box().showing());
        // Pressing OK now runs nothing left over.
        rig_.editor->Msgbox("third?", EditorMain::QUESTION, "OK", "CANCEL");
        QVERIFY(rig_.click("msg.orange.ok_btn"));
        // Still 1 from the first question: the third has no handlers of its own, and none were
        // carried over.
        QCOMPARE(first_ok, 1);
    }

    void every_handler_attached_at_the_press_runs() {
        int runs = 0;
        rig_.editor->Msgbox("q", EditorMain::QUESTION, "OK", "CANCEL");
        // Hiding the box drops its handlers, and the first handler does this while the second is
        // still to come. The press must therefore settle which handlers run before it calls the
        // first one, or `runs` would stop at 1.
        box().on_ok([&] {
            ++runs;
            rig_.editor->hideMsgbox();
        });
        box().on_ok([&] { ++runs; });
        rig_.click("msg.orange.ok_btn");
        QCOMPARE(runs, 2);
    }

    void the_hint_clips() {
        auto& clock = rig_.editor->clock();
        rig_.editor->ShowScaleMsg();
        QVERIFY(rig_.seen("scale_msg"));
        // The scale hint shows at once and is gone within 60 frames without being told, unlike the
        // video hint below.
        clock.run_frames(60);
        QVERIFY(!rig_.seen("scale_msg"));
        rig_.editor->ShowVideoMsg();
        // The video hint comes in late: not yet there at frame 40, there at frame 60, and still
        // there at frame 160.
        clock.run_frames(40);
        QVERIFY(!rig_.seen("video_msg"));
        clock.run_frames(20);
        QVERIFY(rig_.seen("video_msg"));
        clock.run_frames(100);
        QVERIFY(rig_.seen("video_msg"));  // it stays until sent back
        rig_.editor->HideVideoMsg();
        QVERIFY(!rig_.seen("video_msg"));
    }

    void mark_up_is_rendered_and_outside_text_escaped() {
        rig_.editor->Msgbox("<b>bold</b><br><font color='#F79E00'>orange</font>",
                            EditorMain::NOTIFY);
        auto* label = rig_.as<QLabel>("msg.my.msgtext");
        QCOMPARE(label->textFormat(), Qt::RichText);
        // The apostrophe stays as it is; the angle brackets, the ampersand and the double quote
        // are replaced, so text from outside cannot start a tag or an entity.
        QCOMPARE(vimbrel::editor::escape_markup("a<b>&'\""), QString("a&lt;b&gt;&amp;'&quot;"));
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
