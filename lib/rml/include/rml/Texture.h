#pragma once
// Textures by image source. Each source is loaded through the render interface the
// first time something draws with it and is then cached under that source; every
// user of the source shares one handle.
// Thread contract: Texture and ReleaseTextures on the engine's drawing thread only.
// ReleaseTexture(source) may be called from any thread: the release is queued and
// carried out on the drawing thread at the start of the next Context::Render.

#include "rml/RenderInterface.h"

namespace Rml {

class Texture {
public:
    Texture() = default;
    // `source` as a document wrote it, resolved against the document's URL with the
    // system interface's JoinPath: a source beginning with '?' and an absolute path
    // stay as they are, others are joined to the document's folder.
    void Set(const String& source, const String& document_path = String());
    // The resolved source; empty when unset.
    const String& GetSource() const { return source_; }
    // Loads on first use. 0 (draws as untextured) when unset, without a render
    // interface, or when loading failed.
    TextureHandle GetHandle() const;
    // The loaded texture's size; 0 x 0 until it loaded.
    Vector2i GetDimensions() const;
    explicit operator bool() const { return !source_.empty(); }

private:
    String source_;
};

// Releases the texture loaded from `source` (the resolved source). The next use
// loads it again and gets a new handle. Any thread.
void ReleaseTexture(const String& source);
// Releases every loaded and generated texture now. Drawing thread only.
void ReleaseTextures();

} // namespace Rml
