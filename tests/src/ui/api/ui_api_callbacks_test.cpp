/*
 * Tests the path from a UI event to a mod's callback: an element that handles an event queues
 * entries for its registered callbacks, and a later drain writes a record to console memory and
 * calls the guest function. Three native functions, registered at guest addresses, log the
 * registers, record and open context they see into guest_calls, which the tests then inspect. The
 * queue and that log outlive a single test, so set-up empties both. A context must be closed again
 * before a drain, since the drain opens contexts itself.
 */
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompui/ui_api.h"
#include "recompui/ui_context.h"
#include "recompui/ui_element.h"
#include "recompui/ui_event.h"
#include "ui_api_callbacks.h"
#include "ui_exports_fixture.h"

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::Event;
using recompui::ResourceId;

constexpr uint32_t root = ResourceId::root_value;

// What a guest callback saw when it ran.
struct GuestCall {
    // The template argument of the guest_callback that ran, which tells the registrations apart.
    int function;
    // Kept at full 64-bit width so that the tests also check the sign extension of 32-bit guest
    // values.
    uint64_t a0, a1, a2, sp;
    // Copied during the call, because the next callback's record is written over the same memory.
    uint32_t record[4];
    ContextId open;
};
// At namespace scope because guest_callback is a plain function and has no access to the fixture.
std::vector<GuestCall> guest_calls;

// The number is a template argument because the guest function signature has no room for it. That
// gives each instance its own address to register.
template <int N> void guest_callback(uint8_t* rdram, recomp_context* ctx) {
    GuestCall call{N, ctx->r4, ctx->r5, ctx->r6, ctx->r29, {}, recompui::current_context_or_none()};
    // Narrowing r5 drops its sign extension: 0xFFFFFFFF80300000 becomes the console address
    // 0x80300000.
    for (uint32_t i = 0; i < 4; ++i)
        call.record[i] = recomp::read_u32(rdram, static_cast<uint32_t>(ctx->r5) + 4 * i);
    guest_calls.push_back(call);
}

// Addresses lie 0x100 apart: function 0 is at 0x80200000 and function 2 at 0x80200200.
constexpr uint32_t guest_function(int n) { return 0x80200000u + 0x100u * static_cast<uint32_t>(n); }

// Records hold floats as raw words, so the expected values are compared as bit patterns, without
// rounding.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

class UiCallbacks : public ui_test::UiExports {
protected:
    void SetUp() override {
        UiExports::SetUp();
        // Entries left by an earlier test would otherwise run in this test's first drain and add
        // to guest_calls.
        recompui::QueuedCallback leftover;
        while (recompui::take_queued_ui_callback(leftover)) {
        }
        guest_calls.clear();
        recomp::overlays::add_loaded_function(static_cast<int32_t>(guest_function(0)), guest_callback<0>);
        recomp::overlays::add_loaded_function(static_cast<int32_t>(guest_function(1)), guest_callback<1>);
        recomp::overlays::add_loaded_function(static_cast<int32_t>(guest_function(2)), guest_callback<2>);
    }

    // Leaves the new context closed, as element_with_callbacks opens it and a second open would be
    // fatal.
    ContextId new_context() { return ContextId{call("recompui_create_context")}; }

    // An element under the root of context id with the given guest callbacks
    // registered (by function number, userdata 0x100 + number); id is left closed.
    Element* element_with_callbacks(ContextId id, std::initializer_list<int> functions) {
        call("recompui_open_context", id.slot_id);
        const uint32_t element = call("recompui_create_element", id.slot_id, root);
        // Registration order matters: it is the order in which a drain calls the functions for one
        // event.
        for (int n : functions)
            call("recompui_register_callback", element, guest_function(n), 0x100 + n);
        call("recompui_close_context", id.slot_id);
        // The id resolves only while its context is open, so the guard opens it again for the
        // lookup and closes it on return.
        const ui_test::Opened opened(id);
        return static_cast<Element*>(*ResourceId{element});
    }

    void drain() { recomp_run_ui_callbacks(memory_.get(), &ctx_); }
};

TEST_F(UiCallbacks, AnEmptyDrainLeavesTheRegistersAndStackAlone) {
    ctx_.r2 = 0x1234;
    ctx_.r4 = 0x5678;
    const auto sp = static_cast<uint32_t>(ctx_.r29);
    // A marker at the stack pointer, the place where a drain with entries puts its record.
    memory_.write_u32(sp, 0xAABBCCDD);
    const recomp_context before = ctx_;
    drain();
    // Comparing the whole register struct also catches a change to a register that was not set
    // above.
    EXPECT_EQ(std::memcmp(&before, &ctx_, sizeof(ctx_)), 0);
    EXPECT_EQ(memory_.read_u32(sp), 0xAABBCCDDu);
}

TEST_F(UiCallbacks, EachRegisteredCallbackRunsInOrderWithItsUserdataAndTheRecord) {
    // The order 2, 0, 1 is neither ascending nor descending, so sorting by number or address would
    // show.
    Element* element = element_with_callbacks(new_context(), {2, 0, 1});
    // Queued ahead of the click to show that an undeliverable entry does not stop the ones behind
    // it.
    element->handle_event(Event::text_event("typed"));
    element->handle_event(Event::click_event(12.5f, 40.0f));
    // A fixed stack pointer makes the record address and the callbacks' own stack pointer
    // predictable.
    ctx_.r29 = recomp::sign_extend(0x80300000);
    drain();

    ASSERT_EQ(guest_calls.size(), 3u) << "the Text entries call nothing";
    const int order[] = {2, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const GuestCall& c = guest_calls[i];
        EXPECT_EQ(c.function, order[i]);
        EXPECT_EQ(c.a0, recomp::sign_extend(element->resource_id.slot_id));
        EXPECT_EQ(c.a1, 0xFFFFFFFF80300000ull) << "the record lies in the caller's argument area";
        EXPECT_EQ(c.a2, 0x100u + order[i]);
        // Under the o32 calling convention a caller reserves four words, 16 bytes, for its
        // callee's arguments. Without that gap a callback storing its arguments would overwrite
        // the record.
        EXPECT_EQ(c.sp, 0xFFFFFFFF80300000ull - 16) << "each callback gets an argument area below the record";
        EXPECT_EQ(c.record[0], 1u);
        EXPECT_EQ(c.record[1], bits(12.5f));
        EXPECT_EQ(c.record[2], bits(40.0f));
        EXPECT_FALSE(c.open.is_null()) << "the callback's context is open while it runs";
    }
    EXPECT_EQ(ctx_.r29, recomp::sign_extend(0x80300000));
    EXPECT_TRUE(recompui::current_context_or_none().is_null());
}

TEST_F(UiCallbacks, RecordsCarryEachDeliveredPayload) {
    constexpr uint32_t record = 0x80300000;
    // Filler that shows which words convert_event leaves unwritten. The fourth word keeps it in
    // each case but the drag, whose phase goes there.
    constexpr uint32_t kept = 0xDEADBEEF;
    const struct {
        const char* what;
        Event event;
        bool delivered;
        // Expected memory afterwards. Events that are not delivered still get their type and two
        // zero words written.
        uint32_t words[4];
    } cases[] = {
        {"click", Event::click_event(12.5f, 40.0f), true, {1, bits(12.5f), bits(40.0f), kept}},
        {"focus gained", Event::focus_event(true), true, {2, 1, 0, kept}},
        {"focus lost", Event::focus_event(false), true, {2, 0, 0, kept}},
        {"hover", Event::hover_event(true), true, {3, 1, 0, kept}},
        {"enable", Event::enable_event(false), true, {4, 0, 0, kept}},
        {"drag", Event::drag_event(-3.0f, 7.25f, recompui::DragPhase::End), true, {5, bits(-3.0f), bits(7.25f), 3}},
        {"update", Event::update_event(), true, {7, 0, 0, kept}},
        {"text", Event::text_event("abc"), false, {6, 0, 0, kept}},
        {"navigate", Event::navigate_event(recompui::NavDirection::Up), false, {8, 0, 0, kept}},
        {"mouse button", Event::mousebutton_event(1, 2, 1, true), false, {9, 0, 0, kept}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each case, or the 3 that the drag leaves in the last word would still be
        // there for the update.
        for (uint32_t i = 0; i < 4; ++i)
            memory_.write_u32(record + 4 * i, kept);
        EXPECT_EQ(recompui::api::convert_event(c.event, memory_.get(), record), c.delivered);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(memory_.read_u32(record + 4 * i), c.words[i]) << "word " << i;
    }
    // The flag is the word's low byte: guest byte 7.
    recompui::api::convert_event(Event::hover_event(true), memory_.get(), record);
    EXPECT_EQ(recomp::read_u8(memory_.get(), record + 7), 1);
    // Guest words are big-endian: in 0x00000001 the high byte, 0, comes first at offset 4 and the
    // 1 last at offset 7.
    EXPECT_EQ(recomp::read_u8(memory_.get(), record + 4), 0);
}

TEST_F(UiCallbacks, TheRecordIsReusedSoALaterClickKeepsTheDragPhase) {
    Element* element = element_with_callbacks(new_context(), {0});
    element->handle_event(Event::drag_event(1.0f, 2.0f, recompui::DragPhase::Move));
    element->handle_event(Event::click_event(3.0f, 4.0f));
    drain();
    ASSERT_EQ(guest_calls.size(), 2u);
    EXPECT_EQ(guest_calls[0].record[3], 2u);
    EXPECT_EQ(guest_calls[1].record[0], 1u);
    // A click writes three words, so the fourth still holds the 2 that the drag's Move phase put
    // at the same address.
    EXPECT_EQ(guest_calls[1].record[3], 2u);
}

TEST_F(UiCallbacks, EntriesOfDestroyedElementsAndContextsAreDropped) {
    const ContextId doomed_context = new_context();
    const ContextId kept_context = new_context();
    Element* in_doomed_context = element_with_callbacks(doomed_context, {0});
    Element* doomed = element_with_callbacks(kept_context, {1});
    Element* live = element_with_callbacks(kept_context, {2});
    // Read now, because the pointer must not be used once the element is destroyed.
    const uint32_t doomed_id = doomed->resource_id.slot_id;
    in_doomed_context->handle_event(Event::click_event(0, 0));
    doomed->handle_event(Event::click_event(0, 0));
    live->handle_event(Event::click_event(0, 0));

    recompui::destroy_context(doomed_context);
    // Destroying by id needs the context open, and the drain below needs it closed again.
    call("recompui_open_context", kept_context.slot_id);
    call("recompui_destroy_element", root, doomed_id);
    call("recompui_close_context", kept_context.slot_id);
    drain();
    ASSERT_EQ(guest_calls.size(), 1u);
    EXPECT_EQ(guest_calls[0].function, 2);
}

TEST_F(UiCallbacks, AnUpdateWaitsOncePerElementAndCallback) {
    const ContextId id = new_context();
    Element* pulsing = element_with_callbacks(id, {0, 1});
    for (int frame = 0; frame < 5; ++frame)
        pulsing->handle_event(Event::update_event());
    pulsing->handle_event(Event::click_event(0, 0)); // other events are not merged
    pulsing->handle_event(Event::click_event(0, 0));
    drain();
    // Five updates for two callbacks merge into 2 entries, and two clicks for two callbacks add 4,
    // which makes 6.
    ASSERT_EQ(guest_calls.size(), 6u);
    EXPECT_EQ(guest_calls[0].record[0], 7u);
    EXPECT_EQ(guest_calls[1].record[0], 7u);
    EXPECT_NE(guest_calls[0].function, guest_calls[1].function);

    guest_calls.clear();
    pulsing->handle_event(Event::update_event()); // drained, so it is queued again
    drain();
    EXPECT_EQ(guest_calls.size(), 2u);
}

TEST_F(UiCallbacks, AFullQueueDropsNewEntriesWithOneWarning) {
    Element* element = element_with_callbacks(new_context(), {0});
    // Each time the queue fills it warns once: also when it fills again after a drain
    // emptied it.
    for (const char* fill : {"first fill", "after a drain"}) {
        SCOPED_TRACE(fill);
        guest_calls.clear();
        // The drop counter is not reset between fills, so the test compares differences.
        const uint64_t dropped_before = recompui::dropped_ui_callbacks();
        testing::internal::CaptureStderr();
        // The click's x is its index, which later shows which entries survived: the last three are
        // the ones dropped.
        for (size_t i = 0; i < recompui::ui_callback_queue_limit + 3; ++i)
            element->handle_event(Event::click_event(static_cast<float>(i), 0));
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(recompui::dropped_ui_callbacks() - dropped_before, 3u);
        EXPECT_NE(warnings.find("[WARN]"), std::string::npos);
        // The first and last match coincide only if the text occurs exactly once.
        EXPECT_EQ(warnings.find("[WARN]"), warnings.rfind("[WARN]"));

        drain();
        ASSERT_EQ(guest_calls.size(), recompui::ui_callback_queue_limit);
        EXPECT_EQ(guest_calls.back().record[1], bits(static_cast<float>(recompui::ui_callback_queue_limit - 1)))
            << "the oldest entries are kept";
    }
    element->handle_event(Event::click_event(0, 0));
    drain();
    // guest_calls was not cleared after the last fill, so the new click adds one to the full
    // count.
    EXPECT_EQ(guest_calls.size(), recompui::ui_callback_queue_limit + 1) << "draining makes room again";
}

TEST_F(UiCallbacks, DrainingWithAContextOpenIsFatal) {
    const ContextId id = new_context();
    Element* element = element_with_callbacks(id, {0});
    element->handle_event(Event::click_event(0, 0));
    call("recompui_open_context", id.slot_id);
    // The exit happens in the death test's child process, so the click stays queued here until the
    // next set-up discards it.
    EXPECT_EXIT(drain(), testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to open a UI context without closing another UI context\\.");
}

} // namespace
