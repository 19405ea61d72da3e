// Media intake under its product names: the pickers and the forwards into the part that takes
// media in and shows it in the thumb holder (editor/intake/media_intake.h).
#include <QAbstractButton>
#include <QLabel>
#include <QPainter>

#include "document/media_kinds.h"
#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/shell/main_screen.h"
#include "editor/slide/current_slide.h"

namespace vimbrel::editor {

// Gives MediaIntake its way back into the editor as a set of callbacks, so it can change pages,
// icons and messages without holding the editor itself. The callbacks capture this, so they must
// not be called once the editor is gone. screen_ and current_slide_ are dereferenced here and must
// already exist.
void EditorMain::build_media_intake() {
    MediaIntake::Hooks hooks;
    hooks.guard = [this](const char* name, const std::function<void()>& fn) { guard(name, fn); };
    hooks.message = [this](const QString& text, int level) { Msgbox(text, level); };
    hooks.log = [this](const QString& text) { log(text); };
    hooks.close_media_page = [this] {
        // Only the two media pages are closed; another open page stays. hidePage needs the page
        // number, so active_page is cleared after the call.
        if (active_page == MEDIA_PG || active_page == MEDIA_PG2) {
            hidePage(active_page);
            active_page = NO_PAGE;
        }
    };
    hooks.show_scale_hint = [this] { ShowScaleMsg(); };
    hooks.show_video_hint = [this] { ShowVideoMsg(); };
    hooks.hide_video_hint = [this] { HideVideoMsg(); };
    hooks.media_shown = [this] {
        const MainScreen& s = *screen_;
        // Raised above their siblings so that the picture just shown does not cover the hints.
        s.scale_msg->raise();
        s.video_msg->raise();
        s.swap_btn->show();
        s.delete_btn->show();
        s.browse_btn->hide();
        s.empty_hint->hide();
        // All eleven, the swap icon (MEDIA_PG2) among them.
        for (int p = 0; p < PAGE_COUNT; ++p) enablePageIcon(p);
    };
    // Without reset only the swap and delete buttons go and the stage takes the focus; the browse
    // button stays hidden and the page icons stay enabled. With reset the screen returns to its
    // empty state, with the browse button and hint back.
    hooks.media_removed = [this](bool reset) {
        const MainScreen& s = *screen_;
        if (!reset) stage_widget_->setFocus();
        s.swap_btn->hide();
        s.delete_btn->hide();
        if (!reset) return;
        s.browse_btn->show();
        s.empty_hint->show();
        // The loop counts through the enum and includes both ends, so a page inserted between
        // ENTRY_PG and THEME_PG is disabled as well. Icons outside that range keep their state.
        for (int p = ENTRY_PG; p <= THEME_PG; ++p) disablePageIcon(p);
    };
    hooks.media_kind_changed = [this] { update_slide_pg_mc(); };
    hooks.close_slideshow = [this] {
        reset_slide();
        OpenNewFile();
    };
    // The hooks are moved into the intake, so each of them has to be set above this line.
    media_intake_ = std::make_unique<MediaIntake>(*current_slide_, host_, clock_, storage_,
                                                  screen_->thumb_holder_mc, std::move(hooks));
}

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

// A missing result and an empty list both end here with nothing changed. If several files come
// back, just the first is used.
void EditorMain::ImageBrowseBox() {
    const auto picked = pick_files(IMAGE_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::VideoBrowseBox() {
    const auto picked = pick_files(VIDEO_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::take_picked(const QString& picked) {
    media_intake_->take_picked(picked);
}

void EditorMain::onMediaSelected(const QString& picked) {
    media_intake_->onMediaSelected(picked);
}

void EditorMain::onFileSelected(bool from_selection) {
    media_intake_->onFileSelected(from_selection);
}

void EditorMain::onFileCorrupt(const QString& error) {
    media_intake_->onFileCorrupt(error);
}

void EditorMain::displayThumb(const tavik::ImagePtr& picture) {
    media_intake_->displayThumb(picture);
}

void EditorMain::AttachVideoThumb() {
    media_intake_->AttachVideoThumb();
}

void EditorMain::ScaleHolderImage(bool scale_to_fit) {
    media_intake_->ScaleHolderImage(scale_to_fit);
}

void EditorMain::AlignHolderImage() {
    media_intake_->AlignHolderImage();
}

QRectF EditorMain::thumb_place() const {
    return media_intake_->thumb_place();
}

int EditorMain::thumb_holder_content() const {
    return media_intake_->content();
}

void EditorMain::SwipeHandler(double dx, double dy) {
    media_intake_->SwipeHandler(dx, dy);
}

void EditorMain::ZoomHandler(double scale) {
    media_intake_->ZoomHandler(scale);
}

void EditorMain::ChangeScale(bool reset_align) {
    media_intake_->ChangeScale(reset_align);
}

// Stretches each axis on its own, so the proportions are not kept: 200 x 100 drawn into 100 x 100
// is scaled by 0.5 across and 1 down. Sizes below 1 are raised to 1, because a QImage without
// pixels would be null. The format has no alpha, so transparent parts come out on the black fill.
QImage EditorMain::scaleBitmap(const QImage& bitmap, int width, int height) {
    QImage scaled(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    scaled.fill(Qt::black);
    // A null image has width and height 0, which the scale factors below would divide by; the
    // caller gets a plain black picture instead.
    if (bitmap.isNull()) return scaled;
    QPainter p(&scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(double(width) / bitmap.width(), double(height) / bitmap.height());
    p.drawImage(0, 0, bitmap);
    return scaled;
}

// A picked piece of music takes the same path through take_picked as images and videos; take_music
// is not called from here.
void EditorMain::musicBox() {
    const auto picked = pick_files(MUSIC_FILTER);
    if (picked && !picked->isEmpty()) take_picked(picked->first());
}

void EditorMain::take_music(const QString& picked) {
    media_intake_->take_music(picked);
}

QString EditorMain::copy_to_storage(const QString& picked, qint64 max_bytes) {
    return media_intake_->copy_to_storage(picked, max_bytes);
}

// QUrl is used to cut the path down to its last part: for "rsc/tune.mp3" the first argument is
// "tune.mp3" and the second is the whole path.
void EditorMain::OnMusicSelected() {
    current_slide_->choose_music(QUrl(current_slide_->music_file()).fileName(),
                                 current_slide_->music_file());
}

}  // namespace vimbrel::editor
