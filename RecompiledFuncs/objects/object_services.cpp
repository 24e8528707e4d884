// The object system's small services other modules call (the misc-asset lookup), and
// the starting points of the routines the object core calls in modules not linked
// yet: what the console does without each module.
#include <cstdint>
#include <string_view>

#include "object_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::objects;

constexpr int32_t racer_behaviour = 1;
constexpr uint32_t racer_record_flags = 0x1F; // shading, shadow, water effect (bit 3 unused), interaction

void returns_zero(uint8_t*, recomp_context* ctx) { set_result(ctx, uint32_t{0}); }

// Behaviour 1 keeps its racer record at the data start; other behaviours have no
// data: a 4-byte area with a null pointer.
void property_size_stand_in(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t data_start = arg<uint32_t>(ctx, 1);
    const bool racer = header_u8(rdram, header_of(rdram, object), hdr::behaviour) == racer_behaviour;
    recomp::write_u32(rdram, object + obj::behaviour_data, racer ? data_start : 0);
    set_result(ctx, racer ? game::records::racer_data::reserved : uint32_t{4});
}

void property_flags_stand_in(uint8_t*, recomp_context* ctx) {
    set_result(ctx, arg<int32_t>(ctx, 0) == racer_behaviour ? racer_record_flags : uint32_t{0});
}

// Only the behaviour id is set; no behaviour has an initialiser yet.
void init_func_stand_in(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const auto behaviour = static_cast<int8_t>(header_u8(rdram, header_of(rdram, object), hdr::behaviour));
    recomp::write_s16(rdram, object + obj::behaviour_id, behaviour);
}

constexpr recomp_func_ptr stand_in_for(std::string_view name) {
    return name == "get_object_property_size"     ? property_size_stand_in
           : name == "obj_init_property_flags"    ? property_flags_stand_in
           : name == "run_object_init_func"       ? init_func_stand_in
                                                  : returns_zero;
}

} // namespace

namespace game::external {
#define QMR_DEFINE_OBJECT_SERVICE(name, args) recomp_func_ptr name = stand_in_for(#name);
QMR_OBJECT_SERVICES(QMR_DEFINE_OBJECT_SERVICE)
#undef QMR_DEFINE_OBJECT_SERVICE
} // namespace game::external

// The address of misc asset id: data + 4 x its offset word. An id outside the table,
// or an offset that leaves console memory, gives the start of the misc data.
RECOMP_FUNC void get_misc_asset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_misc_asset", game::vram::get_misc_asset);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t data = recomp::read_u32(rdram, game::data::misc_data);
    if (id < 0 || id >= recomp::read_s32(rdram, game::data::misc_count)) {
        set_result(ctx, data);
        return;
    }
    const uint32_t offset =
        recomp::read_u32(rdram, recomp::read_u32(rdram, game::data::misc_offsets) + 4 * static_cast<uint32_t>(id));
    const uint64_t address = uint64_t{data} + 4 * uint64_t{offset};
    const bool inside = address <= 0xFFFFFFFF && recomp::console_range_valid(static_cast<uint32_t>(address), 1);
    set_result(ctx, inside ? static_cast<uint32_t>(address) : data);
}
