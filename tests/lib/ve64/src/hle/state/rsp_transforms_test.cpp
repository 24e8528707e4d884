// The geometry co-processor's transform records in the workload: projections recorded
// only after a change, the world-transform bookkeeping, the address map and the
// transform-group stacks with their edits by matrix address.
#include "rsp_matrices.h"
#include "state_fixture.h"

namespace rsp_transforms_test {

namespace {

using hlslpp::float4x4;
using VE64::Projection;
using VE64::TransformGroup;

constexpr uint8_t Load = ve64_test::MatrixLoad, Proj = ve64_test::MatrixProjection;
constexpr uint32_t SegmentBase = 0x100000;

using ve64_test::perspective;
using ve64_test::translation;

bool same(const float4x4& a, const float4x4& b) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (a[r][c] != b[r][c]) {
                return false;
            }
        }
    }
    return true;
}

TransformGroup::Settings editable() {
    TransformGroup::Settings settings;
    settings.pos = 0;
    settings.edit = 1;
    return settings;
}

TransformGroup::Settings replacement() {
    TransformGroup::Settings settings;
    settings.rot = 0;
    settings.tile = 1;
    settings.order = 0;
    return settings;
}

std::vector<uint32_t> valuesAt(VE64::IndexMultimap& map, uint32_t key) {
    std::vector<uint32_t> values;
    for (const VE64::IndexMultimap::Entry& e : map.equalRange(key)) {
        values.push_back(e.value);
    }
    return values;
}

class RSPTransformsTest : public ve64_test::StateTest {
protected:
    RSPTransformsTest() {
        rsp().projMask = Proj;
        rsp().loadMask = Load;
        rsp().setSegment(6, SegmentBase);
    }

    VE64::RSP& rsp() { return *state.rsp; }
    VE64::DrawData& drawData() { return workload().drawData; }
    VE64::FramebufferPair& pair() { return workload().fbPairs[workload().currentFramebufferPairIndex()]; }

    // A world transform for the model top, as the vertex path records it.
    void recordWorld() {
        rsp().recordModelGroup();
        drawData().worldTransforms.push_back(rsp().modelMatrix());
        rsp().recordWorldTransform();
    }
};

// A projection is recorded once per change of matrices or viewport; every call opens a
// projection in the pair on the recorded index.
TEST_F(RSPTransformsTest, ProjectionsAreRecordedOnlyAfterAChange) {
    rsp().matrixCommon(perspective(), 0x06000040, Proj | Load);
    rsp().viewportStack[0].scale = interop::float3(160.0f, 120.0f, 0.5f);
    rsp().extended.viewportOrigins[0] = 0x100;
    rsp().setClipRatioAll(2);
    // A game-supplied view is undone by its inverse in every recorded transform.
    rsp().extended.invViewMatrix = translation(0, 0, 4);
    rsp().extended.invViewProjMatrix = translation(1, 0, 0);
    rsp().addCurrentProjection(Projection::Perspective);

    VE64::DrawData& d = drawData();
    EXPECT_EQ(rsp().curViewProjIndex, 1u);
    ASSERT_EQ(d.viewTransforms.size(), 2u);
    EXPECT_TRUE(same(d.viewTransforms[1], hlslpp::mul(translation(0, 0, 4), rsp().viewMatrix())));
    EXPECT_TRUE(same(d.projTransforms[1], rsp().projMatrix()));
    EXPECT_TRUE(same(d.viewProjTransforms[1], hlslpp::mul(translation(1, 0, 0), rsp().viewProjMatrix())));
    EXPECT_EQ(d.viewProjTransformGroupIndices, (std::vector<uint32_t>{0, 0}));
    ASSERT_EQ(d.rspViewports.size(), 2u);
    EXPECT_FLOAT_EQ(float(d.rspViewports[1].scale.x), 160.0f);
    EXPECT_EQ(d.viewportOrigins, (std::vector<uint16_t>{0, 0x100}));
    EXPECT_EQ(d.viewportClipRatios, (std::vector<int16_t>{1, 1, -1, -1, 2, 2, -2, -2}));
    EXPECT_EQ(valuesAt(workload().transformAddressMap, SegmentBase + 0x40), std::vector<uint32_t>{1});
    EXPECT_FALSE(rsp().projectionMatrixChanged);
    EXPECT_FALSE(rsp().viewportChanged);
    EXPECT_EQ(rsp().curProjectionIndex, 0);
    EXPECT_EQ(pair().projections[0].transformsIndex, 1u);

    // No change: a new projection on the same transforms, nothing appended.
    rsp().addCurrentProjection(Projection::Orthographic);
    EXPECT_EQ(d.viewTransforms.size(), 2u);
    EXPECT_EQ(workload().transformAddressMap.size(), 1u);
    EXPECT_EQ(rsp().curProjectionIndex, 1);
    EXPECT_EQ(pair().projections[1].transformsIndex, 1u);

    // A viewport change alone records the next entry under the same matrix address.
    rsp().setClipRatioEdge(0, 3);
    rsp().addCurrentProjection(Projection::Perspective);
    EXPECT_EQ(rsp().curViewProjIndex, 2u);
    EXPECT_EQ(d.viewTransforms.size(), 3u);
    EXPECT_EQ(valuesAt(workload().transformAddressMap, SegmentBase + 0x40), (std::vector<uint32_t>{1, 2}));
}

// A changed group top is appended once and carried by the transforms recorded after it.
TEST_F(RSPTransformsTest, ChangedGroupsAreAppendedOnce) {
    rsp().matrixId(7, true, true, editable(), false, false);
    rsp().matrixId(9, false, false, replacement(), false, false);
    rsp().projectionMatrixChanged = true;
    rsp().addCurrentProjection(Projection::Perspective);
    recordWorld();
    recordWorld();
    VE64::DrawData& d = drawData();
    ASSERT_EQ(d.transformGroups.size(), 3u);
    EXPECT_EQ(d.transformGroups[1], (TransformGroup{7, editable()}));
    EXPECT_EQ(d.transformGroups[2], (TransformGroup{9, replacement()}));
    EXPECT_EQ(d.viewProjTransformGroupIndices, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(d.worldTransformGroupIndices, (std::vector<uint32_t>{0, 2, 2}));

    // Popping back to the bottom entry appends it again for the next projection.
    rsp().popMatrixId(1, true);
    rsp().projectionMatrixChanged = true;
    rsp().addCurrentProjection(Projection::Perspective);
    ASSERT_EQ(d.transformGroups.size(), 4u);
    EXPECT_EQ(d.transformGroups[3], TransformGroup{});
    EXPECT_EQ(d.viewProjTransformGroupIndices.back(), 3u);
}

// The world bookkeeping: group, both addresses and first vertex of each world transform,
// and its entry under the model matrix's RDRAM address.
TEST_F(RSPTransformsTest, WorldTransformsAreRecordedWithTheirAddresses) {
    rsp().matrixCommon(translation(1, 2, 3), 0x06000080, Load);
    drawData().worldIndices.assign(5, 0);
    recordWorld();
    VE64::DrawData& d = drawData();
    EXPECT_EQ(d.worldTransformSegmentedAddresses, (std::vector<uint32_t>{0, 0x06000080}));
    EXPECT_EQ(d.worldTransformPhysicalAddresses, (std::vector<uint32_t>{0, SegmentBase + 0x80}));
    EXPECT_EQ(d.worldTransformVertexStarts, (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(valuesAt(workload().transformAddressMap, SegmentBase + 0x80), std::vector<uint32_t>{1});
}

// Pushes stop at 256 groups, pops at one; a pop of 0 changes nothing. The two stacks are
// independent.
TEST_F(RSPTransformsTest, GroupStacksKeepTheirBounds) {
    for (uint32_t i = 0; i < 300; i++) {
        rsp().matrixId(i + 1, true, false, {}, false, false);
    }
    EXPECT_EQ(rsp().extended.modelGroupStackSize, 256);
    EXPECT_EQ(rsp().extended.modelGroups[255].id, 300u);
    EXPECT_EQ(rsp().extended.modelGroups[254].id, 254u);
    EXPECT_EQ(rsp().extended.projGroupStackSize, 1);
    EXPECT_FALSE(rsp().extended.projGroupChanged);

    rsp().extended.modelGroupChanged = false;
    rsp().popMatrixId(0, false);
    EXPECT_FALSE(rsp().extended.modelGroupChanged);
    rsp().popMatrixId(1000, false);
    EXPECT_EQ(rsp().extended.modelGroupStackSize, 1);
    EXPECT_TRUE(rsp().extended.modelGroupChanged);
    rsp().extended.modelGroupChanged = false;
    rsp().popMatrixId(1, false);
    EXPECT_FALSE(rsp().extended.modelGroupChanged);

    // clearExtended restores the bottom entries; the records above keep their values.
    rsp().matrixId(5, false, true, editable(), false, false);
    rsp().extended.projGroupIndex = 4;
    rsp().clearExtended();
    EXPECT_EQ(rsp().extended.projGroups[0], TransformGroup{});
    EXPECT_EQ(rsp().extended.projGroupStackSize, 1);
    EXPECT_FALSE(rsp().extended.projGroupChanged);
    EXPECT_EQ(rsp().extended.projGroupIndex, 0u);
    EXPECT_EQ(rsp().extended.modelGroups[255].id, 300u);
}

// An edit by address replaces the settings (not the id) of every editable group recorded
// for that matrix; groups not marked editable, the shared default group and other
// addresses are left alone, and the stacks do not change.
TEST_F(RSPTransformsTest, EditsByAddressReachOnlyEditableRecordedGroups) {
    const struct {
        const char* name;
        bool proj;
        uint8_t edit;
        bool named; // the matrix recorded under a group of its own
        uint32_t editAddress;
        bool edited;
    } cases[] = {
        {"world group", false, 1, true, 0x06000080, true},    {"projection group", true, 1, true, 0x06000080, true},
        {"not editable", false, 0, true, 0x06000080, false},  {"default group", false, 1, false, 0x06000080, false},
        {"other address", false, 1, true, 0x06000088, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workload().begin(1);
        rsp().reset();
        rsp().projMask = Proj;
        rsp().loadMask = Load;
        rsp().setSegment(6, SegmentBase);
        TransformGroup::Settings settings = editable();
        settings.edit = c.edit;
        if (c.named) {
            rsp().matrixId(0x42, false, c.proj, settings, false, false);
        }
        if (c.proj) {
            rsp().matrixCommon(perspective(), 0x06000080, Proj | Load);
            rsp().addCurrentProjection(Projection::Perspective);
        } else {
            rsp().matrixCommon(translation(1, 2, 3), 0x06000080, Load);
            recordWorld();
        }
        const std::vector<TransformGroup> before = drawData().transformGroups;
        const auto stackTop = c.proj ? rsp().extended.projGroups[0] : rsp().extended.modelGroups[0];

        rsp().matrixId(c.editAddress, false, c.proj, replacement(), true, true);
        std::vector<TransformGroup> expected = before;
        if (c.edited) {
            expected.back().settings = replacement();
        }
        EXPECT_EQ(drawData().transformGroups, expected);
        EXPECT_EQ(c.proj ? rsp().extended.projGroups[0] : rsp().extended.modelGroups[0], stackTop);
        EXPECT_FALSE(c.proj ? rsp().extended.projGroupChanged : rsp().extended.modelGroupChanged);
    }
}

} // namespace

} // namespace rsp_transforms_test
