/*
 * Stores float3 and float4 vectors as JSON arrays of numbers in x, y, z, w order and reads them
 * back, reporting a wrong shape through a bool.
 */
#include "shared/ve64_interop_json.h"

namespace hlslpp {

namespace {

template <typename V> bool readLanes(const nlohmann::json& j, V& v, int lanes) {
    // Longer arrays pass, and their extra elements are ignored.
    if (!j.is_array() || j.size() < static_cast<size_t>(lanes)) {
        return false;
    }
    // Every lane is checked before the first write, so v stays untouched on failure.
    for (int i = 0; i < lanes; i++) {
        if (!j[static_cast<size_t>(i)].is_number()) {
            return false;
        }
    }
    for (int i = 0; i < lanes; i++) {
        v[i] = static_cast<float>(j[static_cast<size_t>(i)].get<double>());
    }
    return true;
}

} // namespace

void to_json(nlohmann::json& j, const float3& v) {
    j = nlohmann::json::array({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

void to_json(nlohmann::json& j, const float4& v) {
    j = nlohmann::json::array(
        {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z), static_cast<double>(v.w)});
}

bool from_json(const nlohmann::json& j, float3& v) { return readLanes(j, v, 3); }

bool from_json(const nlohmann::json& j, float4& v) { return readLanes(j, v, 4); }

} // namespace hlslpp
