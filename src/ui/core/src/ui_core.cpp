/*
 * Loads or creates documents in the "main" Rml context under ui_state_mutex, and carries SDL
 * events from whoever queues them to the input pass. The document calls return null when that
 * context does not exist. The event queue does not use the mutex, so events can be queued while
 * the UI state is locked.
 */
#include <cstdio>

#include <concurrentqueue.h>

#include <rml/Core.h>

#include "recompui/recompui.h"
#include "recompui/ui_context.h"
#include "recompui/ui_shown_contexts.h"

namespace recompui {

namespace {

moodycamel::ConcurrentQueue<SDL_Event>& event_queue() {
    static moodycamel::ConcurrentQueue<SDL_Event> queue(1024);
    return queue;
}

} // namespace

Rml::ElementDocument* load_document(const std::filesystem::path& path) {
    std::lock_guard lock(ui_state_mutex);
    Rml::Context* context = Rml::GetContext("main");
    return context ? context->LoadDocument(path.string()) : nullptr;
}

Rml::ElementDocument* create_empty_document() {
    std::lock_guard lock(ui_state_mutex);
    Rml::Context* context = Rml::GetContext("main");
    return context ? context->CreateDocument("body") : nullptr;
}

// Shown at once, also under ui_state_mutex: the fatal paths end the process right after.
void message_box(const char* text) { detail::report_error_now(text); }

void queue_event(const SDL_Event& event) { event_queue().enqueue(event); }

bool try_deque_event(SDL_Event& event) { return event_queue().try_dequeue(event); }

// Events that the sink queues itself are delivered in the same call, since the loop ends only on a
// failed dequeue.
size_t drain_events(const std::function<void(const SDL_Event&)>& sink) {
    size_t count = 0;
    SDL_Event event;
    while (event_queue().try_dequeue(event)) {
        sink(event);
        ++count;
    }
    return count;
}

} // namespace recompui
