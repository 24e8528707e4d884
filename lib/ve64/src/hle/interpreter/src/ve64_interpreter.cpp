#include "hle/ve64_interpreter.h"

#include <cassert>
#include <cstdio>

namespace VE64 {

namespace {

constexpr uint32_t UCodeAddressMask = 0xFFFFF8;

// Prints `message` unless `printed` is already raised, and raises it.
void warnOnce(bool& printed, const char* message) {
    if (!printed) {
        printed = true;
        std::fputs(message, stderr);
        std::fflush(stderr);
    }
}

} // namespace

Interpreter::Interpreter(const GBISetups& setups)
    : gbiManager(setups), extendedFunction(gbiManager.getExtendedFunction()) {}

void Interpreter::setup(InterpreterState* newState) { state = newState; }

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool isHLE) {
    assert(state != nullptr && "Interpreter::setup must run before the first task");
    textAddress &= UCodeAddressMask;
    dataAddress &= UCodeAddressMask;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        const bool refusedBefore =
            !isHLE && loadRefusedBefore && textAddress == refusedTextAddress && dataAddress == refusedDataAddress;
        GBI* found = refusedBefore ? nullptr : gbiManager.getGBIForUCode(state->rdramBase(), textAddress, dataAddress);
        if (found == nullptr && !isHLE) {
            // A list loading a microcode we cannot interpret: the list ends at the load,
            // and the dialect it ran in stays selected for the tasks that follow. The
            // microcode is remembered so that a list loading it every frame is not looked
            // up (nor reported) again.
            loadRefusedBefore = true;
            refusedTextAddress = textAddress;
            refusedDataAddress = dataAddress;
            ucodeLoadRefused = true;
            return;
        }
        gbi = found;
        if (gbi != nullptr) {
            state->setGBI(gbi);
        }
        // Kept for an unknown microcode too, so it is not looked up (nor reported) again.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (gbi == nullptr) {
        return;
    }
    const GBIResetFunction reset = isHLE ? gbi->resetFunction : gbi->resetFromLoadFunction;
    if (reset != nullptr) {
        reset(state->handlerState());
    }
}

void Interpreter::processDisplayLists(uint32_t dlStartAddress, DisplayList* dl) {
    assert(state != nullptr && "Interpreter::setup must run before the first list");
    state->startDisplayListTimer();
    state->noteDisplayListStart(dlStartAddress);
    state->checkRDRAM();

    diagnostics.begin(state, dlStartAddress, gbi != nullptr && gbi->ucode == GBIUCode::F3DQMR);
    ucodeLoadRefused = false;
    if (gbi != nullptr) {
        state->clearReturnStack();
        State* handlerState = state->handlerState();
        // The game's dialect is guarded by its diagnostics; the others only by these caps.
        const bool guarded = diagnostics.active;
        uint64_t unguardedCommands = 0;
        DisplayList* cursor = dl;
        while (true) {
            if (!diagnostics.noteCommand(state, cursor, false)) {
                break;
            }
            if (!guarded && ++unguardedCommands > UnguardedCommandLimit) {
                warnOnce(commandLimitWarned, "[VE64] A display list ran 1048576 commands without ending; it was "
                                             "stopped there.\n");
                break;
            }

            const uint8_t opcode = cursor->opcode();
            if (extendedOpcode != 0 && extendedOpcode == opcode) {
                extendedFunction(handlerState, &cursor);
            } else if (const GBIFunction handler = gbi->map[opcode]) {
                handler(handlerState, &cursor);
            }

            if (ucodeLoadRefused) {
                ucodeLoadRefused = false;
                warnOnce(ucodeLoadWarned, "[VE64] A display list loaded a microcode the GBI database does not know; it "
                                          "was ended there.\n");
                break;
            }
            if (diagnostics.shouldAbort() || cursor == nullptr) {
                break;
            }
            if (!guarded && state->returnStackSize() > UnguardedReturnDepthLimit) {
                warnOnce(returnDepthWarned, "[VE64] A display list nested its calls more than 64 deep; it was "
                                            "ended there.\n");
                break;
            }
            cursor++;
        }
    }
    diagnostics.finish(state);
    state->endDisplayListTimer();
}

} // namespace VE64
