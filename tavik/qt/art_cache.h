// Library art by name, drawn from the compiled-in SVG resources. Each picture is rasterised once
// per size it is drawn at (sizes rounded up in 10% steps) and kept in a bounded cache, so theme
// objects drawn every frame cost a bitmap blit rather than an SVG render.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace tavik::qt {

class ArtCache {
  public:
    ArtCache();
    ~ArtCache();
    // The cache of the GUI thread.
    static ArtCache& shared();

    bool has(const std::string& name);
    // The art's own size in its file (empty when missing).
    QSizeF natural_size(const std::string& name);
    // Draws the art stretched to `rect` under the painter's transform. Missing art draws nothing
    // and is reported once through qWarning.
    void draw(QPainter& p, const std::string& name, const QRectF& rect);

  private:
    QSvgRenderer* renderer(const std::string& name);
    const QImage* raster(const std::string& name, QSize px);

    struct Art {
        std::unique_ptr<QSvgRenderer> svg;  // null for a bitmap art
        QImage bitmap;
    };
    QHash<QString, std::shared_ptr<Art>> arts_;
    std::set<std::string> missing_;
    struct Raster {
        QString key;
        QImage image;
    };
    std::list<Raster> rasters_;  // most recently used first
    QHash<QString, std::list<Raster>::iterator> raster_index_;
    qint64 raster_bytes_ = 0;
};

}  // namespace tavik::qt
