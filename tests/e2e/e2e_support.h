// Shared by the end-to-end tests: running the real programs, and making fixture shows (documents
// written as the editor writes them, pictures painted here, clips and music made by ffmpeg).
#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "document/document.h"

namespace e2e {

struct Run {
    bool finished = false;  // false: timed out and killed
    int exit_code = -1;
    QString out, err;
    QStringList out_lines() const;
};

// The program run headless (offscreen); `env` adds or replaces variables of its environment.
Run run_program(const QString& program, const QStringList& args, int timeout_ms = 120000,
                const QString& work_dir = {}, const QMap<QString, QString>& env = {});
Run render(const QStringList& args, int timeout_ms = 120000);
// The MD5 of every video frame of an MP4 (ffmpeg's framemd5 without its header), one a line.
QString framemd5(const QString& file);

// A quick slide: fade in and out in 1 s, no display time, no effect, no music, no caption.
vimbrel::SlideSettings quick_slide(const QString& media_url, const QString& name, qint64 bytes);
// The slide of a media file, addressed by its file: URL (in-app) with its real size.
vimbrel::SlideSettings slide_of(const QString& file);

// Writes the slides as a document; returns its path.
QString write_show(const QString& path, const std::vector<vimbrel::SlideSettings>& slides);

// A picture of one colour, or painted by `paint`, saved as PNG or JPEG by the file's extension.
QString make_picture(const QString& path, int w, int h, QColor colour,
                     const std::function<void(QImage&)>& paint = {});

bool have_ffmpeg();
// A clip of `seconds` (H.264 in MP4, no sound) and a tone (MP3) made by ffmpeg.
QString make_clip(const QString& path, double seconds);
QString make_tone(const QString& path, double seconds);

// Whether a line of `vimbrel --actions` is a control's rectangle from `show` ("NAME rect ..."),
// which most tests leave aside.
bool is_rect_line(const QString& line);

// Log lines of a trace (the "[T] " prefix taken off), and the time of each.
struct TraceLine {
    double time = -1;  // -1 for a "# " line
    QString text;
};
std::vector<TraceLine> parse_trace(const QStringList& lines);
// The time of the first trace line equal to `text`; -1 when absent.
double time_of(const std::vector<TraceLine>& trace, const QString& text);
int count_of(const std::vector<TraceLine>& trace, const QString& text);

}  // namespace e2e
