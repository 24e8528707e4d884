// The CPU passes that prepare the cameras of a displayed frame. The projection pass
// gives every projection of the current game frame the view and projection to draw
// with: the aspect-ratio correction for outputs wider than the game's, the developer
// tools' free camera when it is on, and, for a frame matched against the previous one,
// the camera interpolated at the frame's weight (and at the previous display frame's
// weight, for motion across display frames). The look-at pass interpolates the
// directions that reflection-mapped texture coordinates use. Both write only the
// current frame's workloads and upload whole lists, one upload per workload.
//
// Threads: the workload thread only. Uploads are copied by each processor's own
// uploader, which the workload thread waits for before the frame's command list runs.
#pragma once

#include <memory>
#include <vector>

#include "hle/ve64_game_frame.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_render_worker.h"

namespace VE64 {

class ProjectionProcessor {
public:
    struct ProcessParams : InterpolationParams {
        float aspectRatioScale = 1.0f; // output aspect over the game's
    };

    // Makes the uploader on the worker's device, replacing any previous one.
    void setup(RenderWorker* worker);
    void process(const ProcessParams& params);
    // Submits one upload of the drawn view-projections per workload, also when there
    // are none.
    void upload(const ProcessParams& params);

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;

private:
    void processScene(const ProcessParams& params, const GameScene& scene, uint32_t sceneIndex);
};

class LookAtProcessor {
public:
    using ProcessParams = InterpolationParams;

    void setup(RenderWorker* worker);
    // Only with a previous frame, and only for workloads matched against it.
    void process(const ProcessParams& params);
    // Submits only when a workload has something to send.
    void upload(const ProcessParams& params);

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> uploads;
};

} // namespace VE64
