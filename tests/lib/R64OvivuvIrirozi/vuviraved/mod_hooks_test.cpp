/*
 * Checks the tables of hooks and event callbacks: who is called, in which order, and with which
 * registers. A test sizes the tables, registers callbacks under a slot or event and a mod index,
 * and has the finish functions sort them by the mod order held in a ModContext before it runs
 * them. Callbacks are plain function pointers that carry no state, so they report through
 * variables at namespace scope. Later tests cover the functions with which a hook reads the hooked
 * function's return value, also when hooks nest, and indices past the tables' ends.
 */
#include "recomp/mod_hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/mod_context.h"
#include "recomp/overlays.h"

using recomp::mods::ModContext;

namespace {

// What the callbacks saw and did, in call order.
std::string calls;
// Each recorded callback overwrites this, so it shows the registers of the last one only. The
// fixture clears the call string but not this copy.
recomp_context seen;

// The letter is a template argument so that each callback is a separate function with its own
// address, which is what the registration calls take.
template <char Name> void record(uint8_t*, recomp_context* ctx) {
    calls += Name;
    // The copy has to be made before the registers are overwritten below.
    seen = *ctx;
    // Every callback leaves other registers behind; none of it may reach the next.
    ctx->r2 = 0xDEAD;
    ctx->r4 = 0xBEEF;
    ctx->f0.d = -1.0;
}

// A registry whose opened mods 0, 1, 2 stand at the given positions of the mod order.
class HookTables : public ::testing::Test {
protected:
    // The tables live outside the fixture's ModContext, so they are emptied before and after each
    // test.
    HookTables() {
        calls.clear();
        recomp::mods::reset_hooks();
        recomp::mods::reset_events();
    }
    ~HookTables() override {
        recomp::mods::reset_hooks();
        recomp::mods::reset_events();
    }
    // positions[i] is the place of opened mod i in the order, so the list must hold each number
    // from 0 to its size minus one exactly once. Mods get the ids "a", "b", "c" by opening order.
    void open_mods(const std::vector<size_t>& positions) {
        for (size_t i = 0; i < positions.size(); ++i) {
            recomp::mods::ModManifest manifest;
            manifest.mod_id = std::string(1, char('a' + i));
            context.add_opened_mod(std::move(manifest), {}, {}, {}, {});
        }
        // Places are filled from the front, so each move puts a mod behind those already settled.
        // For {2, 0, 1} the moves are b to 0, c to 1 and a to 2.
        for (size_t position = 0; position < positions.size(); ++position) {
            for (size_t i = 0; i < positions.size(); ++i) {
                if (positions[i] == position) {
                    context.set_mod_index("", std::string(1, char('a' + i)), position);
                }
            }
        }
    }
    // The values differ from those the callbacks leave behind, so a leaked register cannot pass
    // for an original one.
    static recomp_context hooked_point() {
        recomp_context ctx{};
        recomp_context_init(&ctx);
        ctx.r2 = 0x11;
        ctx.r4 = 0x22;
        ctx.f0.d = 2.5;
        ctx.r29 = 0x803FFF00;
        return ctx;
    }
    ModContext context;
};

} // namespace

TEST_F(HookTables, EveryCallbackStartsFromTheCallersRegistersAndTheCallerGetsThemBack) {
    open_mods({0, 1});
    // Two slots are made but only slot 1 gets hooks, and the events below follow the same pattern.
    // Index 0 thus covers an entry that exists and has no callbacks.
    recomp::mods::setup_hooks(2);
    recomp::mods::register_hook(1, 0, record<'A'>);
    recomp::mods::register_hook(1, 1, record<'B'>);
    recomp::mods::finish_hook_setup(context);
    recomp::mods::setup_events(2);
    recomp::mods::register_event_callback(1, 0, record<'A'>);
    recomp::mods::register_event_callback(1, 1, record<'B'>);
    recomp::mods::finish_event_setup(context);

    struct Case {
        const char* name;
        void (*run)(recomp_context* ctx);
        std::string expected_calls;
    };
    for (const Case& c : {
             Case{"empty slot", [](recomp_context* ctx) { recomp::mods::run_hook(nullptr, ctx, 0); }, ""},
             Case{"two hooks", [](recomp_context* ctx) { recomp::mods::run_hook(nullptr, ctx, 1); }, "AB"},
             Case{"event without callbacks", [](recomp_context* ctx) { recomp_trigger_event(nullptr, ctx, 0); }, ""},
             Case{"two event callbacks", [](recomp_context* ctx) { recomp_trigger_event(nullptr, ctx, 1); }, "AB"},
         }) {
        SCOPED_TRACE(c.name);
        calls.clear();
        const recomp_context before = hooked_point();
        recomp_context ctx = before;
        c.run(&ctx);
        EXPECT_EQ(calls, c.expected_calls);
        // Comparing the raw bytes covers the whole context, including registers that no callback
        // here touches.
        EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
        if (!c.expected_calls.empty()) {
            // The last callback (after the first had scribbled) saw the hooked point too.
            EXPECT_EQ(seen.r2, 0x11u);
            EXPECT_EQ(seen.r4, 0x22u);
            EXPECT_EQ(seen.f0.d, 2.5);
        }
    }
}

TEST_F(HookTables, CallbacksRunInModOrderAndReturnHooksInReverse) {
    open_mods({2, 0, 1}); // mod 1 first in the order, then mod 2, then mod 0
    recomp::mods::setup_hooks(2);
    // Slot 1 becomes a return hook while slot 0 stays an ordinary one. Both get the same
    // registrations, so the type alone accounts for the different order.
    recomp::mods::set_hook_type(1, true);
    recomp::mods::setup_events(1);
    for (size_t slot = 0; slot < 2; ++slot) {
        recomp::mods::register_hook(slot, 0, record<'0'>);
        recomp::mods::register_hook(slot, 1, record<'1'>);
        recomp::mods::register_hook(slot, 2, record<'2'>);
    }
    // Registered as 2, 0, 1 on purpose: the run order 1, 2, 0 must come from the mod order and not
    // from the order of registration.
    recomp::mods::register_event_callback(0, 2, record<'2'>);
    recomp::mods::register_event_callback(0, 0, record<'0'>);
    recomp::mods::register_event_callback(0, 1, record<'1'>);
    recomp::mods::finish_hook_setup(context);
    recomp::mods::finish_event_setup(context);

    recomp_context ctx = hooked_point();
    recomp::mods::run_hook(nullptr, &ctx, 0);
    calls += '|';
    recomp::mods::run_hook(nullptr, &ctx, 1);
    calls += '|';
    recomp_trigger_event(nullptr, &ctx, 0);
    // The mod order is 1, 2, 0. The return hook in the middle runs it backwards as 0, 2, 1, and
    // the event follows it forwards again.
    EXPECT_EQ(calls, "120|021|120");
}

namespace {

recomp_func_ptr getter = nullptr;
recomp_context got;

// Hands the getter a fresh context instead of the hook's own. The result can therefore only come
// from the context that run_hook keeps for the running hook, and the 0x55 pattern exposes every
// register the getter leaves alone.
void call_getter(uint8_t* rdram, recomp_context* ctx) {
    recomp_context mine{};
    recomp_context_init(&mine);
    mine.r2 = mine.r3 = 0x5555555555555555ull;
    mine.f0.u64 = 0x5555555555555555ull;
    getter(rdram, &mine);
    got = mine;
    (void)ctx;
}

} // namespace

TEST_F(HookTables, ReturnValueFunctionsReadTheHookedFunctionsResult) {
    recomp::overlays::reset_registry();
    recomp::mods::register_hook_exports();
    recomp::mods::setup_hooks(1);
    // Registering before the mods are opened works because the order is not consulted until
    // finish_hook_setup.
    recomp::mods::register_hook(0, 0, call_getter);
    open_mods({0});
    recomp::mods::finish_hook_setup(context);

    struct Case {
        const char* name;
        uint64_t r2, r3, f0;
        uint64_t want_r2, want_r3, want_f0; // what the caller's context then holds
    };
    // Must equal the pattern call_getter puts into its registers.
    constexpr uint64_t untouched = 0x5555555555555555ull;
    for (const Case& c : {
             // Narrow results use only the low bits of r2: 0xABCD8001 gives 0x8001, which is
             // -32767 signed and 32769 unsigned. A 32-bit result is sign-extended even for the
             // unsigned and pointer getters, since MIPS keeps 32-bit values in that form.
             Case{"recomphook_get_return_s32", 0x1234567880000000ull, 0, 0, 0xFFFFFFFF80000000ull, untouched,
                  untouched},
             Case{"recomphook_get_return_u32", 0x80000000ull, 0, 0, 0xFFFFFFFF80000000ull, untouched, untouched},
             Case{"recomphook_get_return_ptr", 0x80123450ull, 0, 0, 0xFFFFFFFF80123450ull, untouched, untouched},
             Case{"recomphook_get_return_s16", 0xABCD8001ull, 0, 0, uint64_t(-32767), untouched, untouched},
             Case{"recomphook_get_return_u16", 0xABCD8001ull, 0, 0, 32769, untouched, untouched},
             Case{"recomphook_get_return_s8", 0x1FFull, 0, 0, uint64_t(-1), untouched, untouched},
             Case{"recomphook_get_return_u8", 0x1FFull, 0, 0, 0xFF, untouched, untouched},
             Case{"recomphook_get_return_s64", 0x00000000FFFFFFFEull, 0x12345678ull, 0, uint64_t(-2), 0x12345678,
                  untouched},
             Case{"recomphook_get_return_u64", 0x7FFFFFFFull, 0x80000000ull, 0, 0x7FFFFFFF, 0xFFFFFFFF80000000ull,
                  untouched},
             Case{"recomphook_get_return_float", 0, 0, 0x123456783F800000ull, untouched, untouched,
                  0x555555553F800000ull},
             Case{"recomphook_get_return_double", 0, 0, 0x7E37E43C8800759Cull, untouched, untouched,
                  0x7E37E43C8800759Cull},
         }) {
        SCOPED_TRACE(c.name);
        getter = recomp::overlays::get_base_export(c.name);
        ASSERT_NE(getter, nullptr);
        recomp_context ctx = hooked_point();
        ctx.r2 = c.r2;
        ctx.r3 = c.r3;
        ctx.f0.u64 = c.f0;
        recomp::mods::run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(got.r2, c.want_r2);
        // Only the 64-bit getters write r3. The high word travels in r2 and the low word in r3,
        // each sign-extended by itself, so 0x80000000 in r3 becomes 0xFFFFFFFF80000000.
        EXPECT_EQ(got.r3, c.want_r3);
        // The float getter replaces just the low half of f0, here with 0x3F800000 (1.0), and the
        // upper 0x55555555 stays. The double getter copies all 64 bits.
        EXPECT_EQ(got.f0.u64, c.want_f0);
    }

    // Outside any hook (a fresh thread) the functions read the zero context.
    getter = recomp::overlays::get_base_export("recomphook_get_return_s64");
    // The join must come before the checks, because the other thread writes the variable they
    // read.
    std::thread([] { call_getter(nullptr, nullptr); }).join();
    EXPECT_EQ(got.r2, 0u);
    EXPECT_EQ(got.r3, 0u);
    recomp::overlays::reset_registry();
}

namespace {

std::vector<uint64_t> nested_results;

void read_result(uint8_t* rdram, recomp_context*) {
    recomp_context mine{};
    recomphook_get_return_u32(rdram, &mine);
    nested_results.push_back(mine.r2);
}

// Reaches a second hooked function with its own result, then reads its own again.
void outer_hook(uint8_t* rdram, recomp_context* ctx) {
    read_result(rdram, ctx);
    // Gives the inner hook a result of its own, 0x77, to tell it from the outer 0x11.
    ctx->r2 = 0x77;
    recomp::mods::run_hook(rdram, ctx, 1);
    // After the inner run the outer hook's context must be current again, so this reads 0x11
    // although ctx->r2 now holds 0x77.
    read_result(rdram, ctx);
}

} // namespace

TEST_F(HookTables, NestedHooksReadTheInnermostResult) {
    open_mods({0});
    recomp::mods::setup_hooks(2);
    recomp::mods::register_hook(0, 0, outer_hook);
    recomp::mods::register_hook(1, 0, read_result);
    recomp::mods::finish_hook_setup(context);
    nested_results.clear();
    for (int round = 0; round < 2; ++round) { // the second reuses the stack
        recomp_context ctx = hooked_point();
        recomp::mods::run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(ctx.r2, 0x11u);
    }
    // Each round adds three values: the outer result, the inner one, and the outer one again.
    EXPECT_EQ(nested_results, (std::vector<uint64_t>{0x11, 0x77, 0x11, 0x11, 0x77, 0x11}));
}

TEST_F(HookTables, SlotOrEventPastTheTableEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the saving thread runs
    // Valid slots are 0 and 1, and valid events 0 to 2. The tests use an index equal to the count,
    // the first one out of range.
    recomp::mods::setup_hooks(2);
    recomp::mods::setup_events(3);
    recomp_context ctx = hooked_point();
    // The first line goes to standard output; it is sent to standard error to be seen.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            recomp::mods::run_hook(nullptr, &ctx, 2);
        },
        testing::ExitedWithCode(1),
        "Hook slot 2 triggered, but only 2 hook slots have been registered!\n"
        "Encountered an error with loaded mods: hook slot out of bounds\n"
        "Exiting with exit status '1'. Function run_hook");
    // The redirection happens in the child process only, so this process keeps its standard
    // output.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            recomp_trigger_event(nullptr, &ctx, 3);
        },
        testing::ExitedWithCode(1),
        "Event 3 triggered, but only 3 events have been registered!\n"
        "Encountered an error with loaded mods: event index out of bounds\n"
        "Exiting with exit status '1'. Function recomp_trigger_event");
}
