// FilesSide: the editor's files. It saves the open slideshow (the working copy, the saved file,
// its list entry and its thumbnail), shows the library panel (the slideshows to open, make anew
// or delete; the downloaded music), installs the sample and downloaded templates, and exports the
// standalone package and the MP4. It owns the slideshow list, the file name field and the tile
// panel's controls; what it needs of the editor around it comes in through `Hooks`.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "document/document.h"
#include "editor/storage.h"
#include "tavik/host.h"
#include "tavik/qt/qt_host.h"

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace vimbrel::editor {

class MessageBox;
class SlideList;
class VideoExport;

class FilesSide : public QObject {
  public:
    // What the files side asks of the editor that owns it.
    struct Hooks {
        // Runs fn as the guarded handler `name`: logged, every error caught and logged.
        std::function<void(const char* name, const std::function<void()>& fn)> guard;
        std::function<void(const QString&)> log;
        // Stores the current slide into the open document, silently; false when the slide is
        // empty and nothing was stored.
        std::function<bool()> store_slide;
        // Replaces the open document, its first slide the current one; then shows that slide.
        std::function<void(vimbrel::Document)> replace_document;
        std::function<void()> show_slide;
        // The slide's music becomes the file at this private-storage address.
        std::function<void(const QString& address)> set_music;
        // The export result's OK: the share side's test link.
        std::function<void()> copy_test_url;
        // A closed panel gives the keyboard focus back to the stage.
        std::function<void()> focus_stage;
    };

    static constexpr int TILE_PAGE = 15, MUSIC_PAGE = 12;  // tiles on a page of each library
    // The player's file type, named in the export's result (and in the editor's help text).
    static constexpr const char* PLAYER_FILE_TYPE = "Desktop player";

    // `document` is the editor's open slideshow, which outlives this object; `host` loads the
    // thumbnail's picture and resolves media addresses.
    FilesSide(const Storage& storage, tavik::qt::QtHost& host, MessageBox& msg,
              const vimbrel::Document& document, Hooks hooks, QObject* parent = nullptr);
    ~FilesSide() override;
    FilesSide(const FilesSide&) = delete;
    FilesSide& operator=(const FilesSide&) = delete;

    // The controls, each built once where the main screen places it: the name field
    // `filename_mc.filename_txt` on the icon layer, the tile panel `tile_panel_mc` on the stage.
    void build_name_field(QWidget* icons);
    void build_tile_panel(QWidget* stage);
    // The MP4 export's progress panel `video_export_mc` on the stage, and the export it shows.
    void build_video_export(QWidget* stage);
    VideoExport& video_export() const { return *video_export_; }

    SlideList& slide_list() const { return *slide_list_; }
    // The file name field's text (the slideshow's NAME), and setting it.
    QString slideshow_name() const;
    void set_slideshow_name(const QString& name);

    // --- saving (saving.cpp) ------------------------------------------------------------------
    // Saves the open slideshow (the current slide stored into it first) as `userpath` (a new
    // name, shown in the field, when empty), replacing a slideshow of that name; `preview`
    // writes only the working copy, `autosave` makes no thumbnail and shows no message.
    bool saveXMLFile(const QString& userpath, bool preview = false, bool autosave = false);
    QString GetNewFileName();
    void save_slideshow();
    // The thumbnail of the slideshow saved as `name`, made from its first slide's picture.
    void CreateThumb(const QByteArray& picture, const QString& name);

    // --- the library panel (library_panel.cpp) ------------------------------------------------
    void ShowTileList();
    void HideTileList();
    void next_tiles();
    void prev_tiles();
    // A tap on the slideshow tile `label`: opens it, or in delete mode asks to delete it.
    void OnSlideshowSelected(const QString& label);
    void OpenNewFile();
    void StartDeleteMode();
    void EndDeleteMode();
    // Deletes the listed slideshow `doomed` (FILE), its thumbnail and the media files in
    // private "vimbrel/rsc/" that no other listed slideshow uses.
    void scanAndDelete(const QString& doomed);
    void ShowLibrary();
    void OnMusicSelectedFromLib(const QString& label);
    // A tap on the tile labelled `label` in the tile list shown.
    void tap_tile(const QString& label);
    // The tile list shown (null when the panel is hidden).
    QWidget* tile_list() const { return tile_list_; }
    QWidget* tile_panel() const { return tile_panel_; }
    QLineEdit* name_field() const { return filename_txt_; }
    // The tile panel's buttons, which the editor wires to its handlers.
    struct TileButtons {
        QAbstractButton *prev, *next, *new_file, *delete_file, *cancel_delete, *close;
    };
    TileButtons tile_buttons() const {
        return {prev_btn_,        next_btn_,          new_file_btn_,
                delete_file_btn_, cancel_delete_btn_, close_btn_};
    }
    bool tilelist_visible() const { return is_tilelist_visible_; }
    bool library_visible() const { return is_library_visible_; }
    bool delete_mode() const { return delete_mode_on_; }

    // --- the sample and templates (templates.cpp) ---------------------------------------------
    void install_sample();
    // Copies a folder's content into another at any depth (both relative to their roots).
    void copyInto(Storage::Root from, const QString& directoryToCopy, Storage::Root to,
                  const QString& locationCopyingTo);
    // Stores the downloaded template `doc` (its media now in "vimbrel/rsc/" under the names it
    // gives) as "vimbrel/FILE", with those media's storage addresses, and lists it.
    void install_template_file(const QString& file, vimbrel::Document doc);
    // Opens the template installed last, or the stored template "vimbrel/FILE", under a new name.
    void OpenTemplate();
    void OpenTemplate(const QString& file);

    // --- export (export.cpp) ------------------------------------------------------------------
    // The standalone package "vimbrel/NAME/" in the documents folder, with the show's video.
    void export_package();
    // The MP4 "vimbrel/NAME.mp4" in the documents folder.
    void export_video();

  private:
    void Msgbox(const QString& txt, int level, const QString& ok_lbl = {},
                const QString& cancel_lbl = {});
    void hideMsgbox();
    void update_slidelist(const QString& userpath, bool deleted = false);
    void populate_tilelist(int pg);
    void PopulateLibrary(const QString& DirToScan, int pg = 0, const QString& filter = ".mp3");
    void fill_tiles(const QList<std::pair<QString, QString>>& tiles, int columns, QSize size);
    void InvokeEndDeleteMode();
    void DeleteSlideshowConfirmed();
    // The slideshow "vimbrel/FILE", or nothing after "File is corrupt!" when it cannot be read.
    std::optional<vimbrel::Document> read_slideshow(const QString& file);

    const Storage& storage_;
    tavik::qt::QtHost& host_;
    MessageBox& msg_;
    const vimbrel::Document& document_;
    Hooks hooks_;
    std::unique_ptr<SlideList> slide_list_;

    QLineEdit* filename_txt_ = nullptr;
    QWidget* tile_panel_ = nullptr;
    QAbstractButton *prev_btn_ = nullptr, *next_btn_ = nullptr, *new_file_btn_ = nullptr,
                    *delete_file_btn_ = nullptr, *cancel_delete_btn_ = nullptr,
                    *close_btn_ = nullptr;
    QWidget* delete_mode_mc_ = nullptr;
    QPointer<QWidget> tile_list_;          // the tiles shown, remade for each library
    VideoExport* video_export_ = nullptr;  // a child of this object

    // Which library the panel shows, its page and how many entries it lists.
    bool is_tilelist_visible_ = false, is_library_visible_ = false;
    int tile_pg_ = 0, tile_len_ = 0;
    bool delete_mode_on_ = false;
    QString slideshow_te_be_deleted_;
    QString installed_template_;      // the FILE of the template installed last
    tavik::LoadPtr save_thumb_load_;  // the first slide's picture, for the thumbnail
};

}  // namespace vimbrel::editor
