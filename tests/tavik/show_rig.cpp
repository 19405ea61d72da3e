/*
 * Builds slide settings through chained setters, turns them into a document and plays it on the
 * rig's clock and stage. play() wires the step observer and replay handler before starting, and
 * the queries read the recorded steps and the host's log. Neither is cleared between plays, so a
 * replay adds to them.
 */
#include "show_rig.h"

namespace rig {

Slide Slide::image(std::string url, long long bytes) {
    Slide s;
    auto& v = s.settings;
    // Taken before url is moved from. "a/b.jpg" gives "b.jpg"; without a slash, npos + 1 wraps to
    // 0 and the whole string is the name.
    v.media_name = url.substr(url.find_last_of('/') + 1);
    v.media_url = std::move(url);
    v.media_bytes = bytes;
    v.entry_speed = 1;
    v.exit_speed = 1;
    v.slide_time = 2;
    return s;
}

Slide Slide::video(std::string url, double seconds, long long bytes) {
    Slide s = image(std::move(url), bytes);
    s.settings.is_video = true;
    s.settings.video_seconds = seconds;
    return s;
}

Slide& Slide::entry(std::string effect, int speed, std::string dir) {
    settings.entry_effect = std::move(effect);
    settings.entry_speed = speed;
    settings.entry_dir_label = std::move(dir);
    return *this;
}

Slide& Slide::exit(std::string effect, int speed, std::string dir) {
    settings.exit_effect = std::move(effect);
    settings.exit_speed = speed;
    settings.exit_dir_label = std::move(dir);
    return *this;
}

Slide& Slide::unsynced() {
    settings.exit_sync = false;
    return *this;
}

// Also replaces the display time of 2 that image() and video() start with.
Slide& Slide::effect(std::string name, int display_time, std::string focus) {
    settings.slide_effect = std::move(name);
    settings.slide_time = display_time;
    settings.slide_dir_label = std::move(focus);
    return *this;
}

Slide& Slide::tint(std::string t) {
    settings.tint = std::move(t);
    return *this;
}

Slide& Slide::fitted() {
    settings.crop = false;
    return *this;
}

Slide& Slide::align(int x, int y) {
    settings.alignx = x;
    settings.aligny = y;
    return *this;
}

Slide& Slide::music(std::string line, long long bytes) {
    settings.music_name = line.substr(line.find_last_of('/') + 1);
    settings.music_line = std::move(line);
    settings.music_bytes = bytes;
    return *this;
}

Slide& Slide::theme(std::string t) {
    settings.theme = std::move(t);
    return *this;
}

// Each slide goes in at the current count, which appends it and keeps the list's order.
std::shared_ptr<const vimbrel::Document> show(const std::vector<Slide>& slides) {
    auto doc = std::make_shared<vimbrel::Document>();
    for (const auto& s : slides)
        doc->store_slide(doc->slide_count(), vimbrel::build_item_children(s.settings));
    return doc;
}

tavik::XMLPlayer& Rig::play(std::shared_ptr<const vimbrel::Document> doc, bool in_app) {
    // The finished show goes first, as the standalone player replaces it.
    player.reset();
    if (in_app)
        player = std::make_unique<tavik::XMLPlayer>(&preview, nullptr, &icons, stage,
                                                    std::move(doc), true);
    else
        player = std::make_unique<tavik::XMLPlayer>(nullptr, nullptr, nullptr, stage,
                                                    std::move(doc), false, "rsc/");
    // Set before init_preview(), so steps run during the start are recorded too.
    player->set_step_observer([this](std::string_view step, int n) {
        steps.push_back({clock.now(), std::string(step), n});
    });
    // The rig is the host of its replays, as the standalone player is.
    player->set_replay_handler([this, doc = player->document_ptr(), in_app] {
        // Counted first, because play() destroys the player this handler was set on. The document
        // is passed as a copy made before that, so it outlives the old player.
        ++replays;
        play(doc, in_app);
    });
    // The returned reference is good until the next play(), a replay included.
    player->init_preview();
    return *player;
}

// Steps are stored in the order they ran, so after a replay this still gives the time from the
// first show.
std::optional<double> Rig::step_time(std::string_view step, int n) const {
    for (const auto& s : steps)
        if (s.step == step && s.n == n) return s.time;
    return std::nullopt;
}

std::vector<std::string> Rig::step_names(int n) const {
    std::vector<std::string> out;
    for (const auto& s : steps)
        if (s.n == n) out.push_back(s.step);
    return out;
}

std::vector<int> Rig::started() const {
    std::vector<int> out;
    const std::string prefix = "startEntryAnimation slide::";
    // The number follows the prefix directly: "startEntryAnimation slide::3" gives 3. std::stoi
    // throws if no number is there.
    for (const auto& line : host.starting_with(prefix))
        out.push_back(std::stoi(line.substr(prefix.size())));
    return out;
}

}  // namespace rig
