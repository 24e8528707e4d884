/*
 * Delivers queued UI events to the guest functions that mods registered. Each entry is translated
 * into a record on the guest stack, its context is opened, its element is looked up, and the guest
 * function is called with the record's address. Entries that fail one of these steps are skipped
 * and the loop goes on. The context is closed by a guard object, and the stack pointer is lowered
 * once for the whole loop and restored at the end.
 */
#include "ui_api_callbacks.h"

#include <variant>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompui/ui_api.h"
#include "recompui/ui_context.h"

namespace recompui::api {

namespace {

void write_position(uint8_t* rdram, uint32_t record, float x, float y) {
    recomp::write_f32(rdram, record + event_record_first, x);
    recomp::write_f32(rdram, record + event_record_second, y);
}

void write_flag(uint8_t* rdram, uint32_t record, bool active) {
    recomp::write_u32(rdram, record + event_record_first, active ? 1 : 0);
}

// Closes the callback's context however the callback ends (a console thread being
// destroyed unwinds through it), so the UI thread is never left waiting for it.
class OpenedContext {
public:
    // Does not open anything: it takes over a context that try_open has already opened.
    explicit OpenedContext(ContextId id) : id_(id) {}
    ~OpenedContext() { id_.close(); }
    // A copy would close the same context a second time.
    OpenedContext(const OpenedContext&) = delete;
    OpenedContext& operator=(const OpenedContext&) = delete;

private:
    ContextId id_;
};

} // namespace

bool convert_event(const Event& event, uint8_t* rdram, uint32_t record) {
    recomp::write_u32(rdram, record + event_record_type, static_cast<uint32_t>(event.type));
    // Both payload words are cleared first, so a flag event leaves the second at 0 and Update
    // leaves both at 0, whatever the previous entry wrote.
    recomp::write_u32(rdram, record + event_record_first, 0);
    recomp::write_u32(rdram, record + event_record_second, 0);
    switch (event.type) {
    case EventType::Click: {
        // std::get throws if the variant does not hold the payload that the type announces, so the
        // two must be set together when an event is made.
        const auto& click = std::get<EventClick>(event.variant);
        write_position(rdram, record, click.x, click.y);
        return true;
    }
    case EventType::Focus:
        write_flag(rdram, record, std::get<EventFocus>(event.variant).active);
        return true;
    case EventType::Hover:
        write_flag(rdram, record, std::get<EventHover>(event.variant).active);
        return true;
    case EventType::Enable:
        write_flag(rdram, record, std::get<EventEnable>(event.variant).active);
        return true;
    case EventType::Drag: {
        const auto& drag = std::get<EventDrag>(event.variant);
        recomp::write_u32(rdram, record + event_record_phase, static_cast<uint32_t>(drag.phase));
        write_position(rdram, record, drag.x, drag.y);
        return true;
    }
    case EventType::Update:
        return true;
    // These types are not delivered to mods. The type word and the zeros are already written by
    // now, but the caller skips the entry.
    case EventType::None:
    case EventType::Text:
    case EventType::Navigate:
    case EventType::MouseButton:
    case EventType::Count:
        return false;
    }
    return false;
}

} // namespace recompui::api

RECOMP_FUNC void recomp_run_ui_callbacks(uint8_t* rdram, recomp_context* ctx) {
    using namespace recompui;
    const auto record = static_cast<uint32_t>(ctx->r29);
    // The caller's argument area holds the record; a stack outside console memory
    // runs nothing rather than writing there.
    if (!recomp::check_console_range("recomp_run_ui_callbacks", record, api::event_record_size))
        return;
    // Keeps the record clear of the callback's own argument area, which lies in the 16 bytes at
    // its sp. With sp at 0x801FF000 the record fills 0x801FF000 to 0x801FF00F and the callback
    // starts at 0x801FEFF0.
    ctx->r29 -= api::event_record_size;
    QueuedCallback entry;
    while (take_queued_ui_callback(entry)) {
        if (!api::convert_event(entry.event, rdram, record))
            continue;
        // Entries outlive their element and context; those of destroyed ones are dropped.
        if (!entry.callback.context.try_open())
            continue;
        // Declared only after try_open succeeded, so every path from here, including the continue
        // below, closes the context exactly once.
        const api::OpenedContext opened(entry.callback.context);
        // The lookup works on the open context, so it cannot be moved ahead of try_open.
        if (find_resource_in_current_context(entry.resource) == nullptr)
            continue;
        ctx->r4 = recomp::sign_extend(entry.resource.slot_id);
        ctx->r5 = recomp::sign_extend(record);
        ctx->r6 = recomp::sign_extend(entry.callback.userdata);
        ::get_function(static_cast<int32_t>(entry.callback.callback))(rdram, ctx);
    }
    // Relies on each callback returning with sp as it found it, as the calling convention
    // requires.
    ctx->r29 += api::event_record_size;
}
