// The CPU halves of frame interpolation, run by the workload thread for a displayed frame
// that lies between the previous game frame and the current one: world transforms matched
// with the previous frame move along their rigid bodies to the current and to the
// previous display weight (with the inverse transposes of the former), texture tiles
// matched with the previous frame step back along their deltas, and the results are
// uploaded for the GPU passes.
//
// Threads: the workload thread only; the uploads are copied by each processor's uploader,
// which the workload thread waits for before it draws.
#pragma once

#include <memory>
#include <vector>

#include "hle/ve64_game_frame.h"
#include "hle/ve64_workload.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_render_worker.h"

namespace VE64 {

class TransformProcessor {
public:
    using ProcessParams = InterpolationParams;

    // Makes the uploader on the worker's device (replacing any previous one).
    void setup(RenderWorker* worker);
    // Per workload of the current frame: the interpolated, previous-weight and
    // inverse-transposed world transforms; a workload without a match gets only the
    // inverse transposes.
    void process(const ProcessParams& params);
    // Uploads the three lists per workload (a workload without a match uploads its world
    // transforms as both blended lists).
    void upload(const ProcessParams& params);

    std::unique_ptr<BufferUploader> bufferUploader;
    std::vector<BufferUploader::Upload> uploads;
};

class TileProcessor {
public:
    using ProcessParams = InterpolationParams;

    void setup(RenderWorker* worker);
    // Per workload of the current frame: its tiles, with the rectangles of the tiles
    // matched with the previous frame blended at the current weight.
    void process(const ProcessParams& params);
    void upload(const ProcessParams& params);

    std::unique_ptr<BufferUploader> bufferUploader;
    std::vector<BufferUploader::Upload> uploads;
};

} // namespace VE64
