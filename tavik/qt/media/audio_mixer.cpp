/*
 * Sums decoded stereo voices into blocks of float samples, on demand. play() appends a voice to a
 * list, the setters change it by id, and render() runs mix_voice() over the list and drops each
 * voice that reports its end. The public members lock the mutex themselves, while find() and
 * mix_voice() rely on the caller holding it. That mutex is not recursive, so a member that holds
 * it must not call another public one.
 */
#include "tavik/qt/media/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace tavik::qt {

namespace {

// Balance: the centre plays both sides at the full volume; a pan toward one side lowers the other.
void set_gains(float volume, float pan, float& left, float& right) {
    // std::clamp lets NaN through, so non-finite values are caught first: a bad volume means
    // silence, a bad pan the centre.
    const float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    const float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    // Volume 0.8 with pan 0.25 gives 0.6 on the left and 0.8 on the right.
    left = v * (p > 0 ? 1 - p : 1);
    right = v * (p < 0 ? 1 + p : 1);
}

}  // namespace

std::int64_t mix_frame_at(double seconds) {
    // Written as a negation so that NaN also lands on frame 0.
    if (!(seconds > 0)) return 0;
    return std::llround(seconds * MIX_RATE);
}

AudioMixer::VoiceId AudioMixer::play(PcmPtr pcm, std::int64_t start_frame, int loops, float volume,
                                     float pan) {
    std::lock_guard lock(mutex_);
    Voice v;
    v.id = next_id_++;
    v.pcm = std::move(pcm);
    // A start past the end is not limited here: mix_voice() counts the first play as over and goes
    // on with the next from frame 0, if one is left.
    v.position = std::max<std::int64_t>(0, start_frame);
    v.plays_left = std::max(1, loops);
    set_gains(volume, pan, v.gain_left, v.gain_right);
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

AudioMixer::Voice* AudioMixer::find(VoiceId id) {
    for (auto& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

const AudioMixer::Voice* AudioMixer::find(VoiceId id) const {
    for (const auto& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

// The voice's position has moved on while it had no samples, so the sound joins where it would be
// by now: after 4800 silent frames from a start at 0 it is heard from frame 4800.
void AudioMixer::set_pcm(VoiceId id, PcmPtr pcm) {
    std::lock_guard lock(mutex_);
    if (Voice* v = find(id)) v->pcm = std::move(pcm);
}

void AudioMixer::set_volume(VoiceId id, float volume, float pan) {
    std::lock_guard lock(mutex_);
    if (Voice* v = find(id)) set_gains(volume, pan, v->gain_left, v->gain_right);
}

void AudioMixer::set_paused(VoiceId id, bool paused) {
    std::lock_guard lock(mutex_);
    if (Voice* v = find(id)) v->paused = paused;
}

void AudioMixer::stop(VoiceId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void AudioMixer::stop_all() {
    std::lock_guard lock(mutex_);
    voices_.clear();
}

bool AudioMixer::playing(VoiceId id) const {
    std::lock_guard lock(mutex_);
    return find(id) != nullptr;
}

std::int64_t AudioMixer::played_frames(VoiceId id) const {
    std::lock_guard lock(mutex_);
    const Voice* v = find(id);
    return v ? v->played : -1;
}

std::size_t AudioMixer::voice_count() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

std::int64_t AudioMixer::frames_rendered() const {
    std::lock_guard lock(mutex_);
    return rendered_;
}

bool AudioMixer::mix_voice(Voice& v, float* out, std::size_t frames) {
    if (v.paused) return true;
    if (!v.pcm) {
        // Keeps time until its samples arrive.
        v.position += static_cast<std::int64_t>(frames);
        v.played += static_cast<std::int64_t>(frames);
        return true;
    }
    const std::int64_t length = v.pcm->frames();
    const float* src = v.pcm->samples.data();
    std::size_t done = 0;
    while (done < frames) {
        if (v.position >= length) {
            // Without the length test, an empty PCM would go round this loop once per remaining
            // play without filling a frame.
            if (--v.plays_left <= 0 || length == 0) return false;
            v.position = 0;
        }
        // The run stops at the end of the PCM or of the block, whichever is nearer. With length
        // 1000, position 900 and a block of 256, it mixes 100 frames, then 156 from the start of
        // the next play.
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(length - v.position, static_cast<std::int64_t>(frames - done)));
        const float* in = src + v.position * MIX_CHANNELS;
        float* o = out + done * MIX_CHANNELS;
        for (std::size_t i = 0; i < n; ++i) {
            o[2 * i] += in[2 * i] * v.gain_left;
            o[2 * i + 1] += in[2 * i + 1] * v.gain_right;
        }
        v.position += static_cast<std::int64_t>(n);
        v.played += static_cast<std::int64_t>(n);
        done += n;
    }
    // A voice whose last play ends exactly here leaves the mix now, not a block later.
    return !(v.position >= length && v.plays_left <= 1);
}

void AudioMixer::render(float* interleaved, std::size_t frames) {
    std::fill(interleaved, interleaved + frames * MIX_CHANNELS, 0.0f);
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](Voice& v) { return !mix_voice(v, interleaved, frames); });
    // Clipped only after all voices are in: two at 0.7 sum to 1.4, which no limit on a single
    // voice would catch.
    for (std::size_t i = 0; i < frames * MIX_CHANNELS; ++i)
        interleaved[i] = std::clamp(interleaved[i], -1.0f, 1.0f);
    // Advances even when no voice is left, so silence takes up mixer time too.
    rendered_ += static_cast<std::int64_t>(frames);
}

void AudioMixer::render_until(double seconds, std::vector<float>& out) {
    // The target comes from absolute time, so rounding never adds up: at 1/144 s steps the first
    // call renders 333 frames and the second 334, reaching frame 667.
    const std::int64_t target = mix_frame_at(seconds);
    const std::int64_t have = frames_rendered();
    if (target <= have) return;
    const auto frames = static_cast<std::size_t>(target - have);
    const std::size_t at = out.size();
    out.resize(at + frames * MIX_CHANNELS);
    render(out.data() + at, frames);
}

}  // namespace tavik::qt
