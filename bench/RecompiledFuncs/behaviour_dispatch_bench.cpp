// One frame's per-frame dispatch over 500 objects of mixed behaviour ids (most of
// them without a per-frame function, the cut-scene actors running an idle playback),
// through run_object_loop_func and its kind table, next to a plain switch over the id
// that frames the same calls with the same stack-trace writes: the ratio is what the
// table lookup and the recompiled convention of the dispatch cost.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/behaviours.h"
#include "test_support/level_header_builder.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace obj = game::records::object;

constexpr uint32_t objects_at = 0x80300000;
constexpr uint32_t header_at = 0x802FF000;   // one zeroed ObjectHeader for every object
constexpr uint32_t entry_at = 0x802FF800;    // and one zeroed spawn entry
constexpr uint32_t settings_at = 0x802F0000; // the live Settings record: an empty progress

// The most behaviour data any kind keeps.
constexpr uint32_t largest_data() {
    uint32_t most = 0;
#define QMR_DATA_BYTES(id, kind, initialise, per_frame, arguments, bytes, ...) most = std::max<uint32_t>(most, bytes);
    QMR_BEHAVIOUR_KINDS(QMR_DATA_BYTES)
#undef QMR_DATA_BYTES
    return most;
}
// The optional-record flags of a kind, as spawn_object reads them.
constexpr uint32_t kind_flags(int32_t wanted) {
    uint32_t flags = 0;
#define QMR_KIND_FLAGS(id, kind, initialise, per_frame, arguments, bytes, placement, bits)                             \
    flags = id == wanted ? bits : flags;
    QMR_BEHAVIOUR_KINDS(QMR_KIND_FLAGS)
#undef QMR_KIND_FLAGS
    return flags;
}
// The records spawn_object makes for the flag bits (bit 3, the model creation, makes
// none): shading, shadow, water effect, interaction, collision.
constexpr struct {
    uint32_t bit, field;
} optional_records[] = {{0x01, obj::shading},
                        {0x02, obj::shadow},
                        {0x04, obj::water_effect},
                        {0x10, obj::interaction},
                        {0x20, obj::collision}};
constexpr uint32_t record_room = 0x80;
constexpr uint32_t data_room = (largest_data() + 15) & ~15u;
// The object, room for the behaviour data of any kind (a kind's per-frame function
// writes its whole record, so a smaller room would overwrite the next object), then
// its optional records, zeroed.
constexpr uint32_t object_stride = obj::size + data_room + record_room * std::size(optional_records);
constexpr int32_t object_count = 500;
constexpr int32_t rate = 2;

// Kinds whose per-frame functions reach other modules' work are left out: the weapons
// (5, 18) spawn their explosions through the object system; the others follow records
// that their initialise function or the level sets up (paths, nodes, racers, models),
// which bare objects do not have.
constexpr int32_t left_out[] = {5,  6,  12, 15, 18, 22, 25, 31, 32, 46,  54,  55, 60,
                                62, 65, 74, 76, 77, 78, 79, 84, 90, 108, 109, 116};
bool benched(int32_t id) { return std::find(std::begin(left_out), std::end(left_out), id) == std::end(left_out); }

struct Scene {
    test_support::Rdram memory;
    recomp_context ctx = test_support::test_context();
    std::vector<uint32_t> objects;

    Scene() {
        recomp::write_s16(rdram(), game::data::cutscene_id_value, -1); // no cut-scene: the playback idles
        test_support::SettingsBuilder(64, 8).write(rdram(), settings_at);
        recomp::write_u32(rdram(), game::data::flow::settings_ptr, settings_at);
        int32_t id = 1;
        for (int32_t i = 0; i < object_count; ++i) {
            do {
                id = id % game::behaviours::last_kind + 1;
            } while (!benched(id));
            const uint32_t o = objects_at + object_stride * static_cast<uint32_t>(i);
            recomp::write_s16(rdram(), o + obj::behaviour_id, static_cast<int16_t>(id));
            recomp::write_s16(rdram(), o + obj::object_type, static_cast<int16_t>(i));
            recomp::write_u32(rdram(), o + obj::header, header_at);
            recomp::write_u32(rdram(), o + obj::spawn_entry, entry_at);
            recomp::write_u32(rdram(), o + obj::behaviour_data, o + obj::size);
            uint32_t record = o + obj::size + data_room;
            for (const auto& optional : optional_records) {
                if ((kind_flags(id) & optional.bit) != 0) {
                    recomp::write_u32(rdram(), o + optional.field, record);
                }
                record += record_room;
            }
            objects.push_back(o);
        }
    }
    uint8_t* rdram() const { return memory.get(); }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

constexpr recomp_func_ptr none = nullptr;

void run_per_frame(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr f, bool with_rate, uint32_t object) {
    if (f == nullptr) {
        return;
    }
    if (with_rate) {
        recomp::call(f, rdram, ctx, object, rate);
    } else {
        recomp::call(f, rdram, ctx, object);
    }
}

void switch_dispatch(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    recomp::call(update_object_stack_trace, rdram, ctx, 1, int32_t{recomp::read_s16(rdram, object + obj::object_type)});
    constexpr bool with_rate = true, object_only = false;
    switch (recomp::read_s16(rdram, object + obj::behaviour_id)) {
#define QMR_SWITCH_CASE(id, kind, initialise, per_frame, arguments, ...)                                               \
    case id:                                                                                                           \
        run_per_frame(rdram, ctx, per_frame, arguments, object);                                                       \
        break;
        QMR_BEHAVIOUR_KINDS(QMR_SWITCH_CASE)
#undef QMR_SWITCH_CASE
    default:
        break;
    }
    recomp::call(update_object_stack_trace, rdram, ctx, 1, -1);
}

void BM_run_object_loop_func(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (const uint32_t o : s.objects) {
            recomp::call(run_object_loop_func, s.rdram(), &s.ctx, o, rate);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * object_count);
}
BENCHMARK(BM_run_object_loop_func);

void BM_plain_switch(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (const uint32_t o : s.objects) {
            switch_dispatch(s.rdram(), &s.ctx, o);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * object_count);
}
BENCHMARK(BM_plain_switch);

} // namespace
