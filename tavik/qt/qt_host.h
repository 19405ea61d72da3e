// QtHost: the engine's Host on Qt. Loads go through QNetworkAccessManager (file:, http:, https:,
// relative addresses and the private-storage form vimbrel-storage:/...), pictures are decoded at
// the size they are shown on a worker thread, every sound (music and the sound of videos) is
// decoded once with FFmpeg and played through one mixer, videos show through QtMultimedia, and
// text is laid out with QTextLayout. Every callback runs later on the thread that owns the host
// (the GUI thread), never inside the call that started the work.
#pragma once

#include <QDir>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <memory>
#include <string>

#include "tavik/host.h"
#include "tavik/qt/media/audio_mixer.h"
#include "tavik/qt/media/pictures_ahead.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tavik::qt {

// The engine's log lines, as debug messages of "vimbrel.engine": off by default, so a player
// is quiet; `--verbose` (or QT_LOGGING_RULES="vimbrel.engine.debug=true") turns them on.
Q_DECLARE_LOGGING_CATEGORY(engine_log)
// Turns the engine's log lines on or off for the whole process.
void set_engine_log_enabled(bool enabled);
class SoundOutput;
class ArtCache;

enum class VideoEvent { Open, Play, Pause, Resume, Close };
const char* to_string(VideoEvent e);  // "open", "play", "pause", "resume", "close"

// Told of what the host does for the engine, for tools that trace a show. All calls come on the
// host's thread. Default implementations ignore the event.
class QtHostObserver {
  public:
    virtual ~QtHostObserver() = default;
    virtual void sound_played(int /*slot*/, const std::string& /*address*/, int /*loops*/,
                              double /*volume*/) {}
    virtual void sound_volume(int /*slot*/, double /*volume*/) {}
    virtual void sound_stopped(int /*slot*/) {}
    virtual void video_event(int /*stream_id*/, VideoEvent /*event*/) {}
    virtual void logged(const std::string& /*line*/) {}
};

// Where an address points: a local file or a network URL; `error` set when it is refused.
struct ResolvedAddress {
    QUrl url;
    QString local_file;  // set for file:, relative and private-storage addresses
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Pixels a decoded picture may take at most; a larger one fails to load instead of allocating.
inline constexpr qint64 MAX_DECODED_BYTES = 256LL * 1024 * 1024;

class QtHost : public QObject, public tavik::Host {
    Q_OBJECT
  public:
    explicit QtHost(QObject* parent = nullptr);
    ~QtHost() override;

    // Folder against which relative addresses ("rsc/a%20b.jpg") resolve. Default: the current
    // directory.
    void set_base_dir(const QString& dir) { base_dir_ = QDir(dir).absolutePath(); }
    QString base_dir() const { return base_dir_; }
    // Root of private storage: vimbrel-storage:/vimbrel/rsc/NAME is ROOT/vimbrel/rsc/NAME.
    // Unset (empty) means such addresses fail.
    void set_storage_root(const QString& dir) {
        storage_root_ = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
    }
    QString storage_root() const { return storage_root_; }

    // Silent: sounds are mixed as ever (mixer() can be pulled, by an exporter) but no sound
    // device is opened. Set it before the first sound plays.
    void set_silent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    // Every sound the host plays goes through this one mixer.
    AudioMixer& mixer() { return *mixer_; }
    // Opens the live sound output, unless the host is silent. A sound server may take a moment
    // to start a stream, so a player opens it at start-up; otherwise the first sound does.
    void open_sound_output();
    // Called as each sound starts: opens the output if needed, and says once when nothing can
    // be heard.
    void start_sound_output();
    // Whether log lines also go to the debug output (on by default), through the logging
    // category engine_log(), whose debug messages are off unless enabled.
    void set_log_echo(bool echo) { log_echo_ = echo; }
    // Pictures are decoded for a stage shown `scale` times its 800x480 size (at least 1); a
    // window set to full screen raises it so photos stay sharp.
    void set_decode_scale(double scale) { decode_scale_ = scale < 1 ? 1 : scale; }
    double decode_scale() const { return decode_scale_; }
    void set_observer(QtHostObserver* observer) { observer_ = observer; }
    QtHostObserver* observer() const { return observer_; }

    // Work still owed to the engine: loads whose completion or failure has not been delivered yet
    // (cancelled loads excluded), and video streams between play() and their first buffer-full,
    // end or failure report (or close()). A tool on a virtual clock holds its time while this is
    // above 0, so the same show gives the same trace on every run.
    int pending_loads() const;
    // Runs the event loop until pending_loads() is 0 or `timeout_ms` has passed; true when 0.
    bool wait_for_loads(int timeout_ms = 60000);

    // Where an address points. A path without a scheme is relative to the base folder (it never
    // climbs out of it) or absolute, its "%" escapes read as the engine writes them.
    ResolvedAddress resolve(const std::string& address) const;

    // Host
    LoadPtr load_image(const std::string& address, const ImageHint& hint,
                       LoadCallbacks<ImagePtr> cb) override;
    LoadPtr load_sound(const std::string& address, LoadCallbacks<SoundPtr> cb) override;
    LoadPtr load_text(const std::string& address, LoadCallbacks<std::string> cb) override;
    LoadPtr load_bytes(const std::string& address,
                       LoadCallbacks<std::vector<std::uint8_t>> cb) override;
    // The next two planned pictures past the last one loaded are decoded ahead (local files
    // only) on cores the drawing leaves: not when the process may use only one, nor when the
    // environment sets VIMBREL_DECODE_AHEAD=0.
    void plan_images(std::vector<PlannedImage> plan) override;
    // Whether media are decoded ahead of their use (as for plan_images): video read offline
    // decodes its next frames on a thread of its own too.
    bool decodes_ahead() const { return pictures_ahead_ != nullptr; }
    std::shared_ptr<SoundChannel> play_sound(const SoundPtr& sound, double start_seconds, int loops,
                                             double volume, double pan, int slot) override;
    VideoStreamPtr open_video_stream() override;
    TextLayout layout_text(const std::string& utf8, const TextStyle& style, double box_width,
                           bool centre) override;
    void log(const std::string& line) override;

    // The parts of the host (loads, streams) reach its machinery through these.
    QNetworkAccessManager* network() const { return nam_; }
    QThreadPool* decoders() { return &decoders_; }
    // Local files are read whole on these threads, not through the network layer on this one.
    QThreadPool* readers() { return &readers_; }
    // The parsed art and its rasters, for every painter of this host's stages.
    ArtCache& art_cache() { return *art_cache_; }
    // Null when pictures are not decoded ahead.
    PicturesAhead* pictures_ahead() { return pictures_ahead_.get(); }
    // Counts one piece of pending work until release() (or destruction) of the mark.
    class PendingMark {
      public:
        PendingMark() = default;
        explicit PendingMark(QtHost* host);
        PendingMark(PendingMark&& o) noexcept : host_(std::move(o.host_)), held_(o.held_) {
            o.held_ = false;
        }
        PendingMark& operator=(PendingMark&& o) noexcept;
        ~PendingMark() { release(); }
        void release();
        bool held() const { return held_; }

      private:
        QPointer<QtHost> host_;
        bool held_ = false;
    };

  signals:
    // pending_loads() has dropped to 0.
    void loads_settled();

  private:
    ResolvedAddress resolve_path(const QString& text) const;

    QNetworkAccessManager* nam_;
    QThreadPool decoders_;
    QThreadPool readers_;
    std::unique_ptr<ArtCache> art_cache_;
    int pending_count_ = 0;
    QString base_dir_;
    QString storage_root_;
    bool silent_ = false;
    bool log_echo_ = true;
    double decode_scale_ = 1;
    QtHostObserver* observer_ = nullptr;
    int next_video_id_ = 1;
    std::unique_ptr<PicturesAhead> pictures_ahead_;  // stopped before the host goes
    std::unique_ptr<AudioMixer> mixer_;
    std::unique_ptr<SoundOutput> sound_output_;  // stopped before the mixer goes
};

}  // namespace tavik::qt
