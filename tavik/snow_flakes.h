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

    // What one instance does, from its theme's row and the slide's numbers; fixed when it is made.
    struct Settings {
        std::string theme;    // the theme name
        std::string picture;  // library picture; empty for an unknown theme
        double tint_strength = 0.8;
        // Objects per spawning step: density / per_step_divisor (FLAKES_PER_SHOWER).
        double density = 0;
        double per_step_divisor = 1;
        double flakes_per_shower = 0;
        int frames_per_shower = 5;  // engine frames between spawning steps
        // Vertical (negative: the objects rise), horizontal and rotation speed settings.
        double vertical_speed = 0, horizontal_speed = 0, rotation_speed = 0;
        double size_spread = 1;    // objects are 0.5 to 0.5 + this of their picture's size
        bool swings = false;       // rotation reverses instead of spinning on
        bool random_alpha = true;  // objects get random transparency
        ColorMatrix tint;          // applied to every object
    };
    const Settings& settings() const { return settings_; }

    // Objects made so far; object i is the stage child named "fs" + i.
    int count() const { return made_; }
    const NodePtr& object(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    // The current rotation of object i (its picture turns about its centre).
    double rotation_of(int i) const { return rot_[static_cast<std::size_t>(i)]; }
    // Object i's own steps per frame.
    double vertical_step(int i) const { return y_step_[static_cast<std::size_t>(i)]; }
    double rotation_step(int i) const { return rot_step_[static_cast<std::size_t>(i)]; }
    // An object has wrapped vertically: no more objects are made.
    bool has_wrapped() const { return wrapped_; }
    // Hidden: fading out, or at once.
    bool fading() const { return fading_; }
    bool hiding_at_once() const { return hide_at_once_; }
    // True while the instance still runs a frame handler (spawning, moving or fading).
    bool active() const { return handler_ != 0; }

  private:
    static Settings set_speeds(const std::string& theme, double vspeed, double density,
                               double wspeed, std::uint32_t color);
    void on_frame();
    void shower();
    void addFlake();
    // Returns false once the object has stopped (hidden).
    bool falling(std::size_t i);
    void reinstall(std::size_t i);
    long long flakes_due(long long steps) const;

    const Settings settings_;
    Stage& stage_;
    Clock& clock_;
    RandomSource random_;
    Clock::HandlerId handler_ = 0;
    bool spawning_ = false;
    Size picture_size_;

    // Progress.
    int made_ = 0;
    long long frames_counted_ = 0;  // frames seen by the spawning
    long long showers_done_ = 0;    // spawning steps done
    bool wrapped_ = false;
    bool hide_at_once_ = false;
    bool fading_ = false;

    // Per object, indexed by object number.
    std::vector<NodePtr> nodes_;  // the "fs" containers
    std::vector<Node*> spin_;     // the node inside each that turns the picture about its centre
    std::vector<double> x_, y_, rot_, alpha_, w_, h_;
    std::vector<double> y_step_, x_step_, rot_step_;
    std::vector<char> moving_;
    std::size_t moving_count_ = 0;
};

}  // namespace tavik
