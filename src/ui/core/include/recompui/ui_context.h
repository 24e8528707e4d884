// UI contexts and their resources. A context owns one engine document and every Style
// and Element made for it; contexts and resources are named by 32-bit versioned ids.
// This module never knows the renderer or the console OS.
//
// Threads and locks. The UI engine is single-threaded, while console threads edit
// their contexts as the draw step updates and renders. So UI objects of a context are
// touched only while that context is the calling thread's open context, and a thread
// has at most one open context. `ContextId::open` takes `ui_state_mutex` (recursive,
// the UI-wide lock that also serialises every engine call) and then the context's own
// mutex, and keeps both until `close`. Lock order everywhere: `ui_state_mutex`, then
// the context table lock, then a context mutex. The table lock is only held briefly and
// never while waiting for a context mutex; `destroy_context` and `destroy_all_contexts`
// take `ui_state_mutex` first, so the context mutexes they lock are free (whoever holds
// one also holds `ui_state_mutex`).
//
// Misuse (a second open, a stale id, a resource call without the right open context)
// is fatal: "Fatal error in mod - <reason>." in a message box, then exit status 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Rml {
class ElementDocument;
}

namespace recompui {

class Style;
class Element;

// The UI-wide lock: held by the draw step for a whole frame and by every thread that
// has a context open. Recursive, so the draw step's handlers may take it again.
extern std::recursive_mutex ui_state_mutex;

// A resource of a context: bits 0-19 slot index, 20-29 version, bit 30 set for an
// Element (clear for a plain Style), bit 31 clear. Meaningful only in its own context.
struct ResourceId {
    static constexpr uint32_t none_value = 0xFFFFFFFFu;
    // Names the root element of the open context in the mod interface; never issued.
    static constexpr uint32_t root_value = 0xFFFFFFFEu;
    static constexpr uint32_t element_bit = 1u << 30;

    uint32_t slot_id = none_value;

    static constexpr ResourceId none() { return ResourceId{none_value}; }
    constexpr bool is_none() const { return slot_id == none_value; }
    constexpr bool operator==(const ResourceId&) const = default;

    // Resolve the id in the calling thread's open context (fatal when none is open or
    // the id is stale). as_element does not check bit 30.
    Style* operator*() const;
    Element* as_element() const;
};

// A context: bits 0-19 slot index, 20-29 version, 30-31 clear; -1 is no context.
struct ContextId {
    static constexpr uint32_t none_value = 0xFFFFFFFFu;

    uint32_t slot_id = none_value;

    static constexpr ContextId null() { return ContextId{none_value}; }
    constexpr bool is_null() const { return slot_id == none_value; }
    constexpr bool operator==(const ContextId&) const = default;

    // Makes this the calling thread's open context: takes `ui_state_mutex`, then the
    // context's mutex (waiting while another thread has it open). Fatal when the
    // thread already has a context open or the id is stale.
    void open() const;
    // As open, but false (opening nothing) when the id is stale; still fatal when the
    // thread already has a context open.
    bool try_open() const;
    // Releases both locks. Fatal when no context is open or another one is.
    void close() const;
    // Opens the context unless it is already the thread's open context; true when this
    // call opened it (the caller then closes it).
    bool open_if_not_already() const;

    // Queries and settings; they take only the table lock. The document is null for a
    // context whose document failed to load (such a context must not be shown).
    Rml::ElementDocument* get_document() const;
    Element* get_root_element() const;
    Element* get_autofocus_element() const;
    void set_autofocus_element(Element* element) const;
    // False for a stale id; the setters ignore a stale id.
    bool captures_input() const;
    bool captures_mouse() const;
    void set_captures_input(bool captures) const;
    void set_captures_mouse(bool captures) const;

    // Resources: this must be the thread's open context.
    Style* add_resource_impl(std::unique_ptr<Style>&& resource) const;
    template <typename T, typename... Args> T* create_element(Args&&... args) const {
        return static_cast<T*>(add_resource_impl(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Style* create_style() const;
    void add_loose_element(Element* element) const;
    void destroy_resource(ResourceId id) const;
    void destroy_resource(Style* resource) const;
    // Destroys the root element's children and every loose element; the context stays.
    void clear_children() const;
    void queue_element_update(ResourceId id) const;
    void queue_set_text(Element* element, std::string&& text) const;
    // Delivers the queued updates, then the queued texts (the draw step calls it on
    // each shown context it has opened).
    void process_updates() const;
};

// A mod callback registered on an element: the context open when it was registered,
// the guest function's address and the value handed back to it. `update_pending` is
// shared by the registration and its queued copies: set while an Update for this
// (element, callback) pair waits to be drained, so a pulsing element queues one.
struct UICallback {
    ContextId context;
    uint32_t callback = 0;
    uint32_t userdata = 0;
    std::shared_ptr<std::atomic<bool>> update_pending = std::make_shared<std::atomic<bool>>(false);
};

// A context whose document is loaded from an RML file into the engine's "main"
// context; the document stays hidden.
ContextId create_context(const std::filesystem::path& path);
// An empty context: a new hidden document with the shared style sheet and a root that
// fills the window.
ContextId create_context();
// A context around an existing document (null: a placeholder document until one is
// attached).
ContextId create_context(Rml::ElementDocument* document);
// Destroys one context and all its resources. The caller has hidden it and has no
// other context open.
void destroy_context(ContextId id);
// Hides and destroys every context; at UI shutdown, with no context open on the
// calling thread and no frame being drawn. The ids start again from the first, so the
// contexts made next reuse the ids of those destroyed.
void destroy_all_contexts();
// Counts the calls of destroy_all_contexts: whoever keeps context ids of its own
// forgets those from before a change of this number. Any thread.
uint32_t context_set_generation();
// Builds the style sheet that empty contexts share; on failure prints the reason and
// empty contexts get no sheet.
void init_styling(const std::filesystem::path& path);
// The context registered for a document, or -1.
ContextId get_context_from_document(Rml::ElementDocument* document);

// The calling thread's open context (fatal when none is open).
ContextId get_current_context();
// The calling thread's open context, or -1: never fatal.
ContextId current_context_or_none();
// Closes the thread's open context, if any, and returns its id (-1 when none).
ContextId try_close_current_context();
// Resolves a raw resource key (bits 0-29) in the open context.
Style* get_resource_from_current_context(uint32_t key);
// The resource of the open context with that id, or null when it is gone or no
// context is open: never fatal.
Style* find_resource_in_current_context(ResourceId id);

// The reasons of the fatal context errors; their numbers index the message table.
enum class ContextErrorType : uint32_t {
    OpenWithoutClosing = 0,
    OpenInvalidContext,
    CloseWithoutOpen,
    CloseDifferentContext,
    DestroyInvalidContext,
    GetContextWithoutOpen,
    AddResourceWithoutOpen,
    AddResourceToWrongContext,
    UpdateElementWithoutOpen,
    UpdateElementInWrongContext,
    SetTextElementWithoutOpen,
    SetTextElementInWrongContext,
    GetResourceWithoutOpen,
    GetResourceFailed,
    DestroyResourceWithoutOpen,
    DestroyResourceInWrongContext,
    DestroyResourceNotFound,
    GetDocumentInvalidContext,
    GetAutofocusInvalidContext,
    SetAutofocusInvalidContext,
    InternalError,
};

// The reason's text ("Unknown UI context error" for a number outside the table).
const char* context_error_text(ContextErrorType type);
// Shows "Fatal error in mod - <text>." through the fatal message sink, then ends the
// process with exit status 1. The id is not part of the message.
[[noreturn]] void context_error(ContextId id, ContextErrorType type);
// Shows message (complete, as given) through the fatal message sink, then ends the
// process with exit status 1, naming function as the place that found the fault.
[[noreturn]] void fatal_error(const char* function, const char* message);

// Where fatal UI messages go before the process ends: recompui::message_box unless
// replaced (tests replace it, so that no real box blocks). Null restores the default.
using FatalMessageSink = void (*)(const char* message);
void set_fatal_message_sink(FatalMessageSink sink);

namespace detail {
// The document of the calling thread's open context, for building nodes (fatal when
// no context is open).
Rml::ElementDocument* open_context_document();
} // namespace detail

} // namespace recompui

template <> struct std::hash<recompui::ResourceId> {
    size_t operator()(const recompui::ResourceId& id) const noexcept { return std::hash<uint32_t>{}(id.slot_id); }
};
template <> struct std::hash<recompui::ContextId> {
    size_t operator()(const recompui::ContextId& id) const noexcept { return std::hash<uint32_t>{}(id.slot_id); }
};
