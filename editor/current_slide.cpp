// The current slide: storing it into the document (saveXML), showing a stored slide in the
// controls (OnItemChanged), clearing for a new slide, the navigation bar, OK, Next and Previous,
// and the preview of the whole slideshow by the engine over the editor's own stage.
#include <QAbstractButton>
#include <QLabel>

#include "editor/controls.h"
#include "editor/editor_main.h"
#include "editor/message_box.h"
#include "editor/shell/main_screen.h"
#include "editor/slide/current_slide.h"
#include "editor/thumb_holder.h"
#include "tavik/host_clip.h"
#include "tavik/xml_player.h"

namespace vimbrel::editor {

namespace {

const char* const EMPTY_SLIDE =
    "This slide is empty!<br><br><font color='#F79E00'>HINT: Click on BROWSE IMAGE "
    "button.</font>";

// A widget the engine shows, hides and signals.
class WidgetClip : public tavik::HostClip {
  public:
    WidgetClip(QWidget* w, std::function<void(const std::string&)> on_event = {})
        : w_(w), on_event_(std::move(on_event)) {}
    void set_visible(bool visible) override {
        if (w_) w_->setVisible(visible);
    }
    void dispatch_event(const std::string& type) override {
        if (on_event_) on_event_(type);
    }

  private:
    QPointer<QWidget> w_;
    std::function<void(const std::string&)> on_event_;
};

}  // namespace

// One preview: the engine and the two clips it shows and signals.
struct PreviewRun {
    WidgetClip screen, icons;
    std::unique_ptr<tavik::XMLPlayer> engine;
};

bool EditorMain::saveXML(bool autosave) {
    bool stored = false;
    guard("saveXML", [&] {
        if (active_page != NO_PAGE && active_page != SHARE_PG) {
            hidePage(active_page);
            active_page = NO_PAGE;
        }
        if (media_intake_->content() == NO_CONTENT) {
            if (!autosave) Msgbox(EMPTY_SLIDE, ERROR);
            return;
        }
        current_slide_->show_music_check();
        savedXML.store_slide(std::size_t(item_id),
                             vimbrel::build_item_children(current_slide_->value()));
        stored = true;
    });
    return stored;
}

void EditorMain::OnItemChanged() {
    UpdateNavigation();
    if (std::size_t(item_id) >= savedXML.slide_count()) {
        reset_slide();
        return;
    }
    // Read as the engine reads it: the screen plays what the pages show.
    const vimbrel::SlideSettings stored = vimbrel::read_item(savedXML.slide(std::size_t(item_id)));
    current_slide_->load(stored);
    onFileSelected(false);
    // A stored video's length until its metadata tell it again.
    if (IsVideo(current_slide_->file())) current_slide_->set_video_seconds(stored.video_seconds);
    update_slide_pg_mc();
}

void EditorMain::reset_slide() {
    media_intake_->clear();
}

void EditorMain::UpdateNavigation() {
    const int n = int(savedXML.slide_count());
    const MainScreen& s = *screen_;
    s.next_btn->setVisible(item_id < n);
    s.prev_btn->setVisible(item_id > 0);
    s.ok_btn->setVisible(item_id == n);
    s.move_down_btn->setVisible(item_id < n - 1);
    s.move_up_btn->setVisible(item_id > 0 && item_id < n);
    s.slide_no->setText(item_id < n ? QString("SLIDE %1 OF %2").arg(item_id + 1).arg(n)
                                    : QString("SLIDE %1* OF %2*").arg(item_id + 1).arg(n + 1));
}

void EditorMain::update_slide_pg_mc() {
    current_slide_->update_slide_pg_mc(IsVideo(current_slide_->file()));
}

void EditorMain::OnOKPressed() {
    if (!saveXML(false)) return;
    item_id += 1;
    reset_slide();
    UpdateNavigation();
    Msgbox("Nice! <br><br> Lets create the next slide!", SUCCESS);
}

void EditorMain::NextSlide() {
    saveXML(true);
    item_id += 1;
    OnItemChanged();
}

void EditorMain::PrevSlide() {
    saveXML(true);
    item_id -= 1;
    OnItemChanged();
}

bool EditorMain::preview_playing() const {
    return preview_ && preview_->engine && !preview_->engine->closed();
}

void EditorMain::preview_slideshow() {
    if (preview_playing()) return;
    // Stores the current slide and writes the working copy; an empty slideshow stops here with
    // its message.
    if (!saveXMLFile("vimbrel.xml", true, true)) return;
    auto run =
        std::make_shared<PreviewRun>(PreviewRun{WidgetClip(screen_->preview_tv_mc,
                                                           [this](const std::string& type) {
                                                               if (type != "complete") return;
                                                               guard("preview_complete", [this] {
                                                                   on_preview_closed();
                                                                   // The engine is released after
                                                                   // its own dispatch has returned.
                                                                   QMetaObject::invokeMethod(
                                                                       this,
                                                                       [this, done = preview_] {
                                                                           if (preview_ == done)
                                                                               preview_.reset();
                                                                       },
                                                                       Qt::QueuedConnection);
                                                               });
                                                           }),
                                                WidgetClip(screen_->all_icons_mc), nullptr});
    // The engine reads the document while it plays; the editor's copy may change meanwhile.
    auto doc = std::make_shared<const vimbrel::Document>(savedXML);
    run->engine = std::make_unique<tavik::XMLPlayer>(&run->screen, player_helper_, &run->icons,
                                                     stage_, std::move(doc), true);
    preview_ = run;
    run->engine->init_preview();
    initAd();
}

}  // namespace vimbrel::editor
