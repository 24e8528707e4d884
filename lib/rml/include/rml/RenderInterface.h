#pragma once
// What the engine draws with. The engine hands the host indexed triangle lists with
// per-vertex colour (straight alpha: the host blends src * a + dst * (1 - a)) and
// texture coordinates, scissor rectangles in target pixels, and texture requests.
// `RenderInterface` is the shape the engine calls; `RenderInterfaceCompatibility` is
// the older per-call shape that a host may implement instead and hand to the engine
// through `GetAdaptedInterface()`.
// Thread contract: every method is called on the drawing thread, from inside
// Context::Render or Shutdown, and must not call back into the engine.

#include "rml/Types.h"

#include <span>

namespace Rml {

using TextureHandle = std::uintptr_t;
using CompiledGeometryHandle = std::uintptr_t;

// Copied to the GPU as it is: 20 bytes, position at 0, colour at 8, uv at 12.
struct Vertex {
    Vector2f position;
    Colourb colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20, "the vertex layout is shared with the host's shaders");
static_assert(offsetof(Vertex, colour) == 8 && offsetof(Vertex, tex_coord) == 12);

// An integer rectangle in target pixels.
struct Rectanglei {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    constexpr bool operator==(const Rectanglei&) const = default;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // The engine keeps both arrays alive and unchanged until ReleaseGeometry, so an
    // implementation may keep the spans instead of copying. 0 means the geometry could
    // not be compiled (it is then not drawn).
    virtual CompiledGeometryHandle CompileGeometry(std::span<const Vertex> vertices, std::span<const int> indices) = 0;
    // Texture 0 means untextured: the vertex colours alone.
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
    // A texture for an image source (already joined with the document's folder; a
    // source beginning with '?' arrives exactly as the document wrote it).
    virtual bool LoadTexture(TextureHandle& texture, Vector2i& dimensions, const String& source) = 0;
    // A texture from RGBA8 pixels, rows top to bottom, straight alpha.
    virtual bool GenerateTexture(TextureHandle& texture, std::span<const byte> rgba, Vector2i dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;
    // Null means identity. The engine has no transforms of its own.
    virtual void SetTransform(const Matrix4f* /*transform*/) {}
};

class RenderInterfaceAdapter;

// The per-call render interface. Hosts derive from it and give the engine
// GetAdaptedInterface(). The virtual methods keep this declaration order.
class RenderInterfaceCompatibility {
public:
    RenderInterfaceCompatibility();
    virtual ~RenderInterfaceCompatibility();
    RenderInterfaceCompatibility(const RenderInterfaceCompatibility&) = delete;
    RenderInterfaceCompatibility& operator=(const RenderInterfaceCompatibility&) = delete;

    // The engine's only drawing call. Untextured geometry passes texture 0.
    virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                TextureHandle texture, const Vector2f& translation) = 0;
    // Compiled geometry is not used by the engine; the defaults compile nothing.
    virtual CompiledGeometryHandle CompileGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                                   TextureHandle texture);
    virtual void RenderCompiledGeometry(CompiledGeometryHandle geometry, const Vector2f& translation);
    virtual void ReleaseCompiledGeometry(CompiledGeometryHandle geometry);
    virtual void EnableScissorRegion(bool enable) = 0;
    // In target pixels.
    virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
    virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source);
    virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, const Vector2i& source_dimensions);
    virtual void ReleaseTexture(TextureHandle texture);
    virtual void SetTransform(const Matrix4f* transform);

    // What the engine is given (SetRenderInterface). Owned by this object.
    RenderInterface* GetAdaptedInterface();

private:
    std::unique_ptr<RenderInterfaceAdapter> adapter_;
};

} // namespace Rml
