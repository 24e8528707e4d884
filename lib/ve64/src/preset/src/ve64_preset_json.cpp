/*
 * Reads single values out of JSON objects with strict types and without exceptions. Each readKey
 * overload hands a small reader to readOrAbsent, which deals with the missing key and otherwise
 * passes on the reader's verdict. A missing key succeeds with the given default, while a present
 * value of the wrong type, null included, returns false.
 */
#include "preset/ve64_preset_json.h"

#include <limits>

namespace VE64::presetjson {

namespace {

// The absent value when the object lacks the key, else what `read` makes of its value.
template <typename T, typename Read>
bool readOrAbsent(const json& object, const char* key, T& out, const T& absent, Read read) {
    const auto it = object.find(key);
    if (it == object.end()) {
        out = absent;
        return true;
    }
    return read(*it, out);
}

// The caller tests the type first because get would throw on a mismatch. On false, out is left
// unchanged.
template <typename T> bool readTyped(const json& value, T& out, bool typeMatches) {
    if (!typeMatches) {
        return false;
    }
    out = value.get<T>();
    return true;
}

} // namespace

// Takes both integer kinds of the JSON library, as a non-negative number may be stored as signed.
// -1 and 5.0 are refused.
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
    return readOrAbsent(object, key, out, absent,
                        [](const json& v, bool& o) { return readTyped(v, o, v.is_boolean()); });
}

// Any JSON number will do, so 3 reads as 3.0f. A failed read puts the old value back.
bool readKey(const json& object, const char* key, float& out, float absent) {
    return readOrAbsent(object, key, out, absent, [](const json& v, float& o) {
        double wide = 0.0;
        const bool read = readTyped(v, wide, v.is_number());
        o = read ? static_cast<float>(wide) : o;
        return read;
    });
}

bool readKey(const json& object, const char* key, uint64_t& out, uint64_t absent) {
    return readOrAbsent(object, key, out, absent, readUnsigned);
}

bool readKey(const json& object, const char* key, uint32_t& out, uint32_t absent) {
    return readOrAbsent(object, key, out, absent, [](const json& v, uint32_t& o) {
        uint64_t wide = 0;
        // A value too large for 32 bits is refused, not wrapped: 4294967296 would otherwise become
        // 0.
        if (!readUnsigned(v, wide) || wide > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        o = static_cast<uint32_t>(wide);
        return true;
    });
}

bool readKey(const json& object, const char* key, std::string& out, const char* absent) {
    return readOrAbsent(object, key, out, std::string(absent),
                        [](const json& v, std::string& o) { return readTyped(v, o, v.is_string()); });
}

bool readKey(const json& object, const char* key, hlslpp::float3& out, hlslpp::float3 absent) {
    return readOrAbsent(object, key, out, absent, [](const json& v, hlslpp::float3& o) { return from_json(v, o); });
}

bool readKey(const json& object, const char* key, hlslpp::float4& out, hlslpp::float4 absent) {
    return readOrAbsent(object, key, out, absent, [](const json& v, hlslpp::float4& o) { return from_json(v, o); });
}

} // namespace VE64::presetjson
