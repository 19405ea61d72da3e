// The caption page's pattern sample: a word filled with one of the caption patterns by the
// engine's own pattern fill, drawn by the renderer the stage uses.
#pragma once

#include <QPixmap>

#include "tavik/anim/clock.h"
#include "tavik/qt/qt_host.h"

namespace vimbrel::editor {

QPixmap draw_pattern_sample(tavik::qt::QtHost& host, tavik::Clock& clock, int pattern);

}  // namespace vimbrel::editor
