// The game routines that the harness wraps at link time (QMR_WRAPPED_GAME_CALLS):
// recording fakes while a fixture asks for them, otherwise the real routines.
#include "test_support/call_log.h"

#define QMR_WRAP_GAME_CALL(name, args)                                                                                 \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::faking_wrapped_game_calls && game_test::active_log != nullptr) {                                \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_WRAPPED_GAME_CALLS(QMR_WRAP_GAME_CALL)
#undef QMR_WRAP_GAME_CALL

#define QMR_WRAP_WORLD_CALL(name, args)                                                                                \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::faking_world_calls && game_test::active_log != nullptr) {                                       \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_WORLD_WRAPPED_CALLS(QMR_WRAP_WORLD_CALL)
#undef QMR_WRAP_WORLD_CALL
