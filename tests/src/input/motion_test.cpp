// Gyroscope offset calibration and the gravity estimate of the motion fusion.
#include <cmath>

#include <gtest/gtest.h>

#include "zorv/input/motion.h"

namespace {

using zorv::input::GamepadMotion;

constexpr float step = 0.01f; // 100 Hz

struct Vec {
    float x, y, z;
};

Vec gravity(const GamepadMotion& motion) {
    Vec v{};
    motion.GetGravity(v.x, v.y, v.z);
    return v;
}

Vec gyro(const GamepadMotion& motion) {
    Vec v{};
    motion.GetCalibratedGyro(v.x, v.y, v.z);
    return v;
}

void expect_near(Vec actual, Vec expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(GamepadMotion, FirstSampleSeedsGravityFromTheAccelerometer) {
    GamepadMotion motion;
    motion.ProcessMotion(0, 0, 0, 0, 1, 0, 0.0f); // at rest the accelerometer reads +1 g up
    expect_near(gravity(motion), {0, -1, 0}, 1e-6f);
    // A long pause re-seeds instead of integrating one huge step.
    motion.ProcessMotion(900, 0, 0, 1, 0, 0, 30.0f);
    expect_near(gravity(motion), {-1, 0, 0}, 1e-6f);
}

TEST(GamepadMotion, RestingOffsetIsRemoved) {
    GamepadMotion motion;
    const Vec bias{2.0f, -1.0f, 0.5f};
    for (int i = 0; i < 30; i++) {
        motion.ProcessMotion(bias.x, bias.y, bias.z, 0, 1, 0, step);
    }
    expect_near(gyro(motion), bias, 1e-6f); // not calibrated before the still time
    for (int i = 0; i < 100; i++) {
        motion.ProcessMotion(bias.x, bias.y, bias.z, 0, 1, 0, step);
    }
    expect_near(gyro(motion), {0, 0, 0}, 1e-4f);
    // Real turns keep their rate, less the offset.
    motion.ProcessMotion(bias.x + 90.0f, bias.y, bias.z, 0, 1, 0, step);
    expect_near(gyro(motion), {90.0f, 0, 0}, 1e-3f);

    // A steady fast turn is not taken for an offset.
    GamepadMotion turning;
    for (int i = 0; i < 200; i++) {
        turning.ProcessMotion(0, 45.0f, 0, 0, 1, 0, step);
    }
    expect_near(gyro(turning), {0, 45.0f, 0}, 1e-6f);
}

TEST(GamepadMotion, GyroTurnsGravityWithoutAccelerometer) {
    GamepadMotion motion;
    motion.ProcessMotion(0, 0, 0, 0, 1, 0, 0.0f);
    // A quarter turn about x (counter-clockwise seen from +x) with no usable
    // accelerometer reading: gravity turns the other way in the controller's axes.
    for (int i = 0; i < 100; i++) {
        motion.ProcessMotion(90.0f, 0, 0, 0, 0, 0, step);
    }
    expect_near(gravity(motion), {0, 0, 1}, 1e-3f);
}

TEST(GamepadMotion, GravityFollowsTheAccelerometer) {
    GamepadMotion motion;
    motion.ProcessMotion(0, 0, 0, 0, 1, 0, 0.0f);
    // Tilted onto its side and held still: the estimate settles on the new reading.
    for (int i = 0; i < 400; i++) {
        motion.ProcessMotion(0, 0, 0, 1, 0, 0, step);
    }
    expect_near(gravity(motion), {-1, 0, 0}, 1e-3f);
    // A shake far from 1 g does not pull it.
    for (int i = 0; i < 50; i++) {
        motion.ProcessMotion(0, 0, 0, 0, 3.0f, 0, step);
    }
    expect_near(gravity(motion), {-1, 0, 0}, 1e-3f);
    const Vec g = gravity(motion);
    EXPECT_NEAR(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), 1.0f, 1e-5f);
}

} // namespace
