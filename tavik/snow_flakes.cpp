#include "tavik/snow_flakes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "tavik/library.h"
#include "tavik/scene/stage.h"

namespace tavik {

namespace {

struct ThemeSettings {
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

constexpr std::array<ThemeSettings, 7> THEMES = {{
    {"snowfall", "Snow", 0.8, 1, 5, false, 2.0, 1, false, true},
    {"flowers", "Flower", 0.8, 2, 15, false, 1.5, 1, false, true},
    {"balloons", "Balloon", 0.8, 2, 15, true, 1.5, 1, true, true},
    {"bubbles", "Bubble", 0.8, 2, 15, true, 1.5, 2, true, false},
    {"hearts", "Heart", 0.8, 2, 15, false, 0.0, 1, false, true},
    {"santa", "Santa", 0.1, 3, 15, false, 0.0, 2, false, true},
    {"bells", "Bell", 0.5, 3, 15, false, 0.0, 1, false, true},
}};

// Settings of a theme outside the table: snowfall's numbers, but objects without a picture.
constexpr ThemeSettings UNKNOWN_THEME = {"", "", 0.8, 1, 5, false, 2.0, 1, false, true};

const ThemeSettings& settings_for(std::string_view name) {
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
    : WhichFlake(name), stage_(stage), clock_(stage.clock()), random_(seed) {
    set_speeds(vspeed, density, wspeed);
    CT = tint_matrix(color, tint_strength);
}

// The objects stay on the stage, hidden, while the instance lives; they go with it.
SnowFlakes::~SnowFlakes() {
    if (handler_) clock_.remove_frame_handler(handler_);
    for (const auto& fs : nodes_)
        if (Node* parent = fs->parent()) parent->remove_child(fs.get());
}

void SnowFlakes::set_speeds(double vspeed, double density, double wspeed) {
    const ThemeSettings& t = settings_for(WhichFlake);
    picture = std::string(t.picture);
    picture_size_ = art_size(picture);
    tint_strength = t.tint;
    // A fractional density is used as it stands. A value beyond the densest option (a
    // hand-edited document) counts as the densest: an unbounded count would make billions of
    // objects in one frame. Not a number, or not above 0: no objects.
    constexpr double kDensest = 9;
    density_ = density > 0 ? std::min(density, kDensest) : 0;
    divisor_ = t.per_shower_divisor;
    FLAKES_PER_SHOWER = density_ / divisor_;
    FRAMES_PER_SHOWER = t.frames_per_shower;
    YSPEED = t.rising ? -vspeed : vspeed;
    XSPEED = wspeed;
    ROTSPEED = t.rot_factor * wspeed;
    SCALE = t.scale;
    ALT = t.alt;
    TRANSPARENT = t.transparent;
}

void SnowFlakes::init_flakes() {
    if (handler_) return;
    spawning_ = true;
    handler_ = clock_.add_frame_handler([this] { on_frame(); });
}

void SnowFlakes::hide_flakes(bool instant) {
    spawning_ = false;
    if (instant) instant_hide = true;
    fade = true;
    // Nothing left to move: stop the frame handler now rather than on a frame that never comes.
    if (moving_count_ == 0 && handler_) {
        clock_.remove_frame_handler(handler_);
        handler_ = 0;
    }
}

// The smallest whole number not below FLAKES_PER_SHOWER * steps. Multiplied before dividing so
// whole densities give exact products; the tolerance keeps a last-bit excess (a third times three)
// from adding an object.
long long SnowFlakes::flakes_due(long long steps) const {
    const double due = density_ * static_cast<double>(steps) / divisor_;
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
    if (fade && moving_count_ == 0) {
        clock_.remove_frame_handler(handler_);  // safe from inside the handler
        handler_ = 0;
    }
}

void SnowFlakes::shower() {
    if (reinstall_started) {
        spawning_ = false;
        return;
    }
    if (shower_call % FRAMES_PER_SHOWER != 0) {
        ++shower_call;
        return;
    }
    ++shower_call;
    ++shower_id;
    const long long due = flakes_due(shower_id);
    while (sf_count < due) addFlake();
}

void SnowFlakes::addFlake() {
    auto fs = Node::make("fs" + std::to_string(sf_count));
    fs->color = CT;
    // The picture turns about its centre: it hangs centred under a pivot at the object's middle.
    auto spin = Node::make("spin");
    spin->x = picture_size_.w / 2;
    spin->y = picture_size_.h / 2;
    auto pic = make_clip(picture);
    pic->x = -picture_size_.w / 2;
    pic->y = -picture_size_.h / 2;
    spin->add_child(pic);
    fs->add_child(spin);

    const double x = std::ceil(STAGE_WIDTH * random_.next());
    const double y = YSPEED < 0 ? STAGE_HEIGHT : -picture_size_.h;
    const double ys = YSPEED > 0 ? 1 + YSPEED * random_.next() : YSPEED * random_.next() - 1;
    const double xs = 1 + XSPEED * random_.next();
    const double rs = ROTSPEED != 0 ? 1 + ROTSPEED * random_.next() : 0;
    const double scale = std::min(0.5 + SCALE * random_.next(), 1.0);
    const double alpha = TRANSPARENT ? std::min(0.5 + random_.next(), 1.0) : 1.0;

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
    yspeed.push_back(ys);
    xspeed.push_back(xs);
    rotspeed.push_back(rs);
    moving_.push_back(1);
    ++moving_count_;

    stage_.root()->add_child(fs);
    ++sf_count;
}

bool SnowFlakes::falling(std::size_t i) {
    Node& fs = *nodes_[i];
    if (instant_hide || (fade && alpha_[i] <= ALPHA_EPSILON)) {
        fs.visible = false;
        return false;
    }
    if (fade) {
        alpha_[i] = alpha_[i] - 0.1;
        if (alpha_[i] <= ALPHA_EPSILON) alpha_[i] = 0;
        fs.alpha = alpha_[i];
    }
    y_[i] += yspeed[i];
    x_[i] += xspeed[i];

    // A swinging object reverses when it has turned ten steps; compared with a tolerance because
    // ten additions of a step need not equal ten times the step exactly.
    if (ALT && std::abs(rot_[i] - 10 * rotspeed[i]) <= 1e-9 * std::max(1.0, std::abs(rotspeed[i])))
        rotspeed[i] = -rotspeed[i];
    rot_[i] += rotspeed[i];

    const bool rising = YSPEED < 0;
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
    reinstall_started = true;
    y_[i] = YSPEED < 0 ? STAGE_HEIGHT : -h_[i];
}

}  // namespace tavik
