// The filters between the voices and the output: the head every filter record starts
// with, the resampler that changes a voice's pitch, the auxiliary buses that gather
// the voices' wet signal, the main bus that clears the dry buffers and adds each
// auxiliary bus (or its effect) into them, and the save filter that interleaves the
// chunk and stores it in RDRAM.
#include <cstdint>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::bytes_of;
using game::audio::CommandWriter;
using game::audio::control_source;
using game::audio::FilterParamId;
using game::audio::id_of;
using game::audio::Opcode;
using game::audio::Pull;
using game::audio::pull_args;
using game::audio::pull_filter;
using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_u32;

namespace rec = game::records;
namespace filter = game::records::audio_filter;

namespace {

using namespace game::audio::buffers;

constexpr uint16_t unity_gain = 0x7FFF;

// Builds a bus over a source array of `capacity` entries.
void bus_new(uint8_t* rdram, recomp_context* ctx, uint32_t bus, uint32_t handler, uint32_t control,
             rec::FilterType type) {
    const uint32_t array = arg<uint32_t>(ctx, 1);
    const int32_t capacity = arg<int32_t>(ctx, 2);
    recomp::call(alFilterNew, rdram, ctx, bus, handler, control, static_cast<int32_t>(type));
    write_s32(rdram, bus + rec::filter_bus::input_count, 0);
    write_s32(rdram, bus + rec::filter_bus::input_capacity, capacity);
    write_u32(rdram, bus + rec::filter_bus::inputs, array);
}

// Appends a source; the synthesizer sizes every array for all its voices.
void bus_add_source(uint8_t* rdram, uint32_t bus, uint32_t source) {
    const int32_t count = read_s32(rdram, bus + rec::filter_bus::input_count);
    write_u32(rdram, read_u32(rdram, bus + rec::filter_bus::inputs) + 4 * static_cast<uint32_t>(count), source);
    write_s32(rdram, bus + rec::filter_bus::input_count, count + 1);
}

// A bus's pull: clears its two buffers and pulls every source in order, adding the
// wet buffers into the cleared ones after each source when `add_wet`.
uint32_t bus_pull(uint8_t* rdram, recomp_context* ctx, const Pull& p, uint32_t left, uint32_t right, bool add_wet) {
    CommandWriter cmd(rdram, p.cursor);
    cmd.emit(Opcode::ClearBuffer, left, bytes_of(p.samples));
    cmd.emit(Opcode::ClearBuffer, right, bytes_of(p.samples));
    const uint32_t inputs = read_u32(rdram, p.self + rec::filter_bus::inputs);
    for (int32_t i = 0; i < read_s32(rdram, p.self + rec::filter_bus::input_count); ++i) {
        const uint32_t source = read_u32(rdram, inputs + 4 * static_cast<uint32_t>(i));
        cmd.resume(pull_filter(rdram, ctx, source, p.out_word, p.samples, p.time, cmd.at()));
        if (add_wet) {
            cmd.emit(Opcode::SetBuffer, 0, bytes_of(p.samples) & 0xFFFF);
            cmd.emit(Opcode::Mixer, unity_gain, (aux_left << 16) | left);
            cmd.emit(Opcode::Mixer, unity_gain, (aux_right << 16) | right);
        }
    }
    return cmd.at();
}

} // namespace

RECOMP_FUNC void alFilterNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFilterNew", game::vram::alFilterNew);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    write_u32(rdram, self + filter::source, 0);
    write_u32(rdram, self + filter::handler, arg<uint32_t>(ctx, 1));
    write_u32(rdram, self + filter::control, arg<uint32_t>(ctx, 2));
    recomp::write_s16(rdram, self + filter::input_buffer, 0);
    recomp::write_s16(rdram, self + filter::output_buffer, 0);
    write_s32(rdram, self + filter::type, arg<int32_t>(ctx, 3));
}

// ---- Resampler -----------------------------------------------------------------------

RECOMP_FUNC void alResampleNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alResampleNew", game::vram::alResampleNew);
    namespace rs = rec::resampler;
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const uint32_t heap = arg<uint32_t>(ctx, 1);
    recomp::call(alFilterNew, rdram, ctx, self, game::vram::alResamplePull, game::vram::alResampleParam,
                 static_cast<int32_t>(rec::FilterType::Resampler));
    write_u32(rdram, self + rs::state, game::audio::heap_alloc(rdram, ctx, heap, rs::state_size));
    write_f32(rdram, self + rs::carry, 0.0f);
    write_s32(rdram, self + rs::fresh, 1);
    write_s32(rdram, self + rs::running, 0);
    write_f32(rdram, self + rs::ratio, 1.0f);
    write_s32(rdram, self + rs::pass_through, 0);
    write_u32(rdram, self + rs::spare1, 0);
    write_u32(rdram, self + rs::spare2, 0);
}

// Ids it does not keep for itself go down to the loader unchanged.
RECOMP_FUNC void alResampleParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alResampleParam", game::vram::alResampleParam);
    namespace rs = rec::resampler;
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t value = arg<uint32_t>(ctx, 2);
    switch (id) {
    case id_of(FilterParamId::FpSetSource):
        write_u32(rdram, self + filter::source, value);
        break;
    case id_of(FilterParamId::FpReset):
        write_f32(rdram, self + rs::carry, 0.0f);
        write_s32(rdram, self + rs::fresh, 1);
        write_s32(rdram, self + rs::running, 0);
        write_s32(rdram, self + rs::pass_through, 0);
        control_source(rdram, ctx, self, FilterParamId::FpReset, 0);
        break;
    case id_of(FilterParamId::FpSetPitch):
        write_u32(rdram, self + rs::ratio, value);
        break;
    case id_of(FilterParamId::FpSetPassThrough):
        write_s32(rdram, self + rs::pass_through, 1);
        break;
    case id_of(FilterParamId::FpStart):
        write_s32(rdram, self + rs::running, 1);
        control_source(rdram, ctx, self, FilterParamId::FpStart, 0);
        break;
    default:
        control_source(rdram, ctx, self, id, value);
        break;
    }
    recomp::set_result(ctx, 0);
}

// Asks the loader for exactly the input the pitch needs (the fraction carries to the
// next chunk) at 0x140 and resamples it to the caller's offset; unity pitch is a move.
RECOMP_FUNC void alResamplePull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alResamplePull", game::vram::alResamplePull);
    namespace rs = rec::resampler;
    const Pull p = pull_args(rdram, ctx);
    if (p.samples == 0) {
        recomp::set_result(ctx, p.cursor);
        return;
    }
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t in_word = frame.address(0);
    recomp::write_s16(rdram, in_word, static_cast<int16_t>(resample_input));
    const uint32_t source = read_u32(rdram, p.self + filter::source);
    const auto out = static_cast<uint32_t>(read_s16(rdram, p.out_word));
    CommandWriter cmd(rdram, p.cursor);
    if (read_s32(rdram, p.self + rs::pass_through) != 0) {
        cmd.resume(pull_filter(rdram, ctx, source, in_word, p.samples, p.time, cmd.at()));
        const auto in = static_cast<uint32_t>(read_s16(rdram, in_word));
        cmd.emit(Opcode::DmemMove, in, (out << 16) | (bytes_of(p.samples) & 0xFFFE));
        recomp::set_result(ctx, cmd.at());
        return;
    }
    float ratio = read_f32(rdram, p.self + rs::ratio);
    if (static_cast<double>(ratio) > recomp::read_f64(rdram, game::data::resample_ratio_limit)) {
        ratio = read_f32(rdram, game::data::resample_ratio_clamp);
    }
    ratio = static_cast<float>(do_trunc_w_s(ratio * 32768.0f)) / 32768.0f;
    write_f32(rdram, p.self + rs::ratio, ratio);
    const float need = read_f32(rdram, p.self + rs::carry) + ratio * static_cast<float>(p.samples);
    const int32_t in_count = do_trunc_w_s(need);
    write_f32(rdram, p.self + rs::carry, need - static_cast<float>(in_count));
    cmd.resume(pull_filter(rdram, ctx, source, in_word, in_count, p.time, cmd.at()));
    const auto in = static_cast<uint32_t>(read_s16(rdram, in_word));
    cmd.emit(Opcode::SetBuffer, in & 0xFFFF, (out << 16) | (bytes_of(p.samples) & 0xFFFE));
    const int32_t increment = do_trunc_w_s(ratio * 32768.0f);
    const auto fresh = static_cast<uint32_t>(read_s32(rdram, p.self + rs::fresh));
    cmd.emit(Opcode::Resample, ((fresh & 0xFF) << 16) | (static_cast<uint32_t>(increment) & 0xFFFF),
             game::audio::physical(rdram, ctx, read_u32(rdram, p.self + rs::state)));
    write_s32(rdram, p.self + rs::fresh, 0);
    recomp::set_result(ctx, cmd.at());
}

// ---- Buses ---------------------------------------------------------------------------

RECOMP_FUNC void alAuxBusNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alAuxBusNew", game::vram::alAuxBusNew);
    bus_new(rdram, ctx, arg<uint32_t>(ctx, 0), game::vram::alAuxBusPull, game::vram::alAuxBusParam,
            rec::FilterType::AuxBus);
}

RECOMP_FUNC void alMainBusNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alMainBusNew", game::vram::alMainBusNew);
    bus_new(rdram, ctx, arg<uint32_t>(ctx, 0), game::vram::alMainBusPull, game::vram::alMainBusParam,
            rec::FilterType::MainBus);
}

// Removing moves the last source into the freed slot; the moved source is not looked
// at again in that pass.
RECOMP_FUNC void alAuxBusParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alAuxBusParam", game::vram::alAuxBusParam);
    namespace bus = rec::filter_bus;
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t source = arg<uint32_t>(ctx, 2);
    if (id == id_of(FilterParamId::FpAddSource)) {
        bus_add_source(rdram, self, source);
    } else if (id == id_of(FilterParamId::FpRemoveSource)) {
        const uint32_t inputs = read_u32(rdram, self + bus::inputs);
        for (int32_t i = 0; i < read_s32(rdram, self + bus::input_count); ++i) {
            const uint32_t slot = inputs + 4 * static_cast<uint32_t>(i);
            if (read_u32(rdram, slot) == source) {
                const int32_t count = read_s32(rdram, self + bus::input_count) - 1;
                write_s32(rdram, self + bus::input_count, count);
                write_u32(rdram, slot, read_u32(rdram, inputs + 4 * static_cast<uint32_t>(count)));
            }
        }
    }
    recomp::set_result(ctx, 0);
}

RECOMP_FUNC void alMainBusParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alMainBusParam", game::vram::alMainBusParam);
    if (arg<int32_t>(ctx, 1) == id_of(FilterParamId::FpAddSource)) {
        bus_add_source(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 2));
    }
    recomp::set_result(ctx, 0);
}

// Clears the wet buffers, then lets every voice routed here mix into them.
RECOMP_FUNC void alAuxBusPull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alAuxBusPull", game::vram::alAuxBusPull);
    recomp::set_result(ctx, bus_pull(rdram, ctx, pull_args(rdram, ctx), aux_left, aux_right, false));
}

// Clears the dry buffers; each source (an auxiliary bus or its effect) then renders
// and its wet buffers are added into the dry ones at full gain.
RECOMP_FUNC void alMainBusPull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alMainBusPull", game::vram::alMainBusPull);
    recomp::set_result(ctx, bus_pull(rdram, ctx, pull_args(rdram, ctx), main_left, main_right, true));
}

// ---- Save filter ---------------------------------------------------------------------

RECOMP_FUNC void alSaveNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSaveNew", game::vram::alSaveNew);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    recomp::call(alFilterNew, rdram, ctx, self, game::vram::alSavePull, game::vram::alSaveParam,
                 static_cast<int32_t>(rec::FilterType::Save));
    write_u32(rdram, self + rec::save_filter::output_address, 0);
    write_s32(rdram, self + rec::save_filter::spare, 1);
}

RECOMP_FUNC void alSaveParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSaveParam", game::vram::alSaveParam);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t value = arg<uint32_t>(ctx, 2);
    if (id == id_of(FilterParamId::FpSetSource)) {
        write_u32(rdram, self + filter::source, value);
    } else if (id == id_of(FilterParamId::FpSetOutputAddress)) {
        write_u32(rdram, self + rec::save_filter::output_address, value);
    }
    recomp::set_result(ctx, 0);
}

// Renders the chunk into the dry buffers, interleaves them into stereo frames and
// stores the 4n bytes at the output address.
RECOMP_FUNC void alSavePull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSavePull", game::vram::alSavePull);
    const Pull p = pull_args(rdram, ctx);
    CommandWriter cmd(rdram, p.cursor);
    cmd.resume(
        pull_filter(rdram, ctx, read_u32(rdram, p.self + filter::source), p.out_word, p.samples, p.time, cmd.at()));
    cmd.emit(Opcode::SetBuffer, 0, bytes_of(p.samples) & 0xFFFE);
    cmd.emit(Opcode::Interleave, 0, (main_left << 16) | main_right);
    cmd.emit(Opcode::SetBuffer, 0, static_cast<uint32_t>(mips::mul32(p.samples, 4)) & 0xFFFC);
    cmd.emit(Opcode::SaveBuffer, 0, read_u32(rdram, p.self + rec::save_filter::output_address));
    recomp::set_result(ctx, cmd.at());
}
