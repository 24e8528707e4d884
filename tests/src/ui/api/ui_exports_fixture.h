// The UI exports' tests: the UI engine plus console memory, a register record and the
// exports registered, with calls made the way mod code makes them.
#pragma once

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <zaduzudavov/timers.h>

#include "recomp/overlays.h"
#include "recompui/ui_api.h"
#include "recompui/ui_context.h"
#include "support/ui_fixture.h"
#include "test_support/rdram_fixture.h"

namespace ui_test {

// Calls export name with a0-a3 on the register record and returns v0's low word.
inline uint32_t call_export(uint8_t* rdram, recomp_context& ctx, const char* name, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    const recomp_func_ptr function = recomp::overlays::get_base_export(name);
    EXPECT_NE(function, nullptr) << name;
    ctx.r4 = a0;
    ctx.r5 = a1;
    ctx.r6 = a2;
    ctx.r7 = a3;
    ctx.r2 = 0;
    if (function != nullptr)
        function(rdram, &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

class UiExports : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        zaduzudavov::set_time_source(&clock_);
        recomp::overlays::reset_registry();
        recompui::register_ui_exports();
        ctx_.r29 = test_support::test_stack_top - 64;
    }
    void TearDown() override {
        recomp::overlays::reset_registry();
        UiTest::TearDown();
        zaduzudavov::set_time_source(nullptr);
    }

    // Calls export name with a0-a3 and returns v0's low word.
    uint32_t call(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return call_export(memory_.get(), ctx_, name, a0, a1, a2, a3);
    }

    // A context made the way a mod makes one, open on this thread.
    recompui::ContextId open_mod_context() {
        const recompui::ContextId id{call("recompui_create_context")};
        call("recompui_open_context", id.slot_id);
        return id;
    }

    // A zero-terminated string in console memory.
    void put_string(uint32_t address, const char* text) { memory_.write_bytes(address, text, std::strlen(text) + 1); }

    test_support::Rdram memory_;
    recomp_context ctx_{};
    zaduzudavov::ManualClock clock_;
};

} // namespace ui_test
