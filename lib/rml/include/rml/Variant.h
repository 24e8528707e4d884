#pragma once
// A tagged value: the engine's attribute, parameter and property value type.
// Thread contract: a plain value; no shared state.

#include "rml/Types.h"

#include <type_traits>
#include <variant>

namespace Rml {

class Variant {
public:
    enum Type : char {
        NONE = '-',
        BOOL = 'B',
        INT = 'i',
        INT64 = 'I',
        UINT = 'u',
        UINT64 = 'U',
        FLOAT = 'f',
        DOUBLE = 'd',
        STRING = 's',
        COLOURB = 'c',
        VOIDPTR = '*',
    };

    Variant() = default;
    Variant(bool v) : value_(v) {}
    Variant(int v) : value_(v) {}
    Variant(std::int64_t v) : value_(v) {}
    Variant(std::uint32_t v) : value_(v) {}
    Variant(std::uint64_t v) : value_(v) {}
    Variant(float v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(String v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(String(v ? v : "")) {}
    Variant(Colourb v) : value_(v) {}
    Variant(void* v) : value_(v) {}

    Type GetType() const;
    void Clear() { value_ = std::monostate{}; }

    // Converts into `out`; on failure `out` is left as it was and false returned.
    // Strings convert to numbers by their leading number ("12px" gives 12, "abc" fails),
    // booleans and numbers convert both ways, and every number converts to a string.
    template <typename T> bool GetInto(T& out) const;

    // The value converted to T, or `default_value` when it does not convert.
    template <typename T> T Get(T default_value = T()) const {
        T out = default_value;
        if (!GetInto(out))
            return default_value;
        return out;
    }

    bool operator==(const Variant& other) const { return value_ == other.value_; }

private:
    using Storage = std::variant<std::monostate, bool, int, std::int64_t, std::uint32_t, std::uint64_t, float, double,
                                 String, Colourb, void*>;
    Storage value_;

    bool ToBool(bool& out) const;
    bool ToInt64(std::int64_t& out) const;
    bool ToUInt64(std::uint64_t& out) const;
    bool ToDouble(double& out) const;
    bool ToString(String& out) const;
};

template <typename T> bool Variant::GetInto(T& out) const {
    if constexpr (std::is_same_v<T, bool>) {
        return ToBool(out);
    } else if constexpr (std::is_same_v<T, String>) {
        return ToString(out);
    } else if constexpr (std::is_same_v<T, Colourb>) {
        if (auto* c = std::get_if<Colourb>(&value_)) {
            out = *c;
            return true;
        }
        return false;
    } else if constexpr (std::is_same_v<T, void*>) {
        if (auto* p = std::get_if<void*>(&value_)) {
            out = *p;
            return true;
        }
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        double d;
        if (!ToDouble(d))
            return false;
        out = static_cast<T>(d);
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        std::int64_t i;
        if (!ToInt64(i))
            return false;
        out = static_cast<T>(i);
        return true;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        std::uint64_t u;
        if (!ToUInt64(u))
            return false;
        out = static_cast<T>(u);
        return true;
    } else {
        static_assert(std::is_integral_v<T>, "unsupported Variant conversion");
        std::int64_t i;
        if (!ToInt64(i))
            return false;
        out = static_cast<T>(i);
        return true;
    }
}

using Dictionary = std::unordered_map<String, Variant>;
using XMLAttributes = Dictionary;
using ElementAttributes = Dictionary;

} // namespace Rml
