#pragma once
// Basic value types shared by every part of the engine.
// Thread contract: plain values, no shared state; any thread may use them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;

template <typename T> using SharedPtr = std::shared_ptr<T>;
template <typename T> using UniquePtr = std::unique_ptr<T>;
template <typename T> using Vector = std::vector<T>;
template <typename K, typename V> using UnorderedMap = std::unordered_map<K, V>;
template <typename... Ts> using Function = std::function<Ts...>;

template <typename T> struct Vector2 {
    T x{};
    T y{};
    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr Vector2& operator+=(const Vector2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr bool operator==(const Vector2&) const = default;
};
using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;

// Colours are straight (not premultiplied) alpha.
template <typename T> struct Colour {
    T red{};
    T green{};
    T blue{};
    T alpha{};
    constexpr Colour() = default;
    constexpr Colour(T r, T g, T b, T a) : red(r), green(g), blue(b), alpha(a) {}
    constexpr bool operator==(const Colour&) const = default;
};
using Colourb = Colour<std::uint8_t>;
using Colourf = Colour<float>;

// A 4x4 matrix stored column by column.
struct Matrix4f {
    float data[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static constexpr Matrix4f Identity() { return {}; }
    constexpr float& operator()(int row, int column) { return data[column * 4 + row]; }
    constexpr float operator()(int row, int column) const { return data[column * 4 + row]; }
    bool operator==(const Matrix4f&) const = default;
};
using Matrix4 = Matrix4f;

class Variant;
class Element;
class ElementDocument;
class ElementText;
class Context;
class Event;
class EventListener;
class ElementInstancer;
class PropertyDefinition;
struct PropertySource;

using VariantList = std::vector<Variant>;
using ParameterMap = std::unordered_map<String, String>;

// A resource location. Only the string form and its folder/file parts are needed.
class URL {
public:
    URL() = default;
    URL(String url) : url_(std::move(url)) {}
    const String& GetURL() const { return url_; }
    // The folder part including its trailing separator, or empty.
    String GetPath() const;
    String GetFileName() const;
    bool operator==(const URL&) const = default;

private:
    String url_;
};

} // namespace Rml
