// The widget that shows a stage: letterboxing, input mapped to the stage, ticks of the clock.
#include <QTest>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/stage_view.h"
#include "tavik/scene/stage.h"

// Drives a StageView with synthetic Qt key presses and mouse clicks and reads the outcome from
// listeners on the stage behind it. Each test builds its own clock, then a stage on the shared
// host_, then the view, as each object is constructed from the one before. The last test checks
// that the view advances the clock only between start() and stop().
class TestStageView : public QObject {
    Q_OBJECT
    tavik::qt::QtHost host_;

  private slots:
    void keys_reach_the_stage() {
        tavik::Clock clock;
        tavik::Stage stage(host_, clock);
        tavik::qt::StageView view(stage);
        std::vector<tavik::Key> got;
        stage.add_key_up_listener([&](tavik::Key k) { got.push_back(k); });
        view.show();
        // Three different keys must arrive as Back, and a key without a meaning of its own still
        // arrives, as Other.
        for (Qt::Key k : {Qt::Key_Back, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Menu, Qt::Key_A})
            QTest::keyClick(&view, k);
        QCOMPARE(got, (std::vector<tavik::Key>{tavik::Key::Back, tavik::Key::Back, tavik::Key::Back,
                                               tavik::Key::Menu, tavik::Key::Other}));
    }

    void clicks_map_through_the_letterbox_data() {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPointF>("stage_point");  // (-1, -1): no click reaches the stage
        // The expected points fit a stage of 800 by 480: here the scale is 1 and each band is
        // (1000 - 800) / 2 = 100 wide, so x 150 becomes 50.
        QTest::newRow("wide window, bands left and right")
            << QSize(1000, 480) << QPoint(150, 10) << QPointF(50, 10);
        QTest::newRow("click on a band") << QSize(1000, 480) << QPoint(50, 10) << QPointF(-1, -1);
        // Scale 400 / 800 = 0.5 gives a picture 240 high under a band of 180, so y 300 becomes
        // (300 - 180) / 0.5 = 240.
        QTest::newRow("tall, scaled down")
            << QSize(400, 600) << QPoint(200, 300) << QPointF(400, 240);
    }

    void clicks_map_through_the_letterbox() {
        QFETCH(QSize, widget);
        QFETCH(QPoint, click);
        QFETCH(QPointF, stage_point);
        tavik::Clock clock;
        tavik::Stage stage(host_, clock);
        tavik::qt::StageView view(stage);
        view.resize(widget);
        view.show();
        std::vector<tavik::Point> got;
        stage.add_click_listener([&](tavik::Point p) { got.push_back(p); });
        QTest::mouseClick(&view, Qt::LeftButton, {}, click);
        if (stage_point.x() < 0) {
            QVERIFY(got.empty());
        } else {
            QCOMPARE(got.size(), std::size_t(1));
            QVERIFY(std::abs(got[0].x - stage_point.x()) < 1.5);
            QVERIFY(std::abs(got[0].y - stage_point.y()) < 1.5);
        }
        const QImage shot = view.grab().toImage();
        // Only a window wider than 5:3 has side bands; x = 2 then lies in the left one.
        if (widget.width() > widget.height() * 5 / 3)
            QCOMPARE(shot.pixelColor(2, widget.height() / 2), QColor(Qt::black));
    }

    void ticks_the_clock() {
        tavik::Clock clock(30);
        tavik::Stage stage(host_, clock);
        tavik::qt::StageView view(stage);
        view.show();
        view.start();
        QTRY_VERIFY_WITH_TIMEOUT(clock.frame() >= 3, 5000);
        view.stop();
        const auto held = clock.frame();
        // qWait keeps handling events, so a timer still running would move the frame on.
        QTest::qWait(100);
        QCOMPARE(clock.frame(), held);
    }
};

QTEST_MAIN(TestStageView)
#include "test_stage_view.moc"
