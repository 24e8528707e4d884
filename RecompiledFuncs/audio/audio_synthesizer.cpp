// The synthesizer's pool of parameter updates and the moves of its physical voices
// between the free, busy and done lists that the envelope mixer makes when a voice is
// freed, and the frame makes when it ends.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_u32;
using recomp::write_u32;

namespace synth = game::records::synthesizer;
namespace update = game::records::param_update;

namespace {

uint32_t current_synth(const uint8_t* rdram) { return read_u32(rdram, game::data::audio_globals); }

} // namespace

// () -> the first free update, its next cleared, or 0 when none is left.
RECOMP_FUNC void __allocParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__allocParam", game::vram::__allocParam);
    const uint32_t s = current_synth(rdram);
    const uint32_t u = read_u32(rdram, s + synth::free_updates);
    if (u != 0) {
        write_u32(rdram, s + synth::free_updates, read_u32(rdram, u + update::next));
        write_u32(rdram, u + update::next, 0);
    }
    recomp::set_result(ctx, u);
}

RECOMP_FUNC void __freeParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__freeParam", game::vram::__freeParam);
    const uint32_t s = current_synth(rdram);
    const uint32_t u = arg<uint32_t>(ctx, 0);
    write_u32(rdram, u + update::next, read_u32(rdram, s + synth::free_updates));
    write_u32(rdram, s + synth::free_updates, u);
}

// (synth, physical voice): from its list to doneVoices, the first to be reused.
RECOMP_FUNC void _freePVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_freePVoice", game::vram::_freePVoice);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    recomp::call(alUnlink, rdram, ctx, voice);
    recomp::call(alLink, rdram, ctx, voice, s + synth::done_voices);
}

// (synth): every doneVoices voice to freeVoices.
RECOMP_FUNC void _collectPVoices(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_collectPVoices", game::vram::_collectPVoices);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    for (uint32_t voice = read_u32(rdram, s + synth::done_voices); voice != 0;
         voice = read_u32(rdram, s + synth::done_voices)) {
        recomp::call(alUnlink, rdram, ctx, voice);
        recomp::call(alLink, rdram, ctx, voice, s + synth::free_voices);
    }
}
