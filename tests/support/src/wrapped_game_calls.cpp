// The game routines that the harness wraps at link time (QMR_WRAPPED_GAME_CALLS):
// recording fakes while a fixture asks for them, otherwise the real routines.
#include "test_support/call_log.h"

#include <gtest/gtest.h>

// A wrapper that records while `flag` is set and a log is active, else runs the real routine.
#define QMR_WRAP_CALL(flag, name, args)                                                                                \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::flag && game_test::active_log != nullptr) {                                                     \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
// Each adapter ties a list of calls to its own flag, so a fixture can fake one group while the
// others still run the real routines.
#define QMR_WRAP_GAME_CALL(name, args) QMR_WRAP_CALL(faking_wrapped_game_calls, name, args)
#define QMR_WRAP_WORLD_CALL(name, args) QMR_WRAP_CALL(faking_world_calls, name, args)
#define QMR_WRAP_AI_CALL(name, args) QMR_WRAP_CALL(faking_ai_calls, name, args)
#define QMR_WRAP_DIALOGUE_CALL(name, args) QMR_WRAP_CALL(faking_dialogue_calls, name, args)
// Each list applies the given macro to its entries, which defines one wrapper per routine here. A
// routine must therefore stand in only one of the lists, or its wrapper would be defined twice.
QMR_WRAPPED_GAME_CALLS(QMR_WRAP_GAME_CALL)
QMR_WORLD_WRAPPED_CALLS(QMR_WRAP_WORLD_CALL)
QMR_AI_WRAPPED_CALLS(QMR_WRAP_AI_CALL)
QMR_DIALOGUE_WRAPPED_CALLS(QMR_WRAP_DIALOGUE_CALL)
#undef QMR_WRAP_DIALOGUE_CALL
#undef QMR_WRAP_AI_CALL
#undef QMR_WRAP_WORLD_CALL
#undef QMR_WRAP_GAME_CALL
#undef QMR_WRAP_CALL

#define QMR_REAL_CALL(wrapped, args)                                                                                   \
    if (name == #wrapped) {                                                                                            \
        return __real_##wrapped;                                                                                       \
    }

recomp_func_ptr game_test::real_ai_call(const std::string& name) {
    // Expands to a row of name tests that return the real routine at the first match, whatever the
    // faking flags say. It relies on the declarations made by the wrapper expansions above.
    QMR_AI_WRAPPED_CALLS(QMR_REAL_CALL)
    ADD_FAILURE() << name << " is not a wrapped AI call";
    // Reached only when no name matched. The failure does not stop the test, so a caller must not
    // call the null result.
    return nullptr;
}

// The same lookup over the dialogue list alone; a name wrapped only in another list fails here.
recomp_func_ptr game_test::real_dialogue_call(const std::string& name) {
    QMR_DIALOGUE_WRAPPED_CALLS(QMR_REAL_CALL)
    ADD_FAILURE() << name << " is not a wrapped dialogue call";
    return nullptr;
}
#undef QMR_REAL_CALL
