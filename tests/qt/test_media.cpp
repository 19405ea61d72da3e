// Sound through the host's decoder and mixer, and video through the real QtMultimedia backend,
// headless. Media are made here with sox and ffmpeg.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "support.h"
#include "tavik/qt/media/qt_sound.h"
#include "tavik/qt/media/qt_video.h"
#include "tavik/qt/media/video_frames.h"
#include "tavik/qt/qt_host.h"

using tavik::qt::mix_frame_at;
using tavik::qt::QtHost;

namespace {

// Records what the host tells its observer.
struct Recorder : tavik::qt::QtHostObserver {
    // One list for sound and video, in order of arrival. Tests compare the whole list, so an extra
    // or misplaced event fails as surely as a missing one.
    QStringList events;
    void sound_played(int slot, const std::string& address, int loops, double) override {
        events << QString("sound play %1 %2 loops %3")
                      .arg(slot)
                      .arg(QString::fromStdString(address))
                      .arg(loops);
    }
    // Fixed at three decimals so that volumes compare as text: 0.25 becomes "0.250".
    void sound_volume(int slot, double v) override {
        events << QString("sound volume %1 %2").arg(slot).arg(v, 0, 'f', 3);
    }
    void sound_stopped(int slot) override { events << QString("sound stop %1").arg(slot); }
    void video_event(int id, tavik::qt::VideoEvent e) override {
        events << QString("video %1 %2").arg(tavik::qt::to_string(e)).arg(id);
    }
};

// Makes the load synchronous for the tests. There is no failure callback, so a failed or
// unfinished load comes back as a null pointer, which callers must check. The handle lives until
// the wait is over, since dropping it sooner would cancel the load.
tavik::SoundPtr load_sound(QtHost& host, const std::string& address) {
    tavik::SoundPtr sound;
    tavik::LoadCallbacks<tavik::SoundPtr> cb;
    cb.done = [&](tavik::SoundPtr s) { sound = std::move(s); };
    auto handle = host.load_sound(address, std::move(cb));
    host.wait_for_loads(20000);
    return sound;
}

}  // namespace

// The tests that check the mix pull it themselves with render(), block by block, which is why they
// can expect exact frame counts and not depend on timing.
class TestMedia : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Stay false when the tool is missing or fails; tests that need the file then skip, or leave
    // out that part, instead of failing.
    bool have_tone_ = false, have_clip_ = false;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        have_tone_ =
            test_support::run_tool("sox", {"-n", "-r", "44100", "-c", "2",
                                           dir_.filePath("tone.mp3"), "synth", "1", "sine", "440"});
        // Later checks depend on these figures: 3 s long, 160x96, 15 frames a second, so 45 frames
        // with a new one every 0.067 s.
        have_clip_ =
            test_support::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=duration=3:size=160x96:rate=15", "-pix_fmt",
                                              "yuv420p", dir_.filePath("clip.mp4")});
    }

    // Every sound becomes exactly what was encoded: no encoder delay or padding, whatever the
    // format and rate, so a loop of it has no gap. 6 s of 440 Hz is a whole number of periods.
    void sounds_decode_to_their_exact_length_data() {
        // The rows differ in rate, so 6 s is 264600, 132300 or 288000 frames as encoded, but
        // pcm.frames() must be 6 * MIX_RATE for each.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("encode");
        QTest::newRow("mp3 44.1 kHz mono")
            << "t.mp3" << QStringList{"-ar", "44100", "-ac", "1", "-c:a", "libmp3lame"};
        QTest::newRow("wav 22.05 kHz stereo") << "t.wav" << QStringList{"-ar", "22050", "-ac", "2"};
        QTest::newRow("aac in mp4 48 kHz") << "t.m4a" << QStringList{"-ar", "48000", "-c:a", "aac"};
    }
    void sounds_decode_to_their_exact_length() {
        QFETCH(QString, file);
        QFETCH(QStringList, encode);
        const QString path = dir_.filePath(file);
        // The options of the row come after the input and before the output path, so ffmpeg
        // applies them to the file it writes.
        if (!test_support::run_tool("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "sine=frequency=440:duration=6"} +
                                                  encode + QStringList{path}))
            QSKIP("ffmpeg could not make the sound");
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        auto sound = load_sound(host, file.toStdString());
        QVERIFY(sound);
        // The decoded samples are not part of the general sound interface, hence the cast to the
        // Qt type.
        const auto* qs = dynamic_cast<const tavik::qt::QtSound*>(sound.get());
        QVERIFY(qs && qs->pcm());
        const tavik::qt::Pcm& pcm = *qs->pcm();
        QCOMPARE(pcm.frames(), 6 * tavik::qt::MIX_RATE);
        QCOMPARE(sound->length_seconds(), 6.0);
        // Full level right at both ends (the encoder's silent priming would show here), on both
        // sides.
        auto rms = [&](std::int64_t from, int channel) {
            double sum = 0;
            for (std::int64_t i = from; i < from + 480; ++i) {
                const double v = pcm.samples[static_cast<std::size_t>(i * 2 + channel)];
                sum += v * v;
            }
            return std::sqrt(sum / 480);
        };
        // The middle of the sound, well away from both ends, serves as the reference level.
        const double full = rms(pcm.frames() / 2, 0);
        // A floor for the reference: 80 % of near silence would prove nothing.
        QVERIFY(full > 0.03);
        // The reference comes from the left side alone, so this also demands that the mono file
        // sounds on both sides at about the same level.
        for (int c : {0, 1}) {
            QVERIFY2(rms(0, c) > 0.8 * full, qPrintable(QString::number(rms(0, c))));
            QVERIFY2(rms(pcm.frames() - 480, c) > 0.8 * full,
                     qPrintable(QString::number(rms(pcm.frames() - 480, c))));
        }
    }

    // A file cut short plays what it holds; one that holds no sound fails to load.
    void damaged_sound_files() {
        // Only the cut file needs the tone; the noise part further down runs even without sox.
        if (have_tone_) {
            QFile whole(dir_.filePath("tone.mp3"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray bytes = whole.readAll();
            QVERIFY(
                test_support::write_file(dir_.filePath("cut.mp3"), bytes.left(bytes.size() / 2)));
            QtHost host;
            host.set_log_echo(false);
            host.set_silent(true);
            host.set_base_dir(dir_.path());
            auto cut = load_sound(host, "cut.mp3");
            QVERIFY(cut);
            // Half the bytes of a one-second tone hold about 0.5 s. The wide limits allow for
            // headers and for a frame broken at the cut.
            QVERIFY2(cut->length_seconds() > 0.2 && cut->length_seconds() < 0.8,
                     qPrintable(QString::number(cut->length_seconds())));
        }
        QVERIFY(test_support::write_file(dir_.filePath("noise.mp3"), QByteArray(5000, 'x')));
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        std::string error;
        bool done = false;
        tavik::LoadCallbacks<tavik::SoundPtr> cb;
        cb.done = [&](tavik::SoundPtr) { done = true; };
        cb.failed = [&](const std::string& e) { error = e; };
        // Started by hand because load_sound() would drop the error text, which is what is checked
        // here.
        auto handle = host.load_sound("noise.mp3", std::move(cb));
        QVERIFY(host.wait_for_loads(20000));
        QVERIFY(!done);
        QVERIFY2(QString::fromStdString(error).startsWith("cannot decode the sound"),
                 error.c_str());
    }

    // A channel is a voice of the host's mixer: its loops, volume and stop reach the mix, and
    // the observer hears of each.
    void music_plays_through_the_mixer() {
        if (!have_tone_) QSKIP("sox could not make an mp3");
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        Recorder rec;
        host.set_observer(&rec);
        auto sound = load_sound(host, "tone.mp3");
        QVERIFY(sound);
        QCOMPARE(sound->address(), std::string("tone.mp3"));
        const auto length = mix_frame_at(sound->length_seconds());
        QVERIFY(length > 0);
        // Two plays at volume 0.5 in slot 1; the recorded events show the same slot and loop
        // count.
        auto channel = host.play_sound(sound, 0, 2, 0.5, 0, 1);
        auto* qt_channel = dynamic_cast<tavik::qt::QtSoundChannel*>(channel.get());
        QVERIFY(qt_channel);
        auto& mixer = host.mixer();
        QVERIFY(mixer.playing(qt_channel->voice()));
        // 4800 frames of two samples each. render() counts frames, so it is given 4800 and not the
        // size of the block.
        std::vector<float> block(2 * 4800);
        mixer.render(block.data(), 4800);
        // The peak, taken over many periods of the tone, does not depend on where in a wave the
        // block starts.
        const float loud = *std::max_element(block.begin(), block.end());
        QVERIFY(loud > 0.1f);
        channel->set_volume(0.25);
        mixer.render(block.data(), 4800);
        const float soft = *std::max_element(block.begin(), block.end());
        // Going from 0.5 to 0.25 halves the peak, and the change must already hold in the very
        // next block.
        QVERIFY2(std::abs(soft - loud / 2) < 0.01f,
                 qPrintable(QString("%1 %2").arg(soft).arg(loud)));
        // What is left of two plays after the two blocks above. For a length of 48000 frames that
        // is 96000 - 9600 = 86400 frames, or 172800 samples.
        std::vector<float> rest(static_cast<std::size_t>(2 * (2 * length - 9600)));
        mixer.render(rest.data(), rest.size() / 2);
        QVERIFY(!mixer.playing(qt_channel->voice()));  // two plays, then it ended
        // The voice has already ended by itself, which the observer is not told. The first stop()
        // is still reported; the second must add nothing.
        channel->stop();
        channel->stop();  // once only
        QCOMPARE(rec.events, QStringList({"sound play 1 tone.mp3 loops 2", "sound volume 1 0.250",
                                          "sound stop 1"}));
        // A channel that goes away takes its sound with it.
        auto again = host.play_sound(sound, 0.5, 99, 1, 0, 0);
        // The number is copied out because the channel it comes from is destroyed two lines below.
        const auto voice = dynamic_cast<tavik::qt::QtSoundChannel*>(again.get())->voice();
        QVERIFY(mixer.playing(voice));
        again.reset();
        QVERIFY(!mixer.playing(voice));
    }

    // A video's own sound track plays in the mixer from its start, held while the video is
    // paused and gone when it is closed.
    void video_sound_follows_the_video() {
        const QString clip = dir_.filePath("sounding.mp4");
        if (!test_support::run_tool(
                "ffmpeg",
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x96:rate=15",
                 "-f", "lavfi", "-i", "sine=frequency=660:duration=2", "-pix_fmt", "yuv420p",
                 "-c:a", "aac", "-shortest", clip}))
            QSKIP("ffmpeg could not make a clip with sound");
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        auto stream = host.open_video_stream();
        // Pausing from inside the status callback holds the sound track before any of it is heard.
        stream->on_status([&](tavik::VideoStatus s) {
            if (s == tavik::VideoStatus::BufferFull) stream->pause();
        });
        stream->play("sounding.mp4");
        const auto* video = dynamic_cast<tavik::qt::QtVideoStream*>(stream.get());
        auto& mixer = host.mixer();
        // The voice is there as soon as play() returns, before the sound track has been loaded; 0
        // would mean there is none.
        const auto first = video->sound_voice();
        QVERIFY(first != 0 && mixer.playing(first));
        QVERIFY(host.wait_for_loads(20000));  // the sound track too
        // Paused by the status handler: it holds its place.
        std::vector<float> block(2 * 4800);
        mixer.render(block.data(), 4800);
        // Exactly zero, not merely quiet, and no frames played: a held voice must neither sound
        // nor move on.
        QCOMPARE(*std::max_element(block.begin(), block.end()), 0.0f);
        QCOMPARE(mixer.played_frames(first), 0);
        // Played again from the start: a fresh voice, sounding.
        stream->on_status([](tavik::VideoStatus) {});
        stream->play("sounding.mp4");
        const auto second = video->sound_voice();
        // Playing again must also remove the old voice, otherwise both would end up in the mix.
        QVERIFY(second != first && !mixer.playing(first));
        QVERIFY(host.wait_for_loads(20000));  // heard from the buffer-full report on
        mixer.render(block.data(), 4800);
        QVERIFY(*std::max_element(block.begin(), block.end()) > 0.05f);
        // Just the one block rendered here: none of the sound was used up while the video was
        // still loading.
        QCOMPARE(mixer.played_frames(second), 4800);
        stream->pause();
        mixer.render(block.data(), 4800);
        // The count stands still while paused and goes on from there after resume(): 4800 + 4800 =
        // 9600, with nothing skipped or repeated.
        QCOMPARE(mixer.played_frames(second), 4800);
        stream->resume();
        mixer.render(block.data(), 4800);
        QCOMPARE(mixer.played_frames(second), 9600);
        stream->close();
        QVERIFY(!mixer.playing(second));
        // Counts all voices, so a leftover from the first play would show here too.
        QCOMPARE(mixer.voice_count(), std::size_t{0});
    }

    void video_reports_metadata_buffer_and_frames() {
        if (!have_clip_) QSKIP("ffmpeg could not make a clip");
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        Recorder rec;
        host.set_observer(&rec);
        auto stream = host.open_video_stream();
        QCOMPARE(stream->id(), 1);
        QStringList statuses;
        double duration = -1;
        // Metadata goes into the same list as the statuses, so that their order can be compared
        // below.
        stream->on_metadata([&](const tavik::VideoMetadata& md) {
            duration = md.duration_seconds;
            statuses << "metadata";
        });
        stream->on_status([&](tavik::VideoStatus s) {
            statuses << tavik::to_string(s);
            if (s == tavik::VideoStatus::BufferFull) stream->pause();
        });
        stream->play("clip.mp4");
        QVERIFY(statuses.isEmpty());         // never inside the call
        QVERIFY(host.pending_loads() >= 1);  // held until the buffer is full
        QVERIFY(host.wait_for_loads(20000));
        QVERIFY2(statuses.contains(tavik::to_string(tavik::VideoStatus::BufferFull)),
                 qPrintable(statuses.join(',')));
        // A missing "metadata" would have index -1 and pass this test. The duration check below
        // catches that case, as duration starts at -1.
        QVERIFY2(statuses.indexOf("metadata") <
                     statuses.indexOf(tavik::to_string(tavik::VideoStatus::BufferFull)),
                 qPrintable(statuses.join(',')));
        QVERIFY2(std::abs(duration - 3.0) < 0.2, qPrintable(QString::number(duration)));
        const auto* video = dynamic_cast<tavik::qt::QtVideoStream*>(stream.get());
        QVERIFY(video);
        // The picture may come later than the buffer-full report, so this keeps running events
        // until it is there. The video is paused by then and must show a frame nonetheless.
        QTRY_VERIFY_WITH_TIMEOUT(!video->current_image().isNull(), 10000);
        QCOMPARE(video->current_image().size(), QSize(160, 96));
        QCOMPARE(stream->bytes_total(), QFileInfo(dir_.filePath("clip.mp4")).size());
        QCOMPARE(stream->bytes_loaded(), stream->bytes_total());
        stream->close();
        // The picture goes with close(), although the stream object itself is still alive.
        QVERIFY(video->current_image().isNull());
        auto second = host.open_video_stream();
        // Numbers are not used again: the first stream is closed, yet the second gets 2.
        QCOMPARE(second->id(), 2);
        QCOMPARE(rec.events, QStringList({"video open 1", "video play 1", "video pause 1",
                                          "video close 1", "video open 2"}));
    }

    // Frames decoded ahead on their own thread are the frames read at each call: forward at
    // another rate than the clip's, standing still, back in time (read again from the start),
    // past the end; a reader closed while its thread waits ends at once.
    void video_frames_decoded_ahead_are_those_read_in_turn() {
        if (!have_clip_) QSKIP("ffmpeg could not make a clip");
        std::vector<double> times;
        // Steps of 0.04 s against frames of 0.067 s: 0 and 0.04 fall in the same frame, 0.08 in
        // the next, so some frames are asked for twice.
        for (int i = 0; i < 40; ++i) times.push_back(i / 25.0);
        // In turn: standing still at 1.6, back to 0.5, forward to the end, past it at 3.5 and 9.0,
        // back to the very start, and 1/15 right on the border between two frames.
        for (double t : {1.6, 1.6, 0.5, 0.52, 2.0, 2.9, 3.5, 9.0, 0.0, 0.1, 1.0 / 15, 2.0})
            times.push_back(t);
        tavik::qt::VideoFrames plain, ahead;
        QString why;
        QVERIFY2(plain.open(dir_.filePath("clip.mp4"), why), qPrintable(why));
        QVERIFY2(ahead.open(dir_.filePath("clip.mp4"), why), qPrintable(why));
        // Only this reader works ahead; `plain` stays as the reference it is compared with.
        ahead.decode_ahead(2);
        QCOMPARE(ahead.size(), QSize(160, 96));
        QCOMPARE(ahead.duration_seconds(), plain.duration_seconds());
        for (double t : times) {
            const QImage a = ahead.frame_at(t), p = plain.frame_at(t);
            // Holds for 3.5 and 9.0 as well: beyond the end of the clip there must still be a
            // picture.
            QVERIFY2(!p.isNull(), qPrintable(QString::number(t)));
            QVERIFY2(a == p, qPrintable(QString::number(t)));
        }
        // The fixture tells frames apart: the clip's counter moves each second.
        QVERIFY(plain.frame_at(0.0) != plain.frame_at(1.5));
        tavik::qt::VideoFrames closed;
        QVERIFY(closed.open(dir_.filePath("clip.mp4"), why));
        closed.decode_ahead(3);
        QVERIFY(!closed.frame_at(0.2).isNull());
        // The decoding thread may be waiting at this point. If close() did not wake it, the test
        // would hang here.
        closed.close();
        QVERIFY(closed.frame_at(0.3).isNull());
    }

    // A clip's colours come out as they went in, by the matrix and range it was made with: a
    // phone's HD video is BT.709, and untagged video is taken as players take it (BT.709 above
    // 576 lines). Made losslessly from one colour.
    void video_frames_keep_the_colours_of_their_matrix_data() {
        // `matrix` and `range` decide how the colour is really converted, while `tags` only label
        // the file. Rows without tags leave the reader to choose by height: 720 lines means
        // BT.709, 360 means BT.601.
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("matrix");  // the one the colour was turned into YUV with
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("HD, BT.709") << "1280x720"
                                    << "bt709"
                                    << "tv" << QStringList{"-colorspace", "bt709"};
        QTest::newRow("HD, BT.709, untagged") << "1280x720"
                                              << "bt709"
                                              << "tv" << QStringList{};
        QTest::newRow("HD, BT.709, full range")
            << "1280x720"
            << "bt709"
            << "pc" << QStringList{"-colorspace", "bt709", "-color_range", "pc"};
        QTest::newRow("SD, BT.601") << "640x360"
                                    << "bt601"
                                    << "tv" << QStringList{"-colorspace", "smpte170m"};
        QTest::newRow("SD, BT.601, untagged") << "640x360"
                                              << "bt601"
                                              << "tv" << QStringList{};
        // Here tag and height disagree, and the tag must win; going by the 720 lines would choose
        // BT.709.
        QTest::newRow("HD, BT.601 tagged") << "1280x720"
                                           << "bt601"
                                           << "tv" << QStringList{"-colorspace", "smpte170m"};
        QTest::newRow("HD, BT.2020") << "1280x720"
                                     << "bt2020"
                                     << "tv" << QStringList{"-colorspace", "bt2020nc"};
    }
    void video_frames_keep_the_colours_of_their_matrix() {
        QFETCH(QString, size);
        QFETCH(QString, matrix);
        QFETCH(QString, range);
        QFETCH(QStringList, tags);
        // Named after the row, so no row can pick up a clip made by another.
        const QString file = dir_.filePath(QString("colour-%1.mp4").arg(QTest::currentDataTag()));
        // One flat colour loses nothing when yuv420p halves the colour resolution, and -qp 0 keeps
        // x264 from adding loss, so any difference that remains comes from the conversion to YUV
        // and back.
        QStringList args{
            "-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "color=c=0xC02040:size=" + size + ":duration=0.5:rate=10",
            "-vf",
            "scale=out_color_matrix=" + matrix + ":out_range=" + range + ",format=yuv420p",
            "-c:v",
            "libx264",
            "-qp",
            "0"};
        // The tags have to stand before the file name, since ffmpeg applies options to the output
        // that follows them.
        args << tags << file;
        if (!test_support::run_tool("ffmpeg", args)) QSKIP("ffmpeg could not make the clip");
        tavik::qt::VideoFrames frames;
        QString why;
        QVERIFY2(frames.open(file, why), qPrintable(why));
        // At 10 frames a second this is the third of five frames, inside the clip.
        const QImage img = frames.frame_at(0.2);
        QVERIFY(!img.isNull());
        const QColor got = img.pixelColor(img.width() / 2, img.height() / 2);
        // Within the rounding of ffmpeg's own conversion into YUV; a wrong matrix is 14 or more
        // off in red or green.
        const QColor want(0xC0, 0x20, 0x40);
        // The limit of 6 lets red range from 186 to 198, well short of the 14 that a wrong matrix
        // costs.
        QVERIFY2(std::abs(got.red() - want.red()) <= 6 &&
                     std::abs(got.green() - want.green()) <= 6 &&
                     std::abs(got.blue() - want.blue()) <= 6,
                 qPrintable(got.name()));
    }

    void video_of_a_missing_file_fails() {
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        auto stream = host.open_video_stream();
        QStringList statuses;
        stream->on_status([&](tavik::VideoStatus s) { statuses << tavik::to_string(s); });
        stream->play("nothing.mp4");
        // The buffer never fills here, so the failure itself must release the pending load, or
        // this would run into its time limit.
        QVERIFY(host.wait_for_loads(10000));
        // Failed, once, and nothing else: no buffer report may come before or after it.
        QCOMPARE(statuses, QStringList({tavik::to_string(tavik::VideoStatus::Failed)}));
    }
};

QTEST_MAIN(TestMedia)
#include "test_media.moc"
