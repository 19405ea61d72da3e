// Penner easing equations, as f(t, b, c, d): time t of duration d, start b, change c.
#pragma once

namespace tavik {

enum class Ease { Linear, CircOut, BackOut, QuartOut };

inline constexpr double BACK_OVERSHOOT = 1.70158;

double ease(Ease e, double t, double b, double c, double d);
// Eased progress 0..1 (1 at t >= d; 1 when d <= 0).
double eased_progress(Ease e, double t, double d);

}  // namespace tavik
