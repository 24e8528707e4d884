/*
 * Gathers the draw calls, point lights and directional and ambient light sums of one projection in
 * reused lists. Adding raises the count first, grows the list to match and then writes the slot,
 * so only entries below the count belong to the current frame. The light sums later yield a single
 * estimated sun light.
 */
#include "hle/ve64_projection.h"

#include <cmath>
#include <memory>

namespace VE64 {

namespace {

const hlslpp::float3 DefaultSunDirection(0.5f, 1.0f, 0.0f);
const hlslpp::float3 DefaultSunColor(0.8f, 0.7f, 0.6f);

} // namespace

void LightManager::reset() {
    directionals.clear();
    ambientSum = hlslpp::float3(0.0f);
    ambientCount = 0;
}

void LightManager::processLight(const interop::RSPLight& light, bool skipPointLights) {
    if (skipPointLights && light.kc != 0) {
        return;
    }
    processDirLight(light);
}

// The weight is the squared colour length, so bright lights dominate. Red 1.0 (weight 1) and red
// 0.5 (weight 0.25) in one direction sum to 1.125 with weight 1.25, which estimatedSunLight turns
// into 0.9.
void LightManager::processDirLight(const interop::RSPLight& light) {
    const hlslpp::float3 color = light.col;
    const float w = float(hlslpp::dot(color, color));
    const hlslpp::float3 d = light.posDir / 127.0f;
    // Exact comparison is enough: equal raw directions divided by the same number give equal
    // floats.
    for (Directional& entry : directionals) {
        if (float(entry.direction.x) == float(d.x) && float(entry.direction.y) == float(d.y) &&
            float(entry.direction.z) == float(d.z)) {
            entry.color += color * w;
            entry.weight += w;
            return;
        }
    }
    directionals.push_back({d, color * w, w});
}

void LightManager::processAmbientLight(const interop::RSPLight& light) {
    ambientSum += light.col;
    ambientCount++;
}

interop::PointLight LightManager::estimatedSunLight(float intensity, float distance) const {
    const Directional* pick = nullptr;
    float best = 0.0f;
    for (const Directional& entry : directionals) {
        // Starting from zero with a strict comparison means a black light is never picked, so the
        // division by the weight below cannot be by zero. On a tie the earlier light wins.
        if (entry.weight > best) {
            best = entry.weight;
            pick = &entry;
        }
    }
    hlslpp::float3 dir = DefaultSunDirection;
    hlslpp::float3 color = DefaultSunColor;
    if (pick != nullptr) {
        dir = pick->direction;
        color = pick->color / pick->weight;
    }
    float length = float(hlslpp::length(dir));
    // Written as a negation so that a NaN length also takes the fallback. The picked colour is
    // kept.
    if (!(length > 0.0f)) {
        // A light pointing nowhere has no sun position; fall back to the default sun's.
        dir = DefaultSunDirection;
        length = float(hlslpp::length(dir));
    }

    interop::PointLight sun;
    sun.position = dir / length * distance;
    sun.direction = dir;
    sun.diffuseColor = color * intensity;
    sun.attenuationRadius = 1e11f;
    sun.pointRadius = distance * 0.01f;
    sun.spotFalloffCosine = 1.0f;
    sun.spotMaxCosine = 1.0f;
    sun.specularColor = sun.diffuseColor * 0.5f;
    sun.shadowOffset = 0.0f;
    sun.attenuationExponent = 1.0f;
    sun.flickerIntensity = 0.0f;
    sun.groupBits = 1;
    return sun;
}

void Projection::reset() {
    type = None;
    transformsIndex = 0;
    gameCallCount = 0;
    pointLightCount = 0;
    final = false;
    scissorRect.reset();
    lightManager.reset();
}

// The call must not refer to an element of this projection's own list, which may be moved before
// the copy is made.
void Projection::addGameCall(const GameCall& call) {
    addGameCallOf(call.callDesc);
    gameCalls[gameCallCount - 1] = call;
}

void Projection::addGameCallOf(const DrawCall& desc) {
    const uint32_t i = gameCallCount++;
    adjustVector(gameCalls, gameCallCount);
    // The slot may hold a call of an earlier frame; building over it sets every field after the
    // draw call back to its default.
    std::construct_at(&gameCalls[i], desc);
    if (!desc.scissorRect.isNull()) {
        scissorRect.merge(desc.scissorRect);
    }
}

void Projection::addPointLight(const interop::PointLight& light) {
    const uint32_t i = pointLightCount++;
    adjustVector(pointLights, pointLightCount);
    pointLights[i] = light;
}

const char* Projection::typeName(uint32_t type) {
    switch (type) {
    case Perspective:
        return "Perspective";
    case Orthographic:
        return "Orthographic";
    case Rectangle:
        return "Rectangle";
    case Triangle:
        return "Triangle";
    default:
        return "Unknown";
    }
}

} // namespace VE64
