// Console memory and a register record for tests, with the runtime's reservation
// shape (4 GiB reserved, first 512 MiB read/write), and helpers to call recompiled
// functions the way game code does.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "recomp.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rdram.h"

namespace test_support {

// Where a fixture's console stack starts: the top of the game's 8 MiB, as the boot
// code leaves it for the first thread.
constexpr uint32_t test_stack_top = 0x80400000;

class Rdram {
public:
    Rdram();
    uint8_t* get() const { return mapping_.rdram(); }

    void write_u32(uint32_t address, uint32_t value) { recomp::write_u32(get(), address, value); }
    uint32_t read_u32(uint32_t address) const { return recomp::read_u32(get(), address); }
    void write_bytes(uint32_t address, const void* data, size_t size) {
        recomp::copy_to_rdram(get(), address, data, size);
    }

private:
    recomp::RdramMapping mapping_;
};

// A zero-filled context with sp at the test stack, as the fixture starts with; for code
// that keeps console memory of its own (benchmarks, several scenes in one test).
recomp_context test_context();

// GoogleTest fixture: fresh RDRAM, a zero-filled context with sp at the test stack.
class RdramTest : public ::testing::Test {
protected:
    RdramTest();

    uint8_t* rdram() const { return memory_.get(); }
    recomp_context* ctx() { return &ctx_; }

    // Console memory at a console address, as game code reads and writes it.
    uint8_t u8(uint32_t address) const { return recomp::read_u8(rdram(), address); }
    int8_t s8(uint32_t address) const { return recomp::read_s8(rdram(), address); }
    uint16_t u16(uint32_t address) const { return recomp::read_u16(rdram(), address); }
    int16_t s16(uint32_t address) const { return recomp::read_s16(rdram(), address); }
    uint32_t u32(uint32_t address) const { return recomp::read_u32(rdram(), address); }
    int32_t s32(uint32_t address) const { return recomp::read_s32(rdram(), address); }
    float f32(uint32_t address) const { return recomp::read_f32(rdram(), address); }
    double f64(uint32_t address) const { return recomp::read_f64(rdram(), address); }
    void set_u8(uint32_t address, uint8_t value) { recomp::write_u8(rdram(), address, value); }
    void set_s8(uint32_t address, int8_t value) { recomp::write_s8(rdram(), address, value); }
    void set_u16(uint32_t address, uint16_t value) { recomp::write_u16(rdram(), address, value); }
    void set_s16(uint32_t address, int16_t value) { recomp::write_s16(rdram(), address, value); }
    void set_u32(uint32_t address, uint32_t value) { recomp::write_u32(rdram(), address, value); }
    void set_s32(uint32_t address, int32_t value) { recomp::write_s32(rdram(), address, value); }
    void set_f32(uint32_t address, float value) { recomp::write_f32(rdram(), address, value); }
    void set_f64(uint32_t address, double value) { recomp::write_f64(rdram(), address, value); }

    // Calls func with args by the o32 rules and returns its result.
    template <typename R = void, typename... Args> R call(recomp_func_ptr func, Args... args) {
        return recomp::call<R>(func, rdram(), ctx(), args...);
    }

    Rdram memory_;
    recomp_context ctx_;
};

} // namespace test_support
