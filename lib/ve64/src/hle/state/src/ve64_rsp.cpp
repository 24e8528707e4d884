/*
 * Keeps the RSP's transform state: stacks of model, projection and viewport entries, the segment
 * table and a set of extended matrices. Matrix commands translate an address through the segments,
 * read the matrix from RDRAM and pass it to matrixCommon, which loads or multiplies the top of a
 * stack. Changes raise flags instead of rebuilding the combined matrix, which is left to
 * computeModelViewProj. Stack sizes count entries and stay at one or more, so the top is at size
 * minus one. setGBI has to supply the flag masks that matrixCommon tests.
 */
#include "hle/ve64_rsp.h"

#include <cmath>
#include <cstring>

#include "common/ve64_fixed_matrix.h"
#include "common/ve64_math.h"
#include "common/ve64_rdram.h"
#include "gbi/ve64_gbi.h"
#include "hle/ve64_state.h"

namespace VE64 {

namespace {

constexpr uint32_t ExtendedAddressBit = 0x80000000u;

} // namespace

RSP::RSP(State* state) : state(state) { reset(); }

// Each stack starts with one entry in use. Values taken by setGBI, such as the masks, are left as
// they were.
void RSP::reset() {
    modelMatrixStack.fill({});
    modelMatrixSegmentedAddressStack.fill(0);
    modelMatrixPhysicalAddressStack.fill(0);
    modelMatrixStackSize = 1;
    // Until the game loads a projection every transform is zero, not the identity.
    viewMatrixStack[0] = {};
    projMatrixStack[0] = {};
    viewProjMatrixStack[0] = {};
    invViewProjMatrixStack[0] = {};
    projectionMatrixStackSize = 1;
    modelViewProjMatrix = {};
    curViewProjIndex = 0;
    curWorldIndex = 0;
    curFogIndex = 0;
    curLightIndex = 0;
    curLookAtIndex = 0;
    curLightCount = 0;
    curProjectionIndex = -1;
    projectionMatrixChanged = false;
    invViewProjValid = false;
    viewportChanged = false;
    modelViewProjChanged = false;
    modelViewProjInserted = false;
    viewportStack[0] = {};
    viewportStackSize = 1;
    clipRatios = {1, 1, -1, -1};
    otherModeStack.fill({});
    otherModeStack[0] = {0x00000000u, 0x00080CFFu};
    otherModeStackSize = 1;
    geometryModeStack.fill(0);
    geometryModeStack[0] = 0x00800000u;
    geometryModeStackSize = 1;
    texture = {};
    vertices.fill({});
    vertexIndices.fill(0);
    usedVertexMask.fill(false);
    loadedVertexMask.fill(false);
    coordinateCopies.fill({});
    lights.fill({});
    lightCount = 0;
    fogIndex = 0;
    lightIndexStart = 0;
    lightIndexCount = 0;
    lookAtIndex = 0;
    vertexColorAddress = 0;
    fogChanged = true;
    lightsChanged = false;
    lookAtChanged = true;
    lookAt = {};
    fog = {};
    segments.fill(0);
    qmr = {};
    clearExtended();
}

// The extended matrices become identities, unlike the zeroed stacks in reset, so their products
// and inverses agree from the start.
void RSP::clearExtended() {
    extended.vertexTestZ = 0;
    extended.testZIndex = 0;
    extended.viewportAlign = {};
    extended.viewportOrigins[0] = 0x800;
    extended.viewMatrix = hlslpp::float4x4::identity();
    extended.projMatrix = hlslpp::float4x4::identity();
    extended.viewProjMatrix = hlslpp::float4x4::identity();
    extended.invViewMatrix = hlslpp::float4x4::identity();
    extended.invProjMatrix = hlslpp::float4x4::identity();
    extended.invViewProjMatrix = hlslpp::float4x4::identity();
    for (int i = 0; i < 2; i++) {
        extended.vertexSegmentAddresses[i] = 0;
        extended.vertexSegmentReferences[i] = 0;
        extended.vertexSegmentEnabled[i] = false;
    }
    extended.forceBranch = false;
    clearTransformGroups();
}

// Takes the flag values from the GBI rather than from fixed numbers, because the same flag can be
// a different bit in another microcode.
void RSP::setGBI(const GBI* gbi) {
    cullBothMask = gbi->constant(F3DENUM::G_CULL_BOTH);
    cullFrontMask = gbi->constant(F3DENUM::G_CULL_FRONT);
    projMask = gbi->constant(F3DENUM::G_MTX_PROJECTION);
    loadMask = gbi->constant(F3DENUM::G_MTX_LOAD);
    pushMask = gbi->constant(F3DENUM::G_MTX_PUSH);
    shadingSmoothMask = gbi->constant(F3DENUM::G_SHADING_SMOOTH);
    noN = gbi->flags.noN;
    pointLighting = gbi->pointLighting;
    hRevision = gbi->flags.hRevision;
}

void RSP::setNoN(bool value) {
    if (value != noN) {
        // The flush comes before the assignment, so that whatever it sends out still sees the old
        // value.
        state->flush();
        noN = value;
    }
}

// Bits 24 to 27 pick the segment and the low 24 bits are the offset: with segment 6 at 0x200000,
// 0x06001000 becomes 0x201000. With extended RDRAM on and game addressing off, an extended address
// passes through with bit 31 still set.
uint32_t RSP::fromSegmented(uint32_t address) const {
    if (!qmr.addressingMode && (address & ExtendedAddressBit) && state->extended.extendedRDRAM) {
        return address;
    }
    return segments[(address >> 24) & 15] + (address & 0x00FFFFFFu);
}

namespace {

// The console's 8 MiB in the game addressing mode, 16 MiB otherwise; extended RDRAM
// addresses keep everything but bit 31.
uint32_t maskedTranslation(uint32_t address, uint32_t base, bool gameAddressing, bool extendedRDRAM,
                           uint32_t alignMask) {
    if (gameAddressing) {
        return (base + (address & 0x00FFFFFFu)) & 0x7FFFFFu & alignMask;
    }
    if ((address & ExtendedAddressBit) && extendedRDRAM) {
        return address & 0x7FFFFFFFu;
    }
    const uint32_t sum = base + (address & 0x00FFFFFFu);
    // A segment base can itself point into extended RDRAM, so the sum needs its own test after the
    // one on the address. Neither extended result is aligned.
    if ((sum & ExtendedAddressBit) && extendedRDRAM) {
        return sum & 0x7FFFFFFFu;
    }
    return sum & 0xFFFFFFu & alignMask;
}

} // namespace

// Aligns down to 8 bytes: base 0x100000 with offset 0x104 gives 0x100100, where the variant below,
// aligning to 4, gives 0x100104.
uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    return maskedTranslation(address, segments[(address >> 24) & 15], qmr.addressingMode, state->extended.extendedRDRAM,
                             ~7u);
}

uint32_t RSP::fromSegmentedMaskedTAVIK(uint32_t address) const {
    return maskedTranslation(address, segments[(address >> 24) & 15], qmr.addressingMode, state->extended.extendedRDRAM,
                             ~3u);
}

// All or nothing: returns null unless the full size lies inside RDRAM, so callers can copy without
// a bounds check of their own.
const uint8_t* RSP::readable(uint32_t address, uint32_t size) const {
    const uint8_t* p = state->fromRDRAM(address);
    if (p == nullptr || rdramSpan(static_cast<uint64_t>(p - state->RDRAM), size) < size) {
        return nullptr;
    }
    return p;
}

// On failure m is left untouched and the callers drop the whole command. For matrix that includes
// the push, which happens only in matrixCommon.
bool RSP::readFixedMatrix(uint32_t address, hlslpp::float4x4& m) const {
    const uint8_t* p = readable(fromSegmentedMasked(address), sizeof(FixedMatrix));
    if (p == nullptr) {
        return false;
    }
    FixedMatrix fixed;
    std::memcpy(&fixed, p, sizeof(fixed));
    m = fixed.toMatrix4x4();
    return true;
}

bool RSP::readFloatMatrix(uint32_t address, hlslpp::float4x4& m) const {
    // Sixteen floats, row-major, each one RDRAM word in host order.
    const uint8_t* p = readable(fromSegmentedMasked(address), 64);
    if (p == nullptr) {
        return false;
    }
    for (int i = 0; i < 16; i++) {
        std::memcpy(&m[i / 4][i % 4], p + 4 * i, 4);
    }
    return true;
}

void RSP::matrix(uint32_t address, uint8_t params) {
    hlslpp::float4x4 m;
    if (readFixedMatrix(address, m)) {
        matrixCommon(m, address, params);
    }
}

void RSP::matrixFloat(uint32_t address, uint8_t params) {
    hlslpp::float4x4 m;
    if (readFloatMatrix(address, m)) {
        matrixCommon(m, address, params);
    }
}

// New matrices multiply from the left, so with row vectors m applies before what the stack already
// holds. Projection commands keep the full product and, beside it, separate view and projection
// parts.
void RSP::matrixCommon(const hlslpp::float4x4& m, uint32_t segmentedAddress, uint8_t params) {
    using hlslpp::mul;
    if (params & projMask) {
        // The projection stack is never pushed by this command.
        const int32_t t = projectionMatrixStackSize - 1;
        if (params & loadMask) {
            viewProjMatrixStack[t] = m;
            // A loaded matrix may combine view and projection, in which case it is split;
            // otherwise it counts as pure projection with an identity view.
            if (isMatrixViewProj(m)) {
                matrixDecomposeViewProj(m, viewMatrixStack[t], projMatrixStack[t]);
            } else {
                projMatrixStack[t] = m;
                viewMatrixStack[t] = hlslpp::float4x4::identity();
            }
        } else {
            viewProjMatrixStack[t] = mul(m, viewProjMatrixStack[t]);
            // An affine matrix acts like a camera transform and goes into the view part. Identity
            // would change neither part and takes the projection branch.
            if (!isMatrixAffine(m) || isMatrixIdentity(m)) {
                projMatrixStack[t] = mul(m, projMatrixStack[t]);
            } else {
                viewMatrixStack[t] = mul(m, viewMatrixStack[t]);
            }
        }
        projectionMatrixSegmentedAddressStack[t] = segmentedAddress;
        // Resolved at once, because a later change to the segment table would turn the same
        // segmented address into another one.
        projectionMatrixPhysicalAddressStack[t] = fromSegmentedMasked(segmentedAddress);
        projectionMatrixChanged = true;
        invViewProjValid = false;
    } else {
        // At full depth the push is dropped and the top is loaded or multiplied.
        if ((params & pushMask) && modelMatrixStackSize < ModelStackSize) {
            modelMatrixStack[modelMatrixStackSize] = modelMatrixStack[modelMatrixStackSize - 1];
            modelMatrixSegmentedAddressStack[modelMatrixStackSize] =
                modelMatrixSegmentedAddressStack[modelMatrixStackSize - 1];
            modelMatrixPhysicalAddressStack[modelMatrixStackSize] =
                modelMatrixPhysicalAddressStack[modelMatrixStackSize - 1];
            modelMatrixStackSize++;
        }
        const int32_t t = modelMatrixStackSize - 1;
        modelMatrixStack[t] = (params & loadMask) ? m : mul(m, modelMatrixStack[t]);
        modelMatrixSegmentedAddressStack[t] = segmentedAddress;
        modelMatrixPhysicalAddressStack[t] = fromSegmentedMasked(segmentedAddress);
    }
    modelViewProjChanged = true;
}

// Stops at the last entry: a count of 10 on a stack of 3 pops 2.
void RSP::popMatrix(uint32_t count) {
    for (uint32_t i = 0; i < count && modelMatrixStackSize >= 2; i++) {
        modelMatrixStackSize--;
        modelViewProjChanged = true;
    }
}

// The new top equals the old one, inverse included, so no change flag is raised and
// invViewProjValid still holds.
void RSP::pushProjectionMatrix() {
    if (projectionMatrixStackSize >= StackSize) {
        return;
    }
    const int32_t t = projectionMatrixStackSize - 1;
    viewMatrixStack[t + 1] = viewMatrixStack[t];
    projMatrixStack[t + 1] = projMatrixStack[t];
    viewProjMatrixStack[t + 1] = viewProjMatrixStack[t];
    invViewProjMatrixStack[t + 1] = invViewProjMatrixStack[t];
    projectionMatrixSegmentedAddressStack[t + 1] = projectionMatrixSegmentedAddressStack[t];
    projectionMatrixPhysicalAddressStack[t + 1] = projectionMatrixPhysicalAddressStack[t];
    projectionMatrixStackSize++;
}

void RSP::popProjectionMatrix() {
    if (projectionMatrixStackSize < 2) {
        return;
    }
    projectionMatrixStackSize--;
    modelViewProjChanged = true;
    projectionMatrixChanged = true;
    // The flag speaks only for the top entry, so uncovering another one voids it.
    invViewProjValid = false;
}

// Overwrites two neighbouring elements of a matrix in place. Adding 0x80 and keeping 16 bits lines
// up the three targets: offset 0xFF80 gives 0, the model matrix; 0xFFC0 gives 64, the
// view-projection matrix; 0 gives 128, the combined matrix.
void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    uint32_t o = (offset + 0x80u) & 0xFFFFu;
    hlslpp::float4x4* target;
    if (o >= 192) {
        return;
    } else if (o >= 128) {
        target = &modelViewProjMatrix;
        modelViewProjInserted = true;
        o -= 128;
    } else if (o >= 64) {
        target = &viewProjMatrixStack[projectionMatrixStackSize - 1];
        projectionMatrixChanged = true;
        invViewProjValid = false;
        o -= 64;
    } else {
        target = &modelMatrixStack[modelMatrixStackSize - 1];
    }
    // The 64-byte fixed-point image: integer halves, then fraction halves. Offsets
    // are word multiples, so the second element stays in the row.
    const uint32_t j = o < 32 ? o : o - 32;
    const uint32_t row = j / 8;
    const uint32_t column = (j / 2) & 3;
    const uint16_t high = static_cast<uint16_t>(value >> 16);
    const uint16_t low = static_cast<uint16_t>(value);
    if (o < 32) {
        FixedMatrix::modifyMatrix4x4Integer(*target, row, column, static_cast<int16_t>(high));
        FixedMatrix::modifyMatrix4x4Integer(*target, row, column + 1, static_cast<int16_t>(low));
    } else {
        FixedMatrix::modifyMatrix4x4Fraction(*target, row, column, high);
        FixedMatrix::modifyMatrix4x4Fraction(*target, row, column + 1, low);
    }
}

// Replaces the combined matrix itself and clears modelViewProjChanged, so the forced matrix does
// not count as out of date. The stacks stay as they were, and the next matrix command that
// succeeds raises the flag again.
void RSP::forceMatrix(uint32_t address) {
    hlslpp::float4x4 m;
    if (readFixedMatrix(address, m)) {
        modelViewProjMatrix = m;
        modelViewProjChanged = false;
        modelViewProjInserted = true;
    }
}

// Model comes first in the product, matching the left multiplication in matrixCommon. The result
// overwrites anything written by insertMatrix or forceMatrix, so the inserted flag is cleared too.
void RSP::computeModelViewProj() {
    modelViewProjMatrix = hlslpp::mul(modelMatrix(), viewProjMatrix());
    modelViewProjChanged = false;
    modelViewProjInserted = false;
}

// m and invM must refer to members of extended: the read stores the new matrix there, and the
// products below pick it up from extended.viewMatrix or extended.projMatrix. A failed read changes
// nothing.
void RSP::setExtendedMatrixFloat(uint32_t address, hlslpp::float4x4& m, hlslpp::float4x4& invM) {
    if (!readFloatMatrix(address, m)) {
        return;
    }
    // A singular matrix gives non-finite values, recorded as they are.
    invM = hlslpp::inverse(m);
    extended.viewProjMatrix = hlslpp::mul(extended.viewMatrix, extended.projMatrix);
    extended.invViewProjMatrix = hlslpp::inverse(extended.viewProjMatrix);
    // The projection stack itself did not change, so its inverse stays valid.
    projectionMatrixChanged = true;
    modelViewProjChanged = true;
}

void RSP::setViewMatrixFloat(uint32_t address) {
    setExtendedMatrixFloat(address, extended.viewMatrix, extended.invViewMatrix);
}

void RSP::setProjectionMatrixFloat(uint32_t address) {
    setExtendedMatrixFloat(address, extended.projMatrix, extended.invProjMatrix);
}

void RSP::setViewport(uint32_t address) {
    const ViewportAlign& align = extended.viewportAlign;
    setViewport(address, align.origin, align.offsetX, align.offsetY);
}

void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    // Eight signed halfwords: scale x, y, z, unused, translate x, y, z, unused; x and y
    // in quarter pixels. RDRAM words are in host order, so halfwords swap in pairs.
    const uint8_t* p = readable(fromSegmentedMasked(address), 16);
    if (p == nullptr) {
        return;
    }
    int16_t v[8];
    for (uint32_t i = 0; i < 8; i++) {
        // XOR 2 picks the right half of each word: halfword 0 is at byte 2 and halfword 1 at byte
        // 0.
        std::memcpy(&v[i], p + ((2 * i) ^ 2), 2);
    }
    interop::RSPViewport& top = viewportStack[viewportStackSize - 1];
    // A stored x scale of 640 becomes 160 pixels; z is divided by 1024, so 512 becomes 0.5.
    top.scale = hlslpp::float3(v[0] / 4.0f, v[1] / 4.0f, v[2] / 1024.0f);
    // The offsets are added before the division and so count in quarter pixels: an offsetX of 4
    // moves the viewport by one pixel.
    const int32_t x = state->rdp->movedFromOrigin(v[4], origin) + offsetX;
    top.translate = hlslpp::float3(x / 4.0f, (v[5] + offsetY) / 4.0f, v[6] / 1024.0f);
    extended.viewportOrigins[viewportStackSize - 1] = origin;
    viewportChanged = true;
}

// The origin is pushed along with the viewport, since popViewport restores both by lowering one
// size.
void RSP::pushViewport() {
    if (viewportStackSize >= StackSize) {
        return;
    }
    viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
    extended.viewportOrigins[viewportStackSize] = extended.viewportOrigins[viewportStackSize - 1];
    viewportStackSize++;
}

void RSP::popViewport() {
    if (viewportStackSize >= 2) {
        viewportStackSize--;
        viewportChanged = true;
    }
}

// Only stored: it takes effect at the next setViewport call that passes no alignment of its own,
// and the viewport already on the stack stays put.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    extended.viewportAlign = {origin, offsetX, offsetY};
}

void RSP::setClipRatioEdge(uint32_t edge, int16_t ratio) {
    // A malformed move-word can name an edge past the four; it changes nothing.
    if (edge >= clipRatios.size()) {
        return;
    }
    clipRatios[edge] = ratio;
    viewportChanged = true;
}

// Keeps the sign pattern set in reset: a ratio of 2 gives 2, 2, -2, -2. The casts are needed
// because negation widens to int, and a braced list does not accept the narrowing back.
void RSP::setClipRatioAll(int16_t ratio) {
    clipRatios = {ratio, ratio, static_cast<int16_t>(-ratio), static_cast<int16_t>(-ratio)};
    viewportChanged = true;
}

} // namespace VE64
