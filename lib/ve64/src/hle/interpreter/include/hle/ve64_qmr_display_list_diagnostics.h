// The guard over the game's own display lists: counts what a list does, stops it when
// it runs away (too many commands, too deep nesting, too much geometry or texture
// data, commands outside the game's 8 MiB of RDRAM) and prints one-line reports to
// standard error ("[QMR-DL] " and, when traced, "[QMR-DMA] "). Active only from
// `begin` to the end of a list of the game's dialect; inactive, every call does
// nothing and those that answer let interpretation go on.
// Used only on the graphics thread, by the interpreter and the game dialect's handlers.
#pragma once

#include <array>
#include <cstdint>

#include "gbi/ve64_gbi.h"
#include "hle/ve64_interpreter_state.h"

namespace VE64 {

class QMRDisplayListDiagnostics {
public:
    enum class AbortReason : uint32_t {
        None = 0,
        CommandBudget = 1,
        ReturnDepth = 2,
        DMADepth = 3,
        VertexBudget = 4,
        TriangleBudget = 5,
        TextureBudget = 6,
        MalformedDMA = 7,
        InvalidCommand = 8,
    };
    static const char* reasonText(AbortReason reason);

    static constexpr uint64_t CommandBudget = 0x100000;
    static constexpr uint32_t ReturnDepthLimit = 64;
    static constexpr uint32_t DMADepthLimit = 65;
    static constexpr uint32_t DMADepthWarning = 4;
    static constexpr uint64_t VertexBudget = 0x400000;
    static constexpr uint64_t TriangleBudget = 0x400000;
    static constexpr uint64_t TextureBudget = 0x10000000;
    static constexpr uint32_t RDRAMWindow = 0x800000; // what the game addresses

    void begin(InterpreterState* state, uint32_t dlStartAddress, bool isQMR);
    // Prints the end line when the list was traced or suspicious, then deactivates.
    void finish(InterpreterState* state);

    // Accepts one command before it runs; false means stop.
    bool noteCommand(InterpreterState* state, const DisplayList* dl, bool isSubList);
    // A sub-list call at `address` declaring `declaredCount` commands; false means stop.
    bool enterDMA(InterpreterState* state, uint64_t declaredCount, uint32_t address);
    void leaveDMA();
    void noteUnknownDMACommand();
    void abortMalformedDMA(InterpreterState* state, uint32_t address);

    void noteVertexBatch(InterpreterState* state, uint64_t count);
    void noteTriangleBatch(InterpreterState* state, uint64_t declared, uint64_t drawn, uint64_t rejected);
    void noteTextureImage(uint32_t width);
    void noteLoadBlock(InterpreterState* state, uint64_t bytes, bool rejected);

    bool shouldAbort() const { return active && abortRequested; }
    void report(InterpreterState* state, const char* status);

    bool active = false;
    bool traceEnabled = false;
    bool abortRequested = false;
    bool abortReported = false;
    AbortReason abortReason = AbortReason::None;
    uint32_t rootAddress = 0;
    uint32_t lastAddress = 0xFFFFFFFF;     // RDRAM offset of the last accepted command
    uint32_t dmaFaultAddress = 0xFFFFFFFF; // the sub-list command that failed
    uint8_t lastOpcode = 0;
    uint64_t commandCount = 0; // top level and sub-lists
    uint64_t topLevelCount = 0;
    uint64_t dmaCallCount = 0;
    uint64_t dmaDeclaredCount = 0;
    uint64_t dmaCommandCount = 0;
    uint64_t unknownDMACount = 0;
    uint64_t vertexBatchCount = 0;
    uint64_t vertexCount = 0;
    uint64_t triangleBatchCount = 0;
    uint64_t triangleDeclaredCount = 0;
    uint64_t triangleDrawnCount = 0;
    uint64_t triangleRejectedCount = 0;
    uint64_t textureImageCount = 0;
    uint64_t loadCount = 0;
    uint64_t loadBytes = 0;
    uint64_t maxLoadBytes = 0;
    uint64_t rejectedLoadCount = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t dmaDepth = 0;
    uint32_t maxDMADepth = 0;
    uint32_t maxReturnDepth = 0;
    int32_t startWorkload = -1; // -1: no workload queue
    uint64_t baselineVertices = 0;
    uint64_t baselineTriangles = 0;
    uint64_t baselineLoads = 0;
    uint64_t vertexProgressMark = 0;
    uint64_t triangleProgressMark = 0;
    uint64_t textureProgressMark = 0;
    std::array<uint64_t, 256> opcodeCounts{}; // accepted sub-list commands by opcode

private:
    // Raises the reason, prints the "abort" line once.
    void abort(InterpreterState* state, AbortReason reason);
    bool suspicious() const;
    // At or past the mark: prints `status` and doubles the mark past the total.
    void progress(InterpreterState* state, uint64_t total, uint64_t& mark, const char* status);
};

} // namespace VE64
