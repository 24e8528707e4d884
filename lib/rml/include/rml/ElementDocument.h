#pragma once
// A document: the root of a loaded or created tree. It may live outside every
// context (its CreateElement still works) and is shown, hidden and ordered by its
// context.
// Thread contract: engine thread only.

#include "rml/Element.h"

namespace Rml {

class StyleSheetContainer;

enum class ModalFlag { None, Modal, Keep };
enum class FocusFlag { None, Document, Keep, Auto };

// A style source named by the document's head, in document order: an inline
// <style> block or a linked sheet, with its text.
struct DocumentStyleSource {
    String source_url;
    String text;
    bool inline_block = false;
};

class ElementDocument : public Element {
public:
    explicit ElementDocument(const String& tag = "body");
    ~ElementDocument() override;

    // Creates an element through the factory, so custom tags get their classes.
    // Works on documents outside every context.
    ElementPtr CreateElement(const String& name);
    ElementPtr CreateTextNode(const String& text);

    void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto);
    void Hide();
    bool IsShown() const { return shown_; }
    // Moves the document to the top of its context's z-order.
    void PullToFront();
    void PushToBack();
    void Close();

    const String& GetTitle() const { return title_; }
    void SetTitle(const String& title) { title_ = title; }
    const String& GetSourceURL() const { return source_url_; }
    void SetSourceURL(const String& url) { source_url_ = url; }

    void SetStyleSheetContainer(SharedPtr<StyleSheetContainer> sheets);
    const SharedPtr<StyleSheetContainer>& GetStyleSheetContainer() const { return style_sheets_; }
    const std::vector<DocumentStyleSource>& GetStyleSources() const { return style_sources_; }
    void AddStyleSource(DocumentStyleSource source) { style_sources_.push_back(std::move(source)); }

    // Matches the style sheet again against the subtrees whose classes, attributes,
    // pseudo-classes or place in the tree changed since the last time (all of it when
    // the sheet changed). The context does this on Update.
    void UpdateStyle();
    // How many elements the last UpdateStyle that had work matched again.
    int GetRestyledCount() const { return restyled_count_; }

    bool IsDocument() const override { return true; }
    Context* GetDocumentContext() const { return context_; }

protected:
    void ProcessDefaultAction(Event& event) override;

private:
    friend class Context;
    Context* context_ = nullptr;
    bool shown_ = false;
    String title_;
    String source_url_;
    SharedPtr<StyleSheetContainer> style_sheets_;
    std::vector<DocumentStyleSource> style_sources_;
    int restyled_count_ = 0;
};

} // namespace Rml
