// Frame-exact reading of a video file through FFmpeg: the picture shown at a given time from the
// start, the same on every run whatever the machine's speed.
#pragma once

#include <QImage>
#include <QSize>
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

    // From now on the next `frames` frames are decoded and converted on a thread of their own
    // while the caller draws (the frames returned are the same). Only before the first
    // frame_at() after open(); ignored otherwise.
    void decode_ahead(int frames = 3);

    double duration_seconds() const;  // 0 when the file gives none
    QSize size() const;               // of the decoded pictures

    // The frame on show `seconds` after the start: the last one whose time is at or before it
    // (the first before the first frame's time, the last after the end). Going back in time
    // reads the file again from its start. Null when nothing could be decoded.
    QImage frame_at(double seconds);

  private:
    struct Codec;
    struct Decoded;
    class Ahead;
    bool take_next();  // the frame after the one on show into `next_`; false at the end

    std::unique_ptr<Codec> codec_;
    std::unique_ptr<Ahead> ahead_;  // null when frames are decoded by frame_at()
    std::unique_ptr<Decoded> shown_, next_;
    bool have_shown_ = false, have_next_ = false;
    long long shown_count_ = 0;  // frames shown since the start
    int ahead_frames_ = 0;       // as given to decode_ahead(), 0 when not asked
    double duration_ = 0;
    QSize size_;
};

}  // namespace tavik::qt
