// The scenes the frame benchmarks draw, built on a silent Qt host and a virtual clock:
//  - SyncedExit: slide 0 zooms out with motion blur while slide 1 flies in over it, each holder
//    showing a 6000x4000 picture decoded at the width it is shown at (a gradient with lines,
//    made in memory), as the engine's tweens move them over a one-second exit;
//  - Snowfall: the densest theme at the slowest vertical speed at steady state (spawning over,
//    about 470 flakes), plus a pattern-filled roll-in caption shown again every 1.5 s.
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <memory>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/anim/tween.h"
#include "tavik/captions.h"
#include "tavik/library.h"
#include "tavik/player_helper.h"
#include "tavik/qt/media/qt_image.h"
#include "tavik/qt/qt_host.h"
#include "tavik/scene/stage.h"
#include "tavik/snow_flakes.h"

namespace bench {

// The stage's pixels in an image of `size`, as the window and a video frame show it: fitted
// whole, keeping its 5:3 shape (1920x1080 shows it at 1800x1080 between black bars, which cost
// nothing to draw and are left out).
inline QSize fitted_stage(QSize size) {
    const double scale = std::min(size.width() / 800.0, size.height() / 480.0);
    return QSize(static_cast<int>(800 * scale), static_cast<int>(480 * scale));
}

// The stage, its clock and host.
struct StageScene {
    tavik::Clock clock{tavik::DEFAULT_FRAME_RATE};
    tavik::qt::QtHost host;
    tavik::Stage stage{host, clock};
    StageScene() { host.set_silent(true); }
};

class SyncedExit {
  public:
    static constexpr int EXIT_FRAMES = 30;  // a one-second exit at 30 fps

    // The pictures are decoded for a stage image `shown_width` pixels wide.
    SyncedExit(StageScene& scene, int shown_width) : clock_(scene.clock) {
        // Fitted across the stage: 800 units wide, 533 high, centred.
        const QSize decoded(shown_width, shown_width * 2 / 3);
        const QColor colours[2][2] = {{QColor(220, 60, 30), QColor(30, 60, 200)},
                                      {QColor(40, 180, 90), QColor(200, 200, 40)}};
        for (int i = 0; i < 2; ++i) {
            holders_[i] = tavik::make_clip("holder_object");
            auto image = tavik::Node::make(
                "image", tavik::ImageContent{std::make_shared<tavik::qt::QtImage>(
                             picture(decoded, colours[i][0], colours[i][1]), QSize(6000, 4000))});
            image->scale_x = image->scale_y = 800.0 / 6000;
            image->y = (480 - 4000 * image->scale_y) / 2;
            holders_[i]->add_child(image);
            scene.stage.root()->add_child(holders_[i]);
        }
    }

    // Called before each engine frame: the exit restarts every EXIT_FRAMES frames.
    void before_frame() {
        if (frame_++ % EXIT_FRAMES == 0) restart();
    }

  private:
    static QImage picture(QSize size, QColor from, QColor to) {
        QImage img(size, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p.fillRect(img.rect(), g);
        p.setPen(QPen(Qt::white, size.width() / 200.0));
        for (int x = 0; x < size.width(); x += size.width() / 16)
            p.drawLine(x, 0, x + size.width() / 8, size.height());
        return img;
    }

    void restart() {
        for (auto& h : holders_) {
            h->x = h->y = 0;
            h->scale_x = h->scale_y = 1;
            h->blur_x = h->blur_y = 0;
        }
        tavik::TweenVars zoom_out{.x = tavik::TweenValue{400},
                                  .y = tavik::TweenValue{240},
                                  .scale_x = tavik::TweenValue{0},
                                  .scale_y = tavik::TweenValue{0}};
        zoom_out.motion_blur = 2;
        tavik::Tween::to(clock_, holders_[0], 1.0, zoom_out, tavik::Ease::Linear);
        tavik::Tween::from(clock_, holders_[1], 1.0, tavik::TweenVars{.x = tavik::TweenValue{800}},
                           tavik::Ease::CircOut);
    }

    tavik::Clock& clock_;
    tavik::NodePtr holders_[2];
    long long frame_ = 0;
};

class Snowfall {
  public:
    static constexpr long long CAPTION_EVERY = 45;  // frames: a new roll-in every 1.5 s

    explicit Snowfall(StageScene& scene)
        : clock_(scene.clock),
          doc_(caption_doc()),
          captions_(scene.stage, helper_, doc_),
          flakes_(scene.stage, "snowfall", 5, 1, 9, 0xFFFFFF) {
        flakes_.init_flakes();
        while (!flakes_.has_wrapped()) clock_.run_frames(1);
        captions_.ShowCaption(0);
    }

    void before_frame() {
        if (clock_.frame() % CAPTION_EVERY == 0) {
            captions_.HideCaption();
            captions_.ShowCaption(0);
        }
    }
    int flakes() const { return flakes_.count(); }

  private:
    static vimbrel::Document caption_doc() {
        vimbrel::SlideSettings s;
        s.media_url = "file:///a.jpg";
        s.caption_text = "Snow over the mountain lodge";
        s.caption_entry = "roll-in";
        s.caption_size = 54;
        s.caption_pattern_checked = true;
        s.caption_pattern = 16;
        vimbrel::Document doc;
        doc.store_slide(0, vimbrel::build_item_children(s));
        return doc;
    }

    tavik::Clock& clock_;
    tavik::PlayerHelper helper_;
    vimbrel::Document doc_;
    tavik::Captions captions_;
    tavik::SnowFlakes flakes_;
};

}  // namespace bench
