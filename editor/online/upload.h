// The share button's upload: the existence check (at most two requests), the question, then the
// document, every slide's picture or video and every slide's music, one POST each, with the
// panel `uploader_mc` and its two bars. The product's fields (share_enabled, uploaded_mb, ...)
// live in EditorMain; this object holds the chain's own state: the document being sent, the
// transfer in flight and the panel's controls.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "document/document.h"
#include "editor/online/network_client.h"

class QLabel;
class QWidget;

namespace vimbrel::editor {
class EditorMain;
}

namespace vimbrel::editor::online {

class Upload {
  public:
    static constexpr const char* UPLOAD_URL = "/vimbrel/users/upload.php";
    static constexpr qint64 MAX_FILE_BYTES = 1024LL * 1024 * 1024;
    static constexpr int BAR_WIDTH = 400;

    // Adds the panel's filename, bars and texts to `uploader_mc`.
    explicit Upload(EditorMain& editor);
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    void CheckSlideshowShare();
    void CancelUpload();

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

    EditorMain& e_;
    QPointer<QWidget> panel_, single_bar_, all_bar_;
    QPointer<QLabel> filename_, single_text_, all_text_;
    NetworkClient::RequestPtr request_;
    vimbrel::Document doc_;  // the document being sent, as saved at the start
    QString name_, user_dir_;
    double doc_mb_ = 0;
};

}  // namespace vimbrel::editor::online
