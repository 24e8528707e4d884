#include "preset/ve64_preset_json.h"

#include <limits>

namespace VE64::presetjson {

namespace {

// The value of the key, or null when the object lacks it.
const json* find(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

bool readUnsigned(const json& value, uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        out = static_cast<uint64_t>(value.get<int64_t>());
        return true;
    }
    return false;
}

bool readKey(const json& object, const char* key, bool& out, bool absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    if (!value->is_boolean()) {
        return false;
    }
    out = value->get<bool>();
    return true;
}

bool readKey(const json& object, const char* key, float& out, float absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    if (!value->is_number()) {
        return false;
    }
    out = static_cast<float>(value->get<double>());
    return true;
}

bool readKey(const json& object, const char* key, uint64_t& out, uint64_t absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    return readUnsigned(*value, out);
}

bool readKey(const json& object, const char* key, uint32_t& out, uint32_t absent) {
    uint64_t wide = 0;
    if (!readKey(object, key, wide, absent) || wide > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    out = static_cast<uint32_t>(wide);
    return true;
}

bool readKey(const json& object, const char* key, std::string& out, const char* absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    if (!value->is_string()) {
        return false;
    }
    out = value->get<std::string>();
    return true;
}

bool readKey(const json& object, const char* key, hlslpp::float3& out, hlslpp::float3 absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    return hlslpp::from_json(*value, out);
}

bool readKey(const json& object, const char* key, hlslpp::float4& out, hlslpp::float4 absent) {
    const json* value = find(object, key);
    if (value == nullptr) {
        out = absent;
        return true;
    }
    return hlslpp::from_json(*value, out);
}

} // namespace VE64::presetjson
