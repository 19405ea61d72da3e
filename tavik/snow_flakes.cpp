#include "tavik/snow_flakes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "tavik/library.h"
#include "tavik/scene/stage.h"

namespace tavik {

namespace {

struct ThemeRow {
    std::string_view name;
    std::string_view picture;
    double tint;
    int per_shower_divisor;  // FLAKES_PER_SHOWER = density / divisor
    int frames_per_shower;
    bool rising;
    double rot_factor;  // ROTSPEED = factor * wspeed
    double scale;
    bool alt;
    bool transparent;
};

constexpr std::array<ThemeRow, 7> THEMES = {{
    {"snowfall", "Snow", 0.8, 1, 5, false, 2.0, 1, false, true},
    {"flowers", "Flower", 0.8, 2, 15, false, 1.5, 1, false, true},
    {"balloons", "Balloon", 0.8, 2, 15, true, 1.5, 1, true, true},
    {"bubbles", "Bubble", 0.8, 2, 15, true, 1.5, 2, true, false},
    {"hearts", "Heart", 0.8, 2, 15, false, 0.0, 1, false, true},
    {"santa", "Santa", 0.1, 3, 15, false, 0.0, 2, false, true},
    {"bells", "Bell", 0.5, 3, 15, false, 0.0, 1, false, true},
}};

// Settings of a theme outside the table: snowfall's numbers, but objects without a picture.
constexpr ThemeRow UNKNOWN_THEME = {"", "", 0.8, 1, 5, false, 2.0, 1, false, true};

const ThemeRow& row_for(std::string_view name) {
    for (const auto& t : THEMES)
        if (t.name == name) return t;
    return UNKNOWN_THEME;
}

// Alpha values come down in steps of 0.1; treat the rounding residue as zero.
constexpr double ALPHA_EPSILON = 1e-9;

}  // namespace

ColorMatrix tint_matrix(std::uint32_t rgb, double strength) {
    const double keep = 1 - strength;
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    ColorMatrix cm;
    cm.m = {keep, 0,    0,    0, r * strength,  //
            0,    keep, 0,    0, g * strength,  //
            0,    0,    keep, 0, b * strength,  //
            0,    0,    0,    1, 0};
    return cm;
}

SnowFlakes::SnowFlakes(Stage& stage, const std::string& name, double wspeed, double vspeed,
                       double density, std::uint32_t color, std::uint32_t seed)
    : settings_(set_speeds(name, vspeed, density, wspeed, color)),
      stage_(stage),
      clock_(stage.clock()),
      random_(seed),
      picture_size_(art_size(settings_.picture)) {}

// The objects stay on the stage, hidden, while the instance lives; they go with it.
SnowFlakes::~SnowFlakes() {
    if (handler_) clock_.remove_frame_handler(handler_);
    for (const auto& fs : nodes_)
        if (Node* parent = fs->parent()) parent->remove_child(fs.get());
}

SnowFlakes::Settings SnowFlakes::set_speeds(const std::string& theme, double vspeed, double density,
                                            double wspeed, std::uint32_t color) {
    const ThemeRow& t = row_for(theme);
    Settings s;
    s.theme = theme;
    s.picture = std::string(t.picture);
    s.tint_strength = t.tint;
    // A fractional density is used as it stands. A value beyond the densest option (a
    // hand-edited document) counts as the densest: an unbounded count would make billions of
    // objects in one frame. Not a number, or not above 0: no objects.
    constexpr double kDensest = 9;
    s.density = density > 0 ? std::min(density, kDensest) : 0;
    s.per_step_divisor = t.per_shower_divisor;
    s.flakes_per_shower = s.density / s.per_step_divisor;
    s.frames_per_shower = t.frames_per_shower;
    s.vertical_speed = t.rising ? -vspeed : vspeed;
    s.horizontal_speed = wspeed;
    s.rotation_speed = t.rot_factor * wspeed;
    s.size_spread = t.scale;
    s.swings = t.alt;
    s.random_alpha = t.transparent;
    s.tint = tint_matrix(color, s.tint_strength);
    return s;
}

void SnowFlakes::init_flakes() {
    if (handler_) return;
    spawning_ = true;
    handler_ = clock_.add_frame_handler([this] { on_frame(); });
}

void SnowFlakes::hide_flakes(bool instant) {
    spawning_ = false;
    if (instant) hide_at_once_ = true;
    fading_ = true;
    // Nothing left to move: stop the frame handler now rather than on a frame that never comes.
    if (moving_count_ == 0 && handler_) {
        clock_.remove_frame_handler(handler_);
        handler_ = 0;
    }
}

// The smallest whole number not below flakes_per_shower * steps. Multiplied before dividing so
// whole densities give exact products; the tolerance keeps a last-bit excess (a third times three)
// from adding an object.
long long SnowFlakes::flakes_due(long long steps) const {
    const double due = settings_.density * static_cast<double>(steps) / settings_.per_step_divisor;
    return static_cast<long long>(std::ceil(due - 1e-9 * std::max(1.0, due)));
}

void SnowFlakes::on_frame() {
    // Objects made in this frame first move in the next one.
    const std::size_t existing = nodes_.size();
    if (spawning_) shower();
    for (std::size_t i = 0; i < existing; ++i) {
        if (moving_[i] && !falling(i)) {
            moving_[i] = 0;
            --moving_count_;
        }
    }
    if (fading_ && moving_count_ == 0) {
        clock_.remove_frame_handler(handler_);  // safe from inside the handler
        handler_ = 0;
    }
}

void SnowFlakes::shower() {
    if (wrapped_) {
        spawning_ = false;
        return;
    }
    if (frames_counted_ % settings_.frames_per_shower != 0) {
        ++frames_counted_;
        return;
    }
    ++frames_counted_;
    ++showers_done_;
    const long long due = flakes_due(showers_done_);
    while (made_ < due) addFlake();
}

void SnowFlakes::addFlake() {
    auto fs = Node::make("fs" + std::to_string(made_));
    fs->color = settings_.tint;
    // The picture turns about its centre: it hangs centred under a pivot at the object's middle.
    auto spin = Node::make("spin");
    spin->x = picture_size_.w / 2;
    spin->y = picture_size_.h / 2;
    auto pic = make_clip(settings_.picture);
    pic->x = -picture_size_.w / 2;
    pic->y = -picture_size_.h / 2;
    spin->add_child(pic);
    fs->add_child(spin);

    const double x = std::ceil(STAGE_WIDTH * random_.next());
    const double y = settings_.vertical_speed < 0 ? STAGE_HEIGHT : -picture_size_.h;
    const double ys = settings_.vertical_speed > 0 ? 1 + settings_.vertical_speed * random_.next()
                                                   : settings_.vertical_speed * random_.next() - 1;
    const double xs = 1 + settings_.horizontal_speed * random_.next();
    const double rs =
        settings_.rotation_speed != 0 ? 1 + settings_.rotation_speed * random_.next() : 0;
    const double scale = std::min(0.5 + settings_.size_spread * random_.next(), 1.0);
    const double alpha = settings_.random_alpha ? std::min(0.5 + random_.next(), 1.0) : 1.0;

    fs->x = x;
    fs->y = y;
    fs->scale_x = fs->scale_y = scale;
    fs->alpha = alpha;

    nodes_.push_back(fs);
    spin_.push_back(spin.get());
    x_.push_back(x);
    y_.push_back(y);
    rot_.push_back(0);
    alpha_.push_back(alpha);
    w_.push_back(picture_size_.w * scale);
    h_.push_back(picture_size_.h * scale);
    y_step_.push_back(ys);
    x_step_.push_back(xs);
    rot_step_.push_back(rs);
    moving_.push_back(1);
    ++moving_count_;

    stage_.root()->add_child(fs);
    ++made_;
}

bool SnowFlakes::falling(std::size_t i) {
    Node& fs = *nodes_[i];
    if (hide_at_once_ || (fading_ && alpha_[i] <= ALPHA_EPSILON)) {
        fs.visible = false;
        return false;
    }
    if (fading_) {
        alpha_[i] = alpha_[i] - 0.1;
        if (alpha_[i] <= ALPHA_EPSILON) alpha_[i] = 0;
        fs.alpha = alpha_[i];
    }
    y_[i] += y_step_[i];
    x_[i] += x_step_[i];

    // A swinging object reverses when it has turned ten steps; compared with a tolerance because
    // ten additions of a step need not equal ten times the step exactly.
    if (settings_.swings &&
        std::abs(rot_[i] - 10 * rot_step_[i]) <= 1e-9 * std::max(1.0, std::abs(rot_step_[i])))
        rot_step_[i] = -rot_step_[i];
    rot_[i] += rot_step_[i];

    const bool rising = settings_.vertical_speed < 0;
    if (x_[i] > STAGE_WIDTH || (!rising && y_[i] > STAGE_HEIGHT) || (rising && y_[i] < -h_[i]))
        reinstall(i);

    fs.x = x_[i];
    fs.y = y_[i];
    spin_[i]->rotation = rot_[i];
    return true;
}

void SnowFlakes::reinstall(std::size_t i) {
    if (x_[i] > STAGE_WIDTH) {
        x_[i] = -w_[i];
        return;
    }
    wrapped_ = true;
    y_[i] = settings_.vertical_speed < 0 ? STAGE_HEIGHT : -h_[i];
}

}  // namespace tavik
