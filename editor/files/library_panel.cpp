// The tile panel: the slideshow library (open, new, delete) and the downloads music library.
#include "editor/files/files_side.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "editor/deletion_scan.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

namespace {

using Root = Storage::Root;

const char* const CORRUPT = "File is corrupt!<br><br>Lets try another one.";
const char* const LOGO = "helpers/vimbrel_logo.png";
const char* const DOWNLOADS = "vimbrel/download";

// Zero-based index of the last page. The division is done in double so that a part-filled page
// counts: 11 items at 10 a page give ceil(1.1) - 1 = 1, and exactly 10 give 0. No items give -1,
// so page 0 offers no next page.
int last_page(int count, int page_size) {
    return int(std::ceil(double(count) / page_size)) - 1;
}

// Takes off one ending only, and only in lower case. Thumbnails are saved under the name without
// ".sho", so each thumbnail path is built through this.
QString without_sho(QString label) {
    if (label.endsWith(".sho")) label.chop(4);
    return label;
}

}  // namespace

// Replaces whatever the list shows with a fixed grid, filled row by row. There is no layout: each
// tile is placed by its index, so columns must not be zero.
void FilesSide::fill_tiles(const QList<std::pair<QString, QString>>& tiles, int columns,
                           QSize size) {
    // Unparenting takes the old tiles off the list at once, before the new ones are laid over the
    // same spots; the objects themselves are freed later by the event loop.
    for (QWidget* old : tile_list_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Wide tiles get the label next to the picture. Slideshow tiles of 160x140 fail the test (160
    // against 280) and get a 148x104 icon above the text; music tiles of 400x70 pass it (400
    // against 140) and get a 60x60 icon.
    const bool beside = size.width() > size.height() * 2;
    for (int n = 0; n < tiles.size(); ++n) {
        const auto& [label, picture] = tiles[n];
        auto* tile = new QToolButton(tile_list_);
        tile->setObjectName("tile");
        tile->setText(label);
        tile->setAccessibleName(label);
        tile->setToolButtonStyle(beside ? Qt::ToolButtonTextBesideIcon
                                        : Qt::ToolButtonTextUnderIcon);
        const QSize icon = beside ? QSize(size.height() - 10, size.height() - 10)
                                  : QSize(size.width() - 12, size.height() - 36);
        tile->setIcon(
            QIcon(QPixmap(picture).scaled(icon, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        tile->setIconSize(icon);
        // With 5 columns of 160x140, the sixth tile (n = 5) lands at x = 0, y = 140.
        tile->setGeometry((n % columns) * size.width(), (n / columns) * size.height(), size.width(),
                          size.height());
        tile->setStyleSheet("color: white; background: transparent;");
        // The handler needs a string of its own: label refers into the caller's list, which is
        // gone by the time of a tap.
        const QString tapped = label;
        connect(tile, &QToolButton::clicked, this, [this, tapped] { tap_tile(tapped); });
        tile->show();
    }
}

// Both libraries share the same tiles, so the visibility flags decide what a tap means. With
// neither flag set a tap does nothing.
void FilesSide::tap_tile(const QString& label) {
    if (is_library_visible_)
        hooks_.guard("OnMusicSelectedFromLib", [&] { OnMusicSelectedFromLib(label); });
    else if (is_tilelist_visible_)
        hooks_.guard("OnSlideshowSelected", [&] { OnSlideshowSelected(label); });
}

namespace {

// A fresh tile list over the tile panel, below the panel's buttons.
QWidget* make_tile_list(QWidget* panel) {
    auto* list = new QWidget(panel);
    list->setObjectName("myTileList");
    // Exactly one full page of either kind: three rows of five 160x140 tiles, or six rows of two
    // 400x70 tiles. A change to the tile sizes or page sizes has to be matched here.
    list->setGeometry(0, 0, 800, 420);
    list->show();
    list->lower();
    return list;
}

// Off the panel at once (a tap on one of its tiles may still be running), deleted later.
void discard(QPointer<QWidget>& list) {
    if (!list) return;
    list->setParent(nullptr);
    list->deleteLater();
    // The QPointer would only clear itself once the widget is really deleted; clearing it now lets
    // later checks of the list see that there is none.
    list = nullptr;
}

}  // namespace

void FilesSide::ShowTileList() {
    // One library at a time: the flags tell which one the panel shows.
    is_tilelist_visible_ = true;
    is_library_visible_ = false;
    // Delete mode must not survive a reopening, or the next tap would ask to delete instead of
    // opening.
    EndDeleteMode();
    if (!slide_list_->exists()) {
        Msgbox("No Files Found!<br><br>Lets create one!", MessageBox::ERROR);
        return;
    }
    discard(tile_list_);
    tile_list_ = make_tile_list(tile_panel_);
    tile_pg_ = 0;
    // One more than the number of entries, because slideshow positions count from 1: 7 entries
    // give 8, and positions 1 to 7 are valid. The music library stores the plain count in the same
    // field, so slideshow paging subtracts 1 and music paging does not.
    tile_len_ = int(slide_list_->entries().size()) + 1;
    populate_tilelist(0);
    tile_panel_->show();
    tile_panel_->raise();
}

void FilesSide::populate_tilelist(int pg) {
    const QStringList entries = slide_list_->entries();
    QList<std::pair<QString, QString>> tiles;
    for (int position = pg * TILE_PAGE + 1; position <= pg * TILE_PAGE + TILE_PAGE; ++position) {
        // Two limits: tile_len_ dates from when the panel was opened, while the entries are read
        // afresh for each page and may have become fewer.
        if (position >= tile_len_ || position - 1 >= entries.size()) break;
        const QString& label = entries[position - 1];
        const QString thumb = "vimbrel/" + without_sho(label) + "__thumb.jpg";
        // A label that is not a plain file name is never looked up in storage; it gets the logo,
        // as does a slideshow without a thumbnail.
        tiles.append({label, plain_file_name(label) && storage_.exists(Root::Private, thumb)
                                 ? storage_.path(Root::Private, thumb)
                                 : storage_.path(Root::Application, LOGO)});
    }
    if (tile_list_) fill_tiles(tiles, 5, QSize(160, 140));
    next_btn_->setVisible(pg < last_page(tile_len_ - 1, TILE_PAGE));
    prev_btn_->setVisible(pg > 0);
    new_file_btn_->show();
    delete_file_btn_->show();
}

// The limit is checked here as well as in the button's visibility, so tile_pg_ cannot run past the
// last page. The page is advanced before it is drawn.
void FilesSide::next_tiles() {
    if (is_library_visible_) {
        if (tile_pg_ < last_page(tile_len_, MUSIC_PAGE)) PopulateLibrary(DOWNLOADS, ++tile_pg_);
    } else if (tile_pg_ < last_page(tile_len_ - 1, TILE_PAGE)) {
        populate_tilelist(++tile_pg_);
    }
}

void FilesSide::prev_tiles() {
    if (tile_pg_ <= 0) return;
    --tile_pg_;
    if (is_library_visible_)
        PopulateLibrary(DOWNLOADS, tile_pg_);
    else
        populate_tilelist(tile_pg_);
}

// Does nothing when neither library is showing, so the opening paths can call it freely without
// moving the focus to the stage.
void FilesSide::HideTileList() {
    if (!is_tilelist_visible_ && !is_library_visible_) return;
    is_tilelist_visible_ = false;
    is_library_visible_ = false;
    tile_panel_->hide();
    discard(tile_list_);
    hooks_.focus_stage();
}

// Leaves the open document alone: on an empty result the caller simply returns and the user keeps
// the current work. Only parse errors are turned into the message; other exceptions go on to the
// caller.
std::optional<vimbrel::Document> FilesSide::read_slideshow(const QString& file) {
    // A missing file and one that does not read as a slideshow are both reported as corrupt.
    if (plain_file_name(file) && storage_.exists(Root::Private, "vimbrel/" + file)) {
        try {
            return vimbrel::Document::load_file(
                storage_.path(Root::Private, "vimbrel/" + file).toStdString());
        } catch (const vimbrel::ParseError& e) {
            hooks_.log(QString::fromStdString(e.what()));
        }
    }
    Msgbox(CORRUPT, MessageBox::ERROR);
    return std::nullopt;
}

void FilesSide::OnSlideshowSelected(const QString& label) {
    if (delete_mode_on_) {
        // Kept in a member because the answer arrives later, through the message box's callbacks.
        // The slideshow being edited is refused below, with the name cleared again.
        slideshow_te_be_deleted_ = label;
        if (slideshow_name() == without_sho(label)) {
            Msgbox("Cannot Delete.<br>Slideshow is currently being used", MessageBox::ERROR);
            slideshow_te_be_deleted_.clear();
            EndDeleteMode();
            return;
        }
        // The message is shown as markup, so a label containing "<" or "&" has to be escaped.
        Msgbox("Are you sure you want to delete the slideshow '" + escape_markup(label) + "'",
               MessageBox::QUESTION, "DELETE", "CANCEL");
        msg_.make_cancel_default();
        msg_.on_ok([this] {
            hooks_.guard("DeleteSlideshowConfirmed", [this] { DeleteSlideshowConfirmed(); });
        });
        msg_.on_cancel(
            [this] { hooks_.guard("InvokeEndDeleteMode", [this] { InvokeEndDeleteMode(); }); });
        return;
    }
    std::optional<vimbrel::Document> doc = read_slideshow(label);
    if (!doc) return;
    // Reached only once the file has been read in full, so a corrupt slideshow never replaces the
    // open one.
    hooks_.replace_document(std::move(*doc));
    HideTileList();
    QString name = without_sho(label);
    // A template opens under a new name, so that saving does not overwrite it. The search starts
    // at index 1: "my_template" is found at 3 and renamed, while "template1" keeps its name.
    if (name.indexOf("template", 1) > 0) name = GetNewFileName();
    set_slideshow_name(name);
    hooks_.show_slide();
}

void FilesSide::OpenNewFile() {
    // Must come before the document is replaced, since it writes the document that is open now. As
    // an autosave it makes no thumbnail and shows no success message.
    saveXMLFile(slideshow_name(), false, true);
    hooks_.replace_document(vimbrel::Document());
    HideTileList();
    set_slideshow_name(GetNewFileName());
    hooks_.show_slide();
}

void FilesSide::StartDeleteMode() {
    delete_mode_mc_->show();
    delete_mode_on_ = true;
}

void FilesSide::EndDeleteMode() {
    delete_mode_mc_->hide();
    delete_mode_on_ = false;
}

// The cancel path: the remembered name is dropped together with the mode.
void FilesSide::InvokeEndDeleteMode() {
    slideshow_te_be_deleted_.clear();
    EndDeleteMode();
}

// The deletion has a guard of its own, apart from the refresh that follows. Hiding and showing the
// panel rereads the list, returns to the first page and ends delete mode.
void FilesSide::DeleteSlideshowConfirmed() {
    hideMsgbox();
    hooks_.guard("scanAndDelete", [this] { scanAndDelete(slideshow_te_be_deleted_); });
    HideTileList();
    ShowTileList();
}

// Expects the list entry with its ".sho". Gathers the doomed slideshow's media, sets aside what
// the other listed slideshows use, then removes the entry, the file, the thumbnail and the
// remaining media.
void FilesSide::scanAndDelete(const QString& doomed_name) {
    if (!plain_file_name(doomed_name)) throw std::runtime_error("no slideshow to delete");
    auto load = [this](const QString& name) {
        return vimbrel::Document::load_file(
            storage_.path(Root::Private, "vimbrel/" + name).toStdString());
    };
    DeletionScan scan(load(doomed_name));
    // Every other slideshow must load before anything is removed. One that does not parse throws
    // here, and the deletion is given up with all files still in place.
    for (const QString& entry : slide_list_->entries())
        if (entry != doomed_name) scan.protect_from(load(entry));

    // The entry goes first: a stop half way leaves unlisted files, never a listed slideshow
    // whose media are gone.
    update_slidelist(doomed_name, true);
    QFile::remove(storage_.path(Root::Private, "vimbrel/" + doomed_name));
    const QString thumb = "vimbrel/" + without_sho(doomed_name) + "__thumb.jpg";
    if (storage_.exists(Root::Private, thumb)) QFile::remove(storage_.path(Root::Private, thumb));

    // Only files directly in private "vimbrel/rsc/" are ever deleted.
    const QString rsc = QFileInfo(storage_.path(Root::Private, "vimbrel/rsc")).absoluteFilePath();
    for (const std::string& text : scan.doomed_files()) {
        const tavik::qt::ResolvedAddress where = host_.resolve(text);
        const QFileInfo file(where.local_file);
        // The parent folder must match exactly: "rsc/a.jpg" qualifies, "rsc/sub/a.jpg" does not. A
        // skipped file is logged and the loop goes on.
        if (!where.ok() || where.local_file.isEmpty() || file.absolutePath() != rsc) {
            hooks_.log("not deleted, it is not in private vimbrel/rsc/: " +
                       QString::fromStdString(text));
            continue;
        }
        if (!QFile::remove(file.absoluteFilePath()))
            hooks_.log("cannot delete " + file.absoluteFilePath());
    }
}

// Reuses the slideshow panel, its page index and its paging buttons for music; swapping the two
// flags is what redirects taps and paging.
void FilesSide::ShowLibrary() {
    is_library_visible_ = true;
    is_tilelist_visible_ = false;
    discard(tile_list_);
    tile_list_ = make_tile_list(tile_panel_);
    tile_pg_ = 0;
    if (!storage_.is_folder(Root::Documents, DOWNLOADS)) {
        Msgbox("Downloads Library is empty.<br><br>HINT: Click on MORE -> DOWNLOAD to download.",
               MessageBox::ERROR);
        return;
    }
    PopulateLibrary(DOWNLOADS, 0);
    EndDeleteMode();
    tile_panel_->show();
    tile_panel_->raise();
}

void FilesSide::PopulateLibrary(const QString& DirToScan, int pg, const QString& filter) {
    // New and delete apply to slideshows only, so they stay hidden here; the paging buttons come
    // back at the end if there are pages to go to.
    for (QAbstractButton* button : {new_file_btn_, delete_file_btn_, next_btn_, prev_btn_})
        button->hide();
    QList<std::pair<QString, QString>> tiles;
    int count = 0;
    const QString logo = storage_.path(Root::Application, LOGO);
    for (const QString& entry : storage_.list(Root::Documents, DirToScan)) {
        if (!entry.contains(filter) || storage_.is_folder(Root::Documents, DirToScan + "/" + entry))
            continue;
        // Only files that pass the filter are counted, so folders leave no gaps in a page. The
        // walk continues past the page because the full count decides whether there is a next one.
        if (count >= pg * MUSIC_PAGE && count < pg * MUSIC_PAGE + MUSIC_PAGE)
            tiles.append({entry, logo});
        ++count;
    }
    if (tile_list_) fill_tiles(tiles, 2, QSize(400, 70));
    tile_len_ = count;
    next_btn_->setVisible(pg < last_page(count, MUSIC_PAGE));
    prev_btn_->setVisible(pg > 0);
}

void FilesSide::OnMusicSelectedFromLib(const QString& label) {
    const QString source = QString(DOWNLOADS) + "/" + label;
    // Checked again at the tap, since the file may have gone after the tiles were drawn.
    if (!plain_file_name(label) || !storage_.exists(Root::Documents, source)) {
        Msgbox(CORRUPT, MessageBox::ERROR);
        return;
    }
    HideTileList();
    // The slide refers to this private copy, not to the download. In the address below slashes are
    // kept and the rest is percent-encoded: "my song.mp3" becomes
    // "vimbrel-storage:/vimbrel/rsc/my%20song.mp3".
    const QString copy = "vimbrel/rsc/" + label;
    QString error;
    if (!storage_.copy(Root::Documents, source, Root::Private, copy, true, &error))
        throw std::runtime_error(error.toStdString());
    // The slide's music is named by the copy's private-storage address, as picked music is.
    hooks_.set_music("vimbrel-storage:/" + QString::fromUtf8(QUrl::toPercentEncoding(copy, "/")));
}

}  // namespace vimbrel::editor
