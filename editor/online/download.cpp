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
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/online/download_progress.h"
#include "editor/online/download_state.h"
#include "editor/online/downloads.h"
#include "editor/online/safe_name.h"
#include "editor/online/template_media.h"

namespace vimbrel::editor::online {

namespace {

using Root = Storage::Root;

// The first request counts as one of the three, so it is followed by at most two more.
constexpr int CATALOGUE_ATTEMPTS = 3;

const char* const NO_CONNECTION = "Unable to Connect to Server.";
const char* const FAILED =
    "Download Failed.Possible reasons:<br><br>Server might be down.<br>No internet connectivity.";
const char* const CANNOT_START = "File cannot be downloaded.<br>";

// One path segment of a service address.
QString segment(const QString& part) {
    // A slash is encoded too, so a name stays one segment: "my song.mp3" becomes "my%20song.mp3"
    // and "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// Throws with the reason when `name` (from the catalogue or a template) cannot name a file.
void check_name(const QString& name, const char* what) {
    // unsafe_name gives a reason only for a name it refuses. Throwing lets a caller check several
    // names in a row and leave at the first bad one.
    if (const auto why = unsafe_name(name))
        throw std::runtime_error(QString("The %1 is refused: %2").arg(what, *why).toStdString());
}

}  // namespace

// --- the catalogue --------------------------------------------------------------------------

void Downloads::LoadDownloadXML() {
    // Each call starts a fresh set of attempts; init_download_xml raises the count to 1 before it
    // shows it.
    download_xml_attempt_ = 0;
    c_.guard("init_download_xml", [this] { init_download_xml(); });
}

// Switches the page's button and both lists together, so that nothing can be chosen while the
// catalogue is missing. A widget that is still null is passed over.
void Downloads::set_download_page_enabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(done_), static_cast<QWidget*>(category_cp_),
                       static_cast<QWidget*>(item_cp_)})
        if (w) w->setEnabled(enabled);
}

void Downloads::init_download_xml() {
    ++download_xml_attempt_;
    // A catalogue that was read once is kept with its filled lists, so later openings ask for
    // nothing.
    if (download_xml_loaded_) return;
    set_download_page_enabled(false);
    connecting_->setText("Connecting... (Attempt " + QString::number(download_xml_attempt_) + ")");
    connecting_->show();
    // A request still in flight (the page closed and opened again) answers for this opening.
    if (download_->catalogue_requested) return;
    download_->catalogue_requested = true;
    fetch_catalogue();
}

void Downloads::DownloadXMLURLLoaded(const QByteArray& text) {
    download_->catalogue_requested = false;
    QString why;
    auto catalogue = Catalogue::parse(text, &why);
    if (!catalogue) {
        // The same text would come again: no new attempt, the lists stay disabled, and the
        // page's next opening asks once more.
        c_.log("DownloadXMLURLLoaded:: the catalogue cannot be read: " + why);
        c_.Msgbox(QString(NO_CONNECTION) +
                      "<br><br>The download catalogue cannot be read: " + escape_markup(why),
                  MessageBox::ERROR);
        return;
    }
    download_xml_loaded_ = true;
    // Has to be stored before the lists are filled, as populate_download_combo and
    // download_category_changed read it from here.
    download_->catalogue = std::move(*catalogue);
    populate_download_combo();
    QString error;
    // The lists already work from memory, so a copy that cannot be written is logged and the user
    // is not told.
    if (!storage_.write(Root::Private, "vimbrel/download.xml", text, &error))
        c_.log("DownloadXMLURLLoaded:: " + error);
}

void Downloads::DownloadXMLError(const QString& code) {
    // Cleared before the retry below: while it is set, init_download_xml returns without sending a
    // request.
    download_->catalogue_requested = false;
    c_.log("DownloadXMLError:: " + code);
    if (download_xml_loaded_) return;
    // init_download_xml raises the count. Failures at counts 1 and 2 each start another attempt;
    // at count 3 the test fails and the message is shown, with the lists left disabled.
    if (download_xml_attempt_ < CATALOGUE_ATTEMPTS) {
        init_download_xml();
        return;
    }
    c_.Msgbox(NO_CONNECTION, MessageBox::ERROR);
}

void Downloads::populate_download_combo() {
    set_download_page_enabled(true);
    connecting_->hide();
    QComboBox* categories = category_cp_;
    categories->clear();
    for (const CatalogueEntry& c : download_->catalogue->categories)
        categories->addItem(c.label, c.data);
    needs_.format_list(categories);
    needs_.format_list(item_cp_);
    categories->setCurrentIndex(0);
    // Called directly because the first item added to an empty combo box is already current, so
    // setting index 0 need not signal a change. Without this call the file list could stay empty.
    download_category_changed();
}

void Downloads::download_category_changed() {
    QComboBox* items = item_cp_;
    items->clear();
    const int n = category_cp_->currentIndex();
    // The index is -1 while the category list is empty. The file list has been cleared by then and
    // stays empty.
    if (!download_->catalogue || n < 0 || std::size_t(n) >= download_->catalogue->files.size())
        return;
    // The n-th category element belongs to the n-th category item.
    for (const CatalogueEntry& f : download_->catalogue->files[std::size_t(n)])
        items->addItem(f.label, f.data);
    items->setCurrentIndex(0);
}

// --- one download -------------------------------------------------------------------------

void Downloads::StartDownload() {
    try {
        QComboBox* categories = category_cp_;
        QComboBox* items = item_cp_;
        // A category without files leaves the file list at index -1, so it ends here as well.
        if (!download_xml_loaded_ || categories->currentIndex() < 0 || items->currentIndex() < 0)
            throw std::runtime_error("nothing is chosen");
        const QString category = categories->currentData().toString();
        const QString file = items->currentData().toString();
        // Both names go into the address and the file name also into a path on disk, so they are
        // checked before either is built.
        check_name(category, "category");
        check_name(file, "file name");
        // The ".sho" in the name decides where the file is stored and which steps follow in
        // ItemDownloaded; the category decides only whether the address gets an extra folder.
        const bool is_template = file.contains(".sho");
        QString address = "/vimbrel/download/" + segment(category) + "/";
        if (is_template) {
            downloading_folder_ = remove_first(file, ".sho");
            // Checked again because removing ".sho" makes a new name: a file called just ".sho"
            // would leave an empty one.
            check_name(downloading_folder_, "template folder");
        }
        if (category == Catalogue::TEMPLATES) {
            // A templates entry without ".sho" comes from a folder of its full name.
            address += segment(is_template ? downloading_folder_ : file) + "/";
        }
        // For "party.sho" in the category "templates" the address is
        // "/vimbrel/download/templates/party/party.sho", and the file goes to "vimbrel/party.sho"
        // in private storage.
        address += segment(file);
        // These are the three folders a download writes to: plain files, template documents and
        // template media. They are cleared of old temporary files before the new fetch begins.
        for (const auto& [root, folder] : {std::pair{Root::Documents, "vimbrel/download"},
                                           {Root::Private, "vimbrel"},
                                           {Root::Private, "vimbrel/rsc"}})
            DownloadFile::remove_leftovers(storage_.path(root, folder));
        // The later steps build their addresses and choose their branch from these fields, so they
        // are set before the fetch starts.
        downloading_file_name_ = file;
        download_->category = category;
        download_->fetched.clear();
        const QString target = is_template
                                   ? storage_.path(Root::Private, "vimbrel/" + file)
                                   : storage_.path(Root::Documents, "vimbrel/download/" + file);
        fetch_download_file(address, file, target,
                            is_template ? DownloadState::TEMPLATE_LIMIT : DownloadFile::MAX_BYTES,
                            &Downloads::ItemDownloaded);
        downloaded_mb_ = 0;
        // -1 stands until ItemDownloaded has added up the template's sizes; a plain file keeps it
        // to the end.
        download_target_mb_ = -1;
        download_canceled_ = false;
        show_download_figures({});
        filename_->setText("DOWNLOADING " + file);
        download_enabled_ = false;
        panel_->show();
        panel_->raise();
    } catch (const std::exception& e) {
        // Also reached when the fetch itself cannot start, so whatever was already set up is
        // undone and a new download is allowed again.
        end_download();
        c_.log("StartDownload:: " + QString::fromStdString(e.what()));
        c_.Msgbox(CANNOT_START + escape_markup(QString::fromStdString(e.what())),
                  MessageBox::ERROR);
    }
}

void Downloads::ItemDownloaded() {
    // Ownership moves to this function, so the next fetch can use download_->file. For a plain
    // file it also keeps the object alive past end_download, and target() can still be read for
    // the message.
    std::unique_ptr<DownloadFile> file = std::move(download_->file);
    if (!downloading_file_name_.contains(".sho")) {
        QString error;
        if (!file->commit(&error)) throw std::runtime_error(error.toStdString());
        end_download();
        QString url = QUrl::fromLocalFile(file->target()).toString();
        const QString mnt = QStringLiteral("file:///mnt/");
        if (url.startsWith(mnt)) url.remove(0, mnt.size());
        c_.Msgbox("File downloaded at:<br>" + escape_markup(url), MessageBox::NOTIFY);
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
        // Adds the context to the parser's message and turns it into the same kind of error as the
        // other failures here.
        throw std::runtime_error(std::string("the template cannot be read: ") + e.what());
    }
    // Every media name becomes a file in "vimbrel/rsc/": all are checked before any is fetched.
    for (std::size_t n = 0; n < doc.slide_count(); ++n) {
        const vimbrel::Element& slide = doc.slide(n);
        check_name(QString::fromStdString(slide.child_attr("path", "name")), "picture name");
        // Only music that is a file is fetched, by the same test as in get_sound_path, so other
        // slides need no usable music name.
        if (DeletionScan::is_music_file(slide.child_text("music")))
            check_name(QString::fromStdString(slide.child_attr("music", "name")), "music name");
    }
    // Taken over only after every name has passed, so a refused template does not replace the one
    // held here.
    template_xml_ = std::move(doc);
    template_len_ = int(template_xml_.slide_count());
    // The document must be the first entry: finish_template starts its media loop at 1 and commits
    // the front entry last. It belongs to no slide, hence -1 and the null element.
    download_->fetched.push_back({std::move(file), -1, nullptr});
    // -1 means that no slide has been fetched yet; DownloadNextImage moves on to slide 0 and adds
    // no size.
    downloaded_count_ = -1;
    double total = 0;
    for (const vimbrel::Element& slide : template_xml_.root().children) {
        // A size that is negative, infinite or not a number is left out, since a single NaN would
        // spoil the whole sum. Sizes of 1.5, -2 and 0.5 give 2.
        const double mb = vimbrel::parse_number(slide.child_attr("indices", "size_mb_idx"), 0);
        if (std::isfinite(mb) && mb > 0) total += mb;
    }
    download_target_mb_ = vimbrel::Helper::roundoff(total);
    show_download_figures({});
    DownloadNextImage();
}

QString Downloads::get_image_path(int slide) const {
    return "/vimbrel/download/" + segment(download_->category) + "/" +
           segment(downloading_folder_) + "/" +
           segment(QString::fromStdString(
               template_xml_.slide(std::size_t(slide)).child_attr("path", "name")));
}

QString Downloads::get_sound_path(int slide) const {
    const vimbrel::Element& s = template_xml_.slide(std::size_t(slide));
    const std::string music = s.child_text("music");
    // The plain text goes back instead of an address, so the same test in DownloadNextSound fails
    // and the slide is skipped.
    if (!DeletionScan::is_music_file(music)) return QString::fromStdString(music);
    return "/vimbrel/download/" + segment(download_->category) + "/" +
           segment(downloading_folder_) + "/" +
           segment(QString::fromStdString(s.child_attr("music", "name")));
}

// One step of the picture chain: it counts the picture that has just arrived, then fetches the
// next one, and ImageDownloaded calls it again. With 2 slides the count goes -1, 0, 1, 2; at 2 it
// is set back to -1 and the music chain begins. A template without slides passes straight through.
void Downloads::DownloadNextImage() {
    if (downloaded_count_ >= 0)
        downloaded_mb_ += media_mb(template_xml_.slide(std::size_t(downloaded_count_)), "path");
    ++downloaded_count_;
    if (downloaded_count_ < template_len_) {
        const vimbrel::Element& slide = template_xml_.slide(std::size_t(downloaded_count_));
        downloading_part_name_ = QString::fromStdString(slide.child_attr("path", "name"));
        fetch_download_file(get_image_path(downloaded_count_), downloading_part_name_,
                            storage_.path(Root::Private, "vimbrel/rsc/" + downloading_part_name_),
                            DownloadFile::MAX_BYTES, &Downloads::ImageDownloaded);
        clear_single_figures();
        return;
    }
    downloaded_count_ = -1;
    DownloadNextSound();
}

void Downloads::ImageDownloaded() {
    // The file is kept under its temporary name, with the slide and the element it belongs to, so
    // that finish_template can change the name there.
    download_->fetched.push_back({std::move(download_->file), downloaded_count_, "path"});
    DownloadNextImage();
}

// Works like DownloadNextImage, but the loop passes over slides without a music file. If only
// slides 0 and 2 of 3 have one, slide 0 is fetched, 1 is skipped, 2 is fetched, and the count of 3
// leads to finish_template.
void Downloads::DownloadNextSound() {
    // The count still stands at the slide whose music has just arrived, so its size is added
    // before moving on. Skipped slides never get here and add nothing.
    if (downloaded_count_ >= 0)
        downloaded_mb_ += media_mb(template_xml_.slide(std::size_t(downloaded_count_)), "music");
    ++downloaded_count_;
    while (downloaded_count_ < template_len_) {
        const vimbrel::Element& slide = template_xml_.slide(std::size_t(downloaded_count_));
        const QString address = get_sound_path(downloaded_count_);
        if (!DeletionScan::is_music_file(address.toStdString())) {
            ++downloaded_count_;  // no music of its own: skipped at once
            continue;
        }
        downloading_part_name_ = QString::fromStdString(slide.child_attr("music", "name"));
        fetch_download_file(address, downloading_part_name_,
                            storage_.path(Root::Private, "vimbrel/rsc/" + downloading_part_name_),
                            DownloadFile::MAX_BYTES, &Downloads::SoundDownloaded);
        clear_single_figures();
        return;
    }
    finish_template();
}

void Downloads::SoundDownloaded() {
    download_->fetched.push_back({std::move(download_->file), downloaded_count_, "music"});
    DownloadNextSound();
}

void Downloads::finish_template() {
    // The media first, the document last: a template whose files could not all be put in
    // place is never listed. A media name that another slideshow's different file holds in
    // "vimbrel/rsc/" gets a numbered name, in the template too; a name the template uses on
    // several slides goes to the same file.
    auto& fetched = download_->fetched;
    if (fetched.empty()) throw std::runtime_error("the template has not arrived");
    const QString rsc = storage_.path(Root::Private, "vimbrel/rsc");
    // Keeps the choice made at a name's first use. If slides 0 and 4 both use "a.jpg", the second
    // does not look for a name again, where it would meet the file the first has just put there.
    QMap<QString, QString> placed;  // name in the template -> name in "vimbrel/rsc/"
    QString error;
    for (std::size_t n = 1; n < fetched.size(); ++n) {
        DownloadFile& f = *fetched[n].file;
        vimbrel::Element* element =
            template_xml_.slide(std::size_t(fetched[n].slide)).child(fetched[n].element);
        const QString name = QString::fromStdString(element->attr_or("name"));
        // Comes before media_name_in, which is given the path of the temporary file and needs it
        // complete.
        if (!f.finish(&error)) throw std::runtime_error(error.toStdString());
        if (!placed.contains(name)) placed[name] = media_name_in(rsc, name, f.temporary());
        const QString given = placed[name];
        if (given.isEmpty())
            throw std::runtime_error("no free name for " + name.toStdString() + " in vimbrel/rsc");
        if (given != name) {
            c_.log("finish_template:: " + name + " is another slideshow's; the template's is " +
                   given);
            // Changes template_xml_ itself, which is what install_template receives below, so the
            // slide points to the file under its new name.
            element->set_attr("name", given.toStdString());
        }
        f.set_target(rsc + "/" + given);
        if (!f.commit(&error)) throw std::runtime_error(error.toStdString());
    }
    if (!fetched.front().file->commit(&error)) throw std::runtime_error(error.toStdString());
    // Only after the last commit, because it empties the list that `fetched` refers to. The file
    // name and template_xml_ are not touched and are still used below.
    end_download();
    needs_.install_template(downloading_file_name_, template_xml_);
    c_.Msgbox("Download Complete.<br><br> TEMPLATE " + escape_markup(downloading_file_name_) +
                  " has been installed. Do you want to load it now?",
              MessageBox::QUESTION, "YES", "NO THANKS");
    // Set after the box is shown. Opening the template runs as a guarded handler of its own, so an
    // error there is logged under "OpenTemplate".
    c_.msg.on_ok([this] { c_.guard("OpenTemplate", [this] { needs_.open_template(); }); });
    c_.msg.on_cancel([this] { c_.hideMsgbox(); });
}

double Downloads::media_mb(const vimbrel::Element& slide, const char* child) {
    // The attribute is in bytes: 3145728 gives 3 MB. A size that is not finite or not above zero
    // counts as 0, so the overall progress never goes backwards.
    const double bytes = vimbrel::parse_number(slide.child_attr(child, "size"), 0);
    return std::isfinite(bytes) && bytes > 0 ? bytes / (1024.0 * 1024.0) : 0;
}

// Resets the bar and text of the single file when the next one starts; the figures for the whole
// download stay.
void Downloads::clear_single_figures() {
    single_bar_->resize(0, single_bar_->height());
    single_text_->clear();
}

// --- progress, failure, cancel --------------------------------------------------------------

void Downloads::DownloadProgress(qint64 received, qint64 total) {
    // CancelDownload only sets a flag, and the download is ended here at the next progress report.
    // No message box is shown, as the user asked for it.
    if (download_canceled_) {
        c_.log("DownloadProgress:: cancelled");
        end_download();
        return;
    }
    // Refuses by the announced size, without waiting for that much data to arrive.
    if (total > DownloadFile::MAX_BYTES) {
        download_refused(DownloadFile::too_large(download_->file_label));
        return;
    }
    // The megabytes of the files already finished go in with this file's bytes, so the overall
    // figures continue from one file to the next.
    show_download_figures(download_figures(received, total, downloaded_mb_, download_target_mb_));
}

// The user sees only the general text; the code goes to the log. download_refused is for failures
// whose reason the user can be told.
void Downloads::DownloadFailed(const QString& code) {
    end_download();
    c_.log("DownloadFailed::" + code);
    c_.Msgbox(FAILED, MessageBox::ERROR);
}

void Downloads::download_refused(const QString& why) {
    end_download();
    c_.log("DownloadFailed::" + why);
    c_.Msgbox("Download Failed.<br><br>" + escape_markup(why), MessageBox::ERROR);
}

void Downloads::CancelDownload() {
    download_canceled_ = true;
}

// The common end of success, failure, refusal and cancel. It may run when no download is active,
// as after a refused name in StartDownload.
void Downloads::end_download() {
    ++download_->serial;
    // The function is taken out before it is called, so if aborting leads back here it is not
    // called twice. The serial has already gone up by then.
    if (auto abort = std::exchange(download_->abort, {})) abort();
    download_->file.reset();     // removes its temporary file
    download_->fetched.clear();  // and those not committed
    downloaded_count_ = -1;
    download_enabled_ = true;
    if (panel_) panel_->hide();
}

}  // namespace vimbrel::editor::online
