#pragma once
// The engine's texture cache: image sources loaded through the render interface, and
// the font engine's glyph atlas pages generated from their pixels.
// Drawing thread only, except QueueSourceRelease.

#include "rml/FontEngineInterface.h"
#include "rml/RenderInterface.h"

namespace Rml::detail {

struct SourceTextureInfo {
    TextureHandle handle = 0;
    Vector2i dimensions;
    bool loaded = false;
};

// Loads the source on first call; later calls return the cached result.
SourceTextureInfo GetSourceTexture(const String& source);
// Any thread.
void QueueSourceRelease(const String& source);
// Carries out the queued releases.
void ProcessQueuedReleases();
// The texture of one of the font engine's atlas pages, generated (again) whenever the
// page's pixels changed. 0 when the page does not exist or can't be generated.
TextureHandle GetFontTexture(FontEngineInterface& font_engine, int texture);
// Releases the font engines' textures (a change of font engine).
void ReleaseFontTextures();
// Releases everything (Shutdown, or a change of render interface).
void ReleaseAllTextures();

} // namespace Rml::detail
