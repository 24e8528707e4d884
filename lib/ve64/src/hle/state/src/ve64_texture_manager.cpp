/*
 * Identifies TMEM contents by 64-bit hash, queues one GPU upload per new hash and can dump the
 * source data to disk. uploadTexture and uploadTMEM compute the hash, uploadEmpty is given one,
 * and uploadedHashes decides whether anything is queued. removeHashes forgets hashes, so the same
 * content can be queued again. With a dump directory set, the two hashing calls also reach
 * dumpTexture, which uses the RDP's load records to find the RDRAM behind a tile and keeps its own
 * set of finished hashes.
 */
#include "hle/ve64_texture_manager.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_state.h"
#include "hle/ve64_texture_uploads.h"
#include "hle/ve64_tmem_hasher.h"

namespace VE64 {

namespace {

nlohmann::json toJson(const LoadTile& t) {
    return {{"fmt", unsigned(t.fmt)},       {"siz", unsigned(t.siz)},         {"line", unsigned(t.line)},
            {"tmem", unsigned(t.tmem)},     {"palette", unsigned(t.palette)}, {"cms", unsigned(t.cms)},
            {"cmt", unsigned(t.cmt)},       {"masks", unsigned(t.masks)},     {"maskt", unsigned(t.maskt)},
            {"shifts", unsigned(t.shifts)}, {"shiftt", unsigned(t.shiftt)},   {"uls", unsigned(t.uls)},
            {"ult", unsigned(t.ult)},       {"lrs", unsigned(t.lrs)},         {"lrt", unsigned(t.lrt)}};
}

nlohmann::json toJson(const LoadTexture& t) {
    return {{"address", unsigned(t.address)},
            {"fmt", unsigned(t.fmt)},
            {"siz", unsigned(t.siz)},
            {"width", unsigned(t.width)}};
}

const char* typeName(LoadOperation::Type type) {
    switch (type) {
    case LoadOperation::Type::Block:
        return "Block";
    case LoadOperation::Type::TLUT:
        return "TLUT";
    case LoadOperation::Type::Tile:
        break;
    }
    return "Tile";
}

nlohmann::json toJson(const LoadOperation& op) {
    return {{"tile", toJson(op.tile)}, {"type", typeName(op.type)}, {"texture", toJson(op.texture)}};
}

// Matches the two values exactly; anything else, zero included, reads as None.
const char* tlutName(uint32_t tlut) {
    if (tlut == 0xC000) {
        return "IA16";
    }
    if (tlut == 0x8000) {
        return "RGBA16";
    }
    return "None";
}

// Every file of a dump; false when one could not be written.
class DumpWriter {
public:
    // The files of one dump share this stem: 16 hex digits, ".v" and the hash version, at most 28
    // characters plus the terminator, so 32 bytes suffice.
    DumpWriter(const std::filesystem::path& folder, uint64_t hash) : folder(folder) {
        char name[32];
        snprintf(name, sizeof(name), "%016llx.v%u", static_cast<unsigned long long>(hash),
                 TMEMHasher::CurrentHashVersion);
        base = name;
    }

    void bytes(const char* suffix, const uint8_t* data, size_t size) {
        std::ofstream out(folder / (base + suffix), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        ok = ok && out.good();
    }

    // RDRAM as it lies in host memory, cut to the read/write RDRAM.
    void rdram(const char* suffix, const uint8_t* rdramBase, uint64_t address, uint64_t size) {
        const uint32_t readable = rdramSpan(address, size);
        // With nothing readable the address may lie outside RDRAM, so the pointer stays at the
        // base and an empty file is written.
        bytes(suffix, rdramBase + (readable > 0 ? address : 0), readable);
    }

    void json(const char* suffix, const nlohmann::json& value) {
        std::ofstream out(folder / (base + suffix));
        out << value.dump(4) << "\n";
        ok = ok && out.good();
    }

    // Stays false after the first failure; later files are still attempted.
    bool ok = true;

private:
    std::filesystem::path folder;
    std::string base;
};

// Drops the two fraction bits of a tile coordinate, so 124 gives 31. Signed, so that a difference
// of inverted corners goes negative and can be clamped to 0 rather than wrap.
int64_t texels(uint16_t v) { return int64_t(v >> 2); }

} // namespace

uint64_t TextureManager::uploadTexture(State* state, const LoadTile& tile, TextureUploads* textureCache, uint64_t stamp,
                                       uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state->rdp->tmem.data();
    const uint64_t hash = TMEMHasher::hash(tmem, tile, width, height, tlut, TMEMHasher::CurrentHashVersion);
    // The insert succeeds only for a hash not yet in the set, so repeats skip the queue and just
    // return the hash. All of TMEM goes along, since the tile's texels and its palette may lie in
    // different halves.
    if (uploadedHashes.insert(hash).second && textureCache != nullptr) {
        textureCache->queueGPUUploadTMEM(hash, stamp, tmem, RDP::TMEMBytes, width, height, tlut, tile, true);
    }
    if (!state->dumpingTexturesDirectory.empty()) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

// Hashes a raw byte range instead of a tile's texels, and queues with an empty tile and decode
// off; the tile and tlut arguments serve only the dump.
uint64_t TextureManager::uploadTMEM(State* state, const LoadTile& tile, TextureUploads* textureCache, uint64_t stamp,
                                    uint16_t offset, uint16_t size, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state->rdp->tmem.data();
    const uint32_t first = std::min<uint32_t>(offset, RDP::TMEMBytes);
    // The sum is taken in 32 bits, so it can't wrap, and both ends are clamped: offset 4000 with
    // size 200 hashes the 96 bytes up to 4096.
    const uint32_t last = std::min<uint32_t>(uint32_t(offset) + size, RDP::TMEMBytes);
    XXH3_state_t h;
    XXH3_64bits_reset(&h);
    XXH3_64bits_update(&h, tmem + first, last - first);
    // The unclamped offset and size join the hash low byte first, so equal bytes from different
    // ranges get different hashes.
    const uint8_t trailer[4] = {uint8_t(offset & 0xFF), uint8_t(offset >> 8), uint8_t(size & 0xFF), uint8_t(size >> 8)};
    XXH3_64bits_update(&h, trailer, sizeof(trailer));
    const uint64_t hash = XXH3_64bits_digest(&h);
    if (uploadedHashes.insert(hash).second && textureCache != nullptr) {
        textureCache->queueGPUUploadTMEM(hash, stamp, tmem, RDP::TMEMBytes, width, height, 0, LoadTile{}, false);
    }
    if (!state->dumpingTexturesDirectory.empty() && width > 0 && width <= 4096 && height > 0 && height <= 4096) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

void TextureManager::uploadEmpty(State*, TextureUploads* textureCache, uint64_t stamp, uint16_t width, uint16_t height,
                                 uint64_t hash) {
    if (uploadedHashes.insert(hash).second && textureCache != nullptr) {
        textureCache->queueGPUUploadTMEM(hash, stamp, nullptr, 0, width, height, 0, LoadTile{}, false);
    }
}

// Leaves dumpedHashes alone, so a texture uploaded again isn't dumped again.
void TextureManager::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) {
        uploadedHashes.erase(hash);
    }
}

void TextureManager::dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height,
                                 uint32_t tlut) {
    if (dumpedHashes.count(hash) > 0) {
        return;
    }
    const RDP& rdp = *state->rdp;
    DumpWriter dump(state->dumpingTexturesDirectory, hash);
    dump.bytes(".tmem", rdp.tmem.data(), rdp.tmem.size());

    // Load records are indexed by TMEM word of 8 bytes; 4096 bytes make 512 words, hence the mask.
    const LoadOperation& load = rdp.loadOperations[tile.tmem & 511];
    // Texel size doubles with each siz step from half a byte, so shifting by siz and halving gives
    // bytes: width 320 at siz 2 is 640.
    uint64_t rowBytes = (uint64_t(load.texture.width) << (load.texture.siz & 3)) >> 1;
    const uint64_t base = load.texture.address + ((uint64_t(load.uls >> 2) << (load.texture.siz & 3)) >> 1);
    uint64_t size = 0;
    uint64_t start = base + rowBytes * texels(load.ult);
    switch (load.type) {
    case LoadOperation::Type::Tile:
        // Both corners are inclusive: ult 0 and lrt 124 make 32 rows.
        size = rowBytes * uint64_t(std::max<int64_t>(texels(load.lrt) - texels(load.ult) + 1, 0));
        break;
    case LoadOperation::Type::Block:
        // Block loads count whole texels in uls and lrs, without fraction bits, and move 8-byte
        // words: uls 0, lrs 1023 at siz 2 gives 255 * 8 + 8 = 2048 bytes.
        size = ((uint64_t(std::max(load.lrs, load.uls) - load.uls)) >> (4 - (load.tile.siz & 3))) * 8 + 8;
        // Must come before rowBytes is widened below, as the start depends on the texture image's
        // own row size.
        start = base + rowBytes * load.ult;
        rowBytes = std::max<uint64_t>(rowBytes, uint64_t(tile.line) * 8);
        break;
    case LoadOperation::Type::TLUT:
        break;
    }
    // Takes the larger of what was loaded and what the drawn height spans, so a tile taller than
    // its last load is still covered; for a TLUT load, where size is 0, only the second counts.
    const uint64_t length =
        std::max(size, uint64_t(height) * std::max(rowBytes, (uint64_t(width) << (tile.siz & 3)) >> 1));
    if (length != 0) {
        dump.rdram(".rice.rdram", state->RDRAM, start, length);
        dump.json(".rice.json", toJson(load));
    }

    if (tlut != 0) {
        // Palettes start at word 256, the upper half of TMEM. A 4-bit tile picks one of 16
        // palettes, 16 words each, so palette 3 was loaded at word 304.
        const uint32_t word = tile.siz == 0 ? 256 + 16 * (tile.palette & 15) : 256;
        const LoadOperation& palette = rdp.loadOperations[word];
        const uint64_t paletteRow = (uint64_t(palette.texture.width) << (palette.texture.siz & 3)) >> 1;
        const int64_t rows = std::max<int64_t>(texels(palette.lrt) - texels(palette.ult), 0);
        const int64_t entries = std::max<int64_t>(texels(palette.lrs) - texels(palette.uls), 0);
        const uint64_t paletteSize = paletteRow * uint64_t(rows) + uint64_t(entries) * 8 + 8;
        const uint64_t paletteStart = palette.texture.address +
                                      ((uint64_t(palette.uls >> 2) << (palette.texture.siz & 3)) >> 1) +
                                      uint64_t(texels(palette.ult)) * paletteRow;
        dump.rdram(".rice.palette.rdram", state->RDRAM, paletteStart, paletteSize);
        dump.json(".rice.palette.json", toJson(palette));
    }

    dump.json(
        ".tile.json",
        {{"tile", toJson(tile)}, {"width", unsigned(width)}, {"height", unsigned(height)}, {"tlut", tlutName(tlut)}});
    // A dump that could not be written whole is tried again the next time.
    if (dump.ok) {
        dumpedHashes.insert(hash);
    }
}

} // namespace VE64
