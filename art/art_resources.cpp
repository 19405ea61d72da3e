/*
 * Looks a name up among the compiled-in pictures, refusing slashes and preferring an SVG over a
 * PNG.
 */
#include "art/art_resources.h"

#include <QFile>

namespace vimbrel {

QString art_resource_path(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    for (const char* ext : {".svg", ".png"}) {
        QString path = QStringLiteral(":/art/") + name + QLatin1String(ext);
        if (QFile::exists(path)) return path;
    }
    return {};
}

}  // namespace vimbrel
