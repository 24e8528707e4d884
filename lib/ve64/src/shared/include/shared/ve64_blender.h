// What the RDP blender settings of an other mode need from the emulation.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace interop {

struct Blender {
    struct EmulationRequirements {
        bool cycle1Passthrough = false;
        bool cycle1NumeratorCanOverflow = false;
        bool cycle1UsesFramebufferColor = false;
        bool cycle2Passthrough = false;
        bool cycle2NumeratorCanOverflow = false;
        bool cycle2UsesFramebufferColor = false;
        bool simpleEmulation = false;
        uint32_t approximation = 0; // 0 none, 1 or 2.
    };

    // otherMode: the other-mode low word in bits 0-31, the high word in bits 32-63.
    static EmulationRequirements checkEmulationRequirements(uint64_t otherMode);

    // Cycles the mode runs (1 one-cycle, 2 two-cycle, 0 copy and fill), and those the
    // blender computes: all of them with force-blend, else one fewer (none for copy
    // and fill).
    static uint32_t cyclesUsed(uint64_t otherMode);
    static uint32_t cyclesComputed(uint64_t otherMode);

    // The debugger's description of the blender, one text per line; the lines of each
    // cycle after its "Cycle #n:" heading are indented by two spaces. The last computed
    // cycle's colour line carries the divisor.
    static std::vector<std::string> describe(uint64_t otherMode);
};

} // namespace interop
