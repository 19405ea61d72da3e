// Media intake: a picked picture, video or music file is checked, copied into private storage on
// a worker thread and taken into the current slide; the thumb holder shows the slide's media with
// its fit, fill and alignment. The part owns the holder's content, the loads and copies running
// and their marks among the host's pending work.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "editor/storage.h"
#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/qt/qt_host.h"

class QAbstractButton;
class QPushButton;
class QThreadPool;
class QWidget;

namespace vimbrel::editor {

class CurrentSlide;
class HolderPicture;
class HolderVideo;

class MediaIntake : public QObject {
    Q_OBJECT
  public:
    static constexpr int NO_CONTENT = 0, IMAGE_CONTENT = 1, VIDEO_CONTENT = 2;
    static constexpr int HOLDER_WIDTH = 400, HOLDER_HEIGHT = 240;
    // The largest picked file of each kind.
    static constexpr qint64 MAX_PICTURE_BYTES = 100LL << 20, MAX_VIDEO_BYTES = 4096LL << 20,
                            MAX_MUSIC_BYTES = 200LL << 20;
    // What a file that is no picture, video or music is refused with.
    static constexpr const char* ONLY_MEDIA = "Only pictures, videos and music can be used";

    // What the part asks of the editor around it.
    struct Hooks {
        // Runs a handler under its product name inside the editor's guard.
        std::function<void(const char* name, const std::function<void()>& fn)> guard;
        // A message to the user, at a message box level (-1 error).
        std::function<void(const QString& text, int level)> message;
        std::function<void(const QString& text)> log;
        // The media page is closed once media has been chosen.
        std::function<void()> close_media_page;
        // The hints over the holder: how to scale a picture, that a video shows.
        std::function<void()> show_scale_hint, show_video_hint, hide_video_hint;
        // The holder shows the slide's media now: the buttons and page icons that follow it.
        std::function<void()> media_shown;
        // The holder's media is gone: for good (`reset`, a new slide) or to be replaced at once.
        std::function<void(bool reset)> media_removed;
        // The display-time list or its video label, after the media or its length changed.
        std::function<void()> media_kind_changed;
        // The slide's media cannot be read: the slideshow is closed.
        std::function<void()> close_slideshow;
    };

    MediaIntake(CurrentSlide& slide, tavik::qt::QtHost& host, tavik::Clock& clock,
                const Storage& storage, QWidget* holder, Hooks hooks);
    ~MediaIntake() override;
    MediaIntake(const MediaIntake&) = delete;
    MediaIntake& operator=(const MediaIntake&) = delete;

    // The media page's buttons: a picture, a video, the camera.
    void build_page(QWidget* page);
    QAbstractButton* browse_image_btn() const;
    QAbstractButton* browse_video_btn() const;
    QAbstractButton* camera_btn() const;
    // The thumb holder's window.
    QWidget* holder() const { return holder_; }
    // What the holder holds: NO_CONTENT, IMAGE_CONTENT or VIDEO_CONTENT.
    int content() const { return content_; }
    // The picture's place in the holder's window; empty when it shows none.
    QRectF thumb_place() const;

    // A file picked in a chooser, taken where its kind belongs (a picture or video as the slide's
    // media, music as its music); any other file is refused with ONLY_MEDIA.
    void take_picked(const QString& picked);
    // Takes in the slide's file: from a selection (copied into private storage first) or, with
    // `from_selection` false, the stored slide's media where it is.
    void onFileSelected(bool from_selection);
    void onMediaSelected(const QString& picked);
    void onFileCorrupt(const QString& error);
    // Fills the holder: a decoded picture, or (null) the video of the slide's file.
    void displayThumb(const tavik::ImagePtr& picture);
    void AttachVideoThumb();
    void ChangeScale(bool reset_align);
    void ScaleHolderImage(bool scale_to_fit);
    void AlignHolderImage();
    void SwipeHandler(double dx, double dy);
    void ZoomHandler(double scale);
    // Empties the holder for a new slide; drops the loads and decodes still running.
    void clear();

    // Music: picked with the chooser (shown at once, copied on a worker thread), or taken and
    // copied at once (`take_music`).
    void take_music_in_background(const QString& picked);
    void take_music(const QString& picked);

    // Copies a picked file into "vimbrel/rsc/" under its cleaned name, in pieces, refusing a
    // file that is not a regular one or is larger than `max_bytes` (0: the limit of its kind,
    // picture or video); returns the copy's URL.
    QString copy_to_storage(const QString& picked, qint64 max_bytes = 0);
    // The check alone: throws, after its message, unless `picked` is a regular file within
    // `max_bytes` (0: the limit of its kind).
    void check_picked(const QString& picked, qint64 max_bytes = 0);

  private:
    // A copy made on the worker thread: the copy's URL or why it failed, and with `read_back`
    // its bytes.
    struct Copy {
        QString address, error;
        QByteArray bytes;
    };
    // The copy on the worker thread. A file that is not a regular one or is too large is refused
    // at once, with a message, by an error thrown here. `done` runs on the event thread.
    void copy_in_background(const QString& picked, qint64 max_bytes, bool read_back,
                            std::function<void(const Copy&)> done);
    void decode_for_holder(QByteArray bytes);
    // Drops the picture load or decode running: a newer pick or a reset wins.
    void drop_pending();

    CurrentSlide& slide_;
    tavik::qt::QtHost& host_;
    tavik::Clock& clock_;
    const Storage& storage_;
    QWidget* holder_;
    Hooks hooks_;
    QPushButton *browse_image_btn_ = nullptr, *browse_video_btn_ = nullptr, *camera_btn_ = nullptr;

    int content_ = NO_CONTENT;
    QPointer<HolderPicture> picture_;
    QPointer<HolderVideo> video_;
    tavik::LoadPtr load_;
    // A picked picture decoded from the bytes its copy was made of: the request's number (a newer
    // one or a reset drops the older) and its mark among the host's pending work.
    int request_ = 0;
    tavik::qt::QtHost::PendingMark mark_;
    tavik::Clock::HandlerId video_ticks_ = 0;
    // Copies of picked files: one worker thread, so they finish in order; each running copy is
    // pending work of the host (an actions script waits for it); the part's end cancels them.
    std::unique_ptr<QThreadPool> pool_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::map<int, tavik::qt::QtHost::PendingMark> copy_marks_;
    int copy_count_ = 0;
    int music_request_ = 0;  // a newer music pick drops the older copy's result
};

}  // namespace vimbrel::editor
