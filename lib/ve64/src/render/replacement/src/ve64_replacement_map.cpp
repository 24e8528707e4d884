/*
 * Owns the textures loaded from packs and decides which may go when they take too much memory. An
 * evictable texture enters through addLoadedTexture with no references and sits in a list ordered
 * by release, newest first; incrementReference takes it out, the last decrementReference puts it
 * back at the front, and evict removes from the back while the pool is over its limit. The reverse
 * map leads from a texture to its entry and must change together with the list. Textures to be
 * deleted are handed to the caller rather than deleted here, except in the destructor. The
 * replacement database is also written and pruned here.
 */
#include "render/ve64_replacement_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>
#include <unordered_set>

#include <xxhash.h>

namespace VE64 {

// releasedTextures is not walked, since its textures are also in loadedTextureMap and would be
// deleted twice.
ReplacementMap::~ReplacementMap() {
    for (auto& [hash, entry] : loadedTextureMap) {
        delete entry.texture;
    }
    for (auto& [path, lowMip] : lowMipCacheTextures) {
        delete lowMip.texture;
    }
    for (Texture* texture : replacedTextures) {
        delete texture;
    }
}

// The pack index goes in front as four little-endian bytes, so one path in two packs gives two
// hashes: pack 1 with "a.dds" hashes 01 00 00 00 and then the five letters. The path is hashed as
// it stands, so case and slashes must match.
uint64_t ReplacementMap::hashFromRelativePath(uint32_t packIndex, const std::string& relativePath) {
    std::string bytes(4 + relativePath.size(), '\0');
    for (int i = 0; i < 4; i++) {
        bytes[i] = static_cast<char>((packIndex >> (8 * i)) & 0xFF);
    }
    std::memcpy(bytes.data() + 4, relativePath.data(), relativePath.size());
    return XXH3_64bits(bytes.data(), bytes.size());
}

Texture* ReplacementMap::getFromRelativePath(uint32_t packIndex, const std::string& relativePath) const {
    const auto found = loadedTextureMap.find(hashFromRelativePath(packIndex, relativePath));
    return found != loadedTextureMap.end() ? found->second.texture : nullptr;
}

void ReplacementMap::addLoadedTexture(Texture* texture, uint32_t packIndex, const std::string& relativePath,
                                      bool evictable) {
    const uint64_t pathHash = hashFromRelativePath(packIndex, relativePath);
    MapEntry& entry = loadedTextureMap[pathHash];
    if (entry.texture == texture) {
        return; // already entered, with its count and place
    }
    if (entry.texture != nullptr) {
        // The path's earlier texture would otherwise be lost to the pools' counts and
        // to deletion, and evicting it would remove the new texture's entry.
        Texture* old = entry.texture;
        const auto reverse = loadedTextureReverseMap.find(old);
        if (reverse != loadedTextureReverseMap.end()) {
            cachedPoolSize -= old->memorySize;
            if (entry.references > 0) {
                usedPoolSize -= old->memorySize;
            } else {
                releasedTextures.erase(entry.releasedPosition);
            }
            loadedTextureReverseMap.erase(reverse);
        } else {
            cachedPoolSize -= old->memorySize;
            usedPoolSize -= old->memorySize;
        }
        replacedTextures.push_back(old);
    }
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = texture;
    // A new evictable texture counts as released until a slot references it, so evict may take it
    // unless heldBySlots names it. One that is not evictable gets no reverse entry, and the
    // reference calls then pass over it.
    entry.references = 0;
    entry.releasedPosition = releasedTextures.end();
    if (evictable) {
        releasedTextures.push_front(texture);
        entry.releasedPosition = releasedTextures.begin();
        loadedTextureReverseMap[texture] = pathHash;
        cachedPoolSize += texture->memorySize;
    }
}

void ReplacementMap::incrementReference(Texture* texture) {
    const auto reverse = loadedTextureReverseMap.find(texture);
    if (reverse == loadedTextureReverseMap.end()) {
        return;
    }
    MapEntry& entry = loadedTextureMap.at(reverse->second);
    // Only the first reference moves the size into the used pool: a 4 MB texture in two slots
    // still counts as 4 MB.
    if (entry.references == 0) {
        releasedTextures.erase(entry.releasedPosition);
        entry.releasedPosition = releasedTextures.end();
        usedPoolSize += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::decrementReference(Texture* texture) {
    const auto reverse = loadedTextureReverseMap.find(texture);
    if (reverse == loadedTextureReverseMap.end()) {
        return;
    }
    MapEntry& entry = loadedTextureMap.at(reverse->second);
    // At zero the texture is already in the released list, and going on would upset both the count
    // and the list.
    if (entry.references == 0) {
        return;
    }
    entry.references--;
    if (entry.references == 0) {
        releasedTextures.push_front(texture);
        entry.releasedPosition = releasedTextures.begin();
        usedPoolSize -= texture->memorySize;
    }
}

// Textures pushed out of their path by a newer one go first, whatever the pool size; released ones
// go only while the pool is over its limit.
void ReplacementMap::evict(std::vector<Texture*>& evictedTextures, const std::vector<Texture*>& heldBySlots) {
    // Two database entries may name one file with different operations, so a path can
    // be loaded twice: the first texture stays while any slot still draws with it.
    std::erase_if(replacedTextures, [&](Texture* texture) {
        if (std::find(heldBySlots.begin(), heldBySlots.end(), texture) != heldBySlots.end()) {
            return false;
        }
        evictedTextures.push_back(texture);
        return true;
    });
    if (cachedPoolSize <= maxPoolSize) {
        return;
    }
    // A slot attached without a reference (a preload entry that found the file already
    // loaded for another entry) still draws with its texture: that one stays too.
    const std::unordered_set<const Texture*> held(heldBySlots.begin(), heldBySlots.end());
    // Walks from the longest released towards the newest. After an erase the iterator stands
    // behind the gap, so the next step back reaches the next newer texture. Held textures are
    // skipped but still counted, so the pool can end above its limit.
    for (auto it = releasedTextures.end(); it != releasedTextures.begin() && cachedPoolSize > maxPoolSize;) {
        --it;
        Texture* texture = *it;
        if (held.count(texture) > 0) {
            continue;
        }
        evictedTextures.push_back(texture);
        const auto reverse = loadedTextureReverseMap.find(texture);
        const auto entry = loadedTextureMap.find(reverse->second);
        // Both strings and index live in the entry, so this must come before the entry is erased.
        if (entry->second.packIndex < streamRelativePathSets.size()) {
            streamRelativePathSets[entry->second.packIndex].erase(entry->second.relativePath);
        }
        loadedTextureMap.erase(entry);
        loadedTextureReverseMap.erase(reverse);
        it = releasedTextures.erase(it);
        // usedPoolSize needs no change, since a released texture already left it with its last
        // reference.
        cachedPoolSize -= texture->memorySize;
    }
}

// Hands over everything at once without looking at references, so the slots must drop their
// pointers as well, which TextureMap::clearReplacements does.
void ReplacementMap::clear(std::vector<Texture*>& evictedTextures) {
    for (auto& [hash, entry] : loadedTextureMap) {
        evictedTextures.push_back(entry.texture);
    }
    for (auto& [path, lowMip] : lowMipCacheTextures) {
        evictedTextures.push_back(lowMip.texture);
    }
    evictedTextures.insert(evictedTextures.end(), replacedTextures.begin(), replacedTextures.end());
    replacedTextures.clear();
    loadedTextureMap.clear();
    loadedTextureReverseMap.clear();
    releasedTextures.clear();
    lowMipCacheTextures.clear();
    replacementDirectories.clear();
    hashVersions.clear();
    // The outer container keeps its length; only the contents of each element go.
    for (auto& pending : pendingStreamMaps) {
        pending.clear();
    }
    editable = false;
    usedPoolSize = 0;
    cachedPoolSize = 0;
}

bool ReplacementMap::saveDatabase(std::ostream& stream) const {
    try {
        stream << writeReplacementDatabase(db, 4) << std::endl;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "JSON writing error: %s\n", exception.what());
        return false;
    }
    // std::endl has flushed the stream by now, so a write that fails in the flush can already show
    // here.
    return !stream.bad();
}

// Keeps an entry that names a path itself, or whose ve64 hash the first resolved path map leads to
// a non-empty path.
void ReplacementMap::removeUnusedEntriesFromDatabase() {
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture& texture : db.textures) {
        bool used = !texture.path.empty();
        if (!used && !resolvedPathMaps.empty()) {
            const auto found = resolvedPathMaps[0].find(ReplacementDatabase::stringToHash(texture.hashes.ve64));
            used = found != resolvedPathMaps[0].end() && !found->second.relativePath.empty();
        }
        if (used) {
            kept.push_back(std::move(texture));
        }
    }
    db.textures = std::move(kept);
    // The kept entries have moved to new positions, so the lookups over them are built again.
    db.buildHashMaps();
}

} // namespace VE64
