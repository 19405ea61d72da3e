// The share button's upload: the existence check (at most two requests), the question, then the
// document, every slide's picture or video and every slide's music, one POST each, with the
// panel `uploader_mc` and its two bars. It holds the chain's state: the share flag, the figures,
// the document being sent, the transfer in flight and the panel's controls.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "document/document.h"
#include "editor/online/context.h"
#include "editor/online/network_client.h"
#include "editor/storage.h"

class QLabel;
class QWidget;

namespace vimbrel::editor::online {

// What sharing asks of the editor.
struct ShareNeeds {
    std::function<User()> profile;
    // Asks for a profile (the register panel).
    std::function<void()> show_register_panel;
    // The slideshow's name (the file name field).
    std::function<QString()> slideshow_name;
    // Stores the current slide and saves the slideshow under its name, silently; whether it
    // was written (an empty slideshow is refused with its own message).
    std::function<bool()> save_silently;
    // The open slideshow.
    std::function<const vimbrel::Document&()> document;
    // Gives the profile its upload key, kept in the profile file; false when it cannot be kept.
    std::function<bool()> ensure_upload_key;
    // The local file an address of a document names, or empty.
    std::function<QString(const std::string& address)> local_file;
    // Opens an address outside the app.
    std::function<void(const QUrl&)> open_url;
};

class Upload {
  public:
    static constexpr const char* UPLOAD_URL = "/vimbrel/users/upload.php";
    static constexpr qint64 MAX_FILE_BYTES = 1024LL * 1024 * 1024;
    static constexpr int BAR_WIDTH = 400;

    // `storage` and `needs` outlive the upload (they are its owner's, the share part's).
    Upload(Context context, const Storage& storage, const ShareNeeds& needs);
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // Adds the panel's filename, bars and texts to `uploader_mc`.
    void build_panel(QWidget* panel);

    void CheckSlideshowShare();
    void CancelUpload();

    // Whether a share may start (none runs).
    bool share_enabled() const { return share_enabled_; }

    // {visible, filename, single_width, all_width, single_text, all_text}
    QJsonObject state() const;

    // Megabyte figures as the texts show them: the shortest decimal form (0.5, 3, 1.234).
    static QString mb_text(double mb);
    // Sum of the slides' size_mb_idx, rounded; a missing value counts 0.
    static double get_cumulative_size(const vimbrel::Document& doc);

  private:
    void ShareSlideshow();
    void ForceUpload();
    void AskUpload();
    void onCancelShare();
    void UploadSlideshow();
    void UploadXML();
    void UploadNextImage();
    void UploadNextSound();
    void onXMLUploaded();
    void onImageUploaded();
    void onSoundUploaded();
    void OnUploadProgress(qint64 sent, qint64 total);
    void OnUploadIOError(const Reply& r);
    void OnUploadSecurityError(const Reply& r);
    void onSLideshowUploadComplete();

    // A refusal of the start naming the slide's file, or empty when every file may go.
    QString check_files();
    // Sends one file; `done` runs when it has arrived.
    void send(const QString& path, const QString& ftype, void (Upload::*done)());
    // Runs a step of the chain as a guarded handler; an unexpected error ends the share.
    void step(const char* name, const std::function<void()>& fn);
    void end_share();
    void set_bars(int single, int all, const QString& single_text, const QString& all_text);
    // The local file of a media address inside private "vimbrel/rsc/", or empty.
    QString local_media(const std::string& address) const;

    Context c_;
    const Storage& storage_;
    const ShareNeeds& needs_;
    bool share_enabled_ = true;
    int retry_check_count_ = 0;
    int uploaded_count_ = 0;
    double uploaded_mb_ = 0, upload_target_mb_ = 0;
    bool upload_canceled_ = false;
    QPointer<QWidget> panel_, single_bar_, all_bar_;
    QPointer<QLabel> filename_, single_text_, all_text_;
    NetworkClient::RequestPtr request_;
    vimbrel::Document doc_;  // the document being sent, as saved at the start
    QString name_, user_dir_;
    double doc_mb_ = 0;
};

}  // namespace vimbrel::editor::online
