#include "editor/online/upload.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "editor/controls.h"
#include "editor/deletion_scan.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/online/share_links.h"

namespace vimbrel::editor::online {

namespace {

constexpr double MB = 1024.0 * 1024.0;
const char* const PROCESSING = "Processing.... <br><br> Please be patient!";
const char* const QUESTION_TEXT =
    "Do you wish to upload a new version before sharing?<br><br>NOTE:<br>Earlier  version might "
    "be corrupt if your previous upload was interrupted.";
const char* const NOT_SAVED = "File Could not be saved!";
const char* const EMPTY_SHOW = "Slideshow is empty!<br><br>Lets create or load one!";
const char* const IO_FAILED =
    "Upload  Failed. Possible Reasons:<br><br>Internet Connection Not Available.<br>The Server "
    "might be Down.";
const char* const SECURITY_FAILED = "Upload  Failed.<br> Security Error";
const char* const KEY_NOT_KEPT =
    "Upload Failed.<br><br>The user profile could not be saved with its upload key.";

double roundoff(double v) {
    return vimbrel::Helper::roundoff(v);
}

double recorded_bytes(const vimbrel::Element& slide, const char* child) {
    return vimbrel::parse_number(slide.child_attr(child, "size"), 0);
}

int bar_width(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    return std::clamp(int(std::ceil(fraction * Upload::BAR_WIDTH)), 0, Upload::BAR_WIDTH);
}

}  // namespace

Upload::Upload(EditorMain& editor) : e_(editor) {
    panel_ = e_.control("uploader_mc");
    if (!panel_) return;
    auto label = [this](const char* name, int y) {
        auto* l = place(new QLabel(panel_), name, 10, y, 340, 20);
        l->setStyleSheet("color: white; font-family: Arial; font-size: 13px;");
        return l;
    };
    auto bar = [this](const char* name, int y) {
        // A dim track of the full width under the bar shows how far it has to go.
        auto* track = place(new Panel(panel_, QColor(70, 80, 92), 2), "", 0, y, BAR_WIDTH, 8);
        track->setObjectName(QString(name) + "_track");
        return place(new Panel(panel_, QColor(247, 158, 0), 2), name, 0, y, 0, 8);
    };
    filename_ = label("filename", 12);
    single_bar_ = bar("single_file_progress", 42);
    single_text_ = label("single_file_progress_text", 52);
    all_bar_ = bar("all_files_progress", 80);
    all_text_ = label("all_files_progress_text", 90);
    filename_->setAccessibleName("uploading");
}

Upload::~Upload() {
    if (request_) request_->abort();
}

QString Upload::mb_text(double mb) {
    return QString::number(mb, 'f', QLocale::FloatingPointShortest);
}

double Upload::get_cumulative_size(const vimbrel::Document& doc) {
    double sum = 0;
    for (const vimbrel::Element& slide : doc.root().children)
        sum += vimbrel::parse_number(slide.child_attr("indices", "size_mb_idx"), 0);
    return roundoff(sum);
}

QJsonObject Upload::state() const {
    QJsonObject o;
    o["visible"] = panel_ && e_.seen(panel_);
    o["filename"] = filename_ ? filename_->text() : QString();
    o["single_width"] = single_bar_ ? single_bar_->width() : 0;
    o["all_width"] = all_bar_ ? all_bar_->width() : 0;
    o["single_text"] = single_text_ ? single_text_->text() : QString();
    o["all_text"] = all_text_ ? all_text_->text() : QString();
    return o;
}

void Upload::set_bars(int single, int all, const QString& single_text, const QString& all_text) {
    if (single >= 0 && single_bar_) single_bar_->resize(single, single_bar_->height());
    if (all >= 0 && all_bar_) all_bar_->resize(all, all_bar_->height());
    if (single_text_) single_text_->setText(single_text);
    if (all_text_) all_text_->setText(all_text);
}

void Upload::step(const char* name, const std::function<void()>& fn) {
    bool completed = false;
    e_.guard(name, [&] {
        fn();
        completed = true;
    });
    // The chain stopped on an unexpected error: sharing must not stay disabled.
    if (!completed) end_share();
}

void Upload::end_share() {
    if (request_) request_->abort();
    request_.reset();
    if (panel_) panel_->hide();
    e_.share_enabled = true;
}

void Upload::CheckSlideshowShare() {
    if (!e_.share_enabled) return;
    // Without a profile the user's folder cannot be named: ask for one, sharing stays enabled.
    if (e_.user_xml().empty()) {
        e_.show_register_panel();
        return;
    }
    e_.Msgbox(PROCESSING, EditorMain::NOTIFY);
    e_.share_enabled = false;
    e_.retry_check_count = 0;
    step("ShareSlideshow", [this] { ShareSlideshow(); });
}

void Upload::ShareSlideshow() {
    ++e_.retry_check_count;
    const QString name = e_.slideshow_name();
    const QString dir = user_dir_of(e_.user_xml().email);
    auto seg = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    const QUrl url =
        QUrl::fromEncoded((e_.settings().service_base + "/vimbrel/users/" + index_prefix(dir) +
                           seg(dir) + "/" + seg(name) + "/" + seg(name + ".sho"))
                              .toUtf8());
    request_ = e_.network().get(url, [this](const Reply& r) {
        if (r.ok)
            step("AskUpload", [this] { AskUpload(); });
        else
            step("ForceUpload", [this] { ForceUpload(); });
    });
}

void Upload::ForceUpload() {
    if (e_.retry_check_count < 2)
        ShareSlideshow();
    else
        UploadSlideshow();
}

void Upload::AskUpload() {
    e_.Msgbox(QUESTION_TEXT, EditorMain::QUESTION, "YES", "CANCEL", {}, "NO");
    e_.msg().on_ok([this] { step("UploadSlideshow", [this] { UploadSlideshow(); }); });
    e_.msg().on_alt(
        [this] { step("onSLideshowUploadComplete", [this] { onSLideshowUploadComplete(); }); });
    e_.msg().on_cancel([this] { step("onCancelShare", [this] { onCancelShare(); }); });
}

void Upload::onCancelShare() {
    e_.hideMsgbox();
    e_.share_enabled = true;
}

QString Upload::local_media(const std::string& address) const {
    const tavik::qt::ResolvedAddress where = e_.host().resolve(address);
    if (!where.ok() || where.local_file.isEmpty()) return {};
    // The media folder only: the profile beside it holds the upload key. Links are followed
    // first, so one pointing out of the folder is refused too.
    const QString file = QFileInfo(where.local_file).canonicalFilePath();
    const QString root =
        QFileInfo(e_.storage().path(Storage::Root::Private, "vimbrel/rsc")).canonicalFilePath() +
        "/";
    return file.startsWith(root) && QFileInfo(file).isFile() ? file : QString();
}

QString Upload::check_files() {
    for (std::size_t i = 0; i < doc_.slide_count(); ++i) {
        const vimbrel::Element& slide = doc_.slide(i);
        const QString n = QString::number(i + 1);
        for (const auto& [child, kind] : {std::pair{"path", "Image"}, {"music", "Music"}}) {
            const std::string address = slide.child_text(child);
            if (std::string_view(child) == "music" && !DeletionScan::is_music_file(address))
                continue;
            // Only the app's own copies are sent: a document naming a file elsewhere (another
            // folder, a system file) is refused, naming it.
            if (local_media(address).isEmpty())
                return "Upload Failed.<br><br>" + QString(kind) + " File in Slide " + n +
                       " is not in the app's storage: " +
                       escape_markup(QString::fromStdString(address));
            if (recorded_bytes(slide, child) > double(MAX_FILE_BYTES))
                return "Upload Failed.<br><br>" + QString(kind) + " File in Slide " + n +
                       " is greater than 1 GB.";
        }
    }
    return {};
}

void Upload::UploadSlideshow() {
    e_.share_enabled = false;
    e_.hideMsgbox();
    if (!e_.saveXMLFile(e_.slideshow_name(), false, true)) {
        // An empty slideshow is refused by the save with its own message.
        if (e_.savedXML.slide_count() > 0)
            e_.Msgbox(NOT_SAVED);
        else if (!e_.msg().showing() || e_.msg().text() != EMPTY_SHOW)
            e_.Msgbox(EMPTY_SHOW);
        e_.share_enabled = true;
        return;
    }
    doc_ = e_.savedXML;
    name_ = e_.slideshow_name();
    user_dir_ = user_dir_of(e_.user_xml().email);
    if (doc_.slide_count() == 0) {
        e_.Msgbox(EMPTY_SHOW);
        e_.share_enabled = true;
        return;
    }
    const QString refusal = check_files();
    if (!refusal.isEmpty()) {
        e_.Msgbox(refusal);
        e_.share_enabled = true;
        return;
    }
    if (!e_.ensure_upload_key()) {
        e_.Msgbox(KEY_NOT_KEPT);
        e_.share_enabled = true;
        return;
    }
    e_.upload_canceled = false;
    e_.uploaded_count = 0;
    e_.uploaded_mb = 0;
    const QFileInfo stored(e_.storage().path(Storage::Root::Private, "vimbrel/" + name_ + ".sho"));
    doc_mb_ = roundoff(double(stored.size()) / MB);
    e_.upload_target_mb = roundoff(get_cumulative_size(doc_) + doc_mb_);
    set_bars(0, 0, {}, {});
    if (filename_) filename_->setText("UPLOADING " + name_);
    if (panel_) {
        panel_->show();
        panel_->raise();
    }
    UploadXML();
}

void Upload::send(const QString& path, const QString& ftype, void (Upload::*done)()) {
    const QString file_name = QFileInfo(path).fileName();
    const Fields fields{{"todayDate", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                        {"Name", name_},
                        {"Email", user_dir_},
                        {"FType", ftype},
                        {"Key", e_.user_xml().key}};
    const QUrl url(e_.settings().service_base + UPLOAD_URL);
    request_ = e_.network().post_file(
        url, fields, "Filedata", path, file_name,
        [this, done](const Reply& r) {
            if (r.ok)
                step("onUploaded", [this, done] { (this->*done)(); });
            else if (r.refused())
                step("OnUploadSecurityError", [this, r] { OnUploadSecurityError(r); });
            else
                step("OnUploadIOError", [this, r] { OnUploadIOError(r); });
        },
        [this](qint64 sent, qint64 total) {
            step("OnUploadProgress", [&] { OnUploadProgress(sent, total); });
        },
        "upload " + file_name);
}

void Upload::UploadXML() {
    send(e_.storage().path(Storage::Root::Private, "vimbrel/" + name_ + ".sho"), "text",
         &Upload::onXMLUploaded);
}

void Upload::UploadNextImage() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(e_.uploaded_count));
    const QString file = local_media(slide.child_text("path"));
    if (file.isEmpty())
        throw std::runtime_error("the media of slide " + std::to_string(e_.uploaded_count + 1) +
                                 " is gone");
    send(file, EditorMain::IsVideo(file) ? "video" : "image", &Upload::onImageUploaded);
}

void Upload::UploadNextSound() {
    const int n = int(doc_.slide_count());
    while (e_.uploaded_count < n &&
           !DeletionScan::is_music_file(
               doc_.slide(std::size_t(e_.uploaded_count)).child_text("music")))
        ++e_.uploaded_count;
    if (e_.uploaded_count >= n) {
        onSLideshowUploadComplete();
        return;
    }
    const QString file =
        local_media(doc_.slide(std::size_t(e_.uploaded_count)).child_text("music"));
    if (file.isEmpty())
        throw std::runtime_error("the music of slide " + std::to_string(e_.uploaded_count + 1) +
                                 " is gone");
    send(file, "audio", &Upload::onSoundUploaded);
}

void Upload::onXMLUploaded() {
    e_.uploaded_mb = roundoff(e_.uploaded_mb + doc_mb_);
    UploadNextImage();
}

void Upload::onImageUploaded() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(e_.uploaded_count));
    e_.uploaded_mb = roundoff(e_.uploaded_mb + recorded_bytes(slide, "path") / MB);
    ++e_.uploaded_count;
    set_bars(0, -1, {}, all_text_ ? all_text_->text() : QString());
    if (e_.uploaded_count < int(doc_.slide_count())) {
        UploadNextImage();
    } else {
        e_.uploaded_count = 0;
        UploadNextSound();
    }
}

void Upload::onSoundUploaded() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(e_.uploaded_count));
    e_.uploaded_mb = roundoff(e_.uploaded_mb + recorded_bytes(slide, "music") / MB);
    ++e_.uploaded_count;
    UploadNextSound();
}

void Upload::OnUploadProgress(qint64 sent, qint64 total) {
    if (e_.upload_canceled) {
        // Ends here: no later file goes, and no message.
        end_share();
        return;
    }
    const double file_mb = roundoff(double(sent) / MB);
    const double file_total_mb = roundoff(double(total) / MB);
    const double done_mb = roundoff(e_.uploaded_mb + file_mb);
    const double target = e_.upload_target_mb;
    // Bars stay within 0-400 even when the recorded sizes differ from the files sent.
    const int all = bar_width(target > 0 ? done_mb / target : (done_mb > 0 ? 1 : 0));
    const int single = bar_width(double(sent) / double(total));
    set_bars(single, all, mb_text(file_mb) + " / " + mb_text(file_total_mb) + " mb",
             mb_text(done_mb) + " / " + mb_text(target) + " mb");
}

void Upload::OnUploadIOError(const Reply& r) {
    request_.reset();
    e_.log("IO Error:" + QString::number(r.status ? r.status : int(r.error)));
    e_.log("upload: " + r.error_text);
    e_.share_enabled = true;
    if (panel_) panel_->hide();
    e_.Msgbox(IO_FAILED);
}

void Upload::OnUploadSecurityError(const Reply& r) {
    request_.reset();
    if (panel_) panel_->hide();
    e_.Msgbox(SECURITY_FAILED);
    e_.share_enabled = true;
    e_.log("Security Error:" + QString::number(r.status));
}

void Upload::onSLideshowUploadComplete() {
    request_.reset();
    if (e_.msg().showing()) e_.hideMsgbox();
    if (panel_) panel_->hide();
    e_.share_enabled = true;
}

void Upload::CancelUpload() {
    if (e_.active_page != EditorMain::NO_PAGE) {
        e_.hidePage(e_.active_page);
        e_.active_page = EditorMain::NO_PAGE;
    }
    e_.upload_canceled = true;
}

}  // namespace vimbrel::editor::online

namespace vimbrel::editor {

void EditorMain::CheckSlideshowShare() {
    upload_->CheckSlideshowShare();
}

void EditorMain::CancelUpload() {
    upload_->CancelUpload();
}

}  // namespace vimbrel::editor
