// The desktop's stand-ins for the phone's gestures on the thumb holder (a mouse drag and the
// arrow keys swipe, Ctrl+wheel pinches) and files dropped on the stage, sent as real events.
#include <QCheckBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include "editor/slide/current_slide.h"
#include "editor/stage_scene.h"
#include "editor_rig.h"

// One rig serves all the tests, but init() empties its private folder and starts a new editor
// before each, so no slide is carried over.
class TestDesktopInput : public QObject {
    Q_OBJECT
    EditorRig rig_;
    QString wide_, tall_;

    QWidget* holder() const { return rig_.w("thumb_holder_mc"); }
    QRectF thumb() const { return rig_.editor->thumb_place(); }
    // Takes turns between events and loads, since events handled after a load can start another
    // one; a single round could stop too early.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            rig_.editor->host().wait_for_loads();
        }
    }
    // The hook holds its own copy of the name, because it stays set on the editor after this
    // returns.
    void pick(const QString& file) {
        rig_.editor->pick_files = [file](const QString&) {
            return std::optional<QStringList>(QStringList{file});
        };
        QVERIFY(rig_.click("all_icons_mc.browse_btn"));
        QVERIFY(rig_.click("media_pg_mc.browse_image_btn"));
        settle();
    }
    // Sends just a press and a release, with no moves between them, so the swipe has to be judged
    // from its two ends.
    void drag(QPointF from, QPointF to) {
        QMouseEvent press(QEvent::MouseButtonPress, from, holder()->mapToGlobal(from),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, to, holder()->mapToGlobal(to),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(holder(), &press);
        QCoreApplication::sendEvent(holder(), &release);
    }
    // The sign gives the direction: with Ctrl, 120 spreads the picture to fill and -120 brings it
    // back to fit.
    void wheel(int delta, Qt::KeyboardModifiers mods) {
        const QPointF at(200, 120);
        QWheelEvent e(at, holder()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(holder(), &e);
    }

  private slots:
    void initTestCase() {
        wide_ = rig_.dir.filePath("media/wide.png");
        tall_ = rig_.dir.filePath("media/tall.png");
        // The pictures lie outside the private folder, so the clean-up before each test leaves
        // them in place.
        QDir().mkpath(rig_.dir.filePath("media"));
        QImage(1000, 400, QImage::Format_RGB32).save(wide_);
        QImage(300, 600, QImage::Format_RGB32).save(tall_);
    }
    void init() {
        QDir(rig_.private_root()).removeRecursively();
        // The profile comes after the clean-up, which would delete it, and before the start, so
        // that the editor begins registered.
        rig_.write_profile();
        rig_.start();
    }

    void drags_keys_and_the_wheel_move_and_switch_the_picture() {
        pick(wide_);
        // The holder is 400 by 240: 1000 by 400 scaled by 0.4 is 400 by 160, which leaves 40 above
        // and below.
        QCOMPARE(thumb(), QRectF(0, 40, 400, 160));  // fitted
        wheel(120, Qt::NoModifier);                  // a plain wheel is no pinch
        QCOMPARE(thumb(), QRectF(0, 40, 400, 160));
        wheel(120, Qt::ControlModifier);  // apart: fill
        QVERIFY(rig_.as<QCheckBox>("slide_pg_mc.crop")->isChecked());
        // Filling scales by 240 / 400 = 0.6 to 600 by 240, and centring puts the left edge at (400
        // - 600) / 2 = -100.
        QCOMPARE(thumb(), QRectF(-100, 0, 600, 240));
        drag({100, 120}, {300, 130});  // to the right: the left edge shows
        QCOMPARE(rig_.editor->current_slide().align_x(), -1.0);
        QCOMPARE(thumb(), QRectF(0, 0, 600, 240));
        drag({100, 120}, {110, 125});  // too short to be a swipe
        QCOMPARE(rig_.editor->current_slide().align_x(), -1.0);
        rig_.editor->stage_widget()->setFocus();
        QTest::keyClick(rig_.editor->stage_widget(), Qt::Key_Left);
        QTest::keyClick(rig_.editor->stage_widget(), Qt::Key_Left);
        // Two presses take the alignment from the left edge over to the right one: x = 400 - 600 =
        // -200.
        QCOMPARE(thumb(), QRectF(-200, 0, 600, 240));
        wheel(-120, Qt::ControlModifier);  // together: fit, centred
        QVERIFY(!rig_.as<QCheckBox>("slide_pg_mc.crop")->isChecked());
        QCOMPARE(rig_.editor->current_slide().align_x(), 0.0);
        QCOMPARE(thumb(), QRectF(0, 40, 400, 160));
    }

    void files_dropped_on_the_stage() {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(tall_), QUrl::fromLocalFile(wide_)});
        QWidget* stage = rig_.editor->stage_widget();
        // The drop is sent separately below, so acceptance is checked here; in a real drag a
        // refused entry would get no drop.
        QDragEnterEvent enter({400, 240}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(stage, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop({400, 240}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(stage, &drop);
        settle();
        QCOMPARE(rig_.editor->savedXML.slide_count(), std::size_t(2));
        // item_id is 2 with two slides, while slide() counts from 0.
        QCOMPARE(rig_.editor->item_id, 2);
        // In file name order: tall before wide.
        QCOMPARE(rig_.editor->savedXML.slide(0).child_text("path"),
                 std::string("vimbrel-storage:/vimbrel/rsc/tall.png"));
        QCOMPARE(rig_.editor->savedXML.slide(1).child_text("path"),
                 std::string("vimbrel-storage:/vimbrel/rsc/wide.png"));
    }

    // F11 switches the window to full screen and back.
    void f11_is_full_screen() {
        vimbrel::editor::StageScene scene(rig_.editor->stage(), rig_.editor->stage_widget());
        // Declared after the scene, so it is destroyed first and never shows a scene that is gone.
        vimbrel::editor::EditorView view(&scene);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClick(&view, Qt::Key_F11);
        QVERIFY(view.isFullScreen());
        QTest::keyClick(&view, Qt::Key_F11);
        QVERIFY(!view.isFullScreen());
    }

    // A tap on the window while the preview plays closes it and brings the bar back.
    void a_tap_closes_the_preview() {
        vimbrel::editor::StageScene scene(rig_.editor->stage(), rig_.editor->stage_widget());
        vimbrel::editor::EditorView view(&scene);
        view.resize(800, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        pick(wide_);
        QVERIFY(rig_.click("all_icons_mc.preview_btn"));
        settle();
        // Moves the virtual clock, not real time, so that the preview gets under way.
        rig_.wait(1);
        QVERIFY(rig_.editor->preview_playing());
        QVERIFY(!rig_.w("all_icons_mc")->isVisible());
        // Goes to the viewport, the widget on which a graphics view receives its mouse events;
        // (400, 240) is the middle of the 800 by 480 window.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(400, 240));
        settle();
        rig_.wait(0.1);
        QVERIFY(!rig_.editor->preview_playing());
        QVERIFY(rig_.w("all_icons_mc")->isVisible());
        QVERIFY(rig_.log.contains("preview_complete"));
    }
};

QTEST_MAIN(TestDesktopInput)
#include "test_desktop_input.moc"
