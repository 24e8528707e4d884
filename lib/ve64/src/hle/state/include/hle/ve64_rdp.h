// The emulated raster co-processor: TMEM, the texture image, the eight tile
// descriptors, the colour and depth images, other mode and combiner, the constant
// colours and scissor in push/pop stacks, and the extended alignment records.
// Nothing here draws: every change marks a draw attribute in the owning state, which
// copies the current values into its next draw call; rectangles become two triangles
// in the workload's draw data; loads are recorded and checked against the tracked
// framebuffers, and copied into TMEM when the state replays them.
// Used only on the graphics thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_fixed_rect.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_load_types.h"

namespace VE64 {

class State;
struct GBI;

struct ExtendedAlignment {
    static constexpr uint16_t NoOrigin = 2048;

    uint16_t leftOrigin = NoOrigin; // 1/1024 of the colour-image width; 2048 and above: none
    uint16_t rightOrigin = NoOrigin;
    int32_t leftOffset = 0; // quarter pixels
    int32_t topOffset = 0;
    int32_t rightOffset = 0;
    int32_t bottomOffset = 0;
    int32_t leftBound = INT32_MIN; // scissor clamps only
    int32_t topBound = INT32_MIN;
    int32_t rightBound = INT32_MAX;
    int32_t bottomBound = INT32_MAX;
};

class RDP {
public:
    static constexpr uint32_t TMEMBytes = 4096;
    static constexpr int32_t StackSize = 16;

    // Stack sizes, by stack.
    enum Stack : uint32_t {
        CombineStack = 0,
        EnvColorStack,
        PrimColorStack,
        PrimDepthStack,
        BlendColorStack,
        FogColorStack,
        FillColorStack,
        ScissorStack,
        StackCount
    };

    struct ColorImage {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;
        uint16_t width = 0;
    };

    struct OtherMode {
        uint32_t L = 0;
        uint32_t H = 0;
    };

    // Refused loads print through one process-wide counter: eight lines, the eighth
    // saying that later ones are suppressed.
    static std::atomic<uint32_t> invalidLoadLogCount;
    // Texture loads over a tracked framebuffer, with the overlap log on: 256 lines.
    static std::atomic<uint32_t> overlapLogCount;

    explicit RDP(State* state);
    // The operations the command handlers call are virtual so that a test can record them.
    virtual ~RDP() = default;

    void reset();
    void clearExtended();
    // Keeps the GBI manager's record for raw RDP command lists, from the interpreter the
    // state was set up with (none without one). Called once after the set-up.
    void setGBI();

    uint32_t maskAddress(uint32_t address) const;

    // Images and modes.
    virtual void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    virtual void setDepthImage(uint32_t address);
    virtual void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    virtual void setOtherMode(uint32_t high, uint32_t low);
    virtual void setCombine(uint64_t combine);
    virtual void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette,
                         uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    virtual void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    virtual void setTileReplacementHash(uint8_t tile, uint64_t hash);
    virtual void clearTileReplacementHash(uint8_t tile);
    virtual void setPrimDepth(uint16_t z, uint16_t deltaZ);
    virtual void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    virtual void setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t widthR);
    virtual void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                          uint32_t widthB);
    virtual void setRectAlign(const ExtendedAlignment& alignment) { rectAlign = alignment; }
    virtual void setScissorAlign(const ExtendedAlignment& alignment) { scissorAlign = alignment; }
    virtual void forceUpscale2D(bool force);
    virtual void forceTrueBilerp(uint8_t mode);
    virtual void forceScaleLOD(bool force);
    int32_t movedFromOrigin(int32_t x, uint16_t origin) const;

    // Stacks: a push at 16 entries and a pop at one do nothing.
    virtual void setEnvColor(uint32_t rgba);
    virtual void pushEnvColor();
    virtual void popEnvColor();
    virtual void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    virtual void pushPrimColor();
    virtual void popPrimColor();
    virtual void setBlendColor(uint32_t rgba);
    virtual void pushBlendColor();
    virtual void popBlendColor();
    virtual void setFogColor(uint32_t rgba);
    virtual void pushFogColor();
    virtual void popFogColor();
    virtual void setFillColor(uint32_t word);
    virtual void pushFillColor();
    virtual void popFillColor();
    virtual void pushCombine();
    virtual void popCombine();
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    virtual void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment& alignment);
    virtual void pushScissor();
    virtual void popScissor();

    // Active entries.
    uint64_t combine() const { return combineStack[stackSizes[CombineStack] - 1]; }
    hlslpp::float4 envColor() const { return envColorStack[stackSizes[EnvColorStack] - 1]; }
    hlslpp::float4 primColor() const { return primColorStack[stackSizes[PrimColorStack] - 1]; }
    hlslpp::float2 primLOD() const { return primLODStack[stackSizes[PrimColorStack] - 1]; }
    hlslpp::float2 primDepth() const { return primDepthStack[stackSizes[PrimDepthStack] - 1]; }
    hlslpp::float4 blendColor() const { return blendColorStack[stackSizes[BlendColorStack] - 1]; }
    hlslpp::float4 fogColor() const { return fogColorStack[stackSizes[FogColorStack] - 1]; }
    uint32_t fillColor() const { return fillColorStack[stackSizes[FillColorStack] - 1]; }
    int32_t scissorIndex() const { return stackSizes[ScissorStack] - 1; }
    const FixedRect& scissor() const { return scissorRects[scissorIndex()]; }

    // Rectangles, in quarter pixels.
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    virtual void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                     int16_t dsdx, int16_t dtdy, bool flip);
    virtual void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                             int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                  bool flip, const ExtendedAlignment& alignment);
    // Widens the texcoord bounds of every tile of the current draw call.
    void updateCallTexcoords(float s, float t);
    // The same for whole texel bounds already rounded (down for the minimums, up for
    // the maximums): one pass over the tiles for several coordinates.
    void updateCallTexcoordBounds(int32_t minS, int32_t minT, int32_t maxS, int32_t maxT);

    // Framebuffer tracking. Every draw checks for a change of images (inline, in
    // ve64_state.h); the first draw of a workload opens its first pair even without one.
    void checkFramebufferPair();
    void openFramebufferPair();
    void checkImageOverlap(uint32_t start, uint32_t end);
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t addressStart,
                                 uint32_t addressEnd, uint32_t lineWidth, uint32_t lineCount, bool rgba32,
                                 bool makeTile);

    // Loads: recorded and checked while lists are interpreted, copied into TMEM when
    // the state replays them (checkOnly false).
    virtual void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    virtual void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    virtual void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTileOperation(const LoadTile& tile, const LoadTexture& texture, bool checkOnly);
    void loadBlockOperation(const LoadTile& tile, const LoadTexture& texture, bool checkOnly);
    void loadTLUTOperation(const LoadTile& tile, const LoadTexture& texture, bool checkOnly);
    // Whether a load tile of these bounds from the texture image reads a tracked
    // framebuffer that a tile can be made of.
    virtual bool loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Hashes the RDRAM such a load reads and asks the texture cache for a replacement.
    virtual bool loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                                          uint8_t siz, uint8_t fmt, uint16_t imageLoad, uint16_t palette,
                                          uint64_t& hash);

    std::array<uint8_t, TMEMBytes> tmem{};
    LoadTexture texture;
    std::array<LoadTile, 8> tiles{};
    std::array<uint64_t, 8> tileReplacementHashes{};
    ColorImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    ExtendedAlignment rectAlign;
    ExtendedAlignment scissorAlign;
    std::array<uint16_t, StackSize> scissorLeftOrigins{};
    std::array<uint16_t, StackSize> scissorRightOrigins{};
    uint32_t extendedFlags = 0; // bit 0 upscale 2D, bits 1-2 true bilinear, bit 3 scale LOD
    std::array<LoadOperation, 512> loadOperations{};
    GBI* rdpGBI = nullptr; // the raw-RDP record, from setGBI
    State* state;
    OtherMode otherMode;
    std::array<uint64_t, StackSize> combineStack{};
    std::array<hlslpp::float4, StackSize> envColorStack;
    std::array<hlslpp::float4, StackSize> primColorStack;
    std::array<hlslpp::float2, StackSize> primLODStack;
    std::array<hlslpp::float2, StackSize> primDepthStack;
    std::array<hlslpp::float4, StackSize> blendColorStack;
    std::array<hlslpp::float4, StackSize> fogColorStack;
    std::array<uint32_t, StackSize> fillColorStack{};
    std::array<FixedRect, StackSize> scissorRects;
    std::array<uint8_t, StackSize> scissorModes{};
    std::array<int32_t, StackCount> stackSizes{};
    std::array<int32_t, 6> convertK{};
    hlslpp::float3 keyCenter;
    hlslpp::float3 keyScale;
    std::vector<std::list<FramebufferManager::RegionTMEM>::iterator> insertedRegions;

private:
    template <typename T> bool push(std::array<T, StackSize>& stack, Stack which);
    bool pushSize(Stack which);
    bool popSize(Stack which);
    void mark(uint32_t attribute);
    bool refuseLoad(const char* name, bool refused, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) const;
    void warnLoad(const char* format, ...);
};

} // namespace VE64
