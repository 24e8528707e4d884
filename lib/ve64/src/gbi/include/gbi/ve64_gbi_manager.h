// The GBI manager: turns a graphics task's microcode text and data addresses into the
// dialect record its display lists are written in, by hashing both segments and
// looking them up in the microcode database (longest match, then the instance both
// segments share). Owns one record per dialect id.
// Used only by the thread that interprets display lists, one call at a time.
#pragma once

#include <array>
#include <cstdint>

#include "gbi/ve64_gbi.h"
#include "gbi/ve64_gbi_extended.h"

namespace VE64 {

// The set-up functions of the command sets, by dialect id. `rdp` installs the RDP
// commands: at their display-list opcodes when `highLevel` is set, else by RDP
// command id (the opcode AND 0x3F); `extended` fills the extended command table. An
// empty entry installs nothing.
struct GBISetups {
    using RDPSetup = void (*)(GBI* gbi, bool highLevel);
    using DialectSetup = void (*)(GBI* gbi);
    using ExtendedSetup = void (*)(std::array<GBIFunction, GBI_EXTENDED::MapSize>& map);

    RDPSetup rdp = nullptr;
    std::array<DialectSetup, GBIUCodeCount> dialects{}; // ids 2 to 12; 0 and 1 stay empty
    ExtendedSetup extended = nullptr;

    // The command sets built into the renderer. Defined by the ve64_gbi_dialects
    // library, which callers of this and of the default constructors below link.
    static GBISetups builtIn();
};

class GBIManager {
public:
    // With the built-in command sets (needs ve64_gbi_dialects).
    GBIManager();
    explicit GBIManager(const GBISetups& setups);

    // `rdram` is the host base of RDRAM; the addresses are RDRAM offsets (the
    // interpreter masks them to 0xFFFFF8). Null when the microcode is unknown, after
    // printing why to standard error.
    GBI* getGBIForUCode(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);
    // Prints what the data segment of an unknown microcode tells about it.
    void deduceGBIInformation(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) const;
    GBIFunction getExtendedFunction() const;
    // Record 1, with the RDP commands placed by command id on the first call.
    GBI* getGBIForRDP();

private:
    GBISetups setups;
    std::array<GBI, GBIUCodeCount> gbis;
};

} // namespace VE64
