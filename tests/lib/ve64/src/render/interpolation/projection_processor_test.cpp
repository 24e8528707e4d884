/*
 * Runs the projection and look-at processors on small hand-built workloads and compares the
 * matrices and vectors they write with values worked out by hand. A builder fills a ring slot, the
 * slot is described as a game frame and, where interpolation is tested, matched against the
 * previous frame. Only then does a processor run, writing into the current slot's draw data, and
 * its upload step sends the result to that slot's draw buffers. Both processors, the uploader and
 * the ring share one fake device and worker.
 */
#include "render/ve64_projection_processor.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support/fake_render_device.h"
#include "test_support/workload_builder.h"

namespace {

using hlslpp::float3;
using hlslpp::float4x4;
using test_support::WorkloadBuilder;
using VE64::FixedRect;
using VE64::GameFrame;
using VE64::TransformGroup;

// A view matrix that differs between cameras only in its x offset, so an interpolated camera can
// be read off as one number: halfway from at(0) to at(10) is at(5).
float4x4 at(float x) { return VE64::matrixTranslation(float3(x, 0.0f, -10.0f)); }
// Vectors multiply from the left, so the first column feeds clip-space x and the fourth gives w =
// -z. The scales 1.5 and 2 make a 4:3 picture.
const float4x4 Perspective(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0);

// Compares element by element with a small tolerance, because the products and blends are
// floating-point results. The message names the row and column that differ.
void expectNear(const float4x4& actual, const float4x4& expected) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(actual[r][c], expected[r][c], 1e-5f) << "[" << r << "][" << c << "]";
        }
    }
}

// Reads back what an upload wrote, from the upload half of the buffer pair. The uploader must have
// been waited for first, or the data may not be there yet.
template <typename T> std::vector<T> uploaded(const VE64::BufferPair& pair, size_t count) {
    return test_support::mappedElements<T>(pair.uploadBuffer.get(), count);
}

// Slot 0 holds the previous game frame's workload, slot 1 the current one's.
class CameraPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        projections.setup(&worker);
        lookAts.setup(&worker);
    }
    // The frame has to be set from its ring slot before it can be matched. With no earlier frame
    // the match is left out, and the three flags it reports are not used here. Waiting on the
    // uploader finishes the match's own uploads before a processor runs.
    void describe(GameFrame& frame, uint32_t slot, const GameFrame* before) {
        frame.set(ring, &slot, 1);
        if (before != nullptr) {
            bool submitted, tilesChanged, lookAtsMatched;
            frame.match(&worker, ring, *before, &matchUploader, submitted, tilesChanged, lookAtsMatched);
            matchUploader.wait();
        }
    }
    // The two weights place the current and the previous output between the game frames, 0 being
    // the previous game frame and 1 the current one. An aspect scale of 4/3 asks for an output a
    // third wider.
    VE64::ProjectionProcessor::ProcessParams params(float cur, float prev, bool withPrevious) {
        VE64::ProjectionProcessor::ProcessParams p;
        p.worker = &worker;
        p.workloads = ring;
        p.curFrame = &curFrame;
        p.prevFrame = withPrevious ? &prevFrame : nullptr;
        p.curFrameWeight = cur;
        p.prevFrameWeight = prev;
        p.aspectRatioScale = 4.0f / 3.0f;
        return p;
    }
    VE64::DrawData& current() { return ring[1].drawData; }

    // The device is declared first because the worker and the uploader keep its address, and
    // members are destroyed in reverse order.
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    VE64::BufferUploader matchUploader{&device};
    std::vector<VE64::Workload> ring = std::vector<VE64::Workload>(VE64::WorkloadRingSize);
    GameFrame prevFrame;
    GameFrame curFrame;
    VE64::ProjectionProcessor projections;
    VE64::LookAtProcessor lookAts;
};

TEST_F(CameraPassTest, WideCamerasAreNarrowedForAWiderOutput) {
    const struct {
        const char* name;
        uint8_t aspect;
        FixedRect scissor; // of the projection and of the pair
        uint16_t origin;
        float expected;
    } cases[] = {
        {"forced", 2, WorkloadBuilder::fullScreen(), 2048, 0.75f},
        {"automatic, full width and wide", 0, WorkloadBuilder::fullScreen(), 2048, 0.75f},
        {"automatic, with an alignment origin", 0, WorkloadBuilder::fullScreen(), 1024, 1.0f},
        {"automatic, taller than wide", 0, FixedRect(0, 0, 400, 960), 2048, 1.0f},
        {"off", 1, WorkloadBuilder::fullScreen(), 2048, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadBuilder b(ring[1]);
        TransformGroup::Settings settings;
        settings.aspect = c.aspect;
        b.pair().scissorRect = c.scissor;
        const uint32_t t = b.camera(at(0), Perspective, VE64::Projection::Perspective,
                                    b.group(TransformGroup::NoGroup, settings), c.scissor);
        // The origin is written after the camera is added, since only then is its transform index
        // known.
        b.data().viewportOrigins[t] = c.origin;
        describe(curFrame, 1, nullptr);
        projections.process(params(1.0f, 0.0f, false));
        float4x4 expected = Perspective;
        // Only the first column changes, so x shrinks while y, depth and w stay the same.
        for (int r = 0; r < 4; r++) {
            expected[r][0] *= c.expected;
        }
        expectNear(current().modProjTransforms[t], expected);
        // With no previous frame, the previous projection gets the same narrowing as the current
        // one; otherwise the two would disagree about a still camera.
        expectNear(current().prevProjTransforms[t], expected);
        expectNear(current().modViewProjTransforms[t], hlslpp::mul(at(0), expected));
    }

    // A scissor narrower than the pair's keeps the camera.
    WorkloadBuilder b(ring[1]);
    const uint32_t t = b.camera(at(0), Perspective, VE64::Projection::Perspective, 0, FixedRect(0, 0, 640, 960));
    describe(curFrame, 1, nullptr);
    projections.process(params(1.0f, 0.0f, false));
    expectNear(current().modProjTransforms[t], Perspective);
}

TEST_F(CameraPassTest, AProjectionWithoutScissorKeepsTheRecordedMatrices) {
    WorkloadBuilder b(ring[1]);
    TransformGroup::Settings settings;
    // The setting that forces narrowing in the test above is used on purpose, so that only the
    // empty scissor can be what keeps the matrix unchanged.
    settings.aspect = 2;
    const uint32_t t =
        b.camera(at(0), Perspective, VE64::Projection::Perspective, b.group(TransformGroup::NoGroup, settings), {});
    // A recorded view-projection that is not the product, so a recomputed one shows.
    b.data().viewProjTransforms[t] = float4x4::identity();
    describe(curFrame, 1, nullptr);
    projections.process(params(1.0f, 0.0f, false));
    expectNear(current().modProjTransforms[t], Perspective);
    expectNear(current().modViewProjTransforms[t], float4x4::identity());
}

TEST_F(CameraPassTest, MatchedCamerasAreInterpolatedAndUploaded) {
    TransformGroup::Settings noAspect;
    // Aspect adjustment is switched off so that the projection stays equal to the recorded one and
    // only the view moves.
    noAspect.aspect = 1;
    WorkloadBuilder prev(ring[0]);
    prev.camera(at(0), Perspective, VE64::Projection::Perspective, prev.group(TransformGroup::NoGroup, noAspect));
    describe(prevFrame, 0, nullptr);
    WorkloadBuilder cur(ring[1]);
    const uint32_t t =
        cur.camera(at(10), Perspective, VE64::Projection::Perspective, cur.group(TransformGroup::NoGroup, noAspect));
    describe(curFrame, 1, &prevFrame);

    // The camera goes from x = 0 to x = 10, so weight 0.5 gives 5 for the current view and weight
    // 0.25 gives 2.5 for the previous one.
    projections.process(params(0.5f, 0.25f, true));
    // This is a reference into the ring slot, so the checks further down see the results of the
    // later process calls too.
    const VE64::DrawData& d = current();
    expectNear(d.modViewTransforms[t], at(5));
    expectNear(d.prevViewTransforms[t], at(2.5f));
    expectNear(d.modProjTransforms[t], Perspective);
    expectNear(d.modViewProjTransforms[t], hlslpp::mul(at(5), Perspective));
    expectNear(d.prevViewProjTransforms[t], hlslpp::mul(at(2.5f), Perspective));
    projections.upload(params(0.5f, 0.25f, true));
    projections.uploader->wait();
    // Reading t + 1 matrices makes index t the last one, the camera under test.
    const auto sent = uploaded<float4x4>(ring[1].drawBuffers[VE64::DrawDataList::ViewProjTransforms], t + 1);
    ASSERT_EQ(sent.size(), t + 1);
    expectNear(sent[t], d.modViewProjTransforms[t]);

    // Without a previous frame the camera is the current one, still uploaded.
    projections.process(params(0.5f, 0.25f, false));
    expectNear(d.modViewTransforms[t], at(10));
    expectNear(d.prevViewTransforms[t], at(10));
    projections.upload(params(0.5f, 0.25f, false));
    projections.uploader->wait();
    const auto unmatched = uploaded<float4x4>(ring[1].drawBuffers[VE64::DrawDataList::ViewProjTransforms], t + 1);
    ASSERT_EQ(unmatched.size(), t + 1);
    expectNear(unmatched[t], hlslpp::mul(at(10), Perspective));

    // The free camera replaces the scene's camera and is not interpolated.
    ring[1].debuggerCamera.setEnabled(true);
    ring[1].debuggerCamera.viewMatrix = at(42);
    ring[1].debuggerCamera.projMatrix = Perspective;
    // A previous frame and fractional weights are still passed, so a blend with the scene's
    // cameras would move the result away from 42.
    projections.process(params(0.5f, 0.25f, true));
    expectNear(d.modViewTransforms[t], at(42));
    expectNear(d.prevViewTransforms[t], at(42));
}

TEST_F(CameraPassTest, LookAtsMoveBackAlongTheirDeltaByTheRemainingWeight) {
    WorkloadBuilder prev(ring[0]);
    prev.camera(at(0), Perspective);
    prev.lookAtCall(WorkloadBuilder::drawing(1, 0), prev.lookAt(float3(1, 0, 0), float3(0, 1, 0)));
    describe(prevFrame, 0, nullptr);
    WorkloadBuilder cur(ring[1]);
    cur.camera(at(0), Perspective);
    const uint32_t k = cur.lookAt(float3(0, 1, 0), float3(0, 1, 0));
    cur.lookAtCall(WorkloadBuilder::drawing(1, 0), k);

    // Without a previous frame nothing is written or sent.
    describe(curFrame, 1, nullptr);
    lookAts.process(params(0.0f, 0.0f, false));
    lookAts.upload(params(0.0f, 0.0f, false));
    EXPECT_TRUE(current().interpLookAt.empty());
    EXPECT_EQ(ring[1].drawBuffers[VE64::DrawDataList::RspLookAt].uploadBuffer, nullptr);

    describe(curFrame, 1, &prevFrame);
    const struct {
        float weight;
        // The delta from previous to current is (-1, 1, 0). At weight 0.5 half of it is taken
        // back: (0, 1, 0) - (-0.5, 0.5, 0) = (0.5, 0.5, 0). The vector is not brought back to unit
        // length, and these values are exact in floating point, so plain equality works.
        float3 x;
    } cases[] = {{1.0f, float3(0, 1, 0)}, {0.0f, float3(1, 0, 0)}, {0.5f, float3(0.5f, 0.5f, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        lookAts.process(params(c.weight, 0.0f, true));
        lookAts.upload(params(c.weight, 0.0f, true));
        lookAts.uploader->wait();
        const auto sentLookAts =
            uploaded<interop::RSPLookAt>(ring[1].drawBuffers[VE64::DrawDataList::RspLookAt], k + 1);
        ASSERT_EQ(sentLookAts.size(), k + 1);
        // The processor's list and the uploaded copy are held to the same values, so a stale or
        // misplaced upload shows as well.
        for (const interop::RSPLookAt& l : {current().interpLookAt[k], sentLookAts[k]}) {
            EXPECT_EQ(l.x, c.x);
            EXPECT_EQ(l.y, float3(0, 1, 0));
        }
    }
}

} // namespace
