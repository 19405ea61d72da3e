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
    if (current_slide_ >= slide_count_) {
        // Nothing to play: close at once (in standalone mode the start button comes back).
        log("loadElement: the show has no slide " + std::to_string(current_slide_) + "; closing");
        ClosePreview();
        return;
    }
    const int n = current_slide_;
    log("loadElement :slide" + std::to_string(n));
    const std::string path = get_media_path(n);
    log("Inside loadElement: Trying to load image: " + path);
    if (slide_state(n).values.is_video) {
        LoadMusic(nullptr);
        return;
    }
    LoadCallbacks<ImagePtr> cb;
    // `what` for the log, `why` for the failure report.
    auto without = [this, n, path](const std::string& what, const std::string& why) {
        report_failure(n, MediaKind::picture, path, why);
        if (play_without_failed_pictures_) {
            log("loadElement: " + what + "; playing slide " + std::to_string(n) +
                " without its picture");
            LoadMusic(nullptr);
        } else {
            log("loadElement: " + what + "; passing over slide " + std::to_string(n));
            pass_over(n);
        }
    };
    cb.done = [this, path, without](ImagePtr image) {
        if (image && image->width() > 0 && image->height() > 0) {
            LoadMusic(std::move(image));
            return;
        }
        without("the image " + path + " is empty", "the picture is empty");
    };
    cb.failed = [path, without](const std::string& error) {
        without("cannot load image " + path + " (" + error + ")", error);
    };
    image_load_ = host().load_image(path, image_hint(n), std::move(cb));
}

void XMLPlayer::LoadMusic(ImagePtr loaded) {
    log("LoadMusic :slide" + std::to_string(current_slide_));
    if (!is_preview_on_) return;
    if (!slide_state(current_slide_).values.is_video)
        prepared_image_ = loaded ? Node::make("image_" + std::to_string(current_slide_),
                                              ImageContent{std::move(loaded)})
                                 : nullptr;
    music_->load(current_slide_, [this] { renderElement(); });
}

void XMLPlayer::renderElement() {
    log("renderElement :slide" + std::to_string(current_slide_));
    if (!is_preview_on_) return;
    const auto& v = slide_state(current_slide_).values;
    if (!v.is_video && prepared_image_) {
        ScaleHolderImage(v.fit, prepared_image_, current_slide_);
        log("Inside renderElement: Trying to addchild Image scaled to: " +
            vimbrel::format_number(prepared_image_->scale_x));
    }
    startEntryAnimation(current_slide_);
}

void XMLPlayer::startEntryAnimation(int n) {
    log("startEntryAnimation slide::" + std::to_string(n));
    const SlideValues& v = slide_state(n).values;
    const SlideTimes t = slide_times(v);
    const bool last = n == slide_count_ - 1;
    // Decided once, now, from the next slide's music.
    const bool stop_music = last || !music_->next_continues(n);
    slide_state(n).stops_music = stop_music;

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
    all_timelines_.push_back(std::move(tl));
    timeline_slots_[static_cast<std::size_t>(n % 2)] = raw;
    slide_state(n).timeline = raw;
    raw->start();
}

void XMLPlayer::entry_callbacks(int n) {
    music_->PlaySound(n);
    AddClickHandler();
    themes_->add_theme(n);
    addChildMedia(n);
}

void XMLPlayer::start_synced_exit() {
    log("start_synced_exit slide::" + std::to_string(current_slide_));
    ++current_slide_;
    loadElement();
}

void XMLPlayer::ExitEnded(int n) {
    log("ExitEnded :" + std::to_string(n));
    slide_state(n).exit_ended = true;
    // What still runs on the holder (the exit tween ends in this frame or the next) is brought to
    // its end first, or its last frame would undo the reset below.
    auto tweens = std::move(slide_state(n).tweens);
    slide_state(n).tweens.clear();
    for (const auto& t : tweens) t->complete();
    const auto& h = slide_state(n).holder;
    if (auto top = h->top_child(); top && top->name != "childclip") h->remove_top_child();
    stage_.focus_stage();
    reset_holder(n);

    const SlideValues& v = slide_state(n).values;
    if (!v.exit_synced && current_slide_ < slide_count_ - 1) {
        ++current_slide_;
        loadElement();
    }
    if (v.has_theme()) themes_->hide_theme(n);
    // Last: closing hands control to the host, which may destroy this player.
    if (n == slide_count_ - 1 || (close_when_exits_end_ && !exit_running())) ClosePreview();
}

// A slide that cannot be shown is passed over: its successor starts, and a failing last slide
// ends the show (after the exit of the slide before it, when that is still running).
void XMLPlayer::pass_over(int n) {
    if (!is_preview_on_ || slide_state(n).exit_ended) return;
    Timeline* own = slide_state(n).timeline;
    if (own) {
        // Already playing (a video that failed after its entry step): end it now, doing what its
        // remaining exit steps would have done.
        own->stop();
        captions_->HideCaption();
        if (current_slide_ == n && n < slide_count_ - 1 && slide_state(n).values.exit_synced)
            start_synced_exit();
        if (slide_state(n).stops_music) music_->StopSound(n);
        ExitEnded(n);
        return;
    }
    if (n < slide_count_ - 1) {
        // Its music still starts when the next slide continues it, or that slide is silent.
        const std::string music = get_sound_path(n);
        if (SlideMusic::is_new_music(music) && music_->next_continues(n)) {
            log("pass_over: the music " + music + " of slide " + std::to_string(n) +
                " starts for the slides that continue it");
            music_->load(n, [this, n] {
                music_->PlaySound(n);
                current_slide_ = n + 1;
                loadElement();
            });
            return;
        }
        current_slide_ = n + 1;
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
    for (int k = 0; k < slide_count_; ++k) {
        const Timeline* t = slide_state(k).timeline;
        if (t && t->running() && !slide_state(k).exit_ended) return true;
    }
    return false;
}

}  // namespace tavik
