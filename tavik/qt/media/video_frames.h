// Frame-exact reading of a video file through FFmpeg: the picture shown at a given time from the
// start, the same on every run whatever the machine's speed.
#pragma once

#include <QImage>
#include <QString>
#include <memory>

namespace tavik::qt {

class VideoFrames {
  public:
    VideoFrames();
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // Opens the first video stream of `file`. On failure returns false and sets `error`.
    bool open(const QString& file, QString& error);
    void close();
    bool is_open() const;

    double duration_seconds() const;  // 0 when the file gives none
    QSize size() const;               // of the decoded pictures

    // The frame on show `seconds` after the start: the last one whose time is at or before it
    // (the first before the first frame's time, the last after the end). Going back in time
    // reads the file again from its start. Null when nothing could be decoded.
    QImage frame_at(double seconds);

  private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

}  // namespace tavik::qt
