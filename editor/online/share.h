// The SHARE page and the share button: the page's five link buttons (each opens its address
// outside the app) and the upload that the share button starts.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <array>
#include <memory>

#include "editor/online/context.h"
#include "editor/online/upload.h"

class QPushButton;

namespace vimbrel::editor::online {

class Share : public QObject {
    Q_OBJECT
  public:
    Share(Context context, const Storage& storage, ShareNeeds needs, QObject* parent = nullptr);
    ~Share() override;

    // The link buttons on the SHARE page.
    void build_page(QWidget* page);
    // The upload panel's texts and bars on `uploader_mc`.
    void build_panel(QWidget* panel);

    void CheckSlideshowShare() { upload_->CheckSlideshowShare(); }
    void CancelUpload() { upload_->CancelUpload(); }
    void on_facebook_btn();
    void on_twitter_btn();
    void on_email_btn();
    void on_other_btn();
    void on_embed_btn();

    bool share_enabled() const { return upload_->share_enabled(); }
    // The upload panel, for the actions script's `state`.
    QJsonObject upload_state() const { return upload_->state(); }

  private:
    void open(const QUrl& link);

    Context c_;
    ShareNeeds needs_;
    std::unique_ptr<Upload> upload_;
    QPushButton *facebook_btn_ = nullptr, *twitter_btn_ = nullptr, *email_btn_ = nullptr,
                *other_btn_ = nullptr, *embed_btn_ = nullptr;
};

}  // namespace vimbrel::editor::online
