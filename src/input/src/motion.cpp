#include "zorv/input/motion.h"

#include <algorithm>
#include <cmath>

namespace zorv::input {

namespace {

constexpr float degrees_to_radians = 0.017453292f;
// The accelerometer is trusted for gravity only while it reads close to 1 g: far
// from it the controller is being shaken and the reading is mostly motion.
constexpr float usable_accel_min = 0.5f;
constexpr float usable_accel_max = 1.5f;
// Still: accelerometer this close to 1 g, gyroscope within this of the previous
// sample and below the slow limit (a resting offset is a few degrees per second).
constexpr float still_accel_tolerance = 0.05f;
constexpr float still_gyro_change = 1.0f;
constexpr float still_gyro_limit = 10.0f;

float length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void normalize(float v[3]) {
    const float len = length(v);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// Rotates v by angle (radians) about the unit axis (Rodrigues' formula).
void rotate(float v[3], const float axis[3], float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dot = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
    const float cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                            axis[0] * v[1] - axis[1] * v[0]};
    for (int i = 0; i < 3; i++) {
        v[i] = v[i] * c + cross[i] * s + axis[i] * dot * (1.0f - c);
    }
}

} // namespace

void GamepadMotion::ProcessMotion(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                                  float delta_seconds) {
    const float gyro[3] = {gyro_x, gyro_y, gyro_z};
    const float accel[3] = {accel_x, accel_y, accel_z};
    const float accel_len = length(accel);
    const bool step_usable = delta_seconds > 0.0f && delta_seconds <= max_step_seconds;

    // Resting offset: the mean reading over a still stretch.
    float change = 0.0f;
    float magnitude = 0.0f;
    for (int i = 0; i < 3; i++) {
        change = std::max(change, std::fabs(gyro[i] - last_gyro_[i]));
        magnitude = std::max(magnitude, std::fabs(gyro[i]));
        last_gyro_[i] = gyro[i];
    }
    const bool still = step_usable && std::fabs(accel_len - 1.0f) < still_accel_tolerance &&
                       change < still_gyro_change && magnitude < still_gyro_limit;
    if (still) {
        still_seconds_ += delta_seconds;
        still_samples_++;
        for (int i = 0; i < 3; i++) {
            still_sum_[i] += gyro[i];
        }
        if (still_seconds_ >= calibration_seconds) {
            for (int i = 0; i < 3; i++) {
                offset_[i] = still_sum_[i] / static_cast<float>(still_samples_);
            }
        }
    } else {
        still_seconds_ = 0.0f;
        still_samples_ = 0;
        still_sum_[0] = still_sum_[1] = still_sum_[2] = 0.0f;
    }
    for (int i = 0; i < 3; i++) {
        calibrated_[i] = gyro[i] - offset_[i];
    }

    const bool accel_usable = accel_len >= usable_accel_min && accel_len <= usable_accel_max;
    // Gravity pulls against what the accelerometer feels at rest.
    float measured[3] = {-accel[0], -accel[1], -accel[2]};
    normalize(measured);

    if (!step_usable || !has_gravity_) {
        if (accel_usable || (!has_gravity_ && accel_len > 0.0f)) {
            std::copy(measured, measured + 3, gravity_);
            has_gravity_ = true;
        }
        return;
    }

    // The controller turned by the rate times the step; a direction fixed in the
    // world turns the other way in the controller's axes.
    float axis[3] = {calibrated_[0] * degrees_to_radians, calibrated_[1] * degrees_to_radians,
                     calibrated_[2] * degrees_to_radians};
    const float rate = length(axis);
    if (rate > 0.0f) {
        normalize(axis);
        rotate(gravity_, axis, -rate * delta_seconds);
    }
    if (accel_usable) {
        const float pull = std::min(1.0f, delta_seconds / gravity_time_constant);
        for (int i = 0; i < 3; i++) {
            gravity_[i] += (measured[i] - gravity_[i]) * pull;
        }
    }
    normalize(gravity_);
    if (length(gravity_) == 0.0f) { // pulled exactly through zero: start again from the reading
        std::copy(measured, measured + 3, gravity_);
    }
}

void GamepadMotion::GetCalibratedGyro(float& x, float& y, float& z) const {
    x = calibrated_[0];
    y = calibrated_[1];
    z = calibrated_[2];
}

void GamepadMotion::GetGravity(float& x, float& y, float& z) const {
    x = gravity_[0];
    y = gravity_[1];
    z = gravity_[2];
}

void GamepadMotion::Reset() { *this = GamepadMotion{}; }

} // namespace zorv::input
