// The developer tools' settings that travel with each workload: which pair and draw
// calls the renderer shows and the free camera it may render through. The graphics
// thread copies them in at hand-over; the renderer's threads only read them, the
// camera's enabled flag atomically.
#pragma once

#include <atomic>
#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace VE64 {

// Copied as one block.
struct DebuggerRenderer {
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1; // -1: the frame itself
    uint32_t viewFramebufferAddress = 0;
    int32_t viewDrawCallIndex = -1;   // -1: every draw call; n: the first n + 1
    float interpolationWeight = 1.0f; // for a workload repeated while paused
};

struct DebuggerCamera {
    DebuggerCamera() = default;
    DebuggerCamera(const DebuggerCamera& other) { *this = other; }
    DebuggerCamera& operator=(const DebuggerCamera& other);

    bool isEnabled() const { return enabled.load(std::memory_order_relaxed) != 0; }
    void setEnabled(bool value) { enabled.store(value ? 1 : 0, std::memory_order_relaxed); }

    std::atomic<uint8_t> enabled{0};
    uint32_t sceneIndex = 0; // the perspective scene it replaces
    hlslpp::float4x4 viewMatrix = hlslpp::float4x4::identity();
    hlslpp::float4x4 invViewMatrix{};
    hlslpp::float4x4 projMatrix{};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

inline DebuggerCamera& DebuggerCamera::operator=(const DebuggerCamera& other) {
    setEnabled(other.isEnabled());
    sceneIndex = other.sceneIndex;
    viewMatrix = other.viewMatrix;
    invViewMatrix = other.invViewMatrix;
    projMatrix = other.projMatrix;
    nearPlane = other.nearPlane;
    farPlane = other.farPlane;
    fovRadians = other.fovRadians;
    return *this;
}

} // namespace VE64
