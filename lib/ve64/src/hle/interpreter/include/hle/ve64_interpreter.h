// The display-list interpreter: selects the dialect of a graphics task's microcode and
// walks the task's display list in RDRAM, dispatching every command to the handler the
// dialect registers for its opcode (or to the extended command set when the list chose
// that opcode for it). Lists of the game's own dialect run under the game's
// display-list diagnostics; lists of other dialects are stopped only by two coarse
// caps, so a list that never ends cannot hang the graphics thread, and at a load of a
// microcode the database does not know.
// Knows nothing of Vulkan. Used only on the graphics thread, once per graphics task.
#pragma once

#include <cstdint>

#include "gbi/ve64_gbi.h"
#include "gbi/ve64_gbi_manager.h"
#include "hle/ve64_interpreter_state.h"
#include "hle/ve64_qmr_display_list_diagnostics.h"

namespace VE64 {

class Interpreter {
public:
    // Caps on lists of dialects other than the game's: commands run, and entries on the
    // state's return stack.
    static constexpr uint64_t UnguardedCommandLimit = 0x100000;
    static constexpr size_t UnguardedReturnDepthLimit = 64;

    // With the built-in command sets (needs ve64_gbi_dialects).
    Interpreter();
    // With the command sets given instead of the built-in ones.
    explicit Interpreter(const GBISetups& setups);

    void setup(InterpreterState* state);
    // Selects the dialect of a task's microcode (addresses masked to 0xFFFFF8; the same
    // addresses as the previous task's are not identified again) and runs its reset.
    // `isHLE` is true at the start of a task, which runs the record's reset; false for a
    // microcode load inside a list, which runs its reset-from-load instead. A load inside
    // a list of a microcode the database does not know keeps the current dialect and
    // ends that list (reported once per interpreter).
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool isHLE);
    // Interprets the list at host pointer `dl` (RDRAM base + `dlStartAddress`) until a
    // handler ends it or it is stopped.
    void processDisplayLists(uint32_t dlStartAddress, DisplayList* dl);

    InterpreterState* state = nullptr;
    GBIManager gbiManager;
    GBI* gbi = nullptr; // null while no dialect is selected
    QMRDisplayListDiagnostics diagnostics;
    uint8_t extendedOpcode = 0; // 0: extended routing off
    GBIFunction extendedFunction = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;
    // The last microcode a list loaded that the database did not know, and whether the
    // load of the current command was refused.
    bool loadRefusedBefore = false;
    uint32_t refusedTextAddress = 0;
    uint32_t refusedDataAddress = 0;
    bool ucodeLoadRefused = false;
    // Each cap reports the first list it stops, once per interpreter (one renderer).
    bool commandLimitWarned = false;
    bool returnDepthWarned = false;
    bool ucodeLoadWarned = false;
};

} // namespace VE64
