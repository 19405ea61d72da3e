// The frames of a video playing live (the player, the preview) made into pictures off the event
// thread. Made where the picture is asked for, in the middle of painting, a frame took 7 ms of
// 1080p video and 21 ms of a phone's 4K video here, most of a frame's time at 30 frames a
// second. Each frame is handed to one thread kept for it as it arrives and converted there by Qt
// (the same pixels: Qt keeps its converter's state per thread); a frame that arrives while
// another is converted replaces any still waiting, so the newest is always next. A picture is
// shown the time of its conversion after its frame arrives, as it was when made while painting.
#pragma once

#include <QImage>
#include <QVideoFrame>
#include <memory>

namespace tavik::qt {

class LiveFrames {
  public:
    LiveFrames();
    // A conversion under way finishes into the state it shares, and is dropped.
    ~LiveFrames();
    LiveFrames(const LiveFrames&) = delete;
    LiveFrames& operator=(const LiveFrames&) = delete;

    // The newest decoded frame.
    void offer(const QVideoFrame& frame);
    // The picture of the newest frame converted so far; null before the first.
    QImage latest() const;
    // Forgets every frame and picture, and drops a conversion under way (a closed stream).
    void clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tavik::qt
