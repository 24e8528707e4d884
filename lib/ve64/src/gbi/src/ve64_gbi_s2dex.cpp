/*
 * Draws the S2DEX backgrounds and performs the object texture loads, for both generations of that
 * microcode. A background command copies its record out of RDRAM, works out the visible part and
 * then either draws it in one go, when a replacement or a tracked framebuffer covers it, or loads
 * it into texture memory strip by strip with a rectangle after each load. Tile 7 does the loading
 * and tile 0 the drawing. Object loads share a record buffer and four status words in the RSP,
 * which let a repeated load be skipped. The two setup functions differ mainly in opcodes,
 * half-word commands and resets.
 */
#include <algorithm>
#include <cstring>

#include "common/ve64_rdram.h"
#include "gbi/ve64_gbi_dialects.h"
#include "hle/ve64_console_bytes.h"
#include "ve64_gbi_rows.h"

namespace VE64 {

namespace {

// A record copied out of RDRAM in RDRAM's word layout, so console offsets read as they
// would in place. A record that does not lie wholly in RDRAM is not read.
template <size_t Size> struct RecordCopy {
    std::array<uint8_t, Size> bytes{};

    // On failure the bytes stay as they were. A size below Size replaces only the front of the
    // copy, which objLoadTxtr relies on.
    bool read(const State* state, uint32_t address, uint32_t size = Size) {
        const uint8_t* host = state->fromRDRAM(address);
        if (host == nullptr || rdramSpan(static_cast<uint64_t>(host - state->RDRAM), size) < size) {
            return false;
        }
        const uint32_t start = static_cast<uint32_t>(host - state->RDRAM);
        for (uint32_t i = 0; i < size; i++) {
            // Both indexes are flipped, so the copy is word-aligned even if the source is not:
            // with start 2, byte 0 comes from RDRAM[1] and goes to bytes[3].
            bytes[i ^ 3] = state->RDRAM[(start + i) ^ 3];
        }
        return true;
    }
    ConsoleBytes fields() const { return ConsoleBytes(bytes.data(), bytes.data()); }
};

// The fields the two background records share (offsets 0 to 26).
struct Background {
    // Both kinds of background are read at this length, so a copy record too must have 36 bytes
    // inside RDRAM.
    static constexpr uint32_t ScaledSize = 36;

    // Sizes and frame positions are in quarter pixels (10.2), while imageX, imageY and imageYorig
    // have five fraction bits (10.5).
    uint16_t imageX, imageW;
    int16_t frameX;
    uint16_t frameW;
    uint16_t imageY, imageH;
    int16_t frameY;
    uint16_t frameH;
    uint32_t imagePtr;
    uint16_t imageLoad;
    uint8_t imageFmt, imageSiz;
    uint16_t imagePal;
    uint16_t imageFlip;
    uint16_t word28; // scale x (scaled) or unused (copy)
    uint16_t word30; // scale y (scaled) or strip height (copy)
    int32_t imageYorig;

    // The values are matched to the members by position, so the member order above must not change
    // without this list.
    static Background from(const ConsoleBytes& r) {
        return {r.u16(0),
                r.u16(2),
                r.s16(4),
                r.u16(6),
                r.u16(8),
                r.u16(10),
                r.s16(12),
                r.u16(14),
                r.u32(16),
                r.u16(20),
                r.u8(22),
                r.u8(23),
                r.u16(24),
                r.u16(26),
                r.u16(28),
                r.u16(30),
                static_cast<int32_t>(r.u32(32))};
    }
    uint8_t tilePalette() const { return static_cast<uint8_t>(imagePal & 0xFF); }
};

bool readBackground(State* state, DisplayList** dl, Background& bg) {
    RecordCopy<Background::ScaledSize> copy;
    if (!copy.read(state, state->rsp->fromSegmentedMasked((*dl)->w1))) {
        return false;
    }
    bg = Background::from(copy.fields());
    // The pixel size is a two-bit field to the RDP; a record with more in its byte is bad
    // data and must not shift by the rest.
    bg.imageSiz &= 3;
    return true;
}

// Asks for a replacement covering the load, or a tracked framebuffer it can copy, and
// opens the sprite command; true when one of them covers the whole image.
bool fastPathCovers(State* state, const Background& bg, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                    uint64_t& hash) {
    RDP& rdp = *state->rdp;
    hash = 0;
    // The copy check runs only if no replacement was found. The sprite command is opened in both
    // outcomes, so a caller that gets false still has to end it after drawing its strips.
    const bool replaced =
        rdp.loadTileReplacementCheck(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
    const bool copied = replaced || rdp.loadTileCopyCheck(7, uls, ult, lrs, lrt);
    state->startSpriteCommand(hash);
    return copied;
}

// C++ division rounds towards zero, which would pick the wrong strip for rows above the image
// origin: -7 / 2 is -3 there and -4 here. The callers pass a positive divisor.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Wraps a value as a signed 16-bit register would: 40000 becomes -25536. Sums that pass through
// here may therefore change sign, and the range checks work on the wrapped result.
int64_t toShort(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The state of the scaled background's strip loads.
struct StripLoader {
    RDP& rdp;
    // All in bytes: base is the image start, cb the offset of the first loaded column within a row
    // and rs the length of a row.
    uint32_t base, cb, rs;
    int64_t rows;
    uint32_t line; // L
    int64_t adj;
    // Set when a screen row runs past the image's right edge, where it goes on with the next row
    // in memory.
    bool wraps;
    uint8_t ls;
    bool rgba32;
    // The address of the next row to load, first column included, and the count of rows from there
    // to the image's bottom. Both must move together.
    uint32_t cur = 0;
    int64_t remaining = 0;

    // A texture-memory word holds four 16-bit texels, or 16 quarter texels: a line of 5 gives 64,
    // so texel 16 is the last, and it lies in the fifth word.
    uint16_t lrs() const { return static_cast<uint16_t>(((line * 16) - 16) & 0xFFF0); }
    // The last row is inclusive and in quarters: 6 rows give 23, which is still within row 5.
    uint16_t lrt(int64_t count) const { return rgba32 ? 0 : static_cast<uint16_t>(count * 4 - 1); }
    void setTile7(int64_t tmem) {
        rdp.setTile(7, 0, ls, static_cast<uint16_t>(line), static_cast<uint16_t>(tmem), 0, 0, 0, 0, 0, 0, 0);
    }
    // Halving the row's bytes gives its width in 16-bit texels.
    void image(uint32_t address) { rdp.setTextureImage(0, ls, static_cast<uint16_t>(rs >> 1), address); }
    // The address one row before `address`, kept in its segment's top byte.
    uint32_t rowBefore(uint32_t address) const { return ((address - rs) & 0xFFFFFF) | (base & 0xFF000000); }

    void load(int64_t n) {
        // With wrapping, the image's last row is not whole in memory: its right part would run
        // past the end of the image. It is left out of the rows that one plain load may take.
        const int64_t hi = toShort(remaining - (wraps ? 1 : 0));
        const int64_t h = toShort(n + adj);
        if (hi >= h) {
            image(cur);
            rdp.loadTile(7, 0, 0, lrs(), lrt(h));
            // Moves on by n rows, not h: with n = 5 and adj = 1, six rows are loaded and the sixth
            // is loaded again as the first of the next strip, where filtering needs it.
            cur += static_cast<uint32_t>(n * rs);
            remaining -= n;
            return;
        }
        // The load crosses the image's bottom and goes on at its top.
        const int64_t over = toShort(h - remaining);
        if (over >= 1) {
            // Odd rows of texture memory are stored with their word halves swapped, so a load must
            // begin on an even one. If an odd count precedes it, the load starts a row early, and
            // the surplus row is overwritten by the loads below. That is why the image's top is
            // loaded before its bottom.
            const int64_t odd = remaining & 1;
            setTile7((remaining - odd) * line);
            image(odd != 0 ? rowBefore(base + cb) : base + cb);
            rdp.loadTile(7, 0, 0, lrs(), lrt(over + odd));
        }
        if (wraps) {
            // The row across the right edge is loaded in two parts.
            const int64_t odd = hi & 1;
            const int64_t j = hi - odd;
            // The words from the first column to the right edge: with rs = 640 and cb = 560 it is
            // 10. The rest of the row, line - v words, comes from the image's first row.
            const uint32_t v = (rs - cb) >> 3;
            const uint32_t row = cur + static_cast<uint32_t>(hi * rs) - (odd != 0 ? rs : 0);
            // 3 loads one row and 7 loads two, the first of them the surplus row that evens out
            // the start.
            const uint16_t rowLrt = rgba32 ? 0 : static_cast<uint16_t>(3 | (odd << 2));
            setTile7(j * line + v);
            image(odd != 0 ? rowBefore(base) : base);
            rdp.loadTile(7, 0, 0, static_cast<uint16_t>(((line - v) * 16 - 16) & 0xFFF0), rowLrt);
            setTile7(j * line);
            image(row);
            rdp.loadTile(7, 0, 0, static_cast<uint16_t>((v * 16 - 16) & 0xFFF0), rowLrt);
        }
        // The whole rows come last and start at 0, which repairs a surplus row and leaves tile 7
        // as the next plain load expects it.
        setTile7(0);
        if (hi >= 1) {
            image(cur);
            rdp.loadTile(7, 0, 0, lrs(), lrt(hi));
        }
        const int64_t old = remaining;
        remaining = toShort(remaining - n);
        if (remaining >= 1) {
            cur += static_cast<uint32_t>(n * rs);
        } else {
            // Past the bottom, the position restarts at the top by the rows overshot: with 240
            // rows, 5 remaining and n = 6, it is row 1 with 239 remaining.
            remaining = rows - (n - old);
            cur = base + cb + static_cast<uint32_t>(toShort(n - old) * rs);
        }
    }
    // A load that covers no whole screen row is skipped over.
    void skip(int64_t count, uint32_t a0) {
        remaining -= count;
        if (remaining >= 1) {
            cur += static_cast<uint32_t>(count * rs);
        } else {
            // Here remaining is zero or negative, so subtracting it moves down from the top: -1
            // gives the second row.
            cur = a0 - static_cast<uint32_t>(remaining * rs);
            remaining += rows;
        }
    }
};

// A texture rectangle whose half words follow with this opcode; anything else is
// not a rectangle and consumes nothing.
template <uint8_t HalfOpcode> void rdpHalf0(State* state, DisplayList** dl) {
    // The following command is looked at first because texrect takes the next two as operands
    // unchecked and moves the list past them.
    if ((*dl)[1].opcode() == HalfOpcode) {
        GBI_RDP::texrect(state, dl);
    }
}

} // namespace

namespace GBI_S2DEX {

void bgCopy(State* state, DisplayList** dl) {
    Background bg;
    if (!readBackground(state, dl, bg)) {
        return;
    }
    RDP& rdp = *state->rdp;
    const uint32_t shift = bg.imageSiz == 3 ? 4 : bg.imageSiz + 2;
    const uint16_t line = static_cast<uint16_t>(bg.imageW >> shift);
    state->rsp->setTextureImage(bg.imageFmt, bg.imageSiz, static_cast<uint16_t>(bg.imageW >> 2),
                                state->rsp->fromSegmented(bg.imagePtr));
    // Both tiles describe the same texture memory from address 0, so what tile 7 loads is what
    // tile 0 draws.
    for (const uint8_t tile : {7, 0}) {
        rdp.setTile(tile, bg.imageFmt, bg.imageSiz, line, 0, bg.tilePalette(), 0, 0, 0, 0, 0, 0);
    }
    const uint16_t lrs = static_cast<uint16_t>(bg.imageW - 4);
    // Rectangle edges are inclusive in copy mode, hence the 4 quarter pixels less. The s step of
    // 0x1000 below is 4.0, as that mode writes four pixels at a time, while the t step 0x400 is
    // 1.0.
    const int32_t right = bg.frameX + bg.frameW - 4;
    if (state->enhancementConfig().framebufferFastPath) {
        const uint16_t lrt = static_cast<uint16_t>(bg.imageH - 4);
        uint64_t hash = 0;
        if (fastPathCovers(state, bg, 0, 0, lrs, lrt, hash)) {
            rdp.setTileReplacementHash(0, hash);
            rdp.setTileSize(0, 0, 0, lrs, lrt);
            rdp.loadTile(7, 0, 0, lrs, lrt);
            rdp.drawTexRect(bg.frameX, bg.frameY, right, bg.frameY + bg.frameH - 4, 0, 0, 0, 0x1000, 0x400, false);
            // The hash belongs to this one draw; left in place, it would also apply to later uses
            // of tile 0.
            rdp.clearTileReplacementHash(0);
            state->endSpriteCommand();
            return;
        }
    }
    // Strips of whole texture-memory loads; a strip height of 0 draws nothing.
    const uint32_t h = bg.imageFmt == 2 ? bg.word30 >> 1 : bg.word30;
    rdp.setTileSize(0, 0, 0, lrs, static_cast<uint16_t>(h - 4));
    if (h != 0 && bg.imageH >= h) {
        for (uint32_t i = 0; i < bg.imageH / h; i++) {
            // With h = 24 and imageH = 960 there are 40 strips; strip 1 loads rows 24 to 44 in
            // quarters and draws them 24 lower. Each load starts at texture address 0, so t is 0
            // in every rectangle.
            const uint32_t t0 = h * i;
            rdp.loadTile(7, 0, static_cast<uint16_t>(t0), lrs, static_cast<uint16_t>(t0 + h - 4));
            const int32_t top = bg.frameY + static_cast<int32_t>(t0);
            rdp.drawTexRect(bg.frameX, top, right, top + static_cast<int32_t>(h) - 4, 0, 0, 0, 0x1000, 0x400, false);
        }
    }
    state->endSpriteCommand();
}

void bg1Cyc(State* state, DisplayList** dl) {
    Background bg;
    if (!readBackground(state, dl, bg)) {
        return;
    }
    RDP& rdp = *state->rdp;
    RSP& rsp = *state->rsp;
    // A scale of 0 is raised to 1, because both scales are divisors below.
    const int64_t sx = std::max<int64_t>(bg.word28, 1);
    const int64_t sy = std::max<int64_t>(bg.word30, 1);
    const bool flip = (bg.imageFlip & 1) != 0;
    const int64_t frameW = bg.frameW, frameH = bg.frameH, frameY = bg.frameY;

    // The visible span.
    const int64_t excessX = std::max<int64_t>(0, frameW - ((((int64_t(bg.imageW) * 1024) / sx) - 1) & ~int64_t(3)));
    const int64_t excessY = std::max<int64_t>(0, frameH - ((((int64_t(bg.imageH) * 1024) / sy) - 1) & ~int64_t(3)));
    // A flipped image is anchored at the right, so its excess is taken off at the left.
    const int64_t x0 = bg.frameX + (flip ? excessX : 0);
    const FixedRect& scissor = rdp.scissor();
    const int64_t clipL = std::max<int64_t>(0, scissor.ulx - toShort(x0));
    const int64_t clipR = std::max<int64_t>(0, toShort(x0) + toShort(frameW - excessX) - scissor.lrx);
    const int64_t clipT = std::max<int64_t>(0, scissor.uly - frameY);
    const int64_t clipB = std::max<int64_t>(0, frameY + toShort(frameH - excessY) - scissor.lry);
    const int64_t drawW = toShort(frameW - excessX - clipL - clipR);
    const int64_t drawH = toShort(frameH - excessY - clipT - clipB);
    // This and the other early returns come before the sprite command is opened, so there is
    // nothing to end.
    if (drawW < 1 || drawH < 1) {
        return;
    }

    // Bilinear filtering reads one texel more, unless the filter is not bilinear.
    int64_t adj = (rsp.objRenderMode & 8) != 0 ? 1 : 0;
    if (adj != 0 && (rdp.otherMode.H & 0x3000) != 0x2000 && state->enhancementConfig().fixBilerpMismatch) {
        adj = 0;
    }

    // The image start, in 10.5. An image of no width or height wraps forever: nothing
    // is drawn.
    const int64_t imgW = toShort(int64_t(bg.imageW) << 3);
    const int64_t imgH = toShort(int64_t(bg.imageH) << 3);
    if (imgW <= 0 || imgH <= 0) {
        return;
    }
    // Clipped pixels times scale have 12 fraction bits, and >> 7 leaves five: 8 quarters at 1024
    // give 64, or two texels. A flipped image starts from what is clipped at the right.
    int64_t ix = toShort(bg.imageX + (((flip ? clipR : clipL) * sx) >> 7));
    int64_t iy = bg.imageY + ((clipT * sy) >> 7);
    int64_t yo = bg.imageYorig;
    // Passing the right edge leads one row down, which is 32 in 10.5. yo moves along with iy here
    // and below, so that their distance, which selects the strip, does not change.
    while (ix >= imgW) {
        ix -= imgW;
        iy += 32;
        yo += 32;
    }
    while (toShort(iy) >= imgH) {
        iy -= imgH;
        yo -= imgH;
    }

    const int64_t X = toShort(x0 + clipL);
    const int64_t topY = frameY + clipT;
    const int64_t span = (sx * drawW) >> 7;
    const bool wraps = ix + span + 32 * adj >= imgW;

    // Texture-memory geometry; a load too wide for one row of TMEM draws nothing.
    const uint8_t siz = bg.imageSiz & 3;
    const bool rgba32 = siz == 3;
    // The width of one 64-bit word in 10.5 texels: 16-bit pixels give 128, or four texels.
    const int64_t unit = 512 >> siz;
    const int64_t width = rgba32 ? 10240 : std::min<int64_t>(32 * adj + ((frameW * sx) >> 7), imgW);
    const int64_t tmemSize = rgba32 ? 480 : (bg.imageFmt == 2 ? 256 : 512);
    // One word more than the width needs, because the first texel may lie inside a word. A 16-bit
    // image with width 10240 gives L = 81; with adj = 1, R is 512 / 81 - 1 = 5 rows per load.
    const int64_t L = (width + unit - 1) / unit + 1;
    const int64_t R = tmemSize / L - adj;
    // Screen rows per load with ten fraction bits: R = 5 at scale 1024 gives 5120. It must not be
    // 0, since the strip number is found by dividing by it.
    const int64_t step = (R << 20) / sy;
    if (R < 1 || step < 1) {
        return;
    }

    // The load that holds the first visible row.
    const int64_t V = floorDiv((toShort(iy) - yo) * 32, sy);
    const int64_t k = floorDiv(V * 1024, step);
    const int64_t into = V * 1024 - ((k * step) & ~int64_t(0x3FF));
    const int64_t fracRows = (into >> 10) * sy;
    const int64_t tf = (fracRows >> 5) & 0x1F;
    const int64_t ri = fracRows >> 10;
    const int64_t rows = bg.imageH >> 2;
    int64_t r0 = toShort(k * R + (yo >> 5) + ri);
    // One correction is made in either direction, which brings back a start that lies within one
    // image height of the range.
    if (r0 < 0) {
        r0 += rows;
    } else if (r0 >= rows) {
        r0 -= rows;
    }

    const uint32_t base = rsp.fromSegmented(bg.imagePtr);
    const uint32_t cb = static_cast<uint32_t>((ix / unit) * 8);
    const uint32_t rs = static_cast<uint32_t>(((imgW / unit) & 0x1FFF) * 8);
    const uint32_t a0 = base + (cb & 0xFFF8);
    const uint32_t a = a0 + static_cast<uint32_t>(r0 * rs);
    // Only the offset within the first word is left, as cb covers whole words. A flip uses
    // negative coordinates: tile 0 mirrors, so s rising from -(offset + span) to -offset reads the
    // texels from right to left.
    const int64_t s0 = flip ? -((ix & (unit - 1)) + span) : (ix & (unit - 1));

    const uint8_t ls = rgba32 ? 3 : 2;
    const uint16_t line = static_cast<uint16_t>(L);
    // Pixels below 32 bits are loaded as 16-bit texels whatever their real size; only tile 0 knows
    // the image's own format.
    rdp.setTile(7, 0, ls, line, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, bg.tilePalette(), 1, 1, 15, 15, 0, 0);

    const auto rect = [&](int64_t top, int64_t bottom, int64_t t) {
        rdp.drawTexRect(static_cast<int32_t>(X), static_cast<int32_t>(top), static_cast<int32_t>(X + drawW),
                        static_cast<int32_t>(bottom), 0, static_cast<int16_t>(s0), static_cast<int16_t>(t),
                        static_cast<int16_t>(sx), static_cast<int16_t>(sy), false);
    };

    if (state->enhancementConfig().framebufferFastPath) {
        rdp.setTextureImage(0, ls, static_cast<uint16_t>(rs >> 1), a);
        const uint16_t uls = static_cast<uint16_t>(s0), ult = static_cast<uint16_t>(tf);
        const uint16_t lrs = static_cast<uint16_t>(bg.imageW + s0), lrt = static_cast<uint16_t>(bg.imageH + tf);
        rdp.setTileSize(0, uls, ult, lrs, lrt);
        uint64_t hash = 0;
        if (fastPathCovers(state, bg, uls, ult, lrs, lrt, hash)) {
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, uls, ult, lrs, lrt);
            const int64_t top = toShort(topY & 0xFFFC);
            rect(top, top + drawH, tf);
            rdp.clearTileReplacementHash(0);
            state->endSpriteCommand();
            return;
        }
    }

    // Strips: each load fills texture memory with R image rows.
    rdp.setTileSize(0, 0, 0, 0, 0);
    StripLoader loader{rdp, base, cb, rs, rows, line, adj, wraps, ls, rgba32};
    loader.cur = a;
    loader.remaining = rows - r0;
    if (drawH >= 4) {
        int64_t y = toShort(topY) >> 2;
        int64_t left = drawH >> 2;
        // What is left of the first strip: with step 5120 and into 2048 it is 3072, or three
        // screen rows, matching first = 5 - 2.
        int64_t pos = ((k * step) & 0x3FF) + step - into;
        const int64_t first = R - ri;
        // One load covering n = pos >> 10 screen rows, of `full` image rows when the
        // rows left need them all.
        const auto loadAndDraw = [&](int64_t full, int64_t t) {
            const int64_t n = pos >> 10;
            // The fraction is carried over so that strips do not drift. With step 5461 the loads
            // cover 5, 5, 5 and then 6 rows.
            pos &= 0x3FF;
            const int64_t after = left - n;
            // The last load takes only the rows still needed plus one: with full = 5, scale 1024
            // and after = -2 it loads 4.
            loader.load(after >= 0 ? full : std::min(R, full + ((after * sy) >> 10) + 1));
            const int64_t m = after >= 0 ? n : left;
            rect(y * 4, (y + m) * 4, t);
            y += m;
            left = after;
        };
        if ((pos >> 10) >= 1) {
            loadAndDraw(first, tf);
        } else {
            loader.skip(first, a0);
        }
        // A shrunken image can need several loads for one screen row; those are skipped while pos
        // adds up. With step 700, the first is skipped and the second reaches 1400, which draws
        // one row.
        while (left > 0) {
            pos += step;
            if ((pos >> 10) > 0) {
                loadAndDraw(R, 0);
            } else {
                loader.skip(R, a0);
            }
        }
    }
    state->endSpriteCommand();
}

void objRenderMode(State* state, DisplayList** dl) { state->rsp->setObjRenderMode((*dl)->w1); }

void objLoadTxtr(State* state, DisplayList** dl) {
    RSP& rsp = *state->rsp;
    // The low byte holds the size less one, so 0x17 means 24 bytes.
    const uint32_t size = ((*dl)->w0 + 1) & 0xFF;
    const uint32_t address = rsp.fromSegmentedMasked((*dl)->w1) & 0xFFFFF8;
    RecordCopy<RSP::ObjectBufferSize> copy;
    // Starts from the last record, so that a shorter one keeps the older bytes behind it. The
    // buffer itself changes only once the read has succeeded.
    std::memcpy(copy.bytes.data(), rsp.objectBuffer.data(), copy.bytes.size());
    if (!copy.read(state, address, size)) {
        return;
    }
    rsp.objectBuffer = copy.bytes;
    const ConsoleBytes record = copy.fields();
    const uint32_t type = record.u32(0);
    const uint32_t image = record.u32(4);
    const uint32_t tmem = record.u16(8);
    const uint32_t texels = record.u16(10);
    const uint32_t lineField = record.u16(12);
    const uint32_t statusId = record.u16(14);
    const uint32_t flag = record.u32(16);
    const uint32_t mask = record.u32(20);

    // Only four status words exist: a higher id always loads and records nothing.
    if (statusId <= 12) {
        uint32_t& status = rsp.objectStatus[statusId >> 2];
        // The masked bits already equal the flag, so the texture counts as loaded. A flag with
        // bits outside the mask can never match and loads each time.
        if ((status & mask) == flag) {
            return;
        }
        status = (status & ~mask) | (flag & mask);
    }

    RDP& rdp = *state->rdp;
    rdp.setTextureImage(0, 2, static_cast<uint16_t>(texels + 1), rsp.fromSegmented(image));
    // The byte at bits 16-23 of the type, sign-extended, masks the texel count to form the line.
    // Type 0x00FC1034 with texels 31 keeps 32, and 32 << 7 puts 8 in the line field; a zero byte
    // gives a line of 0. The next byte supplies the format and size.
    const uint32_t t = type << 8;
    const uint32_t f = (((texels + 1) & static_cast<uint32_t>(static_cast<int32_t>(t) >> 24)) << 7) | tmem;
    const uint32_t e = (t & 0xFF0000) | f;
    rdp.setTile(7, static_cast<uint8_t>(e >> 21), static_cast<uint8_t>((e >> 19) & 3),
                static_cast<uint16_t>((e >> 9) & 0x1FF), static_cast<uint16_t>(f & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    const uint16_t lrs = static_cast<uint16_t>(((texels * 4) & 0xFFF) | (lineField >> 12));
    const uint16_t lineLow = static_cast<uint16_t>(lineField & 0xFFF);
    // Other types load nothing, though the image, tile 7 and the status word have been set by
    // then.
    switch (type & 0x3F) {
    case 0x30:
        rdp.loadTLUT(7, 0, 0, lrs, 0);
        break;
    case 0x33:
        rdp.loadBlock(7, 0, 0, lrs, lineLow);
        break;
    case 0x34:
        rdp.loadTile(7, 0, 0, lrs, lineLow);
        break;
    default:
        break;
    }
}

void objLoadTxSprite(State* state, DisplayList** dl) { objLoadTxtr(state, dl); }
void objLoadTxRect(State* state, DisplayList** dl) { objLoadTxtr(state, dl); }
void objLoadTxRectR(State* state, DisplayList** dl) { objLoadTxtr(state, dl); }

namespace {

// Drops index 0x08 and leaves the other indexes to the F3D handler.
void moveWord(State* state, DisplayList** dl) {
    if ((*dl)->p0(0, 8) != 0x08) {
        GBI_F3D::moveWord(state, dl);
    }
}

} // namespace

void reset(State* state) { state->rsp->setObjRenderMode(0); }

// Must run after the RDP set-up, as several of these rows replace its entries. The 0xE4 row
// expects 0xB4 next, this dialect's half-word opcode.
void setup(GBI* gbi) {
    setF3DStyleConstants(gbi);
    gbi->resetFunction = reset;
    installRows(gbi, {
                         {0x00, GBI_EXTENDED::noOpHook},
                         {0x01, bg1Cyc},
                         {0x02, bgCopy},
                         {0x06, GBI_F3D::runDl},
                         {0xAF, GBI_F3DEX::loadUCode},
                         {0xB1, objRenderMode},
                         {0xB3, GBI_F3D::rdpHalf2},
                         {0xB4, GBI_F3D::rdpHalf1},
                         {0xB8, GBI_F3D::endDl},
                         {0xB9, GBI_F3D::setOtherModeL},
                         {0xBA, GBI_F3D::setOtherModeH},
                         {0xBC, moveWord},
                         {0xC1, objLoadTxtr},
                         {0xC2, objLoadTxSprite},
                         {0xC3, objLoadTxRect},
                         {0xC4, objLoadTxRectR},
                         {0xE4, rdpHalf0<0xB4>},
                         {0xFD, GBI_F3D::setTextureImage},
                         {0xFE, GBI_F3D::setDepthImage},
                         {0xFF, GBI_F3D::setColorImage},
                     });
}

} // namespace GBI_S2DEX

namespace GBI_S2DEX2 {

namespace {

// The same exclusion as for S2DEX, but here the index sits in bits 16-23 of w0.
void moveWord(State* state, DisplayList** dl) {
    if ((*dl)->p0(16, 8) != 0x08) {
        GBI_F3DEX2::moveWord(state, dl);
    }
}

} // namespace

// Clearing the status words makes the next object loads with a nonzero flag run again, and the
// cleared buffer keeps a short record from picking up old bytes. The S2DEX reset leaves both
// alone.
void reset(State* state) {
    RSP& rsp = *state->rsp;
    rsp.setObjRenderMode(0);
    rsp.objectBuffer.fill(0);
    rsp.objectStatus.fill(0);
}

void resetFromLoad(State* state) { reset(state); }

// Reuses the S2DEX handlers under other opcodes; the half-word opcode is 0xE1 here, so the
// rectangle check is a separate instance.
void setup(GBI* gbi) {
    setF3DEX2StyleConstants(gbi);
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = resetFromLoad;
    installRows(gbi, {
                         {0x05, GBI_S2DEX::objLoadTxtr},
                         {0x06, GBI_S2DEX::objLoadTxSprite},
                         {0x07, GBI_S2DEX::objLoadTxRect},
                         {0x08, GBI_S2DEX::objLoadTxRectR},
                         {0x09, GBI_S2DEX::bg1Cyc},
                         {0x0A, GBI_S2DEX::bgCopy},
                         {0x0B, GBI_S2DEX::objRenderMode},
                         {0xDB, moveWord},
                         {0xDD, GBI_F3DEX::loadUCode},
                         {0xDE, GBI_F3D::runDl},
                         {0xDF, GBI_F3D::endDl},
                         {0xE0, GBI_EXTENDED::noOpHook},
                         {0xE1, GBI_F3D::rdpHalf1},
                         {0xE2, GBI_F3DEX2::setOtherModeL},
                         {0xE3, GBI_F3DEX2::setOtherModeH},
                         {0xE4, rdpHalf0<0xE1>},
                         {0xEF, GBI_F3DEX2::setOtherMode},
                         {0xF1, GBI_F3D::rdpHalf2},
                         {0xFD, GBI_F3D::setTextureImage},
                         {0xFE, GBI_F3D::setDepthImage},
                         {0xFF, GBI_F3D::setColorImage},
                     });
}

} // namespace GBI_S2DEX2

} // namespace VE64
