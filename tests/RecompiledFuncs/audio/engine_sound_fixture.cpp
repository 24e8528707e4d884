// The link-time wrappers of the engine-sound tests (engine_sound_fixture.h).
#include "engine_sound_fixture.h"

// For each listed game routine, defines a link-time wrapper that forwards to the real routine when
// no call log is active or when `real_calls` names it, and otherwise hands the call to the active
// log with its listed argument count, leaving the real code unentered.
#define QMR_WRAP_ENGINE_SOUND_CALL(name, args)                                                                         \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::active_log == nullptr || engine_sound_test::real_calls.contains(#name)) {                       \
            __real_##name(rdram, ctx);                                                                                 \
            return;                                                                                                    \
        }                                                                                                              \
        game_test::log_call<args>(#name, rdram, ctx);                                                                  \
    }
// Must stay at file scope, since each entry expands to extern "C" declarations.
QMR_ENGINE_SOUND_CALLS(QMR_WRAP_ENGINE_SOUND_CALL)
#undef QMR_WRAP_ENGINE_SOUND_CALL
