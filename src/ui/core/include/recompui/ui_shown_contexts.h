// The stack of shown UI contexts and the lock that guards it, for the UI state and
// its draw step. The public show, hide and query calls are in recompui.h.
// Threads: everything here needs ui_state_mutex held through UiStateLock, except
// the flag reads, which any thread may make.
#pragma once

#include <vector>

#include "recompui/ui_context.h"

namespace Rml {
class ElementDocument;
}

namespace recompui {

// One entry of the shown stack: the context and its document when it was shown.
struct ContextDetails {
    ContextId context;
    Rml::ElementDocument* document = nullptr;
};

namespace detail {

// Holds ui_state_mutex. Message boxes reported while any UiStateLock is held on the
// thread are shown when the thread's last one is released.
class UiStateLock {
public:
    UiStateLock();
    ~UiStateLock();
    UiStateLock(const UiStateLock&) = delete;
    UiStateLock& operator=(const UiStateLock&) = delete;
};

// Writes "[ERROR] <text>" to standard error now; the box follows at once, or when
// the thread releases its last UiStateLock.
void report_error(const char* text);
// The same, with the box at once.
void report_error_now(const char* text);

// Where message boxes go (an SDL error box unless replaced; tests replace it). Null
// restores the default.
using MessageBoxWindow = void (*)(const char* text);
void set_message_box_window(MessageBoxWindow window);

// The shown stack, bottom first. Needs a UiStateLock.
std::vector<ContextDetails>& shown_contexts();
// Recomputes the flags the queries answer from; after any change of the stack or
// of a shown context's capture settings. Needs a UiStateLock.
void refresh_shown_flags();
// The show and hide steps themselves, with the lock held and the caller's context
// already closed.
void show_context_locked(ContextId id);
void hide_context_locked(ContextId id);

} // namespace detail

} // namespace recompui
