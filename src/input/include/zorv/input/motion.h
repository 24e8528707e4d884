// Motion-sensor fusion for one game controller: the gyroscope's rate with its
// resting offset removed, and the direction of gravity in the controller's own
// axes, kept by integrating the gyroscope and pulled toward the accelerometer.
// Axes are SDL's (x right, y up, z toward the player). Not thread-safe: the caller
// (the controller registry) holds its lock around every call.
#pragma once

namespace zorv::input {

class GamepadMotion {
public:
    // One sample: gyroscope in degrees per second, accelerometer in g (the reaction
    // to gravity, so a controller at rest reads +1 g upward), time step in seconds.
    // A step that is not positive or is longer than max_step_seconds (the first
    // sample, or one after a pause) does not integrate; gravity is then taken from
    // the accelerometer when it reads a usable value.
    void ProcessMotion(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                       float delta_seconds);

    // The last gyroscope sample minus the estimated resting offset, degrees/second.
    void GetCalibratedGyro(float& x, float& y, float& z) const;
    // Unit vector in the direction gravity pulls, in the controller's axes.
    void GetGravity(float& x, float& y, float& z) const;

    void Reset();

    static constexpr float max_step_seconds = 0.1f;
    // How fast gravity follows the accelerometer (seconds to close most of the gap).
    static constexpr float gravity_time_constant = 0.5f;
    // Still for this long (accelerometer near 1 g, gyroscope steady and slow), the
    // mean gyroscope reading becomes the resting offset.
    static constexpr float calibration_seconds = 0.5f;

private:
    float gravity_[3] = {0.0f, -1.0f, 0.0f};
    bool has_gravity_ = false;
    float offset_[3] = {0.0f, 0.0f, 0.0f};
    float last_gyro_[3] = {0.0f, 0.0f, 0.0f};
    float calibrated_[3] = {0.0f, 0.0f, 0.0f};
    float still_sum_[3] = {0.0f, 0.0f, 0.0f};
    float still_seconds_ = 0.0f;
    int still_samples_ = 0;
};

} // namespace zorv::input
