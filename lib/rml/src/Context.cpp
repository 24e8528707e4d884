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

#include <algorithm>

namespace Rml {

namespace {

bool InSubtree(Element* element, Element* subtree_root) {
    return element && (element == subtree_root || element->IsDescendantOf(subtree_root));
}

bool Contains(const std::vector<ObserverPtr<Element>>& chain, Element* e) {
    for (const auto& p : chain)
        if (p.get() == e)
            return true;
    return false;
}

} // namespace

Context::Context(const String& name, Vector2i dimensions)
    : name_(name), dimensions_(dimensions), root_(new Element("#root")),
      data_models_(std::make_unique<detail::DataModels>()) {
    root_->root_of_context_ = this;
    focus_ = root_->GetObserverPtr();
}

Context::~Context() {
    detail::ForgetContext(*this);
    hover_ = {};
    focus_ = {};
    active_ = {};
    drag_ = {};
    root_.reset();
}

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
    std::vector<ObserverPtr<Element>> queue;
    queue.swap(unload_queue_);
    for (const auto& entry : queue) {
        Element* document = entry.get();
        if (document && document->GetParentNode() == root_.get())
            ElementPtr removed = root_->RemoveChild(document);
    }
    data_models_->Update();
    detail::DebuggerUpdate(*this);
    for (int i = 0; i < GetNumDocuments(); ++i)
        if (ElementDocument* document = GetDocument(i))
            document->UpdateStyle();
    // Changes anywhere in the engine count: contexts share the counters, so another
    // context's change may cost this one a spare pass, never a missed one.
    const std::uint64_t layout_generation = detail::GetLayoutGeneration();
    const std::uint64_t paint_generation = detail::GetPaintGeneration();
    if (layout_dirty_ || layout_generation != seen_layout_generation_) {
        ++layout_count_;
        ++paint_count_;
        const Vector2f area{static_cast<float>(dimensions_.x), static_cast<float>(dimensions_.y)};
        for (int i = 0; i < GetNumDocuments(); ++i)
            if (ElementDocument* document = GetDocument(i))
                LayoutEngine::LayoutDocument(*document, area);
    } else if (paint_generation != seen_paint_generation_) {
        ++paint_count_;
    }
    layout_dirty_ = false;
    seen_layout_generation_ = layout_generation;
    seen_paint_generation_ = paint_generation;
    return true;
}

DataModelConstructor Context::CreateDataModel(const String& name) {
    return DataModelConstructor(data_models_->Create(*this, name));
}

DataModelConstructor Context::GetDataModel(const String& name) { return DataModelConstructor(data_models_->Get(name)); }

bool Context::RemoveDataModel(const String& name) { return data_models_->Remove(name); }

bool Context::Render() { return detail::RenderContext(*this); }

ElementDocument* Context::AddDocument(ElementPtr element) {
    if (!element || !element->IsDocument()) {
        Log::Message(Log::LT_ERROR, "The document instancer made an element that is not a document.");
        return nullptr;
    }
    auto* document = static_cast<ElementDocument*>(element.get());
    document->context_ = this;
    root_->AppendChild(std::move(element));
    layout_dirty_ = true;
    return document;
}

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

bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
    if (!new_focus || new_focus->GetContext() != this)
        return false;
    Element* old_focus = focus_.get();
    std::vector<ObserverPtr<Element>> old_chain;
    std::vector<ObserverPtr<Element>> new_chain;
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
    for (Element* e = new_focus; e->parent_; e = e->parent_)
        e->parent_->focus_child_ = e;
    if (ElementDocument* document = new_focus->GetOwnerDocument()) {
        auto& h = focus_history_;
        h.erase(std::remove_if(h.begin(), h.end(),
                               [&](const ObserverPtr<Element>& p) { return !p || p.get() == document; }),
                h.end());
        h.push_back(document->GetObserverPtr());
    }
    if (old_focus == new_focus)
        return true;

    // Every element leaving the chain gets a blur and every one entering it a focus,
    // each at its own target phase.
    const Dictionary parameters;
    for (const auto& p : old_chain)
        if (Element* e = p.get(); e && !Contains(new_chain, e))
            e->DispatchEvent(EventId::Blur, parameters);
    for (auto it = new_chain.begin(); it != new_chain.end(); ++it)
        if (Element* e = it->get(); e && !Contains(old_chain, e))
            e->DispatchEvent(EventId::Focus, parameters);
    return true;
}

void Context::OnElementDetach(Element* element) {
    if (InSubtree(hover_.get(), element)) {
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
        // Focus falls back, without events, to the element the subtree hangs from.
        Element* fallback = element->parent_ ? element->parent_ : root_.get();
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
        if (OnFocusChange(leaf, false))
            return;
    }
    OnFocusChange(root_.get(), false);
}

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

void Context::SetHoverElement(Element* element) {
    for (Element* e = hover_.get(); e; e = e->parent_)
        e->SetPseudoClass("hover", false);
    hover_ = element ? element->GetObserverPtr() : ObserverPtr<Element>();
    for (Element* e = element; e; e = e->parent_)
        e->SetPseudoClass("hover", true);
}

} // namespace Rml
