/*
 * Puts the editor together, starts it, and gives the rest of the class its common services:
 * guarded calls, logging, button wiring, control lookup, a JSON snapshot of the state and the
 * message box. The constructor builds the stage and its parts in an order that matters, and init
 * then runs the start-up steps once. Handlers connected through wire run inside guard, which logs
 * an exception instead of letting it escape into Qt's event loop. The destructor releases some
 * parts by hand before it deletes the two widget trees.
 */
#include "editor/editor_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThreadPool>
#include <exception>

#include "editor/controls.h"
#include "editor/files/files_side.h"
#include "editor/message_box.h"
#include "editor/online/adverts.h"
#include "editor/online/downloads.h"
#include "editor/online/network_client.h"
#include "editor/online/reports.h"
#include "editor/online/share.h"
#include "editor/shell/blink.h"
#include "editor/shell/camera.h"
#include "editor/shell/help_mode.h"
#include "editor/shell/main_screen.h"
#include "editor/shell/more_menu.h"
#include "editor/shell/page_slider.h"
#include "editor/shell/profile.h"
#include "editor/slide/current_slide.h"
#include "editor/slide_list.h"
#include "editor/video_export.h"

namespace vimbrel::editor {

EditorMain::EditorMain(Storage storage, EditorSettings settings, QObject* parent)
    : QObject(parent),
      storage_(std::move(storage)),
      settings_(std::move(settings)),
      stage_(host_, clock_),
      player_helper_(std::make_shared<tavik::PlayerHelper>(&host_)) {
    // Uses the member, because the constructor's storage argument has already been moved from.
    host_.set_storage_root(storage_.root(Storage::Root::Private));
    host_.set_base_dir(storage_.root(Storage::Root::Application));
    network_ = new online::NetworkClient(this);

    // This and the hooks assigned below are stored callables, so their behaviour can be replaced
    // without changing the callers.
    exit_app = [](int code) { QCoreApplication::exit(code); };
    // Where the desktop has no browser (or mail app) to hand an address to, nothing would open:
    // the user is told, and given the address to type elsewhere.
    open_url = [this](const QUrl& url) {
        if (QDesktopServices::openUrl(url)) return;
        if (url.scheme() == QLatin1String("mailto"))
            Msgbox(QStringLiteral("No mail app could be started to write this message."), ERROR);
        else
            Msgbox(
                "No web browser could be started to open " + escape_markup(url.toDisplayString()),
                ERROR);
    };
    camera_ = std::make_unique<Camera>(Camera::machine_device());
    // A picture's folder stays while copies of picked files are pending.
    camera_->set_in_use([this] { return host_.pending_loads() > 0; });
    has_camera = [] { return Camera::machine_has_one(); };
    pick_files = [this](const QString& filter) -> std::optional<QStringList> {
        // "camera" is a request rather than a filter description. It returns nothing, just as a
        // cancelled chooser does, so the caller has no files to handle at this point.
        if (filter == "camera") {
            take_camera_picture();
            return std::nullopt;
        }
        return choosers_.choose(key_window(), filter);
    };

    // The controls: the stage of widgets and, apart from it, the holder of what is off stage.
    offstage_ = new QWidget;
    offstage_->setObjectName("offstage");
    // Created without a parent, like offstage_, so the destructor has to delete both. The callback
    // lets Tab stop only at controls that focusable() accepts.
    stage_widget_ = new StageRoot([this](QWidget* w) { return focusable(w); });
    stage_widget_->setObjectName("stage");
    stage_widget_->setFixedSize(800, 480);
    stage_widget_->setAttribute(Qt::WA_TranslucentBackground);
    // The stage can hold the focus itself; the arrow keys act as swipes only while no control
    // inside it has the focus.
    stage_widget_->setFocusPolicy(Qt::StrongFocus);
    stage_widget_->setAccessibleName("Vimbrel editor");
    msg_ = new MessageBox(clock_, stage_widget_, offstage_);
    // Lets the message box run its own callbacks under the same error handling as the editor's.
    msg_->guard = [this](const char* name, const std::function<void()>& fn) { guard(name, fn); };
    slide_no_blink_ =
        std::make_unique<Blink>(clock_, [this] { guard("Emphasize", [this] { Emphasize(); }); });
    slider_ = std::make_unique<PageSlider>(clock_, QPoint(int(PG_MC_X), int(PG_MC_Y)));
    // These two calls come before the screen because the code below, including the screen's
    // callbacks, uses files_, downloads_, share_ and adverts_.
    make_online_parts();
    make_files_side();
    // Made in this order, which is the stacking order and the order of Tab.
    screen_ = std::make_unique<MainScreen>(
        stage_widget_, QSize(THUMB_HOLDER_WIDTH, THUMB_HOLDER_HEIGHT), clock_,
        [this](QWidget* icons) { files_->build_name_field(icons); });
    build_pages();
    menu_ = std::make_unique<MoreMenu>(stage_widget_, offstage_);
    screen_->build_panels(stage_widget_,
                          [this](QWidget* stage) { files_->build_tile_panel(stage); });
    files_->build_video_export(stage_widget_);
    help_ = std::make_unique<HelpMode>(stage_widget_, *screen_);
    profile_ = std::make_unique<Profile>(
        storage_, stage_widget_, offstage_, [this](const QString& t) { log(t); },
        [this] { guard("registerUser", [this] { registerUser(); }); });
    link_page_icons();
    // The online parts were made before the screen, so they get their places on it only now.
    downloads_->build_controls(screen_->downloader_mc);
    share_->build_panel(screen_->uploader_mc);
    adverts_->set_banner(screen_->house_ad, screen_->close_ad_btn);
}

EditorMain::~EditorMain() {
    // The parts released by hand go while the widgets still exist. Members not reset here are
    // destroyed after this body, when both widget trees are gone, so their destructors must not
    // touch those widgets.
    adverts_->close_view();
    // A copy still running stops at its next piece; its result is not wanted any more.
    media_intake_.reset();
    slider_.reset();
    share_.reset();
    delete stage_widget_;
    delete offstage_;
}

void EditorMain::init() {
    // The flag is set before any step runs, so a second call does nothing, even after a start-up
    // that failed halfway.
    if (started_) return;
    started_ = true;
    // Temporary files of writes that a crash or a kill interrupted are of no use to anyone.
    guard("remove_leftovers", [this] {
        // Has a guard of its own, so a failed clean-up is logged and the start-up still goes on.
        for (const QString& f : storage_.remove_leftovers())
            log("removed the unfinished write " + f);
    });
    // An error escaping a statement here stops the start-up at that point.
    guard("init", [this] {
        // A step that guards itself, as InitSwipeToAlign does, logs its error and lets the
        // sequence continue. An exception that does escape a step skips all the later ones,
        // WireControls included.
        InitDisplayVars();
        InitMenu();
        LoadUser();
        ResetPages();
        InitCapabilities();
        InitPageAnimation();
        InitFontFormats();
        InitColorComponent();
        InitDirections();
        InitComboboxes();
        InitHelp();
        InitPatterns();
        InitSwipeToAlign();
        InitCamera();  // its errors are not caught by itself: they stop the start-up
        init_house_ad();
        WireControls();
        initWelcome();
    });
}

// Runs fn at once and swallows whatever it throws, so the caller continues as if it had succeeded
// and must learn of a failure some other way, as saveXML does with its stored flag. Guards may
// nest: the error is caught by the innermost one, and running_ holds the names of those still
// open.
void EditorMain::guard(const char* name, const std::function<void()>& fn) {
    running_.emplace_back(name);
    try {
        log(QString::fromLatin1(name));
        fn();
    } catch (const std::exception& e) {
        QString trace;
        // Innermost name first: a failure in guard "B" called within guard "A" is logged as "at
        // B", then "at A".
        for (auto it = running_.rbegin(); it != running_.rend(); ++it)
            trace += "at " + QString::fromStdString(*it) + "<br>";
        log("Unexpected Error:<br>" + trace + QString::fromUtf8(e.what()));
    } catch (...) {
        log("Unexpected Error:<br>at " + QString::fromLatin1(name) + "<br>unknown error");
    }
    // Runs after success and after a caught error alike, so a finished call does not turn up in a
    // later trace.
    running_.pop_back();
}

void EditorMain::log(const QString& text) {
    player_helper_->log(text.toStdString());
}

// A null button is ignored. The connection keeps the bare name pointer, so name must outlive it,
// as a string literal does.
void EditorMain::wire(QAbstractButton* button, const char* name, void (EditorMain::*handler)()) {
    if (!button) return;
    connect(button, &QAbstractButton::clicked, this,
            [this, name, handler] { guard(name, [this, handler] { (this->*handler)(); }); });
}

namespace {

// Whether the names before the last one stand, in order, among the ancestors of `w`.
bool has_ancestors(const QWidget* w, const QStringList& parts) {
    // Starts at the last name but one and climbs, stepping back one name at each match; other
    // ancestors may lie between. For "a.b.c" it looks for b, then for a above it. A single name
    // starts at -1 and passes at once.
    int want = int(parts.size()) - 2;
    for (const QWidget* p = w->parentWidget(); p && want >= 0; p = p->parentWidget())
        if (p->objectName() == parts[want]) --want;
    return want < 0;
}

}  // namespace

// Finds a control by its object name, optionally preceded by names of ancestors. Just one match
// across both trees counts: none or several give null, with the reason in why if the caller passed
// it.
QWidget* EditorMain::control(const QString& dotted, QString* why) const {
    const QStringList parts = dotted.split('.');
    QList<QWidget*> found;
    for (QWidget* root : {stage_widget_, offstage_}) {
        // findChildren leaves out the widget it is called on, so each root is tested separately,
        // and only for an undotted name.
        if (root->objectName() == parts.last() && parts.size() == 1) found << root;
        for (QWidget* w : root->findChildren<QWidget*>(parts.last()))
            if (has_ancestors(w, parts)) found << w;
    }
    if (found.size() == 1) return found.first();
    if (why) *why = found.isEmpty() ? "no control " + dotted : "more than one control " + dotted;
    return nullptr;
}

bool EditorMain::seen(const QWidget* w) const {
    if (!w) return false;
    if (w == stage_widget_) return true;
    // isVisibleTo holds even while the stage itself is not shown, provided nothing between the two
    // is hidden. The ancestor test rules out widgets of the offstage tree.
    return w->isVisibleTo(stage_widget_) && stage_widget_->isAncestorOf(w);
}

QString EditorMain::state_json() const {
    QJsonObject o;
    o["item_id"] = item_id;
    // QJsonValue has no constructor for std::size_t, so the count is converted to a signed type.
    o["items"] = qint64(savedXML.slide_count());
    o["active_page"] = active_page;
    o["thumb_holder_content"] = thumb_holder_content();
    // Counts from 1. With 3 stored slides and item_id 3 this is 4, the new slide not yet stored.
    o["slide_no"] = item_id + 1;
    o["filename"] = slideshow_name();
    QJsonObject m;
    m["visible"] = msg_->showing();
    m["level"] = msg_->level();
    m["text"] = msg_->text();
    o["msg"] = m;
    o["caption_pattern"] = current_slide_->caption_pattern();
    QJsonArray icons;
    for (bool enabled : slider_->icons_enabled()) icons.append(enabled);
    o["page_icons_enabled"] = icons;
    o["menu_visible"] = is_menu_visible();
    o["registered"] = !user_xml().empty();
    const QRectF place = thumb_place();
    if (place.isEmpty()) {
        // Null tells a reader that there is no thumb, as distinct from one at position 0, 0.
        o["thumb"] = QJsonValue::Null;
    } else {
        o["thumb"] = QJsonObject{{"x", place.x()},
                                 {"y", place.y()},
                                 {"width", place.width()},
                                 {"height", place.height()}};
    }
    o["crop"] = current_slide_->crop();
    o["HolderAlignX"] = current_slide_->align_x();
    o["HolderAlignY"] = current_slide_->align_y();
    o["document"] = QString::fromStdString(savedXML.to_string());
    o["ad"] = adverts_->state();
    // Adds its entries to the object directly, so a key it shares with the lines above would
    // replace theirs.
    downloads_->state(o);
    o["share_enabled"] = share_->share_enabled();
    o["upload"] = share_->upload_state();
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Message box -----------------------------------------------------------------------------------

void EditorMain::Msgbox(const QString& txt, int level, const QString& ok_lbl,
                        const QString& cancel_lbl, const QString& default_input,
                        const QString& alt_lbl) {
    // Capturing by reference is sound here because guard calls the function before it returns. An
    // error while showing the message is logged and does not stop the code that wanted to show it.
    guard("Msgbox",
          [&] { msg_->show_message(txt, level, ok_lbl, cancel_lbl, default_input, alt_lbl); });
}

void EditorMain::hideMsgbox() {
    guard("hideMsgbox", [this] { msg_->hide_message(); });
}

void EditorMain::ShowScaleMsg() {
    guard("ShowScaleMsg", [this] { screen_->scale_msg->start(); });
}

void EditorMain::ShowVideoMsg() {
    guard("ShowVideoMsg", [this] { screen_->video_msg->start(); });
}

void EditorMain::HideVideoMsg() {
    // Rewinds the same message that ShowVideoMsg starts.
    guard("HideVideoMsg", [this] { screen_->video_msg->rewind(); });
}

}  // namespace vimbrel::editor
