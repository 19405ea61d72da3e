#include "editor/intake/media_intake.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include "document/media_kinds.h"
#include "editor/message_box.h"
#include "editor/page_widgets.h"
#include "editor/slide/current_slide.h"
#include "editor/thumb_holder.h"
#include "tavik/qt/media/qt_image.h"

namespace vimbrel::editor {

namespace {

const char* const CORRUPT =
    "This Slideshow is corrupt. The associated image/sound files have been moved!<br><br> The "
    "file will be closed.";
constexpr int ERROR = -1;

// Pictures for the holder are decoded at the size that covers its window, as the engine decodes
// for the stage, with the photo's EXIF orientation applied.
tavik::ImageHint holder_hint() {
    tavik::ImageHint hint;
    hint.target = {double(MediaIntake::HOLDER_WIDTH), double(MediaIntake::HOLDER_HEIGHT)};
    hint.cover = true;
    return hint;
}

bool is_video(const QString& file) {
    return vimbrel::media_kind(file.toStdString()) == vimbrel::MediaKind::Video;
}

}  // namespace

MediaIntake::MediaIntake(CurrentSlide& slide, tavik::qt::QtHost& host, tavik::Clock& clock,
                         const Storage& storage, QWidget* holder, Hooks hooks)
    : slide_(slide),
      host_(host),
      clock_(clock),
      storage_(storage),
      holder_(holder),
      hooks_(std::move(hooks)) {}

MediaIntake::~MediaIntake() {
    // A copy still running stops at its next piece; its result is not wanted any more.
    if (pool_) {
        cancel_->store(true);
        pool_->waitForDone();
    }
    if (video_ticks_) clock_.remove_frame_handler(video_ticks_);
}

void MediaIntake::build_page(QWidget* page) {
    browse_image_btn_ = page_button(page, "browse_image_btn", "Picture", 20, 60, 380, 56);
    browse_video_btn_ = page_button(page, "browse_video_btn", "Video", 20, 130, 380, 56);
    camera_btn_ = page_button(page, "camera_btn", "Camera", 20, 200, 380, 56);
}

QAbstractButton* MediaIntake::browse_image_btn() const {
    return browse_image_btn_;
}

QAbstractButton* MediaIntake::browse_video_btn() const {
    return browse_video_btn_;
}

QAbstractButton* MediaIntake::camera_btn() const {
    return camera_btn_;
}

void MediaIntake::take_picked(const QString& picked) {
    switch (vimbrel::media_kind(picked.toStdString())) {
        case vimbrel::MediaKind::Picture:
        case vimbrel::MediaKind::Video:
            slide_.set_file(picked);
            hooks_.guard("onFileSelected", [this] { onFileSelected(true); });
            break;
        case vimbrel::MediaKind::Music:
            hooks_.guard("OnMusicSelected", [&] { take_music_in_background(picked); });
            break;
        default:
            // Taken as a picture it would fail to decode and close the slideshow as corrupt.
            hooks_.message(
                QString(ONLY_MEDIA) + ":<br><br>" + escape_markup(QFileInfo(picked).fileName()),
                ERROR);
    }
}

void MediaIntake::onMediaSelected(const QString& picked) {
    if (picked.isEmpty()) throw std::runtime_error("the media promise holds no file");
    slide_.set_file(picked);
    onFileSelected(true);
}

void MediaIntake::drop_pending() {
    load_.reset();
    ++request_;
    mark_.release();
}

void MediaIntake::onFileSelected(bool from_selection) {
    const QString file = slide_.file();
    // A file that cannot be taken is refused before anything changes.
    if (from_selection) check_picked(file);
    hooks_.close_media_page();
    // A new video's length comes with its metadata; until then the last one's is not its own.
    const bool video = is_video(file);
    if (video) slide_.set_video_seconds(0);
    hooks_.media_kind_changed();
    drop_pending();
    if (!video) hooks_.show_scale_hint();
    if (from_selection) {
        // The slide's file is the picked file until its copy exists; a failed copy leaves it so,
        // and the holder keeps what it showed. The copy is made on a worker thread; a picture is
        // then decoded from the copy's bytes. A newer pick or a reset drops an older copy's result.
        const int request = request_;
        copy_in_background(file, 0, !video, [this, request, video](const Copy& copy) {
            if (request != request_) return;
            hooks_.guard("onFileSelected", [&] {
                if (!copy.error.isEmpty()) throw std::runtime_error(copy.error.toStdString());
                slide_.set_file(copy.address);
                if (video)
                    displayThumb(nullptr);
                else
                    decode_for_holder(copy.bytes);
            });
        });
        return;
    }
    if (!video) {
        tavik::LoadCallbacks<tavik::ImagePtr> cb;
        cb.done = [this](tavik::ImagePtr picture) {
            hooks_.guard("displayThumb", [&] { displayThumb(picture); });
        };
        cb.failed = [this](const std::string& error) {
            hooks_.guard("onFileCorrupt", [&] { onFileCorrupt(QString::fromStdString(error)); });
        };
        load_ = host_.load_image(file.toStdString(), holder_hint(), std::move(cb));
    }
    if (video) displayThumb(nullptr);
}

void MediaIntake::decode_for_holder(QByteArray bytes) {
    // Off the event thread, as the host decodes.
    const int request = request_;
    mark_ = tavik::qt::QtHost::PendingMark(&host_);
    const double scale = host_.decode_scale();
    host_.decoders()->start(QRunnable::create([this, request, scale, bytes = std::move(bytes)] {
        auto decoded = std::make_shared<tavik::qt::DecodedImage>(
            tavik::qt::decode_image(bytes, holder_hint(), scale));
        QMetaObject::invokeMethod(
            this,
            [this, request, decoded] {
                if (request != request_) return;
                // Released first: what the handlers start holds marks of their own.
                mark_.release();
                if (!decoded->error.isEmpty()) {
                    hooks_.guard("onFileCorrupt", [&] { onFileCorrupt(decoded->error); });
                } else {
                    auto picture = std::make_shared<tavik::qt::QtImage>(std::move(decoded->pixels),
                                                                        decoded->natural);
                    hooks_.guard("displayThumb", [&] { displayThumb(picture); });
                }
            },
            Qt::QueuedConnection);
    }));
}

void MediaIntake::onFileCorrupt(const QString& error) {
    hooks_.log(error);
    hooks_.message(CORRUPT, ERROR);
    // The holder no longer stands for the slide's file: the automatic save must not store the
    // broken reference over the slide's stored media.
    hooks_.close_slideshow();
}

void MediaIntake::displayThumb(const tavik::ImagePtr& picture) {
    hooks_.hide_video_hint();
    if (picture_ || video_) {
        delete picture_;
        delete video_;
        content_ = NO_CONTENT;
        hooks_.media_removed(false);
    }
    if (!picture) {
        content_ = VIDEO_CONTENT;
        AttachVideoThumb();
    } else {
        const auto* decoded = dynamic_cast<const tavik::qt::QtImage*>(picture.get());
        if (!decoded) throw std::runtime_error("the picture was not decoded by this host");
        picture_ = new HolderPicture(decoded->pixels(), QSize(picture->width(), picture->height()),
                                     holder_);
        picture_->show();
        content_ = IMAGE_CONTENT;
        ScaleHolderImage(!slide_.crop());
    }
    hooks_.media_shown();
}

void MediaIntake::AttachVideoThumb() {
    tavik::VideoStreamPtr stream = host_.open_video_stream();
    stream->on_metadata(
        [this, s = std::weak_ptr<tavik::VideoStream>(stream)](const tavik::VideoMetadata& info) {
            if (auto live = s.lock()) live->set_buffer_time(info.duration_seconds);
            slide_.set_video_seconds(info.duration_seconds);
            hooks_.media_kind_changed();
        });
    // Paused as soon as it has buffered, so the holder keeps the first picture; other status
    // reports are only of interest to the debug output.
    stream->on_status([s = std::weak_ptr<tavik::VideoStream>(stream)](tavik::VideoStatus status) {
        if (auto live = s.lock(); live && status == tavik::VideoStatus::BufferFull) live->pause();
    });
    video_ = new HolderVideo(stream, holder_);
    video_->setGeometry(0, 0, HOLDER_WIDTH, HOLDER_HEIGHT);
    video_->show();
    stream->play(slide_.file().toStdString());
    if (!video_ticks_)
        video_ticks_ = clock_.add_frame_handler([this] {
            if (video_) video_->update();
        });
    hooks_.show_video_hint();
}

void MediaIntake::ScaleHolderImage(bool scale_to_fit) {
    if (!picture_) return;
    content_ = NO_CONTENT;
    const QSizeF window(HOLDER_WIDTH, HOLDER_HEIGHT);
    picture_->set_place(scale_to_holder(QSizeF(picture_->natural()), window, scale_to_fit));
    AlignHolderImage();
    content_ = IMAGE_CONTENT;
}

void MediaIntake::AlignHolderImage() {
    if (!picture_) return;
    picture_->set_place(align_in_holder(picture_->place(), QSizeF(HOLDER_WIDTH, HOLDER_HEIGHT),
                                        slide_.align_x(), slide_.align_y()));
}

QRectF MediaIntake::thumb_place() const {
    if (picture_ && content_ == IMAGE_CONTENT) return picture_->place();
    if (video_ && content_ == VIDEO_CONTENT) return QRectF(video_->geometry());
    return {};
}

void MediaIntake::SwipeHandler(double dx, double dy) {
    if (content_ != IMAGE_CONTENT || !picture_) return;
    slide_.set_align(slide_.align_x() - dx, slide_.align_y() - dy);
    content_ = NO_CONTENT;
    AlignHolderImage();
    content_ = IMAGE_CONTENT;
}

void MediaIntake::ZoomHandler(double scale) {
    const bool crop = slide_.crop();
    if ((crop && scale < 1) || (!crop && scale > 1)) ChangeScale(true);
}

void MediaIntake::ChangeScale(bool reset_align) {
    if (content_ != IMAGE_CONTENT) return;
    slide_.set_crop(!slide_.crop());
    if (reset_align) slide_.set_align(0, 0);
    ScaleHolderImage(!slide_.crop());
}

void MediaIntake::clear() {
    hooks_.hide_video_hint();
    drop_pending();
    if (content_ == NO_CONTENT && !picture_ && !video_) return;
    delete picture_;
    delete video_;
    content_ = NO_CONTENT;
    hooks_.media_removed(true);
}

void MediaIntake::take_music(const QString& picked) {
    slide_.choose_music(QFileInfo(picked).fileName(), picked);
    slide_.set_music_file(copy_to_storage(picked, MAX_MUSIC_BYTES));
}

}  // namespace vimbrel::editor
