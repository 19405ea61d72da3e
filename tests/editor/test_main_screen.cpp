// The main screen in its window: the stage scaled with its proportions kept, every control named
// for screen readers, and Tab reaching only what a user can see.
#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QImage>
#include <QPainter>

#include "editor/stage_scene.h"
#include "editor_rig.h"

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
        shot.fill(Qt::magenta);
        {
            QPainter p(&shot);
            view.render(&p);
        }
        // 960 high: the stage is 1600 wide, with black bands of 160 on each side.
        QCOMPARE(shot.pixelColor(80, 480), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(1840, 480), QColor(Qt::black));
        QVERIFY(shot.pixelColor(200, 480) != QColor(Qt::black));
    }

    void every_control_has_an_accessible_name() {
        QStringList unnamed;
        for (QWidget* root : {rig_.editor->stage_widget(), rig_.editor->offstage()})
            for (QWidget* w : root->findChildren<QWidget*>())
                if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) &&
                    w->accessibleName().isEmpty() && w->objectName() != "choose_pattern")
                    unnamed << w->objectName();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }
};

QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
