// SnowFlakes: the particle system behind every slide theme. Small tinted pictures are spawned in
// showers above (or below) the stage, drift every engine frame, wrap around, and fade out or
// vanish when the theme is hidden. One instance serves one slide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/anim/clock.h"
#include "tavik/random_source.h"
#include "tavik/scene/node.h"

namespace tavik {

class Stage;

// The tint of a theme: every channel c becomes c * (1 - strength) + colour's channel * strength.
ColorMatrix tint_matrix(std::uint32_t rgb, double strength);

class SnowFlakes {
  public:
    static constexpr double STAGE_WIDTH = 800;
    static constexpr double STAGE_HEIGHT = 480;

    // `name` is the theme ("snowfall", "flowers", ...); wspeed, vspeed and density are the option
    // values 1..9; color is 0xRRGGBB. Objects are added to the stage's root.
    SnowFlakes(Stage& stage, const std::string& name, double wspeed, double vspeed, double density,
               std::uint32_t color, std::uint32_t seed = RandomSource::DEFAULT_SEED);
    ~SnowFlakes();
    SnowFlakes(const SnowFlakes&) = delete;
    SnowFlakes& operator=(const SnowFlakes&) = delete;

    // Starts spawning and moving: the first engine frame after this call is spawning frame 0.
    void init_flakes();
    // Stops spawning; fades every object out by 0.1 alpha per frame, or hides them all at their
    // next frame when `instant`.
    void hide_flakes(bool instant = false);

    // Objects made so far; object i is the stage child named "fs" + i.
    int count() const { return sf_count; }
    const NodePtr& object(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    // The current rotation of object i (its picture turns about its centre).
    double rotation_of(int i) const { return rot_[static_cast<std::size_t>(i)]; }
    // True while the instance still runs a frame handler (spawning, moving or fading).
    bool active() const { return handler_ != 0; }

    // The theme's settings.
    std::string WhichFlake;
    std::string picture;  // library picture; empty for an unknown theme
    double tint_strength = 0.8;
    double FLAKES_PER_SHOWER = 0;
    int FRAMES_PER_SHOWER = 5;
    double YSPEED = 0, XSPEED = 0, ROTSPEED = 0;
    double SCALE = 1;
    bool ALT = false;
    bool TRANSPARENT = true;
    ColorMatrix CT;

    // Progress.
    int sf_count = 0;
    long long shower_call = 0;
    long long shower_id = 0;
    bool reinstall_started = false;
    bool instant_hide = false;
    bool fade = false;

    // Per object, indexed by object number.
    std::vector<double> yspeed, xspeed, rotspeed;

  private:
    void set_speeds(double vspeed, double density, double wspeed);
    void on_frame();
    void shower();
    void addFlake();
    // Returns false once the object has stopped (hidden).
    bool falling(std::size_t i);
    void reinstall(std::size_t i);
    long long flakes_due(long long steps) const;

    Stage& stage_;
    Clock& clock_;
    RandomSource random_;
    Clock::HandlerId handler_ = 0;
    bool spawning_ = false;
    // FLAKES_PER_SHOWER as density / divisor.
    double density_ = 0;
    double divisor_ = 1;
    Size picture_size_;

    std::vector<NodePtr> nodes_;  // the "fs" containers
    std::vector<Node*> spin_;     // the node inside each that turns the picture about its centre
    std::vector<double> x_, y_, rot_, alpha_, w_, h_;
    std::vector<char> moving_;
    std::size_t moving_count_ = 0;
};

}  // namespace tavik
