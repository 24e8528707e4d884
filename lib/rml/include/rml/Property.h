#pragma once
// Property values, property dictionaries and the parser interface.
// Thread contract: plain values; parsers are called on the engine's thread.

#include "rml/ID.h"
#include "rml/Variant.h"

#include <map>
#include <type_traits>

namespace Rml {

// Only UNKNOWN's number is fixed (0); callers map their own unit numbers through
// their own tables.
enum class Unit : std::uint8_t {
    UNKNOWN = 0,
    KEYWORD,
    STRING,
    NUMBER,
    PX,
    DP,
    PERCENT,
    COLOUR,
    EM,
    REM,
    VW,
    VH,
};

// Where a style-sheet property came from, for diagnostics.
struct PropertySource {
    String path;
    int line_number = 0;
    String rule_name;
};

class Property {
public:
    Property() = default;
    template <typename T, typename = std::enable_if_t<!std::is_enum_v<T>>>
    Property(T value_, Unit unit_, int specificity_ = -1)
        : value(std::move(value_)), unit(unit_), specificity(specificity_) {}
    // A keyword property from one of the Style enums: the enum's number is the keyword index.
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    explicit Property(E keyword) : value(static_cast<int>(keyword)), unit(Unit::KEYWORD) {}

    template <typename T> T Get() const { return value.Get<T>(); }
    // The value as CSS-like text ("10px", "50%", "#ff0000ff", the keyword's name...).
    String ToString() const;

    // Equal when the value and unit are equal; where it came from does not count.
    bool operator==(const Property& other) const { return unit == other.unit && value == other.value; }

    Variant value;
    Unit unit = Unit::UNKNOWN;
    int specificity = -1;
    const PropertyDefinition* definition = nullptr;
    int parser_index = -1;
    SharedPtr<const PropertySource> source;
};

// A set of properties keyed by id; one entry per id.
class PropertyDictionary {
public:
    using Map = std::map<PropertyId, Property>;
    void SetProperty(PropertyId id, const Property& property) { properties_[id] = property; }
    void RemoveProperty(PropertyId id) { properties_.erase(id); }
    const Property* GetProperty(PropertyId id) const {
        auto it = properties_.find(id);
        return it == properties_.end() ? nullptr : &it->second;
    }
    int GetNumProperties() const { return static_cast<int>(properties_.size()); }
    const Map& GetProperties() const { return properties_; }
    // Copies every property of `other` over ours.
    void Import(const PropertyDictionary& other) {
        for (const auto& [id, p] : other.properties_)
            properties_[id] = p;
    }
    void Clear() { properties_.clear(); }

private:
    Map properties_;
};

// Turns declaration text into a Property. Parsers are registered by name with the
// StyleSheetSpecification, and property definitions look them up by that name every
// time they parse, so replacing a registered parser changes every property using it.
class PropertyParser {
public:
    virtual ~PropertyParser() = default;
    // On success fills `property` (value and unit) and returns true; on failure returns
    // false and leaves `property` as it was.
    virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

} // namespace Rml
