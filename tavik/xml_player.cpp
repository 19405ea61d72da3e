// XMLPlayer: construction, start, close, replay and the input that closes an in-app show.
#include "tavik/xml_player.h"

#include "tavik/library.h"

namespace tavik {

XMLPlayer::XMLPlayer(HostClip* preview_tv_mc, std::shared_ptr<PlayerHelper> helper,
                     HostClip* all_icons_mc, Stage& pstage,
                     std::shared_ptr<const vimbrel::Document> vimbrel_xml, bool in_app,
                     std::string src_dir)
    : preview_screen_(preview_tv_mc),
      helper_(std::move(helper)),
      host_controls_(all_icons_mc),
      stage_(pstage),
      document_(vimbrel_xml ? std::move(vimbrel_xml) : std::make_shared<const vimbrel::Document>()),
      in_app_(in_app),
      src_dir_(std::move(src_dir)) {
    const auto& doc = *document_;
    slide_count_ = static_cast<int>(doc.slide_count());
    // One holder per slide, in slide order: a later slide lies above an earlier one.
    slides_.reserve(doc.slide_count());
    for (const auto& item : doc.root().children) {
        SlideState& s = slides_.emplace_back();
        s.values = read_slide(item);
        s.holder = make_clip("holder_object");
        stage_.root()->add_child(s.holder);
    }

    if (!in_app_) {
        progress_bar_ = make_clip("progress_object");
        progress_bar_->x = BAR_X;
        progress_bar_->y = BAR_Y;
        if (auto done = bar_done()) done->set_width(0);
        cumulative_mb_ = get_cumulative_size(doc);
        downloaded_mb_ = 0;
        prefetch_media_slide_ = prefetch_music_slide_ = -1;
        // What the pre-fetch will fetch: every slide's media and every piece of new music.
        prefetch_files_total_ = slide_count_;
        for (int n = 0; n < slide_count_; ++n)
            if (SlideMusic::is_new_music(get_sound_path(n))) ++prefetch_files_total_;
        stage_.root()->add_child(progress_bar_);
    }

    if (!helper_) helper_ = std::make_shared<PlayerHelper>(&stage_.host());
    music_ = std::make_unique<SlideMusic>(stage_, *helper_, doc,
                                          [this](int n) { return get_sound_path(n); });
    captions_ = std::make_unique<Captions>(stage_, *helper_, doc);
    themes_ = std::make_unique<Themes>(stage_, *helper_, doc);
    log("inside XMLPlayer constructor");
    current_slide_ = 0;
}

namespace {

void take_off_stage(const NodePtr& node) {
    if (node && node->parent()) node->parent()->remove_child(node.get());
}

}  // namespace

// Nothing of the show stays behind: its nodes leave the stage and its tweens, timelines, timers
// and frame handlers leave the clock (captions and themes clean up after themselves).
XMLPlayer::~XMLPlayer() {
    detach_everything();
    for (auto& s : slides_) {
        for (auto& t : s.tweens) t->kill();
        take_off_stage(s.holder);
    }
    take_off_stage(progress_bar_);
    if (start_button_) start_button_->on_click = nullptr;
    take_off_stage(start_button_);
}

// Nothing this player handed out (listeners, loads, timeline steps, timers, stream handlers) may
// call it any more.
void XMLPlayer::detach_everything() {
    if (key_listener_) stage_.remove_key_up_listener(key_listener_);
    if (click_listener_) stage_.remove_click_listener(click_listener_);
    key_listener_ = click_listener_ = 0;
    for (auto& t : all_timelines_) t->stop();
    detach_pending_completions();
}

// The slide's image, both music slots, whatever the pre-fetch waits on, and the streams' reports.
void XMLPlayer::detach_pending_completions() {
    if (image_load_) image_load_->cancel();
    image_load_.reset();
    if (music_) music_->detach_loads();
    if (prefetch_load_) prefetch_load_->cancel();
    prefetch_load_.reset();
    if (video_poll_task_) clock().cancel(video_poll_task_);
    video_poll_task_ = 0;
    for (auto& s : slides_) {
        if (!s.stream) continue;
        s.stream->on_status(nullptr);
        s.stream->on_metadata(nullptr);
    }
}

void XMLPlayer::init_preview() {
    if (started_) {
        log("init_preview: the show has already started; ignored");
        return;
    }
    started_ = true;
    log("inside init_preview");
    if (preview_screen_) preview_screen_->set_visible(true);
    is_preview_on_ = true;
    for (int n = 0; n < slide_count_; ++n) {
        slide_state(n).holder->visible = true;
        reset_holder(n);
    }
    if (in_app_) key_listener_ = stage_.add_key_up_listener([this](Key key) { BackHandler(key); });
    if (host_controls_) host_controls_->set_visible(false);
    motion_blur_strength_ = MOTION_BLUR_STRENGTH;
    // Every picture this show loads, in playing order, so the host may decode ahead.
    std::vector<PlannedImage> plan;
    for (int n = 0; n < slide_count_; ++n)
        if (!slide_state(n).values.is_video) plan.push_back({get_media_path(n), image_hint(n)});
    host().plan_images(std::move(plan));
    if (in_app_)
        loadElement();
    else
        cacheElement();
}

void XMLPlayer::ClosePreview() {
    if (key_listener_) stage_.remove_key_up_listener(key_listener_);
    if (click_listener_) stage_.remove_click_listener(click_listener_);
    key_listener_ = click_listener_ = 0;
    log("inside ClosePreview");
    if (!is_preview_on_) return;

    for (auto& t : all_timelines_) t->stop();
    log("is_preview_on = true; making holders invisible");
    if (preview_screen_) preview_screen_->set_visible(false);
    is_preview_on_ = false;
    closed_ = true;
    for (auto& s : slides_) s.holder->visible = false;
    captions_->HideCaption();
    if (host_controls_) host_controls_->set_visible(true);
    music_->stop_all();
    for (auto& s : slides_) {
        const auto& h = s.holder;
        std::vector<NodePtr> media;
        for (const auto& c : h->children())
            if (c->name != "childclip") media.push_back(c);
        for (const auto& c : media) {
            log("Removing Child " + c->name);
            h->remove_child(c.get());
        }
    }
    stage_.focus_stage();

    detach_pending_completions();
    for (auto& s : slides_)
        if (s.stream) s.stream->close();
    captions_->HideCaption();
    host().plan_images({});  // nothing more of this show will load

    if (!in_app_) {
        start_button_ = make_clip("start_object");
        start_button_->x = START_BUTTON_X;
        start_button_->y = START_BUTTON_Y;
        start_button_->hand_cursor = true;
        start_button_->on_click = [this] { OnStart(); };
        stage_.root()->add_child(start_button_);
    }
    themes_->hide_all();
    // Last: the host may destroy this player from inside its handler.
    if (preview_screen_) preview_screen_->dispatch_event("complete");
}

void XMLPlayer::OnStart() {
    if (replay_asked_) {
        log("OnStart: the show is already playing again; ignored");
        return;
    }
    replay_asked_ = true;
    if (start_button_) start_button_->visible = false;
    auto replay = replay_handler_;  // survives this player
    if (replay) replay();
}

void XMLPlayer::BackHandler(Key key) {
    log("inside BackHandler");
    if (key == Key::Back) ClosePreview();
}

void XMLPlayer::AddClickHandler() {
    if (!in_app_ || click_listener_ || !is_preview_on_) return;
    click_listener_ = stage_.add_click_listener([this](Point p) { ClickHandler(p); });
}

void XMLPlayer::ClickHandler(Point) {
    ClosePreview();
}

void XMLPlayer::reset_holder(int n) {
    auto& h = slide_state(n).holder;
    h->set_width(HOLDER_DEF_W);
    h->set_height(HOLDER_DEF_H);
    h->x = HOLDER_DEF_X;
    h->y = HOLDER_DEF_Y;
    h->color = ColorMatrix::identity();
    h->blur_x = h->blur_y = 0;
}

}  // namespace tavik
