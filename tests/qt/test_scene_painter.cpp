// The renderer, checked by pixels of the stage rendered into an image.
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <functional>
#include <thread>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/qt/media/qt_image.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_text_layout.h"
#include "tavik/qt/render/art_cache.h"
#include "tavik/qt/render/draw_queue.h"
#include "tavik/qt/render/scene_painter.h"
#include "tavik/qt/render/stage_frame.h"
#include "tavik/scene/stage.h"

using tavik::Node;
using tavik::NodePtr;

namespace {

// The colour is 0xAARRGGBB: 0xFFFF0000 is opaque red and 0x80FF0000 the same red at about half
// opacity. The rectangle starts at the node's own origin, so the tests place it by setting x and y
// on the returned node.
NodePtr fill(double w, double h, uint32_t argb) {
    return Node::make("fill", tavik::FillContent{{w, h}, argb});
}

// Saturation -100 on the usual luminance weights.
tavik::ColorMatrix grey_matrix() {
    // The three colour rows are equal, so red, green and blue all come out as one weighted sum,
    // and the last row keeps alpha. The weights add up to 1, so white stays white; pure red gives
    // 255 * 0.3086 = 79 and pure blue 255 * 0.082 = 21, the greys that pixels() expects.
    tavik::ColorMatrix m;
    const double r = 0.3086, g = 0.6094, b = 0.082;
    m.m = {r, g, b, 0, 0, r, g, b, 0, 0, r, g, b, 0, 0, 0, 0, 0, 1, 0};
    return m;
}

// A point of the rendered image, in its pixels and not in stage units, with the colour expected
// there. The tolerance is per channel; a probe on a steep ramp gives a wider one of its own.
struct Probe {
    QPoint at;
    QColor colour;
    int tolerance = 12;
};

// Each channel must be within tol by itself, and alpha is not compared. A tol of 0 asks for the
// exact colour, which the tests use where nothing at all may have been drawn.
bool near(QColor a, QColor b, int tol) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

QString describe(QColor c) {
    return QString("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The number of rows in column x whose red channel is above 128.
int red_run(const QImage& img, int x) {
    // Counts the bright rows wherever they are, without checking that they touch. For one red
    // shape on black that is its height in this column; white would count as well, since only the
    // red channel is read.
    int n = 0;
    for (int y = 0; y < img.height(); ++y) n += qRed(img.pixel(x, y)) > 128;
    return n;
}

// Text laid out in `font` at `size`, its box and ink set; with a `pattern` over its ink.
tavik::TextContent laid_out(const char* text, const char* font, double size,
                            const char* pattern = nullptr) {
    tavik::TextContent t;
    t.text = text;
    t.font = font;
    t.size = size;
    // The box and the ink are measured with the font that the content names, so a test can take
    // its probe points from t.ink instead of fixed numbers that would depend on the installed
    // font.
    const auto layout =
        tavik::qt::lay_out_text(t.text, tavik::qt::font_for(t.font, t.size), 0, false);
    t.box = layout.box;
    t.ink = layout.ink;
    // The pattern is stretched over the ink rectangle and not over the box, so the top of the
    // pattern meets the top of the glyphs. Without a pattern both fields keep their defaults.
    if (pattern) {
        t.pattern = pattern;
        t.pattern_rect = layout.ink;
    }
    return t;
}

// A video stream that shows one picture.
class StillVideo : public tavik::VideoStream, public tavik::qt::VideoPicture {
  public:
    // The frame is kept for the life of the stream and handed out again on each call, so frames
    // drawn at different times show the same picture and can be compared bit by bit.
    explicit StillVideo(QImage frame) : frame_(std::move(frame)) {}
    QImage current_image() const override { return frame_; }
    int id() const override { return 1; }
    void set_buffer_time(double) override {}
    double buffer_time() const override { return 0; }
    void play(const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void close() override {}
    std::int64_t bytes_loaded() const override { return 0; }
    std::int64_t bytes_total() const override { return 0; }
    // The callbacks are dropped, so neither metadata nor a status ever arrives. The size of the
    // video on the stage therefore has to come from the VideoContent that holds the stream.
    void on_metadata(std::function<void(const tavik::VideoMetadata&)>) override {}
    void on_status(std::function<void(tavik::VideoStatus)>) override {}

  private:
    QImage frame_;
};

}  // namespace

// Builds small scenes, renders them into images and checks the result in one of two ways: by the
// colour at chosen points, or by comparing with a second rendering that takes a plainer path, such
// as a fresh painter, a single band or a black ground. The host and the clock are shared by the
// stages of all tests, while the stages and painters are made inside each test, so cached drawing
// passes from one frame to the next only where a test keeps its painter on purpose.
class TestScenePainter : public QObject {
    Q_OBJECT
    tavik::qt::QtHost host_;
    // Handed to every stage but never moved on by the tests, so repeated frames of one scene can
    // be expected to be equal.
    tavik::Clock clock_;

  private slots:
    // Table driven: each case fills the root of a new stage, which is rendered at the case's size
    // and probed at its points. A new case needs only an entry in the table; the failure message
    // names the case, the point and both colours.
    void pixels() {
        struct Case {
            const char* name;
            std::function<void(Node& root)> build;
            std::vector<Probe> probes;
            QSize size = QSize(800, 480);
        };
        const QColor black(0, 0, 0), red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
        std::vector<Case> cases = {
            {"moved fill covers the right half only",
             [](Node& r) {
                 // The fill is as wide as the stage and moved by half of it, so it runs from 400
                 // to 1200 and is cut at 800. The probes at 399 and 401 pin the edge to within a
                 // pixel on either side.
                 auto n = fill(800, 480, 0xFFFF0000);
                 n->x = 400;
                 r.add_child(n);
             },
             {{{200, 240}, black}, {{399, 240}, black}, {{401, 240}, red}, {{799, 479}, red}}},
            {"stage stretched to a smaller image",
             [](Node& r) {
                 // The 800x480 stage is drawn at half size, so the edge at 400 stage units falls
                 // on pixel 200, between the probes at 190 and 210.
                 auto n = fill(800, 480, 0xFFFF0000);
                 n->x = 400;
                 r.add_child(n);
             },
             {{{190, 120}, black}, {{210, 120}, red}},
             QSize(400, 240)},
            {"alpha multiplies down the tree",
             [](Node& r) {
                 auto parent = Node::make("p");
                 // Parent and child are both at half opacity: 255 * 0.5 * 0.5 = 63.75, hence the
                 // expected red of 64 on black.
                 parent->alpha = 0.5;
                 auto n = fill(100, 100, 0xFFFF0000);
                 n->alpha = 0.5;
                 parent->add_child(n);
                 r.add_child(parent);
             },
             {{{50, 50}, QColor(64, 0, 0)}}},
            {"invisible subtree skipped",
             [](Node& r) {
                 auto parent = Node::make("p");
                 // Only the parent is hidden; the child keeps its default, so it must disappear
                 // because of its parent.
                 parent->visible = false;
                 parent->add_child(fill(100, 100, 0xFFFF0000));
                 r.add_child(parent);
             },
             {{{50, 50}, black}}},
            {"saturation -100 gives grey",
             [](Node& r) {
                 auto holder = Node::make("holder");
                 // The matrix is set on the holder and not on the fills, so it has to reach the
                 // children. The probe at 250 lies right of both fills, which end at 200, and
                 // shows that the tint leaves the empty ground black.
                 holder->color = grey_matrix();
                 holder->add_child(fill(100, 100, 0xFFFF0000));
                 auto b = fill(100, 100, 0xFF0000FF);
                 b->x = 100;
                 holder->add_child(b);
                 r.add_child(holder);
             },
             {{{50, 50}, QColor(79, 79, 79)}, {{150, 50}, QColor(21, 21, 21)}, {{250, 50}, black}}},
            {"scaled and rotated fill",
             [](Node& r) {
                 // The scale comes before the turn: 100x50 becomes 200x50, and turned about its
                 // origin at (400, 100) it covers x 350 to 400 and y 100 to 300. The probes look
                 // inside, to the right of the origin and just below the lower end. With the two
                 // steps swapped the bar would be 100 wide and 100 high.
                 auto n = fill(100, 50, 0xFF00FF00);
                 n->x = 400;
                 n->y = 100;
                 n->scale_x = 2;
                 n->rotation = 90;  // clockwise: the 200 wide bar now hangs down, to the left
                 r.add_child(n);
             },
             {{{375, 200}, green}, {{425, 200}, black}, {{375, 320}, black}}},
            {"motion blur spreads an edge",
             [](Node& r) {
                 auto n = fill(400, 480, 0xFFFF0000);
                 // The edge at 400 becomes a ramp with half the red left at its middle, 128 of
                 // 255. A ramp of 40 units around the edge would end at 420, so the probe at 430
                 // must be black again; the middle is the steepest part and gets the wider
                 // tolerance of 20.
                 n->blur_x = 40;
                 r.add_child(n);
             },
             {{{100, 240}, red}, {{400, 240}, QColor(128, 0, 0), 20}, {{430, 240}, black}}},
        };
        for (const auto& c : cases) {
            tavik::Stage stage(host_, clock_);
            c.build(*stage.root());
            // The size is checked before the probes, because a point outside the image has no
            // valid colour to compare.
            const QImage img = tavik::qt::render_stage(stage, c.size);
            QCOMPARE(img.size(), c.size);
            for (const auto& pr : c.probes) {
                const QColor got = img.pixelColor(pr.at);
                QVERIFY2(near(got, pr.colour, pr.tolerance),
                         qPrintable(QString("%1 at (%2,%3): %4, expected %5")
                                        .arg(c.name)
                                        .arg(pr.at.x())
                                        .arg(pr.at.y())
                                        .arg(describe(got), describe(pr.colour))));
            }
        }
    }

    void image_drawn_at_natural_size() {
        // Pixels decoded at a quarter of the natural size still fill the natural rectangle.
        QImage px(100, 50, QImage::Format_RGB32);
        // The whole image is green first and the loop then turns the right half blue, so the two
        // halves show where the picture was placed and how far it was stretched.
        px.fill(Qt::green);
        for (int y = 0; y < 50; ++y)
            for (int x = 50; x < 100; ++x) px.setPixel(x, y, qRgb(0, 0, 255));
        tavik::Stage stage(host_, clock_);
        auto n = Node::make(
            "img", tavik::ImageContent{std::make_shared<tavik::qt::QtImage>(px, QSize(400, 200))});
        // The natural 400x200 at half scale covers 200x100 on the stage, green up to x 100 and
        // blue from there to 200. Had the 100x50 pixels been taken for the size, the picture would
        // be 50x25 and the probes at (50, 50) and (150, 50) would find black.
        n->scale_x = n->scale_y = 0.5;
        stage.root()->add_child(n);
        const QImage img = tavik::qt::render_stage(stage);
        QVERIFY(near(img.pixelColor(50, 50), Qt::green, 10));
        QVERIFY(near(img.pixelColor(150, 50), Qt::blue, 10));
        QVERIFY(near(img.pixelColor(250, 50), Qt::black, 10));
        QVERIFY(near(img.pixelColor(50, 150), Qt::black, 10));
    }

    // A picture decoded for a zoom keeps its pixels at half the size too: shown at that size or
    // less it is drawn from them (at exactly that size, copied), larger from its own pixels, and
    // up to twice that size from them inside a layer blurred on both axes; what shows stays
    // that of the whole picture but for filtering.
    void picture_drawn_from_its_half_size_pixels() {
        QImage photo(1600, 960, QImage::Format_RGB32);
        {
            // Most of the picture is a smooth gradient, on which different filters agree closely;
            // the ellipse adds a clear edge. The inner block ends the painter before the photo is
            // saved.
            QPainter g(&photo);
            QLinearGradient grad(0, 0, 1600, 960);
            grad.setColorAt(0, QColor(30, 80, 160));
            grad.setColorAt(1, QColor(230, 190, 80));
            g.fillRect(photo.rect(), grad);
            g.setRenderHint(QPainter::Antialiasing);
            g.setBrush(QColor(200, 40, 40));
            g.drawEllipse(QPointF(500, 400), 220, 220);
        }
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // PNG loses nothing, so the pixels decoded below differ from the photo by no
            // compression noise.
            QVERIFY(photo.save(&buffer, "PNG"));
        }
        const tavik::ImageHint zoomed{{800, 480}, true, 2};
        // The hint asks for a stage of 800x480 at a zoom of 2, which the photo's 1600x960 fills
        // exactly, and half of that is 800x480. The same hint with a zoom of 1 must leave the
        // half-size image null.
        const auto decoded = tavik::qt::decode_image(png, zoomed, 1);
        QCOMPARE(decoded.pixels.size(), QSize(1600, 960));
        QCOMPARE(decoded.half.size(), QSize(800, 480));
        QVERIFY(tavik::qt::decode_image(png, {{800, 480}, true, 1}, 1).half.isNull());

        // The two pictures have the same pixels and the same natural size, and only the half-size
        // image sets them apart. If both draw alike to the bit, the whole pixels were used; if
        // they differ a little, the half-size ones were.
        auto with_half =
            std::make_shared<tavik::qt::QtImage>(decoded.pixels, QSize(1600, 960), decoded.half);
        auto without = std::make_shared<tavik::qt::QtImage>(decoded.pixels, QSize(1600, 960));
        // The stage of 800x480 drawn at `scale` of the picture's pixels, in a holder blurred by
        // `blur` stage units on both axes.
        auto draw = [&](const std::shared_ptr<tavik::qt::QtImage>& picture, double scale,
                        double blur) {
            tavik::Stage stage(host_, clock_);
            // The blur is set on a holder around the picture, so the picture is drawn inside a
            // blurred layer instead of being blurred as a node itself. A blur of 0 leaves the
            // holder without effect.
            auto holder = Node::make("holder", tavik::NoContent{});
            holder->blur_x = holder->blur_y = blur;
            auto n = Node::make("img", tavik::ImageContent{picture});
            n->scale_x = n->scale_y = scale;
            holder->add_child(n);
            stage.root()->add_child(holder);
            return tavik::qt::render_stage(stage);
        };
        // The mean of the absolute differences over red, green and blue, in steps of 0 to 255. It
        // allows large differences at a few edge pixels, as filtering makes them, but not a shift
        // or a change of colour over the whole picture. Both images must have the same size, since
        // the loops follow the first.
        auto mean_difference = [](const QImage& a, const QImage& b) {
            double sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                           std::abs(qBlue(p) - qBlue(q));
                }
            return sum / (3.0 * a.width() * a.height());
        };
        // At 0.5 the 1600 pixels of the picture cover 800 on the stage, exactly the width of the
        // half-size image, so it must arrive unfiltered. It is converted first because images of
        // different formats do not compare equal.
        const QImage copied = draw(with_half, 0.5, 0);
        QVERIFY(copied == decoded.half.convertToFormat(copied.format()));
        QVERIFY(mean_difference(copied, draw(without, 0.5, 0)) < 1.5);
        QVERIFY(mean_difference(draw(with_half, 0.3, 0), draw(without, 0.3, 0)) < 1.5);
        // At 0.75 the picture is 1200 wide, more than the 800 of the half-size image, so without a
        // blur the two must be the same to the bit.
        QVERIFY(draw(with_half, 0.75, 0) == draw(without, 0.75, 0));
        const QImage blurred = draw(with_half, 0.75, 6);
        // Makes sure that the blur took effect, as the checks after it would say little about a
        // blurred layer otherwise.
        QVERIFY(blurred != draw(with_half, 0.75, 0));
        const QImage blurred_whole = draw(without, 0.75, 6);
        QVERIFY(blurred != blurred_whole);  // drawn from the half-size pixels
        QVERIFY(mean_difference(blurred, blurred_whole) < 1.5);
    }

    void tint_changes_reach_the_pixels() {
        // One painter draws frame after frame while the tint changes and comes back: each frame
        // must match what a fresh painter (empty caches) draws, whatever the painter cached.
        QImage px(64, 48, QImage::Format_RGB32);
        px.fill(qRgb(200, 40, 40));
        // The natural size is twice the pixels, so the picture has to be scaled as well as tinted.
        auto picture = std::make_shared<tavik::qt::QtImage>(px, QSize(128, 96));
        struct Kind {
            const char* name;
            std::function<NodePtr()> make;
        };
        const std::vector<Kind> kinds = {
            {"picture", [&] { return Node::make("img", tavik::ImageContent{picture}); }},
            {"art",
             [] {
                 return Node::make("art", tavik::ArtContent{"start_object", {120, 128}});
             }},
            {"fill", [] { return fill(100, 100, 0xFF30A050); }},
        };
        tavik::ColorMatrix warm;
        // Halves each channel, then adds 120 to red and 40 to green: the picture's (200, 40, 40)
        // becomes (220, 60, 20).
        warm.m = {0.5, 0, 0, 0, 120, 0, 0.5, 0, 0, 40, 0, 0, 0.5, 0, 0, 0, 0, 0, 1, 0};
        // Grey comes back after warm, so the painter meets a tint it has drawn before, and the
        // identity at the end must bring back the untinted colours. Neighbours in this list have
        // to differ, as each frame is also checked against the one before it.
        const std::vector<tavik::ColorMatrix> tints = {grey_matrix(), warm, grey_matrix(),
                                                       tavik::ColorMatrix::identity()};
        for (const auto& kind : kinds) {
            tavik::Stage stage(host_, clock_);
            auto holder = Node::make("holder");
            holder->add_child(kind.make());
            holder->x = 100;
            holder->y = 50;
            stage.root()->add_child(holder);
            // Made once for each kind and kept through all the tints; a painter made inside the
            // loop would have nothing cached to get wrong.
            tavik::qt::ScenePainter painter;
            QImage previous;
            for (std::size_t i = 0; i < tints.size(); ++i) {
                holder->color = tints[i];
                const QImage got = painter.render(*stage.root());
                tavik::qt::ScenePainter fresh;
                QVERIFY2(got == fresh.render(*stage.root()),
                         qPrintable(QString("%1, tint %2").arg(kind.name).arg(i)));
                // Without this check a painter that ignored the tint would pass, since the fresh
                // one would ignore it too. The first round compares with a null image and so holds
                // as soon as something is drawn.
                QVERIFY2(got != previous, qPrintable(QString("%1, tint %2").arg(kind.name).arg(i)));
                previous = got;
            }
        }
    }

    // A motion-blurred slide under an opaque one flying in over it is made only where it shows:
    // what shows is the same as when the whole slide is made (a cover at 0.999 opacity is not
    // taken as a cover).
    void layer_hidden_by_a_later_picture_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("cover");
        QTest::addColumn<double>("both_at");  // the opacity of the two slides' parent
        const QSize sizes[] = {QSize(800, 480), QSize(1600, 960)};  // blurred at full, half size
        for (const QSize size : sizes) {
            const QString at = QString("%1x%2").arg(size.width()).arg(size.height());
            // The covers are given in stage units and reach past the stage on the sides they close
            // off. The edge at 517.3 falls inside a pixel, where cover and slide are mixed, so the
            // slide must be made right up to that pixel.
            QTest::newRow(qPrintable(at + ", right part"))
                << size << QRectF(517.3, -20, 400, 600) << 1.0;
            QTest::newRow(qPrintable(at + ", left part"))
                << size << QRectF(-100, -10, 333, 500) << 1.0;
            QTest::newRow(qPrintable(at + ", bottom"))
                << size << QRectF(-10, 301.5, 900, 200) << 1.0;
            QTest::newRow(qPrintable(at + ", all")) << size << QRectF(-1, -1, 802, 482) << 1.0;
            // The slide stays visible on all four sides of this cover, so what shows of it is not
            // a single rectangle.
            QTest::newRow(qPrintable(at + ", middle")) << size << QRectF(200, 100, 300, 200) << 1.0;
            // The cover's own opacity is 1 here but its parent's is 0.5, so the slide shows
            // through it everywhere. Looking only at the cover's own opacity would wrongly leave
            // the slide out.
            QTest::newRow(qPrintable(at + ", all, both faded"))
                << size << QRectF(-1, -1, 802, 482) << 0.5;
        }
    }
    void layer_hidden_by_a_later_picture() {
        QFETCH(QSize, size);
        QFETCH(QRectF, cover);
        QFETCH(double, both_at);
        QImage px(400, 240, QImage::Format_RGB32);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                px.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, ((x ^ y) * 5) & 255));
        auto picture = std::make_shared<tavik::qt::QtImage>(px, QSize(800, 480));
        QImage top(64, 64, QImage::Format_RGB32);
        top.fill(qRgb(30, 200, 90));
        auto top_picture = std::make_shared<tavik::qt::QtImage>(top, QSize(64, 64));

        // Stage and painter are new for each call, so the second image cannot reuse a layer that
        // was made for the first.
        auto render = [&](double cover_alpha) {
            tavik::Stage stage(host_, clock_);
            auto leaving = Node::make("leaving");
            leaving->add_child(Node::make("img", tavik::ImageContent{picture}));
            leaving->blur_x = 7;
            leaving->blur_y = 4;
            auto coming = Node::make("coming");
            auto img = Node::make("img", tavik::ImageContent{top_picture});
            // The top picture has a natural size of 64x64, so the scale is the wanted size divided
            // by 64: a cover 400 wide needs 6.25.
            img->scale_x = cover.width() / 64;
            img->scale_y = cover.height() / 64;
            coming->add_child(img);
            coming->x = cover.x();
            coming->y = cover.y();
            coming->alpha = cover_alpha;
            auto both = Node::make("both");
            both->alpha = both_at;
            // Children are drawn in the order they are added, so the leaving slide has to come
            // first to lie under the coming one.
            both->add_child(leaving);
            both->add_child(coming);
            stage.root()->add_child(both);
            tavik::qt::ScenePainter painter;
            return painter.render(*stage.root(), size);
        };
        const QImage got = render(1.0), want = render(0.999);
        // The largest difference of any one channel at any pixel, not a mean: a thin strip of the
        // slide left out at the cover's edge would vanish in a mean.
        int most = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b))});
            }
        // The cover at 0.999 lets a trace of the slide under it through.
        QVERIFY2(most <= 1, qPrintable(QString("differs by %1").arg(most)));
    }

    // A video frame leaves out the clear of the last frame's pixels only under an opaque cover
    // of the whole stage: every frame is the one drawn on black.
    void stage_frame_same_as_drawn_on_black_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("scene");
        // 800x480 draws the stage one to one and 1000x600 scales it by 1.25, while 1920x1080 has
        // another shape than the stage.
        const QSize sizes[] = {QSize(800, 480), QSize(1920, 1080), QSize(1000, 600)};
        // The names are matched as strings in the test below. One that matches nothing there
        // builds an empty stage and passes like "nothing", so a new scene needs its branch as
        // well.
        const char* scenes[] = {"picture over all",
                                "picture half a unit short",
                                "picture larger",
                                "fill over all",
                                "fill half transparent",
                                "picture at 0.999",
                                "picture under a half transparent fill",
                                "nothing"};
        for (const QSize size : sizes)
            for (const char* scene : scenes)
                QTest::newRow(qPrintable(
                    QString("%1x%2, %3").arg(size.width()).arg(size.height()).arg(scene)))
                    << size << QString(scene);
    }
    void stage_frame_same_as_drawn_on_black() {
        QFETCH(QSize, size);
        QFETCH(QString, scene);
        QImage px(400, 240, QImage::Format_RGB32);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                px.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, ((x ^ y) * 5) & 255));
        auto picture = std::make_shared<tavik::qt::QtImage>(px, QSize(800, 480));
        auto build = [&](Node& root, const QString& what) {
            auto img = Node::make("img", tavik::ImageContent{picture});
            if (what == "picture over all") root.add_child(img);
            if (what == "picture half a unit short") {
                // Leaves a strip half a unit wide uncovered at the left edge. At 800x480 that is
                // half a pixel, where the last frame would shine through if the picture were taken
                // as a full cover.
                img->x = 0.5;
                root.add_child(img);
            }
            if (what == "picture larger") {
                // 820x500 from (-10, -10) reaches 810 and 490, ten units past the stage on every
                // side, so it covers all of it without matching its edges.
                img->x = img->y = -10;
                img->scale_x = 820.0 / 800;
                img->scale_y = 500.0 / 480;
                root.add_child(img);
            }
            if (what == "fill over all") root.add_child(fill(800, 480, 0xFF2040E0));
            if (what == "fill half transparent") root.add_child(fill(800, 480, 0x80FF0000));
            if (what == "picture at 0.999") {
                img->alpha = 0.999;
                root.add_child(img);
            }
            if (what == "picture under a half transparent fill") {
                root.add_child(img);
                root.add_child(fill(800, 480, 0x8000FF00));
            }
        };
        // The same painter and frame draw the bright scene and then the tested one, which is what
        // leaves old pixels in the frame. With a new frame for the second scene nothing could show
        // through.
        tavik::qt::ScenePainter painter;
        tavik::qt::StageFrame frame(size);
        {
            // A bright frame before, whose pixels must not show through.
            tavik::Stage stage(host_, clock_);
            build(*stage.root(), "fill over all");
            // Magenta lies over the blue fill, so anything left of this frame is bright in red and
            // blue and stands out against the black expected under the scenes.
            auto n = fill(800, 480, 0xFFFF00FF);
            stage.root()->add_child(n);
            frame.draw(painter, *stage.root());
        }
        tavik::Stage stage(host_, clock_);
        build(*stage.root(), scene);
        const QImage got = frame.draw(painter, *stage.root()).copy();
        QImage want(size, QImage::Format_RGB32);
        want.fill(Qt::black);
        {
            QPainter p(&want);
            tavik::qt::ScenePainter fresh;
            // Paints into the area that StageFrame itself gives for this size, on a ground known
            // to be black, so the only thing that may differ is how the old pixels were dealt
            // with.
            fresh.paint(p, *stage.root(), tavik::qt::StageFrame::stage_area(size));
        }
        QVERIFY(got == want);
    }

    void turn_in_perspective() {
        // Turned about its left edge, the far (right) side of a square shrinks.
        tavik::Stage stage(host_, clock_);
        auto n = fill(200, 200, 0xFFFF0000);
        n->x = 300;
        n->y = 140;
        n->rotation_y = 60;
        stage.root()->add_child(n);
        const QImage img = tavik::qt::render_stage(stage);
        // The square stands from x 300 to 500, and turned by 60 degrees about its left edge it
        // ends near 400. Column 302 is just inside the fixed edge and must keep nearly all of the
        // 200 rows; 390 is just inside the far one and must have lost more than 20 of them.
        const int near_side = red_run(img, 302), far_side = red_run(img, 390);
        QVERIFY2(near_side >= 195, qPrintable(QString::number(near_side)));
        QVERIFY2(far_side > 100 && far_side < near_side - 20,
                 qPrintable(QString("%1 vs %2").arg(far_side).arg(near_side)));
        // Foreshortened: about cos(60) of its width is left.
        QCOMPARE(red_run(img, 420), 0);
    }

    void art_from_resources() {
        tavik::qt::ArtCache art;
        QVERIFY(art.has("start_object"));
        QVERIFY(art.has("progress_track"));
        QVERIFY(art.has("progress_bar"));
        tavik::Stage stage(host_, clock_);
        // 120x128 at (340, 176) is centred on the stage at (400, 240), so the probe below falls
        // near the middle of the art.
        auto n = Node::make("start", tavik::ArtContent{"start_object", {120, 128}});
        n->x = 340;
        n->y = 176;
        stage.root()->add_child(n);
        // Art with an unknown name must draw nothing and must not stop the rest of the stage: its
        // 100x100 box at the origin is probed for exact black, and the button is still expected.
        auto missing = Node::make("x", tavik::ArtContent{"no_such_art", {100, 100}});
        stage.root()->add_child(missing);
        const QImage img = tavik::qt::render_stage(stage);
        QVERIFY(img.pixelColor(400, 234).blue() > 100);  // the button's face
        QVERIFY(near(img.pixelColor(50, 50), Qt::black, 0));
    }

    void pattern_shows_through_glyphs_only() {
        tavik::Stage stage(host_, clock_);
        // The pattern is blue, with a transparent band at its top: white there.
        const tavik::TextContent t = laid_out("I", "Liberation Sans", 300, "progress_bar");
        // The node stays at the origin and the image has the size of the stage, so the ink
        // rectangle can be used directly as pixel positions.
        stage.root()->add_child(Node::make("caption", t));
        const QImage img = tavik::qt::render_stage(stage);
        const tavik::Rect ink = t.ink;
        // The probes sit 2 and 3 pixels from the edges of the ink and in its middle; this makes
        // sure that the glyph is large enough for them to mean anything, for instance when another
        // font is used in its place.
        QVERIFY(ink.w > 20 && ink.h > 100);
        const QColor inside = img.pixelColor(int(ink.x + ink.w / 2), int(ink.y + ink.h / 2));
        QVERIFY2(inside.blue() > 150 && inside.red() < 120, qPrintable(describe(inside)));
        // The top of the pattern is transparent: the white ground shows there, inside the glyph.
        const QColor top = img.pixelColor(int(ink.x + ink.w / 2), int(ink.y + 2));
        QVERIFY2(near(top, Qt::white, 30), qPrintable(describe(top)));
        // Around the glyph, inside the pattern's rectangle padded: nothing drawn at all.
        for (int y = int(ink.y); y < int(ink.bottom()); y += 7) {
            // Pixels just left and right of the stem must be exactly black: a pattern painted as a
            // rectangle, or one spilling over the glyph's edge, would colour them.
            QVERIFY(near(img.pixelColor(int(ink.x) - 3, y), Qt::black, 0));
            QVERIFY(near(img.pixelColor(int(ink.right()) + 3, y), Qt::black, 0));
        }
    }

    void pattern_text_follows_its_changes() {
        // One painter over several frames, against a new painter for each: what it keeps of
        // pattern text between frames must follow the text's place, turn, opacity and pattern.
        tavik::Stage stage(host_, clock_);
        const tavik::TextContent t = laid_out("W", "Liberation Sans", 160, "progress_bar");
        auto n = Node::make("caption", t);
        n->x = 200;
        n->y = 100;
        stage.root()->add_child(n);
        tavik::qt::ScenePainter kept;
        // The steps add up: each one changes the node as the step before left it, so the last
        // frame is moved, turned, enlarged, faded and has the other pattern. The empty first step
        // draws the starting state and fills what the painter keeps.
        const std::function<void()> steps[] = {
            [] {},
            [&] { n->x += 0.37; },
            [&] { n->rotation = 30; },
            [&] { n->scale_x = n->scale_y = 1.5; },
            [&] { n->alpha = 0.5; },
            [&] { std::get<tavik::TextContent>(n->content).pattern = "progress_track"; },
        };
        QImage last;
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            steps[i]();
            const QImage drawn = kept.render(*stage.root()).copy();
            QVERIFY2(drawn == tavik::qt::render_stage(stage), qPrintable(QString::number(i)));
            // Each change must also be visible, or a step that does nothing would pass. The first
            // frame has none before it to differ from.
            QVERIFY2(i == 0 || drawn != last, qPrintable(QString::number(i)));
            last = drawn;
        }
    }

    void banded_frames_drawn_on_two_threads_at_once() {
        // The threads that take the bands serve one frame at a time; a second thread drawing
        // meanwhile draws its bands itself. Both get their own frames, as drawn in one band.
        QImage px(640, 384, QImage::Format_RGB32);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                px.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, ((x ^ y) * 2) & 255));
        auto picture = std::make_shared<tavik::qt::QtImage>(px, QSize(800, 480));
        // Each thread gets a stage of its own and reads only its nodes; the picture, the host and
        // the clock are common to both.
        tavik::Stage stages[] = {{host_, clock_}, {host_, clock_}};
        for (int i = 0; i < 2; ++i) {
            auto n = Node::make("img", tavik::ImageContent{picture});
            // The scales are 1.05 and 1.15 with offsets of -20.3 and -40.6, so both pictures cover
            // the stage, yet the two frames differ.
            n->scale_x = n->scale_y = 1.05 + 0.1 * i;
            n->x = -20.3 * (i + 1);
            stages[i].root()->add_child(n);
            for (int k = 0; k < 80; ++k) {
                auto f = Node::make("flake", tavik::ArtContent{"Snow", {40, 40}});
                // The remainder spreads the flakes without random numbers, so each run draws the
                // same scene. Positions stay below 760 and 440, which keeps an unturned 40x40
                // flake within the stage.
                f->x = (k * 89 + i * 13) % 760;
                f->y = (k * 47 + i * 29) % 440;
                f->rotation = k * 23 + i + 0.5;
                f->alpha = 0.7;
                stages[i].root()->add_child(f);
            }
        }
        const QSize size(1600, 960);
        // Painter and frame are made inside the call, so each thread has its own. The scene does
        // not change between the frames; drawing it many times gives the two threads time to
        // overlap, and only the last frame is returned.
        auto draw = [&](int i, int frames) {
            tavik::qt::ScenePainter painter;
            tavik::qt::StageFrame frame(size);
            QImage last;
            for (int k = 0; k < frames; ++k) last = frame.draw(painter, *stages[i].root()).copy();
            return last;
        };
        tavik::qt::set_draw_bands(1);
        const QImage want[] = {draw(0, 1), draw(1, 1)};
        // Set before the second thread starts, so both threads draw with the same number of bands.
        tavik::qt::set_draw_bands(4);
        QImage got[2];
        // The thread writes only got[1] while this one writes got[0], and got[1] is read after the
        // join. The comparisons are all made on the test's own thread.
        std::thread other([&] { got[1] = draw(1, 20); });
        got[0] = draw(0, 20);
        other.join();
        // Put back before the checks, because a failing QVERIFY returns from the test at once and
        // would leave four bands set for the tests that follow.
        tavik::qt::set_draw_bands(0);
        // The two scenes must differ, or frames swapped between the threads would go unnoticed.
        QVERIFY(want[0] != want[1]);
        QVERIFY(got[0] == want[0]);
        QVERIFY(got[1] == want[1]);
    }

    void banded_frame_same_as_one_band_data() {
        // The names pick a branch in the test below; one without a branch would draw only the
        // zoomed picture and the flakes and still pass.
        QTest::addColumn<QString>("between");
        for (const char* between :
             {"fill", "tinted fill", "text", "pattern text turned", "art upright",
              "blurred picture", "two blurred layers", "picture at opacity",
              "picture turned in perspective", "picture of another format",
              "picture of another format at its own size", "pattern text too large for a raster",
              "video"})
            QTest::newRow(between) << QString(between);
    }
    void banded_frame_same_as_one_band() {
        // A large frame's blends run in bands on several threads, while what the painter draws
        // itself runs in between: the frame must be the same to the bit as drawn in one band.
        // Turned theme objects are blended under and over the drawing in between, across the
        // bands' edges, on a zoomed picture.
        QFETCH(QString, between);
        QImage px(640, 384, QImage::Format_RGB32);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                px.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, ((x + y) * 2) & 255));
        auto picture = std::make_shared<tavik::qt::QtImage>(px, QSize(800, 480));
        auto picture_node = [&](double alpha) {
            auto n = Node::make("img", tavik::ImageContent{picture});
            // 0.6 of the natural 800x480 is 480x288, placed at (150, 90), so the picture is tall
            // enough to cross the edges between bands.
            n->scale_x = n->scale_y = 0.6;
            n->x = 150;
            n->y = 90;
            n->alpha = alpha;
            return n;
        };
        // The seed only shifts the places and angles, so that the flakes under the drawing,
        // between the layers and over it do not lie on top of each other.
        auto flakes = [&](Node& root, int seed) {
            for (int i = 0; i < 60; ++i) {
                auto f = Node::make("flake", tavik::ArtContent{"Snow", {36, 36}});
                f->x = (i * 97 + seed * 31) % 760;
                f->y = (i * 53 + seed * 17) % 450;
                f->rotation = i * 17 + seed + 0.5;  // never upright: every one blended here
                f->alpha = 0.8;
                root.add_child(f);
            }
        };
        auto text = [&](const char* pattern) {
            tavik::TextContent t = laid_out("WAVE", "Liberation Sans", 150, pattern);
            t.rgb = 0x20E040;
            auto n = Node::make("caption", t);
            n->x = 120;
            n->y = 120;
            return n;
        };
        tavik::Stage stage(host_, clock_);
        Node& root = *stage.root();
        auto zoomed = Node::make("img", tavik::ImageContent{picture});
        // 856 by about 514 units from (-23.4, -11.2) still covers the whole stage, at a scale and
        // an offset that do not line up with the pixels.
        zoomed->scale_x = zoomed->scale_y = 1.07;
        zoomed->x = -23.4;
        zoomed->y = -11.2;
        root.add_child(zoomed);
        // These flakes go under the drawing being tested and the ones added last go over it, so
        // blends are waiting on both sides of it and have to keep their order.
        flakes(root, 1);
        if (between == "fill" || between == "tinted fill") {
            auto f = fill(600, 300, 0x80FF8000);
            f->x = 100;
            f->y = 90;
            if (between == "tinted fill") f->color = grey_matrix();
            root.add_child(f);
        } else if (between == "text") {
            root.add_child(text(nullptr));
        } else if (between == "pattern text turned") {
            auto t = text("BlueChecks");
            t->rotation = 8;
            root.add_child(t);
        } else if (between == "art upright") {
            auto a = Node::make("balloon", tavik::ArtContent{"Balloon", {400, 300}});
            a->x = 200;
            a->y = 100;
            root.add_child(a);
        } else if (between == "blurred picture" || between == "two blurred layers") {
            for (int i = 0; i < (between == "two blurred layers" ? 2 : 1); ++i) {
                auto holder = Node::make("holder", tavik::NoContent{});
                holder->blur_x = 12;
                holder->blur_y = 6;
                holder->x = i * 40;
                // The first picture is at 0.7 and the second at 0.4, with the second holder 40
                // units further right. Both layers stay partly visible, so drawing them in the
                // wrong order would change the frame.
                auto n = picture_node(0.7 - 0.3 * i);
                holder->add_child(n);
                root.add_child(holder);
                flakes(root, 3 + i);
            }
        } else if (between == "picture at opacity") {
            root.add_child(picture_node(0.6));
        } else if (between == "picture turned in perspective") {
            auto n = picture_node(1);
            n->rotation_y = 30;
            root.add_child(n);
        } else if (between == "picture of another format") {
            // Drawn by the painter.
            const QImage rgb888 = px.convertToFormat(QImage::Format_RGB888);
            root.add_child(
                Node::make("scaled", tavik::ImageContent{std::make_shared<tavik::qt::QtImage>(
                                         rgb888, QSize(800, 480))}));
        } else if (between == "picture of another format at its own size") {
            const QImage rgb888 = px.convertToFormat(QImage::Format_RGB888);
            auto own = Node::make("own", tavik::ImageContent{std::make_shared<tavik::qt::QtImage>(
                                             rgb888.copy(0, 0, 200, 150), QSize(200, 150))});
            // On 1280x720 the stage is scaled by 1.5, so 200 units * 1/1.5 * 1.5 gives back the
            // picture's 200 pixels. On 1920x1080 the same node is drawn larger than its pixels.
            own->scale_x = own->scale_y = 1 / 1.5;  // at its own size on 1280x720
            own->x = 300;
            own->y = 150;
            root.add_child(own);
        } else if (between == "video") {
            auto v = Node::make("video",
                                tavik::VideoContent{std::make_shared<StillVideo>(px), {480, 288}});
            // 480x288 at (160, 96) leaves equal margins around the video on the 800x480 stage.
            v->x = 160;
            v->y = 96;
            root.add_child(v);
        } else if (between == "pattern text too large for a raster") {
            auto t = text("BlueChecks");
            // Text laid out at size 150 is drawn three times as large, and the shift to -300 lets
            // it run off the stage on the left.
            t->scale_x = t->scale_y = 3;
            t->x = -300;
            root.add_child(t);
        }
        flakes(root, 2);

        struct Sized {
            QSize size;
            int bands;
        };
        for (const Sized s : {Sized{{1280, 720}, 3}, Sized{{1920, 1080}, 4}}) {
            // One painter and one frame draw both images, so the banded drawing also starts from
            // whatever the first drawing left in the painter.
            tavik::qt::ScenePainter painter;
            tavik::qt::StageFrame frame(s.size);
            tavik::qt::set_draw_bands(1);
            const QImage one = frame.draw(painter, root).copy();
            tavik::qt::set_draw_bands(s.bands);
            const QImage banded = frame.draw(painter, root).copy();
            // Comes before the check for the same reason as above: a failure leaves the test at
            // once, and the number of bands must not stay set for later tests.
            tavik::qt::set_draw_bands(0);
            QVERIFY2(banded == one, qPrintable(QString("%1 bands").arg(s.bands)));
        }
    }

    void text_colour_inside_its_ink() {
        tavik::Stage stage(host_, clock_);
        tavik::TextContent t = laid_out("H", "Arial Black", 120);
        // The text colour has no alpha byte, so this is plain green.
        t.rgb = 0x00FF00;
        auto n = Node::make("t", t);
        n->x = 100;
        n->y = 50;
        stage.root()->add_child(n);
        // The node is at (100, 50) and the ink is relative to it, so the probes add the two. They
        // lie 4 pixels inside and 4 outside the left edge of the ink, at half its height; the
        // outer one must be exactly black.
        const QImage img = tavik::qt::render_stage(stage);
        const tavik::Rect ink = t.ink;
        // The left stem of the H is at the left of its ink box.
        QVERIFY(
            near(img.pixelColor(int(100 + ink.x + 4), int(50 + ink.y + ink.h / 2)), Qt::green, 40));
        QVERIFY(
            near(img.pixelColor(int(100 + ink.x - 4), int(50 + ink.y + ink.h / 2)), Qt::black, 0));
    }
};

// Laying out text needs the application object that this macro creates before the tests run. The
// moc output is included after it because the Q_OBJECT class is declared in this source and not in
// a header.
QTEST_MAIN(TestScenePainter)
#include "test_scene_painter.moc"
