#include "platform/shake_gesture.hpp"

#include <cmath>
#include <cstddef>

namespace platform {

namespace {

// Closer to the opposite way than this (the cosine of 120 degrees), a swing
// goes back.
constexpr double kBack = -0.5;

}  // namespace

bool ShakeGesture::add(double seconds, double x, double y, double z) {
    if (!std::isfinite(seconds) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    if (!started_ || seconds < last_) {
        *this = {};
        started_ = true;
        last_ = seconds;
        gravity_ = {x, y, z};
        return false;
    }
    const double dt = seconds - last_;
    last_ = seconds;
    const double follow = dt / (kGravityTime + dt);
    gravity_ = {gravity_.x + follow * (x - gravity_.x), gravity_.y + follow * (y - gravity_.y),
                gravity_.z + follow * (z - gravity_.z)};
    const Vector hand{x - gravity_.x, y - gravity_.y, z - gravity_.z};
    const double size = std::sqrt(hand.x * hand.x + hand.y * hand.y + hand.z * hand.z);
    const bool swinging = size > kSwing, was_swinging = swinging_;
    swinging_ = swinging;

    if (shaken_) {
        if (swinging) calm_since_ = seconds;
        if (seconds - calm_since_ >= kCalm) shaken_ = false;
        return false;
    }
    if (!swinging) return false;
    const Vector way{hand.x / size, hand.y / size, hand.z / size};
    const bool back = swings_ > 0 && way.x * way_.x + way.y * way_.y + way.z * way_.z < kBack;
    if (back) {
        // Back too soon after the last swing: a knock ringing, not a hand.
        if (seconds - times_[std::size_t(swings_ - 1)] < kFastest) return false;
    } else if (was_swinging) {
        return false;  // the same swing going on
    } else {
        swings_ = 0;  // the same way as the last swing, or aside: a new start
    }
    times_[std::size_t(swings_++)] = seconds;
    way_ = way;
    if (swings_ < kSwings) return false;
    if (seconds - times_[0] <= kWithin) {
        shaken_ = true;
        calm_since_ = seconds;
        swings_ = 0;
        return true;
    }
    // Too slow: the first of them can be part of no shake.
    for (std::size_t i = 1; i < times_.size(); ++i) times_[i - 1] = times_[i];
    --swings_;
    return false;
}

}  // namespace platform
