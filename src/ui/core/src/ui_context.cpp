/*
 * Keeps the UI contexts in a slot map behind ids and lets a thread work on one open context at a
 * time. Opening takes ui_state_mutex, looks the id up under the table lock, takes the context's
 * own mutex and records the context in two thread-locals; closing undoes this. Resource calls
 * check those thread-locals instead of locking again. Element updates and texts are queued while a
 * context is open and delivered by process_updates. Misuse such as a stale id or a missing open
 * ends in context_error, which reports the mistake and quits the process.
 */
#include "recompui/ui_context.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <rml/ElementDocument.h>
#include <rml/Factory.h>
#include <rml/Stream.h>
#include <rml/StyleSheetContainer.h>
#include <slotmap/slot_map.h>
#include <zaduzudavov/error_handling.h>

#include "recompui/recompui.h"
#include "recompui/ui_element.h"

namespace recompui {

// Recursive because create_context and destroy_context hold it while they call open(), which locks
// it again on the same thread.
std::recursive_mutex ui_state_mutex;

namespace {

// A context's resources and queues are touched with it open; its document, autofocus element and
// capture flags are read by the id queries under the table lock instead.
struct Context {
    // Held from try_open to close. It is not recursive, which is why try_open refuses a second
    // open on the thread before reaching it.
    std::mutex mutex;
    // Owns the styles and elements. The root element is a separate member and has no entry here.
    slotmap::slot_map<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    Element root_element;
    Element* autofocus_element = nullptr;
    // Pointers into resources, without ownership; destroy_resource removes an element from here
    // before deleting it.
    std::vector<Element*> loose_elements;
    // A set, so several update requests for one element between two passes give it one event.
    std::unordered_set<ResourceId> to_update;
    // The pointer serves to identify an element whose id was still none when its text was queued;
    // otherwise the id finds it.
    std::vector<std::tuple<Element*, ResourceId, std::string>> to_set_text;
    bool captures_input = true;
    bool captures_mouse = true;

    explicit Context(Rml::ElementDocument* doc) : document(doc), root_element(doc) { to_update.max_load_factor(1.0f); }
};

// The table of contexts. Its mutex comes after ui_state_mutex, and is recursive because
// destroy_all_contexts holds it while destroy_resource may lock it again to clear the autofocus
// element.
struct ContextState {
    std::recursive_mutex mutex;
    // A Context holds a std::mutex and so cannot be moved; pointers from get() are used after the
    // table lock is released.
    slotmap::slot_map<Context> all_contexts;
    // Contexts on the placeholder document have no entry here.
    std::unordered_map<Rml::ElementDocument*, ContextId> documents_to_contexts;
    // Given to the documents that create_context() makes; null until init_styling has loaded a
    // sheet.
    std::shared_ptr<Rml::StyleSheetContainer> style_sheet;

    ContextState() { documents_to_contexts.max_load_factor(1.0f); }
};

ContextState context_state;
// Counts the calls of destroy_all_contexts, so that code which keeps ids can notice that they
// belong to an earlier set.
std::atomic<uint32_t> context_generation{0};

// Set and cleared together with the id below. A null id means that the thread has nothing open,
// and then this pointer must not be used.
thread_local Context* opened_context = nullptr;
thread_local ContextId opened_context_id = ContextId::null();

std::atomic<FatalMessageSink> fatal_message_sink{nullptr};

// Stands in as the document of a context made without one, until its own is attached.
Rml::ElementDocument* dummy_document() {
    // Its address is the marker for "no document": get_document compares against it, and
    // create_context leaves it out of the document map.
    static Rml::ElementDocument document("");
    return &document;
}

// Indexed by the value of ContextErrorType, so the order must match the enum.
constexpr const char* error_texts[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};
// Catches a missing or extra text, but not two swapped ones. InternalError has to stay the last
// enumerator.
static_assert(std::size(error_texts) == static_cast<size_t>(ContextErrorType::InternalError) + 1);

// Looks a context up under the table lock; null for a stale id.
Context* find_context(ContextId id) {
    // The lock ends with this function, but the pointer lives on. Contexts are erased with
    // ui_state_mutex held, so holding that mutex keeps the result valid.
    std::lock_guard lock(context_state.mutex);
    return context_state.all_contexts.get(id.slot_id);
}

// Callers use the result without a null check, relying on context_error not to return.
Context* require_context(ContextId id, ContextErrorType error) {
    Context* context = find_context(id);
    if (!context)
        context_error(id, error);
    return context;
}

// The open context, checked to be `id`; fatal `none_open` or `wrong` otherwise.
Context* require_open(ContextId id, ContextErrorType none_open, ContextErrorType wrong) {
    // Two separate checks, so that a forgotten open and a mix-up of contexts are reported as
    // different errors.
    if (opened_context_id.is_null())
        context_error(id, none_open);
    if (opened_context_id != id)
        context_error(id, wrong);
    return opened_context;
}

Style* find_resource(Context& context, uint32_t key) {
    // The mask strips the tag bits that add_resource_impl puts on an element's id, so a full id
    // and a bare key find the same entry.
    std::unique_ptr<Style>* slot = context.resources.get(key & slotmap::slot_map<int>::key_mask);
    return slot ? slot->get() : nullptr;
}

// Destroys what no element of the context owns any more, each subtree from its top, so
// that every element is destroyed once and while its parent's node still exists.
void destroy_remaining_resources(ContextId id, Context& context) {
    // First pass: collect everything that is some element's child. With A the parent of B, and C
    // without a parent, this holds B, and the second pass picks A and C as tops.
    std::unordered_set<const Style*> owned;
    std::vector<ResourceId> tops;
    context.resources.for_each([&](slotmap::key, std::unique_ptr<Style>& resource) {
        if (resource && resource->is_element())
            for (const Element* child : static_cast<Element*>(resource.get())->get_children())
                owned.insert(child);
    });
    // Ids are gathered first and destroyed afterwards, since destroying inside for_each would
    // change the map being walked. Plain styles are nobody's child and so count as tops too.
    context.resources.for_each([&](slotmap::key, std::unique_ptr<Style>& resource) {
        if (resource && !owned.contains(resource.get()))
            tops.push_back(resource->resource_id);
    });
    // Looked up again because destroying an earlier top may already have taken this one along, and
    // destroy_resource is fatal for an id it cannot find.
    for (ResourceId top : tops)
        if (find_resource(context, top.slot_id))
            id.destroy_resource(top);
}

// The children of the root and the loose elements (the open context must be `id`).
void destroy_children_and_loose(ContextId id, Context& context) {
    // The root itself stays, being part of the context, so clear_children can leave the context in
    // use.
    context.root_element.clear_children();
    while (!context.loose_elements.empty()) {
        // destroy_resource drops the element from the loose list itself.
        id.destroy_resource(context.loose_elements.front()->resource_id);
    }
}

// The format must contain exactly one %s, which receives the text.
void print_line(const char* format, const std::string& text) {
    std::fprintf(stderr, format, text.c_str());
    std::fflush(stderr);
}

} // namespace

// A value outside the table gets a general text instead of an out-of-range read.
const char* context_error_text(ContextErrorType type) {
    const auto index = static_cast<size_t>(type);
    return index < std::size(error_texts) ? error_texts[index] : "Unknown UI context error";
}

// For OpenInvalidContext the message reads "Fatal error in mod - Attempted to open an invalid UI
// context." The checks in this code carry on as if this call does not return.
void context_error(ContextId, ContextErrorType type) {
    const std::string message = std::string("Fatal error in mod - ") + context_error_text(type) + ".";
    const FatalMessageSink sink = fatal_message_sink.load();
    (sink ? sink : message_box)(message.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "context_error", 1);
}

// Unlike context_error, shows the message as given, without a prefix or a closing full stop.
void fatal_error(const char* function, const char* message) {
    const FatalMessageSink sink = fatal_message_sink.load();
    (sink ? sink : message_box)(message);
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

// Null brings back message_box.
void set_fatal_message_sink(FatalMessageSink sink) { fatal_message_sink.store(sink); }

// Contexts.

ContextId create_context(Rml::ElementDocument* document) {
    Rml::ElementDocument* placeholder = dummy_document();
    std::lock_guard lock(context_state.mutex);
    const ContextId id{context_state.all_contexts.emplace(document ? document : placeholder)};
    // A document that is already mapped keeps its first context, as try_emplace does not
    // overwrite.
    if (document)
        context_state.documents_to_contexts.try_emplace(document, id);
    return id;
}

ContextId create_context(const std::filesystem::path& path) {
    // Held over the whole load, so no other thread can open the new context between its creation
    // and its close.
    std::lock_guard ui_lock(ui_state_mutex);
    const ContextId id = create_context(static_cast<Rml::ElementDocument*>(nullptr));
    // Opened before loading, so that code run by the load finds a current context.
    id.open();
    Rml::ElementDocument* document = load_document(path);
    if (document) {
        // get_document and get_context_from_document read these under the table lock without
        // opening the context, hence the lock although the context is open here.
        std::lock_guard lock(context_state.mutex);
        opened_context->document = document;
        opened_context->root_element.rewrap(document);
        context_state.documents_to_contexts.try_emplace(document, id);
    }
    // A file that failed to load leaves the context on the placeholder document, which
    // get_document reports as no document.
    id.close();
    return id;
}

ContextId create_context() {
    std::lock_guard ui_lock(ui_state_mutex);
    Rml::ElementDocument* document = create_empty_document();
    std::shared_ptr<Rml::StyleSheetContainer> sheet;
    {
        // The lock covers just the copy of the shared pointer; the sheet is applied to the
        // document after it is released.
        std::lock_guard lock(context_state.mutex);
        sheet = context_state.style_sheet;
    }
    if (document)
        document->SetStyleSheetContainer(sheet);
    const ContextId id = create_context(document);
    id.open();
    Element& root = opened_context->root_element;
    // This root owns its children and, when destroyed, removes its document.
    root.set_shim(false);
    root.set_width(100.0f, Unit::Percent);
    root.set_height(100.0f, Unit::Percent);
    root.set_display(Display::Flex);
    id.close();
    // A new context starts hidden, until something shows it.
    if (document)
        document->Hide();
    return id;
}

void destroy_context(ContextId id) {
    // Kept until the end: without it another thread could open the context between the close and
    // the erase below. The calling thread must have no context open, as open() is fatal otherwise.
    std::lock_guard ui_lock(ui_state_mutex);
    // Checked ahead of open() so that a stale id is reported as a bad destroy rather than a bad
    // open.
    require_context(id, ContextErrorType::DestroyInvalidContext);
    id.open();
    destroy_children_and_loose(id, *opened_context);
    // Elements made without a parent (and their subtrees) are destroyed here too, while
    // the context is open, as their destructors need it.
    destroy_remaining_resources(id, *opened_context);
    // Read while the context is open; it is needed as the map key after the close.
    Rml::ElementDocument* document = opened_context->document;
    id.close();
    std::lock_guard lock(context_state.mutex);
    // The entry goes only if it names this context. The placeholder is not in the map, and a
    // document mapped first to another context keeps that entry.
    auto mapped = context_state.documents_to_contexts.find(document);
    if (mapped != context_state.documents_to_contexts.end() && mapped->second == id)
        context_state.documents_to_contexts.erase(mapped);
    // Must follow the close, since erasing destroys the context's mutex, which may not be locked
    // at that point.
    context_state.all_contexts.erase(id.slot_id);
}

void destroy_all_contexts() {
    // Runs before the locks below are taken. The calling thread must have no context open, as the
    // loop locks each context's mutex itself.
    hide_all_contexts();
    std::lock_guard ui_lock(ui_state_mutex);
    std::lock_guard lock(context_state.mutex);
    // Ids are copied out so that the contexts are emptied outside for_each.
    std::vector<ContextId> ids;
    context_state.all_contexts.for_each([&](slotmap::key key, Context&) { ids.push_back(ContextId{key}); });
    for (ContextId id : ids) {
        Context* context = context_state.all_contexts.get(id.slot_id);
        // Every holder of a context mutex also holds ui_state_mutex, so this never waits.
        std::lock_guard context_lock(context->mutex);
        // Opens the context by hand, as both outer locks are already held; destroy_resource
        // requires an open context with this id.
        opened_context = context;
        opened_context_id = id;
        destroy_children_and_loose(id, *context);
        destroy_remaining_resources(id, *context);
        opened_context = nullptr;
        opened_context_id = ContextId::null();
    }
    // By now each context's lock has been released at the end of its loop turn, so no locked mutex
    // is destroyed.
    context_state.all_contexts.reset();
    context_state.documents_to_contexts.clear();
    context_generation.fetch_add(1);
}

uint32_t context_set_generation() { return context_generation.load(); }

void init_styling(const std::filesystem::path& path) {
    // Stays null on each failure below and is stored all the same, so a failed load also drops the
    // sheet of an earlier call.
    std::shared_ptr<Rml::StyleSheetContainer> sheet;
    // Opened at the end so that tellg gives the size. A failed tellg returns -1 and lands in the
    // "empty or unreadable" branch.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        print_line("Failed to open UI stylesheet: %s\n", path.string());
    } else if (const std::streamoff size = file.tellg(); size < 1) {
        print_line("UI stylesheet is empty or unreadable: %s\n", path.string());
    } else {
        std::string bytes(static_cast<size_t>(size), '\0');
        file.seekg(0);
        if (!file.read(bytes.data(), size)) {
            print_line("Failed to read UI stylesheet: %s\n", path.string());
        } else {
            // Covers parsing and is released before the table lock is taken.
            std::lock_guard ui_lock(ui_state_mutex);
            Rml::StreamMemory stream(reinterpret_cast<const Rml::byte*>(bytes.data()), bytes.size());
            stream.SetSourceURL(path.filename().string());
            sheet = Rml::Factory::InstanceStyleSheetStream(&stream);
        }
    }
    std::lock_guard lock(context_state.mutex);
    // Documents created earlier keep the sheet they were given; later create_context() calls pick
    // up this one.
    context_state.style_sheet = std::move(sheet);
}

// Gives the null id for an unmapped or null document.
ContextId get_context_from_document(Rml::ElementDocument* document) {
    std::lock_guard lock(context_state.mutex);
    auto found = context_state.documents_to_contexts.find(document);
    return found == context_state.documents_to_contexts.end() ? ContextId::null() : found->second;
}

// Open and close.

void ContextId::open() const {
    if (!try_open())
        context_error(*this, ContextErrorType::OpenInvalidContext);
}

// False means a stale id, with nothing left locked. An open context on this thread is fatal, even
// if it is the same one. After true both mutexes stay held, and the same thread must call close.
bool ContextId::try_open() const {
    if (!opened_context_id.is_null())
        context_error(*this, ContextErrorType::OpenWithoutClosing);
    // Taken before the lookup, so that the context cannot be destroyed between finding it and
    // locking it.
    ui_state_mutex.lock();
    Context* context = find_context(*this);
    if (!context) {
        ui_state_mutex.unlock();
        return false;
    }
    context->mutex.lock();
    opened_context = context;
    opened_context_id = *this;
    return true;
}

void ContextId::close() const {
    if (opened_context_id.is_null())
        context_error(*this, ContextErrorType::CloseWithoutOpen);
    if (opened_context_id != *this)
        context_error(*this, ContextErrorType::CloseDifferentContext);
    // Copied first, because the thread-local is cleared before the unlock needs the pointer. The
    // mutexes are released in the reverse order of try_open.
    Context* context = opened_context;
    opened_context = nullptr;
    opened_context_id = ContextId::null();
    context->mutex.unlock();
    ui_state_mutex.unlock();
}

// True means that this call opened the context and the caller has to close it; false leaves that
// to whoever opened it. A different open context is fatal.
bool ContextId::open_if_not_already() const {
    if (opened_context_id == *this)
        return false;
    open();
    return true;
}

ContextId get_current_context() {
    if (opened_context_id.is_null())
        context_error(opened_context_id, ContextErrorType::GetContextWithoutOpen);
    return opened_context_id;
}

ContextId current_context_or_none() { return opened_context_id; }

// Returns the closed id so that the caller can open it again later, or null when nothing was open.
ContextId try_close_current_context() {
    const ContextId id = opened_context_id;
    if (!id.is_null())
        id.close();
    return id;
}

// Queries.

Rml::ElementDocument* ContextId::get_document() const {
    std::lock_guard lock(context_state.mutex);
    const Context* context = context_state.all_contexts.get(slot_id);
    if (!context)
        context_error(*this, ContextErrorType::GetDocumentInvalidContext);
    // The placeholder is reported as null here, whereas detail::open_context_document returns it
    // as it is.
    return context->document == dummy_document() ? nullptr : context->document;
}

// Points into the context itself, so it is valid as long as the context exists.
Element* ContextId::get_root_element() const {
    return &require_context(*this, ContextErrorType::GetDocumentInvalidContext)->root_element;
}

Element* ContextId::get_autofocus_element() const {
    std::lock_guard lock(context_state.mutex);
    const Context* context = context_state.all_contexts.get(slot_id);
    if (!context)
        context_error(*this, ContextErrorType::GetAutofocusInvalidContext);
    return context->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) const {
    std::lock_guard lock(context_state.mutex);
    Context* context = context_state.all_contexts.get(slot_id);
    if (!context)
        context_error(*this, ContextErrorType::SetAutofocusInvalidContext);
    // destroy_resource resets this when it destroys the element.
    context->autofocus_element = element;
}

// A stale id answers false instead of being fatal, as does captures_mouse.
bool ContextId::captures_input() const {
    std::lock_guard lock(context_state.mutex);
    const Context* context = context_state.all_contexts.get(slot_id);
    return context && context->captures_input;
}

bool ContextId::captures_mouse() const {
    std::lock_guard lock(context_state.mutex);
    const Context* context = context_state.all_contexts.get(slot_id);
    return context && context->captures_mouse;
}

// A stale id is ignored. For a shown context the queries see the change after
// detail::refresh_shown_flags.
void ContextId::set_captures_input(bool captures) const {
    std::lock_guard lock(context_state.mutex);
    if (Context* context = context_state.all_contexts.get(slot_id))
        context->captures_input = captures;
}

void ContextId::set_captures_mouse(bool captures) const {
    std::lock_guard lock(context_state.mutex);
    if (Context* context = context_state.all_contexts.get(slot_id))
        context->captures_mouse = captures;
}

// Resources.

Style* ContextId::add_resource_impl(std::unique_ptr<Style>&& resource) const {
    Context* context =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    // Asked before the move below empties the pointer; raw stays valid because the object itself
    // does not move.
    const bool is_element = resource->is_element();
    Style* raw = resource.get();
    const slotmap::key key = context->resources.emplace(std::move(resource));
    ResourceId id{key};
    if (is_element) {
        auto* element = static_cast<Element*>(raw);
        // The document id is the type name and the bare key: type "button" with key 7 becomes
        // "button-7".
        element->set_id(std::string(element->get_type_name()) + "-" + std::to_string(key));
        id.slot_id |= ResourceId::element_bit;
        // Queues a first update event for a new element without a request from the caller.
        context->to_update.insert(id);
    }
    // Until this line the resource's id is none, which is what a text queued from its constructor
    // carries.
    raw->resource_id = id;
    return raw;
}

Style* ContextId::create_style() const { return add_resource_impl(std::make_unique<Style>()); }

// The element must already be a resource of this context; the list only marks it for
// destroy_children_and_loose.
void ContextId::add_loose_element(Element* element) const {
    Context* context =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    context->loose_elements.push_back(element);
}

void ContextId::destroy_resource(ResourceId id) const {
    Context* context = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                                    ContextErrorType::DestroyResourceInWrongContext);
    const slotmap::key key = id.slot_id & slotmap::slot_map<int>::key_mask;
    std::unique_ptr<Style>* slot = context->resources.get(key);
    if (!slot)
        context_error(*this, ContextErrorType::DestroyResourceNotFound);
    // Taken out and erased before the destructor runs, so that a destructor which destroys further
    // resources meets a consistent map without this entry.
    std::unique_ptr<Style> owned = std::move(*slot);
    context->resources.erase(key);
    if (owned && owned->is_element()) {
        // Forget the element wherever the context still points at it, so that neither
        // the loose list nor a queued text can reach it once it is gone.
        const Element* element = static_cast<Element*>(owned.get());
        // A pending entry in to_update may stay, since process_updates skips ids it cannot find.
        std::erase(context->loose_elements, element);
        std::erase_if(context->to_set_text, [&](const auto& entry) { return std::get<0>(entry) == element; });
        if (context->autofocus_element == element) {
            std::lock_guard lock(context_state.mutex);
            context->autofocus_element = nullptr;
        }
    }
    // The destructor runs here, with the context still open for it.
    owned.reset();
}

void ContextId::destroy_resource(Style* resource) const { destroy_resource(resource->resource_id); }

// Plain styles, and parentless elements that are not in the loose list, survive this;
// destroy_context removes them.
void ContextId::clear_children() const {
    Context* context = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                                    ContextErrorType::DestroyResourceInWrongContext);
    destroy_children_and_loose(*this, *context);
}

void ContextId::queue_element_update(ResourceId id) const {
    if (opened_context_id.is_null())
        context_error(*this, ContextErrorType::UpdateElementWithoutOpen);
    // An id that is not in the open context gives the same error as a wrong context.
    if (opened_context_id != *this || !find_resource(*opened_context, id.slot_id))
        context_error(*this, ContextErrorType::UpdateElementInWrongContext);
    opened_context->to_update.insert(id);
}

// The text is applied by process_updates; if several are queued for one element, the last one
// stays.
void ContextId::queue_set_text(Element* element, std::string&& text) const {
    Context* context = require_open(*this, ContextErrorType::SetTextElementWithoutOpen,
                                    ContextErrorType::SetTextElementInWrongContext);
    context->to_set_text.emplace_back(element, element->resource_id, std::move(text));
}

void ContextId::process_updates() const {
    if (opened_context_id != *this)
        context_error(*this, ContextErrorType::InternalError);
    Context* context = opened_context;

    // Taken out before the loop, so an update requested by a handler lands in the fresh set and
    // waits for the next call instead of changing the set being walked.
    std::unordered_set<ResourceId> updates = std::move(context->to_update);
    context->to_update = {};
    context->to_update.max_load_factor(1.0f);
    for (ResourceId id : updates) {
        // Lets through ids whose top two bits are 01: 0x40000005 shifted by 30 gives 1 and passes,
        // 0x00000005 gives 0 and is skipped.
        if ((id.slot_id >> 30) != 0b01)
            continue;
        // Looked up at its turn, as an earlier handler may have destroyed it.
        if (Style* resource = find_resource(*context, id.slot_id))
            static_cast<Element*>(resource)->handle_event(Event::update_event());
    }

    // Taken after the update events, so texts queued by those handlers are applied in this same
    // pass.
    std::vector<std::tuple<Element*, ResourceId, std::string>> texts = std::move(context->to_set_text);
    context->to_set_text = {};
    for (auto& [element, id, text] : texts) {
        Style* target = nullptr;
        if (id.is_none()) {
            // Queued by the element's own constructor, before it had an id.
            context->resources.for_each([&](slotmap::key, std::unique_ptr<Style>& resource) {
                if (!target && resource.get() == element)
                    target = resource.get();
            });
        } else {
            target = find_resource(*context, id.slot_id);
        }
        // The string is parsed as RML, so markup in it creates elements.
        if (target && target->is_element())
            static_cast<Element*>(target)->get_rml_element()->SetInnerRML(text);
    }
}

Style* ResourceId::operator*() const { return get_resource_from_current_context(slot_id); }

// The id must belong to an element, as the cast is not checked.
Element* ResourceId::as_element() const { return static_cast<Element*>(get_resource_from_current_context(slot_id)); }

// Takes a full id or a bare key; both a missing open context and an unknown key are fatal.
Style* get_resource_from_current_context(uint32_t key) {
    if (opened_context_id.is_null())
        context_error(opened_context_id, ContextErrorType::GetResourceWithoutOpen);
    Style* resource = find_resource(*opened_context, key);
    if (!resource)
        context_error(opened_context_id, ContextErrorType::GetResourceFailed);
    return resource;
}

// The lenient counterpart: null when nothing is open or the id is not found.
Style* find_resource_in_current_context(ResourceId id) {
    return opened_context_id.is_null() ? nullptr : find_resource(*opened_context, id.slot_id);
}

namespace detail {

Rml::ElementDocument* open_context_document() {
    if (opened_context_id.is_null())
        context_error(opened_context_id, ContextErrorType::AddResourceWithoutOpen);
    return opened_context->document;
}

} // namespace detail

} // namespace recompui
