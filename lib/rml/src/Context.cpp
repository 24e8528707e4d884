/*
 * Keeps a tree of documents under one root element and turns host input into element events.
 * Documents are loaded or created into the tree, and unloading only queues them until Update,
 * which drops them, runs the data models, lays out what changed and refreshes the hover chain.
 * Mouse calls hit-test the tree, while key and text calls go to the focus element. Hover, active,
 * drag and focus are held as observer pointers, because a listener may destroy an element while an
 * event is being sent. Host input that arrives before Update is tested against the boxes of the
 * last layout.
 */
#include "rml/Context.h"

#include "ContextRender.h"
#include "CoreState.h"
#include "DataModel.h"
#include "LayoutEngine.h"
#include "RmlParser.h"

#include "rml/Factory.h"
#include "rml/Log.h"
#include "rml/Stream.h"
#include "rml/StyleSheetContainer.h"
#include "rml/SystemInterface.h"
#include "rml/TabOrder.h"

#include <algorithm>

namespace Rml {

namespace {

// A null element is in no subtree, so callers can pass an observer that has expired or was never
// set. The root of the subtree counts as part of it.
bool InSubtree(Element* element, Element* subtree_root) {
    return element && (element == subtree_root || element->IsDescendantOf(subtree_root));
}

bool Contains(const std::vector<ObserverPtr<Element>>& chain, Element* e) {
    for (const auto& p : chain)
        if (p.get() == e)
            return true;
    return false;
}

// The nearest ancestor-or-self that can take focus.
Element* FindFocusElement(Element* element) {
    for (Element* e = element; e; e = e->GetParentNode())
        if (!e->IsText() && e->GetComputedValues().focus() != Style::Focus::None)
            return e;
    return nullptr;
}

// The nearest ancestor-or-self that drags.
Element* FindDragElement(Element* element) {
    for (Element* e = element; e; e = e->GetParentNode())
        if (!e->IsText() && e->GetComputedValues().drag() != Style::Drag::None)
            return e;
    return nullptr;
}

// Whether the element belongs to a document that is shown.
bool InShownDocument(Element* element) {
    ElementDocument* document = element ? element->GetOwnerDocument() : nullptr;
    return document && document->IsShown();
}

// Each modifier is stored as the integer 1 or 0 rather than as a bool, and is present even when
// the key is up, so listeners find the same keys on every mouse and key event built here.
void AddModifiers(Dictionary& parameters, int modifiers) {
    parameters["ctrl_key"] = Variant((modifiers & Input::KM_CTRL) != 0 ? 1 : 0);
    parameters["shift_key"] = Variant((modifiers & Input::KM_SHIFT) != 0 ? 1 : 0);
    parameters["alt_key"] = Variant((modifiers & Input::KM_ALT) != 0 ? 1 : 0);
    parameters["meta_key"] = Variant((modifiers & Input::KM_META) != 0 ? 1 : 0);
    parameters["caps_lock_key"] = Variant((modifiers & Input::KM_CAPSLOCK) != 0 ? 1 : 0);
}

} // namespace

Context::Context(const String& name, Vector2i dimensions)
    : name_(name), dimensions_(dimensions), root_(new Element("#root")),
      data_models_(std::make_unique<detail::DataModels>()) {
    // The root has no parent to ask for its context, so it carries the link itself. Focus starts
    // on the root, which is also where it ends up when no document can take it.
    root_->root_of_context_ = this;
    focus_ = root_->GetObserverPtr();
}

Context::~Context() {
    // The renderer caches a frame per context address. It must go before this object does, or a
    // later context at the same address could find the old entry.
    detail::ForgetContext(*this);
    hover_ = {};
    focus_ = {};
    active_ = {};
    drag_ = {};
    root_.reset();
}

// Only marks the layout as stale. The new size takes effect in the next UpdateLayout, so several
// changes between two updates cost one pass.
void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_)
        return;
    dimensions_ = dimensions;
    layout_dirty_ = true;
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    if (ratio == density_ratio_)
        return;
    density_ratio_ = ratio;
    layout_dirty_ = true;
}

bool Context::Update() {
    // The queue is swapped into a local first, so a document queued while another is being removed
    // waits for the next Update instead of changing the vector being walked.
    std::vector<ObserverPtr<Element>> queue;
    queue.swap(unload_queue_);
    for (const auto& entry : queue) {
        Element* document = entry.get();
        // A document queued twice is harmless: by the second entry its observer is empty or its
        // parent is no longer the root. The removed element is released at the end of this
        // statement.
        if (document && document->GetParentNode() == root_.get())
            ElementPtr removed = root_->RemoveChild(document);
    }
    // Data models run before the layout so that the values they write into the documents are laid
    // out in this same update.
    data_models_->Update();
    detail::DebuggerUpdate(*this);
    if (UpdateLayout())
        hover_stale_ = true;
    // Boxes moved under a still pointer: the hover chain follows them.
    if (hover_stale_ && mouse_inside_)
        UpdateHoverChain(0);
    hover_stale_ = false;
    return true;
}

// Returns whether a layout pass ran. Styles are brought up to date first, since that can itself
// bump the counters read below.
bool Context::UpdateLayout() {
    for (int i = 0; i < GetNumDocuments(); ++i)
        if (ElementDocument* document = GetDocument(i))
            document->UpdateStyle();
    // Changes anywhere in the engine count: contexts share the counters, so another
    // context's change may cost this one a spare pass, never a missed one.
    const std::uint64_t layout_generation = detail::GetLayoutGeneration();
    const std::uint64_t paint_generation = detail::GetPaintGeneration();
    if (layout_dirty_ || layout_generation != seen_layout_generation_) {
        // Both counts are part of the key of the cached frame, so a layout pass or a paint-only
        // change makes the renderer rebuild it. A layout also counts as a paint, since moved boxes
        // have to be drawn again.
        ++layout_count_;
        ++paint_count_;
        const Vector2f area{static_cast<float>(dimensions_.x), static_cast<float>(dimensions_.y)};
        for (int i = 0; i < GetNumDocuments(); ++i)
            if (ElementDocument* document = GetDocument(i))
                LayoutEngine::LayoutDocument(*document, area);
    } else if (paint_generation != seen_paint_generation_) {
        ++paint_count_;
    }
    // Must be worked out before the flag is cleared and the seen generation overwritten, as both
    // are inputs to the test.
    const bool laid_out = layout_dirty_ || layout_generation != seen_layout_generation_;
    layout_dirty_ = false;
    hover_stale_ = hover_stale_ || laid_out;
    seen_layout_generation_ = layout_generation;
    seen_paint_generation_ = paint_generation;
    return laid_out;
}

DataModelConstructor Context::CreateDataModel(const String& name) {
    return DataModelConstructor(data_models_->Create(*this, name));
}

DataModelConstructor Context::GetDataModel(const String& name) { return DataModelConstructor(data_models_->Get(name)); }

bool Context::RemoveDataModel(const String& name) { return data_models_->Remove(name); }

bool Context::Render() { return detail::RenderContext(*this); }

// Takes ownership of the element and hands it to the root. The raw pointer is taken before the
// move and stays valid because the root then owns the document. Null or a non-document gives null,
// and the element is destroyed.
ElementDocument* Context::AddDocument(ElementPtr element) {
    if (!element || !element->IsDocument()) {
        Log::Message(Log::LT_ERROR, "The document instancer made an element that is not a document.");
        return nullptr;
    }
    auto* document = static_cast<ElementDocument*>(element.get());
    // Set before the document is attached, so that anything running during AppendChild can already
    // reach the context through it.
    document->context_ = this;
    root_->AppendChild(std::move(element));
    layout_dirty_ = true;
    return document;
}

// Gives an empty document: unlike the loading functions it parses nothing, sets no style sheets,
// binds no data model and sends no Load event.
ElementDocument* Context::CreateDocument(const String& instancer_name) {
    return AddDocument(Factory::InstanceElement(nullptr, instancer_name, "body", XMLAttributes()));
}

ElementDocument* Context::LoadDocument(const String& document_path) {
    String text;
    if (!detail::ReadFile(document_path, text)) {
        Log::Message(Log::LT_ERROR, "Failed to open document file '%s'.", document_path.c_str());
        return nullptr;
    }
    return LoadDocumentFromMemory(text, document_path);
}

ElementDocument* Context::LoadDocument(Stream* stream) {
    if (!stream)
        return nullptr;
    String text;
    stream->Read(text);
    return LoadDocumentFromMemory(text, stream->GetSourceURL().GetURL());
}

// All loading paths end here. The order matters: parse, collect the style sheets, attach, bind
// data, compute styles, and only then send Load, so that listeners see a finished document.
// source_url is used for messages and is passed to the parser along with the text.
ElementDocument* Context::LoadDocumentFromMemory(const String& document_rml, const String& source_url) {
    ElementPtr element = Factory::InstanceElement(nullptr, "body", "body", XMLAttributes());
    if (!element || !element->IsDocument()) {
        Log::Message(Log::LT_ERROR, "Failed to make a document for %s.", source_url.c_str());
        return nullptr;
    }
    auto* document = static_cast<ElementDocument*>(element.get());
    document->SetSourceURL(source_url);
    // Element constructors may run LoadDocument again from inside this call; the
    // document is attached only once it is complete.
    if (!detail::ParseDocument(*document, document_rml, source_url))
        return nullptr;
    // A document without style sources keeps whatever container it has. Otherwise all sources go
    // into one shared container, in document order.
    if (!document->GetStyleSources().empty()) {
        auto sheets = std::make_shared<StyleSheetContainer>();
        for (const DocumentStyleSource& source : document->GetStyleSources())
            sheets->LoadStyleSheetString(source.text, source.source_url);
        document->SetStyleSheetContainer(std::move(sheets));
    }
    ElementDocument* added = AddDocument(std::move(element));
    if (added) {
        data_models_->BindDocument(*added);
        added->UpdateStyle();
        added->DispatchEvent(EventId::Load, Dictionary());
    }
    return added;
}

// Hides the document at once but leaves it in the tree until the next Update, so a listener can
// unload its own document while an event is still travelling through it. Documents that don't hang
// from this root are ignored.
void Context::UnloadDocument(ElementDocument* document) {
    if (!document || document->GetParentNode() != root_.get())
        return;
    document->Hide();
    unload_queue_.push_back(document->GetObserverPtr());
}

void Context::UnloadAllDocuments() {
    for (int i = GetNumDocuments() - 1; i >= 0; --i)
        UnloadDocument(GetDocument(i));
}

int Context::GetNumDocuments() const { return root_->GetNumChildren(true); }

// Indexes the children of the root, not the documents alone, so a child that isn't a document
// gives null. Loops up to GetNumDocuments must check for that.
ElementDocument* Context::GetDocument(int index) {
    Element* child = root_->GetChild(index);
    return child && child->IsDocument() ? static_cast<ElementDocument*>(child) : nullptr;
}

ElementDocument* Context::GetDocument(const String& id) {
    for (int i = 0; i < GetNumDocuments(); ++i) {
        ElementDocument* document = GetDocument(i);
        if (document && document->GetId() == id)
            return document;
    }
    return nullptr;
}

// The single place where focus moves. Returns false, with nothing changed, for null or for an
// element of another context. All state is updated before the first event, so a listener that asks
// for the focus, or moves it again, sees the new one.
bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
    if (!new_focus || new_focus->GetContext() != this)
        return false;
    Element* old_focus = focus_.get();
    std::vector<ObserverPtr<Element>> old_chain;
    std::vector<ObserverPtr<Element>> new_chain;
    // Both chains are recorded as observers before anything changes, because listeners may destroy
    // or move elements and a walk up parent_ would then give a different path.
    for (Element* e = old_focus; e; e = e->parent_)
        old_chain.push_back(e->GetObserverPtr());
    for (Element* e = new_focus; e; e = e->parent_)
        new_chain.push_back(e->GetObserverPtr());

    if (old_focus) {
        old_focus->SetPseudoClass("focus", false);
        old_focus->SetPseudoClass("focus-visible", false);
    }
    new_focus->SetPseudoClass("focus", true);
    new_focus->SetPseudoClass("focus-visible", focus_visible);
    focus_ = new_focus->GetObserverPtr();
    // The focus element is the leaf: links below it are stale.
    new_focus->focus_child_ = nullptr;
    // Each ancestor remembers which child leads to the focus. DocumentHidden relies on this to
    // return to the same leaf when the document regains focus.
    for (Element* e = new_focus; e->parent_; e = e->parent_)
        e->parent_->focus_child_ = e;
    if (ElementDocument* document = new_focus->GetOwnerDocument()) {
        // Keeps each document once, with the latest at the back, and drops expired entries. With
        // the history A, B, focusing something in A gives B, A.
        auto& h = focus_history_;
        h.erase(std::remove_if(h.begin(), h.end(),
                               [&](const ObserverPtr<Element>& p) { return !p || p.get() == document; }),
                h.end());
        h.push_back(document->GetObserverPtr());
    }
    // Focusing the same element again still refreshes focus-visible and the history above, but
    // sends no events and doesn't scroll.
    if (old_focus == new_focus)
        return true;

    // :focus-within marks the whole chain.
    for (const auto& p : old_chain)
        if (Element* e = p.get(); e && !Contains(new_chain, e))
            e->SetPseudoClass("focus-within", false);
    for (const auto& p : new_chain)
        if (Element* e = p.get())
            e->SetPseudoClass("focus-within", true);

    // Every element leaving the chain gets a blur and every one entering it a focus,
    // each at its own target phase.
    const Dictionary parameters;
    for (const auto& p : old_chain)
        if (Element* e = p.get(); e && !Contains(new_chain, e))
            e->DispatchEvent(EventId::Blur, parameters);
    for (auto it = new_chain.begin(); it != new_chain.end(); ++it)
        if (Element* e = it->get(); e && !Contains(old_chain, e))
            e->DispatchEvent(EventId::Focus, parameters);
    // Focus from the keys or the program brings the element into its scrolling boxes'
    // view (after the listeners, which may have changed the layout).
    if (Element* e = new_chain.front().get(); e && !pointer_focus_ && focus_.get() == e)
        e->ScrollIntoView(Element::ScrollAlignment::Nearest, Element::ScrollAlignment::Nearest);
    return true;
}

// Clears each reference to the subtree that is leaving. It has to run while the parent links are
// intact, because both the subtree tests and the walks up the chain use them.
void Context::OnElementDetach(Element* element) {
    if (InSubtree(hover_.get(), element)) {
        // The whole chain loses its hover mark, including ancestors that stay in the tree. The
        // layout this call makes necessary also marks the hover as stale, so the next Update finds
        // the element now under the pointer.
        for (Element* e = hover_.get(); e; e = e->parent_)
            e->SetPseudoClass("hover", false);
        hover_ = {};
    }
    if (InSubtree(active_.get(), element)) {
        active_.get()->SetPseudoClass("active", false);
        active_ = {};
    }
    if (InSubtree(drag_.get(), element))
        drag_ = {};
    if (InSubtree(focus_.get(), element)) {
        Element* old_focus = focus_.get();
        old_focus->SetPseudoClass("focus", false);
        old_focus->SetPseudoClass("focus-visible", false);
        // Stops at the detached element. Its ancestors keep focus-within, because the fallback
        // below is the parent and so they still contain the focus.
        for (Element* e = old_focus; e && e != element->parent_; e = e->parent_)
            e->SetPseudoClass("focus-within", false);
        // Focus falls back, without events, to the element the subtree hangs from.
        Element* fallback = element->parent_ ? element->parent_ : root_.get();
        // Only happens when the root itself is detached; there is then nothing left to take the
        // focus.
        if (fallback == element)
            fallback = nullptr;
        focus_ = fallback ? fallback->GetObserverPtr() : ObserverPtr<Element>();
        if (fallback)
            fallback->SetPseudoClass("focus", true);
    }
    // Documents leaving the context forget it.
    std::vector<Element*> stack{element};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (e->IsDocument()) {
            auto* document = static_cast<ElementDocument*>(e);
            if (document->context_ == this) {
                document->context_ = nullptr;
                document->shown_ = false;
            }
            // Nested documents are not expected; stop here.
            continue;
        }
        for (const auto& child : e->children_)
            stack.push_back(child.get());
    }
    layout_dirty_ = true;
}

// None and Keep leave the focus where it is. Document focuses the document itself, and Auto looks
// for an autofocus element first.
void Context::DocumentShown(ElementDocument* document, FocusFlag focus_flag) {
    layout_dirty_ = true;
    switch (focus_flag) {
    case FocusFlag::None:
        return;
    case FocusFlag::Keep:
        return;
    case FocusFlag::Document:
        document->Focus();
        return;
    case FocusFlag::Auto: {
        // A depth-first search in tree order: children are pushed in reverse, so for children A
        // and B the stack gives A and its descendants before B. An element that refuses the focus
        // is passed over and the search goes on.
        std::vector<Element*> stack{document};
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            if (e != document && e->HasAttribute("autofocus") && e->IsVisible() && e->Focus(false))
                return;
            for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
                stack.push_back(it->get());
        }
        document->Focus();
        return;
    }
    }
}

// Focus is moved only if it was inside the hidden document, so hiding one in the background
// doesn't disturb the user.
void Context::DocumentHidden(ElementDocument* document) {
    layout_dirty_ = true;
    if (!InSubtree(focus_.get(), document))
        return;
    // Focus returns to the remembered leaf of the most recently focused shown document.
    for (auto it = focus_history_.rbegin(); it != focus_history_.rend(); ++it) {
        auto* other = static_cast<ElementDocument*>(it->get());
        if (!other || other == document || !other->IsShown() || other->GetDocumentContext() != this)
            continue;
        Element* leaf = other->GetFocusLeafNode();
        // OnFocusChange edits focus_history_, which would break these iterators, but only when it
        // succeeds, and then the loop is left. When it returns false it hasn't touched the
        // history.
        if (OnFocusChange(leaf, false))
            return;
    }
    OnFocusChange(root_.get(), false);
}

// The last child is the front: it is painted and hit-tested above the others. The pointer is moved
// within the child list directly, so the document stays alive and its parent and context links are
// left alone.
void Context::MoveDocument(ElementDocument* document, bool to_front) {
    auto& children = root_->children_;
    auto it = std::find_if(children.begin(), children.end(), [&](const ElementPtr& p) { return p.get() == document; });
    if (it == children.end())
        return;
    ElementPtr moved = std::move(*it);
    children.erase(it);
    if (to_front)
        children.push_back(std::move(moved));
    else
        children.insert(children.begin(), std::move(moved));
}

namespace {

// Returns the topmost element under the point, or null. The ignored element is skipped with its
// whole subtree, as is one with display none. A hidden element, or one without pointer events,
// can't be hit itself, but its children are still tried.
Element* HitTest(Element* element, Vector2f point, const Element* ignore) {
    if (element->IsText() || element == ignore)
        return nullptr;
    const Style::ComputedValues& c = element->GetComputedValues();
    if (c.display() == Style::Display::None)
        return nullptr;
    const float left = element->GetAbsoluteLeft();
    const float top = element->GetAbsoluteTop();
    // Left and top edges are included, right and bottom ones are not. A box at 10 with width 20
    // takes 10 up to but not including 30, so two touching boxes never both claim the shared edge.
    const bool inside = point.x >= left && point.y >= top && point.x < left + element->GetOffsetWidth() &&
                        point.y < top + element->GetOffsetHeight();
    // A scrolling or clipping box hides what sticks out of its padding box.
    if (c.overflow_x() != Style::Overflow::Visible || c.overflow_y() != Style::Overflow::Visible) {
        const float cl = left + element->GetClientLeft();
        const float ct = top + element->GetClientTop();
        const bool in_client = point.x >= cl && point.y >= ct && point.x < cl + element->GetClientWidth() &&
                               point.y < ct + element->GetClientHeight();
        // Outside the padding box no child can be hit, but the border still belongs to the element
        // itself.
        if (!in_client)
            return inside && c.visibility() == Style::Visibility::Visible &&
                           c.pointer_events() != Style::PointerEvents::None
                       ? element
                       : nullptr;
    }
    // Later children paint over earlier ones, and may stick out of this box.
    for (int i = element->GetNumChildren(true) - 1; i >= 0; --i)
        if (Element* hit = HitTest(element->GetChild(i), point, ignore))
            return hit;
    if (inside && c.visibility() == Style::Visibility::Visible && c.pointer_events() != Style::PointerEvents::None)
        return element;
    return nullptr;
}

} // namespace

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore_element) {
    for (int i = GetNumDocuments() - 1; i >= 0; --i) {
        ElementDocument* document = GetDocument(i);
        if (!document || !document->IsShown())
            continue;
        if (Element* hit = HitTest(document, point, ignore_element))
            return hit;
    }
    return nullptr;
}

Dictionary Context::MouseParameters(int button_index, int key_modifier_state) const {
    Dictionary parameters;
    parameters["mouse_x"] = Variant(mouse_position_.x);
    parameters["mouse_y"] = Variant(mouse_position_.y);
    // A negative index means the event has no button, as for moves and the wheel, and the key is
    // then left out.
    if (button_index >= 0)
        parameters["button"] = Variant(button_index);
    AddModifiers(parameters, key_modifier_state);
    return parameters;
}

// Finds the element under the pointer, sends the out and over events for the difference between
// the chains, then updates the cursor. With the pointer outside the context the new chain is
// empty, so the whole old chain gets a mouseout.
void Context::UpdateHoverChain(int key_modifier_state) {
    Element* new_hover = mouse_inside_ ? GetElementAtPoint(mouse_position_) : nullptr;
    Element* old_hover = hover_.get();
    if (new_hover != old_hover) {
        std::vector<ObserverPtr<Element>> old_chain;
        std::vector<ObserverPtr<Element>> new_chain;
        for (Element* e = old_hover; e; e = e->parent_)
            old_chain.push_back(e->GetObserverPtr());
        for (Element* e = new_hover; e; e = e->parent_)
            new_chain.push_back(e->GetObserverPtr());
        // The state changes before the events go out, so listeners already see the new hover
        // element.
        SetHoverElement(new_hover);
        // Every element leaving the chain hears a mouseout (deepest first), every one
        // entering it a mouseover (outermost first); both bubble from there.
        const Dictionary parameters = MouseParameters(-1, key_modifier_state);
        for (const auto& p : old_chain)
            if (Element* e = p.get(); e && !Contains(new_chain, e))
                e->DispatchEvent(EventId::Mouseout, parameters);
        for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it)
            if (Element* e = it->get(); e && !Contains(old_chain, e))
                e->DispatchEvent(EventId::Mouseover, parameters);
    }
    // The hover element is read again because a listener may have removed it. The system is told
    // only when the name changes, not on each move.
    String cursor;
    if (Element* hover = hover_.get())
        cursor = hover->GetComputedValues().cursor();
    if (cursor != cursor_name_) {
        cursor_name_ = cursor;
        if (SystemInterface* system = GetSystemInterface())
            system->SetMouseCursor(cursor_name_);
    }
}

// Like the other mouse calls, returns true when the context had no use for the input and the host
// may handle it. Here that means nothing is hovered and nothing is being dragged.
bool Context::ProcessMouseMove(int x, int y, int key_modifier_state) {
    mouse_position_ = {static_cast<float>(x), static_cast<float>(y)};
    mouse_inside_ = true;
    UpdateHoverChain(key_modifier_state);
    const Dictionary parameters = MouseParameters(-1, key_modifier_state);
    // Bit 0 is the button with index 0, the only one that drags. The press only picks the drag
    // element; Dragstart waits for the first move, so a plain click never starts a drag.
    if ((buttons_down_ & 1) != 0) {
        if (Element* drag = drag_.get()) {
            if (!drag_started_) {
                drag_started_ = true;
                drag->DispatchEvent(EventId::Dragstart, parameters);
            }
            // Read again, since the Dragstart listener may have removed the element or detached it
            // from the tree.
            if (Element* still = drag_.get())
                still->DispatchEvent(EventId::Drag, parameters);
        }
    }
    if (Element* hover = hover_.get())
        hover->DispatchEvent(EventId::Mousemove, parameters);
    return !hover_ && !drag_;
}

bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state) {
    // The limit keeps the shift inside the value bits of a 32-bit int. Buttons outside the range
    // still send their events but aren't tracked as held.
    if (button_index >= 0 && button_index < 31)
        buttons_down_ |= 1 << button_index;
    Element* hover = hover_.get();
    if (!hover)
        return true;
    // The Mousedown listeners may destroy the element, so it is looked up again through this
    // observer afterwards.
    const ObserverPtr<Element> hover_ptr = hover->GetObserverPtr();
    const bool propagated = hover->DispatchEvent(EventId::Mousedown, MouseParameters(button_index, key_modifier_state));
    if (button_index != 0)
        return false;
    hover = hover_ptr.get();
    if (!hover)
        return false;
    Element* focus_element = FindFocusElement(hover);
    // Pointer focus is never focus-visible, even on the element already focused.
    if (propagated && focus_element) {
        pointer_focus_ = true;
        focus_element->Focus(false);
        pointer_focus_ = false;
    }
    if (Element* old = active_.get())
        old->SetPseudoClass("active", false);
    active_ = focus_element ? focus_element->GetObserverPtr() : ObserverPtr<Element>();
    if (focus_element)
        focus_element->SetPseudoClass("active", true);
    Element* drag = FindDragElement(hover);
    drag_ = drag ? drag->GetObserverPtr() : ObserverPtr<Element>();
    drag_started_ = false;
    return false;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state) {
    if (button_index >= 0 && button_index < 31)
        buttons_down_ &= ~(1 << button_index);
    const Dictionary parameters = MouseParameters(button_index, key_modifier_state);
    bool consumed = false;
    if (Element* hover = hover_.get()) {
        hover->DispatchEvent(EventId::Mouseup, parameters);
        consumed = true;
    }
    if (button_index != 0)
        return !consumed;
    // Dragend is sent only if a move has started the drag. It goes out while drag_ is still set,
    // and the drag state is cleared afterwards.
    if (Element* drag = drag_.get(); drag && drag_started_) {
        drag->DispatchEvent(EventId::Dragend, parameters);
        consumed = true;
    }
    drag_ = {};
    drag_started_ = false;
    // A click when the press and the release found the same focus element.
    Element* active = active_.get();
    if (active)
        active->SetPseudoClass("active", false);
    active_ = {};
    // Hover is read after the Mouseup and Dragend listeners have run. Press and release may hit
    // different children: a press on a button's label and a release on its icon both lead to the
    // button, so it counts as a click, sent to the element under the release.
    Element* hover = hover_.get();
    if (active && hover && FindFocusElement(hover) == active) {
        hover->DispatchEvent(EventId::Click, parameters);
        consumed = true;
    }
    return !consumed;
}

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
    Element* hover = hover_.get();
    if (!hover)
        return true;
    Dictionary parameters = MouseParameters(-1, key_modifier_state);
    parameters["wheel_delta_x"] = Variant(0.0f);
    parameters["wheel_delta_y"] = Variant(wheel_delta);
    const ObserverPtr<Element> hover_ptr = hover->GetObserverPtr();
    // A listener that stops the event also stops the default scrolling.
    if (!hover->DispatchEvent(EventId::Mousescroll, parameters))
        return false;
    // The nearest box that can scroll that way takes three lines per notch.
    for (Element* e = hover_ptr.get(); e; e = e->parent_) {
        if (e->IsText() || e->GetComputedValues().overflow_y() == Style::Overflow::Visible ||
            e->GetComputedValues().overflow_y() == Style::Overflow::Hidden)
            continue;
        // The furthest scroll offset: content 500 high in a client area of 200 gives 300. A box
        // whose content fits is passed over.
        const float limit = e->GetScrollHeight() - e->GetClientHeight();
        if (limit <= 0.0f)
            continue;
        const float before = e->GetScrollTop();
        // A box already at its end lets the wheel through to the next scrolling ancestor.
        if ((wheel_delta > 0.0f && before >= limit) || (wheel_delta < 0.0f && before <= 0.0f))
            continue;
        // A line is taken as the box's font size, so a delta of 1 at size 16 moves 48 pixels.
        // Positive deltas scroll down.
        e->SetScrollTop(before + wheel_delta * 3.0f * e->GetComputedFontSize());
        return false;
    }
    return true;
}

bool Context::ProcessMouseLeave() {
    mouse_inside_ = false;
    UpdateHoverChain(0);
    return true;
}

// Never null: without a usable focus element, keys go to the root.
Element* Context::KeyTarget() {
    Element* focus = focus_.get();
    // A hidden document hears no keys (its focus has normally moved on already).
    if (focus && focus != root_.get() && !InShownDocument(focus))
        return root_.get();
    return focus ? focus : root_.get();
}

// Returns what the dispatch returns, as do key up and text input.
bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    Dictionary parameters;
    parameters["key_identifier"] = Variant(static_cast<int>(key_identifier));
    AddModifiers(parameters, key_modifier_state);
    return KeyTarget()->DispatchEvent(EventId::Keydown, parameters);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    Dictionary parameters;
    parameters["key_identifier"] = Variant(static_cast<int>(key_identifier));
    AddModifiers(parameters, key_modifier_state);
    return KeyTarget()->DispatchEvent(EventId::Keyup, parameters);
}

bool Context::ProcessTextInput(const String& text) {
    Dictionary parameters;
    parameters["text"] = Variant(text);
    return KeyTarget()->DispatchEvent(EventId::Textinput, parameters);
}

// Changes state only and sends no events. The old chain is cleared completely before the new one
// is marked, so shared ancestors end up marked again.
void Context::SetHoverElement(Element* element) {
    for (Element* e = hover_.get(); e; e = e->parent_)
        e->SetPseudoClass("hover", false);
    hover_ = element ? element->GetObserverPtr() : ObserverPtr<Element>();
    for (Element* e = element; e; e = e->parent_)
        e->SetPseudoClass("hover", true);
}

} // namespace Rml
