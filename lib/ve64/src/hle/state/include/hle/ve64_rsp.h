// The emulated geometry co-processor's record as far as the renderer state and the
// raster co-processor read it: texture settings, geometry mode, lights, the dialect's
// cached constants, the game dialect's addressing mode and the extended-command state.
// Its matrix, vertex and viewport operations come with the geometry code.
// Used only on the graphics thread.
#pragma once

#include <array>
#include <cstdint>

#include "hle/ve64_projection.h"

namespace VE64 {

class State;
struct GBI;

class RSP {
public:
    static constexpr int32_t StackSize = 16;

    struct Texture {
        uint8_t tile = 0;
        uint8_t levels = 0;
        uint8_t on = 0;
        uint16_t sc = 0;
        uint16_t tc = 0;
    };

    struct OtherMode {
        uint32_t L = 0;
        uint32_t H = 0;
    };

    struct QMR {
        bool addressingMode = false; // the game's 8 MiB segmented addressing
    };

    struct ViewportAlign {
        uint16_t origin = 0x800;
        int16_t offsetX = 0;
        int16_t offsetY = 0;
    };

    struct Extended {
        ViewportAlign viewportAlign;
        std::array<uint16_t, StackSize> viewportOrigins{};
        uint8_t vertexTestZ = 0; // 0 none, 1 inside a test, 2 ending a test
        uint32_t testZIndex = 0;
        uint32_t vertexSegmentAddresses[2] = {};
        uint32_t vertexSegmentReferences[2] = {};
        bool vertexSegmentEnabled[2] = {};
        bool forceBranch = false;
    };

    explicit RSP(State* state);

    // The start of a graphics task; ends with clearExtended.
    void reset();
    void clearExtended();
    // Caches the dialect's constants.
    void setGBI(const GBI* gbi);

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }

    State* state;
    std::array<OtherMode, StackSize> otherModeStack{};
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, StackSize> geometryModeStack{};
    int32_t geometryModeStackSize = 1;
    Texture texture;
    std::array<ConsoleLight, 8> lights{};
    int32_t lightCount = 0;
    uint32_t objRenderMode = 0;
    bool noN = false;
    bool pointLighting = false;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;
    std::array<uint32_t, 16> segments{};
    QMR qmr;
    Extended extended;
};

} // namespace VE64
