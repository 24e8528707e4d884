/*
 * Keeps running totals for one guarded display list and decides, command by command and batch by
 * batch, whether it may go on. A list starts by resetting all totals, then every command, sub-list
 * call and geometry or texture batch adds to them. Crossing a limit raises one abort flag, which
 * the interpreter loop reads after each handler and which makes later command checks answer false.
 * Smaller thresholds only print progress lines. The closing call prints a summary if one is due
 * and switches the guard off, so reports have to come before it.
 */
#include "hle/ve64_qmr_display_list_diagnostics.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace VE64 {

namespace {

using ull = unsigned long long;

constexpr uint64_t ProgressCommandsFrom = 0x10000;

// Judges only the first character, so both "0" and "01" leave tracing off while "1" or "yes" turns
// it on.
bool traceRequested() {
    const char* value = std::getenv("VE64_QMR_DL_TRACE");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

} // namespace

const char* QMRDisplayListDiagnostics::reasonText(AbortReason reason) {
    switch (reason) {
    case AbortReason::None:
        return "none";
    case AbortReason::CommandBudget:
        return "command-budget";
    case AbortReason::ReturnDepth:
        return "return-depth";
    case AbortReason::DMADepth:
        return "dma-depth";
    case AbortReason::VertexBudget:
        return "vertex-budget";
    case AbortReason::TriangleBudget:
        return "triangle-budget";
    case AbortReason::TextureBudget:
        return "texture-budget";
    case AbortReason::MalformedDMA:
        return "malformed-dma";
    case AbortReason::InvalidCommand:
        return "invalid-command";
    }
    // Reached only by a value that matches no enumerator, so the caller still gets printable text.
    return "none";
}

// The whole object is replaced first, which also clears an abort left by the previous list.
// Without that, the inactive paths that answer !abortRequested would stop an unguarded list.
void QMRDisplayListDiagnostics::begin(InterpreterState* state, uint32_t dlStartAddress, bool isQMR) {
    *this = QMRDisplayListDiagnostics();
    active = isQMR;
    if (!active) {
        return;
    }
    // Reduces the address to an offset within 8 MiB, so 0x80123456 becomes 0x00123456 and compares
    // directly with lastAddress.
    rootAddress = dlStartAddress & 0x7FFFFF;
    // The marks need a nonzero start, since a zero mark would make every batch print a line. The
    // geometry marks begin at 1/16 of their budgets, the texture mark at 1/8.
    vertexProgressMark = 0x40000;
    triangleProgressMark = 0x40000;
    textureProgressMark = 0x2000000;
    traceEnabled = traceRequested();
    if (state != nullptr && state->hasWorkloadQueue()) {
        const uint32_t index = state->workloadWriteIndex();
        startWorkload = static_cast<int32_t>(index);
        // Counts exist only for ring indices 0 to 3; for another index the baselines stay zero.
        if (index <= 3) {
            const InterpreterState::WorkloadCounts counts = state->workloadCounts(index);
            baselineVertices = counts.vertices;
            baselineTriangles = counts.triangles;
            baselineLoads = counts.loads;
        }
    }
}

// The command, vertex, triangle and byte thresholds are the points where the first progress line
// is due, and a DMA depth above 3 matches DMADepthWarning.
bool QMRDisplayListDiagnostics::suspicious() const {
    return abortRequested || unknownDMACount > 0 || commandCount > 0xFFFF || vertexCount > 0x3FFFF ||
           triangleDeclaredCount > 0x3FFFF || loadBytes > 0x1FFFFFF || maxDMADepth > 3 || maxReturnDepth > 15;
}

void QMRDisplayListDiagnostics::finish(InterpreterState* state) {
    if (!active) {
        return;
    }
    const bool isSuspicious = suspicious();
    // An abort has already printed its line, so abortReported prevents a second one for the same
    // list.
    if (!abortReported && (traceEnabled || isSuspicious)) {
        report(state, abortRequested ? "aborted" : (isSuspicious ? "suspicious" : "complete"));
    }
    active = false;
}

// The reason and flag are set before the report so that the printed line carries them.
void QMRDisplayListDiagnostics::abort(InterpreterState* state, AbortReason reason) {
    abortReason = reason;
    abortRequested = true;
    report(state, "abort");
    abortReported = true;
}

bool QMRDisplayListDiagnostics::noteCommand(InterpreterState* state, const DisplayList* dl, bool isSubList) {
    if (!active) {
        return !abortRequested;
    }
    if (abortRequested) {
        return false;
    }

    const uint8_t* base = state != nullptr ? state->rdramBase() : nullptr;
    const auto at = reinterpret_cast<uintptr_t>(dl);
    const auto from = reinterpret_cast<uintptr_t>(base);
    // Runs before the opcode is read, because that read dereferences dl. The test at < from comes
    // first since the unsigned subtraction would otherwise wrap, and subtracting the command size
    // keeps the whole command inside the window, not just its first byte.
    if (base == nullptr || dl == nullptr || at < from || at - from > RDRAMWindow - sizeof(DisplayList)) {
        if (isSubList) {
            dmaFaultAddress = 0xFFFFFFFF;
        }
        abort(state, isSubList ? AbortReason::MalformedDMA : AbortReason::InvalidCommand);
        return false;
    }

    const uint8_t opcode = dl->opcode();
    commandCount++;
    if (isSubList) {
        dmaCommandCount++;
        opcodeCounts[opcode]++;
    } else {
        topLevelCount++;
    }
    lastOpcode = opcode;
    lastAddress = static_cast<uint32_t>(at - from);

    // state cannot be null here, because a null state gives a null base and has already been
    // refused.
    maxReturnDepth =
        std::max(maxReturnDepth, static_cast<uint32_t>(std::min<size_t>(state->returnStackSize(), UINT32_MAX)));
    if (maxReturnDepth > ReturnDepthLimit) {
        abort(state, AbortReason::ReturnDepth);
        return false;
    }
    // The command that reaches the budget is counted but refused, so at most 1048575 commands are
    // accepted.
    if (commandCount >= CommandBudget) {
        abort(state, AbortReason::CommandBudget);
        return false;
    }
    // Reports at powers of two only: 65536, 131072, 262144 and 524288. The next one, 1048576,
    // meets the budget first.
    if (commandCount >= ProgressCommandsFrom && std::has_single_bit(commandCount)) {
        report(state, "progress");
    }
    return true;
}

bool QMRDisplayListDiagnostics::enterDMA(InterpreterState* state, uint64_t declaredCount, uint32_t address) {
    if (!active) {
        return !abortRequested;
    }
    if (abortRequested) {
        return false;
    }
    dmaCallCount++;
    dmaDeclaredCount += declaredCount;
    const uint32_t depth = dmaDepth + 1;
    maxDMADepth = std::max(maxDMADepth, depth);
    // Depth 64 is accepted and 65 refused. A refused call leaves dmaDepth unchanged, so leaveDMA
    // belongs only after a true answer.
    if (depth >= DMADepthLimit) {
        dmaFaultAddress = address;
        abort(state, AbortReason::DMADepth);
        return false;
    }
    dmaDepth = depth;
    if (depth == DMADepthWarning) {
        report(state, "dma-depth-warning");
    }
    return true;
}

void QMRDisplayListDiagnostics::leaveDMA() {
    // The zero check keeps an unmatched call from wrapping the unsigned depth.
    if (active && dmaDepth > 0) {
        dmaDepth--;
    }
}

void QMRDisplayListDiagnostics::noteUnknownDMACommand() {
    if (active) {
        unknownDMACount++;
    }
}

void QMRDisplayListDiagnostics::abortMalformedDMA(InterpreterState* state, uint32_t address) {
    // The first abort wins; a later fault does not replace its reason or address.
    if (!active || abortRequested) {
        return;
    }
    dmaFaultAddress = address;
    abort(state, AbortReason::MalformedDMA);
}

void QMRDisplayListDiagnostics::progress(InterpreterState* state, uint64_t total, uint64_t& mark, const char* status) {
    if (total < mark) {
        return;
    }
    report(state, status);
    // One large batch can pass several marks but prints once: with mark 0x40000 and total 0x90000,
    // the mark moves to 0x80000, then 0x100000. The zero test ends the loop if the bit is shifted
    // out, as zero would never exceed the total.
    while (mark != 0 && mark <= total) {
        mark <<= 1;
    }
}

void QMRDisplayListDiagnostics::noteVertexBatch(InterpreterState* state, uint64_t count) {
    if (!active || abortRequested) {
        return;
    }
    vertexBatchCount++;
    vertexCount += count;
    // The budget is tested before progress, so a batch that reaches it prints only the abort line.
    if (vertexCount >= VertexBudget) {
        abort(state, AbortReason::VertexBudget);
        return;
    }
    progress(state, vertexCount, vertexProgressMark, "vertex-progress");
}

void QMRDisplayListDiagnostics::noteTriangleBatch(InterpreterState* state, uint64_t declared, uint64_t drawn,
                                                  uint64_t rejected) {
    if (!active || abortRequested) {
        return;
    }
    triangleBatchCount++;
    triangleDeclaredCount += declared;
    triangleDrawnCount += drawn;
    triangleRejectedCount += rejected;
    // Declared triangles are what counts, so a list whose triangles are all rejected still reaches
    // the budget.
    if (triangleDeclaredCount >= TriangleBudget) {
        abort(state, AbortReason::TriangleBudget);
        return;
    }
    progress(state, triangleDeclaredCount, triangleProgressMark, "triangle-progress");
}

void QMRDisplayListDiagnostics::noteTextureImage(uint32_t width) {
    if (!active) {
        return;
    }
    textureImageCount++;
    maxTextureWidth = std::max(maxTextureWidth, width);
}

void QMRDisplayListDiagnostics::noteLoadBlock(InterpreterState* state, uint64_t bytes, bool rejected) {
    if (!active || abortRequested) {
        return;
    }
    loadCount++;
    // A rejected load adds to the load counts but not to the bytes.
    if (rejected) {
        rejectedLoadCount++;
        return;
    }
    loadBytes += bytes;
    maxLoadBytes = std::max(maxLoadBytes, bytes);
    if (loadBytes >= TextureBudget) {
        abort(state, AbortReason::TextureBudget);
        return;
    }
    progress(state, loadBytes, textureProgressMark, "texture-progress");
}

void QMRDisplayListDiagnostics::report(InterpreterState* state, const char* status) {
    if (!active) {
        return;
    }
    int32_t currentWorkload = -1;
    unsigned switched = 0;
    InterpreterState::WorkloadCounts work;
    if (state != nullptr && state->hasWorkloadQueue()) {
        const uint32_t index = state->workloadWriteIndex();
        currentWorkload = static_cast<int32_t>(index);
        if (index <= 3) {
            switched = currentWorkload != startWorkload ? 1 : 0;
            work = state->workloadCounts(index);
            // The baselines belong to the starting workload. If the list has moved on, say from 1
            // to 2, the new workload's full counts are printed; otherwise only the growth since
            // the start, held at zero if a count shrank.
            if (switched == 0) {
                const auto since = [](uint64_t now, uint64_t then) { return now > then ? now - then : 0; };
                work.vertices = since(work.vertices, baselineVertices);
                work.triangles = since(work.triangles, baselineTriangles);
                work.loads = since(work.loads, baselineLoads);
            }
        }
    }

    // Vertices print as batches/total and triangles as batches/declared/drawn/rejected. Both depth
    // fields show the deepest level reached, not the current one.
    std::fprintf(stderr,
                 "[QMR-DL] status=%s reason=%s root=0x%08X last=0x%08X op=0x%02X commands=%llu top=%llu "
                 "dma_exec=%llu dma_calls=%llu dma_declared=%llu dma_depth=%u return_depth=%u unknown_dma=%llu "
                 "vertices=%llu/%llu triangles=%llu/%llu/%llu/%llu textures=%llu loads=%llu bytes=%llu "
                 "max_load=%llu rejected=%llu max_width=%u workload=%d->%d switched=%u work_vertices=%llu "
                 "work_triangles=%llu work_loads=%llu dma_fault=0x%08X\n",
                 status, reasonText(abortReason), rootAddress, lastAddress, static_cast<unsigned>(lastOpcode),
                 ull(commandCount), ull(topLevelCount), ull(dmaCommandCount), ull(dmaCallCount), ull(dmaDeclaredCount),
                 maxDMADepth, maxReturnDepth, ull(unknownDMACount), ull(vertexBatchCount), ull(vertexCount),
                 ull(triangleBatchCount), ull(triangleDeclaredCount), ull(triangleDrawnCount),
                 ull(triangleRejectedCount), ull(textureImageCount), ull(loadCount), ull(loadBytes), ull(maxLoadBytes),
                 ull(rejectedLoadCount), maxTextureWidth, startWorkload, currentWorkload, switched, ull(work.vertices),
                 ull(work.triangles), ull(work.loads), dmaFaultAddress);
    std::fflush(stderr);

    // Lists only opcodes that occurred in sub-lists, for example "04:2,BF:5" for two of 0x04 and
    // five of 0xBF.
    if (traceEnabled && dmaCommandCount != 0) {
        std::fputs("[QMR-DMA] opcodes=", stderr);
        const char* separator = "";
        for (uint32_t opcode = 0; opcode < opcodeCounts.size(); opcode++) {
            if (opcodeCounts[opcode] != 0) {
                std::fprintf(stderr, "%s%02X:%llu", separator, opcode, ull(opcodeCounts[opcode]));
                separator = ",";
            }
        }
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

} // namespace VE64
