// Sound and video through the real QtMultimedia backend, headless. Media are made here with sox
// and ffmpeg.
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>

#include "support.h"
#include "tavik/qt/qt_host.h"
#include "tavik/qt/qt_sound.h"
#include "tavik/qt/qt_video.h"

using tavik::qt::QtHost;

namespace {

// Records what the host tells its observer.
struct Recorder : tavik::qt::QtHostObserver {
    QStringList events;
    void sound_played(int slot, const std::string& address, int loops, double) override {
        events << QString("sound play %1 %2 loops %3")
                      .arg(slot)
                      .arg(QString::fromStdString(address))
                      .arg(loops);
    }
    void sound_volume(int slot, double v) override {
        events << QString("sound volume %1 %2").arg(slot).arg(v, 0, 'f', 3);
    }
    void sound_stopped(int slot) override { events << QString("sound stop %1").arg(slot); }
    void video_event(int id, tavik::qt::VideoEvent e) override {
        events << QString("video %1 %2").arg(tavik::qt::to_string(e)).arg(id);
    }
};

tavik::SoundPtr load_sound(QtHost& host, const std::string& address) {
    tavik::SoundPtr sound;
    tavik::LoadCallbacks<tavik::SoundPtr> cb;
    cb.done = [&](tavik::SoundPtr s) { sound = std::move(s); };
    auto handle = host.load_sound(address, std::move(cb));
    host.wait_for_loads(20000);
    return sound;
}

}  // namespace

class TestMedia : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    bool have_tone_ = false, have_clip_ = false;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        have_tone_ =
            test_support::run_tool("sox", {"-n", "-r", "44100", "-c", "2",
                                           dir_.filePath("tone.mp3"), "synth", "1", "sine", "440"});
        have_clip_ =
            test_support::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=duration=3:size=160x96:rate=15", "-pix_fmt",
                                              "yuv420p", dir_.filePath("clip.mp4")});
    }

    void sound_plays_and_reports() {
        if (!have_tone_) QSKIP("sox could not make an mp3");
        QtHost host;
        host.set_log_echo(false);
        host.set_base_dir(dir_.path());
        Recorder rec;
        host.set_observer(&rec);
        auto sound = load_sound(host, "tone.mp3");
        QVERIFY(sound);
        QCOMPARE(sound->address(), std::string("tone.mp3"));
        auto channel = host.play_sound(sound, 0, 2, 0.5, 0, 1);
        auto* qt_channel = dynamic_cast<tavik::qt::QtSoundChannel*>(channel.get());
        QVERIFY(qt_channel && qt_channel->player());
        QMediaPlayer* player = qt_channel->player();
        QCOMPARE(player->loops(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0, 15000);
        QCOMPARE(player->error(), QMediaPlayer::NoError);
        channel->set_volume(0.25);
        channel->stop();
        QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(rec.events, QStringList({"sound play 1 tone.mp3 loops 2", "sound volume 1 0.250",
                                          "sound stop 1"}));
    }

    void silent_host_plays_nothing() {
        QtHost host;
        host.set_log_echo(false);
        host.set_silent(true);
        host.set_base_dir(dir_.path());
        if (!have_tone_) QSKIP("sox could not make an mp3");
        Recorder rec;
        host.set_observer(&rec);
        auto sound = load_sound(host, "tone.mp3");
        QVERIFY(sound);
        auto channel = host.play_sound(sound, 0.5, 1, 1, 0, 0);
        QVERIFY(!dynamic_cast<tavik::qt::QtSoundChannel*>(channel.get())->player());
        channel->stop();
        channel->stop();  // once only
        QCOMPARE(rec.events, QStringList({"sound play 0 tone.mp3 loops 1", "sound stop 0"}));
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
        stream->on_metadata([&](const tavik::VideoMetadata& md) {
            duration = md.duration_seconds;
            statuses << "metadata";
        });
        stream->on_status([&](tavik::VideoStatus s) {
            statuses << tavik::to_string(s);
            if (s == tavik::VideoStatus::BufferFull) stream->pause();
        });
        stream->play("clip.mp4");
        QVERIFY(statuses.isEmpty());        // never inside the call
        QCOMPARE(host.pending_loads(), 1);  // held until the buffer is full
        QVERIFY(host.wait_for_loads(20000));
        QVERIFY2(statuses.contains(tavik::to_string(tavik::VideoStatus::BufferFull)),
                 qPrintable(statuses.join(',')));
        QVERIFY2(statuses.indexOf("metadata") <
                     statuses.indexOf(tavik::to_string(tavik::VideoStatus::BufferFull)),
                 qPrintable(statuses.join(',')));
        QVERIFY2(std::abs(duration - 3.0) < 0.2, qPrintable(QString::number(duration)));
        const auto* video = dynamic_cast<tavik::qt::QtVideoStream*>(stream.get());
        QVERIFY(video);
        QTRY_VERIFY_WITH_TIMEOUT(!video->current_image().isNull(), 10000);
        QCOMPARE(video->current_image().size(), QSize(160, 96));
        QCOMPARE(stream->bytes_total(), QFileInfo(dir_.filePath("clip.mp4")).size());
        QCOMPARE(stream->bytes_loaded(), stream->bytes_total());
        stream->close();
        QVERIFY(video->current_image().isNull());
        auto second = host.open_video_stream();
        QCOMPARE(second->id(), 2);
        QCOMPARE(rec.events, QStringList({"video open 1", "video play 1", "video pause 1",
                                          "video close 1", "video open 2"}));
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
        QVERIFY(host.wait_for_loads(10000));
        QCOMPARE(statuses, QStringList({tavik::to_string(tavik::VideoStatus::Failed)}));
    }
};

QTEST_MAIN(TestMedia)
#include "test_media.moc"
