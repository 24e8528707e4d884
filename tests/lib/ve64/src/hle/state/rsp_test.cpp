// The geometry co-processor's segments, matrix stacks, projections and viewports,
// driven through matrices and viewports the test writes into RDRAM in console layout.
#include <cmath>
#include <cstring>

#include "common/ve64_rdram.h"
#include "rsp_matrices.h"
#include "state_fixture.h"

namespace {

using hlslpp::float4x4;
using VE64::Projection;

constexpr uint8_t Push = ve64_test::MatrixPush, Load = ve64_test::MatrixLoad, Proj = ve64_test::MatrixProjection;

constexpr uint32_t MatrixAddress = 0x1000;
constexpr uint32_t ViewportAddress = 0x2000;

using ve64_test::camera;
using ve64_test::orthographic;
using ve64_test::perspective;
using ve64_test::scale2;
using ve64_test::translation;

// Matrices pass through s15.16, whose step is 1/65536 or about 0.000015, so loaded values are
// compared within a tolerance rather than exactly.
void expectNear(const float4x4& a, const float4x4& b, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

class RSPTest : public ve64_test::StateTest {
protected:
    // The masks tell the RSP which bits of the parameter byte mean projection, load and push. They
    // must match the constants that load() passes, or the commands would be read differently.
    RSPTest() {
        rsp().projMask = Proj;
        rsp().loadMask = Load;
        rsp().pushMask = Push;
    }

    VE64::RSP& rsp() { return *state.rsp; }

    void writeHalf(uint32_t address, uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        writeConsole(address, bytes, 2);
    }
    // s15.16 in console layout: sixteen integer halves, then sixteen fraction halves.
    void writeMatrix(uint32_t address, const float4x4& m) {
        for (int k = 0; k < 16; k++) {
            // Going through int32_t keeps the two's complement bits of negative values: -0.5
            // becomes -32768, or 0xFFFF8000, which splits into halves 0xFFFF and 0x8000.
            const auto bits = static_cast<uint32_t>(static_cast<int32_t>(std::lround(m[k / 4][k % 4] * 65536.0f)));
            writeHalf(address + 2 * k, static_cast<uint16_t>(bits >> 16));
            writeHalf(address + 32 + 2 * k, static_cast<uint16_t>(bits));
        }
    }
    void load(const float4x4& m, uint8_t params) {
        // Successive loads overwrite the same RDRAM address, so lower stack entries keep their
        // values only because the stack holds copies.
        writeMatrix(MatrixAddress, m);
        rsp().matrix(MatrixAddress, params);
    }
};

TEST_F(RSPTest, SegmentedAddressesTranslateByMode) {
    struct Case {
        const char* name;
        bool gameAddressing;
        bool extendedRDRAM;
        uint32_t base;
        uint32_t address;
        // segmented is the plain sum of base and offset; masked is also wrapped and aligned to 8
        // bytes; tavik is wrapped but aligned to 4 bytes. Offset 0x126 tells the last two apart,
        // giving 0x120 and 0x124 above the base.
        uint32_t segmented, masked, tavik;
    };
    // The wrap cases carry out of the address range: 0x00FFFF00 + 0x200 is 0x01000100, which the
    // masked forms reduce to 0x100. Game addressing drops the carry at 0x00800000 already.
    const Case cases[] = {
        {"plain", false, false, 0x00100000, 0x06000123, 0x00100123, 0x00100120, 0x00100120},
        {"4-byte alignment", false, false, 0x00100000, 0x06000126, 0x00100126, 0x00100120, 0x00100124},
        {"extended address", false, true, 0x00100000, 0x86000123, 0x86000123, 0x06000123, 0x06000123},
        {"bit 31 without extended RDRAM", false, false, 0x00100000, 0x86000123, 0x00100123, 0x00100120, 0x00100120},
        {"16 MiB wrap", false, false, 0x00FFFF00, 0x06000200, 0x01000100, 0x00000100, 0x00000100},
        {"extended base", false, true, 0x80000000, 0x06000123, 0x80000123, 0x00000123, 0x00000123},
        {"game addressing ignores bit 31", true, true, 0x00100000, 0x86000123, 0x00100123, 0x00100120, 0x00100120},
        {"game addressing wraps at 8 MiB", true, false, 0x007FFF00, 0x06000200, 0x00800100, 0x00000100, 0x00000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same segment is rewritten for each case, and mode, RDRAM size and base are all in
        // place before any translation.
        rsp().qmr.addressingMode = c.gameAddressing;
        state.setExtendedRDRAM(c.extendedRDRAM);
        rsp().setSegment(6, c.base);
        EXPECT_EQ(rsp().fromSegmented(c.address), c.segmented);
        EXPECT_EQ(rsp().fromSegmentedMasked(c.address), c.masked);
        EXPECT_EQ(rsp().fromSegmentedMaskedTAVIK(c.address), c.tavik);
    }
    // A segment never set translates with base 0.
    EXPECT_EQ(rsp().fromSegmentedMasked(0x07000123), 0x00000120u);
}

TEST_F(RSPTest, ModelStackPushesLoadsMultipliesAndPops) {
    load(translation(1, 2, 3), Load);
    EXPECT_EQ(rsp().modelMatrixPhysicalAddressStack[0], MatrixAddress);
    // A push-multiply multiplies the copied entry.
    load(scale2(), Push);
    ASSERT_EQ(rsp().modelMatrixStackSize, 2);
    expectNear(rsp().modelMatrix(), hlslpp::mul(scale2(), translation(1, 2, 3)));
    expectNear(rsp().modelMatrixStack[0], translation(1, 2, 3));

    // The stack holds two entries here, so pass i fills entry i and the last pass brings the depth
    // to 32. Entry 30 therefore holds translation(30, 0, 0).
    for (int i = 2; i < 32; i++) {
        load(translation(float(i), 0, 0), Push | Load);
    }
    ASSERT_EQ(rsp().modelMatrixStackSize, 32);
    // At full depth the push is dropped and the load goes into entry 31.
    load(translation(0, 0, 9), Push | Load);
    EXPECT_EQ(rsp().modelMatrixStackSize, 32);
    expectNear(rsp().modelMatrixStack[31], translation(0, 0, 9));
    expectNear(rsp().modelMatrixStack[30], translation(30, 0, 0));

    rsp().computeModelViewProj();
    // Popping more than the stack holds stops at the bottom entry, and the pop must raise the
    // changed flag so that the product is computed again.
    rsp().popMatrix(40);
    EXPECT_EQ(rsp().modelMatrixStackSize, 1);
    EXPECT_TRUE(rsp().modelViewProjChanged);
}

TEST_F(RSPTest, ProjectionLoadsSplitViewFromProjection) {
    const float4x4 view = camera();
    // The command carries one combined matrix, view times projection, and the RSP has to recover
    // both factors from it.
    load(hlslpp::mul(view, perspective()), Proj | Load);
    expectNear(rsp().viewMatrix(), view);
    expectNear(rsp().projMatrix(), perspective());
    expectNear(rsp().viewProjMatrix(), hlslpp::mul(view, perspective()));
    EXPECT_TRUE(rsp().projectionMatrixChanged);
    EXPECT_EQ(rsp().modelMatrixStackSize, 1);

    // The push bit has no effect on a projection load, so the depth stays 1. An orthographic
    // matrix is kept whole as the projection, with an identity view.
    load(orthographic(), Proj | Load | Push);
    EXPECT_EQ(rsp().projectionMatrixStackSize, 1);
    EXPECT_EQ(rsp().viewMatrix(), float4x4::identity());
    expectNear(rsp().projMatrix(), orthographic());
}

TEST_F(RSPTest, ProjectionMultipliesGoToViewOrProjection) {
    load(perspective(), Proj | Load);
    // A translation multiplied onto a perspective projection is taken as the view, and the
    // projection stays as loaded.
    load(translation(0, 0, -5), Proj);
    expectNear(rsp().viewMatrix(), translation(0, 0, -5));
    expectNear(rsp().projMatrix(), perspective());
    expectNear(rsp().viewProjMatrix(), hlslpp::mul(translation(0, 0, -5), perspective()));

    load(orthographic(), Proj | Load);
    // Here the top is orthographic and the incoming matrix is a perspective, so the product goes
    // to the projection, with the new matrix in front, and the view stays identity.
    load(perspective(), Proj);
    EXPECT_EQ(rsp().viewMatrix(), float4x4::identity());
    expectNear(rsp().projMatrix(), hlslpp::mul(perspective(), orthographic()));
}

TEST_F(RSPTest, ProjectionStackPushAndPop) {
    load(orthographic(), Proj | Load);
    rsp().projectionMatrixChanged = false;
    for (int i = 0; i < 20; i++) {
        // Pushes past 16 entries are dropped. A push copies the top, so the current projection is
        // the same and the changed flag stays down.
        rsp().pushProjectionMatrix();
    }
    EXPECT_EQ(rsp().projectionMatrixStackSize, 16);
    EXPECT_FALSE(rsp().projectionMatrixChanged);
    // This replaces the top entry alone; the orthographic matrix lower in the stack has to
    // reappear after the pops.
    load(perspective(), Proj | Load);
    rsp().projectionMatrixChanged = false;
    for (int i = 0; i < 20; i++) {
        rsp().popProjectionMatrix();
    }
    EXPECT_EQ(rsp().projectionMatrixStackSize, 1);
    EXPECT_TRUE(rsp().projectionMatrixChanged);
    expectNear(rsp().projMatrix(), orthographic());
}

TEST_F(RSPTest, ProjectionsAreClassifiedByTheirLastElements) {
    struct Case {
        const char* name;
        float4x4 p;
        Projection::Type type;
    };
    float4x4 flat = perspective();
    // A y scale this close to zero makes an otherwise perspective matrix count as orthographic.
    flat[1][1] = 0.0000005f;
    const Case cases[] = {
        {"orthographic", orthographic(), Projection::Orthographic},
        {"perspective", perspective(), Projection::Perspective},
        {"degenerate perspective", flat, Projection::Orthographic},
        {"identity", float4x4::identity(), Projection::Orthographic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the stack, because loading through a command could split the
        // matrix before it is classified.
        rsp().projMatrixStack[0] = c.p;
        EXPECT_EQ(rsp().getCurrentProjectionType(), c.type);
    }
}

TEST_F(RSPTest, InsertedWordsReplaceHalvesOfOneTarget) {
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        int target; // 0 model, 1 view-projection, 2 model-view-projection, -1 none
        int row, column;
        float first, second;
    };
    // The model image starts at 0xFF80, view-projection at 0xFFC0 and model-view-projection at 0,
    // each 0x40 bytes with integer halves in the first 0x20 and fractions in the rest. A word
    // covers two neighboring elements: 0xFF84 is 4 bytes in, so it sets the integers of columns 2
    // and 3, and 0xFFFF there joins the old fraction 0.5 to give -0.5.
    const Case cases[] = {
        {"model fraction", 0xFFA0, 0x00010000, 0, 0, 0, 1.0f + 1.0f / 65536.0f, 0.0f},
        {"model integer", 0xFF84, 0x0003FFFF, 0, 0, 2, 3.0f, -1.0f + 0.5f},
        {"view-projection row 1", 0xFFC8, 0x00020004, 1, 1, 0, 2.0f, 4.25f},
        {"model-view-projection", 0x0000, 0xFFFE0001, 2, 0, 0, -2.0f, 1.5f},
        {"past the images", 0x0040, 0x00050005, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float4x4 start = float4x4::identity();
        // The fractions make a partial write visible: an integer insert must keep them, and a
        // fraction insert must replace them.
        start[0][1] = 0.5f;
        start[0][3] = 0.5f;
        start[1][1] = 0.25f;
        rsp().modelMatrixStack[0] = start;
        rsp().viewProjMatrixStack[0] = start;
        rsp().modelViewProjMatrix = start;
        rsp().projectionMatrixChanged = false;
        rsp().modelViewProjInserted = false;
        rsp().modelViewProjChanged = false;
        rsp().insertMatrix(c.offset, c.value);

        float4x4* targets[] = {&rsp().modelMatrixStack[0], &rsp().viewProjMatrixStack[0], &rsp().modelViewProjMatrix};
        for (int t = 0; t < 3; t++) {
            float4x4 expected = start;
            // Target -1 matches no index, so for the offset past the images all three matrices
            // must equal the start.
            if (t == c.target) {
                expected[c.row][c.column] = c.first;
                expected[c.row][c.column + 1] = c.second;
            }
            EXPECT_EQ(*targets[t], expected) << "target " << t;
        }
        // The flags depend on the target. A view-projection insert marks the projection, a
        // model-view-projection insert marks the product as inserted, and a model insert raises
        // none of the three.
        EXPECT_EQ(rsp().projectionMatrixChanged, c.target == 1);
        EXPECT_EQ(rsp().modelViewProjInserted, c.target == 2);
        EXPECT_FALSE(rsp().modelViewProjChanged);
    }
}

TEST_F(RSPTest, ForcedMatrixIsKeptUntilRecomputed) {
    load(perspective(), Proj | Load);
    load(translation(1, 0, 0), Load);
    writeMatrix(0x3000, translation(7, 7, 7));
    rsp().forceMatrix(0x3000);
    EXPECT_TRUE(rsp().modelViewProjInserted);
    // The changed flag must be down after forcing; left up, it would call for a new product that
    // replaces the forced matrix.
    EXPECT_FALSE(rsp().modelViewProjChanged);
    expectNear(rsp().modelViewProjMatrix, translation(7, 7, 7));

    // An explicit recompute drops the forced matrix and goes back to the stacks, model times
    // view-projection.
    rsp().computeModelViewProj();
    EXPECT_FALSE(rsp().modelViewProjInserted);
    expectNear(rsp().modelViewProjMatrix, hlslpp::mul(translation(1, 0, 0), perspective()));
}

TEST_F(RSPTest, ExtendedFloatMatricesKeepTheirProductAndInverses) {
    const float4x4 view = translation(0, 0, -5);
    for (int i = 0; i < 16; i++) {
        float f = view[i / 4][i % 4];
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // The words are written through virtual addresses from 0x80004000, while the setters take
        // the physical 0x4000 and 0x4040. A matrix is 16 floats, so the second follows 0x40 bytes
        // after the first.
        memory.write_u32(0x80004000u + 4 * i, bits);
        f = perspective()[i / 4][i % 4];
        std::memcpy(&bits, &f, 4);
        memory.write_u32(0x80004040u + 4 * i, bits);
    }
    rsp().setViewMatrixFloat(0x4000);
    rsp().setProjectionMatrixFloat(0x4040);
    const auto& e = rsp().extended;
    // Float matrices are not rounded to fixed point, so the view compares exactly. The inverses
    // are computed and need a tolerance.
    EXPECT_EQ(e.viewMatrix, view);
    expectNear(e.invViewMatrix, translation(0, 0, 5));
    expectNear(e.viewProjMatrix, hlslpp::mul(view, perspective()));
    expectNear(hlslpp::mul(e.viewProjMatrix, e.invViewProjMatrix), float4x4::identity());
    EXPECT_TRUE(rsp().projectionMatrixChanged);
    EXPECT_TRUE(rsp().modelViewProjChanged);

    rsp().clearExtended();
    EXPECT_EQ(rsp().extended.viewProjMatrix, float4x4::identity());
}

TEST_F(RSPTest, ReadsPastRDRAMChangeNothing) {
    // Needed so that bit 31 makes the addresses direct; otherwise they would go through a segment
    // and wrap back into range.
    state.setExtendedRDRAM(true);
    load(translation(1, 2, 3), Load);
    // The first address lies just past the end. The second starts 8 bytes before it, so a 64-byte
    // matrix or a 16-byte viewport begins inside and runs out, and must be refused as a whole.
    const uint32_t addresses[] = {0x80000000u | VE64::RDRAMSize, 0x80000000u | (VE64::RDRAMSize - 8)};
    for (uint32_t address : addresses) {
        SCOPED_TRACE(address);
        rsp().matrix(address, Load);
        rsp().forceMatrix(address);
        rsp().setViewport(address);
        expectNear(rsp().modelMatrix(), translation(1, 2, 3));
        EXPECT_FALSE(rsp().modelViewProjInserted);
        EXPECT_FALSE(rsp().viewportChanged);
    }
}

TEST_F(RSPTest, ViewportsDecodeQuarterPixelsAndStack) {
    // Four halves of scale, then four of translate. 640 and 480 are quarter pixels, giving 160 and
    // 120, while z is divided by 1024.
    const uint16_t words[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int i = 0; i < 8; i++) {
        writeHalf(ViewportAddress + 2 * i, words[i]);
    }
    rsp().setViewport(ViewportAddress);
    EXPECT_EQ(rsp().viewport().scale, hlslpp::float3(160, 120, 511.0f / 1024.0f));
    EXPECT_EQ(rsp().viewport().translate, hlslpp::float3(160, 120, 511.0f / 1024.0f));
    EXPECT_TRUE(rsp().viewportChanged);

    rsp().viewportChanged = false;
    // The push duplicates the current viewport, so nothing visible changes and the flag stays
    // down.
    rsp().pushViewport();
    EXPECT_EQ(rsp().viewportStackSize, 2);
    EXPECT_FALSE(rsp().viewportChanged);
    // Offsets are in quarter pixels too.
    rsp().setViewport(ViewportAddress, 0x800, 8, -4);
    EXPECT_EQ(rsp().viewport().translate, hlslpp::float3(162, 119, 511.0f / 1024.0f));
    rsp().popViewport();
    // The first pop restores the earlier viewport; this one finds a single entry and must leave it
    // in place.
    rsp().popViewport();
    EXPECT_EQ(rsp().viewportStackSize, 1);
    EXPECT_TRUE(rsp().viewportChanged);
    EXPECT_EQ(rsp().viewport().translate, hlslpp::float3(160, 120, 511.0f / 1024.0f));
}

TEST_F(RSPTest, ClipRatiosIgnoreEdgesPastTheFour) {
    // One ratio fills the four edges, positive for the first two and negative for the last two.
    rsp().setClipRatioAll(2);
    EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{2, 2, -2, -2}));
    rsp().viewportChanged = false;
    rsp().setClipRatioEdge(5, 7);
    EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{2, 2, -2, -2}));
    EXPECT_FALSE(rsp().viewportChanged);
    // An edge set on its own is stored as given, so edge 3 becomes 7 with no sign change.
    rsp().setClipRatioEdge(3, 7);
    EXPECT_EQ(rsp().clipRatios[3], 7);
    EXPECT_TRUE(rsp().viewportChanged);
}

TEST_F(RSPTest, ResetZeroesTransformsUntilAProjectionLoads) {
    load(perspective(), Proj | Load);
    // The push brings the model stack to two entries, so the size check after the reset means
    // something.
    load(translation(1, 0, 0), Push);
    rsp().setClipRatioAll(3);
    rsp().reset();
    EXPECT_EQ(rsp().modelMatrixStackSize, 1);
    EXPECT_EQ(rsp().viewProjMatrix(), float4x4());
    EXPECT_EQ(rsp().projMatrix(), float4x4());
    // -1 says that no projection is open; the first one added afterwards gets index 0.
    EXPECT_EQ(rsp().curProjectionIndex, -1);
    EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{1, 1, -1, -1}));
    EXPECT_EQ(rsp().extended.viewportOrigins[0], 0x800);
}

} // namespace
