// The game routines that the harness wraps at link time (QMR_WRAPPED_GAME_CALLS):
// recording fakes while a fixture asks for them, otherwise the real routines.
#include "test_support/call_log.h"

#include <gtest/gtest.h>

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

#define QMR_WRAP_AI_CALL(name, args)                                                                                   \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::faking_ai_calls && game_test::active_log != nullptr) {                                          \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_AI_WRAPPED_CALLS(QMR_WRAP_AI_CALL)
#undef QMR_WRAP_AI_CALL

recomp_func_ptr game_test::real_ai_call(const std::string& name) {
#define QMR_REAL_AI_CALL(wrapped, args)                                                                                \
    if (name == #wrapped) {                                                                                            \
        return __real_##wrapped;                                                                                       \
    }
    QMR_AI_WRAPPED_CALLS(QMR_REAL_AI_CALL)
#undef QMR_REAL_AI_CALL
    ADD_FAILURE() << name << " is not a wrapped AI call";
    return nullptr;
}
