/*
 * Lets a renderer that draws from raw vertex and index arrays serve an engine that compiles
 * geometry first and draws it by handle. The adapter records the spans under a handle, looks them
 * up on each draw and passes them to the target's RenderGeometry; texture, scissor and transform
 * calls are forwarded directly. The compatibility object creates and owns its adapter, and the
 * adapter refers back to it, so the two share one lifetime.
 */
#include "rml/RenderInterface.h"

#include <unordered_map>

namespace Rml {

// Turns the engine's compile-then-draw calls into per-call draws. Compiled geometry
// keeps only the spans: the engine guarantees they stay valid until released.
class RenderInterfaceAdapter final : public RenderInterface {
public:
    // Only the reference is stored. The target is still being constructed at this point, so none
    // of its virtual methods may be called here.
    explicit RenderInterfaceAdapter(RenderInterfaceCompatibility& target) : target_(target) {}

    CompiledGeometryHandle CompileGeometry(std::span<const Vertex> vertices, std::span<const int> indices) override {
        // Handles count up from 1 and are not reused after a release, which leaves 0 free to mean
        // no geometry.
        const CompiledGeometryHandle handle = next_handle_++;
        geometry_.emplace(handle, Geometry{vertices, indices});
        return handle;
    }
    void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) override {
        auto it = geometry_.find(geometry);
        // An unknown or already released handle draws nothing.
        if (it == geometry_.end())
            return;
        const Geometry& g = it->second;
        // The per-call interface takes mutable pointers; it only reads through them.
        target_.RenderGeometry(const_cast<Vertex*>(g.vertices.data()), static_cast<int>(g.vertices.size()),
                               const_cast<int*>(g.indices.data()), static_cast<int>(g.indices.size()), texture,
                               translation);
    }
    // Forgets the spans only; the vertex and index memory belongs to the engine.
    void ReleaseGeometry(CompiledGeometryHandle geometry) override { geometry_.erase(geometry); }
    bool LoadTexture(TextureHandle& texture, Vector2i& dimensions, const String& source) override {
        return target_.LoadTexture(texture, dimensions, source);
    }
    bool GenerateTexture(TextureHandle& texture, std::span<const byte> rgba, Vector2i dimensions) override {
        return target_.GenerateTexture(texture, rgba.data(), dimensions);
    }
    void ReleaseTexture(TextureHandle texture) override { target_.ReleaseTexture(texture); }
    void EnableScissorRegion(bool enable) override { target_.EnableScissorRegion(enable); }
    void SetScissorRegion(Rectanglei region) override {
        // The target takes position and size as four separate integers, not as a rectangle.
        target_.SetScissorRegion(region.x, region.y, region.width, region.height);
    }
    void SetTransform(const Matrix4f* transform) override { target_.SetTransform(transform); }

private:
    struct Geometry {
        std::span<const Vertex> vertices;
        std::span<const int> indices;
    };
    RenderInterfaceCompatibility& target_;
    std::unordered_map<CompiledGeometryHandle, Geometry> geometry_;
    CompiledGeometryHandle next_handle_ = 1;
};

RenderInterfaceCompatibility::RenderInterfaceCompatibility()
    : adapter_(std::make_unique<RenderInterfaceAdapter>(*this)) {}

// Defaulted here, after RenderInterfaceAdapter is complete, so that the adapter can be destroyed.
RenderInterfaceCompatibility::~RenderInterfaceCompatibility() = default;

// The adapter calls none of the three compiled-geometry methods; it draws through RenderGeometry
// alone. These defaults let a renderer leave them out.
CompiledGeometryHandle RenderInterfaceCompatibility::CompileGeometry(Vertex*, int, int*, int, TextureHandle) {
    return 0;
}
void RenderInterfaceCompatibility::RenderCompiledGeometry(CompiledGeometryHandle, const Vector2f&) {}
void RenderInterfaceCompatibility::ReleaseCompiledGeometry(CompiledGeometryHandle) {}
// The adapter hands this false straight back to the engine, so a renderer without textures reports
// failure instead of a handle.
bool RenderInterfaceCompatibility::LoadTexture(TextureHandle&, Vector2i&, const String&) { return false; }
bool RenderInterfaceCompatibility::GenerateTexture(TextureHandle&, const byte*, const Vector2i&) { return false; }
void RenderInterfaceCompatibility::ReleaseTexture(TextureHandle) {}
// By default transforms are ignored, and geometry is drawn with its translation only.
void RenderInterfaceCompatibility::SetTransform(const Matrix4f*) {}

// The pointer stays owned by this object: callers must not delete it or use it after this object
// is gone.
RenderInterface* RenderInterfaceCompatibility::GetAdaptedInterface() { return adapter_.get(); }

} // namespace Rml
