// The game dialect's geometry: three matrix slots loaded relative to a matrix DMA
// offset, 10-byte vertices loaded relative to a vertex DMA offset with an append mode
// and billboarding, and a table of 16-bit offsets added to texture image addresses.
// The slots hold complete model-view-projection matrices, so the projection stack
// stays the identity under this dialect.
#include <algorithm>
#include <cstring>

#include "common/ve64_fixed_matrix.h"
#include "common/ve64_math.h"
#include "hle/ve64_console_bytes.h"
#include "hle/ve64_rsp.h"
#include "hle/ve64_state.h"

namespace VE64 {

namespace {

constexpr uint32_t ExtendedAddressBit = 0x80000000u;
constexpr uint32_t VertexRecordSize = 10;

} // namespace

uint32_t RSP::offsetTranslationQMR(uint32_t offset, uint32_t address) const {
    const bool extendedRDRAM = state->extended.extendedRDRAM;
    const uint32_t segmented = segments[(address >> 24) & 15] + (address & 0x00FFFFFFu);
    if (qmr.addressingMode) {
        return (offset + segmented) & 0x7FFFF8u;
    }
    // The offset is added before masking, so the result stays 8-byte aligned.
    const uint32_t sum = (address & ExtendedAddressBit) && extendedRDRAM ? offset + address : offset + segmented;
    if ((sum & ExtendedAddressBit) && extendedRDRAM) {
        return sum & 0x7FFFFFFFu;
    }
    return sum & 0xFFFFF8u;
}

void RSP::matrixQMR(uint32_t address, uint32_t slot) {
    if (slot >= QMR::SlotCount) {
        return;
    }
    const uint32_t source = offsetTranslationQMR(qmr.matrixDMAOffset, address);
    const uint8_t* p = readable(source, sizeof(FixedMatrix));
    if (p == nullptr) {
        return;
    }
    FixedMatrix fixed;
    std::memcpy(&fixed, p, sizeof(fixed));
    qmr.matrices[slot] = fixed.toMatrix4x4();
    qmr.matrixSegmentedAddresses[slot] = address;
    qmr.matrixPhysicalAddresses[slot] = source;
    selectMatrixQMR(slot);
}

void RSP::selectSlotModelGroup() {
    // Group 0 gives the slot id 0 with translation, rotation, scale, skew, perspective,
    // tile and order interpolation off; the other settings stay.
    TransformGroup& group = extended.modelGroups[0];
    group.id = 0;
    group.settings.decompose = 0;
    group.settings.pos = 0;
    group.settings.rot = 0;
    group.settings.sca = 0;
    group.settings.skew = 0;
    group.settings.persp = 0;
    group.settings.tile = 0;
    group.settings.order = 0;
    extended.modelGroupChanged = true;
}

void RSP::selectMatrixQMR(uint32_t slot) {
    if (slot >= QMR::SlotCount) {
        return;
    }
    qmr.matrixIndex = static_cast<uint8_t>(slot);
    modelMatrixStack[0] = qmr.matrices[slot];
    modelMatrixStackSize = 1;
    modelMatrixSegmentedAddressStack[0] = qmr.matrixSegmentedAddresses[slot];
    modelMatrixPhysicalAddressStack[0] = qmr.matrixPhysicalAddresses[slot];
    selectSlotModelGroup();
    const int32_t t = projectionMatrixStackSize - 1;
    if (!isMatrixIdentity(viewMatrixStack[t]) || !isMatrixIdentity(projMatrixStack[t]) ||
        !isMatrixIdentity(viewProjMatrixStack[t])) {
        viewMatrixStack[t] = hlslpp::float4x4::identity();
        projMatrixStack[t] = hlslpp::float4x4::identity();
        viewProjMatrixStack[t] = hlslpp::float4x4::identity();
        projectionMatrixChanged = true;
        invViewProjValid = false;
    }
    modelViewProjChanged = true;
}

void RSP::setDMAOffsetsQMR(uint32_t matrixOffset, uint32_t vertexOffset) {
    qmr.matrixDMAOffset = matrixOffset;
    qmr.vertexDMAOffset = vertexOffset;
}

void RSP::setDMATextureOffsetQMR(uint32_t address) {
    qmr.textureOffsetTable = fromSegmentedMasked(address);
    qmr.textureOffset = 0;
    qmr.textureOffsetIndex = 0;
}

uint32_t RSP::textureImageAddressQMR(uint8_t format, uint32_t address) {
    uint32_t a = qmr.addressingMode ? (segments[(address >> 24) & 15] + (address & 0x00FFFFFFu)) & 0x7FFFFFu
                                    : state->rdp->maskAddress(fromSegmented(address));
    if (qmr.textureOffsetTable == 0) {
        return a;
    }
    if (format != 0) {
        // Only RGBA images take offsets; anything else ends the table.
        qmr.textureOffsetTable = 0;
        qmr.textureOffset = 0;
        qmr.textureOffsetIndex = 0;
        return a;
    }
    const uint64_t entry = uint64_t(qmr.textureOffsetTable) + 2 * uint64_t(qmr.textureOffsetIndex);
    const uint8_t* p = entry + 2 <= UINT32_MAX ? readable(static_cast<uint32_t>(entry), 2) : nullptr;
    if (p == nullptr) {
        // A table running past RDRAM ends like one that does not fit.
        qmr.textureOffsetTable = 0;
        qmr.textureOffset = 0;
        qmr.textureOffsetIndex = 0;
        return a;
    }
    qmr.textureOffset = ConsoleBytes(state->RDRAM, p).u16(0);
    return a + qmr.textureOffset;
}

void RSP::loadBlockQMR(uint32_t lrs) {
    if (qmr.textureOffsetTable == 0) {
        return;
    }
    // The bytes of a block of lrs + 1 16-bit texels, rounded down to 8, plus 8.
    const uint32_t size = ((lrs * 2) & 0x1FFF8u) + 8;
    if (qmr.textureOffset % size == 0) {
        qmr.textureOffsetIndex++;
        return;
    }
    state->rdp->texture.address -= qmr.textureOffset;
    qmr.textureOffsetTable = 0;
    qmr.textureOffset = 0;
    qmr.textureOffsetIndex = 0;
}

void RSP::EntryFlags::set(uint32_t first, uint32_t count) {
    const uint32_t end = first + count;
    for (uint32_t k = 0; k < words.size(); k++) {
        const uint32_t low = std::max(first, 64 * k), high = std::min(end, 64 * k + 64);
        if (low < high) {
            const uint64_t ones = high - low == 64 ? ~uint64_t(0) : (uint64_t(1) << (high - low)) - 1;
            words[k] |= ones << (low - 64 * k);
        }
    }
}

void RSP::setVertexQMR(uint32_t address, uint32_t count, uint32_t byteOffset, bool append) {
    uint32_t first = 0;
    if (append) {
        first = qmr.vertexCount;
    } else {
        qmr.vertexCount = static_cast<uint8_t>(count);
    }
    const uint32_t end = first + count;
    if (end > 256) {
        return;
    }
    // The translation clears the low 3 bits; the byte offset restores the record's
    // 2-byte position.
    const uint32_t base = offsetTranslationQMR(qmr.vertexDMAOffset, address) + byteOffset;
    const uint8_t* p = readable(base, VertexRecordSize * count);
    if (p == nullptr) {
        return;
    }
    // Records start on even addresses, so each is five console halfwords: x, y, z, then
    // the colour bytes in pairs. An entry holds RDRAM words, so its words are built
    // from the halfwords whole: x above y, z above the zero of the next halfword,
    // zero coordinates, then the four colour bytes. The halfwords come from the RDRAM
    // words the records lie in, a word's upper half being its first halfword, and two
    // records from a word boundary on are five whole words. A record starting halfway
    // through a word takes its first halfword from the word's lower half and ends with
    // a whole word; RDRAM is whole words, so the half before it is readable.
    const uint8_t* const rdram = state->RDRAM;
    const auto single = [rdram](uint32_t at, ConsoleRecord& entry) {
        uint32_t w[3];
        std::memcpy(w, rdram + at - 2, sizeof(w));
        const uint32_t words[4] = {(w[0] << 16) | (w[1] >> 16), w[1] << 16, 0, w[2]};
        std::memcpy(entry.bytes.data(), words, sizeof(words));
    };
    const uint32_t start = static_cast<uint32_t>(p - rdram);
    uint32_t i = 0;
    if ((start & 2) != 0) {
        single(start, vertices[first]);
        i = 1;
    }
    for (; i + 1 < count; i += 2) {
        using Words = uint32_t __attribute__((vector_size(16)));
        const uint32_t at = start + VertexRecordSize * i;
        // x holds words 0 to 3 of the pair, y words 1 to 4; z the halfwords between.
        Words x, y;
        std::memcpy(&x, rdram + at, sizeof(x));
        std::memcpy(&y, rdram + at + 4, sizeof(y));
        const Words z = (x << 16) | (y >> 16);
        const Words firstWords = {~0u, 0xFFFF0000u, 0, 0};
        const Words lastWord = {0, 0, 0, ~0u};
        const Words even = __builtin_shufflevector(x & firstWords, z, 0, 1, 2, 5);
        const Words odd =
            __builtin_shufflevector(__builtin_shufflevector(z, x << 16, 2, 7, 0, 0), y & lastWord, 0, 1, 6, 7);
        std::memcpy(vertices[first + i].bytes.data(), &even, sizeof(even));
        std::memcpy(vertices[first + i + 1].bytes.data(), &odd, sizeof(odd));
    }
    if (i < count) {
        // A last record on a word boundary: two whole words and the upper half of a
        // third.
        const uint32_t at = start + VertexRecordSize * i;
        uint32_t w[3];
        std::memcpy(w, rdram + at, sizeof(w));
        const uint32_t words[4] = {w[0], w[1] & 0xFFFF0000u, 0, (w[1] << 16) | (w[2] >> 16)};
        std::memcpy(vertices[first + i].bytes.data(), words, sizeof(words));
    }

    // Appended billboard vertices are placed relative to the clip position of entry 0,
    // the anchor the load before it put there.
    const hlslpp::float4x4 slotMatrix = modelMatrixStack[0];
    bool anchored = false;
    if (append && qmr.billboard) {
        const std::vector<float>& clips = state->workload().drawData.posTransformed;
        const size_t n = vertexIndices[0];
        if (n * 4 + 3 < clips.size()) {
            hlslpp::float4& row = modelMatrixStack[0][3];
            row = hlslpp::float4(row.x + clips[n * 4], row.y + clips[n * 4 + 1], row.z + clips[n * 4 + 2],
                                 clips[n * 4 + 3]);
            modelViewProjChanged = true;
            anchored = true;
        }
    }

    setVertexCommon(first, end, base, VertexRecordSize, true);
    qmr.loadedVertices.set(first, count);

    if (anchored) {
        // The next load recomputes the product from the slot's own matrix.
        modelMatrixStack[0] = slotMatrix;
        modelMatrixSegmentedAddressStack[0] = qmr.matrixSegmentedAddresses[qmr.matrixIndex];
        modelMatrixPhysicalAddressStack[0] = qmr.matrixPhysicalAddresses[qmr.matrixIndex];
        modelViewProjChanged = true;
    }
}

} // namespace VE64
