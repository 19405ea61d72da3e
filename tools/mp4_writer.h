// Writes H.264 (yuv420p) video and AAC stereo sound into an MP4 file whose index comes first,
// through FFmpeg. Frames are converted on a thread of the writer's own and encoded on another,
// so drawing the next frame overlaps converting this one and encoding the one before.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "tavik/qt/media/audio_mixer.h"

namespace vimbrel::render {

struct EncodeSettings {
    int width = 800, height = 480;  // even numbers
    int fps = 30;
    int crf = 23;
    std::string preset = "medium";
    bool audio = true;
};

inline constexpr int AUDIO_RATE = tavik::qt::MIX_RATE;

class Mp4Writer {
  public:
    Mp4Writer();
    ~Mp4Writer();  // abandons an unfinished file
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Creates `path` (replacing it). On failure returns false and sets `error`.
    bool open(const QString& path, const EncodeSettings& settings, QString& error);
    // One frame of width x height pixels (any format QImage converts to RGB32); the next frame's
    // time. The writer reads the frame's pixels until the next add_frame() or finish() returns,
    // so the caller draws the next frame into another image (two in turn suffice). False once
    // converting or encoding has failed (finish() gives the reason).
    bool add_frame(const QImage& frame);
    // Interleaved stereo samples (left, right, ...) following the ones given before.
    bool add_audio(std::vector<float> samples);
    // Flushes the encoders and writes the index. True when the whole file was written.
    bool finish(QString& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vimbrel::render
