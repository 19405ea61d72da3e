// Downloads (the MORE menu's DOWNLOAD page): the catalogue with its three attempts, the page's
// two lists, the download panel `downloader_mc`, and the chain of one download: a music file into
// the documents folder, or a template's document, then every slide's picture, then every slide's
// own music, into private storage. Installing and opening a template are the editor's (given).
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "document/document.h"
#include "editor/online/context.h"
#include "editor/storage.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vimbrel::editor::online {

struct DownloadFigures;
struct DownloadState;

class Downloads : public QObject {
    Q_OBJECT
  public:
    // What a download asks of the editor.
    struct Needs {
        // Stores and lists the arrived template `file` ("NAME.sho") with its document, whose
        // media names are those given in "vimbrel/rsc/"; throws when it is refused.
        std::function<void(const QString& file, vimbrel::Document doc)> install_template;
        // Opens the template installed last (the question's YES).
        std::function<void()> open_template;
        // Gives a list the editor's font and row height.
        std::function<void(QComboBox*)> format_list;
    };

    Downloads(Context context, const Storage& storage, Needs needs, QObject* parent = nullptr);
    ~Downloads() override;

    // The page's DOWNLOAD (its DONE) and CANCEL, made with the other pages.
    void build_page(QWidget* page);
    // The page's lists and connecting text, and the panel's name, bars and texts; `panel` is
    // the download panel made with the main screen.
    void build_controls(QWidget* panel);

    // The page was opened: a fresh round of catalogue attempts.
    void LoadDownloadXML();
    void init_download_xml();
    void DownloadXMLURLLoaded(const QByteArray& text);
    void DownloadXMLError(const QString& code);
    void populate_download_combo();
    void download_category_changed();
    void StartDownload();
    void ItemDownloaded();
    void DownloadNextImage();
    void DownloadNextSound();
    void ImageDownloaded();
    void SoundDownloaded();
    QString get_image_path(int slide) const;
    QString get_sound_path(int slide) const;
    void DownloadProgress(qint64 received, qint64 total);
    void DownloadFailed(const QString& code);
    void CancelDownload();

    // Whether a new download may start (none runs).
    bool download_enabled() const { return download_enabled_; }
    // The panel, the flag and the page's lists, for the actions script's `state`.
    void state(QJsonObject& o) const;
    QComboBox* category_cp() const { return category_cp_; }
    QComboBox* item_cp() const { return item_cp_; }

  private:
    using Arrived = void (Downloads::*)();
    void set_download_page_enabled(bool enabled);
    void show_download_figures(const DownloadFigures& figures);
    void clear_single_figures();
    void fetch_catalogue();
    void fetch_download_file(const QString& address, const QString& label, const QString& target,
                             qint64 limit, Arrived arrived);
    void finish_template();
    // The end of every download (done, failed, refused or cancelled), which removes what did
    // not arrive whole.
    void download_refused(const QString& why);
    void end_download();
    static double media_mb(const vimbrel::Element& slide, const char* child);

    Context c_;
    const Storage& storage_;
    Needs needs_;
    std::unique_ptr<DownloadState> download_;
    // The page's controls and the panel's.
    QWidget* page_ = nullptr;
    QPushButton *done_ = nullptr, *cancel_ = nullptr;
    QComboBox *category_cp_ = nullptr, *item_cp_ = nullptr;
    QLabel* connecting_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel *filename_ = nullptr, *single_text_ = nullptr, *all_text_ = nullptr;
    QWidget *single_bar_ = nullptr, *all_bar_ = nullptr;
    // The download's figures and flags.
    int downloaded_count_ = 0;
    double downloaded_mb_ = 0, download_target_mb_ = 0;
    bool download_canceled_ = false;
    bool download_xml_loaded_ = false;
    int download_xml_attempt_ = 0;
    bool download_enabled_ = true;
    // A template being fetched: its file, folder on the service, document and slide count, and
    // the media file in transfer.
    QString downloading_file_name_, downloading_folder_, downloading_part_name_;
    vimbrel::Document template_xml_;
    int template_len_ = 0;
};

}  // namespace vimbrel::editor::online
