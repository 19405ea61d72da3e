/*
 * Looks for an earlier copy of the slideshow on the service, asks the user what to do about it,
 * and sends the document, the images and the music one file at a time. UploadSlideshow saves and
 * checks everything before the first file goes; after that the success handler of one file starts
 * the next. uploaded_count_ is the index of the current slide, running once through the images and
 * again through the music. share_enabled_ is false while a share runs, so a path that ends one has
 * to set it back.
 */
#include "editor/online/upload.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "document/media_kinds.h"
#include "editor/controls.h"
#include "editor/deletion_scan.h"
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

// Gives the size noted in the document, without asking the file on disk. The size limit in
// check_files and the running total in uploaded_mb_ both use it.
double recorded_bytes(const vimbrel::Element& slide, const char* child) {
    return vimbrel::parse_number(slide.child_attr(child, "size"), 0);
}

int bar_width(double fraction) {
    // The fraction is not finite when a total of 0 is divided by, and converting such a value to
    // int is undefined.
    if (!std::isfinite(fraction)) return 0;
    // Rounding up makes the smallest progress visible: at a width of 400, a fraction of 0.001
    // gives 1, while 1.2 is held at 400.
    return std::clamp(int(std::ceil(fraction * Upload::BAR_WIDTH)), 0, Upload::BAR_WIDTH);
}

}  // namespace

Upload::Upload(Context context, const Storage& storage, const ShareNeeds& needs)
    : c_(std::move(context)), storage_(storage), needs_(needs) {}

void Upload::build_panel(QWidget* panel) {
    panel_ = panel;
    auto label = [this](const char* name, int y) {
        auto* l = place(new QLabel(panel_), name, 10, y, 340, 20);
        l->setStyleSheet("color: white; font-family: Arial; font-size: 13px;");
        return l;
    };
    // The track is created before the bar because Qt stacks later siblings on top.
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
    // The callbacks of a running request capture this object, so the request is stopped before the
    // object goes.
    if (request_) request_->abort();
}

QString Upload::mb_text(double mb) {
    // Writes the fewest digits that read back as the same number: 1.5 stays "1.5" and does not
    // become "1.500000".
    return QString::number(mb, 'f', QLocale::FloatingPointShortest);
}

// Adds up the megabytes noted on the slides. The .sho file itself is not part of the sum;
// UploadSlideshow adds it.
double Upload::get_cumulative_size(const vimbrel::Document& doc) {
    double sum = 0;
    for (const vimbrel::Element& slide : doc.root().children)
        sum += vimbrel::parse_number(slide.child_attr("indices", "size_mb_idx"), 0);
    return roundoff(sum);
}

// Can be called before build_panel: widgets that do not exist yet read as width 0 or empty text.
QJsonObject Upload::state() const {
    QJsonObject o;
    o["visible"] = panel_ && c_.seen(panel_);
    o["filename"] = filename_ ? filename_->text() : QString();
    o["single_width"] = single_bar_ ? single_bar_->width() : 0;
    o["all_width"] = all_bar_ ? all_bar_->width() : 0;
    o["single_text"] = single_text_ ? single_text_->text() : QString();
    o["all_text"] = all_text_ ? all_text_->text() : QString();
    return o;
}

// A negative width leaves that bar alone. The texts have no such value, so a caller that wants to
// keep one passes the current text back, as onImageUploaded does.
void Upload::set_bars(int single, int all, const QString& single_text, const QString& all_text) {
    if (single >= 0 && single_bar_) single_bar_->resize(single, single_bar_->height());
    if (all >= 0 && all_bar_) all_bar_->resize(all, all_bar_->height());
    if (single_text_) single_text_->setText(single_text);
    if (all_text_) all_text_->setText(all_text);
}

void Upload::step(const char* name, const std::function<void()>& fn) {
    // Set after fn returns, so an exception that the guard absorbs leaves it false. The steps that
    // throw for a vanished file count on this to end the share.
    bool completed = false;
    c_.guard(name, [&] {
        fn();
        completed = true;
    });
    // The chain stopped on an unexpected error: sharing must not stay disabled.
    if (!completed) end_share();
}

// Works from any state, as the request and the panel are tested first. It shows no message; a
// caller that wants one must add it.
void Upload::end_share() {
    if (request_) request_->abort();
    request_.reset();
    if (panel_) panel_->hide();
    share_enabled_ = true;
}

void Upload::CheckSlideshowShare() {
    // A press during a running share is ignored, so two chains never share the counters and
    // request_.
    if (!share_enabled_) return;
    // Without a profile the user's folder cannot be named: ask for one, sharing stays enabled.
    if (needs_.profile().empty()) {
        needs_.show_register_panel();
        return;
    }
    c_.Msgbox(PROCESSING, MessageBox::NOTIFY);
    share_enabled_ = false;
    retry_check_count_ = 0;
    step("ShareSlideshow", [this] { ShareSlideshow(); });
}

// Asks for the .sho file of the slideshow in the user's folder. Just the success of the answer
// matters; its content is not looked at.
void Upload::ShareSlideshow() {
    ++retry_check_count_;
    const QString name = needs_.slideshow_name();
    const QString dir = user_dir_of(needs_.profile().email);
    auto seg = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    // The folder and the name are encoded one by one, so a "/" in them cannot add a path level.
    // For "ab@c" and "my show" the path ends in "indexed/A/B/ab__c/my%20show/my%20show.sho".
    const QUrl url =
        QUrl::fromEncoded((c_.settings.service_base + "/vimbrel/users/" + index_prefix(dir) +
                           seg(dir) + "/" + seg(name) + "/" + seg(name + ".sho"))
                              .toUtf8());
    request_ = c_.network.get(url, [this](const Reply& r) {
        if (r.ok)
            step("AskUpload", [this] { AskUpload(); });
        else
            step("ForceUpload", [this] { ForceUpload(); });
    });
}

void Upload::ForceUpload() {
    // A failed answer may mean a missing file or a bad connection, so the check is made twice.
    // After the first failure the count is 1 and it is repeated; after the second it is 2 and the
    // upload starts without a question.
    if (retry_check_count_ < 2)
        ShareSlideshow();
    else
        UploadSlideshow();
}

void Upload::AskUpload() {
    // Sharing stays disabled until a button is pressed. YES uploads, NO ends the share as
    // completed without sending anything, and CANCEL gives it up.
    c_.Msgbox(QUESTION_TEXT, MessageBox::QUESTION, "YES", "CANCEL", {}, "NO");
    c_.msg.on_ok([this] { step("UploadSlideshow", [this] { UploadSlideshow(); }); });
    c_.msg.on_alt(
        [this] { step("onSLideshowUploadComplete", [this] { onSLideshowUploadComplete(); }); });
    c_.msg.on_cancel([this] { step("onCancelShare", [this] { onCancelShare(); }); });
}

void Upload::onCancelShare() {
    c_.hideMsgbox();
    share_enabled_ = true;
}

QString Upload::local_media(const std::string& address) const {
    const QString local = needs_.local_file(address);
    if (local.isEmpty()) return {};
    // The media folder only: the profile beside it holds the upload key. Links are followed
    // first, so one pointing out of the folder is refused too.
    const QString file = QFileInfo(local).canonicalFilePath();
    // The closing slash keeps a neighbour such as "rsc_old" from matching. A file that does not
    // exist has an empty canonical path and fails the comparison.
    const QString root =
        QFileInfo(storage_.path(Storage::Root::Private, "vimbrel/rsc")).canonicalFilePath() + "/";
    return file.startsWith(root) && QFileInfo(file).isFile() ? file : QString();
}

// Returns the message for the first file that cannot be sent, or an empty string. It runs before
// anything is sent, so these problems do not leave half an upload on the service. Slides are
// counted from 1 in the messages.
QString Upload::check_files() {
    for (std::size_t i = 0; i < doc_.slide_count(); ++i) {
        const vimbrel::Element& slide = doc_.slide(i);
        const QString n = QString::number(i + 1);
        for (const auto& [child, kind] : {std::pair{"path", "Image"}, {"music", "Music"}}) {
            const std::string address = slide.child_text(child);
            // Music is optional, so a slide whose address is no music file is passed over. The
            // image has no such exception.
            if (std::string_view(child) == "music" && !DeletionScan::is_music_file(address))
                continue;
            // Only the app's own copies are sent: a document naming a file elsewhere (another
            // folder, a system file) is refused, naming it.
            if (local_media(address).isEmpty())
                return "Upload Failed.<br><br>" + QString(kind) + " File in Slide " + n +
                       " is not in the app's storage: " +
                       escape_markup(QString::fromStdString(address));
            // A size equal to the limit still passes.
            if (recorded_bytes(slide, child) > double(MAX_FILE_BYTES))
                return "Upload Failed.<br><br>" + QString(kind) + " File in Slide " + n +
                       " is greater than 1 GB.";
        }
    }
    return {};
}

void Upload::UploadSlideshow() {
    share_enabled_ = false;
    c_.hideMsgbox();
    // The save comes first because the .sho file is sent from disk. When it fails for an empty
    // slideshow, the box is put up only if that same text is not showing already.
    if (!needs_.save_silently()) {
        // An empty slideshow is refused by the save with its own message.
        if (needs_.document().slide_count() > 0)
            c_.Msgbox(NOT_SAVED);
        else if (!c_.msg.showing() || c_.msg.text() != EMPTY_SHOW)
            c_.Msgbox(EMPTY_SHOW);
        share_enabled_ = true;
        return;
    }
    doc_ = needs_.document();
    // Name and folder are held for the whole upload, so a later change of the slideshow name or
    // the e-mail address does not scatter the files over two places.
    name_ = needs_.slideshow_name();
    user_dir_ = user_dir_of(needs_.profile().email);
    if (doc_.slide_count() == 0) {
        c_.Msgbox(EMPTY_SHOW);
        share_enabled_ = true;
        return;
    }
    const QString refusal = check_files();
    if (!refusal.isEmpty()) {
        c_.Msgbox(refusal);
        share_enabled_ = true;
        return;
    }
    // send puts the key into the form of each file, so it has to exist before the first one goes.
    if (!needs_.ensure_upload_key()) {
        c_.Msgbox(KEY_NOT_KEPT);
        share_enabled_ = true;
        return;
    }
    // Left over from an earlier upload, the flag would stop this one at its first progress report
    // and the count would start it at the wrong slide.
    upload_canceled_ = false;
    uploaded_count_ = 0;
    uploaded_mb_ = 0;
    const QFileInfo stored(storage_.path(Storage::Root::Private, "vimbrel/" + name_ + ".sho"));
    doc_mb_ = roundoff(double(stored.size()) / MB);
    // The target covers every file to come: slides of 12 MB and a document of 0.5 MB give 12.5.
    upload_target_mb_ = roundoff(get_cumulative_size(doc_) + doc_mb_);
    set_bars(0, 0, {}, {});
    if (filename_) filename_->setText("UPLOADING " + name_);
    if (panel_) {
        panel_->show();
        panel_->raise();
    }
    UploadXML();
}

// Posts one file and calls `done` when it has arrived. A refusal and any other failure have
// separate handlers; both end the chain, and no next file is tried.
void Upload::send(const QString& path, const QString& ftype, void (Upload::*done)()) {
    const QString file_name = QFileInfo(path).fileName();
    // "Email" carries the folder name made from the address, with its "__", and not the address
    // itself.
    const Fields fields{{"todayDate", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                        {"Name", name_},
                        {"Email", user_dir_},
                        {"FType", ftype},
                        {"Key", needs_.profile().key}};
    const QUrl url(c_.settings.service_base + UPLOAD_URL);
    request_ = c_.network.post_file(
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
    send(storage_.path(Storage::Root::Private, "vimbrel/" + name_ + ".sho"), "text",
         &Upload::onXMLUploaded);
}

// Needs uploaded_count_ below the number of slides: UploadSlideshow turns an empty slideshow away,
// and onImageUploaded compares before it calls.
void Upload::UploadNextImage() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(uploaded_count_));
    // Looked up again, because the file may have vanished since check_files. The exception leaves
    // the step unfinished, which ends the share.
    const QString file = local_media(slide.child_text("path"));
    if (file.isEmpty())
        throw std::runtime_error("the media of slide " + std::to_string(uploaded_count_ + 1) +
                                 " is gone");
    send(file,
         vimbrel::media_kind(file.toStdString()) == vimbrel::MediaKind::Video ? "video" : "image",
         &Upload::onImageUploaded);
}

void Upload::UploadNextSound() {
    const int n = int(doc_.slide_count());
    // Passes over slides without music. With music on slides 2 and 4 of 4, the index goes from 0
    // to 1 and sends, from 2 to 3 and sends, and at 4 the upload is complete.
    while (uploaded_count_ < n && !DeletionScan::is_music_file(
                                      doc_.slide(std::size_t(uploaded_count_)).child_text("music")))
        ++uploaded_count_;
    if (uploaded_count_ >= n) {
        onSLideshowUploadComplete();
        return;
    }
    const QString file = local_media(doc_.slide(std::size_t(uploaded_count_)).child_text("music"));
    if (file.isEmpty())
        throw std::runtime_error("the music of slide " + std::to_string(uploaded_count_ + 1) +
                                 " is gone");
    send(file, "audio", &Upload::onSoundUploaded);
}

void Upload::onXMLUploaded() {
    // Finished files move into uploaded_mb_, the base to which OnUploadProgress adds the part of
    // the current file.
    uploaded_mb_ = roundoff(uploaded_mb_ + doc_mb_);
    UploadNextImage();
}

void Upload::onImageUploaded() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(uploaded_count_));
    // The size is read before the index moves on, while slide is still the one just sent.
    uploaded_mb_ = roundoff(uploaded_mb_ + recorded_bytes(slide, "path") / MB);
    ++uploaded_count_;
    set_bars(0, -1, {}, all_text_ ? all_text_->text() : QString());
    if (uploaded_count_ < int(doc_.slide_count())) {
        UploadNextImage();
    } else {
        // Back to the first slide for the music round.
        uploaded_count_ = 0;
        UploadNextSound();
    }
}

void Upload::onSoundUploaded() {
    const vimbrel::Element& slide = doc_.slide(std::size_t(uploaded_count_));
    uploaded_mb_ = roundoff(uploaded_mb_ + recorded_bytes(slide, "music") / MB);
    ++uploaded_count_;
    // The end is not tested here, since UploadNextSound does it and also covers remaining slides
    // without music.
    UploadNextSound();
}

// With 3 MB finished, 1 MB of a 4 MB file sent and a target of 8, the bar of the file is 100 wide
// and the bar of the whole upload, at 4 of 8, is 200.
void Upload::OnUploadProgress(qint64 sent, qint64 total) {
    if (upload_canceled_) {
        // Ends here: no later file goes, and no message.
        end_share();
        return;
    }
    const double file_mb = roundoff(double(sent) / MB);
    const double file_total_mb = roundoff(double(total) / MB);
    const double done_mb = roundoff(uploaded_mb_ + file_mb);
    const double target = upload_target_mb_;
    // Bars stay within 0-400 even when the recorded sizes differ from the files sent.
    const int all = bar_width(target > 0 ? done_mb / target : (done_mb > 0 ? 1 : 0));
    const int single = bar_width(double(sent) / double(total));
    set_bars(single, all, mb_text(file_mb) + " / " + mb_text(file_total_mb) + " mb",
             mb_text(done_mb) + " / " + mb_text(target) + " mb");
}

void Upload::OnUploadIOError(const Reply& r) {
    request_.reset();
    // Logs the HTTP status when there is one, otherwise the code of the network error.
    c_.log("IO Error:" + QString::number(r.status ? r.status : int(r.error)));
    c_.log("upload: " + r.error_text);
    share_enabled_ = true;
    if (panel_) panel_->hide();
    c_.Msgbox(IO_FAILED);
}

void Upload::OnUploadSecurityError(const Reply& r) {
    request_.reset();
    if (panel_) panel_->hide();
    c_.Msgbox(SECURITY_FAILED);
    share_enabled_ = true;
    c_.log("Security Error:" + QString::number(r.status));
}

// Reached after the last file and also from NO in AskUpload, where the question is still showing
// and nothing was sent.
void Upload::onSLideshowUploadComplete() {
    request_.reset();
    if (c_.msg.showing()) c_.hideMsgbox();
    if (panel_) panel_->hide();
    share_enabled_ = true;
}

void Upload::CancelUpload() {
    c_.close_page();
    // Only raises the flag; the next progress report sees it and aborts the request through
    // end_share.
    upload_canceled_ = true;
}

}  // namespace vimbrel::editor::online
