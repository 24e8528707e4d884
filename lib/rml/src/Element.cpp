/*
 * Implements the tree node that documents are made of: it owns its children and carries
 * attributes, classes, properties, listeners, boxes and scroll offsets. Attribute setters store
 * the value and pass through OnAttributeChange, which derives the id, classes, inline properties
 * and listeners from it. Style and tree changes move shared generation counters, and
 * GetComputedValues rebuilds its cache when one has moved. The child list keeps DOM children first
 * and non-DOM ones at the end, which the child, sibling and insertion methods rely on. Box getters
 * return stored values without running a layout.
 */
#include "rml/Element.h"

#include "CoreState.h"
#include "EventDispatcher.h"
#include "RmlParser.h"
#include "Selector.h"

#include "rml/Context.h"
#include "rml/ElementDocument.h"
#include "rml/ElementText.h"
#include "rml/Factory.h"
#include "rml/Log.h"
#include "rml/StringUtilities.h"
#include "rml/StyleSheetProperties.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <type_traits>

namespace Rml {

// An element made by an instancer goes back to that instancer, which knows how it was allocated.
// Plain delete is for elements that have none.
void ElementDeleter::operator()(Element* element) const noexcept {
    if (!element)
        return;
    if (ElementInstancer* instancer = element->GetInstancer())
        instancer->ReleaseElement(element);
    else
        delete element;
}

// The tab index goes into default_properties_, which GetProperty reads after the inline and sheet
// values, so either of those overrides it.
Element::Element(const String& tag) : tag_(tag) {
    // Buttons and form controls take focus unless a sheet says otherwise.
    if (tag == "button" || tag == "input" || tag == "select" || tag == "textarea")
        default_properties_.SetProperty(PropertyId::TabIndex, Property(Style::TabIndex::Auto));
}

Element::~Element() {
    // Children go first, while this element is still whole.
    while (!children_.empty()) {
        // The child leaves the list and loses its parent pointer before it is destroyed, so code
        // run by its destructor cannot reach this half-destroyed element through parent_.
        ElementPtr child = std::move(children_.back());
        children_.pop_back();
        child->parent_ = nullptr;
        child.reset();
    }
    // The listeners move to a local list first, so an OnDetach that adds or removes listeners
    // cannot disturb the loop. Listeners that have already died are skipped through their
    // observer.
    const std::vector<ListenerEntry> listeners = std::move(listeners_);
    listeners_.clear();
    for (const ListenerEntry& entry : listeners)
        if (EventListener* listener = entry.alive.get())
            listener->OnDetach(this);
}

// Goes through the attribute so that id_ and the attribute stay equal. OnAttributeChange does the
// copying.
void Element::SetId(const String& id) { SetAttribute("id", id); }

// Takes one class name, not a list. Setting a class that is present or clearing one that is absent
// returns early and leaves the style clean.
void Element::SetClass(const String& class_name, bool activate) {
    auto it = std::find(classes_.begin(), classes_.end(), class_name);
    if (activate && it == classes_.end())
        classes_.push_back(class_name);
    else if (!activate && it != classes_.end())
        classes_.erase(it);
    else
        return;
    // Written straight into the map, because classes_ is already right and going through
    // SetAttribute would parse it again.
    attributes_["class"] = Variant(GetClassNames());
    DirtyStyle();
}

bool Element::IsClassSet(const String& class_name) const {
    return std::find(classes_.begin(), classes_.end(), class_name) != classes_.end();
}

void Element::SetClassNames(const String& class_names) { SetAttribute("class", class_names); }

String Element::GetClassNames() const {
    String out;
    for (const String& c : classes_) {
        if (!out.empty())
            out += ' ';
        out += c;
    }
    return out;
}

// Marks this element for restyling and leaves a trail of child_style_dirty_ flags up to the root,
// so that a dirty element can be found from above.
void Element::DirtyStyle() {
    style_dirty_ = true;
    // The climb stops at the first ancestor already flagged, since whoever flagged it went on to
    // flag the ancestors above it. Many changes in one subtree therefore cost little.
    for (Element* a = parent_; a && !a->child_style_dirty_; a = a->parent_)
        a->child_style_dirty_ = true;
    detail::BumpStyleGeneration();
}

// The set's insert and erase report whether anything changed, so repeating the current state does
// not dirty the style.
void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
    const bool changed =
        activate ? pseudo_classes_.insert(pseudo_class).second : pseudo_classes_.erase(pseudo_class) != 0;
    if (changed)
        DirtyStyle();
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const { return pseudo_classes_.count(pseudo_class) != 0; }

// Points at the stored value itself. Writing through it does not run OnAttributeChange, so an id,
// class or style changed that way would not take effect.
Variant* Element::GetAttribute(const String& name) {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

const Variant* Element::GetAttribute(const String& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

bool Element::HasAttribute(const String& name) const { return attributes_.count(name) != 0; }

void Element::RemoveAttribute(const String& name) {
    if (attributes_.erase(name) == 0)
        return;
    ElementAttributes changed;
    // An empty Variant is the sign for a removed attribute that OnAttributeChange tests for.
    changed.emplace(name, Variant());
    OnAttributeChange(changed);
}

void Element::SetAttributes(const ElementAttributes& attributes) {
    if (attributes.empty())
        return;
    // All values are stored before the hook runs, so the hook sees the complete new set whichever
    // attribute it handles first.
    for (const auto& [name, value] : attributes)
        attributes_[name] = value;
    OnAttributeChange(attributes);
}

// Brings the state derived from attributes in line with the changed ones. The map holds only what
// changed, and a value of type NONE means that the attribute was removed.
void Element::OnAttributeChange(const ElementAttributes& changed) {
    // Attribute selectors may match differently now.
    DirtyStyle();
    for (const auto& [name, value] : changed) {
        const bool removed = value.GetType() == Variant::NONE;
        if (name == "id") {
            id_ = removed ? String() : value.Get<String>();
        } else if (name == "class") {
            classes_.clear();
            StringList names;
            String text = removed ? String() : value.Get<String>();
            // ExpandString splits at a single character, so tabs and line breaks become spaces
            // first.
            for (char& c : text)
                if (StringUtilities::IsWhitespace(c))
                    c = ' ';
            StringUtilities::ExpandString(names, text, ' ');
            // Duplicates are dropped, which lets SetClass remove a class by erasing one entry.
            for (String& n : names)
                if (!IsClassSet(n))
                    classes_.push_back(std::move(n));
        } else if (name == "style") {
            if (!removed) {
                PropertyDictionary parsed;
                StyleSheetSpecification::ParseDeclarationBlock(parsed, value.Get<String>(),
                                                               "the style attribute of <" + tag_ + ">");
                // Each parsed property is announced, since one shorthand in the attribute can set
                // several.
                for (const auto& entry : parsed.GetProperties())
                    detail::PropertyChanged(entry.first);
                inline_properties_.Import(parsed);
            }
        } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') {
            // An "on<event>" attribute: its listener replaces the one it made before.
            auto previous = attribute_listeners_.find(name);
            if (previous != attribute_listeners_.end()) {
                // Copied because the erase below destroys the map entry. The entry goes first, so
                // an OnDetach handler already finds the map without it.
                const AttributeListener old = previous->second;
                attribute_listeners_.erase(previous);
                RemoveEventListener(old.id, old.listener, false);
            }
            if (!removed) {
                // The event type is the name without its first two letters, so onclick listens for
                // click. A type not seen before is registered here.
                const EventId id = EventSpecificationInterface::GetIdOrInsert(name.substr(2));
                if (id == EventId::Invalid)
                    continue;
                if (EventListener* listener = Factory::InstanceEventListener(value.Get<String>(), this)) {
                    AddEventListener(id, listener, false);
                    // Remembered so that the next change of this attribute removes exactly this
                    // listener and leaves those added through AddEventListener alone.
                    attribute_listeners_[name] = AttributeListener{id, listener};
                }
            }
        }
    }
}

// Sets an inline property from text. A shorthand may yield several properties, and a value that
// fails to parse leaves the element as it was.
bool Element::SetProperty(const String& name, const String& value) {
    PropertyDictionary parsed;
    if (!StyleSheetSpecification::ParsePropertyDeclaration(parsed, name, value)) {
        Log::Message(Log::LT_WARNING, "Syntax error parsing inline property declaration '%s: %s;'.", name.c_str(),
                     value.c_str());
        return false;
    }
    for (const auto& entry : parsed.GetProperties())
        detail::PropertyChanged(entry.first);
    inline_properties_.Import(parsed);
    return true;
}

// Sets an already parsed value. An unknown id or a value that the definition does not accept is
// refused, and nothing changes.
bool Element::SetProperty(PropertyId id, const Property& property) {
    const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(id);
    if (!definition || !definition->Accepts(property))
        return false;
    Property stored = property;
    // The stored copy is tied to the definition of this id, whatever definition the caller's
    // property carried.
    stored.definition = definition;
    const Property* old = inline_properties_.GetProperty(id);
    // Setting an equal value again is not announced, so code may set the same property every frame
    // without causing a restyle.
    if (!old || !(*old == stored))
        detail::PropertyChanged(id);
    inline_properties_.SetProperty(id, stored);
    return true;
}

void Element::RemoveProperty(const String& name) {
    const PropertyId id = StyleSheetSpecification::GetPropertyId(name);
    if (id != PropertyId::Invalid) {
        RemoveProperty(id);
        return;
    }
    // A shorthand: remove every property it expands to.
    PropertyDictionary expanded;
    // The shorthand is parsed with sample values until one is accepted. Only the ids it expands to
    // are used and the sample values are thrown away. If none parses, nothing is removed.
    const StringList probes = {"0 black", "0", "auto", "black"};
    for (const String& probe : probes)
        if (StyleSheetSpecification::ParsePropertyDeclaration(expanded, name, probe))
            break;
    for (const auto& entry : expanded.GetProperties())
        RemoveProperty(entry.first);
}

void Element::RemoveProperty(PropertyId id) {
    // Announced only if the property was set, so removing an absent one costs no update.
    if (inline_properties_.GetProperty(id))
        detail::PropertyChanged(id);
    inline_properties_.RemoveProperty(id);
}

// Sets a fallback that inline and sheet values override. The old value is compared first, because
// the pointer refers to the dictionary that is about to change.
void Element::SetDefaultProperty(PropertyId id, const Property& property) {
    const Property* old = default_properties_.GetProperty(id);
    if (old && *old == property)
        return;
    default_properties_.SetProperty(id, property);
    detail::PropertyChanged(id);
}

void Element::RemoveDefaultProperty(PropertyId id) {
    if (!default_properties_.GetProperty(id))
        return;
    default_properties_.RemoveProperty(id);
    detail::PropertyChanged(id);
}

// Inline properties win over those from style sheets. Defaults and inherited values are left out,
// so null means that neither source sets the property here.
const Property* Element::GetLocalProperty(PropertyId id) const {
    if (const Property* p = inline_properties_.GetProperty(id))
        return p;
    return sheet_properties_.GetProperty(id);
}

const Property* Element::GetLocalProperty(const String& name) const {
    return GetLocalProperty(StyleSheetSpecification::GetPropertyId(name));
}

// Finds the value in force. Each level is tried in the order inline, sheet, element default, and
// only an inherited property goes on to the parent. An element's own default therefore beats an
// inline value on its parent. Null is returned only for an unknown id, since the definition's
// default ends the search.
const Property* Element::GetProperty(PropertyId id) const {
    const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(id);
    if (!definition)
        return nullptr;
    for (const Element* e = this; e; e = e->parent_) {
        if (const Property* p = e->GetLocalProperty(id))
            return p;
        if (const Property* p = e->default_properties_.GetProperty(id))
            return p;
        if (!definition->IsInherited())
            break;
    }
    return &definition->GetDefaultValue();
}

const Property* Element::GetProperty(const String& name) const {
    return GetProperty(StyleSheetSpecification::GetPropertyId(name));
}

// Returns a cached set of values. Any movement of the style, layout or paint counter makes it
// stale, even when the change was in another element, so callers may ask often but should not
// expect the contents to stay fixed across changes.
const Style::ComputedValues& Element::GetComputedValues() const {
    const std::uint64_t stamp[3] = {detail::GetStyleGeneration(), detail::GetLayoutGeneration(),
                                    detail::GetPaintGeneration()};
    // Before the specification is initialised the stamps prove nothing, so the values are reset on
    // every call until it is.
    if (stamp[0] != computed_stamp_[0] || stamp[1] != computed_stamp_[1] || stamp[2] != computed_stamp_[2] ||
        !StyleSheetSpecification::IsInitialised()) {
        UpdateComputedValues();
        for (int i = 0; i < 3; ++i)
            computed_stamp_[i] = stamp[i];
    }
    return computed_;
}

void Element::UpdateComputedValues() const {
    Style::ComputedValues& c = computed_;
    // Starting from fresh defaults keeps a value from an earlier pass from surviving when its
    // property no longer supplies one.
    c = Style::ComputedValues();
    if (!StyleSheetSpecification::IsInitialised())
        return;
    // The keyword's number is cast straight to the field's enum type, so the enum values must
    // match the numbers registered for the keywords. A value with another unit leaves the default
    // in place.
    auto keyword = [this](PropertyId id, auto& out) {
        const Property* p = GetProperty(id);
        if (p && p->unit == Unit::KEYWORD)
            out = static_cast<std::remove_reference_t<decltype(out)>>(p->value.Get<int>());
    };
    keyword(PropertyId::Display, c.display_);
    keyword(PropertyId::Position, c.position_);
    keyword(PropertyId::Visibility, c.visibility_);
    keyword(PropertyId::FlexDirection, c.flex_direction_);
    keyword(PropertyId::JustifyContent, c.justify_content_);
    keyword(PropertyId::AlignItems, c.align_items_);
    keyword(PropertyId::AlignContent, c.align_content_);
    keyword(PropertyId::AlignSelf, c.align_self_);
    keyword(PropertyId::FlexWrap, c.flex_wrap_);
    keyword(PropertyId::OverflowX, c.overflow_x_);
    keyword(PropertyId::OverflowY, c.overflow_y_);
    keyword(PropertyId::TextAlign, c.text_align_);
    keyword(PropertyId::TextTransform, c.text_transform_);
    keyword(PropertyId::FontStyle, c.font_style_);
    keyword(PropertyId::FontWeight, c.font_weight_);
    keyword(PropertyId::WhiteSpace, c.white_space_);
    keyword(PropertyId::WordBreak, c.word_break_);
    keyword(PropertyId::Drag, c.drag_);
    keyword(PropertyId::TabIndex, c.tab_index_);
    keyword(PropertyId::Focus, c.focus_);
    keyword(PropertyId::PointerEvents, c.pointer_events_);
    keyword(PropertyId::BoxSizing, c.box_sizing_);
    if (const Property* p = GetProperty(PropertyId::Color))
        c.color_ = p->value.Get<Colourb>(c.color_);
    if (const Property* p = GetProperty(PropertyId::BackgroundColor))
        c.background_color_ = p->value.Get<Colourb>(c.background_color_);
    if (const Property* p = GetProperty(PropertyId::Opacity))
        c.opacity_ = p->value.Get<float>(1.0f);
    if (const Property* p = GetProperty(PropertyId::FontFamily))
        c.font_family_ = p->value.Get<String>();
    if (const Property* p = GetProperty(PropertyId::Cursor))
        c.cursor_ = p->value.Get<String>();
}

// Font size in pixels, found by recursion through the parents. An element with no local size takes
// its parent's, and a root without one takes the definition's default.
float Element::GetComputedFontSize() const {
    const Property* p = GetLocalProperty(PropertyId::FontSize);
    // Relative sizes at the root count from 12 pixels.
    const float parent_size = parent_ ? parent_->GetComputedFontSize() : 12.0f;
    if (!p) {
        if (parent_)
            return parent_size;
        const PropertyDefinition* def = StyleSheetSpecification::GetProperty(PropertyId::FontSize);
        return def ? ResolveLength(def->GetDefaultValue(), parent_size) : parent_size;
    }
    switch (p->unit) {
    case Unit::EM:
    case Unit::PERCENT: {
        // Handled here because ResolveLength turns em into a multiple of GetComputedFontSize and
        // would call back into this method without end. With a parent size of 20, both 1.5em and
        // 150% give 30.
        const float v = p->value.Get<float>();
        return p->unit == Unit::EM ? v * parent_size : v * parent_size / 100.0f;
    }
    case Unit::UNKNOWN:
    case Unit::KEYWORD:
    case Unit::STRING:
    case Unit::NUMBER:
    case Unit::PX:
    case Unit::DP:
    case Unit::COLOUR:
    case Unit::REM:
    case Unit::VW:
    case Unit::VH:
        break;
    }
    return ResolveLength(*p, parent_size);
}

// Converts a length to pixels. The caller supplies the base for percentages, so 50% of a base of
// 200 gives 100. Keywords, strings and colours give 0, so a caller that treats auto differently
// must test for it before calling.
float Element::ResolveLength(const Property& property, float percent_base) const {
    const float v = property.value.Get<float>(0.0f);
    switch (property.unit) {
    case Unit::PX:
    case Unit::NUMBER:
        return v;
    case Unit::DP: {
        const Context* context = GetContext();
        // An element outside a context has no pixel ratio, and 1 is used for it.
        return v * (context ? context->GetDensityIndependentPixelRatio() : 1.0f);
    }
    case Unit::PERCENT:
        return v * percent_base / 100.0f;
    case Unit::EM:
        return v * GetComputedFontSize();
    case Unit::REM: {
        const ElementDocument* document = GetOwnerDocument();
        // The document itself counts rem from 12, because asking for its own font size while that
        // is being worked out would recurse. For a document size of 20, 2rem is 40 in a
        // descendant.
        return v * (document && document != this ? document->GetComputedFontSize() : 12.0f);
    }
    case Unit::VW:
    case Unit::VH: {
        const Context* context = GetContext();
        if (!context)
            return 0.0f;
        const Vector2i d = context->GetDimensions();
        // In a context 800 wide, 10vw gives 80.
        return v * static_cast<float>(property.unit == Unit::VW ? d.x : d.y) / 100.0f;
    }
    case Unit::UNKNOWN:
    case Unit::KEYWORD:
    case Unit::STRING:
    case Unit::COLOUR:
        return 0.0f;
    }
    return 0.0f;
}

float Element::ResolveLength(PropertyId id, float percent_base) const {
    const Property* p = GetProperty(id);
    return p ? ResolveLength(*p, percent_base) : 0.0f;
}

// Looks at this element's computed display and visibility. The ancestors are not walked.
bool Element::IsVisible() const {
    const Style::ComputedValues& c = GetComputedValues();
    return c.display() != Style::Display::None && c.visibility() == Style::Visibility::Visible;
}

// The search starts at the element itself, so a document is its own owner. Null means that the
// element is not in a document.
ElementDocument* Element::GetOwnerDocument() const {
    for (const Element* e = this; e; e = e->parent_)
        if (e->IsDocument())
            return static_cast<ElementDocument*>(const_cast<Element*>(e));
    return nullptr;
}

Context* Element::GetContext() const {
    if (ElementDocument* document = GetOwnerDocument())
        return document->GetDocumentContext();
    // Without an owner document the topmost element may be the root of a context. For a detached
    // tree this pointer is the answer as well.
    const Element* top = this;
    while (top->parent_)
        top = top->parent_;
    return top->root_of_context_;
}

// DOM children come first in children_, so the count without the others is also the index where
// the non-DOM ones begin.
int Element::GetNumChildren(bool include_non_dom_elements) const {
    const int total = static_cast<int>(children_.size());
    return include_non_dom_elements ? total : total - num_non_dom_children_;
}

// The index runs over the whole list, so values from GetNumChildren() upwards reach the non-DOM
// children. An index out of range gives null.
Element* Element::GetChild(int index) const {
    if (index < 0 || index >= static_cast<int>(children_.size()))
        return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

Element* Element::GetFirstChild() const { return GetNumChildren() > 0 ? children_.front().get() : nullptr; }

Element* Element::GetLastChild() const {
    const int n = GetNumChildren();
    return n > 0 ? children_[static_cast<size_t>(n - 1)].get() : nullptr;
}

// Searches the parent's DOM children in order, so the cost grows with their number. The last DOM
// child and a non-DOM child both get null.
Element* Element::GetNextSibling() const {
    if (!parent_)
        return nullptr;
    const int n = parent_->GetNumChildren();
    for (int i = 0; i + 1 < n; ++i)
        if (parent_->children_[static_cast<size_t>(i)].get() == this)
            return parent_->children_[static_cast<size_t>(i + 1)].get();
    return nullptr;
}

Element* Element::GetPreviousSibling() const {
    if (!parent_)
        return nullptr;
    const int n = parent_->GetNumChildren();
    // Starts at 1 because the first child has nothing before it.
    for (int i = 1; i < n; ++i)
        if (parent_->children_[static_cast<size_t>(i)].get() == this)
            return parent_->children_[static_cast<size_t>(i - 1)].get();
    return nullptr;
}

// Starts at the parent, so an element does not count as its own descendant. That is why
// DebuggerUpdate also compares the hovered element with the document.
bool Element::IsDescendantOf(const Element* ancestor) const {
    for (const Element* e = parent_; e; e = e->parent_)
        if (e == ancestor)
            return true;
    return false;
}

// The one place where a child enters the list. The child must not be null, and the position must
// keep DOM children ahead of non-DOM ones.
void Element::InsertChildAt(ElementPtr child, size_t position, bool dom_element) {
    Element* raw = child.get();
    raw->parent_ = this;
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
    if (!dom_element)
        ++num_non_dom_children_;
    // Needs parent_ to be set already, because the dirty flags climb through it to the new
    // ancestors.
    raw->DirtyStyle();
    detail::BumpLayoutGeneration();
    // Called last, so the hook sees the child linked in and the count correct.
    OnChildAdd(raw);
}

Element* Element::AppendChild(ElementPtr child, bool dom_element) {
    if (!child)
        return nullptr;
    // These two rules are checked only in builds with assertions enabled, so callers must keep to
    // them.
    assert(child->parent_ == nullptr && "AppendChild of an element that already has a parent");
    assert(child.get() != this && !IsDescendantOf(child.get()) && "AppendChild would make a cycle");
    Element* raw = child.get();
    // A DOM child goes in front of the non-DOM tail. With five children of which two are non-DOM,
    // it lands at index 3, while a non-DOM child lands at index 5.
    const size_t position =
        dom_element ? children_.size() - static_cast<size_t>(num_non_dom_children_) : children_.size();
    InsertChildAt(std::move(child), position, dom_element);
    return raw;
}

// The new child takes the index of the adjacent element and pushes it back by one. If that element
// is null or not a DOM child of this one, the child is appended.
Element* Element::InsertBefore(ElementPtr child, Element* adjacent_element) {
    if (!child)
        return nullptr;
    const int n = GetNumChildren();
    for (int i = 0; i < n; ++i) {
        if (children_[static_cast<size_t>(i)].get() == adjacent_element) {
            Element* raw = child.get();
            InsertChildAt(std::move(child), static_cast<size_t>(i), true);
            return raw;
        }
    }
    return AppendChild(std::move(child));
}

// Returns the element taken out, now owned by the caller, or null when replaced_element was not
// found and the new one was merely appended.
ElementPtr Element::ReplaceChild(ElementPtr inserted_element, Element* replaced_element) {
    if (!inserted_element)
        return nullptr;
    const int n = GetNumChildren();
    for (int i = 0; i < n; ++i) {
        if (children_[static_cast<size_t>(i)].get() == replaced_element) {
            // Inserting first puts the new element in the old one's place, and the old one is then
            // found by pointer, so its shifted index does not matter.
            InsertBefore(std::move(inserted_element), replaced_element);
            return RemoveChild(replaced_element);
        }
    }
    AppendChild(std::move(inserted_element));
    return nullptr;
}

// Runs while the child is still linked, so the context is told about it with its ancestors still
// reachable.
void Element::DetachChildNotify(Element* child) {
    if (Context* context = GetContext())
        context->OnElementDetach(child);
    // Otherwise GetFocusLeafNode would follow a pointer to an element that is no longer a child.
    if (focus_child_ == child)
        focus_child_ = nullptr;
}

// Unlinks the child and hands it to the caller, who destroys it by dropping the result. Null means
// that it was not a child, or that a hook removed it first.
ElementPtr Element::RemoveChild(Element* child) {
    auto find = [&]() -> size_t {
        for (size_t i = 0; i < children_.size(); ++i)
            if (children_[i].get() == child)
                return i;
        return children_.size();
    };
    if (find() == children_.size())
        return nullptr;
    DetachChildNotify(child);
    OnChildRemove(child);
    // The hooks above may have changed the list.
    const size_t index = find();
    if (index == children_.size())
        return nullptr;
    ElementPtr out = std::move(children_[index]);
    // Tested before the erase, while the size still counts the moved-out slot. With five children
    // of which two are non-DOM, index 3 or 4 belongs to the tail and lowers the count.
    if (index >= children_.size() - static_cast<size_t>(num_non_dom_children_))
        --num_non_dom_children_;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    out->parent_ = nullptr;
    // Out of its document no sheet applies to the subtree.
    std::vector<Element*> stack{out.get()};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        // Inline and default properties stay, as they belong to the element and go with it into
        // another tree.
        e->sheet_properties_.Clear();
        for (const auto& c : e->children_)
            stack.push_back(c.get());
    }
    detail::BumpStyleGeneration();
    detail::BumpLayoutGeneration();
    return out;
}

// Searches this element and everything below it. If an id occurs twice, the first in document
// order wins.
Element* Element::GetElementById(const String& id) {
    // Elements without an id hold an empty string, so an empty search would match the first of
    // them.
    if (id.empty())
        return nullptr;
    std::vector<Element*> stack{this};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (e->id_ == id)
            return e;
        // Pushed in reverse so that the first child is popped next, which gives document order
        // without recursion.
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

// Searches below this element, not the element itself, and includes non-DOM children. Matches are
// added in document order to whatever the list already holds, and the tag must match exactly.
void Element::GetElementsByTagName(ElementList& elements, const String& tag) {
    std::vector<Element*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (e->tag_ == tag)
            elements.push_back(e);
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
            stack.push_back(it->get());
    }
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
    std::vector<Element*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (e->IsClassSet(class_name))
            elements.push_back(e);
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Shared by both query methods. It tests descendants in document order and appends the matches,
// and first_only stops the walk at the first one.
void Element::CollectMatches(ElementList& out, const SelectorList& selectors, bool first_only) const {
    std::vector<Element*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (MatchesSelectorList(e, selectors)) {
            out.push_back(e);
            if (first_only)
                return;
        }
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
            stack.push_back(it->get());
    }
}

// An invalid selector is logged and gives null, the same result as no match.
Element* Element::QuerySelector(const String& selectors) {
    SelectorList list;
    if (!ParseSelectorList(selectors, list)) {
        Log::Message(Log::LT_WARNING, "Invalid selector '%s'.", selectors.c_str());
        return nullptr;
    }
    ElementList found;
    CollectMatches(found, list, true);
    return found.empty() ? nullptr : found.front();
}

void Element::QuerySelectorAll(ElementList& elements, const String& selectors) {
    SelectorList list;
    if (!ParseSelectorList(selectors, list)) {
        Log::Message(Log::LT_WARNING, "Invalid selector '%s'.", selectors.c_str());
        return;
    }
    CollectMatches(elements, list, false);
}

// Tests this element alone. Unlike the query methods, it answers an invalid selector with false
// and no warning.
bool Element::Matches(const String& selectors) {
    SelectorList list;
    return ParseSelectorList(selectors, list) && MatchesSelectorList(this, list);
}

namespace {
// A double quote needs escaping only inside an attribute, where it would end the value.
void EscapeInto(String& out, const String& text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
}
} // namespace

void Element::GetRML(String& content) const {
    content += '<';
    content += tag_;
    // Copying into an ordered map sorts the attributes by name, so equal elements give equal text
    // whatever order the attributes were set in.
    const std::map<String, Variant> sorted(attributes_.begin(), attributes_.end());
    for (const auto& [name, value] : sorted) {
        content += ' ';
        content += name;
        content += "=\"";
        EscapeInto(content, value.Get<String>(), true);
        content += '"';
    }
    // Only DOM children count, so an element that holds nothing but non-DOM ones is written as an
    // empty tag.
    if (GetNumChildren() == 0) {
        content += "/>";
        return;
    }
    content += '>';
    GetInnerRML(content);
    content += "</";
    content += tag_;
    content += '>';
}

// Text has no tag of its own and is written as escaped content.
void ElementText::GetRML(String& content) const { EscapeInto(content, text_, false); }

void Element::GetInnerRML(String& content) const {
    const int n = GetNumChildren();
    for (int i = 0; i < n; ++i)
        children_[static_cast<size_t>(i)]->GetRML(content);
}

String Element::GetInnerRML() const {
    String out;
    GetInnerRML(out);
    return out;
}

// Replaces the DOM children with parsed ones and keeps the non-DOM children. Empty text just
// clears the element.
void Element::SetInnerRML(const String& rml) {
    // The removed children are held here until the list is empty, so their destructors do not run
    // between removals.
    std::vector<ElementPtr> removed;
    while (GetNumChildren() > 0) {
        ElementPtr child = RemoveChild(children_.front().get());
        if (!child)
            break;
        removed.push_back(std::move(child));
    }
    removed.clear();
    if (!rml.empty() && !detail::ParseFragment(*this, rml))
        Log::Message(Log::LT_WARNING, "Failed to parse inner RML of <%s>.", tag_.c_str());
}

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    AddEventListener(EventSpecificationInterface::GetIdOrInsert(event), listener, in_capture_phase);
}

void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    if (!listener || id == EventId::Invalid)
        return;
    // The raw pointer is kept for comparison in RemoveEventListener, and the observer tells
    // whether the listener still lives. There is no check for duplicates: a listener added twice
    // has two entries, and each removal takes one.
    listeners_.push_back(ListenerEntry{id, listener, listener->GetObserverPtr(), in_capture_phase});
    listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    // Uses GetId, not GetIdOrInsert, because a type that was never registered cannot have
    // listeners and need not be created now.
    const EventId id = EventSpecificationInterface::GetId(event);
    if (id != EventId::Invalid)
        RemoveEventListener(id, listener, in_capture_phase);
}

// Id, listener and phase must all match, so a capture listener is not removed by a call meant for
// the other phase.
void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->id == id && it->listener == listener && it->in_capture_phase == in_capture_phase) {
            // Copied before the erase destroys the entry. The method returns right after OnDetach,
            // since the iterator is invalid by then and the callback may have changed the list.
            const ObserverPtr<EventListener> alive = it->alive;
            listeners_.erase(it);
            if (EventListener* l = alive.get())
                l->OnDetach(this);
            return;
        }
    }
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
    const EventId id = EventSpecificationInterface::GetIdOrInsert(type);
    if (id == EventId::Invalid)
        return false;
    return DispatchEvent(id, parameters);
}

// Takes the type name, interruptibility, bubbling and default action phase from the registered
// specification. An id without one sends nothing and returns false.
bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
    const EventSpecification& spec = EventSpecificationInterface::Get(id);
    if (spec.id == EventId::Invalid)
        return false;
    return EventDispatcher::Dispatch(this, id, spec.type, parameters, spec.interruptible, spec.bubbles,
                                     spec.default_action_phase);
}

// Here the caller decides interruptibility and bubbling, and only the default action phase comes
// from the specification.
bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles) {
    const EventId id = EventSpecificationInterface::GetIdOrInsert(type);
    if (id == EventId::Invalid)
        return false;
    return EventDispatcher::Dispatch(this, id, type, parameters, interruptible, bubbles,
                                     EventSpecificationInterface::Get(id).default_action_phase);
}

// Sends a single click event with button 0 at the context's mouse position, or at 0, 0 when the
// element is in no context.
void Element::Click() {
    Dictionary parameters;
    parameters["mouse_x"] = Variant(0.0f);
    parameters["mouse_y"] = Variant(0.0f);
    parameters["button"] = Variant(0);
    if (Context* context = GetContext()) {
        const Vector2f mouse = context->GetMousePosition();
        parameters["mouse_x"] = Variant(mouse.x);
        parameters["mouse_y"] = Variant(mouse.y);
    }
    DispatchEvent(EventId::Click, parameters);
}

bool Element::Focus(bool focus_visible) {
    Context* context = GetContext();
    if (!context)
        return false;
    // An element whose focus property is none refuses focus before the context is asked.
    if (GetComputedValues().focus() == Style::Focus::None)
        return false;
    return context->OnFocusChange(this, focus_visible);
}

void Element::Blur() {
    if (!parent_)
        return;
    Context* context = GetContext();
    // The focused element passes focus to its parent. One that is merely on the parent's
    // remembered focus path is cut from that path, and the context's focus stays where it is.
    if (context && context->GetFocusElement() == this)
        context->OnFocusChange(parent_, false);
    else if (parent_->focus_child_ == this)
        parent_->focus_child_ = nullptr;
}

// Follows the remembered focus path downwards and returns this element when there is none.
Element* Element::GetFocusLeafNode() {
    Element* e = this;
    while (e->focus_child_)
        e = e->focus_child_;
    return e;
}

float Element::GetAbsoluteLeft() { return absolute_offset_.x; }
float Element::GetAbsoluteTop() { return absolute_offset_.y; }
float Element::GetClientLeft() { return client_offset_.x; }
float Element::GetClientTop() { return client_offset_.y; }
float Element::GetClientWidth() { return client_size_.x; }
float Element::GetClientHeight() { return client_size_.y; }
float Element::GetOffsetWidth() { return border_size_.x; }
float Element::GetOffsetHeight() { return border_size_.y; }
// Never less than the client size, so content smaller than the box leaves a scroll range of zero.
float Element::GetScrollWidth() { return std::max(scroll_size_.x, client_size_.x); }
float Element::GetScrollHeight() { return std::max(scroll_size_.y, client_size_.y); }
float Element::GetScrollLeft() { return scroll_offset_.x; }
float Element::GetScrollTop() { return scroll_offset_.y; }

// Keeps the offset between 0 and the hidden width: with a scroll width of 500 and a client width
// of 200, a request for 400 gives 300. An element with visible overflow stays at 0.
void Element::SetScrollLeft(float scroll_left) {
    const float limit = std::max(0.0f, GetScrollWidth() - client_size_.x);
    const float v = GetComputedValues().overflow_x() == Style::Overflow::Visible
                        ? 0.0f
                        : std::clamp(std::isfinite(scroll_left) ? scroll_left : 0.0f, 0.0f, limit);
    // Non-finite input became 0 above. A NaN would pass through std::clamp and differ from every
    // offset, itself included, so each call would force a new layout.
    if (v != scroll_offset_.x) {
        scroll_offset_.x = v;
        detail::BumpLayoutGeneration();
    }
}

// The vertical twin of SetScrollLeft, with the same limits taken from the heights.
void Element::SetScrollTop(float scroll_top) {
    const float limit = std::max(0.0f, GetScrollHeight() - client_size_.y);
    const float v = GetComputedValues().overflow_y() == Style::Overflow::Visible
                        ? 0.0f
                        : std::clamp(std::isfinite(scroll_top) ? scroll_top : 0.0f, 0.0f, limit);
    if (v != scroll_offset_.y) {
        scroll_offset_.y = v;
        detail::BumpLayoutGeneration();
    }
}

void Element::ScrollIntoView(bool align_with_top) {
    ScrollIntoView(align_with_top ? ScrollAlignment::Start : ScrollAlignment::End, ScrollAlignment::Nearest);
}

namespace {

// The new scroll offset that brings [begin, end) into [view_begin, view_end).
float AlignScroll(float scroll, float begin, float end, float view_begin, float view_end,
                  Element::ScrollAlignment alignment) {
    switch (alignment) {
    case Element::ScrollAlignment::Start:
        return scroll + (begin - view_begin);
    case Element::ScrollAlignment::End:
        return scroll + (end - view_end);
    case Element::ScrollAlignment::Nearest:
        // An item larger than the view also goes to its beginning, since both ends cannot fit.
        // With scroll 10, a view from 0 to 200 and an item from 250 to 280, Start gives 260, while
        // End and Nearest give 90.
        if (begin < view_begin || end - begin > view_end - view_begin)
            return scroll + (begin - view_begin);
        if (end > view_end)
            return scroll + (end - view_end);
        return scroll;
    }
    return scroll;
}

} // namespace

void Element::ScrollIntoView(ScrollAlignment vertical, ScrollAlignment horizontal) {
    // Boxes must include earlier scrolls; then an inner scroll moves the box for the
    // outer ancestors by what it changed.
    if (Context* context = GetContext())
        context->UpdateLayout();
    Vector2f shift{};
    // Works outwards from the parent, so each ancestor aligns the box where the inner scrolls have
    // left it. Ancestors with visible overflow are passed over, as they cannot scroll.
    for (Element* a = parent_; a; a = a->parent_) {
        const Style::ComputedValues& c = a->GetComputedValues();
        const float left = absolute_offset_.x + shift.x;
        const float top = absolute_offset_.y + shift.y;
        const float view_left = a->absolute_offset_.x + a->client_offset_.x;
        const float view_top = a->absolute_offset_.y + a->client_offset_.y;
        if (c.overflow_y() != Style::Overflow::Visible) {
            const float before = a->GetScrollTop();
            a->SetScrollTop(
                AlignScroll(before, top, top + border_size_.y, view_top, view_top + a->client_size_.y, vertical));
            // The offset is read back because the setter clamps it. If 80 was wanted and only 50
            // was possible, the box has moved up by 50, and that is what the outer ancestors must
            // reckon with.
            shift.y -= a->GetScrollTop() - before;
        }
        if (c.overflow_x() != Style::Overflow::Visible) {
            const float before = a->GetScrollLeft();
            a->SetScrollLeft(
                AlignScroll(before, left, left + border_size_.x, view_left, view_left + a->client_size_.x, horizontal));
            shift.x -= a->GetScrollLeft() - before;
        }
    }
}

void Element::PlaceChild(Element& child, Vector2f offset, Vector2f size) {
    // Read before the sizes are overwritten, so the child's border and client sizes must already
    // differ by its current borders and padding.
    const Vector2f borders = child.border_size_ - child.client_size_;
    child.relative_offset_ = offset;
    // The box cannot shrink below its borders, which keeps the client size from going negative.
    // With borders of 10 and a requested width of 6, the border width is 10 and the client width
    // 0.
    child.border_size_ = {std::max(size.x, borders.x), std::max(size.y, borders.y)};
    child.client_size_ = child.border_size_ - borders;
    // Starts the scroll size afresh at the client size, so overflow recorded earlier is lost and
    // must be set after this call.
    child.scroll_size_ = child.client_size_;
}

// A plain element has no default action.
void Element::ProcessDefaultAction(Event& /*event*/) {}

void ElementText::SetText(const String& text) { text_ = text; }

} // namespace Rml
