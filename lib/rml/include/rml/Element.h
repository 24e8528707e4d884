#pragma once
// The element node: tag, id, classes, pseudo-classes, attributes, inline properties,
// children, and event listeners.
// Ownership: a parent owns its children (ElementPtr); a detached subtree is owned by
// whoever holds its ElementPtr. An element may be built and filled while detached and
// attached later, to any document.
// Thread contract: engine thread only; callers serialise access to a context's tree.

#include "rml/Event.h"
#include "rml/ObserverPtr.h"
#include "rml/Property.h"
#include "rml/StyleTypes.h"

#include <unordered_set>

namespace Rml {

class ElementInstancer;
struct SelectorList;

// Releases an element through the instancer that made it (plain delete when none).
struct ElementDeleter {
    void operator()(Element* element) const noexcept;
};
using ElementPtr = std::unique_ptr<Element, ElementDeleter>;
using ElementList = std::vector<Element*>;

class Element : public EnableObserverPtr<Element> {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Identity.
    const String& GetTagName() const { return tag_; }
    const String& GetId() const { return id_; }
    void SetId(const String& id);

    // Classes.
    void SetClass(const String& class_name, bool activate);
    bool IsClassSet(const String& class_name) const;
    // Replaces every class with the blank-separated list.
    void SetClassNames(const String& class_names);
    String GetClassNames() const;
    const StringList& GetClassList() const { return classes_; }

    // Pseudo-classes (":hover", ":focus", ":checked"... without the colon).
    void SetPseudoClass(const String& pseudo_class, bool activate);
    bool IsPseudoClassSet(const String& pseudo_class) const;

    // Attributes. Setting "id", "class", "style" or an "on<event>" attribute takes
    // effect at once (an "on<event>" attribute replaces the listener it made before).
    template <typename T> void SetAttribute(const String& name, const T& value) {
        ElementAttributes changed;
        changed.emplace(name, Variant(value));
        SetAttributes(changed);
    }
    Variant* GetAttribute(const String& name);
    const Variant* GetAttribute(const String& name) const;
    template <typename T> T GetAttribute(const String& name, const T& default_value) const {
        const Variant* v = GetAttribute(name);
        return v ? v->Get<T>(default_value) : default_value;
    }
    bool HasAttribute(const String& name) const;
    void RemoveAttribute(const String& name);
    // Sets (adds or replaces) every attribute of the set.
    void SetAttributes(const ElementAttributes& attributes);
    const ElementAttributes& GetAttributes() const { return attributes_; }
    int GetNumAttributes() const { return static_cast<int>(attributes_.size()); }

    // Inline properties. A declaration that fails to parse, or a property whose value
    // the definition does not take (a keyword out of range, a unit it has no parser
    // for), is rejected: false is returned and the old value stays.
    bool SetProperty(const String& name, const String& value);
    bool SetProperty(PropertyId id, const Property& property);
    void RemoveProperty(const String& name);
    void RemoveProperty(PropertyId id);
    // The element's own defaults, weaker than every style rule and inline value: what
    // the element is when no sheet says otherwise (buttons and form controls take
    // focus, an input has a size). Kept apart from the local values, so
    // GetLocalProperty does not report them.
    void SetDefaultProperty(PropertyId id, const Property& property);
    void RemoveDefaultProperty(PropertyId id);
    // The value in effect: the local value, else the element's own default, else
    // (inherited properties) the parent's, else the definition's default. Null for an
    // unknown id.
    const Property* GetProperty(PropertyId id) const;
    const Property* GetProperty(const String& name) const;
    template <typename T> T GetProperty(const String& name) const {
        const Property* p = GetProperty(name);
        return p ? p->Get<T>() : T();
    }
    // The inline value if there is one, else the matched style-sheet value, else null.
    const Property* GetLocalProperty(PropertyId id) const;
    const Property* GetLocalProperty(const String& name) const;
    const PropertyDictionary& GetInlineProperties() const { return inline_properties_; }
    // Keyword and paint values after inheritance. Cached until anything in the engine
    // changes; the reference stays valid until the next call on this element.
    const Style::ComputedValues& GetComputedValues() const;
    // This element's own display and visibility (not its ancestors').
    bool IsVisible() const;
    // The computed font size in context pixels (dp scaled by the context's ratio, em
    // against the parent's size, rem against the document's, % of the parent's).
    float GetComputedFontSize() const;
    // A length in context pixels: px as is, dp times the density ratio, em times this
    // element's font size (the parent's for font-size itself), rem times the document's
    // font size, vw/vh of the context, % of `percent_base`, a bare number as px. Keywords
    // and other units resolve to 0.
    float ResolveLength(const Property& property, float percent_base) const;
    float ResolveLength(PropertyId id, float percent_base) const;

    // Tree.
    Element* GetParentNode() const { return parent_; }
    // The nearest document at or above this element; null when detached.
    ElementDocument* GetOwnerDocument() const;
    // The context of the owner document; null when detached or outside every context.
    Context* GetContext() const;
    // DOM children come first, then (with `include_non_dom_elements`) the others.
    int GetNumChildren(bool include_non_dom_elements = false) const;
    Element* GetChild(int index) const;
    Element* GetFirstChild() const;
    Element* GetLastChild() const;
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    bool HasChildNodes() const { return !children_.empty(); }
    bool IsDescendantOf(const Element* ancestor) const;

    // Attaches `child` (which must be detached) and returns it; null for a null child.
    Element* AppendChild(ElementPtr child, bool dom_element = true);
    // Inserts before `adjacent_element` (a DOM child of this element), or appends.
    Element* InsertBefore(ElementPtr child, Element* adjacent_element);
    ElementPtr ReplaceChild(ElementPtr inserted_element, Element* replaced_element);
    // Detaches `child` and hands it back; null when it is not a child of this element.
    // Focus, hover and other context pointers into the subtree are cleared first.
    ElementPtr RemoveChild(Element* child);

    // Searches. Selectors take type, #id, .class, [attr], [attr=value], :pseudo-class,
    // descendant and '>' child combinators, and ',' lists.
    Element* GetElementById(const String& id);
    void GetElementsByTagName(ElementList& elements, const String& tag);
    void GetElementsByClassName(ElementList& elements, const String& class_name);
    Element* QuerySelector(const String& selectors);
    void QuerySelectorAll(ElementList& elements, const String& selectors);
    // Whether this element matches the selector list.
    bool Matches(const String& selectors);

    // Markup of the children (text escaped), and its replacement by an RML fragment.
    // A fragment that fails to parse leaves the element empty and logs why.
    void GetInnerRML(String& content) const;
    String GetInnerRML() const;
    void SetInnerRML(const String& rml);

    // Events. The engine does not own listeners.
    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    // Dispatches with this element as the target. Returns false when a listener
    // or a default action (a control keeping its key) stopped it.
    bool DispatchEvent(const String& type, const Dictionary& parameters);
    bool DispatchEvent(EventId id, const Dictionary& parameters);
    bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles);
    // Dispatches a click at this element.
    void Click();

    // Focus. Focus fails when the computed focus is none or the element is in no
    // context. Each element remembers which child the focus went through last.
    bool Focus(bool focus_visible = false);
    void Blur();
    // Follows the remembered focus links down; the element itself when it has none.
    Element* GetFocusLeafNode();

    // Layout results (zero until the element has been laid out).
    float GetAbsoluteLeft();
    float GetAbsoluteTop();
    float GetClientLeft();
    float GetClientTop();
    float GetClientWidth();
    float GetClientHeight();
    float GetOffsetWidth();
    float GetOffsetHeight();
    // Scrolling: the content size (at least the client size) and the offset, which is
    // kept between 0 and content minus client size. Only elements whose overflow is
    // not visible scroll; a new offset takes effect at the next Update.
    float GetScrollWidth();
    float GetScrollHeight();
    float GetScrollLeft();
    float GetScrollTop();
    void SetScrollLeft(float scroll_left);
    void SetScrollTop(float scroll_top);
    // Scrolls every scrolling ancestor so that this element's box is in view: lined
    // up with the start (top or left) or end of the ancestor's client box, or moved
    // the least that shows it (Nearest leaves a box already in view alone).
    enum class ScrollAlignment { Start, End, Nearest };
    void ScrollIntoView(bool align_with_top = true);
    void ScrollIntoView(ScrollAlignment vertical, ScrollAlignment horizontal);

    // The instancer that released this element (set by the factory).
    void SetInstancer(ElementInstancer* instancer) { instancer_ = instancer; }
    ElementInstancer* GetInstancer() const { return instancer_; }

    // The border box's offset from the parent's border box, as last laid out (before
    // relative positioning and scrolling).
    Vector2f GetRelativeOffset() const { return relative_offset_; }

    // A replaced element's own size (an image's): layout uses it for an auto width or
    // height, keeping the ratio when only one of them is set. False for others.
    virtual bool GetIntrinsicDimensions(Vector2f& /*dimensions*/, float& /*ratio*/) { return false; }

    virtual bool IsDocument() const { return false; }
    virtual bool IsText() const { return false; }

protected:
    // Called after attributes change, with the names and new values; removed
    // attributes come with an empty Variant. Overrides call the base.
    virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
    virtual void OnChildAdd(Element* /*child*/) {}
    virtual void OnChildRemove(Element* /*child*/) {}
    // Runs after listeners, for events whose default action reaches this element.
    virtual void ProcessDefaultAction(Event& event);
    // Appends this element's own markup (used by GetInnerRML).
    virtual void GetRML(String& content) const;
    // Runs once the element's box and its children's boxes are laid out (not while the
    // layout only measures), before positions become absolute: a control places its
    // own parts here with PlaceChild.
    virtual void OnLayout() {}
    // Moves a child's border box to `offset` from this element's border box and gives
    // it `size`; its borders keep their widths and its padding box follows.
    void PlaceChild(Element& child, Vector2f offset, Vector2f size);

private:
    friend class Context;
    friend class EventDispatcher;
    friend class ElementDocument;
    friend class LayoutEngine;
    friend class LayoutEngineImpl;

    struct ListenerEntry {
        EventId id;
        EventListener* listener;
        ObserverPtr<EventListener> alive;
        bool in_capture_phase;
    };
    struct AttributeListener {
        EventId id;
        EventListener* listener;
    };

    void InsertChildAt(ElementPtr child, size_t position, bool dom_element);
    void DetachChildNotify(Element* child);
    void UpdateComputedValues() const;
    void CollectMatches(ElementList& out, const SelectorList& selectors, bool first_only) const;

    String tag_;
    String id_;
    StringList classes_;
    std::unordered_set<String> pseudo_classes_;
    ElementAttributes attributes_;
    PropertyDictionary inline_properties_;
    // Properties from matched style-sheet rules (filled by the cascade).
    PropertyDictionary sheet_properties_;
    PropertyDictionary default_properties_;
    // Rules match on an element and its ancestors only, so a change restyles the
    // changed element's subtree: style_dirty_ marks that subtree, child_style_dirty_
    // the ancestors the cascade walks through to reach it.
    bool style_dirty_ = true;
    bool child_style_dirty_ = false;
    void DirtyStyle();

    Element* parent_ = nullptr;
    std::vector<ElementPtr> children_;
    int num_non_dom_children_ = 0;
    // The child the focus went through last (see GetFocusLeafNode).
    Element* focus_child_ = nullptr;
    // Set on a context's root element only.
    Context* root_of_context_ = nullptr;

    std::vector<ListenerEntry> listeners_;
    std::unordered_map<String, AttributeListener> attribute_listeners_;
    ElementInstancer* instancer_ = nullptr;

    mutable Style::ComputedValues computed_;
    // The change counters the cached computed values were worked out under.
    mutable std::uint64_t computed_stamp_[3] = {0, 0, 0};

protected:
    // Box in context pixels, kept by layout: border-box position and size, and the
    // padding box relative to the border box.
    Vector2f absolute_offset_{};
    // Border-box position relative to the parent's border box.
    Vector2f relative_offset_{};
    Vector2f scroll_size_{};
    Vector2f scroll_offset_{};
    Vector2f border_size_{};
    Vector2f client_offset_{};
    Vector2f client_size_{};
};

} // namespace Rml
