// The mixer on generated PCM: loops exact to the sample, volume steps, pause, stops, voices
// summed and clipped, and offline pulling frame by frame.
#include <QTest>
#include <limits>
#include <vector>

#include "tavik/qt/media/audio_mixer.h"

using tavik::qt::AudioMixer;
using tavik::qt::MIX_CHANNELS;
using tavik::qt::Pcm;
using tavik::qt::PcmPtr;

namespace {

// A sound whose left sample at frame i is (i + 1) / 1000 and whose right one is its negative, so
// every sample of a mix tells which frame of the sound it came from.
PcmPtr ramp(int frames) {
    auto p = std::make_shared<Pcm>();
    for (int i = 0; i < frames; ++i) {
        p->samples.push_back(static_cast<float>(i + 1) / 1000);
        p->samples.push_back(-static_cast<float>(i + 1) / 1000);
    }
    return p;
}

PcmPtr constant(int frames, float value) {
    auto p = std::make_shared<Pcm>();
    p->samples.assign(static_cast<std::size_t>(frames) * MIX_CHANNELS, value);
    return p;
}

std::vector<float> pull(AudioMixer& m, std::size_t frames) {
    std::vector<float> out(frames * MIX_CHANNELS, 99.0f);  // overwritten, never added to
    m.render(out.data(), frames);
    return out;
}

std::vector<float> left(const std::vector<float>& interleaved) {
    std::vector<float> l;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) l.push_back(interleaved[i]);
    return l;
}

}  // namespace

class TestAudioMixer : public QObject {
    Q_OBJECT
  private slots:
    // Three plays of a 5-frame sound from frame 2, pulled in blocks that do not line up with the
    // sound: every frame in order, no gap or repeat at the loop points, then silence.
    void loops_are_exact_to_the_sample() {
        AudioMixer m;
        const auto id = m.play(ramp(5), 2, 3);
        std::vector<float> got;
        for (std::size_t block : {4u, 3u, 7u, 6u}) {
            auto b = left(pull(m, block));
            got.insert(got.end(), b.begin(), b.end());
        }
        const std::vector<float> want = {0.003f, 0.004f, 0.005f,                         //
                                         0.001f, 0.002f, 0.003f, 0.004f, 0.005f,         //
                                         0.001f, 0.002f, 0.003f, 0.004f, 0.005f,         //
                                         0,      0,      0,      0,      0,      0, 0};  //
        QCOMPARE(got, want);
        QVERIFY(!m.playing(id));
        QCOMPARE(m.voice_count(), std::size_t{0});
        QCOMPARE(m.frames_rendered(), std::int64_t{20});
    }

    // A voice whose last play ends at the end of a block leaves the mix with that block.
    void a_voice_ending_on_a_block_boundary_is_gone() {
        AudioMixer m;
        const auto id = m.play(ramp(4), 0, 2);
        pull(m, 8);
        QVERIFY(!m.playing(id));
        QCOMPARE(m.played_frames(id), std::int64_t{-1});
    }

    // Volume and pan apply from the next frame rendered; out-of-range values are clamped.
    void volume_steps_apply_from_the_next_frame() {
        AudioMixer m;
        const auto id = m.play(constant(100, 0.5f), 0, 1, 0);
        QCOMPARE(pull(m, 2), std::vector<float>(4, 0.0f));
        m.set_volume(id, 0.5f);
        QCOMPARE(pull(m, 1), (std::vector<float>{0.25f, 0.25f}));
        m.set_volume(id, 3.0f);
        QCOMPARE(pull(m, 1), (std::vector<float>{0.5f, 0.5f}));
        m.set_volume(id, 1.0f, 0.5f);  // toward the right: the left side lowered
        QCOMPARE(pull(m, 1), (std::vector<float>{0.25f, 0.5f}));
        m.set_volume(id, std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(pull(m, 1), (std::vector<float>{0, 0}));
        QCOMPARE(m.played_frames(id), std::int64_t{6});
    }

    void pause_holds_the_place_and_stop_ends_the_voice() {
        AudioMixer m;
        const auto a = m.play(ramp(10));
        const auto b = m.play(ramp(10));
        pull(m, 3);
        m.set_paused(a, true);
        QCOMPARE(left(pull(m, 1)), std::vector<float>{0.004f});  // b alone
        m.set_paused(a, false);
        m.stop(b);
        QVERIFY(!m.playing(b));
        QCOMPARE(left(pull(m, 1)), std::vector<float>{0.004f});  // a from where it paused
        m.stop(b);                                               // twice is harmless
        m.stop(0);
        m.stop_all();
        QCOMPARE(m.voice_count(), std::size_t{0});
        QCOMPARE(pull(m, 2), std::vector<float>(4, 0.0f));
    }

    // Two music slots at once: summed sample by sample, and the sum clipped to -1..1.
    void voices_are_summed_and_clipped() {
        AudioMixer m;
        m.play(constant(4, 0.3f));
        m.play(constant(2, 0.2f), 0, 1, 0.5f);
        QCOMPARE(left(pull(m, 3)), (std::vector<float>{0.4f, 0.4f, 0.3f}));
        AudioMixer loud;
        loud.play(constant(2, 0.8f));
        loud.play(constant(2, 0.7f));
        loud.play(constant(2, -1.0f), 0, 1, 1);
        QCOMPARE(left(pull(loud, 1)), std::vector<float>{0.5f});
        AudioMixer over;
        over.play(constant(1, 0.8f));
        over.play(constant(1, 0.7f));
        QCOMPARE(pull(over, 1), (std::vector<float>{1.0f, 1.0f}));
        AudioMixer under;
        under.play(constant(1, -0.9f));
        under.play(constant(1, -0.9f));
        QCOMPARE(pull(under, 1), (std::vector<float>{-1.0f, -1.0f}));
    }

    // A voice without samples yet keeps time; its samples, once given, join at that place.
    void a_voice_keeps_time_until_its_samples_arrive() {
        AudioMixer m;
        const auto id = m.play(nullptr);
        QCOMPARE(pull(m, 3), std::vector<float>(6, 0.0f));
        m.set_pcm(id, ramp(5));
        QCOMPARE(left(pull(m, 3)), (std::vector<float>{0.004f, 0.005f, 0}));
        QVERIFY(!m.playing(id));
    }

    // Pulled after each tick of a 30 fps clock, each frame gets its 1600 samples; at 29.97 the
    // share differs from frame to frame, and the total matches the clock with no drift.
    void offline_pulls_follow_virtual_time() {
        AudioMixer m;
        m.play(constant(48000 * 20, 0.1f));
        std::vector<float> out;
        for (int f = 1; f <= 30; ++f) {
            const std::size_t before = out.size();
            m.render_until(f / 30.0, out);
            QCOMPARE(out.size() - before, std::size_t{1600 * MIX_CHANNELS});
        }
        m.render_until(0.5, out);  // already past: nothing
        QCOMPARE(m.frames_rendered(), std::int64_t{48000});
        AudioMixer ntsc;
        std::vector<float> all;
        const double fps = 30000.0 / 1001;
        for (int f = 1; f <= 300; ++f) ntsc.render_until(f / fps, all);
        QCOMPARE(ntsc.frames_rendered(), tavik::qt::mix_frame_at(300 / fps));
        QCOMPARE(all.size(), static_cast<std::size_t>(ntsc.frames_rendered()) * MIX_CHANNELS);
    }
};

QTEST_GUILESS_MAIN(TestAudioMixer)
#include "test_audio_mixer.moc"
