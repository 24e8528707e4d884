// The behaviour dispatch: the kind table read for the size and placement of an
// object's behaviour data, its optional records, its initialise and per-frame
// functions; and the ring of the last 128 object events that a crash report shows.
#include <array>
#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/behaviours.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::behaviours;
using game::objects::header_of;
using game::objects::header_u8;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;

constexpr recomp_func_ptr none = nullptr;
constexpr uint32_t no_data_reserve = 4;
constexpr uint32_t alignment_room = 16;

constexpr std::array<Kind, last_kind + 1> kinds = [] {
    std::array<Kind, last_kind + 1> table{};
#define QMR_KIND_ROW(id, kind, initialise, per_frame, arguments, bytes, placement, flags)                              \
    table[id] = Kind{initialise, per_frame, LoopArguments::arguments, bytes, DataPlacement::placement, flags};
    QMR_BEHAVIOUR_KINDS(QMR_KIND_ROW)
#undef QMR_KIND_ROW
    return table;
}();

// The rows stand in id order, one per id.
constexpr bool rows_in_order() {
    int32_t expected = first_kind;
#define QMR_KIND_ID(id, ...)                                                                                           \
    if ((id) != expected++) {                                                                                          \
        return false;                                                                                                  \
    }
    QMR_BEHAVIOUR_KINDS(QMR_KIND_ID)
#undef QMR_KIND_ID
    return expected == last_kind + 1;
}
static_assert(rows_in_order(), "one row per behaviour id, in order");

int32_t header_behaviour(const uint8_t* rdram, uint32_t object) {
    return static_cast<int8_t>(header_u8(rdram, header_of(rdram, object), hdr::behaviour));
}

} // namespace

namespace game::behaviours {

const Kind* kind_of(int32_t behaviour) {
    return behaviour >= first_kind && behaviour <= last_kind ? &kinds[static_cast<size_t>(behaviour)] : nullptr;
}

} // namespace game::behaviours

// (object, data start) -> the bytes to reserve for the behaviour data, whose address it
// stores in the object (0 when the kind keeps none). The reserve is the data size
// rounded down to 4, plus 4; aligned kinds start on the next 16-byte boundary past the
// data start and reserve the room for it.
RECOMP_FUNC void get_object_property_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_object_property_size", game::vram::get_object_property_size);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t start = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, object + obj::behaviour_data, start);
    const Kind* kind = kind_of(header_behaviour(rdram, object));
    if (kind == nullptr || kind->data_bytes == 0) {
        recomp::write_u32(rdram, object + obj::behaviour_data, 0);
        set_result(ctx, no_data_reserve);
        return;
    }
    switch (kind->placement) {
    case DataPlacement::plain:
        set_result(ctx, (uint32_t{kind->data_bytes} & ~3u) + 4);
        return;
    case DataPlacement::aligned: {
        const uint32_t misalignment = start & 15;
        recomp::write_u32(rdram, object + obj::behaviour_data, (start & ~15u) + alignment_room);
        set_result(ctx, ((kind->data_bytes + alignment_room - misalignment) & ~3u) + 4);
        return;
    }
    }
}

// (behaviour, a signed byte) -> the kind's optional-record flags; 0 past id 116.
RECOMP_FUNC void obj_init_property_flags(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_property_flags", game::vram::obj_init_property_flags);
    const int32_t behaviour = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    const Kind* kind = behaviour <= last_flagged_kind ? kind_of(behaviour) : nullptr;
    set_result(ctx, kind == nullptr ? uint32_t{0} : uint32_t{kind->flags});
}

// (object, entry): stores the header's behaviour id in the object and runs the kind's
// initialise function with both arguments and a2 as the caller left it.
RECOMP_FUNC void run_object_init_func(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("run_object_init_func", game::vram::run_object_init_func);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::write_s16(rdram, object + obj::behaviour_id, static_cast<int16_t>(header_behaviour(rdram, object)));
    const int32_t behaviour = game::objects::behaviour_of(rdram, object);
    const Kind* kind = behaviour <= last_initialised_kind ? kind_of(behaviour) : nullptr;
    if (kind != nullptr && kind->initialise != nullptr) {
        recomp::call(kind->initialise, rdram, ctx, object, entry);
    }
}

// (object, rate): the kind's per-frame function, framed by the object's entry in the
// crash report's stack trace.
RECOMP_FUNC void run_object_loop_func(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("run_object_loop_func", game::vram::run_object_loop_func);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    constexpr int32_t updated_object = 1;
    recomp::call(update_object_stack_trace, rdram, ctx, updated_object,
                 int32_t{recomp::read_s16(rdram, object + obj::object_type)});
    const int32_t behaviour = game::objects::behaviour_of(rdram, object);
    const Kind* kind = behaviour >= first_looped_kind ? kind_of(behaviour) : nullptr;
    if (kind != nullptr && kind->per_frame != nullptr) {
        switch (kind->loop_arguments) {
        case LoopArguments::with_rate:
            recomp::call(kind->per_frame, rdram, ctx, object, rate);
            break;
        case LoopArguments::object_only:
            recomp::call(kind->per_frame, rdram, ctx, object);
            break;
        }
    }
    recomp::call(update_object_stack_trace, rdram, ctx, updated_object, -1);
}

// (code): records an object event in the ring. An index that is not a ring slot (the
// word is plain game memory) restarts the ring instead of writing past it.
RECOMP_FUNC void func_800245B4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800245B4", game::vram::func_800245B4);
    using namespace game::data;
    int32_t index = recomp::read_s32(rdram, object_trace_index);
    if (index < 0 || index >= static_cast<int32_t>(object_trace_entries)) {
        index = 0;
    }
    recomp::write_u16(rdram, object_trace_ring + 2 * static_cast<uint32_t>(index),
                      static_cast<uint16_t>(arg<uint32_t>(ctx, 0)));
    ++index;
    recomp::write_s32(rdram, object_trace_index, index == static_cast<int32_t>(object_trace_entries) ? 0 : index);
}

// (index address, size address) -> the ring's address; stores the next slot to be
// written (the oldest event) and the ring's size.
RECOMP_FUNC void func_80024594(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80024594", game::vram::func_80024594);
    using namespace game::data;
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), recomp::read_s32(rdram, object_trace_index));
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 1), static_cast<int32_t>(object_trace_entries));
    set_result(ctx, object_trace_ring);
}

// (word): does nothing; nothing calls it.
RECOMP_FUNC void func_8002458C(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("func_8002458C", game::vram::func_8002458C);
}
