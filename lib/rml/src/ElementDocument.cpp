/*
 * Ties a document to its context and keeps the style sheet properties of its element tree current.
 * Showing, hiding, reordering and closing are passed on to the context, and without one those
 * requests change at most the document's own state. Style work is driven by dirty flags:
 * UpdateStyle walks from the document down to the flagged elements, matches them against the style
 * sheets and reports each property that differs. Key presses that reach the document unhandled
 * become focus moves or clicks, but only while it is shown and has a context.
 */
#include "rml/ElementDocument.h"

#include "CoreState.h"

#include "rml/Context.h"
#include "rml/ElementText.h"
#include "rml/Factory.h"
#include "rml/StyleSheetContainer.h"
#include "rml/TabOrder.h"

namespace Rml {

ElementDocument::ElementDocument(const String& tag) : Element(tag) {}

ElementDocument::~ElementDocument() = default;

ElementPtr ElementDocument::CreateElement(const String& name) {
    return Factory::InstanceElement(nullptr, name, name, XMLAttributes());
}

ElementPtr ElementDocument::CreateTextNode(const String& text) { return Factory::InstanceElementText(text); }

void ElementDocument::Show(ModalFlag /*modal_flag*/, FocusFlag focus_flag) {
    shown_ = true;
    // Styles are refreshed before the context is told, so whatever it does with the focus flag
    // starts from current properties.
    UpdateStyle();
    if (context_)
        context_->DocumentShown(this, focus_flag);
}

void ElementDocument::Hide() {
    // A repeated Hide sends no second notification, whereas a repeated Show does notify the
    // context again.
    if (!shown_)
        return;
    shown_ = false;
    if (context_)
        context_->DocumentHidden(this);
}

void ElementDocument::PullToFront() {
    if (context_)
        context_->MoveDocument(this, true);
}

void ElementDocument::PushToBack() {
    if (context_)
        context_->MoveDocument(this, false);
}

void ElementDocument::Close() {
    if (context_)
        context_->UnloadDocument(this);
}

void ElementDocument::SetStyleSheetContainer(SharedPtr<StyleSheetContainer> sheets) {
    style_sheets_ = std::move(sheets);
    DirtyStyle();
}

void ElementDocument::UpdateStyle() {
    if (!style_dirty_ && !child_style_dirty_)
        return;
    // Walks down to the changed subtrees; inside one every element is matched again.
    restyled_count_ = 0;
    // The bool says that the parent was matched again, which forces the same on the child whatever
    // its own flags say.
    std::vector<std::pair<Element*, bool>> stack{{this, false}};
    while (!stack.empty()) {
        auto [e, forced] = stack.back();
        stack.pop_back();
        const bool restyle = forced || e->style_dirty_;
        const bool descend = restyle || e->child_style_dirty_;
        e->style_dirty_ = e->child_style_dirty_ = false;
        if (restyle) {
            ++restyled_count_;
            PropertyDictionary matched;
            // Text elements, and all elements when no sheets are set, keep an empty result, so
            // properties they held before are reported as removed below.
            if (style_sheets_ && !e->IsText())
                style_sheets_->ComputeMatchedProperties(*e, matched);
            if (matched.GetProperties() != e->sheet_properties_.GetProperties()) {
                // Only what differs counts towards relayout or repaint.
                for (const auto& [id, p] : matched.GetProperties()) {
                    const Property* old = e->sheet_properties_.GetProperty(id);
                    if (!old || !(*old == p))
                        detail::PropertyChanged(id);
                }
                // The loop above finds added and changed values, this one finds removed ones.
                // Going from {A=1, B=2} to {A=1, C=3} reports C there, B here and A not at all.
                // Both read the old set, so it is replaced only afterwards.
                for (const auto& entry : e->sheet_properties_.GetProperties())
                    if (!matched.GetProperty(entry.first))
                        detail::PropertyChanged(entry.first);
                e->sheet_properties_ = std::move(matched);
            }
        }
        if (descend)
            for (const auto& child : e->children_)
                stack.emplace_back(child.get(), restyle);
    }
}

void ElementDocument::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    // Keyboard navigation, after every listener and the focused element's own action
    // had their turn: whoever stopped the key keeps it.
    if (event.GetId() != EventId::Keydown || !event.IsPropagating() || !context_ || !shown_)
        return;
    Element* focus = context_->GetFocusElement();
    // With no focus, or focus in another document, navigation starts from this document's own
    // focus leaf.
    if (!focus || focus->GetOwnerDocument() != this)
        focus = GetFocusLeafNode();
    const int key = event.GetParameter<int>("key_identifier", Input::KI_UNKNOWN);
    switch (key) {
    case Input::KI_TAB: {
        const bool forward = event.GetParameter<int>("shift_key", 0) == 0;
        Element* next = TabOrder::FindNextTabElement(focus, forward);
        // The key is consumed only if focus really moved; otherwise the event goes on.
        if (next && next->Focus(true))
            event.StopPropagation();
        return;
    }
    case Input::KI_UP:
    case Input::KI_RIGHT:
    case Input::KI_DOWN:
    case Input::KI_LEFT: {
        const TabOrder::Direction direction = key == Input::KI_UP      ? TabOrder::Direction::Up
                                              : key == Input::KI_RIGHT ? TabOrder::Direction::Right
                                              : key == Input::KI_DOWN  ? TabOrder::Direction::Down
                                                                       : TabOrder::Direction::Left;
        Element* next = TabOrder::FindNavigationTarget(focus, direction);
        if (next && next->Focus(true))
            event.StopPropagation();
        return;
    }
    case Input::KI_RETURN:
    case Input::KI_NUMPADENTER:
        if (focus && focus != this && focus->GetComputedValues().tab_index() == Style::TabIndex::Auto) {
            focus->Click();
            event.StopPropagation();
        }
        return;
    default:
        return;
    }
}

} // namespace Rml
