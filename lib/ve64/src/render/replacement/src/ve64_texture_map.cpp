/*
 * Keeps textures in numbered slots that are found by hash, attaches replacement textures to them
 * and frees slots that have gone unused. The vectors are parallel, so one index names the same
 * slot in each, and accessList orders the occupied slots from most to least recently used. add
 * fills a slot, replace attaches a replacement, use looks up a hash and moves its slot to the
 * front, and evict walks from the back. Changing a slot's texture or replacement raises its entry
 * in versions as well as globalVersion, so a holder of copied slot data can tell that it is stale.
 */
#include "render/ve64_texture_map.h"

#include <algorithm>
#include <iterator>

namespace VE64 {

namespace {

constexpr uint64_t MinimumGraceFrames = 8;
constexpr uint64_t MaximumGraceFrames = 128;

} // namespace

TextureMap::~TextureMap() {
    // A slot freed by evict holds null, which delete ignores; its texture waits in evictedTextures
    // and is deleted by the second loop.
    for (Texture* texture : textures) {
        delete texture;
    }
    for (Texture* texture : evictedTextures) {
        delete texture;
    }
}

void TextureMap::touch(uint32_t index, uint64_t frame) {
    // The end iterator marks a slot that is not in the list. Dropping the old node first keeps one
    // node per slot. Frames must not go backwards between calls, because evict takes the list to
    // be sorted by last use.
    if (accessIterators[index] != accessList.end()) {
        accessList.erase(accessIterators[index]);
    }
    accessList.push_front({index, frame});
    accessIterators[index] = accessList.begin();
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture* texture) {
    uint32_t index = 0;
    if (!freeSpaces.empty()) {
        index = freeSpaces.back();
        freeSpaces.pop_back();
    } else {
        // The parallel vectors must grow together, or the shared index would run past the end of
        // the one left out.
        index = static_cast<uint32_t>(textures.size());
        textures.push_back(nullptr);
        cachedTextureDimensions.emplace_back(0.0f, 0.0f, 0.0f);
        textureReplacements.push_back(nullptr);
        textureReplacementDimensions.emplace_back(0.0f, 0.0f, 0.0f);
        textureReplacementShiftedByHalf.push_back(false);
        textureReplacementReferenceCounted.push_back(false);
        textureScales.push_back(IdentityScale);
        textureHashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    }
    // If the hash is already mapped, lookups move to the new slot. The older slot is then no
    // longer touched by use and ages out through evict.
    hashMap[hash] = index;
    textures[index] = texture;
    cachedTextureDimensions[index] = {float(texture->width), float(texture->height), 1.0f};
    textureReplacements[index] = nullptr;
    textureReplacementShiftedByHalf[index] = false;
    textureReplacementReferenceCounted[index] = false;
    textureScales[index] = IdentityScale;
    textureHashes[index] = hash;
    creationFrames[index] = creationFrame;
    // The count carries on when a slot is reused. Starting again from zero could make the new
    // texture pass for the old one.
    versions[index]++;
    globalVersion++;
    touch(index, creationFrame);
}

void TextureMap::replace(uint64_t hash, Texture* texture, bool shiftedByHalf, bool referenceCounted) {
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const uint32_t index = found->second;
    // Setting the same texture again updates the shift flag alone, so no second reference is taken
    // and the versions stay put.
    if (textureReplacements[index] == texture) {
        textureReplacementShiftedByHalf[index] = shiftedByHalf;
        return;
    }
    if (textureReplacements[index] != nullptr && textureReplacementReferenceCounted[index]) {
        replacementMap.decrementReference(textureReplacements[index]);
    }
    textureReplacements[index] = texture;
    textureReplacementShiftedByHalf[index] = shiftedByHalf;
    textureReplacementReferenceCounted[index] = referenceCounted;
    // A mapped hash points at a slot with a live texture, since evict removes the mapping when it
    // empties the slot. A 256x128 replacement for a 64x32 texture gives a scale of (4, 4).
    const Texture* slotTexture = textures[index];
    textureScales[index] = {float(texture->width) / float(slotTexture->width),
                            float(texture->height) / float(slotTexture->height)};
    textureReplacementDimensions[index] = {float(texture->width), float(texture->height), float(texture->mipmaps)};
    versions[index]++;
    globalVersion++;
    if (referenceCounted) {
        replacementMap.incrementReference(texture);
    }
}

bool TextureMap::use(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, interop::float2& textureScale,
                     interop::float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf) {
    textureScale = IdentityScale;
    hasMipmaps = false;
    shiftedByHalf = false;
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        // On a miss the index is 0, which is also a valid slot, so callers must go by the return
        // value. textureReplaced and textureDimensions are not written.
        textureIndex = 0;
        return false;
    }
    const uint32_t index = found->second;
    textureIndex = index;
    const Texture* replacement = textureReplacements[index];
    // While replacementMapEnabled is false the replacement is passed over but stays in its slot.
    if (replacementMapEnabled && replacement != nullptr) {
        textureReplaced = true;
        textureScale = textureScales[index];
        textureDimensions = textureReplacementDimensions[index];
        hasMipmaps = replacement->mipmaps > 1;
        shiftedByHalf = textureReplacementShiftedByHalf[index];
    } else {
        textureReplaced = false;
        textureDimensions = cachedTextureDimensions[index];
    }
    touch(index, submissionFrame);
    return true;
}

bool TextureMap::evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    for (auto it = accessList.rbegin(); it != accessList.rend();) {
        const uint32_t index = it->index;
        const uint64_t lastUse = it->lastUse;
        const uint64_t age = lastUse - creationFrames[index];
        // Grace grows with the time a texture has been in use. Created at frame 100 and last used
        // at 150, it can go from frame 200; last used at 103 it waits the minimum 8 frames, until
        // 111; last used at 400 it waits 128, until 528.
        const uint64_t grace = std::clamp(age, MinimumGraceFrames, MaximumGraceFrames);
        if (submissionFrame - lastUse >= grace) {
            evictedTextures.push_back(textures[index]);
            textures[index] = nullptr;
            textureScales[index] = IdentityScale;
            // A hash added again points at its newer slot, which stays in use.
            const auto entry = hashMap.find(textureHashes[index]);
            if (entry != hashMap.end() && entry->second == index) {
                hashMap.erase(entry);
                evictedHashes.push_back(textureHashes[index]);
            }
            textureHashes[index] = 0;
            creationFrames[index] = 0;
            freeSpaces.push_back(index);
            accessIterators[index] = accessList.end();
            // The reference has to be given back before the pointer and its flag are reset below.
            if (textureReplacements[index] != nullptr && textureReplacementReferenceCounted[index]) {
                replacementMap.decrementReference(textureReplacements[index]);
            }
            textureReplacements[index] = nullptr;
            textureReplacementShiftedByHalf[index] = false;
            textureReplacementReferenceCounted[index] = false;
            // The slot's texture is deleted once the frame ends: whoever copied the
            // slot into a descriptor must see it changed.
            versions[index]++;
            globalVersion++;
            // A reverse iterator's base lies one element behind the one it refers to, so the next
            // one's base is the node to erase. Wrapping the result of erase resumes at the next
            // more recent slot.
            it = std::make_reverse_iterator(accessList.erase(std::next(it).base()));
            continue;
        }
        if (lastUse == submissionFrame) {
            break; // everything more recent was used in this frame
        }
        // An entry still within its grace does not end the walk, because a more recently used one
        // may have a shorter grace.
        ++it;
    }
    // A slot whose hash had moved to a newer slot is freed without counting here.
    return !evictedHashes.empty();
}

// Scales and replacement dimensions may keep old values, as use reads them only when a replacement
// is set and replace writes them anew.
void TextureMap::clearReplacements() {
    for (size_t index = 0; index < textureReplacements.size(); index++) {
        if (textureReplacements[index] != nullptr) {
            textureReplacements[index] = nullptr;
            textureReplacementShiftedByHalf[index] = false;
            textureReplacementReferenceCounted[index] = false;
            versions[index]++;
        }
    }
    globalVersion++;
}

// Null stands for both an index past the end and a slot that evict has emptied.
Texture* TextureMap::get(uint32_t index) const { return index < textures.size() ? textures[index] : nullptr; }

// This is one past the highest index, with freed slots counted.
size_t TextureMap::getMaxIndex() const { return textures.size(); }

} // namespace VE64
