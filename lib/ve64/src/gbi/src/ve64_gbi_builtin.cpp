// The command sets built into the renderer, and the constructors that take them.
#include "gbi/ve64_gbi_dialects.h"
#include "gbi/ve64_gbi_f3dqmr.h"
#include "hle/ve64_interpreter.h"

namespace VE64 {

GBISetups GBISetups::builtIn() {
    GBISetups setups;
    setups.rdp = GBI_RDP::setup;
    setups.extended = GBI_EXTENDED::setup;
    // Indexes by enum value, so the calls below may stand in any order. None and RDP get no call
    // and keep the null entries that install nothing.
    auto set = [&setups](GBIUCode ucode, DialectSetup setup) { setups.dialects[static_cast<uint32_t>(ucode)] = setup; };
    set(GBIUCode::F3D, GBI_F3D::setup);
    set(GBIUCode::F3DVESK, GBI_F3DVESK::setup);
    set(GBIUCode::F3DTAVIK, GBI_F3DTAVIK::setup);
    set(GBIUCode::F3DWAVE, GBI_F3DWAVE::setup);
    set(GBIUCode::F3DEX, GBI_F3DEX::setup);
    set(GBIUCode::F3DEX2, GBI_F3DEX2::setup);
    set(GBIUCode::F3DZEX2, GBI_F3DZEX2::setup);
    set(GBIUCode::S2DEX, GBI_S2DEX::setup);
    set(GBIUCode::S2DEX2, GBI_S2DEX2::setup);
    set(GBIUCode::L3DEX2, GBI_L3DEX2::setup);
    set(GBIUCode::F3DQMR, GBI_F3DQMR::setup);
    return setups;
}

// Delegates with the full set of built-in tables, so using this constructor needs the handlers
// linked; passing a GBISetups avoids that dependency.
GBIManager::GBIManager() : GBIManager(GBISetups::builtIn()) {}

Interpreter::Interpreter() : Interpreter(GBISetups::builtIn()) {}

} // namespace VE64
