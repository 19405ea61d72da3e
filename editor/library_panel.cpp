// The tile panel: the slideshow library (open, new, delete) and the downloads music library.
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "editor/deletion_scan.h"
#include "editor/editor_main.h"
#include "editor/file_names.h"
#include "editor/message_box.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"

namespace vimbrel::editor {

namespace {

using Root = Storage::Root;

// Shown both for a slideshow that is missing or does not parse and for a library song that is no
// longer there.
const char* const CORRUPT = "File is corrupt!<br><br>Lets try another one.";
const char* const LOGO = "helpers/vimbrel_logo.png";
const char* const DOWNLOADS = "vimbrel/download";

// Pages count from 0. The cast keeps the division from truncating: 11 entries at 5 a page give
// ceil(2.2) - 1 = 2. No entries give -1, so a test such as `pg < last_page(...)` fails on page 0
// and the next button stays hidden.
int last_page(int count, int page_size) {
    return int(std::ceil(double(count) / page_size)) - 1;
}

// Takes off one trailing ".sho", matched case-sensitively; any other label comes back unchanged.
QString without_sho(QString label) {
    if (label.endsWith(".sho")) label.chop(4);
    return label;
}

}  // namespace

void EditorMain::open_slideshow() {
    ShowTileList();
}

void EditorMain::fill_tiles(const QList<std::pair<QString, QString>>& tiles, int columns,
                            QSize size) {
    // The old tiles leave the list at once but are deleted later, because the click that led here
    // may still be running in one of them.
    for (QWidget* old : tile_list_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Wide tiles carry the text beside the picture. Music tiles of 400x70 pass (400 > 140) and get
    // a 60x60 icon; slideshow tiles of 160x140 do not (160 < 280) and get 148x104 with the text
    // below.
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
        // Tiles fill row by row: with 5 columns of 160x140, tile 7 lands in column 2 of row 1, at
        // (320, 140).
        tile->setGeometry((n % columns) * size.width(), (n / columns) * size.height(), size.width(),
                          size.height());
        tile->setStyleSheet("color: white; background: transparent;");
        // The handler needs its own copy of the label, since `tiles` is gone by the time of a
        // click.
        const QString tapped = label;
        connect(tile, &QToolButton::clicked, this, [this, tapped] { tap_tile(tapped); });
        tile->show();
    }
}

// The same tiles serve both libraries, so the visibility flags decide what a tap means. With
// neither flag set, a late tap does nothing.
void EditorMain::tap_tile(const QString& label) {
    if (is_library_visible)
        guard("OnMusicSelectedFromLib", [&] { OnMusicSelectedFromLib(label); });
    else if (is_tilelist_visible)
        guard("OnSlideshowSelected", [&] { OnSlideshowSelected(label); });
}

namespace {

// A fresh tile list over the tile panel, below the panel's buttons.
QWidget* make_tile_list(QWidget* panel) {
    auto* list = new QWidget(panel);
    list->setObjectName("myTileList");
    // Room for 5 columns by 3 rows of slideshow tiles (160x140), or 2 by 6 of music tiles
    // (400x70).
    list->setGeometry(0, 0, 800, 420);
    list->show();
    list->lower();
    return list;
}

// Off the panel at once (a tap on one of its tiles may still be running), deleted later.
void discard(QPointer<QWidget>& list) {
    if (!list) return;
    list->setParent(nullptr);
    // The tap handlers still use their label after HideTileList, and that string lives in the
    // tile's click handler. Deleting here at once would destroy it under them.
    list->deleteLater();
    // A QPointer clears itself only on the real deletion, so it is emptied by hand for the `if
    // (tile_list_)` tests to hold straight away.
    list = nullptr;
}

}  // namespace

void EditorMain::ShowTileList() {
    // One library at a time: the flags tell which one the panel shows.
    is_tilelist_visible = true;
    is_library_visible = false;
    EndDeleteMode();
    if (!slide_list_->exists()) {
        Msgbox("No Files Found!<br><br>Lets create one!", ERROR);
        return;
    }
    discard(tile_list_);
    tile_list_ = make_tile_list(control("tile_panel_mc"));
    tile_pg = 0;
    // One more than the number of slideshows, because positions in populate_tilelist start at 1: 3
    // entries give 4, and positions 1 to 3 are shown. Page counts therefore use `tile_len - 1`.
    tile_len = int(slide_list_->entries().size()) + 1;
    populate_tilelist(0);
    QWidget* panel = control("tile_panel_mc");
    panel->show();
    panel->raise();
}

void EditorMain::populate_tilelist(int pg) {
    const QStringList entries = slide_list_->entries();
    QList<std::pair<QString, QString>> tiles;
    for (int position = pg * TILE_PAGE + 1; position <= pg * TILE_PAGE + TILE_PAGE; ++position) {
        // The entries are read anew for each page, so the second test covers a list that has
        // become shorter since `tile_len` was set.
        if (position >= tile_len || position - 1 >= entries.size()) break;
        const QString& label = entries[position - 1];
        const QString thumb = "vimbrel/" + without_sho(label) + "__thumb.jpg";
        // The label's name is checked before storage is asked about its thumbnail. A label that is
        // not a plain name, or has no thumbnail, gets the logo.
        tiles.append({label, plain_file_name(label) && storage_.exists(Root::Private, thumb)
                                 ? storage_.path(Root::Private, thumb)
                                 : storage_.path(Root::Application, LOGO)});
    }
    if (tile_list_) fill_tiles(tiles, 5, QSize(160, 140));
    control("tile_panel_mc.next_btn")->setVisible(pg < last_page(tile_len - 1, TILE_PAGE));
    control("tile_panel_mc.prev_btn")->setVisible(pg > 0);
    control("tile_panel_mc.new_file_btn")->show();
    control("tile_panel_mc.delete_file_btn")->show();
}

void EditorMain::next_tiles() {
    if (is_library_visible) {
        // In the music library `tile_len` is the plain file count, without the extra one of the
        // slideshow list. The page number moves only when a further page exists.
        if (tile_pg < last_page(tile_len, MUSIC_PAGE)) PopulateLibrary(DOWNLOADS, ++tile_pg);
    } else if (tile_pg < last_page(tile_len - 1, TILE_PAGE)) {
        populate_tilelist(++tile_pg);
    }
}

void EditorMain::prev_tiles() {
    if (tile_pg <= 0) return;
    --tile_pg;
    if (is_library_visible)
        PopulateLibrary(DOWNLOADS, tile_pg);
    else
        populate_tilelist(tile_pg);
}

void EditorMain::HideTileList() {
    // With neither library open, the stage does not take the focus away from whatever has it.
    if (!is_tilelist_visible && !is_library_visible) return;
    is_tilelist_visible = false;
    is_library_visible = false;
    control("tile_panel_mc")->hide();
    discard(tile_list_);
    stage_widget_->setFocus();
}

void EditorMain::CloseTiles() {
    HideTileList();
}

// Returns nothing once the user has been told. Only a parse error is handled here; any other
// exception passes to the caller.
std::optional<vimbrel::Document> EditorMain::read_slideshow(const QString& file) {
    // A missing file and one that does not read as a slideshow are both reported as corrupt.
    if (plain_file_name(file) && storage_.exists(Root::Private, "vimbrel/" + file)) {
        try {
            return vimbrel::Document::load_file(
                storage_.path(Root::Private, "vimbrel/" + file).toStdString());
        } catch (const vimbrel::ParseError& e) {
            log(QString::fromStdString(e.what()));
        }
    }
    Msgbox(CORRUPT, ERROR);
    return std::nullopt;
}

void EditorMain::OnSlideshowSelected(const QString& label) {
    if (delete_mode_on) {
        slideshow_te_be_deleted = label;
        // The open slideshow's name is kept without its suffix, so the label loses its own before
        // the comparison. The slideshow in use is never offered for deletion.
        if (slideshow_name() == without_sho(label)) {
            Msgbox("Cannot Delete.<br>Slideshow is currently being used", ERROR);
            slideshow_te_be_deleted.clear();
            EndDeleteMode();
            return;
        }
        Msgbox("Are you sure you want to delete the slideshow '" + escape_markup(label) + "'",
               QUESTION, "DELETE", "CANCEL");
        msg_->make_cancel_default();
        // Msgbox does not wait for the answer: the chosen name stays in `slideshow_te_be_deleted`
        // until one of these handlers runs.
        msg_->on_ok(
            [this] { guard("DeleteSlideshowConfirmed", [this] { DeleteSlideshowConfirmed(); }); });
        msg_->on_cancel(
            [this] { guard("InvokeEndDeleteMode", [this] { InvokeEndDeleteMode(); }); });
        return;
    }
    // Read before anything else changes, so a slideshow that fails to load leaves the current one
    // and the tile list as they were.
    std::optional<vimbrel::Document> doc = read_slideshow(label);
    if (!doc) return;
    savedXML = std::move(*doc);
    HideTileList();
    QString name = without_sho(label);
    // The search starts at index 1, so "my_template" (found at 3) opens under a new name, while a
    // name with "template" only at its very start keeps its own.
    if (name.indexOf("template", 1) > 0) name = GetNewFileName();
    set_slideshow_name(name);
    item_id = 0;
    OnItemChanged();
}

void EditorMain::OpenNewFile() {
    // This must come first, while `savedXML` and the name still belong to the slideshow being
    // left.
    saveXMLFile(slideshow_name(), false, true);
    savedXML = vimbrel::Document();
    HideTileList();
    set_slideshow_name(GetNewFileName());
    item_id = 0;
    OnItemChanged();
}

void EditorMain::StartDeleteFile() {
    StartDeleteMode();
}

// Only switches the meaning of a tap: the next slideshow chosen is asked about for deletion
// instead of opened.
void EditorMain::StartDeleteMode() {
    control("tile_panel_mc.delete_mode_mc")->show();
    delete_mode_on = true;
}

void EditorMain::EndDeleteMode() {
    control("tile_panel_mc.delete_mode_mc")->hide();
    delete_mode_on = false;
}

void EditorMain::CancelDeleteMode() {
    EndDeleteMode();
}

// Unlike EndDeleteMode alone, this also forgets the slideshow that was chosen for deletion.
void EditorMain::InvokeEndDeleteMode() {
    slideshow_te_be_deleted.clear();
    EndDeleteMode();
}

void EditorMain::DeleteSlideshowConfirmed() {
    hideMsgbox();
    guard("scanAndDelete", [this] { scanAndDelete(); });
    // Closing and reopening rebuilds the tiles from the slide list on page 0, and ShowTileList
    // also ends delete mode.
    HideTileList();
    ShowTileList();
}

void EditorMain::scanAndDelete() {
    const QString doomed_name = slideshow_te_be_deleted;
    if (!plain_file_name(doomed_name)) throw std::runtime_error("no slideshow to delete");
    auto load = [this](const QString& name) {
        return vimbrel::Document::load_file(
            storage_.path(Root::Private, "vimbrel/" + name).toStdString());
    };
    // Every slideshow is loaded before anything is removed. If one cannot be read, the exception
    // leaves all files in place, as the media it uses are unknown.
    DeletionScan scan(load(doomed_name));
    // Media that another slideshow also uses must survive, so each remaining entry is handed to
    // the scan before its result is asked for.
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
        // The folder must match exactly: a file in a subfolder of rsc has a different
        // `absolutePath()` and is logged and skipped. One skipped or failed file does not stop the
        // others.
        if (!where.ok() || where.local_file.isEmpty() || file.absolutePath() != rsc) {
            log("not deleted, it is not in private vimbrel/rsc/: " + QString::fromStdString(text));
            continue;
        }
        if (!QFile::remove(file.absoluteFilePath()))
            log("cannot delete " + file.absoluteFilePath());
    }
}

void EditorMain::BrowseMusicLib() {
    ShowLibrary();
}

void EditorMain::ShowLibrary() {
    is_library_visible = true;
    is_tilelist_visible = false;
    discard(tile_list_);
    tile_list_ = make_tile_list(control("tile_panel_mc"));
    tile_pg = 0;
    if (!storage_.is_folder(Root::Documents, DOWNLOADS)) {
        Msgbox("Downloads Library is empty.<br><br>HINT: Click on MORE -> DOWNLOAD to download.",
               ERROR);
        return;
    }
    PopulateLibrary(DOWNLOADS, 0);
    // A delete mode left on from the slideshow list must not carry over to the music tiles.
    EndDeleteMode();
    QWidget* panel = control("tile_panel_mc");
    panel->show();
    panel->raise();
}

void EditorMain::PopulateLibrary(const QString& DirToScan, int pg, const QString& filter) {
    // New and delete belong to slideshows only, and populate_tilelist shows them again. The paging
    // buttons are set at the end, once the count is known.
    for (const char* name : {"new_file_btn", "delete_file_btn", "next_btn", "prev_btn"})
        control(QString("tile_panel_mc.") + name)->hide();
    QList<std::pair<QString, QString>> tiles;
    int count = 0;
    const QString logo = storage_.path(Root::Application, LOGO);
    for (const QString& entry : storage_.list(Root::Documents, DirToScan)) {
        if (!entry.contains(filter) || storage_.is_folder(Root::Documents, DirToScan + "/" + entry))
            continue;
        // Counting goes on past the shown page, because `tile_len` needs the total of matching
        // files. Folders and filtered entries take no place on a page.
        if (count >= pg * MUSIC_PAGE && count < pg * MUSIC_PAGE + MUSIC_PAGE)
            tiles.append({entry, logo});
        ++count;
    }
    if (tile_list_) fill_tiles(tiles, 2, QSize(400, 70));
    tile_len = count;
    control("tile_panel_mc.next_btn")->setVisible(pg < last_page(count, MUSIC_PAGE));
    control("tile_panel_mc.prev_btn")->setVisible(pg > 0);
}

void EditorMain::OnMusicSelectedFromLib(const QString& label) {
    const QString source = QString(DOWNLOADS) + "/" + label;
    if (!plain_file_name(label) || !storage_.exists(Root::Documents, source)) {
        Msgbox(CORRUPT, ERROR);
        return;
    }
    HideTileList();
    if (auto* line = ctl<QLabel>("music_pg_mc.music_text")) line->setText(label);
    const QString copy = "vimbrel/rsc/" + label;
    QString error;
    // A failed copy throws before `set_music_file`, so the slide never refers to a copy that was
    // not made.
    if (!storage_.copy(Root::Documents, source, Root::Private, copy, true, &error))
        throw std::runtime_error(error.toStdString());
    // The slide's music is named by the copy's private-storage address, as picked music is.
    current_slide().set_music_file("vimbrel-storage:/" +
                                   QString::fromUtf8(QUrl::toPercentEncoding(copy, "/")));
}

}  // namespace vimbrel::editor
