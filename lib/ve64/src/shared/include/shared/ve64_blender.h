// What the RDP blender settings of an other mode need from the emulation.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>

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
};

} // namespace interop
