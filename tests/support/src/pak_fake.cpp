#include "test_support/pak_fake.h"

#include <cassert>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace {

PakFake* active = nullptr;

using Call = PakFake::Call;

size_t index(Call call) { return static_cast<size_t>(call); }

// The port of a pak record inside the game's four records.
int32_t port_of_record(uint32_t record) {
    namespace f = game::data::flow;
    return record >= f::pak_fs ? static_cast<int32_t>((record - f::pak_fs) / f::pak_fs_size) : -1;
}

void is_plug(uint8_t* rdram, recomp_context* ctx) {
    recomp::write_u8(rdram, recomp::arg<uint32_t>(ctx, 1), active->plug_pattern);
    recomp::set_result(ctx, active->answer(Call::IsPlug, -1));
}
void pfs_init(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::PfsInit, recomp::arg<int32_t>(ctx, 2)));
}
void motor_init(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorInit, recomp::arg<int32_t>(ctx, 2)));
}
void motor_start(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorStart, port_of_record(recomp::arg<uint32_t>(ctx, 0))));
}
void motor_stop(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorStop, port_of_record(recomp::arg<uint32_t>(ctx, 0))));
}

std::array<recomp_func_ptr*, PakFake::call_kinds> slots() {
    using namespace game::external;
    return {&os_pfs_is_plug, &os_pfs_init, &os_motor_init, &os_motor_start, &os_motor_stop};
}

} // namespace

PakFake::PakFake() {
    assert(active == nullptr);
    active = this;
    defaults_ = {0, 1, 4, 0, 0};
    const recomp_func_ptr fakes[call_kinds] = {is_plug, pfs_init, motor_init, motor_start, motor_stop};
    const auto targets = slots();
    for (size_t i = 0; i < call_kinds; ++i) {
        saved_[i] = *targets[i];
        *targets[i] = fakes[i];
    }
}

PakFake::~PakFake() {
    const auto targets = slots();
    for (size_t i = 0; i < call_kinds; ++i) {
        *targets[i] = saved_[i];
    }
    active = nullptr;
}

void PakFake::script(Call call, std::vector<int32_t> results) {
    scripted_[index(call)].insert(scripted_[index(call)].end(), results.begin(), results.end());
}

void PakFake::set_default(Call call, int32_t result) { defaults_[index(call)] = result; }

size_t PakFake::count(Call call, int32_t port) const {
    size_t n = 0;
    for (const Record& r : calls) {
        n += r.call == call && (port < 0 || r.port == port) ? 1 : 0;
    }
    return n;
}

int32_t PakFake::answer(Call call, int32_t port) {
    calls.push_back({call, port});
    std::deque<int32_t>& queue = scripted_[index(call)];
    if (queue.empty()) {
        return defaults_[index(call)];
    }
    const int32_t result = queue.front();
    queue.pop_front();
    return result;
}

} // namespace test_support
