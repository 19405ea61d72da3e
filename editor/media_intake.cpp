// Media intake: pickers, copies into private storage, the thumb holder with its fit,
// fill and alignment, and its gestures.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>

#include "document/media_kinds.h"
#include "editor/editor_main.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"
#include "editor/thumb_holder.h"
#include "tavik/qt/media/qt_image.h"

namespace vimbrel::editor {

namespace {

const char* const RSC = "vimbrel/rsc/";
const char* const CORRUPT =
    "This Slideshow is corrupt. The associated image/sound files have been moved!<br><br> The "
    "file will be closed.";

// Pictures for the holder are decoded at the size that covers its window, as the engine decodes
// for the stage, with the photo's EXIF orientation applied.
tavik::ImageHint holder_hint() {
    tavik::ImageHint hint;
    hint.target = {double(EditorMain::THUMB_HOLDER_WIDTH), double(EditorMain::THUMB_HOLDER_HEIGHT)};
    hint.cover = true;
    return hint;
}

}  // namespace

QString EditorMain::getGoodName(const QString& name) {
    return clean_file_name(name);
}

bool EditorMain::IsVideo(const QString& file) {
    return vimbrel::media_kind(file.toStdString()) == vimbrel::MediaKind::Video;
}

// No catch of its own: an error here stops the start-up.
void EditorMain::InitCamera() {
    log("InitCamera");
    if (!has_camera()) return;  // no camera is no error
}

void EditorMain::ImageBrowseBox() {
    const auto picked = pick_files(IMAGE_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::VideoBrowseBox() {
    const auto picked = pick_files(VIDEO_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::take_picked(const QString& picked) {
    switch (vimbrel::media_kind(picked.toStdString())) {
        case vimbrel::MediaKind::Picture:
        case vimbrel::MediaKind::Video:
            current_slide_->set_file(picked);
            guard("onFileSelected", [this] { onFileSelected(true); });
            break;
        case vimbrel::MediaKind::Music:
            guard("OnMusicSelected", [&] { take_music_in_background(picked); });
            break;
        default:
            // Taken as a picture it would fail to decode and close the slideshow as corrupt.
            Msgbox(QString(ONLY_MEDIA) + ":<br><br>" + escape_markup(QFileInfo(picked).fileName()),
                   ERROR);
    }
}

void EditorMain::onMediaSelected(const QString& picked) {
    if (picked.isEmpty()) throw std::runtime_error("the media promise holds no file");
    current_slide_->set_file(picked);
    onFileSelected(true);
}

void EditorMain::onFileSelected(bool from_selection) {
    const QString file = current_slide_->file();
    // A file that cannot be taken is refused before anything changes.
    if (from_selection) check_picked(file);
    if (active_page == MEDIA_PG || active_page == MEDIA_PG2) {
        hidePage(active_page);
        active_page = NO_PAGE;
    }
    // A new video's length comes with its metadata; until then the last one's is not its own.
    if (IsVideo(file)) current_slide_->set_video_seconds(0);
    update_slide_pg_mc();
    thumb_load_.reset();
    ++thumb_request_;
    thumb_mark_.release();
    const bool video = IsVideo(file);
    if (!video) ShowScaleMsg();
    if (from_selection) {
        // `file` is the picked file until its copy exists; a failed copy leaves it so, and the
        // holder keeps what it showed. The copy is made on a worker thread; a picture is then
        // decoded from the copy's bytes. A newer pick or a reset drops an older copy's result.
        const int request = thumb_request_;
        copy_in_background(file, 0, !video, [this, request, video](const IntakeCopy& copy) {
            if (request != thumb_request_) return;
            guard("onFileSelected", [&] {
                if (!copy.error.isEmpty()) throw std::runtime_error(copy.error.toStdString());
                current_slide_->set_file(copy.address);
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
            guard("displayThumb", [&] { displayThumb(picture); });
        };
        cb.failed = [this](const std::string& error) {
            guard("onFileCorrupt", [&] { onFileCorrupt(QString::fromStdString(error)); });
        };
        thumb_load_ = host_.load_image(file.toStdString(), holder_hint(), std::move(cb));
    }
    if (video) displayThumb(nullptr);
}

void EditorMain::decode_for_holder(QByteArray bytes) {
    // Off the event thread, as the host decodes.
    const int request = thumb_request_;
    thumb_mark_ = tavik::qt::QtHost::PendingMark(&host_);
    const double scale = host_.decode_scale();
    host_.decoders()->start(QRunnable::create([this, request, scale, bytes = std::move(bytes)] {
        auto decoded = std::make_shared<tavik::qt::DecodedImage>(
            tavik::qt::decode_image(bytes, holder_hint(), scale));
        QMetaObject::invokeMethod(
            this,
            [this, request, decoded] {
                if (request != thumb_request_) return;
                // Released first: what the handlers start holds marks of its own.
                thumb_mark_.release();
                if (!decoded->error.isEmpty()) {
                    guard("onFileCorrupt", [&] { onFileCorrupt(decoded->error); });
                } else {
                    auto picture = std::make_shared<tavik::qt::QtImage>(std::move(decoded->pixels),
                                                                        decoded->natural);
                    guard("displayThumb", [&] { displayThumb(picture); });
                }
            },
            Qt::QueuedConnection);
    }));
}

void EditorMain::onFileCorrupt(const QString& error) {
    log(error);
    Msgbox(CORRUPT, ERROR);
    // The holder no longer stands for `file`: the automatic save must not store the broken
    // reference over the slide's stored media.
    reset_slide();
    OpenNewFile();
}

void EditorMain::displayThumb(const tavik::ImagePtr& picture) {
    HideVideoMsg();
    if (thumb_picture_ || thumb_video_) {
        delete thumb_picture_;
        delete thumb_video_;
        stage_widget_->setFocus();
        thumb_holder_content = NO_CONTENT;
        control("all_icons_mc.swap_btn")->hide();
        control("sort_panel_mc.delete_btn")->hide();
    }
    QWidget* holder = control("thumb_holder_mc");
    if (!picture) {
        thumb_holder_content = VIDEO_CONTENT;
        AttachVideoThumb();
    } else {
        const auto* decoded = dynamic_cast<const tavik::qt::QtImage*>(picture.get());
        if (!decoded) throw std::runtime_error("the picture was not decoded by this host");
        thumb_picture_ = new HolderPicture(decoded->pixels(),
                                           QSize(picture->width(), picture->height()), holder);
        thumb_picture_->show();
        thumb_holder_content = IMAGE_CONTENT;
        ScaleHolderImage(!current_slide_->crop());
    }
    for (const char* name : {"scale_msg", "video_msg"})
        if (QWidget* hint = control(name)) hint->raise();
    control("all_icons_mc.swap_btn")->show();
    control("sort_panel_mc.delete_btn")->show();
    control("all_icons_mc.browse_btn")->hide();
    control("thumb_holder_mc.empty_hint")->hide();
    // All eleven, the swap icon (MEDIA_PG2) among them.
    for (int p = 0; p < PAGE_COUNT; ++p) enablePageIcon(p);
}

void EditorMain::AttachVideoThumb() {
    tavik::VideoStreamPtr stream = host_.open_video_stream();
    stream->on_metadata(
        [this, s = std::weak_ptr<tavik::VideoStream>(stream)](const tavik::VideoMetadata& info) {
            if (auto live = s.lock()) live->set_buffer_time(info.duration_seconds);
            current_slide_->set_video_seconds(info.duration_seconds);
            update_slide_pg_mc();
        });
    // Paused as soon as it has buffered, so the holder keeps the first picture; other status
    // reports are only of interest to the debug output.
    stream->on_status([s = std::weak_ptr<tavik::VideoStream>(stream)](tavik::VideoStatus status) {
        if (auto live = s.lock(); live && status == tavik::VideoStatus::BufferFull) live->pause();
    });
    thumb_video_ = new HolderVideo(stream, control("thumb_holder_mc"));
    thumb_video_->setGeometry(0, 0, THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT);
    thumb_video_->show();
    stream->play(current_slide_->file().toStdString());
    if (!video_ticks_)
        video_ticks_ = clock_.add_frame_handler([this] {
            if (thumb_video_) thumb_video_->update();
        });
    ShowVideoMsg();
}

void EditorMain::ScaleHolderImage(bool scale_to_fit) {
    if (!thumb_picture_) return;
    thumb_holder_content = NO_CONTENT;
    const QSizeF window(THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT);
    thumb_picture_->set_place(
        scale_to_holder(QSizeF(thumb_picture_->natural()), window, scale_to_fit));
    AlignHolderImage();
    thumb_holder_content = IMAGE_CONTENT;
}

void EditorMain::AlignHolderImage() {
    if (!thumb_picture_) return;
    thumb_picture_->set_place(
        align_in_holder(thumb_picture_->place(), QSizeF(THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT),
                        current_slide_->align_x(), current_slide_->align_y()));
}

QRectF EditorMain::thumb_place() const {
    if (thumb_picture_ && thumb_holder_content == IMAGE_CONTENT) return thumb_picture_->place();
    if (thumb_video_ && thumb_holder_content == VIDEO_CONTENT)
        return QRectF(thumb_video_->geometry());
    return {};
}

void EditorMain::SwipeHandler(double dx, double dy) {
    if (thumb_holder_content != IMAGE_CONTENT || !thumb_picture_) return;
    current_slide_->set_align(current_slide_->align_x() - dx, current_slide_->align_y() - dy);
    thumb_holder_content = NO_CONTENT;
    AlignHolderImage();
    thumb_holder_content = IMAGE_CONTENT;
}

void EditorMain::ZoomHandler(double scale) {
    const bool crop = current_slide_->crop();
    if ((crop && scale < 1) || (!crop && scale > 1)) ChangeScale(true);
}

void EditorMain::ChangeScale(bool reset_align) {
    if (thumb_holder_content != IMAGE_CONTENT) return;
    current_slide_->set_crop(!current_slide_->crop());
    if (reset_align) current_slide_->set_align(0, 0);
    ScaleHolderImage(!current_slide_->crop());
}

QImage EditorMain::scaleBitmap(const QImage& bitmap, int width, int height) {
    QImage scaled(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    scaled.fill(Qt::black);
    if (bitmap.isNull()) return scaled;
    QPainter p(&scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(double(width) / bitmap.width(), double(height) / bitmap.height());
    p.drawImage(0, 0, bitmap);
    return scaled;
}

void EditorMain::musicBox() {
    const auto picked = pick_files(MUSIC_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::take_music(const QString& picked) {
    current_slide_->choose_music(QFileInfo(picked).fileName(), picked);
    current_slide_->set_music_file(copy_to_storage(picked, MAX_MUSIC_BYTES));
}

void EditorMain::OnMusicSelected() {
    current_slide_->choose_music(QUrl(current_slide_->music_file()).fileName(),
                                 current_slide_->music_file());
}

}  // namespace vimbrel::editor
