// One frame's per-frame dispatch over 500 objects of mixed behaviour ids (most of
// them without a per-frame function, the cut-scene actors running an idle playback),
// through run_object_loop_func and its kind table, next to a plain switch over the id
// that frames the same calls with the same stack-trace writes: the ratio is what the
// table lookup and the recompiled convention of the dispatch cost.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/behaviours.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace obj = game::records::object;

constexpr uint32_t objects_at = 0x80300000;
constexpr uint32_t object_stride = 0x100; // the object, then its behaviour data at +0x80
constexpr int32_t object_count = 500;
constexpr int32_t rate = 2;

// Kinds whose per-frame functions reach other modules' work are left out.
bool benched(int32_t id) { return id != 15 && id != 60 && id != 54 && id != 12; }

struct Scene {
    test_support::Rdram memory;
    recomp_context ctx = test_support::test_context();
    std::vector<uint32_t> objects;

    Scene() {
        recomp::write_s16(rdram(), game::data::cutscene_id_value, -1); // no cut-scene: the playback idles
        int32_t id = 1;
        for (int32_t i = 0; i < object_count; ++i) {
            do {
                id = id % game::behaviours::last_kind + 1;
            } while (!benched(id));
            const uint32_t o = objects_at + object_stride * static_cast<uint32_t>(i);
            recomp::write_s16(rdram(), o + obj::behaviour_id, static_cast<int16_t>(id));
            recomp::write_s16(rdram(), o + obj::object_type, static_cast<int16_t>(i));
            recomp::write_u32(rdram(), o + obj::behaviour_data, o + obj::size);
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
