/*
 * Defines, for each routine listed in the header, a link-time wrapper that either records the call
 * or hands it to the real routine.
 */
#include "scene_calls.h"

// `args` becomes a template argument, so it must be a compile-time constant. C linkage keeps the
// names unmangled, as the linker's __wrap_ and __real_ symbols need.
#define QMR_WRAP_SCENE_CALL(name, args)                                                                                \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (scene_test::faking && game_test::active_log != nullptr && !scene_test::real.contains(#name)) {             \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_SCENE_WRAPPED_CALLS(QMR_WRAP_SCENE_CALL)
#undef QMR_WRAP_SCENE_CALL
