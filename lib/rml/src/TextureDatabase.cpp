/*
 * Keeps textures alive between frames, image sources keyed by their path and font pages keyed by
 * engine and page number, and creates each on first request. Texture objects hold only a path and
 * look the handle up again on every call, so a released source is loaded anew when next asked for.
 * Releasing a single source takes two steps: the name is queued under a mutex, and
 * ProcessQueuedReleases later frees the texture. The mutex guards only that queue, so the two maps
 * must stay on one thread.
 */
#include "TextureDatabase.h"

#include "rml/Core.h"
#include "rml/Log.h"
#include "rml/SystemInterface.h"
#include "rml/Texture.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace Rml {

namespace {

struct SourceEntry {
    detail::SourceTextureInfo info;
    bool failed = false;
};

struct FontEntry {
    TextureHandle handle = 0;
    std::uint64_t version = 0;
    bool failed = false;
};

struct Database {
    std::unordered_map<String, SourceEntry> sources;
    // The engine's address is part of the key, so entries must be dropped before an engine goes
    // away; another one created at the same address would be given the old textures.
    std::map<std::pair<FontEngineInterface*, int>, FontEntry> fonts;
    // Releases asked for from any thread.
    std::mutex queue_mutex;
    std::vector<String> queued_releases;
};

Database& Db() {
    static Database* db = new Database(); // never destroyed: other threads may still queue at exit
    return *db;
}

} // namespace

namespace detail {

SourceTextureInfo GetSourceTexture(const String& source) {
    Database& db = Db();
    if (auto it = db.sources.find(source); it != db.sources.end())
        return it->second.info;
    SourceEntry entry;
    RenderInterface* render = GetRenderInterface();
    // Nothing is cached here, so a source asked for before a render interface is set can still
    // load later.
    if (render == nullptr || source.empty())
        return {};
    TextureHandle handle = 0;
    Vector2i dimensions;
    if (render->LoadTexture(handle, dimensions, source)) {
        entry.info = {handle, dimensions, true};
    } else {
        // Kept as failed until the source is released, so a bad image is not
        // asked for again every frame.
        entry.failed = true;
        Log::Message(Log::LT_WARNING, "Could not load texture '%s'.", source.c_str());
    }
    // Stored after success and failure alike: finding the entry is what prevents another load. A
    // failed one carries handle 0.
    db.sources.emplace(source, entry);
    return entry.info;
}

void QueueSourceRelease(const String& source) {
    Database& db = Db();
    const std::lock_guard lock(db.queue_mutex);
    db.queued_releases.push_back(source);
}

void ProcessQueuedReleases() {
    Database& db = Db();
    std::vector<String> queued;
    {
        // The queue is swapped out so that the lock is not held during render calls, and threads
        // queueing a release do not wait for them.
        const std::lock_guard lock(db.queue_mutex);
        queued.swap(db.queued_releases);
    }
    RenderInterface* render = GetRenderInterface();
    for (const String& source : queued) {
        auto it = db.sources.find(source);
        // A source queued twice, or never loaded, has no entry by now and is skipped.
        if (it == db.sources.end())
            continue;
        if (it->second.info.loaded && render != nullptr)
            render->ReleaseTexture(it->second.info.handle);
        db.sources.erase(it);
    }
}

TextureHandle GetFontTexture(FontEngineInterface& font_engine, int texture) {
    Database& db = Db();
    RenderInterface* render = GetRenderInterface();
    std::span<const byte> rgba;
    Vector2i dimensions;
    std::uint64_t version = 0;
    if (render == nullptr || !font_engine.GetTexture(texture, rgba, dimensions, version))
        return 0;
    // Creates an empty entry with version 0 for a page not seen before.
    FontEntry& entry = db.fonts[{&font_engine, texture}];
    // The version alone is not enough, because a page whose first version is 0 would match a fresh
    // entry. A handle or a recorded failure shows that this version was really tried.
    if (entry.version == version && (entry.handle != 0 || entry.failed))
        return entry.handle;
    if (entry.handle != 0)
        render->ReleaseTexture(entry.handle);
    entry = FontEntry{};
    // Set before generating, so a failed page is not retried until its pixels change. If version 3
    // is cached and the engine reports 4, the old texture is released and the new one is stored
    // under 4.
    entry.version = version;
    if (!render->GenerateTexture(entry.handle, rgba, dimensions)) {
        entry.handle = 0;
        entry.failed = true;
        Log::Message(Log::LT_WARNING, "Could not generate a %dx%d font texture.", dimensions.x, dimensions.y);
    }
    return entry.handle;
}

// The handles go to the render interface set at the time of the call, so this must run while the
// one that made them is still in place.
void ReleaseFontTextures() {
    Database& db = Db();
    if (RenderInterface* render = GetRenderInterface())
        for (const auto& [key, entry] : db.fonts)
            if (entry.handle != 0)
                render->ReleaseTexture(entry.handle);
    db.fonts.clear();
}

void ReleaseAllTextures() {
    Database& db = Db();
    RenderInterface* render = GetRenderInterface();
    if (render != nullptr) {
        for (const auto& [source, entry] : db.sources)
            if (entry.info.loaded)
                render->ReleaseTexture(entry.info.handle);
        for (const auto& [key, entry] : db.fonts)
            if (entry.handle != 0)
                render->ReleaseTexture(entry.handle);
    }
    db.sources.clear();
    db.fonts.clear();
    // Pending names are dropped along with the entries; left in the queue, they would release
    // textures loaded later under the same names.
    const std::lock_guard lock(db.queue_mutex);
    db.queued_releases.clear();
}

} // namespace detail

void Texture::Set(const String& source, const String& document_path) {
    // '?' sources name images handed over in memory: they never become paths, whatever
    // the system interface's path rules.
    if (source.empty() || source[0] == '?') {
        source_ = source;
        return;
    }
    if (SystemInterface* system = GetSystemInterface()) {
        system->JoinPath(source_, document_path, source);
    } else {
        // With no system interface installed, the base class's own path joining is used.
        SystemInterface plain;
        plain.JoinPath(source_, document_path, source);
    }
}

TextureHandle Texture::GetHandle() const { return source_.empty() ? 0 : detail::GetSourceTexture(source_).handle; }

Vector2i Texture::GetDimensions() const {
    return source_.empty() ? Vector2i{} : detail::GetSourceTexture(source_).dimensions;
}

// The name must be the joined path that Set stored, since that is the cache key. The handle stays
// valid until the queue is processed.
void ReleaseTexture(const String& source) { detail::QueueSourceRelease(source); }

void ReleaseTextures() { detail::ReleaseAllTextures(); }

} // namespace Rml
