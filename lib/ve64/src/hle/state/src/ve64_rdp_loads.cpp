/*
 * Carries out the RDP's texture loads, which copy tiles, blocks and palettes from RDRAM into
 * texture memory (TMEM). loadTile, loadBlock and loadTLUT store the bounds in the tile, run the
 * matching operation with checkOnly set and append a record to the workload's loadOperations. Run
 * without checkOnly, the same operation copies the bytes into tmem through RDRAMReader and
 * TMEMWriter. Both modes share their geometry, so a change to it moves the overlap checks and the
 * copy alike. The two check functions at the end answer questions about a tile load without
 * recording it.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_rdp.h"
#include "hle/ve64_state.h"
#include "hle/ve64_texture_uploads.h"

namespace VE64 {

namespace {

constexpr uint32_t RefusalLogLimit = 8;

// The terms every load shares.
struct LoadGeometry {
    uint32_t rowBytes;  // bytes per row of the texture image
    uint32_t lineBytes; // bytes per TMEM row of the tile
    bool rgba32;
    uint32_t siz; // the tile's pixel size, 0-3
};

// siz counts in powers of two from 4 bits, so (width << siz) >> 1 is in bytes: 32 texels at siz 2
// make 128 >> 1 = 64. rowBytes follows the image's siz, the siz field the tile's, and the two can
// differ.
LoadGeometry geometryOf(const LoadTile& tile, const LoadTexture& texture) {
    return {(uint32_t(texture.width) << (texture.siz & 3)) >> 1, uint32_t(tile.line) * 8, isRGBA32(tile.fmt, tile.siz),
            uint32_t(tile.siz & 3)};
}

// The texel rectangle of a tile or palette load, from its 10.2 bounds.
struct TileSpan {
    uint32_t start; // RDRAM address of the first byte read
    uint32_t rows;
    uint32_t columns; // texels per row minus one
};

// Expects lrs >= uls and lrt >= ult, which the callers check first; otherwise the unsigned
// differences would wrap to huge counts. With ult 0 and lrt 124, rows is 31 - 0 + 1 = 32.
TileSpan tileSpan(const LoadTile& tile, const LoadTexture& texture, const LoadGeometry& g) {
    const uint32_t uls = tile.uls >> 2, ult = tile.ult >> 2;
    return {texture.address + ((uls << (texture.siz & 3)) >> 1) + g.rowBytes * ult, uint32_t(tile.lrt >> 2) - ult + 1,
            uint32_t(tile.lrs >> 2) - uls};
}

// Console bytes of RDRAM: the byte at a is the host byte at a XOR 3. Nothing past the
// read/write RDRAM is read.
class RDRAMReader {
public:
    explicit RDRAMReader(const uint8_t* rdram) : rdram(rdram) {}
    // XOR 3 reverses the bytes within each 32-bit word: console byte 0 sits at host byte 3. The
    // address is 64 bits wide so that a load running past the end reads zeros instead of wrapping
    // to low memory.
    uint8_t operator()(uint64_t address) const { return address < RDRAMSize ? rdram[address ^ 3] : 0; }

private:
    const uint8_t* rdram;
};

// Writes into TMEM; every byte lands at its address XOR the current row swap, inside
// TMEM, and for 32-bit RGBA also in the upper half.
class TMEMWriter {
public:
    explicit TMEMWriter(std::array<uint8_t, RDP::TMEMBytes>& tmem) : tmem(tmem) {}
    // The mask makes a write past 4 KiB come out at the start again. With swap at 4 the two 32-bit
    // halves of a 64-bit word change places, so address 0x008 lands on 0x00C.
    void put(uint32_t address, uint8_t value) { tmem[(address ^ swap) & 0xFFF] = value; }
    void putSplit(uint32_t address, uint8_t low, uint8_t high) {
        const uint32_t at = (address ^ swap) & 0x7FF;
        tmem[at] = low;
        tmem[at | 0x800] = high;
    }
    uint32_t swap = 0;

private:
    std::array<uint8_t, RDP::TMEMBytes>& tmem;
};

// Rows that the wrap-around would overwrite are skipped: with a stride that holds one
// row, only the last `fit` rows are copied.
struct RowPlan {
    uint32_t firstRow = 0;
    uint32_t rows = 0;
};

// Picks the rows that still matter in the final contents of TMEM; span is the size of the area
// they wrap in. Rows wider than a nonzero stride overlap their neighbours, so all of them are kept
// and copied in order.
RowPlan planRows(uint32_t rows, uint32_t stride, uint32_t rowWriteBytes, uint32_t span) {
    RowPlan plan{0, rows};
    // Rows without a stride all start on the same word. Rows of one parity write the
    // same bytes, but the other parity's swap puts a half word (a 32-bit texel pair or
    // palette entry) in the other half, so the last row of each parity decides.
    if (stride == 0 && rows > 2) {
        plan.firstRow = rows - 2;
        plan.rows = 2;
    }
    if (stride > 0 && rowWriteBytes <= stride) {
        // Rounds up so that the kept rows cover the whole span: a stride of 64 in 4096 bytes gives
        // 64, and of 100 rows the first 36 are dropped.
        const uint32_t fit = (stride + span - 1) / stride;
        if (rows > fit) {
            plan.firstRow = rows - fit;
            plan.rows = fit;
        }
    }
    return plan;
}

// A row of more words (or palette entries) than one span holds wraps onto itself:
// only its last 512 are copied, where the whole row would have left them.
constexpr uint32_t WordsPerSpan = 512;

uint32_t wordsSkipped(uint32_t words) { return words > WordsPerSpan ? words - WordsPerSpan : 0; }

} // namespace

// Hands the refused flag back so that callers can return on it directly. Tile, block and palette
// loads share one count, which keeps rising after the limit; the eighth message carries the
// suppression note.
bool RDP::refuseLoad(const char* name, bool refused, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) const {
    if (!refused) {
        return false;
    }
    const uint32_t count = invalidLoadLogCount.fetch_add(1);
    if (count < RefusalLogLimit) {
        fprintf(stderr, "[VE64] Ignoring %s with invalid bounds (uls=%u, ult=%u, lrs=%u, lrt/dxt=%u)%s\n", name,
                unsigned(uls), unsigned(ult), unsigned(lrs), unsigned(lrt),
                count == RefusalLogLimit - 1 ? "; further warnings suppressed" : "");
    }
    return true;
}

// Ties the warning to the load about to be recorded: the index stored is the current size of
// loadOperations, so the call has to come before the push_back.
void RDP::warnLoad(const char* format, ...) {
    Workload& workload = state->workload();
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it gets a copy and args is still fresh for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    CommandWarning warning;
    if (length > 0) {
        warning.text.resize(size_t(length));
        vsnprintf(warning.text.data(), warning.text.size() + 1, format, args);
    }
    va_end(args);
    warning.kind = 0;
    warning.fbPairIndex = static_cast<uint32_t>(workload.drawData.loadOperations.size());
    workload.commandWarnings.push_back(std::move(warning));
}

// The bounds go into the tile before they are checked, so a refused load still changes the
// descriptor but leaves no record.
void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    if (refuseLoad("load tile", lrs < uls || lrt < ult, uls, ult, lrs, lrt)) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state->workload().drawData.loadOperations.size());
    if (state->userConfig().developerMode && t.siz != texture.siz) {
        warnLoad("Load Operation #%u: RDP::loadTile called with texture image siz %u and tile descriptor #%u with "
                 "siz %u. Pixel size mismatch might not work correctly.",
                 n, unsigned(texture.siz), unsigned(tile & 7), unsigned(t.siz));
    }
    loadTileOperation(t, texture, true);
    state->workload().drawData.loadOperations.push_back(
        {LoadOperation::Type::Tile, t, texture, uint8_t(tile & 7), uls, ult, lrs, lrt});
    mark(8);
}

// uls and lrs are whole texels here, not 10.2 values. The tile's lrt field carries dxt, which
// loadBlockOperation reads back from there; it is no bound, so only uls and lrs are compared.
void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = dxt;
    if (refuseLoad("load block", uls > lrs, uls, ult, lrs, dxt)) {
        return;
    }
    if (lrs > 2047) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state->workload().drawData.loadOperations.size());
    if (state->userConfig().developerMode && t.siz != texture.siz) {
        warnLoad("Load Operation #%u: RDP::loadBlock called with texture image siz %u and tile descriptor #%u with "
                 "siz %u. Pixel size mismatch might not work correctly.",
                 n, unsigned(texture.siz), unsigned(tile & 7), unsigned(t.siz));
    }
    loadBlockOperation(t, texture, true);
    state->workload().drawData.loadOperations.push_back(
        {LoadOperation::Type::Block, t, texture, uint8_t(tile & 7), uls, ult, lrs, dxt});
    mark(8);
}

// Follows the steps of loadTile, but image and tile are expected to differ in pixel size, so the
// developer warnings test each on its own: the image for siz 2 and the tile for siz 0.
void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    if (refuseLoad("load TLUT", lrs < uls || lrt < ult, uls, ult, lrs, lrt)) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state->workload().drawData.loadOperations.size());
    if (state->userConfig().developerMode) {
        if (texture.siz != 2) {
            warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs "
                     "that don't use 16-bit formats might not work correctly.",
                     n, unsigned(texture.siz));
        }
        if (t.siz != 0) {
            warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. "
                     "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                     n, unsigned(tile & 7), unsigned(t.siz));
        }
    }
    loadTLUTOperation(t, texture, true);
    state->workload().drawData.loadOperations.push_back(
        {LoadOperation::Type::TLUT, t, texture, uint8_t(tile & 7), uls, ult, lrs, lrt});
    mark(8);
}

void RDP::loadTileOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly) {
    if (refuseLoad("load tile", tile.lrs < tile.uls || tile.lrt < tile.ult, tile.uls, tile.ult, tile.lrs, tile.lrt)) {
        return;
    }
    const LoadGeometry g = geometryOf(tile, image);
    const TileSpan span = tileSpan(tile, image, g);
    // A row is read in whole 8-byte words, sized by the tile's siz: 32 texels at 16 bits give
    // columns 31, 31 >> 2 = 7, plus one is 8 words.
    const uint32_t wordsPerRow = (span.columns >> (4 - g.siz)) + 1;
    if (checkOnly) {
        const uint32_t end = span.start + g.rowBytes * (span.rows - 1) + 8 * wordsPerRow;
        checkImageOverlap(span.start, end);
        // For 32-bit RGBA an 8-byte source word fills only 4 bytes in each TMEM half, hence the
        // shift of 2 and the word mask of 255. A 16-bit load of 32 rows with 64 bytes each gives
        // (64 * 31 + 64) >> 3 = 256 words.
        const uint32_t tmemWords = (g.lineBytes * (span.rows - 1) + (wordsPerRow << (g.rgba32 ? 2 : 3))) >> 3;
        const uint32_t mask = g.rgba32 ? 255 : 511;
        state->framebufferManager.discardRegionsTMEM(tile.tmem, tmemWords, mask);
        checkFramebufferOverlap(tile.tmem, tmemWords, mask, span.start, end,
                                uint32_t(tile.line) << ((g.rgba32 ? 5 : 4) - g.siz), span.rows, g.rgba32, true);
        return;
    }

    const RDRAMReader rd(state->RDRAM);
    TMEMWriter out(tmem);
    const uint32_t dstMask = g.rgba32 ? 0x7FF : 0xFFF;
    const RowPlan plan = planRows(span.rows, g.lineBytes, (g.rgba32 ? 4 : 8) * wordsPerRow, g.rgba32 ? 2048 : 4096);
    uint32_t rowStart = (uint32_t(tile.tmem) * 8 + plan.firstRow * g.lineBytes) & (dstMask & ~7u);
    uint64_t src = uint64_t(span.start) + uint64_t(plan.firstRow) * g.rowBytes;
    // Each row toggles the swap, so a plan that begins at an odd row must begin with it set, as if
    // the earlier rows had been copied.
    out.swap = (plan.firstRow & 1) != 0 ? 4 : 0;
    const uint32_t skipped = wordsSkipped(wordsPerRow);
    for (uint32_t row = 0; row < plan.rows; row++) {
        uint32_t dst = (rowStart + skipped * (g.rgba32 ? 4 : 8)) & dstMask;
        uint64_t s = src + uint64_t(skipped) * 8;
        for (uint32_t w = skipped; w < wordsPerRow; w++) {
            if (g.rgba32) {
                // Bytes 0 and 1 of a texel go to the lower half of TMEM and bytes 2 and 3 to the
                // upper, so two texels fill 4 bytes in each.
                out.putSplit(dst + 0, rd(s + 0), rd(s + 2));
                out.putSplit(dst + 1, rd(s + 1), rd(s + 3));
                out.putSplit(dst + 2, rd(s + 4), rd(s + 6));
                out.putSplit(dst + 3, rd(s + 5), rd(s + 7));
                dst = (dst + 4) & 0x7FF;
            } else {
                for (uint32_t b = 0; b < 8; b++) {
                    out.put(dst + b, rd(s + b));
                }
                dst = (dst + 8) & 0xFFF;
            }
            s += 8;
        }
        rowStart = (rowStart + g.lineBytes) & dstMask;
        src += g.rowBytes;
        out.swap ^= 4;
    }
}

// Copies one unbroken run of words; rows exist only through the dxt accumulator. The start comes
// from whole-texel bounds, so tileSpan, which drops two fraction bits, does not fit here.
void RDP::loadBlockOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly) {
    if (refuseLoad("load block", tile.uls > tile.lrs, tile.uls, tile.ult, tile.lrs, tile.lrt)) {
        return;
    }
    const LoadGeometry g = geometryOf(tile, image);
    const uint32_t start = image.address + ((uint32_t(tile.uls) << (image.siz & 3)) >> 1) + g.rowBytes * tile.ult;
    const uint32_t words = ((uint32_t(tile.lrs) - tile.uls) >> (4 - g.siz)) + 1;
    if (checkOnly) {
        const uint32_t end = start + 8 * words;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = (words << (g.rgba32 ? 2 : 3)) >> 3;
        const uint32_t mask = g.rgba32 ? 255 : 511;
        state->framebufferManager.discardRegionsTMEM(tile.tmem, tmemWords, mask);
        checkFramebufferOverlap(tile.tmem, tmemWords, mask, start, end, 0, 0, g.rgba32, true);
        return;
    }

    const RDRAMReader rd(state->RDRAM);
    TMEMWriter out(tmem);
    const uint32_t dxt = tile.lrt;
    const uint32_t dstMask = g.rgba32 ? 0x7FF : 0xFFF;
    uint32_t dst = (uint32_t(tile.tmem) * 8) & (dstMask & ~7u);
    uint32_t acc = 0;
    uint64_t s = start;
    for (uint32_t w = 0; w < words; w++) {
        if (g.rgba32) {
            out.putSplit(dst + 0, rd(s + 0), rd(s + 2));
            out.putSplit(dst + 1, rd(s + 1), rd(s + 3));
            out.putSplit(dst + 2, rd(s + 4), rd(s + 6));
            out.putSplit(dst + 3, rd(s + 5), rd(s + 7));
        } else {
            for (uint32_t b = 0; b < 8; b++) {
                out.put(dst + b, rd(s + b));
            }
        }
        acc += dxt;
        // Each full 2048 ends a row: with dxt 256 that happens after every 8 words, so words 0 to
        // 7 go in straight and words 8 to 15 swapped. A dxt of 4096 ends two rows per word, which
        // the loop handles, and a dxt of 0 never swaps.
        while (acc > 2047) {
            acc -= 2048;
            out.swap ^= 4;
            dst += g.lineBytes;
        }
        dst = (dst + (g.rgba32 ? 4 : 8)) & dstMask;
        s += 8;
    }
}

// Spreads each 16-bit palette entry over a TMEM word as four copies, or for 32-bit RGBA as two
// copies in each half. One row of 256 entries thus reads 512 bytes of RDRAM and fills 2048 of
// TMEM.
void RDP::loadTLUTOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly) {
    if (refuseLoad("load TLUT", tile.lrs < tile.uls || tile.lrt < tile.ult, tile.uls, tile.ult, tile.lrs, tile.lrt)) {
        return;
    }
    const LoadGeometry g = geometryOf(tile, image);
    const TileSpan span = tileSpan(tile, image, g);
    const uint32_t entries = span.columns + 1;
    const uint32_t stride = (uint32_t(tile.line) * 32) & (g.rgba32 ? 0x7FF : 0xFFF);
    const uint32_t bytesPerEntry = g.rgba32 ? 4 : 8;
    if (checkOnly) {
        // The ranges the copy touches: two RDRAM bytes per entry and row, one TMEM word
        // (half a word for 32-bit RGBA) per entry, rows one stride apart.
        const uint32_t end = span.start + g.rowBytes * (span.rows - 1) + 2 * entries;
        checkImageOverlap(span.start, end);
        // The + 7 rounds up for an odd number of 4-byte entries, which ends in mid-word: 3 entries
        // make 12 bytes, so 2 words.
        const uint32_t tmemWords = (stride * (span.rows - 1) + bytesPerEntry * entries + 7) >> 3;
        const uint32_t mask = g.rgba32 ? 255 : 511;
        state->framebufferManager.discardRegionsTMEM(tile.tmem, tmemWords, mask);
        checkFramebufferOverlap(tile.tmem, tmemWords, mask, span.start, end, 0, 0, g.rgba32, false);
        return;
    }

    const RDRAMReader rd(state->RDRAM);
    TMEMWriter out(tmem);
    const uint32_t dstMask = g.rgba32 ? 0x7FF : 0xFFF;
    const RowPlan plan = planRows(span.rows, stride, bytesPerEntry * entries, g.rgba32 ? 2048 : 4096);
    uint32_t rowStart = (uint32_t(tile.tmem) * 8 + plan.firstRow * stride) & (dstMask & ~7u);
    uint64_t src = uint64_t(span.start) + uint64_t(plan.firstRow) * g.rowBytes;
    out.swap = (plan.firstRow & 1) != 0 ? 4 : 0;
    const uint32_t skipped = wordsSkipped(entries);
    for (uint32_t row = 0; row < plan.rows; row++) {
        uint32_t dst = (rowStart + skipped * bytesPerEntry) & dstMask;
        uint64_t s = src + uint64_t(skipped) * 2;
        for (uint32_t e = skipped; e < entries; e++) {
            // The copies alternate e0 and e1. For 8-byte entries the row swap therefore changes
            // nothing, while for 4-byte ones it exchanges neighbouring entries.
            const uint8_t e0 = rd(s), e1 = rd(s + 1);
            if (g.rgba32) {
                for (uint32_t b = 0; b < 4; b++) {
                    const uint8_t v = (b & 1) != 0 ? e1 : e0;
                    out.putSplit(dst + b, v, v);
                }
                dst = (dst + 4) & 0x7FF;
            } else {
                for (uint32_t b = 0; b < 8; b++) {
                    out.put(dst + b, (b & 1) != 0 ? e1 : e0);
                }
                dst = (dst + 8) & 0xFFF;
            }
            s += 2;
        }
        rowStart = (rowStart + stride) & dstMask;
        src += g.rowBytes;
        out.swap ^= 4;
    }
}

// Tells whether a framebuffer could serve the tile load: one must contain the source range and
// makeFramebufferTile must succeed on it. The work is done on a copy of the tile, so the
// descriptor keeps its bounds, and bad bounds give false with no log line.
bool RDP::loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || lrt < ult || !state->emulatorConfig().copyWithGPU) {
        return false;
    }
    LoadTile t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    const LoadGeometry g = geometryOf(t, texture);
    const TileSpan span = tileSpan(t, texture, g);
    const uint32_t last = span.start + g.rowBytes * (span.rows - 1) + 8 * (span.columns >> (4 - g.siz));
    checkImageOverlap(span.start, last + 8);
    Framebuffer* fb = state->framebufferManager.findMostRecentContaining(span.start, last + 8);
    if (fb == nullptr) {
        return false;
    }
    FramebufferTile scratch;
    return state->framebufferManager.makeFramebufferTile(
        *fb, span.start, last + 8, uint32_t(t.line) << ((g.rgba32 ? 5 : 4) - g.siz), span.rows, scratch);
}

// Hashes the source bytes of a tile load together with the texture parameters and looks the result
// up among the replacements. hash is written whenever the bounds are in order, even with no
// texture cache, and left alone otherwise.
bool RDP::loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                   uint8_t fmt, uint16_t imageLoad, uint16_t palette, uint64_t& hash) {
    if (uls > lrs || ult > lrt) {
        return false;
    }
    LoadTile t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    const LoadGeometry g = geometryOf(t, texture);
    const TileSpan span = tileSpan(t, texture, g);
    const uint64_t size = uint64_t(g.rowBytes) * (span.rows - 1) + 8 * (span.columns >> (4 - g.siz)) + 8;
    const uint32_t readable = rdramSpan(span.start, size);
    XXH3_state_t h;
    XXH3_64bits_reset(&h);
    // Bytes are hashed as they lie in host memory, without RDRAMReader's XOR 3, and include
    // whatever lies between the rows. When nothing is readable the base pointer goes in with
    // length 0, so no pointer beyond RDRAM is formed.
    XXH3_64bits_update(&h, state->RDRAM + (readable > 0 ? span.start : 0), readable);
    // The 16-bit values are split by hand so that the byte order does not depend on the host.
    // Reordering these six bytes would change the hashes and lose the match with existing
    // replacements.
    const uint8_t trailer[6] = {
        siz, fmt, uint8_t(imageLoad & 0xFF), uint8_t(imageLoad >> 8), uint8_t(palette & 0xFF), uint8_t(palette >> 8)};
    XXH3_64bits_update(&h, trailer, sizeof(trailer));
    hash = XXH3_64bits_digest(&h);
    return state->ext.textureCache != nullptr && state->ext.textureCache->hasReplacement(hash);
}

} // namespace VE64
