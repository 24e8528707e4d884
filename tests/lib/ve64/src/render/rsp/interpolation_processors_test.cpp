/*
 * Checks how world transforms and texture tiles are blended between two game frames. The fixture
 * tests fill in the frame map by hand, call process, which leaves its results in the current
 * workload's draw data, and then in most cases upload, which sends them to the draw buffers.
 * Uploaded data is read back after waiting on the processor's uploader. The last test lets
 * GameFrame::match build the map from a short run of frames and feeds that map to the tile
 * processor.
 */
#include "render/ve64_interpolation_processors.h"

#include <gtest/gtest.h>

#include <vector>

#include "hle/ve64_game_frame.h"
#include "test_support/fake_render_device.h"
#include "test_support/workload_builder.h"

namespace {

using hlslpp::float4x4;
using test_support::FakeRenderDevice;

// The offset sits in the fourth row, so these matrices act on row vectors: translation(4, 8,
// 12)[3] is (4, 8, 12, 1).
float4x4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
float4x4 scale(float s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

// Reads back the upload side of the pair. The count comes from the caller, so it has to match the
// number of elements that were uploaded.
template <typename T> std::vector<T> uploaded(const VE64::BufferPair& pair, size_t count) {
    return test_support::mappedElements<T>(pair.uploadBuffer.get(), count);
}

// The fatal size check keeps the loop from indexing past the shorter list. It leaves this helper
// alone, so the calling test goes on to its next statement.
void expectMatrices(const std::vector<float4x4>& actual, const std::vector<float4x4>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t m = 0; m < actual.size(); m++) {
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                EXPECT_FLOAT_EQ(actual[m][r][c], expected[m][r][c]) << "matrix " << m << " [" << r << "][" << c << "]";
            }
        }
    }
}

// Worked by hand, scale(4) gives 0.25 on the first three diagonal entries, and translation(4, 8,
// 12) gives -4, -8, -12 in the last column of the first three rows.
float4x4 inverseTranspose(const float4x4& m) { return hlslpp::transpose(hlslpp::inverse(m)); }

// Workload 0 is the current frame's, workload 1 the previous frame's.
class InterpolationTest : public ::testing::Test {
protected:
    // The current frame has three transforms and the previous one two, so at least one current
    // transform has no partner. The frames hold indices into the workloads vector, not the
    // workloads themselves.
    void SetUp() override {
        transforms.setup(&worker);
        tiles.setup(&worker);
        previous().drawData.worldTransforms = {translation(0, 0, 0), scale(2)};
        current().drawData.worldTransforms = {translation(4, 8, 12), scale(4), translation(1, 1, 1)};
        frame.workloads = {0};
        prevFrame.workloads = {1};
    }
    VE64::Workload& current() { return workloads[0]; }
    VE64::Workload& previous() { return workloads[1]; }
    // The weights go in as current first, then previous. The first one steers the interpolated
    // transforms and the tiles, the second one the list of previous transforms. Without a previous
    // frame the processors get a null pointer in its place.
    VE64::InterpolationParams params(float cur, float prev, bool withPrevious = true) {
        return {&worker, workloads, &frame, withPrevious ? &prevFrame : nullptr, cur, prev};
    }
    VE64::GameFrameMap::WorkloadMap& map() { return frame.gameFrameMap.workloadMaps[0]; }
    // A body that blends translation and basis entries (it holds no decompositions yet).
    static VE64::GameFrameMap::TransformMap moving(uint32_t prevIndex) {
        VE64::GameFrameMap::TransformMap entry;
        entry.rigidBody.linear = true;
        entry.rigidBody.angular = true;
        entry.prevIndex = prevIndex;
        entry.matched = true;
        return entry;
    }
    // The pairing is crossed, so taking the partner by position instead of by prevIndex would give
    // transform 0 the wrong previous matrix and fail the tests.
    void match() {
        map().valid = true;
        map().prevWorkloadIndex = 1;
        // Transform 0 matches previous 1, transform 1 previous 0, transform 2 nothing.
        map().transformMaps = {moving(1), moving(0), {}};
    }

    // The device is declared ahead of the worker and the processors because they are set up with
    // pointers to it or to the worker. Members are destroyed in reverse order, so the device goes
    // last.
    FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    std::vector<VE64::Workload> workloads = std::vector<VE64::Workload>(2);
    VE64::GameFrame frame;
    VE64::GameFrame prevFrame;
    VE64::TransformProcessor transforms;
    VE64::TileProcessor tiles;
};

// Both runs have to end alike: a previous frame whose map was never filled in, and no previous
// frame at all. The blended lists stay empty, and upload then falls back to the plain world
// transforms for both buffers.
TEST_F(InterpolationTest, AnUnmatchedWorkloadUploadsItsTransformsAsBothLists) {
    const std::vector<float4x4> world = current().drawData.worldTransforms;
    for (const bool withPrevious : {true, false}) {
        SCOPED_TRACE(withPrevious ? "unmatched" : "no previous frame");
        transforms.process(params(0.5f, 0.25f, withPrevious));
        const VE64::DrawData& data = current().drawData;
        EXPECT_TRUE(data.interpolatedWorldTransforms.empty());
        EXPECT_TRUE(data.prevWorldTransforms.empty());
        expectMatrices(data.invTWorldTransforms,
                       {inverseTranspose(world[0]), inverseTranspose(world[1]), inverseTranspose(world[2])});
        transforms.upload(params(0.5f, 0.25f, withPrevious));
        // The upload buffers are read only once the uploader has finished.
        transforms.bufferUploader->wait();
        const VE64::DrawBuffers& buffers = current().drawBuffers;
        expectMatrices(uploaded<float4x4>(buffers.buffers[uint32_t(VE64::DrawDataList::WorldTransforms)], 3), world);
        expectMatrices(uploaded<float4x4>(buffers.prevWorldTransforms, 3), world);
        expectMatrices(uploaded<float4x4>(buffers.invTWorldTransforms, 3), data.invTWorldTransforms);
    }
}

// Weights of 1 and 0 pick one side exactly. At a current weight of 0, transform 0, translation(4,
// 8, 12), becomes previous matrix 1, scale(2), while transform 2 has no partner and keeps its own
// matrix at both ends.
TEST_F(InterpolationTest, MatchedTransformsBlendBetweenThePreviousAndCurrentFrame) {
    match();
    const std::vector<float4x4>& prev = previous().drawData.worldTransforms;
    const std::vector<float4x4>& cur = current().drawData.worldTransforms;
    transforms.process(params(1.0f, 0.0f));
    const VE64::DrawData& data = current().drawData;
    expectMatrices(data.interpolatedWorldTransforms, {cur[0], cur[1], cur[2]});
    expectMatrices(data.prevWorldTransforms, {prev[1], prev[0], cur[2]});
    expectMatrices(data.invTWorldTransforms,
                   {inverseTranspose(cur[0]), inverseTranspose(cur[1]), inverseTranspose(cur[2])});

    // The same workload is processed again with the weights swapped. The lists must be replaced,
    // not appended to, so they still hold three entries, and the inverse transposes now follow the
    // previous matrices.
    transforms.process(params(0.0f, 1.0f));
    expectMatrices(data.interpolatedWorldTransforms, {prev[1], prev[0], cur[2]});
    expectMatrices(data.prevWorldTransforms, {cur[0], cur[1], cur[2]});
    expectMatrices(data.invTWorldTransforms,
                   {inverseTranspose(prev[1]), inverseTranspose(prev[0]), inverseTranspose(cur[2])});

    transforms.upload(params(0.0f, 1.0f));
    transforms.bufferUploader->wait();
    expectMatrices(uploaded<float4x4>(current().drawBuffers.buffers[uint32_t(VE64::DrawDataList::WorldTransforms)], 3),
                   data.interpolatedWorldTransforms);
    expectMatrices(uploaded<float4x4>(current().drawBuffers.prevWorldTransforms, 3), data.prevWorldTransforms);
}

TEST_F(InterpolationTest, BodiesPastThePreviousListCountAsUnmatched) {
    match();
    // Index 7 lies beyond the two previous transforms, and transforms 1 and 2 have no entry at
    // all. With both weights at 0 an accepted match would show up as a previous matrix, so getting
    // the current ones back proves the fallback.
    map().transformMaps = {moving(7)};
    transforms.process(params(0.0f, 0.0f));
    const std::vector<float4x4>& cur = current().drawData.worldTransforms;
    expectMatrices(current().drawData.interpolatedWorldTransforms, cur);
    expectMatrices(current().drawData.prevWorldTransforms, cur);
}

interop::RDPTile tile(float uls, float ult, float lrs, float lrt) {
    interop::RDPTile t;
    t.fmt = 2;
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    return t;
}

TEST_F(InterpolationTest, MatchedTilesBlendTheirRectanglesAtTheCurrentWeight) {
    current().drawData.rdpTiles = {tile(8, 16, 24, 32), tile(1, 2, 3, 4)};
    // The previous rectangle was (0, 4, 8, 12).
    VE64::GameFrameMap::TileMap previousRect{{8, 12, 16, 20}, {}, true};
    const struct {
        const char* name;
        bool workloadMatched;
        bool tileMatched;
        float weight;
        interop::RDPTile expected;
    } cases[] = {
        {"weight 1 gives the current rectangle", true, true, 1.0f, tile(8, 16, 24, 32)},
        {"weight 0 gives the previous one", true, true, 0.0f, tile(0, 4, 8, 12)},
        {"half way", true, true, 0.5f, tile(4, 10, 16, 22)},
        {"an unmatched tile keeps its rectangle", true, false, 0.5f, tile(8, 16, 24, 32)},
        {"an unmatched workload keeps its tiles", false, true, 0.5f, tile(8, 16, 24, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one workload, so validity and both tile entries are written anew each
        // time and nothing carries over from the case before.
        map().valid = c.workloadMatched;
        map().prevWorkloadIndex = 1;
        map().tileMaps = {previousRect, {}};
        map().tileMaps[0].matched = c.tileMatched;
        tiles.process(params(c.weight, 0.0f));
        tiles.upload(params(c.weight, 0.0f));
        tiles.bufferUploader->wait();
        const auto& result = current().drawData.interpolatedTiles;
        ASSERT_EQ(result.size(), 2u);
        const std::vector<interop::RDPTile> sent =
            uploaded<interop::RDPTile>(current().drawBuffers.interpolatedTiles, 2);
        ASSERT_EQ(sent.size(), 2u);
        // The list left by process and the uploaded copy must both hold the blend. The format
        // check shows that a field outside the rectangle survives it.
        for (const interop::RDPTile& t : {result[0], sent[0]}) {
            EXPECT_EQ(t.fmt, 2);
            EXPECT_FLOAT_EQ(t.uls, c.expected.uls);
            EXPECT_FLOAT_EQ(t.ult, c.expected.ult);
            EXPECT_FLOAT_EQ(t.lrs, c.expected.lrs);
            EXPECT_FLOAT_EQ(t.lrt, c.expected.lrt);
        }
        // The second tile has no match in any case.
        EXPECT_FLOAT_EQ(sent[1].lrt, 4.0f);
    }
}

// The tile entries as the matching of two game frames leaves them, blended by the
// processor: a scroll that starts, changes speed or runs through the wrap of a masked
// tile goes from exactly the previous rectangle at weight 0 to the current one at 1.
TEST(TileInterpolation, MatchedScrollsBlendFromThePreviousRectangleToTheCurrentOne) {
    // In the wrap case the last step goes from 24 to 0, which continues the scroll to 32 with a
    // period of 32. The previous value is therefore 24 - 32 = -8, the step stays 8, and the
    // half-way value is -4 instead of 12.
    const struct {
        const char* name;
        std::vector<float> s; // upper-left S of each game frame
        float previous;       // the last frame's previous S, unwrapped
    } cases[] = {
        {"a scroll that starts", {0, 4}, 0},
        {"a scroll that speeds up", {0, 4, 12}, 4},
        {"a scroll that slows down", {0, 8, 12}, 8},
        {"a scroll through the wrap of a mask of 8 texels", {8, 16, 24, 0}, -8},
    };
    FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    VE64::BufferUploader uploader{&device};
    VE64::TileProcessor tiles;
    tiles.setup(&worker);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VE64::Workload> ring(VE64::WorkloadRingSize);
        VE64::GameFrame frames[2];
        for (size_t k = 0; k < c.s.size(); k++) {
            // Two slots and two frames take turns, so the frame before the present one is still
            // intact when it is matched against.
            const uint32_t slot = uint32_t(k % 2);
            test_support::WorkloadBuilder b(ring[slot]);
            // With this projection, w is -z, so the body placed at z = -10 below gets a positive w
            // of 10.
            b.camera(float4x4::identity(), float4x4(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0));
            const uint32_t t = b.world(translation(0, 0, -10));
            interop::RDPTile rdpTile = tile(c.s[k], 0, c.s[k] + 32, 32);
            rdpTile.masks = 8;
            const uint32_t first = b.tile(rdpTile);
            b.call(test_support::WorkloadBuilder::drawing(uint16_t(t), uint16_t(t)), first, 1);
            bool uploads = false, tilesChanged = false, lookAts = false;
            // The frame must know its workload before match can compare it. In the first round the
            // other frame is still empty, so there is nothing to match.
            frames[k % 2].set(ring, &slot, 1);
            frames[k % 2].match(&worker, ring, frames[(k + 1) % 2], &uploader, uploads, tilesChanged, lookAts);
            uploader.wait();
        }
        // Two or four positions end in slot 1, three in slot 0. Frame and workload share that
        // number, so it also indexes the workload map.
        const size_t last = (c.s.size() - 1) % 2;
        ASSERT_TRUE(frames[last].gameFrameMap.workloadMaps[last].tileMaps.at(0).matched);
        const float current = c.s.back();
        for (const float weight : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(weight);
            tiles.process({&worker, ring, &frames[last], &frames[1 - last], weight, 0.0f});
            const interop::RDPTile& blended = ring[last].drawData.interpolatedTiles.at(0);
            const float expected = c.previous + (current - c.previous) * weight;
            EXPECT_FLOAT_EQ(blended.uls, expected);
            EXPECT_FLOAT_EQ(blended.lrs, expected + 32);
            EXPECT_FLOAT_EQ(blended.ult, 0.0f);
        }
    }
}

} // namespace
