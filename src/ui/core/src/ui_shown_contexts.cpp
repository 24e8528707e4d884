/*
 * Keeps the list of UI contexts on screen and shows or hides their documents. The list is changed
 * under ui_state_mutex, and each change refreshes atomic flags that other threads can read without
 * the lock. Errors raised while a thread holds the lock are queued on that thread, and their
 * message boxes open only after its outermost lock is released, so a waiting box doesn't block the
 * UI state.
 */
#include "recompui/ui_shown_contexts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rml/ElementDocument.h>

#include "recompui/recompui.h"
#include "recompui/ui_element.h"
#include "zaduzudavov/error_handling.h"

namespace recompui {

namespace {

// Guarded by ui_state_mutex; the three flags below summarise it for readers without the lock.
std::vector<ContextDetails> shown;
std::atomic<bool> any_shown{false};
std::atomic<bool> capturing_input{false};
std::atomic<bool> capturing_mouse{false};

// Counts this thread's nested UiStateLock objects. Both variables are per thread, so each thread
// shows the boxes for its own errors.
thread_local int lock_depth = 0;
thread_local std::vector<std::string> pending_boxes;

extern "C" char** environ;

// Shows the box from a new run of this executable (see error_box_option) and waits for
// it; false when that run could not be started.
bool show_box_in_new_process(const char* text) {
    char executable[4096];
    // One byte is held back because readlink doesn't write a terminator.
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        return false;
    }
    executable[length] = '\0';
    // The text travels as a single argument with no shell in between, so spaces and quotes in it
    // need no escaping.
    char* const argv[] = {executable, const_cast<char*>(error_box_option), const_cast<char*>(text), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, executable, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends, so EINTR means wait again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            break;
        }
    }
    return true;
}

void show_sdl_box(const char* text) {
    // Without a display the standard-error line is all the user gets, which is what a
    // headless run wants.
    if (zaduzudavov::error_handling::desktop_display_available() && !show_box_in_new_process(text)) {
        (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, message_box_title, text, nullptr);
    }
}

std::atomic<detail::MessageBoxWindow> box_window{&show_sdl_box};

// The lock is released around the caller's open context, so that no thread holds a
// context mutex while it waits for ui_state_mutex.
template <typename Step> void with_context_closed(Step step) {
    const ContextId reopen = try_close_current_context();
    {
        detail::UiStateLock lock;
        step();
    }
    if (!reopen.is_null())
        reopen.open();
}

} // namespace

namespace detail {

UiStateLock::UiStateLock() {
    ui_state_mutex.lock();
    ++lock_depth;
}

UiStateLock::~UiStateLock() {
    --lock_depth;
    ui_state_mutex.unlock();
    // Runs after the unlock and only at the outermost level. The swap empties the queue before the
    // first box opens, so a box function that takes the lock itself doesn't show the same texts
    // again.
    if (lock_depth == 0 && !pending_boxes.empty()) {
        std::vector<std::string> boxes;
        boxes.swap(pending_boxes);
        for (const std::string& text : boxes)
            box_window.load()(text.c_str());
    }
}

// The line goes to standard error at once in either case; only the box is postponed while this
// thread holds the lock.
void report_error(const char* text) {
    std::fprintf(stderr, "[ERROR] %s\n", text);
    std::fflush(stderr);
    if (lock_depth > 0)
        pending_boxes.emplace_back(text);
    else
        box_window.load()(text);
}

// Opens the box immediately, even under the lock, and so blocks until the box function returns.
void report_error_now(const char* text) {
    std::fprintf(stderr, "[ERROR] %s\n", text);
    std::fflush(stderr);
    box_window.load()(text);
}

// Null restores the default window.
void set_message_box_window(MessageBoxWindow window) { box_window.store(window ? window : &show_sdl_box); }

std::vector<ContextDetails>& shown_contexts() { return shown; }

// Has to follow each change of shown, with the lock held. The results are gathered in locals
// first, so readers never see a flag from a half-finished loop.
void refresh_shown_flags() {
    bool input = false;
    bool mouse = false;
    for (const ContextDetails& details : shown) {
        input = input || details.context.captures_input();
        mouse = mouse || details.context.captures_mouse();
    }
    any_shown.store(!shown.empty());
    capturing_input.store(input);
    capturing_mouse.store(mouse);
}

void show_context_locked(ContextId id) {
    Rml::ElementDocument* document = id.get_document();
    if (document == nullptr) {
        std::fprintf(stderr, "[ERROR] Refused to show a UI context whose document did not load\n");
        return;
    }
    if (std::any_of(shown.begin(), shown.end(), [&](const ContextDetails& d) { return d.context == id; }))
        report_error("Attemped to show the same context twice");
    shown.push_back({id, document});
    refresh_shown_flags();
    document->PullToFront();
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
    // Comes after Show, whose automatic focus it would otherwise lose to.
    if (Element* autofocus = id.get_autofocus_element())
        autofocus->focus();
}

void hide_context_locked(ContextId id) {
    const auto removed = std::erase_if(shown, [&](const ContextDetails& d) { return d.context == id; });
    refresh_shown_flags();
    if (removed == 0)
        report_error("Attemped to hide a context that isn't shown");
    // The document is hidden even if the context wasn't in the list.
    if (Rml::ElementDocument* document = id.get_document())
        document->Hide();
}

} // namespace detail

void show_context(ContextId id, std::string_view) {
    with_context_closed([&] { detail::show_context_locked(id); });
}

void hide_context(ContextId id) {
    with_context_closed([&] { detail::hide_context_locked(id); });
}

void hide_all_contexts() {
    detail::UiStateLock lock;
    for (const ContextDetails& details : shown) {
        if (details.document != nullptr)
            details.document->Hide();
    }
    // The documents are hidden first, since clearing the list drops the pointers to them.
    shown.clear();
    detail::refresh_shown_flags();
}

bool is_context_shown(ContextId id) {
    detail::UiStateLock lock;
    return std::any_of(shown.begin(), shown.end(), [&](const ContextDetails& d) { return d.context == id; });
}

bool is_any_context_shown() { return any_shown.load(); }
bool is_context_capturing_input() { return capturing_input.load(); }
bool is_context_capturing_mouse() { return capturing_mouse.load(); }

// Runs in the process started by show_box_in_new_process, whose waitpid returns when this one
// exits.
void run_error_box_process(const char* text) {
    (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, message_box_title, text, nullptr);
    // Nothing of this run is kept: no exit handlers, no leak report of the system
    // libraries' lifelong blocks in the program's log.
    std::_Exit(0);
}

} // namespace recompui
