/*
 * Runs the RSP and world vertex processors on a fake device and checks which vertices they send to
 * the GPU. process works out the range of vertices not yet computed, sets the bindings and moves
 * the computed counts of the output buffers forward; recordCommandList then records the dispatches
 * and push constants for that range. Each process call therefore comes before the recording that
 * belongs to it. Resetting the output buffers makes the next process call start again from vertex
 * 0.
 */
#include "render/ve64_rsp_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_support/fake_render_device.h"

namespace {

using test_support::FakeRenderCommandList;
using test_support::FakeRenderDevice;

// A workload on the recording device whose draw buffers carry the views the uploader
// gives them, with room in the output buffers for the vertices the test adds.
class VertexPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test records with a
        // library that failed to load its shaders.
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, &device));
        using F = ruzid::RenderFormat;
        using L = VE64::DrawDataList;
        // Lists with no format get a buffer without formatted views. The order of the formats
        // matters for NormColBytes: the unsigned view comes first and the signed one second, and a
        // test below removes the second to take the normals away.
        const struct {
            L list;
            std::vector<F> formats;
        } lists[] = {{L::PosFloats, {F::R32_FLOAT}},
                     {L::VelFloats, {F::R32_FLOAT}},
                     {L::TcFloats, {F::R32_FLOAT}},
                     {L::TcVelFloats, {F::R32_FLOAT}},
                     {L::NormColBytes, {F::R8_UINT, F::R8_SINT}},
                     {L::ViewProjIndices, {F::R16_UINT}},
                     {L::WorldIndices, {F::R16_UINT}},
                     {L::FogIndices, {F::R16_UINT}},
                     {L::LightIndices, {F::R16_UINT}},
                     {L::LightCounts, {F::R8_UINT}},
                     {L::LookAtIndices, {F::R16_UINT}},
                     {L::ModifyPosUints, {F::R32_UINT}},
                     {L::RspViewports, {}},
                     {L::RspFog, {}},
                     {L::RspLights, {}},
                     {L::RspLookAt, {}},
                     {L::ViewProjTransforms, {}},
                     {L::WorldTransforms, {}}};
        for (const auto& entry : lists) {
            VE64::BufferPair& pair = workload.drawBuffers[entry.list];
            pair.buffer = device.createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(256));
            for (F format : entry.formats) {
                pair.views.push_back(pair.buffer->createBufferFormattedView(format));
            }
        }
        for (VE64::BufferPair* pair :
             {&workload.drawBuffers.prevWorldTransforms, &workload.drawBuffers.invTWorldTransforms}) {
            pair->buffer = device.createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(256));
        }
        // The index list is filled just long enough to size the output buffers and is then
        // emptied, so each test starts without vertices. The largest test reaches 65 + 64 = 129
        // vertices, well within 256.
        workload.drawData.viewProjIndices.resize(256);
        workload.updateOutputBuffers(&worker);
        workload.drawData.viewProjIndices.clear();
    }

    // Growing the world index list is enough to add vertices here: the ranges the tests expect
    // follow its length.
    void addVertices(size_t count) {
        workload.drawData.worldIndices.resize(workload.drawData.worldIndices.size() + count);
    }

    // What one recording of the processor puts on the list: dispatches and pushed bytes.
    struct Recorded {
        std::vector<std::string> dispatches;
        std::vector<std::vector<uint8_t>> pushes;
    };
    template <typename Processor> Recorded record(Processor& processor) {
        auto* list = dynamic_cast<FakeRenderCommandList*>(worker.commandList.get());
        // The list keeps the push constants of earlier recordings, so the old count marks where
        // this recording's entries begin. The device log is simply cleared.
        const size_t pushed = list->pushConstants.size();
        device.log.clear();
        {
            // The inner scope ends the execution before the log is read.
            VE64::RenderWorkerExecution execution(&worker);
            processor.recordCommandList(&worker, &library, &workload.outputBuffers);
        }
        Recorded recorded;
        for (const std::string& line : device.log.calls()) {
            // The space after the name keeps out calls that merely begin with it. Cutting at the
            // name drops the prefix of the log line and leaves text such as "dispatch 2 1 1".
            if (line.find(".dispatch ") != std::string::npos) {
                recorded.dispatches.push_back(line.substr(line.find("dispatch")));
            }
        }
        recorded.pushes.assign(list->pushConstants.begin() + long(pushed), list->pushConstants.end());
        return recorded;
    }

    // A size mismatch is reported without stopping the test, and the copy takes the smaller of the
    // two sizes so that it cannot run past either side.
    template <typename CB> static CB constantsOf(const std::vector<uint8_t>& bytes) {
        CB cb;
        EXPECT_EQ(bytes.size(), sizeof(CB));
        std::memcpy(&cb, bytes.data(), std::min(bytes.size(), sizeof(CB)));
        return cb;
    }

    FakeRenderDevice device;
    test_support::FakeRenderInterface renderInterface;
    VE64::ShaderLibrary library{false, false};
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    VE64::Workload workload;
};

TEST_F(VertexPassTest, RSPProcessTakesOnlyNewVerticesInGroupsOf64) {
    VE64::RSPProcessor processor(&device);
    // Each modification takes two uints, so these four give a modifyCount of 2.
    workload.drawData.modifyPosUints = {0, 10, 3, 20}; // two modifications
    const VE64::RSPProcessor::ProcessParams params{
        &worker, &workload.drawData, &workload.drawBuffers, &workload.outputBuffers, 0.25f, 0.75f};
    const struct {
        const char* name;
        size_t added;
        bool reset;
        uint32_t start;
        uint32_t count;
        std::vector<std::string> dispatches;
    } steps[] = {
        {"65 new vertices", 65, false, 0, 65, {"dispatch 2 1 1", "dispatch 1 1 1"}},
        {"64 more", 64, false, 65, 64, {"dispatch 1 1 1", "dispatch 1 1 1"}},
        {"none new: only the modifications", 0, false, 129, 0, {"dispatch 1 1 1"}},
        {"after a reset, all again", 0, true, 0, 129, {"dispatch 3 1 1", "dispatch 1 1 1"}},
    };
    // The steps build on one another: each starts where the computed vertices ended. The group
    // count is rounded up, so 65 vertices need 2 groups, 64 need 1, and the 129 after the reset
    // need 3. The modifications are dispatched again in every step.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        addVertices(step.added);
        if (step.reset) {
            workload.resetRSPOutputBuffers();
        }
        processor.process(params);
        EXPECT_EQ(processor.processCB.vertexStart, step.start);
        EXPECT_EQ(processor.processCB.vertexCount, step.count);
        const Recorded recorded = record(processor);
        EXPECT_EQ(recorded.dispatches, step.dispatches);
        ASSERT_EQ(recorded.pushes.size(), step.dispatches.size());
        // With no new vertices the vertex pass pushes nothing, and the first entry would be the
        // modification constants, which have another layout.
        if (step.count > 0) {
            const auto cb = constantsOf<interop::RSPProcessCB>(recorded.pushes[0]);
            EXPECT_EQ(cb.vertexStart, step.start);
            EXPECT_EQ(cb.vertexCount, step.count);
            EXPECT_EQ(cb.prevFrameWeight, 0.25f);
            EXPECT_EQ(cb.curFrameWeight, 0.75f);
        }
        EXPECT_EQ(constantsOf<interop::RSPModifyCB>(recorded.pushes.back()).modifyCount, 2u);
        // The counts are in bytes, 16 per vertex for screen positions and 8 for texture
        // coordinates. After 129 vertices they stand at 2064 and 1032, and a step without new
        // vertices leaves them there.
        EXPECT_EQ(workload.outputBuffers.buffers[VE64::OutputBuffers::RspScreenPos].computedCount,
                  (step.start + step.count) * 16);
        EXPECT_EQ(workload.outputBuffers.buffers[VE64::OutputBuffers::RspTexcoords].computedCount,
                  (step.start + step.count) * 8);
    }
}

TEST_F(VertexPassTest, RSPProcessBindsTheNormalViewOnlyWhenTheBufferHasIt) {
    VE64::RSPProcessor processor(&device);
    addVertices(4);
    const VE64::RSPProcessor::ProcessParams params{
        &worker, &workload.drawData, &workload.drawBuffers, &workload.outputBuffers, 0.0f, 1.0f};
    // Finds the view last bound to a slot, since a later call overwrites an earlier one. The space
    // after the index keeps slot 1 from matching slot 12. The result stays empty if the slot was
    // not set.
    const auto bindingView = [&](uint32_t index) {
        std::string view;
        for (const std::string& line : device.log.calls()) {
            if (line.find(".setBuffer " + std::to_string(index) + " ") != std::string::npos) {
                view = line.substr(line.find("view=") + 5);
            }
        }
        return view;
    };
    device.log.clear();
    processor.process(params);
    EXPECT_NE(bindingView(processor.processSet->srcNorm), "-");

    // Dropping the second view leaves the colours alone. The reset makes the four vertices count
    // as new again, and the cleared log hides the bindings of the first run.
    workload.drawBuffers[VE64::DrawDataList::NormColBytes].views.resize(1);
    workload.resetRSPOutputBuffers();
    device.log.clear();
    processor.process(params);
    EXPECT_EQ(bindingView(processor.processSet->srcNorm), "-");
    EXPECT_NE(bindingView(processor.processSet->srcCol), "-");
}

TEST_F(VertexPassTest, VertexProcessorPushesPrevThenCurAndCoversEveryVertexAfterAReset) {
    VE64::VertexProcessor processor(&device);
    // These parameters take the current weight before the previous one, the reverse of the RSP
    // processor's. The constants checked below show which is which: 0.75 is current and 0.25
    // previous.
    VE64::VertexProcessor::ProcessParams params{
        &worker, &workload.drawData, &workload.drawBuffers, &workload.outputBuffers, 0.75f, 0.25f};
    addVertices(100);
    processor.process(params);
    Recorded recorded = record(processor);
    // 100 vertices fill one group of 64 and part of a second.
    EXPECT_EQ(recorded.dispatches, std::vector<std::string>{"dispatch 2 1 1"});
    ASSERT_EQ(recorded.pushes.size(), 1u);
    const auto cb = constantsOf<interop::RSPWorldCB>(recorded.pushes[0]);
    EXPECT_EQ(cb.vertexCount, 100u);
    EXPECT_EQ(cb.prevFrameWeight, 0.25f);
    EXPECT_EQ(cb.curFrameWeight, 0.75f);

    // No vertices were added since the last call, so the range is empty and nothing is dispatched.
    processor.process(params);
    EXPECT_TRUE(record(processor).dispatches.empty());

    workload.resetWorldOutputBuffers();
    processor.process(params);
    EXPECT_EQ(processor.worldCB.vertexStart, 0u);
    EXPECT_EQ(processor.worldCB.vertexCount, 100u);
    // Process alone moves the count forward, without a recording: 100 vertices at 16 bytes each.
    EXPECT_EQ(workload.outputBuffers.buffers[VE64::OutputBuffers::WorldVel].computedCount, 1600u);
    // The RSP outputs are not the world pass's.
    EXPECT_EQ(workload.outputBuffers.buffers[VE64::OutputBuffers::RspScreenPos].computedCount, 0u);
}

} // namespace
