// Downloads (the MORE menu's DOWNLOAD page): the catalogue with its three attempts, the two
// lists, and the chain of one download: a music file into the documents folder, or a template's
// document, then every slide's picture, then every slide's own music, into private storage.
// Every file is streamed into a hidden temporary file; a template's files are renamed into place
// only once all of them have arrived, so a failed or cancelled download leaves nothing behind.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "document/document.h"
#include "editor/deletion_scan.h"
#include "editor/editor_main.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/online/download_progress.h"
#include "editor/online/download_state.h"
#include "editor/online/safe_name.h"
#include "editor/online/template_media.h"

namespace vimbrel::editor {

namespace {

using Root = Storage::Root;
using online::DownloadFile;

constexpr int CATALOGUE_ATTEMPTS = 3;
using online::DownloadState;

const char* const NO_CONNECTION = "Unable to Connect to Server.";
const char* const FAILED =
    "Download Failed.Possible reasons:<br><br>Server might be down.<br>No internet connectivity.";
const char* const CANNOT_START = "File cannot be downloaded.<br>";

// One path segment of a service address.
QString segment(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// Throws with the reason when `name` (from the catalogue or a template) cannot name a file.
void check_name(const QString& name, const char* what) {
    if (const auto why = online::unsafe_name(name))
        throw std::runtime_error(QString("The %1 is refused: %2").arg(what, *why).toStdString());
}

}  // namespace

// --- the catalogue --------------------------------------------------------------------------

void EditorMain::LoadDownloadXML() {
    guard("init_download_xml", [this] { init_download_xml(); });
}

void EditorMain::set_download_page_enabled(bool enabled) {
    for (const char* name :
         {"download_pg_mc.done", "download_pg_mc.category_cp", "download_pg_mc.item_cp"})
        if (QWidget* w = control(name)) w->setEnabled(enabled);
}

void EditorMain::init_download_xml() {
    ++download_xml_attempt;
    if (download_xml_loaded) return;
    set_download_page_enabled(false);
    if (auto* connecting = ctl<QLabel>("download_pg_mc.connecting")) {
        connecting->setText("Connecting... (Attempt " + QString::number(download_xml_attempt) +
                            ")");
        connecting->show();
    }
    // A request still in flight (the page closed and opened again) answers for this opening.
    if (download_->catalogue_requested) return;
    download_->catalogue_requested = true;
    fetch_catalogue();
}

void EditorMain::DownloadXMLURLLoaded(const QByteArray& text) {
    download_->catalogue_requested = false;
    QString why;
    auto catalogue = online::Catalogue::parse(text, &why);
    if (!catalogue) {
        // The same text would come again: no new attempt, the lists stay disabled, and the
        // page's next opening asks once more.
        log("DownloadXMLURLLoaded:: the catalogue cannot be read: " + why);
        Msgbox(QString(NO_CONNECTION) +
                   "<br><br>The download catalogue cannot be read: " + escape_markup(why),
               ERROR);
        return;
    }
    download_xml_loaded = true;
    download_->catalogue = std::move(*catalogue);
    populate_download_combo();
    QString error;
    if (!storage_.write(Root::Private, "vimbrel/download.xml", text, &error))
        log("DownloadXMLURLLoaded:: " + error);
}

void EditorMain::DownloadXMLError(const QString& code) {
    download_->catalogue_requested = false;
    log("DownloadXMLError:: " + code);
    if (download_xml_loaded) return;
    if (download_xml_attempt < CATALOGUE_ATTEMPTS) {
        init_download_xml();
        return;
    }
    Msgbox(NO_CONNECTION, ERROR);
}

void EditorMain::populate_download_combo() {
    set_download_page_enabled(true);
    if (QWidget* connecting = control("download_pg_mc.connecting")) connecting->hide();
    auto* categories = ctl<QComboBox>("download_pg_mc.category_cp");
    categories->clear();
    for (const online::CatalogueEntry& c : download_->catalogue->categories)
        categories->addItem(c.label, c.data);
    FormatCombobox(categories);
    FormatCombobox(ctl<QComboBox>("download_pg_mc.item_cp"));
    categories->setCurrentIndex(0);
    download_category_changed();
}

void EditorMain::download_category_changed() {
    auto* items = ctl<QComboBox>("download_pg_mc.item_cp");
    items->clear();
    const int n = ctl<QComboBox>("download_pg_mc.category_cp")->currentIndex();
    if (!download_->catalogue || n < 0 || std::size_t(n) >= download_->catalogue->files.size())
        return;
    // The n-th category element belongs to the n-th category item.
    for (const online::CatalogueEntry& f : download_->catalogue->files[std::size_t(n)])
        items->addItem(f.label, f.data);
    items->setCurrentIndex(0);
}

// --- one download -------------------------------------------------------------------------

void EditorMain::StartDownload() {
    try {
        auto* categories = ctl<QComboBox>("download_pg_mc.category_cp");
        auto* items = ctl<QComboBox>("download_pg_mc.item_cp");
        if (!download_xml_loaded || categories->currentIndex() < 0 || items->currentIndex() < 0)
            throw std::runtime_error("nothing is chosen");
        const QString category = categories->currentData().toString();
        const QString file = items->currentData().toString();
        check_name(category, "category");
        check_name(file, "file name");
        const bool is_template = file.contains(".sho");
        QString address = "/vimbrel/download/" + segment(category) + "/";
        if (is_template) {
            downloading_folder = remove_first(file, ".sho");
            check_name(downloading_folder, "template folder");
        }
        if (category == online::Catalogue::TEMPLATES) {
            // A templates entry without ".sho" comes from a folder of its full name.
            address += segment(is_template ? downloading_folder : file) + "/";
        }
        address += segment(file);
        for (const auto& [root, folder] : {std::pair{Root::Documents, "vimbrel/download"},
                                           {Root::Private, "vimbrel"},
                                           {Root::Private, "vimbrel/rsc"}})
            DownloadFile::remove_leftovers(storage_.path(root, folder));
        downloading_file_name = file;
        download_->category = category;
        download_->fetched.clear();
        const QString target = is_template
                                   ? storage_.path(Root::Private, "vimbrel/" + file)
                                   : storage_.path(Root::Documents, "vimbrel/download/" + file);
        fetch_download_file(address, file, target,
                            is_template ? DownloadState::TEMPLATE_LIMIT : DownloadFile::MAX_BYTES,
                            &EditorMain::ItemDownloaded);
        downloaded_mb = 0;
        download_target_mb = -1;
        download_canceled = false;
        show_download_figures({});
        if (auto* name = ctl<QLabel>("downloader_mc.filename"))
            name->setText("DOWNLOADING " + file);
        download_enabled = false;
        QWidget* panel = control("downloader_mc");
        panel->show();
        panel->raise();
    } catch (const std::exception& e) {
        end_download();
        log("StartDownload:: " + QString::fromStdString(e.what()));
        Msgbox(CANNOT_START + escape_markup(QString::fromStdString(e.what())), ERROR);
    }
}

void EditorMain::ItemDownloaded() {
    std::unique_ptr<DownloadFile> file = std::move(download_->file);
    if (!downloading_file_name.contains(".sho")) {
        QString error;
        if (!file->commit(&error)) throw std::runtime_error(error.toStdString());
        end_download();
        QString url = QUrl::fromLocalFile(file->target()).toString();
        const QString mnt = QStringLiteral("file:///mnt/");
        if (url.startsWith(mnt)) url.remove(0, mnt.size());
        Msgbox("File downloaded at:<br>" + escape_markup(url), NOTIFY);
        return;
    }
    // A template: its document is read from the temporary file, checked, and kept there until
    // its media have arrived.
    QString error;
    if (!file->finish(&error)) throw std::runtime_error(error.toStdString());
    QFile in(file->temporary());
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the template");
    const QByteArray text = in.readAll();
    in.close();
    vimbrel::Document doc;
    try {
        doc =
            vimbrel::Document::parse(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const vimbrel::ParseError& e) {
        throw std::runtime_error(std::string("the template cannot be read: ") + e.what());
    }
    // Every media name becomes a file in "vimbrel/rsc/": all are checked before any is fetched.
    for (std::size_t n = 0; n < doc.slide_count(); ++n) {
        const vimbrel::Element& slide = doc.slide(n);
        check_name(QString::fromStdString(slide.child_attr("path", "name")), "picture name");
        if (DeletionScan::is_music_file(slide.child_text("music")))
            check_name(QString::fromStdString(slide.child_attr("music", "name")), "music name");
    }
    template_xml = std::move(doc);
    template_len = int(template_xml.slide_count());
    download_->fetched.push_back({std::move(file), -1, nullptr});
    downloaded_count = -1;
    double total = 0;
    for (const vimbrel::Element& slide : template_xml.root().children) {
        const double mb = vimbrel::parse_number(slide.child_attr("indices", "size_mb_idx"), 0);
        if (std::isfinite(mb) && mb > 0) total += mb;
    }
    download_target_mb = vimbrel::Helper::roundoff(total);
    show_download_figures({});
    DownloadNextImage();
}

QString EditorMain::get_image_path(int slide) const {
    return "/vimbrel/download/" + segment(download_->category) + "/" + segment(downloading_folder) +
           "/" +
           segment(QString::fromStdString(
               template_xml.slide(std::size_t(slide)).child_attr("path", "name")));
}

QString EditorMain::get_sound_path(int slide) const {
    const vimbrel::Element& s = template_xml.slide(std::size_t(slide));
    const std::string music = s.child_text("music");
    if (!DeletionScan::is_music_file(music)) return QString::fromStdString(music);
    return "/vimbrel/download/" + segment(download_->category) + "/" + segment(downloading_folder) +
           "/" + segment(QString::fromStdString(s.child_attr("music", "name")));
}

void EditorMain::DownloadNextImage() {
    if (downloaded_count >= 0)
        downloaded_mb += media_mb(template_xml.slide(std::size_t(downloaded_count)), "path");
    ++downloaded_count;
    if (downloaded_count < template_len) {
        const vimbrel::Element& slide = template_xml.slide(std::size_t(downloaded_count));
        downloading_part_name = QString::fromStdString(slide.child_attr("path", "name"));
        fetch_download_file(get_image_path(downloaded_count), downloading_part_name,
                            storage_.path(Root::Private, "vimbrel/rsc/" + downloading_part_name),
                            DownloadFile::MAX_BYTES, &EditorMain::ImageDownloaded);
        clear_single_figures();
        return;
    }
    downloaded_count = -1;
    DownloadNextSound();
}

void EditorMain::ImageDownloaded() {
    download_->fetched.push_back({std::move(download_->file), downloaded_count, "path"});
    DownloadNextImage();
}

void EditorMain::DownloadNextSound() {
    if (downloaded_count >= 0)
        downloaded_mb += media_mb(template_xml.slide(std::size_t(downloaded_count)), "music");
    ++downloaded_count;
    while (downloaded_count < template_len) {
        const vimbrel::Element& slide = template_xml.slide(std::size_t(downloaded_count));
        const QString address = get_sound_path(downloaded_count);
        if (!DeletionScan::is_music_file(address.toStdString())) {
            ++downloaded_count;  // no music of its own: skipped at once
            continue;
        }
        downloading_part_name = QString::fromStdString(slide.child_attr("music", "name"));
        fetch_download_file(address, downloading_part_name,
                            storage_.path(Root::Private, "vimbrel/rsc/" + downloading_part_name),
                            DownloadFile::MAX_BYTES, &EditorMain::SoundDownloaded);
        clear_single_figures();
        return;
    }
    finish_template();
}

void EditorMain::SoundDownloaded() {
    download_->fetched.push_back({std::move(download_->file), downloaded_count, "music"});
    DownloadNextSound();
}

void EditorMain::finish_template() {
    // The media first, the document last: a template whose files could not all be put in
    // place is never listed. A media name that another slideshow's different file holds in
    // "vimbrel/rsc/" gets a numbered name, in the template too; a name the template uses on
    // several slides goes to the same file.
    auto& fetched = download_->fetched;
    if (fetched.empty()) throw std::runtime_error("the template has not arrived");
    const QString rsc = storage_.path(Root::Private, "vimbrel/rsc");
    QMap<QString, QString> placed;  // name in the template -> name in "vimbrel/rsc/"
    QString error;
    for (std::size_t n = 1; n < fetched.size(); ++n) {
        DownloadFile& f = *fetched[n].file;
        vimbrel::Element* element =
            template_xml.slide(std::size_t(fetched[n].slide)).child(fetched[n].element);
        const QString name = QString::fromStdString(element->attr_or("name"));
        if (!f.finish(&error)) throw std::runtime_error(error.toStdString());
        if (!placed.contains(name)) placed[name] = online::media_name_in(rsc, name, f.temporary());
        const QString given = placed[name];
        if (given.isEmpty())
            throw std::runtime_error("no free name for " + name.toStdString() + " in vimbrel/rsc");
        if (given != name) {
            log("finish_template:: " + name + " is another slideshow's; the template's is " +
                given);
            element->set_attr("name", given.toStdString());
        }
        f.set_target(rsc + "/" + given);
        if (!f.commit(&error)) throw std::runtime_error(error.toStdString());
    }
    if (!fetched.front().file->commit(&error)) throw std::runtime_error(error.toStdString());
    end_download();
    install_template_file();
    Msgbox("Download Complete.<br><br> TEMPLATE " + escape_markup(downloading_file_name) +
               " has been installed. Do you want to load it now?",
           QUESTION, "YES", "NO THANKS");
    msg_->on_ok([this] { guard("OpenTemplate", [this] { OpenTemplate(); }); });
    msg_->on_cancel([this] { hideMsgbox(); });
}

double EditorMain::media_mb(const vimbrel::Element& slide, const char* child) {
    const double bytes = vimbrel::parse_number(slide.child_attr(child, "size"), 0);
    return std::isfinite(bytes) && bytes > 0 ? bytes / (1024.0 * 1024.0) : 0;
}

void EditorMain::clear_single_figures() {
    if (QWidget* b = control("downloader_mc.single_file_progress")) b->resize(0, b->height());
    if (auto* l = ctl<QLabel>("downloader_mc.single_file_progress_text")) l->clear();
}

// --- progress, failure, cancel --------------------------------------------------------------

void EditorMain::DownloadProgress(qint64 received, qint64 total) {
    if (download_canceled) {
        log("DownloadProgress:: cancelled");
        end_download();
        return;
    }
    if (total > DownloadFile::MAX_BYTES) {
        download_refused(DownloadFile::too_large(download_->file_label));
        return;
    }
    show_download_figures(
        online::download_figures(received, total, downloaded_mb, download_target_mb));
}

void EditorMain::DownloadFailed(const QString& code) {
    end_download();
    log("DownloadFailed::" + code);
    Msgbox(FAILED, ERROR);
}

void EditorMain::download_refused(const QString& why) {
    end_download();
    log("DownloadFailed::" + why);
    Msgbox("Download Failed.<br><br>" + escape_markup(why), ERROR);
}

void EditorMain::CancelDownload() {
    download_canceled = true;
}

void EditorMain::end_download() {
    ++download_->serial;
    if (auto abort = std::exchange(download_->abort, {})) abort();
    download_->file.reset();     // removes its temporary file
    download_->fetched.clear();  // and those not committed
    downloaded_count = -1;
    download_enabled = true;
    if (QWidget* panel = control("downloader_mc")) panel->hide();
}

}  // namespace vimbrel::editor
