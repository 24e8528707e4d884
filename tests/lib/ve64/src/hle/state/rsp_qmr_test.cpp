// The game dialect's geometry: matrix slots and their DMA offset, 10-byte vertices with
// append and billboarding, and the texture-offset table, on records the test writes
// into RDRAM in console layout.
#include <vector>

#include "rsp_matrices.h"
#include "state_fixture.h"

namespace rsp_qmr_test {

using hlslpp::float4x4;

// Matrices go at 0x1100 and 0x1200 and vertex records from 0x4000 up, so a test can hold both in
// RDRAM without one overwriting the other.
constexpr uint32_t MatrixAddress = 0x1000;
constexpr uint32_t VertexAddress = 0x4000;

using ve64_test::translation;

// Host-side values of a record. writeVertices puts them into console byte order field by field, so
// the struct itself is not copied to RDRAM. Members left out of an initializer stay 0, which gives
// loadRamp its zero colors.
struct Vertex {
    int16_t x = 0, y = 0, z = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

class RSPQMRTest : public ve64_test::StateTest {
protected:
    // Tests start in game addressing; OffsetsAreAddedBeforeMasking changes the mode for its own
    // cases.
    RSPQMRTest() { rsp().qmr.addressingMode = true; }

    VE64::RSP& rsp() { return *state.rsp; }
    VE64::DrawData& data() { return workload().drawData; }

    void writeVertices(uint32_t address, const std::vector<Vertex>& vertices) {
        for (size_t i = 0; i < vertices.size(); i++) {
            const Vertex& v = vertices[i];
            // The stride is 10 bytes, so from a word-aligned address record 1 starts at +10, in
            // the middle of a word. Halfwords are therefore written one by one instead of as
            // words.
            const uint32_t at = address + 10 * uint32_t(i);
            writeHalf(at, static_cast<uint16_t>(v.x));
            writeHalf(at + 2, static_cast<uint16_t>(v.y));
            writeHalf(at + 4, static_cast<uint16_t>(v.z));
            const uint8_t color[4] = {v.r, v.g, v.b, v.a};
            writeConsole(at + 6, color, 4);
        }
    }
    // count vertices (i, 2i, 3i) at the vertex address.
    void loadRamp(uint32_t count, bool append, int16_t start = 0) {
        std::vector<Vertex> vertices;
        for (uint32_t i = 0; i < count; i++) {
            // start shifts the ramp: with start 10 the first vertex is (10, 20, 30). A start of 0
            // makes the first vertex the origin, which would hide a wrong scale.
            const auto k = static_cast<int16_t>(start + int16_t(i));
            vertices.push_back({k, int16_t(2 * k), int16_t(3 * k)});
        }
        // The records must be in RDRAM before the load reads them. Repeated calls reuse the same
        // address, so earlier vertices survive only as what the load has already stored.
        writeVertices(VertexAddress, vertices);
        rsp().setVertexQMR(VertexAddress, count, 0, append);
    }
    hlslpp::float4 clip(uint32_t entry) {
        // An entry is not a position in the workload: vertexIndices maps it to a vertex, and
        // posTransformed holds four floats per vertex. Index 7 would start at float 28.
        const float* p = &data().posTransformed[size_t(rsp().vertexIndices[entry]) * 4];
        return hlslpp::float4(p[0], p[1], p[2], p[3]);
    }
};

TEST_F(RSPQMRTest, SlotsLoadThroughTheMatrixOffsetAndAreSelected) {
    // With this offset a load from 0x1000 reads 0x1100, and a load from 0x1100 reads 0x1200. That
    // is why slot 1 below receives (4, 5, 6).
    rsp().setDMAOffsetsQMR(0x100, 0);
    writeMatrix(MatrixAddress + 0x100, translation(1, 2, 3));
    writeMatrix(MatrixAddress + 0x200, translation(4, 5, 6));
    rsp().matrixQMR(MatrixAddress, 0);
    // A projection left by another dialect is replaced by the identity.
    rsp().viewProjMatrixStack[0] = translation(9, 9, 9);
    // Lowered here so that the check below can pass only if the slot load raises it.
    rsp().projectionMatrixChanged = false;
    rsp().matrixQMR(MatrixAddress + 0x100, 1);
    EXPECT_EQ(rsp().qmr.matrices[1], translation(4, 5, 6));
    // The segmented address is kept as the command gave it, while the physical one includes the
    // DMA offset.
    EXPECT_EQ(rsp().qmr.matrixSegmentedAddresses[1], MatrixAddress + 0x100);
    EXPECT_EQ(rsp().qmr.matrixPhysicalAddresses[1], MatrixAddress + 0x200);
    EXPECT_EQ(rsp().modelMatrix(), translation(4, 5, 6));
    EXPECT_EQ(rsp().viewProjMatrix(), float4x4::identity());
    EXPECT_TRUE(rsp().projectionMatrixChanged);
    EXPECT_EQ(rsp().getCurrentProjectionType(), VE64::Projection::Orthographic);

    // Selecting slot 0 again draws with it without reloading.
    writeMatrix(MatrixAddress + 0x100, translation(7, 7, 7));
    rsp().modelViewProjChanged = false;
    // RDRAM at 0x1100 now holds (7, 7, 7), so getting (1, 2, 3) back shows that the slot keeps its
    // own copy.
    rsp().selectMatrixQMR(0);
    EXPECT_EQ(rsp().qmr.matrixIndex, 0u);
    EXPECT_EQ(rsp().modelMatrix(), translation(1, 2, 3));
    EXPECT_EQ(rsp().modelMatrixPhysicalAddressStack[0], MatrixAddress + 0x100);
    EXPECT_TRUE(rsp().modelViewProjChanged);
    loadRamp(1, false, 1);
    // Vertex (1, 2, 3) moved by the slot's (1, 2, 3) gives (2, 4, 6), and the identity projection
    // leaves w at 1.
    EXPECT_EQ(clip(0), hlslpp::float4(2, 4, 6, 1));
    // The slot's world transform carries group 0 with its motion settings off.
    ASSERT_FALSE(data().transformGroups.empty());
    const VE64::TransformGroup& group = data().transformGroups.back();
    EXPECT_EQ(group.id, 0u);
    EXPECT_EQ(group.settings.pos, 0u);
    EXPECT_EQ(group.settings.order, 0u);
    EXPECT_EQ(group.settings.lookAt, VE64::TransformGroup::Settings().lookAt);
    EXPECT_EQ(data().worldTransformGroupIndices.back(), data().transformGroups.size() - 1);

    // The command's 2-bit field can name a slot 3 that does not exist.
    rsp().matrixQMR(MatrixAddress, 3);
    // Both the load and the selection must be dropped. Slot 0 stays current with its matrix
    // unchanged.
    rsp().selectMatrixQMR(3);
    EXPECT_EQ(rsp().qmr.matrixIndex, 0u);
    EXPECT_EQ(rsp().modelMatrix(), translation(1, 2, 3));
}

TEST_F(RSPQMRTest, OffsetsAreAddedBeforeMasking) {
    struct Case {
        const char* name;
        bool gameAddressing, extendedRDRAM;
        uint32_t offset, address, physical;
    };
    // In the first case segment 4 gives 0x10000 + 0x2003, the offset makes it 0x12013, and
    // clearing the low three bits leaves 0x12010. With extended RDRAM and plain addressing, bit 31
    // marks a direct address and the segment is skipped.
    const Case cases[] = {
        {"game addressing", true, false, 0x10, 0x04002003, 0x12010},
        {"game addressing ignores bit 31", true, true, 0x10, 0x84002003, 0x12010},
        {"plain", false, false, 0x10, 0x04002003, 0x12010},
        {"extended address", false, true, 0x8, 0x80100000, 0x100008},
        {"bit 31 without extended RDRAM", false, false, 0x8, 0x84002000, 0x12008},
    };
    rsp().setSegment(4, 0x10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode, RDRAM size and offset must be set before matrixQMR, which resolves the address
        // during the call.
        rsp().qmr.addressingMode = c.gameAddressing;
        state.setExtendedRDRAM(c.extendedRDRAM);
        rsp().setDMAOffsetsQMR(c.offset, 0);
        rsp().matrixQMR(c.address, 2);
        EXPECT_EQ(rsp().qmr.matrixPhysicalAddresses[2], c.physical);
    }
}

TEST_F(RSPQMRTest, VerticesAreTenByteRecordsAtAByteOffset) {
    // Segment 4 + 0x2003 masks to 0x12000; byte offset 6 restores the record's position.
    rsp().setSegment(4, 0x10000);
    writeVertices(0x12006, {{-5, 6, 7, 1, 2, 3, 4}, {100, -200, 300, 250, 251, 252, 253}});
    // The byte offset is a separate argument because alignment would clear it from the address:
    // 0x12003 becomes 0x12000, and adding 6 reaches the first record at 0x12006.
    rsp().setVertexQMR(0x04002003, 2, 6, false);
    EXPECT_EQ(rsp().qmr.vertexCount, 2u);
    EXPECT_EQ(std::vector<float>(data().posFloats.begin(), data().posFloats.end()),
              (std::vector<float>{-5, 6, 7, 100, -200, 300}));
    EXPECT_EQ(std::vector<uint8_t>(data().normColBytes.begin(), data().normColBytes.end()),
              (std::vector<uint8_t>{1, 2, 3, 4, 250, 251, 252, 253}));
    // The 10-byte record has no data for these halfwords, so the load has to fill them with zero.
    EXPECT_EQ(rsp().vertices[1].s16(8), 0);
    EXPECT_EQ(rsp().vertices[1].s16(10), 0);
    EXPECT_TRUE(rsp().qmr.loadedVertices.test(1));
    EXPECT_FALSE(rsp().qmr.loadedVertices.test(2));
}

TEST_F(RSPQMRTest, EntriesHoldEachRecordsHalfwordsWhateverItsPlaceInAWord) {
    // Records on and halfway through word boundaries, alone, paired and with one over,
    // between bytes that must not reach any entry.
    for (const uint32_t offset : {0u, 2u, 4u, 6u}) {
        for (uint32_t count = 1; count <= 5; count++) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
            // The filler runs from 8 bytes before the vertex address to 64 after it. The longest
            // case ends at 6 + 5 * 10 = 56, so filler remains on both sides of the records.
            for (uint32_t at = VertexAddress - 8; at < VertexAddress + 64; at += 2) {
                writeHalf(at, 0xA5C3);
            }
            std::vector<Vertex> records;
            for (uint32_t i = 0; i < count; i++) {
                // Counting from 1 keeps the fields nonzero, so a field that was not copied cannot
                // pass as a zero. At k = 5 the values reach -5000 and 83, still inside their
                // types.
                const auto k = static_cast<int16_t>(i + 1);
                records.push_back({int16_t(-k), int16_t(100 * k), int16_t(-1000 * k), uint8_t(16 * k),
                                   uint8_t(16 * k + 1), uint8_t(16 * k + 2), uint8_t(16 * k + 3)});
            }
            writeVertices(VertexAddress + offset, records);
            rsp().setVertexQMR(VertexAddress, count, offset, false);
            for (uint32_t i = 0; i < count; i++) {
                const VE64::RSP::ConsoleRecord& entry = rsp().vertices[i];
                const Vertex& v = records[i];
                EXPECT_EQ(entry.s16(0), v.x) << "entry " << i;
                EXPECT_EQ(entry.s16(2), v.y) << "entry " << i;
                EXPECT_EQ(entry.s16(4), v.z) << "entry " << i;
                // An entry is 16 bytes: position at 0 to 5, zeros at 6 to 11 and color at 12 to
                // 15.
                for (const uint32_t zero : {6u, 8u, 10u}) {
                    EXPECT_EQ(entry.s16(zero), 0) << "entry " << i << ", halfword " << zero;
                }
                EXPECT_EQ(entry.u8(12), v.r) << "entry " << i;
                EXPECT_EQ(entry.u8(13), v.g) << "entry " << i;
                EXPECT_EQ(entry.u8(14), v.b) << "entry " << i;
                EXPECT_EQ(entry.u8(15), v.a) << "entry " << i;
            }
        }
    }
}

// Ranges of entry flags within a word, across word boundaries and whole words; three
// entries test as loaded only together.
TEST(RSPEntryFlags, RangesSetExactlyTheirEntries) {
    struct Range {
        uint32_t first, count;
    };
    // The last range is empty and must set nothing; the ranges ending at entry 255 check the upper
    // limit.
    for (const Range r : {Range{0, 1}, Range{5, 32}, Range{63, 2}, Range{40, 100}, Range{64, 64}, Range{0, 256},
                          Range{224, 32}, Range{255, 1}, Range{10, 0}}) {
        SCOPED_TRACE(testing::Message() << "first " << r.first << ", count " << r.count);
        VE64::RSP::EntryFlags flags;
        flags.set(r.first, r.count);
        EXPECT_EQ(flags.none(), r.count == 0);
        for (uint32_t e = 0; e < 256; e++) {
            // All 256 entries are compared, so a stray flag outside the range fails as surely as a
            // missing one inside it.
            ASSERT_EQ(flags.test(e), e >= r.first && e < r.first + r.count) << "entry " << e;
        }
    }
    VE64::RSP::EntryFlags flags;
    flags.set(3);
    flags.set(70);
    flags.set(200);
    EXPECT_TRUE(flags.all(3, 70, 200));
    // The same entry may be named twice, as a degenerate triangle would do.
    EXPECT_TRUE(flags.all(200, 200, 3));
    EXPECT_FALSE(flags.all(3, 70, 201));
    EXPECT_FALSE(flags.all(4, 70, 200));
    flags.reset();
    EXPECT_TRUE(flags.none());
}

TEST_F(RSPQMRTest, AppendedLoadsFollowTheLastLoadAndBillboard) {
    float4x4 slot = translation(10, 20, 30);
    // Scaling x by 2 separates the slot's scale from its translation: vertex (1, 2, 3) lands at (2
    // + 10, 2 + 20, 3 + 30), the anchor (12, 22, 33).
    slot[0][0] = 2.0f;
    rsp().qmr.matrices[0] = slot;
    rsp().selectMatrixQMR(0);
    loadRamp(3, false, 1);
    const hlslpp::float4 anchor = clip(0);
    EXPECT_EQ(anchor, hlslpp::float4(12, 22, 33, 1));

    rsp().setBillboardQMR(true);
    loadRamp(4, true, 10);
    // An append leaves the count at 3, so the next append starts at entry 3 again instead of after
    // these four.
    EXPECT_EQ(rsp().qmr.vertexCount, 3u);
    float4x4 placed = slot;
    // The anchor is added to the translation row without being scaled, giving (22, 42, 63, 1).
    // Vertex (10, 20, 30) then lands at (42, 62, 93, 1).
    placed[3] = hlslpp::float4(10 + anchor.x, 20 + anchor.y, 30 + anchor.z, anchor.w);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const auto k = float(10 + i);
        EXPECT_EQ(rsp().vertexIndices[3 + i], 3 + i);
        EXPECT_EQ(clip(3 + i), hlslpp::mul(hlslpp::float4(k, 2 * k, 3 * k, 1), placed));
    }
    // The slot's own matrix is back for the next load.
    EXPECT_EQ(rsp().modelMatrix(), slot);
    EXPECT_TRUE(rsp().modelViewProjChanged);

    rsp().setBillboardQMR(false);
    loadRamp(1, true, 10);
    // With billboarding off the append reuses entry 3 and takes the slot matrix alone: (10, 20,
    // 30) becomes (30, 40, 60).
    EXPECT_EQ(clip(3), hlslpp::mul(hlslpp::float4(10, 20, 30, 1), slot));

    loadRamp(32, false);
    // The second load fills entries 32 to 63, right after the 32 of the plain load.
    loadRamp(32, true);
    EXPECT_EQ(rsp().qmr.vertexCount, 32u);
    EXPECT_TRUE(rsp().qmr.loadedVertices.test(63));
    EXPECT_FALSE(rsp().qmr.loadedVertices.test(64));
    EXPECT_EQ(rsp().vertexIndices[63] - rsp().vertexIndices[32], 31u);
}

TEST_F(RSPQMRTest, BillboardWithoutAnAnchorLoadsUnmoved) {
    rsp().qmr.matrices[0] = translation(1, 1, 1);
    rsp().selectMatrixQMR(0);
    rsp().setBillboardQMR(true);
    // No load came before, so the append starts at entry 0 and there is no vertex to move by. (1,
    // 2, 3) gets just the slot's translation.
    loadRamp(2, true, 1);
    EXPECT_EQ(clip(0), hlslpp::float4(2, 3, 4, 1));
    EXPECT_EQ(rsp().modelMatrix(), translation(1, 1, 1));
}

TEST_F(RSPQMRTest, TextureOffsetsAdvanceWithBlockLoads) {
    constexpr uint32_t Table = 0x6000;
    constexpr uint32_t Image = 0x00200000;
    // lrs 0x3FF: 0x400 texels of 16 bits, 0x800 bytes.
    constexpr uint32_t Block800 = 0x3FF;
    writeHalf(Table, 0x0000);
    writeHalf(Table + 2, 0x0800);
    writeHalf(Table + 4, 0x0300);
    rsp().setDMATextureOffsetQMR(Table);
    EXPECT_EQ(rsp().textureImageAddressQMR(0, Image), Image);
    // Entry 0 holds offset 0, which is a multiple of the 0x800-byte block, so the index advances
    // and the next image address moves by 0x800.
    rsp().loadBlockQMR(Block800);
    EXPECT_EQ(rsp().textureImageAddressQMR(0, Image), Image + 0x800);
    rsp().loadBlockQMR(Block800);
    EXPECT_EQ(rsp().qmr.textureOffsetIndex, 2u);

    // An offset the block does not divide is undone on the raster side and ends the table.
    rdp().setTextureImage(0, 2, 32, rsp().textureImageAddressQMR(0, Image));
    EXPECT_EQ(rdp().texture.address, Image + 0x300);
    rsp().loadBlockQMR(Block800);
    EXPECT_EQ(rdp().texture.address, Image);
    EXPECT_EQ(rsp().qmr.textureOffsetTable, 0u);
    EXPECT_EQ(rsp().textureImageAddressQMR(0, Image), Image);

    // A non-RGBA image switches the table off.
    rsp().setDMATextureOffsetQMR(Table);
    rsp().loadBlockQMR(Block800);
    // Format 2 returns the address unshifted and clears the table, so a later format 0 image is
    // unshifted too.
    EXPECT_EQ(rsp().textureImageAddressQMR(2, Image), Image);
    EXPECT_EQ(rsp().qmr.textureOffsetTable, 0u);
    EXPECT_EQ(rsp().textureImageAddressQMR(0, Image), Image);
}

} // namespace rsp_qmr_test
