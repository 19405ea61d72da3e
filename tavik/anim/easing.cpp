/*
 * Computes easing curves, both as values from a start and a change and as a progress fraction.
 */
#include "tavik/anim/easing.h"

#include <algorithm>
#include <cmath>

namespace tavik {

double ease(Ease e, double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    switch (e) {
        case Ease::Linear:
            return c * t / d + b;
        case Ease::CircOut:
            t = t / d - 1;
            // The max keeps the root real when t lies outside 0..2d.
            return c * std::sqrt(std::max(0.0, 1 - t * t)) + b;
        case Ease::BackOut: {
            const double s = BACK_OVERSHOOT;
            t = t / d - 1;
            // With t now -1..0 this overshoots: at half time the factor is about 1.088.
            return c * (t * t * ((s + 1) * t + s) + 1) + b;
        }
        case Ease::QuartOut:
            t = t / d - 1;
            return -c * (t * t * t * t - 1) + b;
    }
    return c * t / d + b;
}

double eased_progress(Ease e, double t, double d) {
    if (d <= 0 || t >= d) return 1;
    return ease(e, std::max(0.0, t), 0, 1, d);
}

}  // namespace tavik
