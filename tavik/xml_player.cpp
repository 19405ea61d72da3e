// XMLPlayer: construction, start, close, replay and the input that closes an in-app show.
#include "tavik/xml_player.h"

#include "tavik/library.h"

namespace tavik {

XMLPlayer::XMLPlayer(HostClip* preview_tv_mc, std::shared_ptr<PlayerHelper> helper,
                     HostClip* all_icons_mc, Stage& pstage,
                     std::shared_ptr<const vimbrel::Document> vimbrel_xml, bool in_app,
                     std::string src_dir)
    : preview_tv_mc_(preview_tv_mc),
      helper_(std::move(helper)),
      all_icons_mc_(all_icons_mc),
      pstage_(pstage),
      vimbrel_xml_(vimbrel_xml ? std::move(vimbrel_xml)
                               : std::make_shared<const vimbrel::Document>()),
      in_app_(in_app),
      src_dir_(std::move(src_dir)) {
    const auto& doc = *vimbrel_xml_;
    len_ = static_cast<int>(doc.slide_count());
    values_.reserve(doc.slide_count());
    for (const auto& item : doc.root().children) values_.push_back(read_slide(item));
    slide_timeline_.assign(static_cast<std::size_t>(len_), nullptr);
    exit_ended_.assign(static_cast<std::size_t>(len_), false);
    stop_music_.assign(static_cast<std::size_t>(len_), true);
    holder_tweens_.resize(static_cast<std::size_t>(len_));
    net_stream_.resize(static_cast<std::size_t>(len_));

    // One holder per slide, in slide order: a later slide lies above an earlier one.
    for (int n = 0; n < len_; ++n) {
        auto holder = make_clip("holder_object");
        pstage_.root()->add_child(holder);
        holder_mc_.push_back(std::move(holder));
    }

    if (!in_app_) {
        bar_ = make_clip("progress_object");
        bar_->x = BAR_X;
        bar_->y = BAR_Y;
        if (auto done = bar_done()) done->set_width(0);
        cumulative_mb_ = get_cumulative_size(doc);
        downloaded_mb_ = 0;
        img_idx_ = snd_idx_ = -1;
        // What the pre-fetch will fetch: every slide's media and every piece of new music.
        files_total_ = len_;
        for (int n = 0; n < len_; ++n)
            if (SlideMusic::is_new_music(get_sound_path(n))) ++files_total_;
        pstage_.root()->add_child(bar_);
    }

    if (!helper_) helper_ = std::make_shared<PlayerHelper>(&pstage_.host());
    music_ = std::make_unique<SlideMusic>(pstage_, *helper_, doc,
                                          [this](int n) { return get_sound_path(n); });
    captions_ = std::make_unique<Captions>(pstage_, *helper_, doc);
    themes_ = std::make_unique<Themes>(pstage_, *helper_, doc);
    log("inside XMLPlayer constructor");
    slide_ = 0;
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
    for (auto& tweens : holder_tweens_)
        for (auto& t : tweens) t->kill();
    for (const auto& h : holder_mc_) take_off_stage(h);
    take_off_stage(bar_);
    if (start_btn_) start_btn_->on_click = nullptr;
    take_off_stage(start_btn_);
}

// Nothing this player handed out (listeners, loads, timeline steps, timers, stream handlers) may
// call it any more.
void XMLPlayer::detach_everything() {
    if (key_listener_) pstage_.remove_key_up_listener(key_listener_);
    if (click_listener_) pstage_.remove_click_listener(click_listener_);
    key_listener_ = click_listener_ = 0;
    for (auto& t : timelines_) t->stop();
    detach_pending_completions();
}

// The slide's image, both music slots, whatever the pre-fetch waits on, and the streams' reports.
void XMLPlayer::detach_pending_completions() {
    if (image_subloader_) image_subloader_->cancel();
    image_subloader_.reset();
    if (music_) music_->detach_loads();
    if (cache_load_) cache_load_->cancel();
    cache_load_.reset();
    if (video_poll_task_) clock().cancel(video_poll_task_);
    video_poll_task_ = 0;
    for (auto& s : net_stream_) {
        if (!s) continue;
        s->on_status(nullptr);
        s->on_metadata(nullptr);
    }
}

void XMLPlayer::init_preview() {
    if (started_) {
        log("init_preview: the show has already started; ignored");
        return;
    }
    started_ = true;
    log("inside init_preview");
    if (preview_tv_mc_) preview_tv_mc_->set_visible(true);
    is_preview_on_ = true;
    for (int n = 0; n < len_; ++n) {
        holder_mc_[static_cast<std::size_t>(n)]->visible = true;
        reset_holder(n);
    }
    if (in_app_) key_listener_ = pstage_.add_key_up_listener([this](Key key) { BackHandler(key); });
    if (all_icons_mc_) all_icons_mc_->set_visible(false);
    motion_blur_strength_ = MOTION_BLUR_STRENGTH;
    if (in_app_)
        loadElement();
    else
        cacheElement();
}

void XMLPlayer::ClosePreview() {
    if (key_listener_) pstage_.remove_key_up_listener(key_listener_);
    if (click_listener_) pstage_.remove_click_listener(click_listener_);
    key_listener_ = click_listener_ = 0;
    log("inside ClosePreview");
    if (!is_preview_on_) return;

    for (auto& t : timelines_) t->stop();
    log("is_preview_on = true; making holders invisible");
    if (preview_tv_mc_) preview_tv_mc_->set_visible(false);
    is_preview_on_ = false;
    closed_ = true;
    for (auto& h : holder_mc_) h->visible = false;
    captions_->HideCaption();
    if (all_icons_mc_) all_icons_mc_->set_visible(true);
    music_->stop_all();
    for (auto& h : holder_mc_) {
        std::vector<NodePtr> media;
        for (const auto& c : h->children())
            if (c->name != "childclip") media.push_back(c);
        for (const auto& c : media) {
            log("Removing Child " + c->name);
            h->remove_child(c.get());
        }
    }
    pstage_.focus_stage();

    detach_pending_completions();
    for (auto& s : net_stream_)
        if (s) s->close();
    captions_->HideCaption();

    if (!in_app_) {
        start_btn_ = make_clip("start_object");
        start_btn_->x = START_BUTTON_X;
        start_btn_->y = START_BUTTON_Y;
        start_btn_->hand_cursor = true;
        start_btn_->on_click = [this] { OnStart(); };
        pstage_.root()->add_child(start_btn_);
    }
    themes_->hide_all();
    // Last: the host may destroy this player from inside its handler.
    if (preview_tv_mc_) preview_tv_mc_->dispatch_event("complete");
}

void XMLPlayer::OnStart() {
    if (replay_asked_) {
        log("OnStart: the show is already playing again; ignored");
        return;
    }
    replay_asked_ = true;
    if (start_btn_) start_btn_->visible = false;
    auto replay = replay_handler_;  // survives this player
    if (replay) replay();
}

void XMLPlayer::BackHandler(Key key) {
    log("inside BackHandler");
    if (key == Key::Back) ClosePreview();
}

void XMLPlayer::AddClickHandler() {
    if (!in_app_ || click_listener_ || !is_preview_on_) return;
    click_listener_ = pstage_.add_click_listener([this](Point p) { ClickHandler(p); });
}

void XMLPlayer::ClickHandler(Point) {
    ClosePreview();
}

void XMLPlayer::reset_holder(int n) {
    auto& h = holder_mc_.at(static_cast<std::size_t>(n));
    h->set_width(HOLDER_DEF_W);
    h->set_height(HOLDER_DEF_H);
    h->x = HOLDER_DEF_X;
    h->y = HOLDER_DEF_Y;
    h->color = ColorMatrix::identity();
    h->blur_x = h->blur_y = 0;
}

}  // namespace tavik
