// A small language for engine tests: slides with given settings, a show document built from
// them, and a rig (virtual clock, fake host, stage, host clips) that plays it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "fake_host.h"
#include "tavik/anim/clock.h"
#include "tavik/scene/stage.h"
#include "tavik/xml_player.h"

namespace rig {

// One slide, built from the editor's settings. Defaults: image, fly-in 1 s from the left,
// fly-out 1 s to the right, synced, zoom-in for 2 s, filled, no music, no theme.
class Slide {
  public:
    static Slide image(std::string url, long long bytes = 0);
    static Slide video(std::string url, double seconds, long long bytes = 0);

    Slide& entry(std::string effect, int speed, std::string dir = "Left");
    Slide& exit(std::string effect, int speed, std::string dir = "Right");
    Slide& unsynced();
    Slide& effect(std::string name, int display_time, std::string focus = "Center");
    Slide& tint(std::string tint);
    Slide& fitted();
    Slide& align(int x, int y);
    Slide& music(std::string line, long long bytes = 0);
    Slide& theme(std::string theme);

    vimbrel::SlideSettings settings;
};

std::shared_ptr<const vimbrel::Document> show(const std::vector<Slide>& slides);

struct Step {
    double time;
    std::string step;
    int n;
};

class Rig {
  public:
    explicit Rig(int fps = 1000) : clock(fps) {}

    tavik::Clock clock;
    fake::Host host{clock};
    tavik::Stage stage{host, clock};
    fake::Clip preview, icons;
    std::unique_ptr<tavik::XMLPlayer> player;
    int replays = 0;  // shows played again through the start button
    std::vector<Step> steps;

    // In-app: the editor's arguments; standalone: the standalone player's ("rsc/"). Starts it,
    // after destroying the player before it; the start button at the end plays it again.
    tavik::XMLPlayer& play(std::shared_ptr<const vimbrel::Document> doc, bool in_app = true);
    void run_to(double t) { clock.advance_to(t); }
    void tap(double x = 400, double y = 240) { stage.dispatch_click({x, y}); }

    // Time of the first run of a timeline step of slide n.
    std::optional<double> step_time(std::string_view step, int n) const;
    std::vector<std::string> step_names(int n) const;
    // Slides in the order their timelines started (from the log).
    std::vector<int> started() const;
};

}  // namespace rig
