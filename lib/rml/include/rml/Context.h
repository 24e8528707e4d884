#pragma once
// A context: a set of documents over one root element, with the hover and focus
// state shared by them.
// Thread contract: engine thread only. The caller serialises every access to a
// context and its documents.

#include "rml/DataModelHandle.h"
#include "rml/ElementDocument.h"
#include "rml/Input.h"

namespace Rml {

class Stream;
namespace detail {
class DataModels;
}

class Context {
public:
    Context(const String& name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name_; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    // The same ratio again changes nothing.
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return density_ratio_; }

    // Finishes pending work: unloads documents queued by UnloadDocument.
    bool Update();
    bool Render();

    // An empty document, added to the context (hidden).
    ElementDocument* CreateDocument(const String& instancer_name = "body");
    // Loads a document from a file. Null, with a logged message, when the file can't
    // be read or parsed. Re-entrant: element constructors may load other documents.
    ElementDocument* LoadDocument(const String& document_path);
    ElementDocument* LoadDocument(Stream* stream);
    ElementDocument* LoadDocumentFromMemory(const String& document_rml, const String& source_url = "[from memory]");
    // Hides the document now and removes it at the next Update.
    void UnloadDocument(ElementDocument* document);
    void UnloadAllDocuments();

    int GetNumDocuments() const;
    ElementDocument* GetDocument(int index);
    ElementDocument* GetDocument(const String& id);

    Element* GetRootElement() { return root_.get(); }
    // The deepest hovered element; never a text node.
    Element* GetHoverElement() { return hover_.get(); }
    Element* GetFocusElement() { return focus_.get(); }
    // The last pointer position handed to the context (context pixels).
    Vector2f GetMousePosition() const { return mouse_position_; }

    // Input. Each call returns true when no element consumed the input (the caller
    // may hand it on), false when the UI took it. Mouse coordinates are context
    // pixels; buttons are 0 left, 1 right, 2 middle. Hidden documents take no input.
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    // Positive deltas scroll down, in wheel notches.
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
    // The pointer left the window: the hover chain empties.
    bool ProcessMouseLeave();
    // Key events go to the focused element (the root when nothing is focused).
    // Tab and Shift+Tab walk the tab order, the arrows follow nav-*, Return and the
    // keypad's Enter click a focused element whose tab-index is auto.
    bool ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state);
    // UTF-8 text typed by the user, sent as a "textinput" event with parameter "text".
    bool ProcessTextInput(const String& text);

    // The topmost element of a shown document under the point; never a text node.
    Element* GetElementAtPoint(Vector2f point, const Element* ignore_element = nullptr);
    // The element the left button went down on (null when no button is held).
    Element* GetActiveElement() { return active_.get(); }
    // The cursor name of the hovered element's "cursor" property, handed to the
    // system interface whenever it changes.
    const String& GetCursorName() const { return cursor_name_; }

    // Layout passes run since creation (a relayout counter for callers that check
    // that nothing changed).
    int GetLayoutCount() const { return layout_count_; }
    // Updates that found something to repaint (a layout counts as a repaint).
    int GetPaintCount() const { return paint_count_; }

    // Data models. A model binds the documents that load after it is made. Creating a
    // name already in use gives a false constructor.
    DataModelConstructor CreateDataModel(const String& name);
    DataModelConstructor GetDataModel(const String& name);
    bool RemoveDataModel(const String& name);

    // Internal.
    // Restyles and lays out what changed since the last pass (part of Update; also
    // run before scrolling to an element, so boxes reflect earlier scrolls). True
    // when a layout ran.
    bool UpdateLayout();
    bool OnFocusChange(Element* new_focus, bool focus_visible);
    void OnElementDetach(Element* element);
    void DocumentShown(ElementDocument* document, FocusFlag focus_flag);
    void DocumentHidden(ElementDocument* document);
    void MoveDocument(ElementDocument* document, bool to_front);
    void SetHoverElement(Element* element);

private:
    ElementDocument* AddDocument(ElementPtr document);
    void UpdateHoverChain(int key_modifier_state);
    Dictionary MouseParameters(int button_index, int key_modifier_state) const;
    Element* KeyTarget();

    String name_;
    Vector2i dimensions_;
    float density_ratio_ = 1.0f;
    bool layout_dirty_ = true;
    int layout_count_ = 0;
    int paint_count_ = 0;
    std::uint64_t seen_layout_generation_ = 0;
    std::uint64_t seen_paint_generation_ = 0;
    ElementPtr root_;
    ObserverPtr<Element> hover_;
    ObserverPtr<Element> focus_;
    ObserverPtr<Element> active_;
    ObserverPtr<Element> drag_;
    std::vector<ObserverPtr<Element>> unload_queue_;
    // Documents in the order they last held the focus (most recent last).
    std::vector<ObserverPtr<Element>> focus_history_;
    Vector2f mouse_position_{};
    // Whether the pointer is inside the window (hover follows layout changes then).
    bool mouse_inside_ = false;
    // A layout ran since the hover chain was last worked out.
    bool hover_stale_ = false;
    // Set while a press focuses: the pointer's target is already in view.
    bool pointer_focus_ = false;
    // Buttons held, one bit per button index.
    int buttons_down_ = 0;
    bool drag_started_ = false;
    String cursor_name_;
    std::unique_ptr<detail::DataModels> data_models_;
};

} // namespace Rml
