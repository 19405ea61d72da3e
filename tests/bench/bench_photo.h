// A picture that costs what a photo costs, made in memory for the benchmarks.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "document/document.h"

namespace bench {

// A smooth two-way colour gradient with low-frequency waves and per-pixel noise: entropy close
// to a real photo's, so the JPEG is of a photo's size and costs what a photo costs to decode.
inline QImage photo(int w, int h, std::uint32_t seed = 0x2545F491u) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double fy = static_cast<double>(y) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int noise = static_cast<int>(seed % 25) - 12;
            const double wave = 30 * std::sin(fx * 37 + fy * 11) * std::cos(fy * 23 - fx * 5);
            auto chan = [&](double v) { return std::clamp(static_cast<int>(v) + noise, 0, 255); };
            line[x] = qRgb(chan(40 + 180 * fx + wave), chan(60 + 120 * fy - wave),
                           chan(200 - 150 * fx * fy + wave / 2));
        }
    }
    return img;
}

// A 6000x4000 photo() as a JPEG file, written once for the whole run.
inline const QString& photo_file() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = QDir(dir.path()).filePath(QStringLiteral("photo_24mp.jpg"));
        if (!dir.isValid() || !photo(6000, 4000).save(p, "JPEG", 90))
            throw std::runtime_error("cannot write the benchmark's photo");
        return p;
    }();
    return path;
}

// The heavy show of three slides of `photo`: 9 s synced zoom-out exits under a flying entry,
// snowfall at density 9, a pattern-filled roll-in caption.
inline std::shared_ptr<vimbrel::Document> heavy_show(const QString& photo) {
    auto doc = std::make_shared<vimbrel::Document>();
    for (int i = 0; i < 3; ++i) {
        vimbrel::SlideSettings s;
        s.media_url = QUrl::fromLocalFile(photo).toString().toStdString();
        s.media_name = QFileInfo(photo).fileName().toStdString();
        s.media_bytes = QFileInfo(photo).size();
        s.music_line = std::string(vimbrel::NO_MUSIC);
        s.music_fadeout = false;
        s.entry_effect = "fly-in";
        s.entry_speed = 9;
        s.exit_effect = "zoom-out";
        s.exit_speed = 9;
        s.exit_sync = true;
        s.slide_time = 1;
        s.caption_text = "Snow over the mountain lodge";
        s.caption_entry = "roll-in";
        s.caption_pattern_checked = true;
        s.caption_pattern = 16;
        s.theme = "snowfall";
        s.theme_density = 9;
        s.theme_vspeed = 1;
        doc->store_slide(static_cast<std::size_t>(i), vimbrel::build_item_children(s));
    }
    return doc;
}

}  // namespace bench
