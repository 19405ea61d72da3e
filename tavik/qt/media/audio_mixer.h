// The one mixer every sound of a show goes through: music channels and the sound of videos, each
// a voice over decoded PCM (interleaved stereo float at MIX_RATE). It keeps no clock of its own:
// time in the mixer is the number of frames pulled out of it by render(). The live sound output
// pulls it from its own thread; an offline renderer pulls exactly the frames of each picture
// frame after each engine tick, so the same show gives the same samples on every run.
//
// Thread safety: every member may be called from any thread; one mutex guards the voices, and
// render() holds it while it mixes one block. PCM is shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavik::qt {

inline constexpr int MIX_RATE = 48000;
inline constexpr int MIX_CHANNELS = 2;

// Decoded sound: interleaved left/right float samples at MIX_RATE.
struct Pcm {
    std::vector<float> samples;
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / MIX_CHANNELS; }
    double seconds() const { return static_cast<double>(frames()) / MIX_RATE; }
};
using PcmPtr = std::shared_ptr<const Pcm>;

// The mixer frame at `seconds` of mixer time (rounded to the nearest frame).
std::int64_t mix_frame_at(double seconds);

class AudioMixer {
  public:
    using VoiceId = std::uint64_t;  // 0 names no voice

    // Starts a voice at the next frame rendered: the first play begins `start_frame` frames into
    // `pcm`, later plays at its beginning, `loops` plays in all (at least 1). Volume 0..1, pan
    // -1 (left only) to 1 (right only). A voice without PCM (a video's sound still decoding)
    // keeps time, silently, until set_pcm() gives it its samples.
    VoiceId play(PcmPtr pcm, std::int64_t start_frame = 0, int loops = 1, float volume = 1,
                 float pan = 0);
    void set_pcm(VoiceId id, PcmPtr pcm);
    // Takes effect from the next frame rendered.
    void set_volume(VoiceId id, float volume, float pan = 0);
    // A paused voice holds its place and sounds nothing.
    void set_paused(VoiceId id, bool paused);
    void stop(VoiceId id);
    void stop_all();

    // Still in the mix: started, not stopped, and not past its last play.
    bool playing(VoiceId id) const;
    // Frames of the voice's PCM played so far, loops included (-1 for a voice no longer there).
    std::int64_t played_frames(VoiceId id) const;
    std::size_t voice_count() const;

    // Mixes the next `frames` frames into `interleaved` (2 * frames floats, overwritten), every
    // voice summed at its volume and the sum clipped to -1..1. Silence when no voice plays.
    void render(float* interleaved, std::size_t frames);
    // Renders mixer time up to `seconds`: appends mix_frame_at(seconds) - frames_rendered()
    // frames (none when already there) to `out`. Pulled after each engine tick, this gives each
    // picture frame exactly its own samples, with no drift over a long show.
    void render_until(double seconds, std::vector<float>& out);
    std::int64_t frames_rendered() const;

  private:
    struct Voice {
        VoiceId id = 0;
        PcmPtr pcm;
        std::int64_t position = 0;  // frame within the current play
        std::int64_t played = 0;    // frames advanced in all
        int plays_left = 1;         // the current one included
        float gain_left = 1, gain_right = 1;
        bool paused = false;
    };
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;
    // Adds the voice's next `frames` frames into `out`; false once it has run out.
    static bool mix_voice(Voice& v, float* out, std::size_t frames);

    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    VoiceId next_id_ = 1;
    std::int64_t rendered_ = 0;
};

}  // namespace tavik::qt
