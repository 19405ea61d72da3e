// XMLPlayer: the per-slide pipeline (load the picture, then the music, then render and run the
// timeline), the rule that starts the next slide, and the end of a slide's exit.
#include <string>

#include "tavik/xml_player.h"

namespace tavik {

namespace {
constexpr double ENTRY_TWEEN_AT = 0.1;
constexpr double ENTRY_STEP_AT = 0.2;
}  // namespace

void XMLPlayer::loadElement() {
    if (!is_preview_on_) return;
    if (slide_ >= len_) {
        // Nothing to play: close at once (in standalone mode the start button comes back).
        log("loadElement: the show has no slide " + std::to_string(slide_) + "; closing");
        ClosePreview();
        return;
    }
    const int n = slide_;
    log("loadElement :slide" + std::to_string(n));
    const std::string path = get_media_path(n);
    log("Inside loadElement: Trying to load image: " + path);
    if (values_[static_cast<std::size_t>(n)].is_video) {
        LoadMusic(nullptr);
        return;
    }
    LoadCallbacks<ImagePtr> cb;
    cb.done = [this, n, path](ImagePtr image) {
        if (image && image->width() > 0 && image->height() > 0) {
            LoadMusic(std::move(image));
            return;
        }
        log("loadElement: the image " + path + " is empty; passing over slide " +
            std::to_string(n));
        failed(n, MediaKind::picture, path, "the picture is empty");
        pass_over(n);
    };
    cb.failed = [this, n, path](const std::string& error) {
        log("loadElement: cannot load image " + path + " (" + error + "); passing over slide " +
            std::to_string(n));
        failed(n, MediaKind::picture, path, error);
        pass_over(n);
    };
    image_subloader_ = host().load_image(path, image_hint(n), std::move(cb));
}

void XMLPlayer::LoadMusic(ImagePtr loaded) {
    log("LoadMusic :slide" + std::to_string(slide_));
    if (!is_preview_on_) return;
    if (!values_[static_cast<std::size_t>(slide_)].is_video)
        loaded_image_ =
            Node::make("image_" + std::to_string(slide_), ImageContent{std::move(loaded)});
    music_->load(slide_, [this] { renderElement(); });
}

void XMLPlayer::renderElement() {
    log("renderElement :slide" + std::to_string(slide_));
    if (!is_preview_on_) return;
    const auto& v = values_[static_cast<std::size_t>(slide_)];
    if (!v.is_video && loaded_image_) {
        ScaleHolderImage(v.fit, loaded_image_, slide_);
        log("Inside renderElement: Trying to addchild Image scaled to: " +
            vimbrel::format_number(loaded_image_->scale_x));
    }
    startEntryAnimation(slide_);
}

void XMLPlayer::startEntryAnimation(int n) {
    log("startEntryAnimation slide::" + std::to_string(n));
    const SlideValues& v = values_[static_cast<std::size_t>(n)];
    const SlideTimes t = slide_times(v);
    const bool last = n == len_ - 1;
    // Decided once, now, from the next slide's music.
    const bool stop_music = last || !music_->next_continues(n);
    stop_music_[static_cast<std::size_t>(n)] = stop_music;

    auto tl = std::make_unique<Timeline>(clock());
    auto at = [&](double time, std::string_view step, std::function<void()> fn) {
        tl->add(time, [this, step, n, fn = std::move(fn)] {
            observe(step, n);
            fn();
        });
    };
    at(ENTRY_TWEEN_AT, "add_entry_tween",
       [this, n, t, &v] { add_entry_tween(n, t.e, v.entry_name, v.entry_dir); });
    at(ENTRY_STEP_AT, "entry_callbacks", [this, n] { entry_callbacks(n); });
    at(t.t_cap, "ShowCaption", [this, n] { captions_->ShowCaption(n); });
    at(t.t_fx, "add_slide_tween",
       [this, n, t, &v] { add_slide_tween(n, t.s, v.effect_name, v.effect_tint, v.effect_dir); });
    at(t.t_out, "HideCaption", [this] { captions_->HideCaption(); });
    if (v.exit_synced && !last) at(t.t_out, "start_synced_exit", [this] { start_synced_exit(); });
    at(t.t_out, "add_exit_tween",
       [this, n, t, &v] { add_exit_tween(n, t.x, v.exit_name, v.exit_dir); });
    if (stop_music) {
        at(t.t_out, "StartFadeOutSound", [this, n] { music_->StartFadeOutSound(n); });
        at(t.t_end, "StopSound", [this, n] { music_->StopSound(n); });
    }
    at(t.t_end, "ExitEnded", [this, n] { ExitEnded(n); });

    Timeline* raw = tl.get();
    timelines_.push_back(std::move(tl));
    timeline_[static_cast<std::size_t>(n % 2)] = raw;
    slide_timeline_[static_cast<std::size_t>(n)] = raw;
    raw->start();
}

void XMLPlayer::entry_callbacks(int n) {
    music_->PlaySound(n);
    AddClickHandler();
    themes_->add_theme(n);
    addChildMedia(n);
}

void XMLPlayer::start_synced_exit() {
    log("start_synced_exit slide::" + std::to_string(slide_));
    ++slide_;
    loadElement();
}

void XMLPlayer::ExitEnded(int n) {
    log("ExitEnded :" + std::to_string(n));
    exit_ended_[static_cast<std::size_t>(n)] = true;
    // What still runs on the holder (the exit tween ends in this frame or the next) is brought to
    // its end first, or its last frame would undo the reset below.
    auto tweens = std::move(holder_tweens_[static_cast<std::size_t>(n)]);
    holder_tweens_[static_cast<std::size_t>(n)].clear();
    for (const auto& t : tweens) t->complete();
    const auto& h = holder_mc_[static_cast<std::size_t>(n)];
    if (auto top = h->top_child(); top && top->name != "childclip") h->remove_top_child();
    pstage_.focus_stage();
    reset_holder(n);

    const SlideValues& v = values_[static_cast<std::size_t>(n)];
    if (!v.exit_synced && slide_ < len_ - 1) {
        ++slide_;
        loadElement();
    }
    if (v.has_theme()) themes_->hide_theme(n);
    // Last: closing hands control to the host, which may destroy this player.
    if (n == len_ - 1 || (close_when_exits_end_ && !exit_running())) ClosePreview();
}

// A slide that cannot be shown is passed over: its successor starts, and a failing last slide
// ends the show (after the exit of the slide before it, when that is still running).
void XMLPlayer::pass_over(int n) {
    if (!is_preview_on_ || exit_ended_[static_cast<std::size_t>(n)]) return;
    Timeline* own = slide_timeline_[static_cast<std::size_t>(n)];
    if (own) {
        // Already playing (a video that failed after its entry step): end it now, doing what its
        // remaining exit steps would have done.
        own->stop();
        captions_->HideCaption();
        if (slide_ == n && n < len_ - 1 && values_[static_cast<std::size_t>(n)].exit_synced)
            start_synced_exit();
        if (stop_music_[static_cast<std::size_t>(n)]) music_->StopSound(n);
        ExitEnded(n);
        return;
    }
    if (n < len_ - 1) {
        // Its music still starts when the next slide continues it, or that slide is silent.
        const std::string music = get_sound_path(n);
        if (SlideMusic::is_new_music(music) && music_->next_continues(n)) {
            log("pass_over: the music " + music + " of slide " + std::to_string(n) +
                " starts for the slides that continue it");
            music_->load(n, [this, n] {
                music_->PlaySound(n);
                slide_ = n + 1;
                loadElement();
            });
            return;
        }
        slide_ = n + 1;
        loadElement();
        return;
    }
    // Every slide still on its way out leaves first, not only the one started last (a video
    // passed over in between has already ended).
    if (exit_running()) {
        log("pass_over: the show closes when the running exits have ended");
        close_when_exits_end_ = true;
        return;
    }
    ClosePreview();
}

bool XMLPlayer::exit_running() const {
    for (int k = 0; k < len_; ++k) {
        const Timeline* t = slide_timeline_[static_cast<std::size_t>(k)];
        if (t && t->running() && !exit_ended_[static_cast<std::size_t>(k)]) return true;
    }
    return false;
}

}  // namespace tavik
