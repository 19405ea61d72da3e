// EditorMain: the editor's state and handlers. Its code is split by concern:
//   editor_main.cpp    start values, the start-up sequence, the handler guard, the log
//   shell/             the shell's parts: MainScreen (the main screen's controls), MoreMenu,
//                      HelpMode, Profile, PageSlider, Blink, Camera
//   main_screen.cpp    InitDisplayVars, WireControls, initWelcome
//   shell.cpp          the MORE menu, the keys, ending the program
//   message_box.cpp    the message box and the hint clips
//   pages.cpp          the page table: opening, closing, slide-in (PageSlider), enabling icons
//   page_layouts.cpp   the controls of the eleven pages
//   effect_choosers.cpp  direction and pattern choosers, colour pickers, text formats, music box
//   lists.cpp          the lists filled from the option file
//   profile.cpp, help.cpp  the handlers of Profile and HelpMode, About, the web page
//   current_slide.cpp  storing and showing the current slide, navigation, the preview
//   slide_order.cpp    moving and deleting slides, the slide number's blink
//   media_intake.cpp   pickers; intake/ takes media in: copies into storage, the thumb holder
//                      (thumb_holder.h), gestures; slide/ holds the current slide
//   intake/intake_copy.cpp  copies of picked files on a worker thread, with their checks
//   drops.cpp          dropped files and the desktop's gestures
//   camera.cpp         the camera button (CaptureImage) over Camera
//   files/             FilesSide: saving, the slideshow list, the library panel, templates, the
//                      package and video exports (video_export.h); slide_list.h, deletion_scan.h
//   online/            the online parts and the HTTP client they share
//   stage_scene.cpp    the 800x480 stage scene and the window's view; actions.cpp the script runner
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "document/document.h"
#include "document/options.h"
#include "editor/choosers.h"
#include "editor/intake/media_intake.h"
#include "editor/online/network_client.h"
#include "editor/settings.h"
#include "editor/shell/profile.h"
#include "editor/storage.h"
#include "tavik/anim/clock.h"
#include "tavik/host.h"
#include "tavik/player_helper.h"
#include "tavik/qt/qt_host.h"
#include "tavik/scene/stage.h"

class QAbstractButton;
class QGraphicsView;
class QCheckBox;
class QJsonObject;
class QComboBox;
class QLabel;
class QLineEdit;
class QThreadPool;

namespace vimbrel::editor {

class Blink;
class Camera;
class ColorPicker;
class CurrentSlide;
class FilesSide;
class HelpMode;
class HintClip;
struct PreviewRun;
class IconButton;
class MessageBox;
struct MainScreen;
class MoreMenu;
class PageSlider;
class Profile;
class SlideList;
class VideoExport;
namespace online {
class Adverts;
class Downloads;
class NetworkClient;
class Reports;
class Share;
}  // namespace online

class EditorMain : public QObject {
    Q_OBJECT
  public:
    static constexpr int NO_PAGE = -1, ENTRY_PG = 0, EXIT_PG = 1, SLIDE_PG = 2, MUSIC_PG = 3,
                         CAPTION_PG = 4, THEME_PG = 5, BUG_PG = 6, DOWNLOAD_PG = 7, MEDIA_PG = 8,
                         MEDIA_PG2 = 9, SHARE_PG = 10, PAGE_COUNT = 11;
    static constexpr int NO_CONTENT = MediaIntake::NO_CONTENT,
                         IMAGE_CONTENT = MediaIntake::IMAGE_CONTENT,
                         VIDEO_CONTENT = MediaIntake::VIDEO_CONTENT;
    static constexpr int THUMB_HOLDER_WIDTH = MediaIntake::HOLDER_WIDTH,
                         THUMB_HOLDER_HEIGHT = MediaIntake::HOLDER_HEIGHT;
    static constexpr int ERROR = -1, NOTIFY = 0, SUCCESS = 1, QUESTION = 2;
    static constexpr double PG_MC_X = -420, PG_MC_Y = 15;
    static constexpr const char* NO_MUSIC = "No Music Selected";
    static constexpr const char* CONT_MUSIC = "Continue";
    static constexpr const char* BROWSE_FIRST =
        "Please browse for an image first!<br><br> HINT: Click On <font "
        "color='#F79E00'>BROWSE IMAGE</font> button.";
    // The choosers' filter descriptions, shown as their labels; the patterns they match are
    // every extension of document/media_kinds.h, in any case (Choosers::name_filter).
    static constexpr const char* IMAGE_FILTER = "Images (*.jpg, *.jpeg, *.gif, *.png)";
    static constexpr const char* VIDEO_FILTER = "Videos (*.3gp,*.mp4,*.flv,*.f4v)";
    static constexpr const char* MUSIC_FILTER = "Music Files (*.mp3, *.aac)";
    // What a file that is no picture, video or music is refused with.
    static constexpr const char* ONLY_MEDIA = MediaIntake::ONLY_MEDIA;

    // Sets the start values and builds every control; init() runs the start-up sequence.
    EditorMain(Storage storage, EditorSettings settings, QObject* parent = nullptr);
    ~EditorMain() override;
    EditorMain(const EditorMain&) = delete;
    EditorMain& operator=(const EditorMain&) = delete;

    void init();

    // --- what the program around the editor sets and reads --------------------------------
    // Ends the program with an exit code (default: QCoreApplication::exit).
    std::function<void(int)> exit_app;
    // Opens an address outside the app (default: the desktop's browser or mail app).
    std::function<void(const QUrl&)> open_url;
    // What a file chooser, picture picker or the camera returns: files, or nothing (cancel).
    // `filter` is one of the three filter descriptions, or "camera"; by default the machine's
    // camera answers nothing at once and brings its picture later (take_camera_picture).
    std::function<std::optional<QStringList>(const QString& filter)> pick_files;
    // Whether the machine has a camera (default: no).
    std::function<bool()> has_camera;

    // The window whose key presses are the phone's keys (the stage itself without a window).
    void set_key_window(QWidget* window) { key_window_ = window; }
    QWidget* key_window() const { return key_window_ ? key_window_.data() : stage_widget_; }

    // The 800x480 stage of widgets, and the holder of panels taken off the stage.
    QWidget* stage_widget() const { return stage_widget_; }
    QWidget* offstage() const { return offstage_; }
    // The main screen's controls (shell/main_screen.h) and the MORE menu's (shell/more_menu.h).
    const MainScreen& main_screen() const { return *screen_; }
    const MoreMenu& more_menu() const { return *menu_; }
    // A control by its dotted instance name ("all_icons_mc.ok_btn", "msg.orange.cancel_btn");
    // a unique last part alone also works. Null when none or more than one match.
    QWidget* control(const QString& dotted, QString* why = nullptr) const;
    template <class W>
    W* ctl(const QString& dotted) const {
        return qobject_cast<W*>(control(dotted));
    }
    // Whether a user would see the control once its page is open.
    bool seen(const QWidget* w) const;

    tavik::Clock& clock() { return clock_; }
    tavik::Stage& stage() { return stage_; }
    tavik::qt::QtHost& host() { return host_; }
    tavik::PlayerHelper& player_helper() { return *player_helper_; }
    MessageBox& msg() const { return *msg_; }
    const Storage& storage() const { return storage_; }
    const EditorSettings& settings() const { return settings_; }
    SlideList& slide_list() const;
    // The files side: saving, the library panel, templates, export (editor/files/).
    FilesSide& files() const { return *files_; }
    // The one HTTP client of the online parts (editor/online/).
    online::NetworkClient& network() const { return *network_; }

    // The state as one line of JSON (item_id, items, active_page, ...).
    QString state_json() const;

    // --- the handler guard and the log ----------------------------------------------------
    // Runs fn as the handler `name`: logs the name, catches every error and logs it as
    // "Unexpected Error:<br>" with the handlers running at that moment and the error's message.
    void guard(const char* name, const std::function<void()>& fn);
    void log(const QString& text);
    // Wires a click of `button` to the handler, run inside the guard.
    void wire(QAbstractButton* button, const char* name, void (EditorMain::*handler)());
    void wire(const QString& dotted, const char* name, void (EditorMain::*handler)());

    // --- state (the product's fields) ------------------------------------------------------
    int active_page = NO_PAGE;
    int item_id = 0;
    vimbrel::Document savedXML;
    // The user profile (name, e-mail, upload key) of the Profile part (shell/profile.h).
    const Profile::User& user_xml() const;
    // The page table: each page's clip and the icon that opens it.
    std::array<QWidget*, PAGE_COUNT> pages{};
    std::array<QAbstractButton*, PAGE_COUNT> buttons{};
    bool page_icon_enabled(int page) const;

    // --- start-up (editor_main.cpp, main_screen.cpp, shell.cpp, pages.cpp, ...) ------------
    void InitDisplayVars();
    void InitMenu();
    void LoadUser();
    void ResetPages();
    void InitCapabilities();
    void InitPageAnimation();
    void InitFontFormats();
    void InitColorComponent();
    void InitDirections();
    void InitComboboxes();
    void InitHelp();
    void InitPatterns();
    void InitSwipeToAlign();
    void InitCamera();
    void init_house_ad();
    void WireControls();
    void initWelcome();

    // --- message box (message_box.cpp) ------------------------------------------------------
    void Msgbox(const QString& txt, int level = ERROR, const QString& ok_lbl = {},
                const QString& cancel_lbl = {}, const QString& default_input = {},
                const QString& alt_lbl = {});
    void hideMsgbox();
    void ShowScaleMsg();
    void ShowVideoMsg();
    void HideVideoMsg();

    // --- shell (shell.cpp) -------------------------------------------------------------------
    // The MORE menu panel's own visibility: off until a profile exists; on and off the stage
    // (show_menu, hide_menu) apart from it.
    void set_menu_panel_visible(bool visible);
    bool is_menu_visible() const;
    void MoreHandler();
    void show_menu();
    void hide_menu();
    void MenuHandler(tavik::Key key);
    void ConfirmCloseApp();
    void SaveAndCloseApp();
    void CloseApp();

    // --- pages (pages.cpp, effect_choosers.cpp) ---------------------------------------------
    void ShowThisPage(int page);
    void hidePage(int page);
    void enablePageIcon(int page);
    void disablePageIcon(int page);
    void OnDonePg();
    void CancelExtraPage();
    void ShowDirBtn(int page);
    void ShowOrHideDirBtn(const QString& value, int page);
    void ShowDirOptions(int page);
    void ChooseDir(int page, const QString& direction);
    void ShowPattern();
    void ChoosePattern(const QString& swatch_name);
    void PatternCheckChanged();
    static int GetPatternId(const QString& name);
    void MusicCheckChanged();
    // The sample text filled with `pattern` by the engine's pattern fill.
    void apply_caption_pattern(int pattern);

    // --- lists (lists.cpp) ----------------------------------------------------------------
    void comboboxes_xml_loaded(const std::string& text);
    static void populate_combo_from_XML(const vimbrel::OptionTable& table, QComboBox* list,
                                        bool format = true);
    static void FormatCombobox(QComboBox* list);

    // --- profile (profile.cpp), help (help.cpp) -------------------------------------------
    void registerUser();
    // Puts the register panel on the stage (once wired); the share shows it without a profile.
    void show_register_panel();
    // Gives a profile written before upload keys existed its key, kept in the profile file;
    // false when the file cannot be written (an upload must not bind the user's folder to a
    // key that would be lost).
    bool ensure_upload_key();
    void showHelpPanel();
    void hideHelpPanel();
    void AboutHandler();
    void WebsiteHandler();
    static const std::vector<std::pair<const char*, const char*>>& help_texts();
    static const char* HELP_TEXT;

    // --- saving and samples (saving.cpp, templates.cpp) -----------------------------------
    // Saves the open slideshow (savedXML, the current slide stored into it first) as `userpath`
    // (a new name when empty), replacing a slideshow of that name; `preview` writes only the
    // working copy, `autosave` makes no thumbnail and shows no message.
    bool saveXMLFile(const QString& userpath, bool preview = false, bool autosave = false);
    QString GetNewFileName();
    void install_sample();
    // Copies a folder's content into another at any depth (both relative to private storage's
    // or the application directory's root, as the roots say).
    void copyInto(Storage::Root from, const QString& directoryToCopy, Storage::Root to,
                  const QString& locationCopyingTo);

    // --- files: saving, the library panel, templates, export -------------------------------
    // The file name field's text (the slideshow's NAME), and setting it.
    QString slideshow_name() const;
    void set_slideshow_name(const QString& name);
    void ShowTileList();
    void HideTileList();
    // A tap on the tile labelled `label` in the tile list shown.
    void OnSlideshowSelected(const QString& label);
    // A downloaded template stored as "vimbrel/FILE" and listed; the one installed last opened.
    void install_template_file(const QString& file, vimbrel::Document doc);
    void OpenTemplate();
    // The tile list shown (null when the panel is hidden), and a tap on one of its tiles.
    QWidget* tile_list() const;
    void tap_tile(const QString& label);

    // --- the online parts (editor/online/: downloads.h, reports.h, adverts.h, share.h); their
    //     handlers the editor names are forwards in online/online_forwards.cpp ---------------
    online::Downloads& downloads() const { return *downloads_; }
    online::Reports& reports() const { return *reports_; }
    online::Adverts& adverts() const { return *adverts_; }
    online::Share& share() const { return *share_; }
    // The player's file type, named in the export's result and its help text.
    static constexpr const char* PLAYER_FILE_TYPE = "Desktop player";

    // --- the MP4 export (video_export.cpp) ---------------------------------------------------
    // The MORE menu's video entry: saves, then writes "vimbrel/NAME.mp4" in the documents folder.
    void export_video();
    // Whether an export runs; finish_video_export() waits until it has ended (the actions
    // script's `wait` treats it as pending work).
    bool video_export_running() const;
    void finish_video_export();
    // --- composing a slide (media_intake.cpp with thumb_holder.{h,cpp}, current_slide.cpp,
    //     slide_order.cpp, drops.cpp: drops and the desktop's gestures, camera.cpp) ---------
    static QString getGoodName(const QString& name);
    // Starts the camera's capture; its picture is taken in as a picked one, or its failure
    // reported as "Camera Error" (camera.cpp).
    void take_camera_picture();
    Camera& camera() const { return *camera_; }
    static bool IsVideo(const QString& file);
    // Takes in `file`: from a selection (copied into private storage first) or, with
    // `from_selection` false, the stored slide's media where it is.
    void onFileSelected(bool from_selection = true);
    void onMediaSelected(const QString& picked);
    void onFileCorrupt(const QString& error);
    // Fills the holder: a decoded picture, or (null) the video in `file`.
    void displayThumb(const tavik::ImagePtr& picture);
    void AttachVideoThumb();
    void ChangeScale(bool reset_align);
    void ScaleHolderImage(bool scale_to_fit);
    void AlignHolderImage();
    // Takes in the music file `picked` from a selection (OnMusicSelected shows a stored one).
    void take_music(const QString& picked);
    // A file picked in a chooser, taken where its kind belongs (a picture or video as the
    // slide's media, music as its music); any other file is refused with ONLY_MEDIA.
    void take_picked(const QString& picked);
    // The largest picked file of each kind (the README's reliability section states them).
    static constexpr qint64 MAX_PICTURE_BYTES = MediaIntake::MAX_PICTURE_BYTES,
                            MAX_VIDEO_BYTES = MediaIntake::MAX_VIDEO_BYTES,
                            MAX_MUSIC_BYTES = MediaIntake::MAX_MUSIC_BYTES;
    // Copies a picked file into "vimbrel/rsc/" under its cleaned name, in pieces, refusing a
    // file that is not a regular one or is larger than `max_bytes` (0: the limit of its kind,
    // picture or video); returns the copy's URL.
    QString copy_to_storage(const QString& picked, qint64 max_bytes = 0);
    static QImage scaleBitmap(const QImage& bitmap, int width, int height);
    bool saveXML(bool autosave = false);
    void OnItemChanged();
    void reset_slide();
    void UpdateNavigation();
    void update_slide_pg_mc();
    void OnDeleteSlideConfirm();
    void EmphasizeSlideNo();
    void Emphasize();
    // Files dropped on the window (or by the actions script's `drop`).
    void drop_files(const QStringList& files);
    // The picture's place in the holder's window; empty when it shows none.
    QRectF thumb_place() const;
    // What the thumb holder holds: NO_CONTENT, IMAGE_CONTENT or VIDEO_CONTENT.
    int thumb_holder_content() const;
    // Media intake: pickers' files taken in, copies, the thumb holder.
    MediaIntake& media_intake() const { return *media_intake_; }
    bool preview_playing() const;
    // The current slide and its six effect pages: the slide's settings, media and music.
    CurrentSlide& current_slide() const { return *current_slide_; }

    // --- parts still to come: they do nothing yet ------------------------------------------
    void OnOKPressed();
    void NextSlide();
    void PrevSlide();
    void preview_slideshow();
    void save_slideshow();
    void open_slideshow();
    void export_package();
    void CheckSlideshowShare();
    void sort_handler();
    void move_up_handler();
    void move_down_handler();
    void delete_slide_handler();
    void OnMusicSelected();
    void musicBox();
    void BrowseMusicLib();
    void prev_tiles();
    void next_tiles();
    void OpenNewFile();
    void StartDeleteFile();
    void CancelDeleteMode();
    void CloseTiles();
    void CancelUpload();
    void CancelDownload();
    void ImageBrowseBox();
    void VideoBrowseBox();
    void CaptureImage();
    void on_facebook_btn();
    void on_email_btn();
    void on_other_btn();
    void on_embed_btn();
    void on_twitter_btn();
    void OnCopyTestURL();
    void SwipeHandler(double dx, double dy);
    void ZoomHandler(double scale);
    void SubmitBug();
    void StartDownload();
    void LoadDownloadXML();

    // --- problem reports and adverts (forwards into online::Reports and online::Adverts) ----
    // The window's view of the stage: the preview advert's strip stands on its viewport.
    void set_overlay_view(QGraphicsView* view);
    void on_close_ad_btn();
    void initAd();
    void removeAd(bool done = true);
    void on_preview_closed();
    // A tap on the element of the advert page that `selector` names (online::Adverts).
    bool follow_ad(const QString& selector, std::function<void(bool found)> done);
    bool preview_ad_open() const;

  private:
    void build_pages();
    void link_page_icons();
    QWidget* make_page(int index, const char* name, const QString& title);
    // Whether Tab may move to `w` now: not on a parked page, inside an open question or panel.
    bool focusable(QWidget* w) const;

    Storage storage_;
    EditorSettings settings_;
    tavik::qt::QtHost host_;
    tavik::Clock clock_;
    tavik::Stage stage_;
    std::shared_ptr<tavik::PlayerHelper> player_helper_;
    QWidget* offstage_ = nullptr;      // parent of what is off the stage; never shown
    QWidget* stage_widget_ = nullptr;  // the 800x480 stage of controls
    MessageBox* msg_ = nullptr;
    // The shell's parts: the main screen's controls, the MORE menu, help mode, the profile.
    std::unique_ptr<MainScreen> screen_;
    std::unique_ptr<MoreMenu> menu_;
    std::unique_ptr<HelpMode> help_;
    std::unique_ptr<Profile> profile_;
    std::unique_ptr<Camera> camera_;
    QPointer<QWidget> key_window_;
    std::unique_ptr<QObject> key_listener_;
    std::vector<std::string> running_;  // the guarded handlers running now, outermost first
    // The pages' slide-in and their icons' state (shell/page_slider.h).
    std::unique_ptr<PageSlider> slider_;
    // Each page's DONE button, made with its frame (make_page); none for MEDIA_PG2's second entry.
    std::array<QAbstractButton*, PAGE_COUNT> page_done_{};
    tavik::LoadPtr comboboxes_request_;
    std::unique_ptr<tavik::Stage> sample_stage_;
    bool started_ = false;
    // The files side (editor/files/), made before the controls it builds on the main screen.
    std::unique_ptr<FilesSide> files_;
    void make_files_side();
    online::NetworkClient* network_ = nullptr;  // a child of this object
    // The online parts (made before the controls, which they build on).
    void make_online_parts();
    std::unique_ptr<online::Downloads> downloads_;
    std::unique_ptr<online::Reports> reports_;
    std::unique_ptr<online::Adverts> adverts_;
    std::unique_ptr<online::Share> share_;
    Choosers choosers_;
    std::unique_ptr<CurrentSlide> current_slide_;
    std::unique_ptr<MediaIntake> media_intake_;
    void build_media_intake();
    // The preview's engine, the blink timers.
    std::shared_ptr<PreviewRun> preview_;
    std::unique_ptr<Blink> slide_no_blink_;  // the slide number's, after a move (shell/blink.h)
};

}  // namespace vimbrel::editor
