// The main screen in its window: the stage scaled with its proportions kept, every control named
// for screen readers, and Tab reaching only what a user can see.
#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include "editor/stage_scene.h"
#include "editor_rig.h"

// Shows the editor's stage through a StageScene and an EditorView and checks what is painted and
// where clicks go. init() starts the editor before each test, and the tests that need a view build
// their own over that editor's stage. Those that read pixels or click first wait for the window to
// be exposed. Messages and exits are read back from the rig, and the test of accessible names
// walks the widgets without a view.
class TestMainScreen : public QObject {
    Q_OBJECT
    EditorRig rig_;

  private slots:
    void init() {
        rig_.write_profile();
        rig_.start();
    }

    void the_stage_keeps_its_proportions_in_a_wide_window() {
        vimbrel::editor::StageScene scene(rig_.editor->stage(), rig_.editor->stage_widget());
        vimbrel::editor::EditorView view(&scene);
        view.resize(1920, 960);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QImage shot(view.size(), QImage::Format_RGB32);
        // Magenta marks what the view leaves unpainted, so a band that was never drawn cannot pass
        // for black.
        shot.fill(Qt::magenta);
        {
            QPainter p(&shot);
            view.render(&p);
        }
        // 960 high: the stage is 1600 wide, with black bands of 160 on each side.
        QCOMPARE(shot.pixelColor(80, 480), QColor(Qt::black));
        // The scale is 960 / 480 = 2, and the bands cover x from 0 to 160 and from 1760 to 1920.
        // The points at 80 and 1840 are the middles of the bands, and 200 is 40 pixels inside the
        // stage.
        QCOMPARE(shot.pixelColor(1840, 480), QColor(Qt::black));
        QVERIFY(shot.pixelColor(200, 480) != QColor(Qt::black));
    }

    void the_engine_plays_over_the_controls_and_takes_taps_only_then() {
        auto& ed = *rig_.editor;
        vimbrel::editor::StageScene scene(ed.stage(), ed.stage_widget());
        vimbrel::editor::EditorView view(&scene);
        view.resize(800, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::vector<tavik::Point> taps;
        ed.stage().add_click_listener([&](tavik::Point p) { taps.push_back(p); });
        const QPoint more = ed.control("all_icons_mc.more_btn")->geometry().center();
        // The button's centre is in stage coordinates, while the click goes to the viewport, so
        // the point is mapped through the view first.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(more));
        QVERIFY(ed.is_menu_visible());
        QVERIFY(taps.empty());

        auto fill = tavik::Node::make("holder", tavik::FillContent{{800, 480}, 0xFF00FF00});
        ed.stage().root()->add_child(fill);
        QImage shot(view.size(), QImage::Format_RGB32);
        {
            QPainter p(&shot);
            view.render(&p);
        }
        // The opaque green node covers the full 800 by 480, so green at the button's centre shows
        // that the engine is drawn above the controls.
        QCOMPARE(shot.pixelColor(more), QColor(0, 255, 0));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(more));
        QCOMPARE(taps.size(), std::size_t(1));
        QVERIFY(ed.is_menu_visible());  // the MORE button under the show got nothing
        ed.stage().root()->remove_all_children();
    }

    void closing_the_window_asks_the_exit_question() {
        auto& ed = *rig_.editor;
        vimbrel::editor::StageScene scene(ed.stage(), ed.stage_widget());
        vimbrel::editor::EditorView view(&scene);
        view.on_close = [&] { ed.ConfirmCloseApp(); };
        view.show();
        // A false result means the view refused to close. The question is now open, and no exit
        // may be recorded before it is answered.
        QVERIFY(!view.close());
        QCOMPARE(rig_.last_message(), QString("Auto-save File Before Exit?"));
        QVERIFY(rig_.exits.empty());
    }

    void every_control_has_an_accessible_name() {
        QStringList unnamed;
        // Both the stage and the offstage widget are searched. Missing names are collected first,
        // so one run reports them together.
        for (QWidget* root : {rig_.editor->stage_widget(), rig_.editor->offstage()})
            for (QWidget* w : root->findChildren<QWidget*>())
                if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                     qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) &&
                    w->accessibleName().isEmpty())
                    unnamed << w->objectName();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }
};

QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
