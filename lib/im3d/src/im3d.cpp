/*
 * Keeps one context with the host's view data, the current drawing state and the shapes recorded
 * so far. The draw calls copy that state into a Shape through record, and GizmoTranslation picks,
 * drags and draws its handles with the same calls. NewFrame resets the drawing state but leaves
 * the grabbed handle and the mouse history, since a drag spans frames. EndFrame has to follow the
 * frame's gizmos, because they detect a press by comparing the button with the state it stored.
 */
#include "im3d/im3d.h"

#include <cmath>
#include <string>

namespace Im3d {

namespace {

// Handle length and pick tolerance, in pixels of viewport height.
constexpr float GizmoHandlePixels = 64.0f;
constexpr float GizmoPickPixels = 6.0f;

struct Gizmo {
    std::string id;
    // The held axis, 0 to 2 for x to z, or -1 while nothing is held.
    int axis = -1;
    float startValue = 0.0f; // the point's coordinate on the axis when grabbed
    float startParameter = 0.0f;
};

struct Context {
    AppData appData;
    std::vector<Shape> shapes;
    // A stack whose bottom entry stays: PopEnableSorting refuses to remove it and NewFrame puts it
    // back, so back() has an element to read.
    std::vector<bool> sorting{false};
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float size = 1.0f;
    bool mouseWasDown = false;
    Gizmo active;
};

Context& context() {
    static Context instance;
    return instance;
}

void record(Shape::Kind kind, const Vec3& origin, const Vec3& other, float radius, int detail) {
    Context& c = context();
    Shape shape;
    shape.kind = kind;
    shape.origin = origin;
    shape.other = other;
    shape.radius = radius;
    shape.size = c.size;
    shape.color = c.color;
    shape.detail = detail;
    shape.sorted = c.sorting.back();
    c.shapes.push_back(shape);
}

Vec3 unitAxis(int axis) {
    Vec3 v;
    v[axis] = 1.0f;
    return v;
}

// The parameter s of the point P + s A closest to the ray; false when they are parallel.
bool closestOnLine(const Vec3& p, const Vec3& a, const Ray& ray, float& s) {
    const Vec3 w = p - ray.origin;
    const float aa = hlslpp::dot(a, a);
    const float ad = hlslpp::dot(a, ray.direction);
    const float dd = hlslpp::dot(ray.direction, ray.direction);
    // For unit vectors this is the squared sine of the angle between them, near 0 when parallel,
    // where no single point is closest.
    const float denominator = aa * dd - ad * ad;
    if (std::fabs(denominator) < 1e-12f) {
        return false;
    }
    // With P at the origin, A along x and a ray from (3, 0, 5) towards -z, w is (-3, 0, -5), ad is
    // 0 and s is 3.
    s = (ad * hlslpp::dot(ray.direction, w) - dd * hlslpp::dot(a, w)) / denominator;
    return true;
}

// Distance between the ray and the segment from P to P + length A.
float distanceToSegment(const Vec3& p, const Vec3& a, float length, const Ray& ray) {
    float s = 0.0f;
    if (!closestOnLine(p, a, ray, s)) {
        s = 0.0f;
    }
    s = std::fmin(std::fmax(s, 0.0f), length);
    const Vec3 onSegment = p + a * s;
    // The ray point is found anew for the clamped segment point, and t stops at 0 so that nothing
    // behind the ray's origin counts.
    const float t = std::fmax(0.0f, hlslpp::dot(onSegment - ray.origin, ray.direction));
    return hlslpp::length(onSegment - (ray.origin + ray.direction * t));
}

} // namespace

AppData& GetAppData() { return context().appData; }

void NewFrame() {
    Context& c = context();
    c.shapes.clear();
    c.sorting.assign(1, false);
    c.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    c.size = 1.0f;
}

void EndFrame() {
    Context& c = context();
    c.mouseWasDown = c.appData.keyDown[Mouse_Left];
}

void PushEnableSorting(bool enabled) { context().sorting.push_back(enabled); }

void PopEnableSorting() {
    Context& c = context();
    if (c.sorting.size() > 1) {
        c.sorting.pop_back();
    }
}

bool IsSortingEnabled() { return context().sorting.back(); }

void SetColor(const Color& color) {
    Context& c = context();
    // Keeps the alpha in effect and ignores the one passed in.
    c.color = Color(color.x, color.y, color.z, c.color.w);
}

void SetAlpha(float alpha) { context().color.w = alpha; }

void SetSize(float size) { context().size = size; }

Color GetColor() { return context().color; }

void DrawSphere(const Vec3& origin, float radius, int detail) {
    record(Shape::Kind::Sphere, origin, Vec3(), radius, detail);
}

void DrawSphereFilled(const Vec3& origin, float radius, int detail) {
    record(Shape::Kind::SphereFilled, origin, Vec3(), radius, detail);
}

void DrawLine(const Vec3& from, const Vec3& to, float size, const Color& color) {
    Context& c = context();
    // record reads the context, so the line's own colour and size are swapped in for the call and
    // put back after it.
    const Color keptColor = c.color;
    const float keptSize = c.size;
    c.color = color;
    c.size = size;
    record(Shape::Kind::Line, from, to, 0.0f, -1);
    c.color = keptColor;
    c.size = keptSize;
}

void DrawCircle(const Vec3& origin, const Vec3& normal, float radius, int detail) {
    record(Shape::Kind::Circle, origin, normal, radius, detail);
}

const std::vector<Shape>& GetShapes() { return context().shapes; }

bool Intersect(const Ray& ray, const Sphere& sphere) {
    const Vec3 toCentre = sphere.origin - ray.origin;
    const float along = hlslpp::dot(toCentre, ray.direction);
    // Pythagoras: the squared distance from the centre to the ray's line. It holds only for a
    // normalised direction.
    const float distanceSquared = hlslpp::dot(toCentre, toCentre) - along * along;
    const float radiusSquared = sphere.radius * sphere.radius;
    if (distanceSquared > radiusSquared) {
        return false;
    }
    // Behind the origin only when the origin lies outside the sphere.
    return along >= 0.0f || hlslpp::dot(toCentre, toCentre) <= radiusSquared;
}

float PixelsToWorldSize(const Vec3& position, float pixels) {
    const AppData& app = context().appData;
    // In perspective, a distance of 10, a projScaleY of 1 and 64 of 640 pixels give 1 * 10 * 0.1 =
    // 1; orthographic sizes ignore distance.
    const float distance = app.projOrtho ? 1.0f : hlslpp::length(position - app.viewOrigin);
    return app.projScaleY * distance * (pixels / app.viewportSize.y);
}

bool GizmoTranslation(const char* id, float translation[3]) {
    Context& c = context();
    const AppData& app = c.appData;
    const Vec3 position(translation[0], translation[1], translation[2]);
    const Ray ray{app.cursorRayOrigin, app.cursorRayDirection};
    const float length = PixelsToWorldSize(position, GizmoHandlePixels);
    const bool down = app.keyDown[Mouse_Left];
    const bool owned = c.active.axis >= 0 && c.active.id == id;

    int hot = -1;
    if (!owned) {
        // Starts at the pick tolerance and shrinks with each hit, so the closest handle wins and a
        // tie goes to the later axis.
        float nearest = PixelsToWorldSize(position, GizmoPickPixels);
        for (int axis = 0; axis < 3; axis++) {
            const float distance = distanceToSegment(position, unitAxis(axis), length, ray);
            if (distance <= nearest) {
                nearest = distance;
                hot = axis;
            }
        }
        // Needs a fresh press: sweeping onto a handle with the button already held does not grab
        // it.
        if (hot >= 0 && down && !c.mouseWasDown) {
            float s = 0.0f;
            if (closestOnLine(position, unitAxis(hot), ray, s)) {
                c.active = {id, hot, translation[hot], s};
            }
        }
    }

    bool moved = false;
    // Tested again instead of using owned, since the block above may have grabbed the handle just
    // now.
    if (c.active.axis >= 0 && c.active.id == id) {
        if (!down) {
            c.active = {};
        } else {
            const int axis = c.active.axis;
            Vec3 start = position;
            // Measures from the coordinate at the grab, so that s keeps a fixed zero while the
            // point moves. With startValue 2, startParameter 0.5 and s now 1.75, the value is
            // 3.25; the point doesn't jump to the cursor when grabbed.
            start[axis] = c.active.startValue;
            float s = 0.0f;
            if (closestOnLine(start, unitAxis(axis), ray, s)) {
                const float value = c.active.startValue + (s - c.active.startParameter);
                moved = value != translation[axis];
                translation[axis] = value;
            }
        }
    }

    // Read after the move, so the handles are drawn at the new position in the same frame.
    const Vec3 drawn(translation[0], translation[1], translation[2]);
    for (int axis = 0; axis < 3; axis++) {
        Color color(0.0f, 0.0f, 0.0f, 1.0f);
        color[axis] = 1.0f;
        if (axis == hot || (c.active.axis == axis && c.active.id == id)) {
            color = Color(1.0f, 1.0f, 0.0f, 1.0f);
        }
        DrawLine(drawn, drawn + unitAxis(axis) * length, 3.0f, color);
    }
    return moved;
}

} // namespace Im3d
