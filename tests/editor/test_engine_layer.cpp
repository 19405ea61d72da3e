// The engine's layer in the editor's view, drawn through an image of its own and copied over
// the controls, against the stage painted straight over the same controls.
#include <QPainter>
#include <QTest>

#include "editor/stage_scene.h"
#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/scene/stage.h"

class TestEngineLayer : public QObject {
    Q_OBJECT

  private slots:
    void copied_over_the_controls_as_painted_data() {
        QTest::addColumn<QSize>("view_size");
        QTest::newRow("as the stage") << QSize(800, 480);
        QTest::newRow("scaled up") << QSize(1200, 720);
        QTest::newRow("scaled down, bands") << QSize(700, 500);
    }
    void copied_over_the_controls_as_painted() {
        QFETCH(QSize, view_size);
        tavik::qt::QtHost host;
        host.set_silent(true);
        tavik::Clock clock;
        tavik::Stage stage(host, clock);
        // An opaque half, a see-through band over it, turned art (drawn from turned rasters).
        auto half = tavik::Node::make("half", tavik::FillContent{{400, 480}, 0xFF2050C0});
        auto band = tavik::Node::make("band", tavik::FillContent{{800, 100}, 0x80FFA020});
        band->y = 190;
        auto art = tavik::Node::make("art", tavik::ArtContent{"start_object", {120, 120}});
        art->x = 500;
        art->y = 40;
        art->rotation = 33;
        art->alpha = 0.7;
        for (const auto& n : {half, band, art}) stage.root()->add_child(n);

        QWidget controls;
        controls.setAutoFillBackground(true);
        QPalette pal = controls.palette();
        pal.setColor(QPalette::Window, QColor(90, 160, 60));
        controls.setPalette(pal);
        controls.resize(800, 480);
        vimbrel::editor::StageScene scene(stage, &controls);
        vimbrel::editor::EditorView view(&scene);
        view.resize(view_size);
        view.fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QImage got = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const auto& n : stage.root()->children()) n->visible = false;
        QImage want = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const auto& n : stage.root()->children()) n->visible = true;
        {
            QPainter p(&want);
            p.setTransform(view.viewportTransform());
            p.setRenderHints(view.renderHints());
            tavik::qt::ScenePainter painter;
            painter.paint(p, *stage.root(), scene.sceneRect());
        }
        QCOMPARE(got.size(), want.size());
        // The image is made at whole pixels and its art from turned rasters: edges may move by
        // about a pixel. Compared by the means of 8x8 blocks, a missing or misplaced object
        // stands out (the band alone moves a block's mean by over 40).
        double most = 0, total = 0;
        int blocks = 0;
        for (int by = 0; by + 8 <= got.height(); by += 8)
            for (int bx = 0; bx + 8 <= got.width(); bx += 8) {
                double diff[3] = {0, 0, 0};
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                        diff[0] += qRed(a) - qRed(b);
                        diff[1] += qGreen(a) - qGreen(b);
                        diff[2] += qBlue(a) - qBlue(b);
                    }
                for (double d : diff) {
                    most = std::max(most, std::abs(d) / 64);
                    total += std::abs(d) / 64;
                }
                ++blocks;
            }
        QVERIFY2(most <= 40 && total / (3 * blocks) < 1,
                 qPrintable(QStringLiteral("block means %1 apart at most, %2 on average")
                                .arg(most)
                                .arg(total / (3 * blocks))));
    }
};

QTEST_MAIN(TestEngineLayer)
#include "test_engine_layer.moc"
