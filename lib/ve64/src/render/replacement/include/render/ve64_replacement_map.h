// What the texture cache knows of the loaded texture-replacement packs: their file
// systems and databases, which file of which pack replaces each texture hash, the
// replacement textures loaded from those files with their reference counts, the
// replacement pool's budget with least-recently-released eviction, and the low-mip
// stand-ins. Packs are indexed in the order they were given to the loader.
// The map owns every loaded and low-mip texture; a texture leaves it only through
// evict and clear, which hand it over for deferred deletion.
// Threads: no lock of its own; every caller holds the texture cache's texture-map
// mutex (the stream threads' reads of a pack's file system excepted).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ve64_file_system.h"
#include "common/ve64_replacement_database.h"
#include "render/ve64_texture.h"
#include "render/ve64_texture_loading.h"

namespace VE64 {

struct ReplacementMap {
    struct MapEntry {
        uint32_t packIndex = 0;
        std::string relativePath;
        Texture* texture = nullptr; // owned
        uint32_t references = 0;
        std::list<Texture*>::iterator releasedPosition;
    };

    std::unordered_map<uint64_t, MapEntry> loadedTextureMap; // by path hash
    // Evictable textures only, to their path hash.
    std::unordered_map<Texture*, uint64_t> loadedTextureReverseMap;
    // Evictable textures without references, most recently released first.
    std::list<Texture*> releasedTextures;
    std::vector<uint32_t> hashVersions;   // distinct, ascending
    LowMipCacheTable lowMipCacheTextures; // one table for every pack
    // Shared so the upload thread can read a file without the texture-map mutex while
    // a pack load replaces the list.
    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPaths> resolvedPathMaps;
    std::vector<uint32_t> resolvedHashVersions;
    std::vector<std::unordered_set<std::string>> streamRelativePathSets; // preloaded or requested
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath>> pendingStreamMaps;
    std::vector<ReplacementDirectory> replacementDirectories;
    uint64_t usedPoolSize = 0;
    uint64_t cachedPoolSize = 0;
    uint64_t maxPoolSize = 0;
    ReplacementDatabase db;
    bool editable = false; // the packs last loaded were one folder

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    ~ReplacementMap();

    // XXH3-64 of the pack index (32-bit little-endian) followed by the path's bytes.
    static uint64_t hashFromRelativePath(uint32_t packIndex, const std::string& relativePath);
    Texture* getFromRelativePath(uint32_t packIndex, const std::string& relativePath) const;
    // Takes ownership. An evictable texture enters the released list and the cached
    // pool; a preload is only entered (its caller counts it in both pools). A texture
    // the path already had is taken out of the tables and the pools and handed over by
    // the first evict that finds no slot holding it, or by clear.
    void addLoadedTexture(Texture* texture, uint32_t packIndex, const std::string& relativePath, bool evictable);
    // For evictable textures; others are not counted and are left alone.
    void incrementReference(Texture* texture);
    void decrementReference(Texture* texture);
    // Hands over the textures that loading a path again took out and that no slot
    // holds any more (heldBySlots: every slot's replacement); then, while the cached
    // pool exceeds the maximum, evicts the textures released longest ago that no slot
    // holds (their paths may be requested again).
    void evict(std::vector<Texture*>& evictedTextures, const std::vector<Texture*>& heldBySlots);
    // Hands over every loaded and low-mip texture and forgets what the packs' loading
    // made; the maximum, the database, the file systems, the resolved paths and the
    // requested paths stay for the next load to replace.
    void clear(std::vector<Texture*>& evictedTextures);
    // Writes the database as "ve64.json" holds it (4-space indent, final newline) and
    // flushes; false on an output error or when serialising fails (reason on stderr).
    [[nodiscard]] bool saveDatabase(std::ostream& stream) const;
    // Keeps the database entries that name a path or whose hash resolved to a file of
    // pack 0 (by automatic naming); drops the rest.
    void removeUnusedEntriesFromDatabase();

private:
    std::vector<Texture*> replacedTextures; // taken out by addLoadedTexture, not yet handed over
};

} // namespace VE64
