// Fills a workload the way the renderer state records one, a few calls per record:
// one colour image, cameras (each opening a projection), transform groups, world
// transforms with their vertices, texture tiles, look-ats and game calls. Indices
// returned are the ones the records refer to each other by. Index 0 of every list is
// the seeded default the state starts from.
// Or, from an empty workload of the builder's own, laid out record by record as a
// reader of finished workloads sees them: pairs, projections and calls pushed as they
// are, and triangles given by their screen or raw vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_workload.h"

namespace test_support {

class WorkloadBuilder {
public:
    // A whole 320 x 240 screen in quarter pixels.
    static VE64::FixedRect fullScreen() { return {0, 0, 1280, 960}; }
    static constexpr uint32_t LookAtGeometry = 0x60000; // lighting and texture generation

    explicit WorkloadBuilder(VE64::Workload& workload, uint32_t colorAddress = 0x100000) : w(workload) {
        w.reset();
        w.addFramebufferPair(colorAddress, 0, 2, 320, 0);
        pair().scissorRect = fullScreen();
    }
    // A workload of the builder's own without any pair: the push calls below lay it out.
    WorkloadBuilder() : owned(std::make_unique<VE64::Workload>()), w(*owned) {
        w.fbPairs.clear();
        w.fbPairCount = 0;
    }

    VE64::FramebufferPair& pair() { return w.fbPairs[w.currentFramebufferPairIndex()]; }
    VE64::DrawData& data() { return w.drawData; }

    uint32_t group(uint32_t id, VE64::TransformGroup::Settings settings = {}) {
        data().transformGroups.push_back({id, settings});
        return uint32_t(data().transformGroups.size() - 1);
    }

    // A camera and the projection drawn with it; returns its transform index.
    uint32_t camera(const hlslpp::float4x4& view, const hlslpp::float4x4& proj,
                    VE64::Projection::Type type = VE64::Projection::Perspective, uint32_t groupIndex = 0,
                    VE64::FixedRect scissor = fullScreen()) {
        VE64::DrawData& d = data();
        const uint32_t t = uint32_t(d.viewTransforms.size());
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(proj);
        d.viewProjTransforms.push_back(hlslpp::mul(view, proj));
        d.viewProjTransformGroupIndices.push_back(groupIndex);
        interop::RSPViewport viewport;
        viewport.scale = interop::float3(160.0f, 120.0f, 511.0f);
        viewport.translate = interop::float3(160.0f, 120.0f, 511.0f);
        d.rspViewports.push_back(viewport);
        d.viewportOrigins.push_back(2048);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
        const uint32_t j = pair().changeProjection(t, type);
        pair().projections[j].scissorRect = scissor;
        return t;
    }

    // A world transform with vertices (3 position floats and 2 texcoord floats each);
    // returns its index.
    uint32_t world(const hlslpp::float4x4& m, uint32_t groupIndex = 0, const std::vector<float>& positions = {},
                   const std::vector<float>& texcoords = {}) {
        VE64::DrawData& d = data();
        const uint32_t i = uint32_t(d.worldTransforms.size());
        d.worldTransforms.push_back(m);
        d.worldTransformGroupIndices.push_back(groupIndex);
        d.worldTransformVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        d.worldTransformSegmentedAddresses.push_back(0);
        d.worldTransformPhysicalAddresses.push_back(0);
        const size_t count = positions.size() / 3;
        for (size_t v = 0; v < count; v++) {
            d.worldIndices.push_back(uint16_t(i));
            d.lookAtIndices.push_back(0);
            for (int k = 0; k < 3; k++) {
                d.posFloats.push_back(positions[3 * v + k]);
                d.velFloats.push_back(0.0f);
            }
            for (int k = 0; k < 2; k++) {
                d.tcFloats.push_back(2 * v + k < texcoords.size() ? texcoords[2 * v + k] : 0.0f);
                d.tcVelFloats.push_back(0.0f);
            }
        }
        return i;
    }

    uint32_t tile(const interop::RDPTile& tile, uint64_t textureHash = 0) {
        data().rdpTiles.push_back(tile);
        VE64::DrawCallTile callTile;
        callTile.tmemHashOrID = textureHash;
        data().callTiles.push_back(callTile);
        return uint32_t(data().rdpTiles.size() - 1);
    }

    uint32_t lookAt(hlslpp::float3 x, hlslpp::float3 y) {
        data().rspLookAt.push_back({x, y});
        return uint32_t(data().rspLookAt.size() - 1);
    }

    // A call drawing with world transforms min to max (none when min > max).
    static VE64::GameCall drawing(uint16_t minWorld, uint16_t maxWorld, uint32_t triangles = 1) {
        VE64::GameCall call;
        call.callDesc.minWorldMatrix = minWorld;
        call.callDesc.maxWorldMatrix = maxWorld;
        call.callDesc.triangleCount = triangles;
        call.callDesc.scissorRect = fullScreen();
        return call;
    }
    // Adds the call to the last projection, sampling the tiles first .. first + count - 1.
    void call(VE64::GameCall call, uint32_t firstTile = 0, uint32_t tileCount = 0) {
        call.callDesc.tileIndex = firstTile;
        call.callDesc.tileCount = tileCount;
        call.faceIndicesStart = uint32_t(data().faceIndices.size());
        pair().addGameCall(call);
    }
    // Adds a lit, texture-generating call whose first face names a vertex of look-at
    // record `record`.
    void lookAtCall(VE64::GameCall call, uint32_t record) {
        VE64::DrawData& d = data();
        call.callDesc.geometryMode |= LookAtGeometry;
        call.faceIndicesStart = uint32_t(d.faceIndices.size());
        d.faceIndices.push_back(uint32_t(d.lookAtIndices.size()));
        d.lookAtIndices.push_back(uint16_t((record << 2) | 1));
        d.worldIndices.push_back(0);
        d.posFloats.insert(d.posFloats.end(), {0, 0, 0});
        d.velFloats.insert(d.velFloats.end(), {0, 0, 0});
        d.tcFloats.insert(d.tcFloats.end(), {0, 0});
        d.tcVelFloats.insert(d.tcVelFloats.end(), {0, 0});
        pair().addGameCall(call);
    }
    // A rectangle projection over the whole screen holding one fill of it in a 16-bit
    // colour, as the state records a fill-mode rectangle.
    void fill(uint16_t color) {
        VE64::FramebufferPair& p = pair();
        p.drawColorRect = fullScreen();
        p.projections[p.changeProjection(0, VE64::Projection::Rectangle)].scissorRect = fullScreen();
        VE64::GameCall fill;
        fill.callDesc.otherMode.H = 0x300000; // fill cycle
        fill.callDesc.rect = fullScreen();
        fill.callDesc.scissorRect = fullScreen();
        fill.callDesc.fillColor = color;
        p.addGameCall(fill);
        w.gameCallCount++;
    }

    // The operation the raster co-processor asks for when a load reads the rectangle
    // [left, right) x [top, bottom) of a 16-bit framebuffer: a copy of it into tile copy `id`.
    static VE64::FramebufferOperation tileCopy(uint32_t address, uint64_t id, uint32_t left, uint32_t top,
                                               uint32_t right, uint32_t bottom) {
        VE64::FramebufferTile tile;
        tile.address = address;
        tile.siz = 2;
        tile.left = left;
        tile.top = top;
        tile.right = right;
        tile.bottom = bottom;
        tile.lineWidth = right - left;
        VE64::FramebufferOperation op;
        op.type = VE64::FramebufferOperation::Type::CreateTileCopy;
        op.createTileCopy = {address, id, tile};
        return op;
    }

    // A pair with these images and nothing in it (no projection, no scissor); returns
    // its index.
    uint32_t pushPair(uint32_t color = 0, uint32_t depth = 0, bool sync = false) {
        w.fbPairs.emplace_back();
        w.fbPairs.back().colorImage.address = color;
        w.fbPairs.back().depthImage.address = depth;
        w.fbPairs.back().syncRequired = sync;
        return w.fbPairCount++;
    }
    // An empty projection of the last pair; returns its index in the pair.
    uint32_t pushProjection(VE64::Projection::Type type, uint32_t transformsIndex = 0) {
        VE64::FramebufferPair& p = w.fbPairs.back();
        p.projections.emplace_back();
        p.projections.back().type = type;
        p.projections.back().transformsIndex = transformsIndex;
        return p.projectionCount++;
    }
    // An empty call of the last projection, its faces and raw vertices starting at the
    // ends of those lists; the reference holds until the next push.
    VE64::GameCall& pushCall() {
        VE64::Projection& p = w.fbPairs.back().projections.back();
        p.gameCalls.emplace_back();
        p.gameCallCount++;
        VE64::GameCall& c = p.gameCalls.back();
        c.faceIndicesStart = uint32_t(data().faceIndices.size());
        c.rawVertexStart = uint32_t(data().triPosFloats.size() / 4);
        return c;
    }
    // A triangle of the last pushed call (of the last projection): screen vertices with
    // their faces for viewport projections, raw triangle vertices for the others.
    void triangle(VE64::GameCall& c, hlslpp::float3 a, hlslpp::float3 b, hlslpp::float3 d) {
        const bool viewport = w.fbPairs.back().projections.back().usesViewport();
        for (const hlslpp::float3& v : {a, b, d}) {
            std::vector<float>& list = viewport ? data().posScreen : data().triPosFloats;
            if (viewport) {
                data().faceIndices.push_back(uint32_t(list.size() / 4));
            }
            list.insert(list.end(), {v.x, v.y, v.z, 1.0f});
        }
        c.callDesc.triangleCount++;
    }

private:
    std::unique_ptr<VE64::Workload> owned; // set only by the default constructor

public:
    VE64::Workload& w;
};

} // namespace test_support
