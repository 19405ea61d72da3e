// XMLPlayer: plays one slideshow document on the stage, slide after slide, and closes itself after
// the last slide. One object plays one show; playing again builds a new one.
//
// The code is split by concern:
//   xml_player.cpp              construction, start, close, replay, closing input
//   xml_player_sequence.cpp     per-slide pipeline (load, render, timeline), next-slide rule, exit
//   xml_player_media.cpp        media addresses, standalone pre-fetch and progress bar, image
//                               fitting and placing, video
//   xml_player_transitions.cpp  entry and exit transitions, slide zoom, tints
// Captions, music and themes are the seams Captions, SlideMusic and Themes, which the player owns.
//
// Lifetime: destroying the player detaches every callback it gave out and takes everything of its
// show off the stage and the clock. The host may destroy it from inside the "complete" event and
// from inside the replay handler: both are the last thing the player does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "tavik/anim/clock.h"
#include "tavik/anim/tween.h"
#include "tavik/captions.h"
#include "tavik/host.h"
#include "tavik/host_clip.h"
#include "tavik/player_helper.h"
#include "tavik/scene/stage.h"
#include "tavik/slide_music.h"
#include "tavik/slide_values.h"
#include "tavik/themes.h"

namespace tavik {

using TweenPtr = std::shared_ptr<Tween>;

class XMLPlayer {
  public:
    static constexpr double HOLDER_DEF_X = 0, HOLDER_DEF_Y = 0;
    static constexpr double HOLDER_DEF_W = 800, HOLDER_DEF_H = 480;
    static constexpr double DELAY_BEFORE_SLIDE = 0.5, DELAY_AFTER_SLIDE = 0.5;
    static constexpr double STAGE_HEIGHT = 480;
    static constexpr int VERY_SMALL_FONT = 18, SMALL_FONT = 36, MED_FONT = 54, LARGE_FONT = 72,
                         VERY_LARGE_FONT = 90;
    static constexpr std::string_view NO_MUSIC = vimbrel::NO_MUSIC;
    static constexpr std::string_view CONT_MUSIC = vimbrel::CONT_MUSIC;

    // Pre-fetch of a video: the bar is refreshed every 100 ms; a stream whose loaded bytes do not
    // move for VIDEO_STALL_SECONDS is given up and the pre-fetch goes on.
    static constexpr double VIDEO_POLL_SECONDS = 0.1;
    static constexpr double VIDEO_STALL_SECONDS = 30;
    static constexpr double BAR_X = 200, BAR_Y = 250, BAR_FULL_WIDTH = 400;
    static constexpr double START_BUTTON_X = 340, START_BUTTON_Y = 176;
    // The zoom transitions' motion blur from the start of the show on.
    static constexpr double MOTION_BLUR_STRENGTH = 2;

    // The seven construction arguments, in order. Clips and helper may be null; the document is
    // shared read-only (a replay plays the same one).
    XMLPlayer(HostClip* preview_tv_mc, std::shared_ptr<PlayerHelper> helper, HostClip* all_icons_mc,
              Stage& pstage, std::shared_ptr<const vimbrel::Document> vimbrel_xml,
              bool in_app = true, std::string src_dir = {});
    ~XMLPlayer();
    XMLPlayer(const XMLPlayer&) = delete;
    XMLPlayer& operator=(const XMLPlayer&) = delete;

    // Starts the show (once; a second call is ignored).
    void init_preview();
    // Ends the show. Safe to call more than once.
    void ClosePreview();
    // The start button's handler after a standalone show has closed: hides the button and asks
    // the host to play the show again (the host builds the new player and owns it).
    void OnStart();
    // What OnStart() calls, as the last thing it does: the host may destroy this player inside.
    // Without one the button does nothing more.
    void set_replay_handler(std::function<void()> fn) { replay_handler_ = std::move(fn); }

    bool is_preview_on() const { return is_preview_on_; }
    // True once ClosePreview() has run on a started show.
    bool closed() const { return closed_; }
    PlayerHelper& helper() const { return *helper_; }

    // Every timeline step, as it runs, with its slide: "add_entry_tween", "entry_callbacks",
    // "ShowCaption", "add_slide_tween", "HideCaption", "start_synced_exit", "add_exit_tween",
    // "StartFadeOutSound", "StopSound", "ExitEnded". For traces and tests; replaces the previous
    // observer.
    using StepObserver = std::function<void(std::string_view step, int n)>;
    void set_step_observer(StepObserver fn) { step_observer_ = std::move(fn); }
    // A picture that cannot be loaded passes over its slide (the default), or, set here before
    // the show starts, leaves its slide to play without it: what the stage then shows (black,
    // with the caption, theme and music). A video file made of the show wants the latter.
    void set_play_without_failed_pictures(bool play) { play_without_failed_pictures_ = play; }

    // ---- read access -------------------------------------------------------------------------
    int len() const { return slide_count_; }
    // The index of the slide most recently started.
    int slide() const { return current_slide_; }
    bool in_app() const { return in_app_; }
    const std::string& src_dir() const { return src_dir_; }
    const vimbrel::Document& document() const { return *document_; }
    const std::shared_ptr<const vimbrel::Document>& document_ptr() const { return document_; }
    const NodePtr& holder(int n) const { return slide_state(n).holder; }
    const SlideValues& values(int n) const { return slide_state(n).values; }
    const NodePtr& loaded_image() const { return prepared_image_; }
    // The progress bar (standalone mode; null in-app). It stays readable after removal.
    const NodePtr& bar() const { return progress_bar_; }
    NodePtr bar_done() const {
        return progress_bar_ ? progress_bar_->child_by_name("bar_done") : nullptr;
    }
    // The start button shown at close in standalone mode; null before.
    const NodePtr& start_button() const { return start_button_; }
    double cumulative_mb() const { return cumulative_mb_; }
    double downloaded_mb() const { return downloaded_mb_; }
    bool cache_complete() const { return cache_complete_; }
    VideoStreamPtr net_stream(int n) const { return slide_state(n).stream; }
    SlideMusic& music() { return *music_; }
    Captions& captions() { return *captions_; }
    Themes& themes() { return *themes_; }

    // ---- media addresses (xml_player_media.cpp) ------------------------------------------------
    std::string get_media_path(int n) const;
    std::string get_sound_path(int n) const;
    static double get_cumulative_size(const vimbrel::Document& doc);
    // Keeps ASCII letters, digits and @*_+-./; other characters below 256 become %XX, others
    // %uXXXX (UTF-16 units), upper-case hexadecimal. `text` is UTF-8.
    static std::string escape(std::string_view text);
    // How the host should decode slide n's picture: 800x480, covered unless fitted, doubled for
    // the zoom slide effect.
    ImageHint image_hint(int n) const;

  private:
    // Tests drive single steps through it (tests/tavik/xml_player_peer.h).
    friend class XMLPlayerTestPeer;

    // ---- closing input and the sequence (xml_player.cpp, xml_player_sequence.cpp) --------------
    void BackHandler(Key key);
    // Registers ClickHandler for taps on the stage (in-app mode only; once).
    void AddClickHandler();
    void ClickHandler(Point click);
    void loadElement();
    // `loaded` is the slide's image; null for a video slide.
    void LoadMusic(ImagePtr loaded);
    void renderElement();
    void startEntryAnimation(int n);
    void entry_callbacks(int n);
    void start_synced_exit();
    void ExitEnded(int n);
    void reset_holder(int n);
    // Slide n cannot be shown (its picture or video failed): go on with the next slide, or end.
    void pass_over(int n);
    // Whether some slide's timeline still runs towards its exit end.
    bool exit_running() const;

    // ---- standalone pre-fetch, fitting, media into the holder (xml_player_media.cpp) ----------
    void cacheElement();
    void cache_next_element();
    void CacheVideo(int n);
    void OnVideoCacheProgress();
    void netstat(VideoStatus status);
    // Metadata of slide n's stream (the handler is bound to its stream's slide).
    void onMetaData(int n, const VideoMetadata& info);
    void CacheMusic();
    void cache_next_music();
    void OnCacheProgress(std::int64_t bytes);
    void finish_video_prefetch();
    void prefetch_failed(const std::string& step, int n, MediaKind kind, const std::string& address,
                         const std::string& error);
    int bar_width(double total_mb) const;

    // Each returns the image it was given.
    NodePtr ScaleHolderImage(bool fit, NodePtr image, int n);
    NodePtr scale_to_width(double w, double h, bool fit, NodePtr image, int n);
    NodePtr scale_to_height(double w, double h, bool fit, NodePtr image, int n);
    NodePtr AlignHolderImage(NodePtr image, int n);
    void addChildMedia(int n);
    void AttachVideo(int n);

    // ---- transitions (xml_player_transitions.cpp) ----------------------------------------------
    // Each returns the tween it made, or null for a name without a tween.
    TweenPtr add_entry_tween(int n, double e, const std::string& name, const std::string& dir);
    // The tint first, then the slide effect.
    void add_slide_tween(int n, double s, const std::string& name, const std::string& tint,
                         const std::string& dir);
    TweenPtr add_exit_tween(int n, double x, const std::string& name, const std::string& dir);

    TweenPtr GetTween_fly(const NodePtr& holder, double d, bool entering, std::string_view dir);
    TweenPtr GetTween_spin(const NodePtr& holder, double d, bool entering);
    TweenPtr GetTween_fade(const NodePtr& holder, double d, bool entering);
    // kind "entry", "exit" or "slide"; focus and factor only for "slide".
    TweenPtr GetTween_zoom(const NodePtr& holder, double d, std::string_view kind,
                           std::string_view focus = {}, double factor = 2, bool fit = false);
    TweenPtr GetTween_BlackAndWhite(const NodePtr& holder);
    TweenPtr GetTween_sepia(const NodePtr& holder);
    TweenPtr GetTween_exposed(const NodePtr& holder);
    // Keeps the tween with slide n's holder until the holder is reset.
    TweenPtr track_holder_tween(int n, TweenPtr tween);

    // ---- helpers -----------------------------------------------------------------------------
    Clock& clock() const { return stage_.clock(); }
    Host& host() const { return stage_.host(); }
    void log(const std::string& line) { helper_->log(line); }
    void observe(std::string_view step, int n) {
        if (step_observer_) step_observer_(step, n);
    }
    void report_failure(int n, MediaKind kind, const std::string& address,
                        const std::string& reason) {
        helper_->report_failure({n, kind, address, reason});
    }
    void detach_everything();
    void detach_pending_completions();

    // What the player keeps for each slide.
    struct SlideState {
        SlideValues values;
        NodePtr holder;
        // Its own timeline once built (owned by all_timelines_).
        Timeline* timeline = nullptr;
        bool exit_ended = false;
        // Whether its timeline fades and stops the music (decided once, when it is built).
        bool stops_music = true;
        // The transitions, tints and zoom made for its holder: the exit end brings any that is
        // still due in this frame to its end first, so that the reset is not undone by their last
        // frame.
        std::vector<TweenPtr> tweens;
        VideoStreamPtr stream;  // a video slide's stream
    };
    SlideState& slide_state(int n) { return slides_.at(static_cast<std::size_t>(n)); }
    const SlideState& slide_state(int n) const { return slides_.at(static_cast<std::size_t>(n)); }

    // Construction arguments.
    HostClip* preview_screen_;
    std::shared_ptr<PlayerHelper> helper_;
    HostClip* host_controls_;
    Stage& stage_;
    std::shared_ptr<const vimbrel::Document> document_;
    bool in_app_;
    std::string src_dir_;

    // Sequencer.
    int slide_count_ = 0;
    int current_slide_ = 0;
    std::vector<SlideState> slides_;
    // Every timeline made, and the latest of each parity in its slot. A timeline displaced from
    // its slot while its exit still runs keeps running (close stops them all).
    std::vector<std::unique_ptr<Timeline>> all_timelines_;
    std::array<Timeline*, 2> timeline_slots_{};
    // A passed-over last slide closes the show once no slide's exit runs any more.
    bool close_when_exits_end_ = false;
    bool started_ = false;
    bool is_preview_on_ = false;
    bool closed_ = false;
    bool play_without_failed_pictures_ = false;
    double motion_blur_strength_ = 1;  // this show's own; set when it starts
    NodePtr prepared_image_;           // the picture of the slide being prepared
    LoadPtr image_load_;
    int key_listener_ = 0;
    int click_listener_ = 0;
    StepObserver step_observer_;

    // Pre-fetch and progress bar (standalone mode).
    double cumulative_mb_ = 0;
    double downloaded_mb_ = 0;
    int prefetch_media_slide_ = -1, prefetch_music_slide_ = -1;
    // The bar's measure when the sizes add up to 0.
    int prefetch_files_total_ = 0, prefetch_files_done_ = 0;
    NodePtr progress_bar_;
    bool cache_complete_ = false;
    int video_slide_ = -1;  // the video slide opened last (pre-fetched or attached)
    bool video_prefetched_ = false;
    NodePtr prefetch_surface_;
    LoadPtr prefetch_load_;
    Clock::TaskId video_poll_task_ = 0;
    std::int64_t video_last_bytes_ = -1;
    double video_last_change_ = 0;

    NodePtr start_button_;
    std::function<void()> replay_handler_;
    bool replay_asked_ = false;

    std::unique_ptr<SlideMusic> music_;
    std::unique_ptr<Captions> captions_;
    std::unique_ptr<Themes> themes_;
};

}  // namespace tavik
