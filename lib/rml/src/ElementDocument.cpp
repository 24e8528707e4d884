#include "rml/ElementDocument.h"

#include "rml/Context.h"
#include "rml/ElementText.h"
#include "rml/Factory.h"

namespace Rml {

ElementDocument::ElementDocument(const String& tag) : Element(tag) {}

ElementDocument::~ElementDocument() = default;

ElementPtr ElementDocument::CreateElement(const String& name) {
    return Factory::InstanceElement(nullptr, name, name, XMLAttributes());
}

ElementPtr ElementDocument::CreateTextNode(const String& text) { return Factory::InstanceElementText(text); }

void ElementDocument::Show(ModalFlag /*modal_flag*/, FocusFlag focus_flag) {
    shown_ = true;
    if (context_)
        context_->DocumentShown(this, focus_flag);
}

void ElementDocument::Hide() {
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
}

void ElementDocument::ProcessDefaultAction(Event& event) { Element::ProcessDefaultAction(event); }

} // namespace Rml
