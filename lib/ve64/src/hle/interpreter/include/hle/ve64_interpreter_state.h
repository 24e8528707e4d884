// What the interpreter and the game's display-list diagnostics need of the renderer
// state: the RDRAM base, the return stack's size, the display-list bookkeeping and
// profiling, the RDRAM check, installing a dialect in the RSP, and the workload ring's
// write index with the counts of its workloads. The renderer state implements it; the
// command handlers receive the state itself.
// Called only on the graphics thread, from inside the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VE64 {

class State;
struct GBI;

class InterpreterState {
public:
    struct WorkloadCounts {
        uint64_t vertices = 0;  // entries of the workload's world-index list
        uint64_t triangles = 0; // entries of its face-index list / 3
        uint64_t loads = 0;     // entries of its load-operation list
    };

    virtual ~InterpreterState() = default;

    // The state the command handlers receive.
    virtual State* handlerState() = 0;
    // Host base of RDRAM.
    virtual uint8_t* rdramBase() const = 0;

    virtual void startDisplayListTimer() = 0;
    virtual void endDisplayListTimer() = 0;
    // Records the list's address and counts one more list started.
    virtual void noteDisplayListStart(uint32_t address) = 0;
    // Brings tracked framebuffers up to date with what the CPU wrote into RDRAM.
    virtual void checkRDRAM() = 0;

    virtual void clearReturnStack() = 0;
    virtual size_t returnStackSize() const = 0;

    // Installs an identified dialect in the RSP.
    virtual void setGBI(GBI* gbi) = 0;

    virtual bool hasWorkloadQueue() const = 0;
    // The workload queue's write index (meaningful only with a queue).
    virtual uint32_t workloadWriteIndex() const = 0;
    // Counts of the workload at ring index 0 to 3.
    virtual WorkloadCounts workloadCounts(uint32_t index) const = 0;
};

} // namespace VE64
