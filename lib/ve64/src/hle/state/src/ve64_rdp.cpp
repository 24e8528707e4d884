/*
 * Keeps the state that RDP commands set and turns rectangles into draw calls of two triangles.
 * Setters write a field or the top of a stack and mark the draw attribute it belongs to; drawRect
 * then has the state checked and loaded before it appends vertices to the workload. Changed colour
 * and depth images just raise flags, which openFramebufferPair clears when it starts a new pair.
 * Texture loads go through two overlap checks, which submit the current pair if its output is
 * about to be sampled and tie TMEM regions to tracked framebuffers.
 */
#include "hle/ve64_rdp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hle/ve64_color_converter.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "ve64_float_conversion.h"

namespace VE64 {

namespace {

// The upper bit of the two-bit cycle type in the high other-mode word, so one test catches both
// copy (2) and fill (3).
constexpr uint32_t CopyOrFillBit = 0x200000;
constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t DepthUpdateBit = 0x20;
constexpr uint32_t LogLimit = 256;

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Unlike std::clamp, this stays defined when low exceeds high: a value under low gives low, any
// other gives high.
int32_t clampAxis(int64_t v, int32_t low, int32_t high) {
    if (v < low) {
        return low;
    }
    if (v > high) {
        return high;
    }
    return static_cast<int32_t>(v);
}

// An edge moved by an origin: a fraction (1/1024) of the colour-image width, shifted
// down by 8 to quarter pixels. Origins from 2048 up anchor nothing.
int64_t originShift(uint16_t origin, uint16_t width) {
    // Origin 512 on an image 320 wide gives 163840 >> 8 = 640 quarter pixels, which is pixel 160,
    // the middle.
    return origin < ExtendedAlignment::NoOrigin ? int64_t((uint32_t(origin) * width) >> 8) : 0;
}

// ((a x 128 + d x 4 x n) >> 7) / 32: a rectangle's texture coordinate n pixels along.
float texcoordAt(int32_t a, int32_t d, int32_t n) {
    // The 64-bit sum keeps a steep step over a long edge from overflowing. With a = 32 (one
    // texel), d = 1024 (one texel per pixel) and n = 10, v is 45056, v >> 7 is 352, and the result
    // is 11.
    const int64_t v = int64_t(a) * 128 + int64_t(d) * 4 * n;
    return static_cast<float>(static_cast<int32_t>(v >> 7)) / 32.0f;
}

} // namespace

std::atomic<uint32_t> RDP::invalidLoadLogCount{0};
std::atomic<uint32_t> RDP::overlapLogCount{0};

// Fills every slot of these stacks, while reset rewrites the base entries alone.
RDP::RDP(State* state) : state(state) {
    const hlslpp::float4 zero4(0.0f);
    const hlslpp::float2 zero2(0.0f);
    envColorStack.fill(zero4);
    primColorStack.fill(zero4);
    blendColorStack.fill(zero4);
    fogColorStack.fill(zero4);
    primLODStack.fill(zero2);
    primDepthStack.fill(zero2);
    keyCenter = hlslpp::float3(0.0f);
    keyScale = hlslpp::float3(0.0f);
    scissorRects.fill(FixedRect());
    scissorLeftOrigins.fill(ExtendedAlignment::NoOrigin);
    scissorRightOrigins.fill(ExtendedAlignment::NoOrigin);
}

// Cuts each stack back to its base entry and gives that entry its default. Old values above the
// base may stay, because a push overwrites the slot before it becomes readable. No attribute is
// marked here, unlike in the setters.
void RDP::reset() {
    stackSizes.fill(1);
    combineStack[0] = 0;
    otherMode = {};
    envColorStack[0] = hlslpp::float4(0.0f);
    primColorStack[0] = hlslpp::float4(0.0f);
    primLODStack[0] = hlslpp::float2(0.0f);
    primDepthStack[0] = hlslpp::float2(0.0f);
    blendColorStack[0] = hlslpp::float4(0.0f);
    fogColorStack[0] = hlslpp::float4(0.0f);
    fillColorStack[0] = 0;
    convertK.fill(0);
    keyCenter = hlslpp::float3(0.0f);
    keyScale = hlslpp::float3(0.0f);
    // 8192 quarter pixels, so 2048 pixels each way.
    scissorRects[0] = FixedRect(0, 0, 8192, 8192);
    scissorModes[0] = 0;
    scissorLeftOrigins[0] = ExtendedAlignment::NoOrigin;
    scissorRightOrigins[0] = ExtendedAlignment::NoOrigin;
    extendedFlags = 0;
    rectAlign = {};
    scissorAlign = {};
}

// Drops the extended alignment and flags but leaves the scissor rectangles alone. Origins are
// cleared in the base entry only; pushed scissor entries keep theirs.
void RDP::clearExtended() {
    scissorLeftOrigins[0] = ExtendedAlignment::NoOrigin;
    scissorRightOrigins[0] = ExtendedAlignment::NoOrigin;
    extendedFlags = 0;
    rectAlign = {};
    scissorAlign = {};
}

void RDP::setGBI() {
    Interpreter* interpreter = state->ext.interpreter;
    rdpGBI = interpreter != nullptr ? interpreter->gbiManager.getGBIForRDP() : nullptr;
}

// With extended RDRAM an address whose top bit is set keeps 31 bits; all others keep 24. So
// 0x81000000 becomes 0x1000000 with the extension and 0 without it.
uint32_t RDP::maskAddress(uint32_t address) const {
    if (state->extended.extendedRDRAM && (address & 0x80000000u) != 0) {
        return address & 0x7FFFFFFFu;
    }
    return address & 0xFFFFFFu;
}

// The cast is unchecked, so the numbers passed in this file must stay in step with the values of
// DrawAttribute.
void RDP::mark(uint32_t attribute) { state->updateDrawStatusAttribute(static_cast<DrawAttribute>(attribute)); }

// Compares after masking, so two spellings of one address do not count as a change. Just the flag
// is raised here, so several changes in a row lead to one new pair and not to one each. Switching
// away and back leaves the flag raised.
void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    if (colorImage.address != address || colorImage.fmt != fmt || colorImage.siz != siz || colorImage.width != width) {
        colorImage = {address, fmt, siz, width};
        colorImageChanged = true;
    }
}

void RDP::setDepthImage(uint32_t address) {
    address = maskAddress(address);
    if (depthImageAddress != address) {
        depthImageAddress = address;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    texture = {maskAddress(address), fmt, siz, width};
    mark(8);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (otherMode.H != high || otherMode.L != low) {
        // The low word comes first in this record, the reverse of the parameter order.
        otherMode = {low, high};
        mark(9);
    }
}

// Compares with the active stack entry, so repeating the same combiner does not mark the draw
// state as changed.
void RDP::setCombine(uint64_t value) {
    uint64_t& active = combineStack[stackSizes[CombineStack] - 1];
    if (active != value) {
        active = value;
        mark(7);
    }
}

// Sets the format and wrapping of one of eight tiles and leaves its bounds, which setTileSize
// owns. The index is masked, so 8 addresses tile 0 and no index leaves the array.
void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    LoadTile& t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemAddress;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    mark(8);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    mark(8);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    mark(8);
}

// A hash of 0 stands for no replacement.
void RDP::clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }

// Bit 15 of z is dropped and the other 15 bits map to 0 to 1, so 0x7FFF gives 1. deltaZ uses all
// its 16 bits.
void RDP::setPrimDepth(uint16_t z, uint16_t deltaZ) {
    primDepthStack[stackSizes[PrimDepthStack] - 1] =
        hlslpp::float2(float(z & 0x7FFF) * (1.0f / 32767.0f), float(deltaZ) * (1.0f / 65535.0f));
    mark(22);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    convertK = {k0, k1, k2, k3, k4, k5};
    mark(23);
}

// Writes the red part alone; setKeyGB fills the other two components. The unnamed argument is
// ignored.
void RDP::setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t) {
    keyCenter.x = float(centerR) / 255.0f;
    keyScale.x = float(scaleR) / 255.0f;
    mark(24);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter.y = float(centerG) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    mark(24);
}

// The extended flags share one word: bit 0 here, bits 1 and 2 for the bilerp mode, bit 3 for LOD
// scaling. Each setter clears its own bits first, and shaderFlags tests the same positions in a
// call.
void RDP::forceUpscale2D(bool force) {
    extendedFlags = (extendedFlags & ~1u) | (force ? 1u : 0u);
    mark(27);
}

void RDP::forceTrueBilerp(uint8_t mode) {
    extendedFlags = (extendedFlags & ~6u) | (uint32_t(mode & 3) << 1);
    mark(27);
}

void RDP::forceScaleLOD(bool force) {
    extendedFlags = (extendedFlags & ~8u) | (force ? 8u : 0u);
    mark(27);
}

// Depends on the width of the current colour image, so the result is valid for that image alone.
int32_t RDP::movedFromOrigin(int32_t x, uint16_t origin) const {
    return saturate(int64_t(x) + originShift(origin, colorImage.width));
}

// A full stack refuses the push and keeps its size, so callers must copy nothing when this returns
// false.
bool RDP::pushSize(Stack which) {
    if (stackSizes[which] > StackSize - 1) {
        return false;
    }
    stackSizes[which]++;
    return true;
}

// The base entry cannot be popped, so size - 1 remains a valid index for the setters.
bool RDP::popSize(Stack which) {
    if (stackSizes[which] < 2) {
        return false;
    }
    stackSizes[which]--;
    return true;
}

// The size is read before it grows, because the old size is the index of the new top: from size 1,
// entry 0 is copied to entry 1. The active value stays the same, so a push marks nothing, while a
// pop does.
template <typename T> bool RDP::push(std::array<T, StackSize>& stack, Stack which) {
    const int32_t size = stackSizes[which];
    if (!pushSize(which)) {
        return false;
    }
    stack[size] = stack[size - 1];
    return true;
}

void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[stackSizes[EnvColorStack] - 1] = ColorConverter::RGBA32::toRGBAF(rgba);
    mark(13);
}

void RDP::pushEnvColor() { push(envColorStack, EnvColorStack); }

void RDP::popEnvColor() {
    if (popSize(EnvColorStack)) {
        mark(13);
    }
}

// The LOD values have no size of their own and follow the primitive colour's stack. A fraction of
// 128 is stored as 0.5, and a minimum level of 8 as 0.25.
void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    const int32_t i = stackSizes[PrimColorStack] - 1;
    primColorStack[i] = ColorConverter::RGBA32::toRGBAF(rgba);
    primLODStack[i] = hlslpp::float2(float(lodFraction) / 256.0f, float(minLevel) / 32.0f);
    mark(12);
}

void RDP::pushPrimColor() {
    const int32_t size = stackSizes[PrimColorStack];
    // The LOD copy depends on the push having succeeded; on a full stack, size would index past
    // the end.
    if (push(primColorStack, PrimColorStack)) {
        primLODStack[size] = primLODStack[size - 1];
    }
}

void RDP::popPrimColor() {
    if (popSize(PrimColorStack)) {
        mark(12);
    }
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[stackSizes[BlendColorStack] - 1] = ColorConverter::RGBA32::toRGBAF(rgba);
    mark(16);
}

void RDP::pushBlendColor() { push(blendColorStack, BlendColorStack); }

void RDP::popBlendColor() {
    if (popSize(BlendColorStack)) {
        mark(16);
    }
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[stackSizes[FogColorStack] - 1] = ColorConverter::RGBA32::toRGBAF(rgba);
    mark(14);
}

void RDP::pushFogColor() { push(fogColorStack, FogColorStack); }

void RDP::popFogColor() {
    if (popSize(FogColorStack)) {
        mark(14);
    }
}

void RDP::setFillColor(uint32_t word) {
    fillColorStack[stackSizes[FillColorStack] - 1] = word;
    mark(15);
}

void RDP::pushFillColor() { push(fillColorStack, FillColorStack); }

void RDP::popFillColor() {
    if (popSize(FillColorStack)) {
        mark(15);
    }
}

void RDP::pushCombine() { push(combineStack, CombineStack); }

void RDP::popCombine() {
    if (popSize(CombineStack)) {
        mark(7);
    }
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissor(mode, ulx, uly, lrx, lry, scissorAlign);
}

// Moves each edge by its offset and origin, then cuts it to the alignment's bounds. The origins
// scale with the colour image's width at this moment, so a later image of another width does not
// move the stored rectangle. The origins are kept beside it in the same slot.
void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a) {
    const uint16_t width = colorImage.width;
    const int32_t i = scissorIndex();
    FixedRect& r = scissorRects[i];
    r.ulx = clampAxis(int64_t(ulx) + a.leftOffset + originShift(a.leftOrigin, width), a.leftBound, a.rightBound);
    r.uly = clampAxis(int64_t(uly) + a.topOffset, a.topBound, a.bottomBound);
    r.lrx = clampAxis(int64_t(lrx) + a.rightOffset + originShift(a.rightOrigin, width), a.leftBound, a.rightBound);
    r.lry = clampAxis(int64_t(lry) + a.bottomOffset, a.topBound, a.bottomBound);
    scissorModes[i] = mode;
    scissorLeftOrigins[i] = a.leftOrigin;
    scissorRightOrigins[i] = a.rightOrigin;
    mark(5);
}

// Four arrays share one stack size. All of them must be copied, or the new top would pair this
// rectangle with a stale mode or origin.
void RDP::pushScissor() {
    const int32_t size = stackSizes[ScissorStack];
    if (push(scissorRects, ScissorStack)) {
        scissorModes[size] = scissorModes[size - 1];
        scissorLeftOrigins[size] = scissorLeftOrigins[size - 1];
        scissorRightOrigins[size] = scissorRightOrigins[size - 1];
    }
}

void RDP::popScissor() {
    if (popSize(ScissorStack)) {
        mark(5);
    }
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { fillRect(ulx, uly, lrx, lry, rectAlign); }

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment) {
    // Inverted rectangles are dropped, but equal edges pass, since in copy and fill modes they
    // still cover a pixel.
    if (lrx < ulx || lry < uly) {
        return;
    }
    // Copy and fill modes include the pixel the lower right edge falls in, so the edge moves to
    // that pixel's last quarter: 1276 becomes 1279.
    if ((otherMode.H & CopyOrFillBit) != 0) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                      int16_t dsdx, int16_t dtdy, bool flip) {
    drawTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                      int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment) {
    DrawCall& call = state->drawCall;
    // Rectangles name their tile in the command, so the call's texture state is replaced with one
    // level of that tile. The mark is skipped when nothing differs, which spares a reload for runs
    // of rectangles from one tile.
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        mark(8);
    }
    if (((otherMode.H >> 20) & 3) == CycleTypeCopy) {
        lrx |= 3;
        lry |= 3;
        // In copy mode the step is given per four pixels, so it is cut to a step per pixel: 4096
        // becomes 1024, one texel. Fill mode is not part of this test.
        dsdx = static_cast<int16_t>(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

// Both rectangle commands end here. Edges are aligned, offset, fitted to the scissor and moved by
// their origins; then the pair's drawn areas, the call and the vertices are updated. The last step
// widens the texture coordinate range of the call's tiles, so it has to follow the loading of the
// draw state.
void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                   bool flip, const ExtendedAlignment& alignment) {
    // The upper left edge drops to a whole pixel, matching the lower right edge that the callers
    // rounded up.
    if ((otherMode.H & CopyOrFillBit) != 0) {
        ulx &= ~3;
        uly &= ~3;
    }
    int32_t x0 = saturate(int64_t(ulx) + alignment.leftOffset);
    int32_t y0 = saturate(int64_t(uly) + alignment.topOffset);
    int32_t x1 = saturate(int64_t(lrx) + alignment.rightOffset);
    int32_t y1 = saturate(int64_t(lry) + alignment.bottomOffset);

    const FixedRect scissorRect = scissor();
    // With fixRectLR, a right or bottom edge within one pixel of the scissor's snaps onto it. For
    // a scissor edge at 1280, 1276 is 4 quarters away and snaps, while 1275 stays. The first test
    // leaves alone rectangles that start at or beyond that edge.
    if (!scissorRect.isNull() && state->enhancementConfig().fixRectLR) {
        if (x0 < scissorRect.lrx && std::llabs(int64_t(scissorRect.lrx) - x1) < 5) {
            x1 = scissorRect.lrx;
        }
        if (y0 < scissorRect.lry && std::llabs(int64_t(scissorRect.lry) - y1) < 5) {
            y1 = scissorRect.lry;
        }
    }
    x0 = saturate(int64_t(x0) + originShift(alignment.leftOrigin, colorImage.width));
    x1 = saturate(int64_t(x1) + originShift(alignment.rightOrigin, colorImage.width));
    const FixedRect rect(x0, y0, x1, y1);
    // Leaving before the pair check means an empty rectangle neither opens a pair nor touches the
    // current call.
    if (rect.isEmpty()) {
        return;
    }

    // The pair check comes before the pair is looked up below; otherwise a rectangle could be
    // recorded with the images of the previous pair.
    checkFramebufferPair();
    state->flush();

    Workload& workload = state->workload();
    FramebufferPair& pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
    if (!pair.inProjection(0, Projection::Rectangle)) {
        pair.changeProjection(0, Projection::Rectangle);
    }
    FixedRect clipped;
    // The drawn areas grow by the visible part alone, and the depth area only if the call updates
    // depth. checkImageOverlap later reads them to decide whether a load touches drawn rows.
    if (!scissorRect.isNull()) {
        pair.scissorRect.merge(scissorRect);
        clipped = scissorRect.intersection(rect);
        if (!clipped.isNull()) {
            pair.drawColorRect.merge(clipped);
            if ((otherMode.L & DepthUpdateBit) != 0) {
                pair.drawDepthRect.merge(clipped);
            }
        }
    }

    // The answer is kept until the rectangle's fields are in the call, so that loadDrawState
    // already finds them there.
    const bool changed = state->checkDrawState();
    DrawCall& call = state->drawCall;
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 0;
    call.rect = rect;
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    call.rectLeftOrigin = alignment.leftOrigin;
    call.rectRightOrigin = alignment.rightOrigin;
    if (changed) {
        state->loadDrawState();
    }

    const int32_t w = rect.width(true, true);
    const int32_t h = rect.height(true, true);
    // When the top edge lies between pixel rows, t moves on by one row's step. A dtdy of 1024
    // gives 32 / 32 = 1 texel.
    const float k = (y0 & 3) == 0 ? 0.0f : static_cast<float>(int32_t(dtdy) >> 5) / 32.0f;
    const float s0 = float(s) / 32.0f;
    const float t0 = float(t) / 32.0f + k;
    // A flipped rectangle swaps the axes: s advances down the height and t along the width.
    const float s1 = texcoordAt(s, dsdx, flip ? h : w);
    const float t1 = k + texcoordAt(t, dtdy, flip ? w : h);

    DrawData& data = workload.drawData;
    // Two triangles over the full -1 to 1 square, six vertices of four floats; the real edges
    // travel in call.rect. Positions, colours and texture coordinates must each grow by six
    // vertices, or later triangles would read the wrong entries.
    static constexpr float Corners[24] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    data.triPosFloats.insert(data.triPosFloats.end(), std::begin(Corners), std::end(Corners));
    data.triColorFloats.insert(data.triColorFloats.end(), 24, 0.0f);
    const float topRight[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float bottomLeft[2] = {flip ? s1 : s0, flip ? t0 : t1};
    // Follows the vertex order of Corners: top left, top right, bottom left, then bottom right,
    // top right, bottom left.
    const float tcs[12] = {s0, t0, topRight[0], topRight[1], bottomLeft[0], bottomLeft[1],
                           s1, t1, topRight[0], topRight[1], bottomLeft[0], bottomLeft[1]};
    data.triTcFloats.insert(data.triTcFloats.end(), std::begin(tcs), std::end(tcs));
    call.triangleCount += 2;

    // An uncut rectangle reaches both of its corner coordinates. A cut one counts just the visible
    // part, which keeps the sampled size small, and one wholly outside the scissor adds nothing.
    if (scissorRect.isNull() || scissorRect.fullyInside(rect)) {
        updateCallTexcoords(s0, t0);
        updateCallTexcoords(s1, t1);
    } else if (!clipped.isNull()) {
        // Distances in pixels from the uncut rectangle's corner. If the scissor hides the first 16
        // columns, s = 0 and dsdx = 1024 give a left coordinate of 16.
        const int32_t dxL = clipped.left(true) - rect.left(true);
        const int32_t dyT = clipped.top(true) - rect.top(true);
        const int32_t dxR = clipped.right(true) - rect.left(true);
        const int32_t dyB = clipped.bottom(true) - rect.top(true);
        updateCallTexcoords(texcoordAt(s, dsdx, flip ? dyT : dxL), k + texcoordAt(t, dtdy, flip ? dxL : dyT));
        updateCallTexcoords(texcoordAt(s, dsdx, flip ? dyB : dxR), k + texcoordAt(t, dtdy, flip ? dxR : dyB));
    }
}

// One point widens both ends of the range: an s of 3.5 gives a minimum of 3 and a maximum of 4.
void RDP::updateCallTexcoords(float s, float t) {
    updateCallTexcoordBounds(floorToInt(s), floorToInt(t), ceilToInt(s), ceilToInt(t));
}

// Widens the range of each tile the current call uses. The ranges only grow here, and validateTile
// later derives the sampled size from them.
void RDP::updateCallTexcoordBounds(int32_t minS, int32_t minT, int32_t maxS, int32_t maxT) {
    const DrawCall& call = state->drawCall;
    std::vector<DrawCallTile>& tiles = state->workload().drawData.callTiles;
    for (uint32_t i = 0; i < call.tileCount; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        // The call's tiles may not be recorded yet; stopping here keeps the write inside the
        // vector.
        if (index >= tiles.size()) {
            break;
        }
        DrawCallTile& tile = tiles[index];
        tile.minTexcoordS = std::min(tile.minTexcoordS, minS);
        tile.minTexcoordT = std::min(tile.minTexcoordT, minT);
        tile.maxTexcoordS = std::max(tile.maxTexcoordS, maxS);
        tile.maxTexcoordT = std::max(tile.maxTexcoordT, maxT);
    }
}

// Order matters: pending triangles are flushed and the old pair submitted while it is still the
// current one, and the new pair is added after that. The reason is read before the flags are
// cleared, and the colour image takes precedence if both changed.
void RDP::openFramebufferPair() {
    Workload& workload = state->workload();
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FramebufferPair::FlushReason::ColorImageChanged
                                                   : FramebufferPair::FlushReason::DepthImageChanged);
    workload.addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                depthImageAddress);
    colorImageChanged = false;
    depthImageChanged = false;
    mark(21);
}

// Submits the current pair if bytes [start, end) meet rows it has drawn, so that drawing and the
// later use of its image stay in order. The raised flag records that the pair has ended. A pair
// that has drawn no colour is left open.
void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    Workload& workload = state->workload();
    if (workload.fbPairCount == 0) {
        return;
    }
    const FramebufferPair& pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
    const FixedRect& drawn = pair.drawColorRect;
    if (drawn.isEmpty()) {
        return;
    }
    auto overlapsRows = [&](uint32_t address, int64_t rowBytes, const FixedRect& r) {
        // Half-open byte ranges, so a load that starts exactly where the drawn rows end does not
        // count. Rows 10 to 20 at 640 bytes each span address + 6400 to address + 12800.
        const int64_t first = int64_t(address) + rowBytes * r.top(false);
        const int64_t last = first + rowBytes * (int64_t(r.bottom(true)) - r.top(false));
        return int64_t(start) < last && int64_t(end) > first;
    };
    // A texel has 4 << siz bits, so 320 pixels of size 2 take (320 << 2) / 2 = 640 bytes.
    const int64_t colorRowBytes = (int64_t(pair.colorImage.width) << pair.colorImage.siz) / 2;
    if (overlapsRows(pair.colorImage.address, colorRowBytes, drawn)) {
        colorImageChanged = true;
    } else {
        // Depth is looked at only when the colour rows did not match, and it counts only if the
        // pair wrote it.
        if (!pair.depthWrite || pair.drawDepthRect.isEmpty()) {
            return;
        }
        // The depth image has no width of its own here: it shares the colour image's, at 2 bytes a
        // pixel.
        if (!overlapsRows(pair.depthImage.address, int64_t(pair.colorImage.width) * 2, pair.drawDepthRect)) {
            return;
        }
        depthImageChanged = true;
    }
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FramebufferPair::FlushReason::SamplingFromColorImage
                                                   : FramebufferPair::FlushReason::SamplingFromDepthImage);
}

// Links a texture load to the tracked framebuffer that holds its source, so TMEM regions can refer
// to a GPU copy of those pixels. Does nothing without such a framebuffer or with GPU copies turned
// off. Regions are registered even if no tile can be made; the copy is then left out.
void RDP::checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t addressStart,
                                  uint32_t addressEnd, uint32_t lineWidth, uint32_t lineCount, bool rgba32,
                                  bool makeTile) {
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* fb = manager.findMostRecentContaining(addressStart, addressEnd);
    if (fb == nullptr || !state->emulatorConfig().copyWithGPU) {
        return;
    }
    FramebufferTile tile;
    const bool tileMade =
        makeTile && manager.makeFramebufferTile(*fb, addressStart, addressEnd, lineWidth, lineCount, tile);
    const uint32_t a = fb->addressStart;
    const uint64_t fbEnd = uint64_t(a) + uint64_t(fb->maxHeight) * fb->imageRowBytes(fb->width);
    const bool overlaps = a < addressEnd && fbEnd > addressStart;
    // The counter comes last in the test, so only overlapping loads with the variable set use up
    // the 256 log lines.
    if (overlaps && std::getenv("VE64_QMR_FB_OVERLAP_LOG") != nullptr && overlapLogCount.fetch_add(1) < LogLimit) {
        fprintf(stderr, "[VE64] TMEM load overlaps tracked FB: fb=[%06X,%06X) w=%u h=%u(max %u) load=[%06X,%06X)\n", a,
                static_cast<uint32_t>(fbEnd), fb->width, fb->height, fb->maxHeight, addressStart, addressEnd);
    }
    // 512 words of 8 bytes are all of TMEM, so a longer load is cut there. The inserted regions
    // are collected only if a tile was made, since only then do they need one attached.
    manager.insertRegionsTMEM(a, tmemStart, std::min<uint32_t>(tmemWords, 512), tmemMask, rgba32, overlaps,
                              tileMade ? &insertedRegions : nullptr);
    if (!tileMade) {
        return;
    }
    // Copy ids are reused within one used timestamp and while the framebuffer has not been written
    // since. Otherwise an id could name a copy with outdated pixels, so the list starts again.
    if (fb->tileCopyUsedTimestamp != manager.getUsedTimestamp() ||
        fb->tileCopyWriteTimestamp != fb->lastWriteTimestamp) {
        fb->tileCopyIds.clear();
        fb->tileCopyUsedTimestamp = manager.getUsedTimestamp();
        fb->tileCopyWriteTimestamp = fb->lastWriteTimestamp;
    }
    // Loading the same tile again finds its id by hash and queues no second copy.
    const uint64_t hash = tile.hash();
    uint64_t id;
    auto found = fb->tileCopyIds.find(hash);
    if (found != fb->tileCopyIds.end()) {
        id = found->second;
    } else {
        id = manager.findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
        state->pendingOperations.push_back(manager.makeTileCopyTMEM(id, tile));
        fb->tileCopyIds[hash] = id;
    }
    // Each region gets the tile and the id, whether the copy was just queued or already known.
    for (auto& region : insertedRegions) {
        region->tile = tile;
        region->tileCopyId = id;
    }
}

} // namespace VE64
