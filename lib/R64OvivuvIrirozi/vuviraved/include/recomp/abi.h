// The o32 calling convention as hand-written game code and runtime routines use it:
// reading arguments, leaving results, calling another recompiled function with its
// arguments placed where the callee expects them, and console-stack frames for
// locals whose address a callee needs.
//
// o32 in brief: arguments take consecutive 4-byte slots (8-byte values take an even
// pair, high word first); slots 0-3 are a0-a3 and slot n >= 4 lives at sp + 4 * n
// on the console stack. When the first argument is a float or double it goes in f12
// instead, and a second floating argument after it in f14; every other floating
// argument travels as raw bits in its integer slot (so a pointer followed by floats
// passes them in a1-a3). Results leave in v0 (v0 high / v1 low for 64 bits) or f0.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "recomp.h"
#include "recomp/memory.h"

namespace recomp {

// Records a recompiled function on the thread's call stack for as long as it runs:
// enter at construction, exit at every return (and on unwinding).
class GameFunction {
public:
    GameFunction(const char* name, uint32_t vram) { recomp_enter_function(name, vram); }
    ~GameFunction() { recomp_exit_function(); }
    GameFunction(const GameFunction&) = delete;
    GameFunction& operator=(const GameFunction&) = delete;
};

// ---- Registers by number ------------------------------------------------------------
static_assert(offsetof(recomp_context, r31) == 31 * sizeof(gpr));
static_assert(offsetof(recomp_context, f31) - offsetof(recomp_context, f0) == 31 * sizeof(fpr));

inline gpr& gpr_at(recomp_context* ctx, unsigned index) { return (&ctx->r0)[index]; }
inline fpr& fpr_at(recomp_context* ctx, unsigned index) { return (&ctx->f0)[index]; }

constexpr unsigned reg_v0 = 2, reg_v1 = 3, reg_a0 = 4, reg_sp = 29, reg_ra = 31;

inline gpr sign_extend(uint32_t value) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value))); }

namespace detail {

template <typename T>
constexpr bool is_floating = std::is_same_v<T, float> || std::is_same_v<T, double>;

template <typename T>
constexpr bool is_argument = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <typename T>
constexpr unsigned slot_words = sizeof(T) == 8 ? 2 : 1;

// Where one argument travels.
struct Location {
    enum Kind : uint8_t { IntRegs, FloatReg, Stack } kind;
    uint8_t index; // register number (a0.. or f12/f14), or stack slot
};

template <typename... Ts>
constexpr std::array<Location, sizeof...(Ts)> layout() {
    constexpr bool floats[] = {is_floating<Ts>..., false};
    constexpr unsigned words[] = {slot_words<Ts>..., 0};
    std::array<Location, sizeof...(Ts)> out{};
    unsigned slot = 0;
    for (size_t i = 0; i < sizeof...(Ts); ++i) {
        if (words[i] == 2) {
            slot = (slot + 1) & ~1u;
        }
        if (floats[0] && i < 2 && floats[i]) {
            out[i] = {Location::FloatReg, static_cast<uint8_t>(12 + 2 * i)};
        } else if (slot < 4) {
            out[i] = {Location::IntRegs, static_cast<uint8_t>(reg_a0 + slot)};
        } else {
            out[i] = {Location::Stack, static_cast<uint8_t>(slot)};
        }
        slot += words[i];
    }
    return out;
}

template <typename... Ts>
constexpr unsigned stack_words() {
    constexpr unsigned words[] = {slot_words<Ts>..., 0};
    unsigned slot = 0;
    for (size_t i = 0; i < sizeof...(Ts); ++i) {
        if (words[i] == 2) {
            slot = (slot + 1) & ~1u;
        }
        slot += words[i];
    }
    return slot > 4 ? slot - 4 : 0;
}

template <typename T>
uint64_t raw_bits(T value) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<uint64_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return raw_bits(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<uint64_t>(value);
    } else {
        // Narrow values are promoted to a 32-bit word by their signedness.
        using Promoted = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;
        return static_cast<uint32_t>(static_cast<Promoted>(value));
    }
}

template <typename T>
T from_bits(uint64_t bits) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<uint32_t>(bits));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(bits);
    } else if constexpr (std::is_same_v<T, bool>) {
        return static_cast<uint32_t>(bits) != 0;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(from_bits<std::underlying_type_t<T>>(bits));
    } else {
        return static_cast<T>(bits);
    }
}

template <typename T>
void place(uint8_t* rdram, recomp_context* ctx, Location at, T value) {
    const uint64_t bits = raw_bits(value);
    switch (at.kind) {
    case Location::FloatReg:
        if constexpr (std::is_same_v<T, float>) {
            fpr_at(ctx, at.index).fl = std::bit_cast<float>(static_cast<uint32_t>(bits));
        } else {
            fpr_at(ctx, at.index).u64 = bits;
        }
        break;
    case Location::IntRegs:
        if constexpr (slot_words<T> == 2) {
            gpr_at(ctx, at.index) = sign_extend(static_cast<uint32_t>(bits >> 32));
            gpr_at(ctx, at.index + 1) = sign_extend(static_cast<uint32_t>(bits));
        } else {
            gpr_at(ctx, at.index) = sign_extend(static_cast<uint32_t>(bits));
        }
        break;
    case Location::Stack: {
        const uint32_t address = static_cast<uint32_t>(ctx->r29) + 4u * at.index;
        if constexpr (slot_words<T> == 2) {
            write_u64(rdram, address, bits);
        } else {
            write_u32(rdram, address, static_cast<uint32_t>(bits));
        }
        break;
    }
    }
}

template <typename T>
T fetch(const uint8_t* rdram, recomp_context* ctx, Location at) {
    switch (at.kind) {
    case Location::FloatReg:
        if constexpr (std::is_same_v<T, float>) {
            return fpr_at(ctx, at.index).fl;
        } else {
            return from_bits<T>(fpr_at(ctx, at.index).u64);
        }
    case Location::IntRegs:
        if constexpr (slot_words<T> == 2) {
            return from_bits<T>((gpr_at(ctx, at.index) << 32) | static_cast<uint32_t>(gpr_at(ctx, at.index + 1)));
        } else {
            return from_bits<T>(static_cast<uint32_t>(gpr_at(ctx, at.index)));
        }
    case Location::Stack: {
        const uint32_t address = static_cast<uint32_t>(ctx->r29) + 4u * at.index;
        if constexpr (slot_words<T> == 2) {
            return from_bits<T>(read_u64(rdram, address));
        } else {
            return from_bits<T>(read_u32(rdram, address));
        }
    }
    }
    return T{};
}

} // namespace detail

// ---- Reading arguments --------------------------------------------------------------
// Integer slot `slot` (0-3 are a0-a3) as T; a float in an integer slot is its raw bits.
template <typename T>
T arg(recomp_context* ctx, unsigned slot) {
    static_assert(detail::slot_words<T> == 1, "64-bit arguments take a register pair: use params<>");
    return detail::from_bits<T>(static_cast<uint32_t>(gpr_at(ctx, reg_a0 + slot)));
}

// Floating argument n (0: f12, 1: f14), for functions whose first argument is floating.
template <typename T>
T farg(recomp_context* ctx, unsigned n) {
    static_assert(detail::is_floating<T>);
    return detail::fetch<T>(nullptr, ctx, {detail::Location::FloatReg, static_cast<uint8_t>(12 + 2 * n)});
}

// A word from the console stack: argument slot `slot` (>= 4) at sp + 4 * slot.
template <typename T>
T stack_arg(const uint8_t* rdram, recomp_context* ctx, unsigned slot) {
    return detail::fetch<T>(rdram, ctx, {detail::Location::Stack, static_cast<uint8_t>(slot)});
}

// Every argument of a function taking (Ts...), read by the o32 rules.
template <typename... Ts>
std::tuple<Ts...> params(const uint8_t* rdram, recomp_context* ctx) {
    static_assert((detail::is_argument<Ts> && ...));
    constexpr auto where = detail::layout<Ts...>();
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Ts...>{detail::fetch<Ts>(rdram, ctx, where[I])...};
    }(std::index_sequence_for<Ts...>{});
}

// ---- Results --------------------------------------------------------------------------
template <typename T>
void set_result(recomp_context* ctx, T value) {
    static_assert(detail::is_argument<T>);
    if constexpr (std::is_same_v<T, float>) {
        ctx->f0.fl = value;
    } else if constexpr (std::is_same_v<T, double>) {
        ctx->f0.d = value;
    } else if constexpr (sizeof(T) == 8) {
        const uint64_t bits = detail::raw_bits(value);
        ctx->r2 = sign_extend(static_cast<uint32_t>(bits >> 32));
        ctx->r3 = sign_extend(static_cast<uint32_t>(bits));
    } else {
        ctx->r2 = sign_extend(static_cast<uint32_t>(detail::raw_bits(value)));
    }
}

template <typename T>
T result(recomp_context* ctx) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else if constexpr (std::is_same_v<T, float>) {
        return ctx->f0.fl;
    } else if constexpr (std::is_same_v<T, double>) {
        return ctx->f0.d;
    } else if constexpr (sizeof(T) == 8) {
        return detail::from_bits<T>((ctx->r2 << 32) | static_cast<uint32_t>(ctx->r3));
    } else {
        return detail::from_bits<T>(static_cast<uint32_t>(ctx->r2));
    }
}

// ---- Calling -------------------------------------------------------------------------
// Calls `func` with `args` placed by the o32 rules and returns its result (v0, v0/v1
// or f0). The call opens an outgoing-argument area below the current sp (16 bytes for
// the callee's a0-a3 home slots plus any stack arguments), as a MIPS caller's frame
// would, and restores sp afterwards.
template <typename R = void, typename... Args>
R call(recomp_func_ptr func, uint8_t* rdram, recomp_context* ctx, Args... args) {
    static_assert((detail::is_argument<Args> && ...), "arguments are numbers or console addresses");
    constexpr auto where = detail::layout<Args...>();
    constexpr uint32_t area = (16 + 4 * detail::stack_words<Args...>() + 7) & ~7u;
    const gpr saved_sp = ctx->r29;
    ctx->r29 = sign_extend(static_cast<uint32_t>(saved_sp) - area);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (detail::place(rdram, ctx, where[I], args), ...);
    }(std::index_sequence_for<Args...>{});
    func(rdram, ctx);
    ctx->r29 = saved_sp;
    return result<R>(ctx);
}

// ---- Console-stack locals ----------------------------------------------------------
// Opens a frame of `size` bytes (rounded up to 8) below sp for locals a callee needs by
// address, and closes it on scope exit. Locals are named by console address. Read
// stack arguments before opening a frame: they are found relative to sp.
class StackFrame {
public:
    StackFrame(recomp_context* ctx, uint32_t size)
        : ctx_(ctx), saved_sp_(ctx->r29), base_(static_cast<uint32_t>(ctx->r29) - ((size + 7) & ~7u)) {
        ctx_->r29 = sign_extend(base_);
    }
    ~StackFrame() { ctx_->r29 = saved_sp_; }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Console address of the local at byte `offset` of the frame.
    uint32_t address(uint32_t offset = 0) const { return base_ + offset; }

private:
    recomp_context* ctx_;
    gpr saved_sp_;
    uint32_t base_;
};

} // namespace recomp
