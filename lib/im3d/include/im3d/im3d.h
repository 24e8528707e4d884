// An immediate-mode 3D layer: a host fills the application data and brackets each
// frame with NewFrame and EndFrame; in between, tools set the colour, alpha and size,
// record spheres, lines and circles, test the cursor ray against spheres and move
// points with a translation gizmo. The shapes of a frame are kept until the next
// NewFrame and are only recorded, never drawn. One context, one thread.
#pragma once

#include <cstdint>
#include <vector>

#include <hlslmath/hlslmath.h>

namespace Im3d {

using Vec2 = hlslpp::float2;
using Vec3 = hlslpp::float3;
using Color = hlslpp::float4; // red, green, blue, alpha in [0, 1]

enum Key { Mouse_Left, Key_Count };

// What the host tells the layer about the view each frame.
struct AppData {
    Vec3 cursorRayOrigin;
    Vec3 cursorRayDirection{0.0f, 0.0f, -1.0f}; // normalised
    Vec3 viewOrigin;
    Vec3 viewDirection{0.0f, 0.0f, -1.0f}; // normalised
    Vec2 viewportSize{1.0f, 1.0f};         // pixels
    float projScaleY = 1.0f;               // 2 tan(fov / 2), or the view height when orthographic
    bool projOrtho = false;
    bool keyDown[Key_Count] = {};
};

struct Ray {
    Vec3 origin;
    Vec3 direction; // normalised
};

struct Sphere {
    Vec3 origin;
    float radius = 0.0f;
};

// One recorded shape, with the colour, alpha, size and sorting in effect.
struct Shape {
    enum class Kind { Sphere, SphereFilled, Line, Circle };
    Kind kind = Kind::Sphere;
    Vec3 origin; // the line's start
    Vec3 other;  // the line's end, or the circle's normal
    float radius = 0.0f;
    float size = 1.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    int detail = -1; // -1: the default detail
    bool sorted = false;
};

AppData& GetAppData();

// Starts a frame: forgets the last frame's shapes and resets colour, alpha and size.
void NewFrame();
// Ends the frame: the mouse state becomes the previous frame's.
void EndFrame();

void PushEnableSorting(bool enabled);
void PopEnableSorting();
bool IsSortingEnabled();

void SetColor(const Color& color); // rgb; alpha comes from SetAlpha
void SetAlpha(float alpha);
void SetSize(float size);
Color GetColor(); // rgb with the current alpha

void DrawSphere(const Vec3& origin, float radius, int detail = -1);
void DrawSphereFilled(const Vec3& origin, float radius, int detail = -1);
void DrawLine(const Vec3& from, const Vec3& to, float size, const Color& color);
void DrawCircle(const Vec3& origin, const Vec3& normal, float radius, int detail = -1);

// The shapes recorded since NewFrame.
const std::vector<Shape>& GetShapes();

// True when the ray meets the sphere at or in front of its origin.
bool Intersect(const Ray& ray, const Sphere& sphere);

// The world size that `pixels` of viewport height cover at `position`.
float PixelsToWorldSize(const Vec3& position, float pixels);

// A world-space translation gizmo: three axis handles at `translation`. Pressing the
// left button with the cursor ray on a handle grabs it; while held, the point moves
// along that axis to where the axis comes closest to the cursor ray. True on a frame
// in which it moved the point.
bool GizmoTranslation(const char* id, float translation[3]);

} // namespace Im3d
