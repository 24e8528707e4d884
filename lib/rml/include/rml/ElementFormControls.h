#pragma once
// The built-in elements the factory makes for <input>, <label>, <tabset> and <img>:
// text and password fields with a caret, ranges, checkboxes and radios, labels that
// pass clicks on, and tab sets. A tag registered by the application with its own
// instancer wins over these.
// Thread contract: engine thread only.

#include "rml/Element.h"
#include "rml/Texture.h"

namespace Rml {

class ElementText;

// Whether a "disabled" attribute disables: a bool, a non-zero number, or any text
// but "false" and "0" (markup's bare `disabled=""` disables; "false" does not).
bool IsDisabledValue(const Variant* value);

// <input type="text|password|range|checkbox|radio">; any other type acts as text.
// The "value" attribute always holds the value; setting it from outside updates the
// control. Each change by the user sends a "change" event with parameter "value".
// Ranges, checkboxes and radios are inline-blocks of a default size (a range 200dp by
// 16dp, the others 16dp square) unless a sheet sizes them. A range has three parts
// of its own, absolutely placed inside it: "slidertrack" (the input's padding box
// unless a sheet moves it with left/right/top/bottom), "sliderbar" (the handle,
// 16dp square unless sized, centred on the track and moving from the track's start
// at the minimum to its end at the maximum) and "sliderprogress" (the track up to
// the handle's centre). Left and right step a focused range by its step and move a
// radio group's check (and focus) to the previous or next radio of the same name.
class ElementFormControlInput : public Element {
public:
    explicit ElementFormControlInput(const String& tag);
    ~ElementFormControlInput() override;

    enum class Type { Text, Password, Range, Checkbox, Radio };
    Type GetType() const { return type_; }
    String GetValue() const;
    void SetValue(const String& value);
    bool IsDisabled() const;

    // Text and password: what is shown (a bullet per character for passwords) and
    // the caret, as a byte offset into the value at a code-point boundary.
    const String& GetDisplayText() const { return display_text_; }
    int GetCaretIndex() const { return caret_; }
    void SetCaretIndex(int index);
    // Text and password: the caret's box in context pixels, a bar one pixel wide and
    // a font size high at the caret. False for other types.
    bool GetCaretBox(Vector2f& position, Vector2f& size);

    // Checkbox and radio.
    bool IsChecked() const { return HasAttribute("checked"); }

    // Range: the number, clamped to [min, max] and snapped to step.
    float GetRangeValue() const;
    float GetRangeMin() const;
    float GetRangeMax() const;
    float GetRangeStep() const;

    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;

protected:
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;
    void ProcessDefaultAction(Event& event) override;
    void OnLayout() override;

private:
    void SetType(const String& type);
    Element* MakeSliderPart(const char* tag);
    // Labels standing for this control show its checked state as :checked too.
    void MarkLabels();
    // Left or right in a radio group: the neighbour of the same name takes the check.
    void MoveRadioCheck(int direction);
    void RefreshText();
    // Edits made by the user: store the value, keep the caret, send "change".
    void EditText(String value, int caret);
    // Every caret move goes through here, so that the drawn caret follows it.
    void MoveCaret(int caret);
    // Scrolls a field narrower than its text so that the caret stays inside it.
    void ScrollToCaret();
    // The caret's distance from the start of the shown text.
    float CaretOffset();
    void SetRangeFromPointer(float mouse_x);
    void SetRangeValue(float value, bool from_user);
    void SetChecked(bool checked, bool from_user);

    Type type_ = Type::Text;
    int caret_ = 0;
    String display_text_;
    ElementText* text_node_ = nullptr;
    Element* slider_track_ = nullptr;
    Element* slider_progress_ = nullptr;
    Element* slider_bar_ = nullptr;
    // Set while the control writes its own "value" attribute.
    bool writing_value_ = false;
};

// <label for="id">: a click on it clicks the control it names, else the first
// <input> inside it (when the click did not come from that control); focus given to
// the label goes on to that control, and the label is :checked while its checkbox or
// radio is.
class ElementLabel : public Element {
public:
    explicit ElementLabel(const String& tag) : Element(tag) {}
    Element* GetTarget();

protected:
    void ProcessDefaultAction(Event& event) override;
    void OnChildAdd(Element* child) override;
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
    friend class ElementFormControlInput;
    void RefreshChecked();
    bool marked_checked_ = false;
};

// <tabset>: its <tab> children move into a "tabs" child and its <panel> children
// into a "panels" child. One tab is active (:selected); the other panels are
// display none. A click on a tab activates it; each change sends "tabchange" with
// parameter "tab_index".
class ElementTabSet : public Element {
public:
    explicit ElementTabSet(const String& tag);

    void SetActiveTab(int tab_index);
    int GetActiveTab() const { return active_tab_; }
    int GetNumTabs();
    // Replaces (or appends, past the end) the tab or panel at the index.
    void SetTab(int tab_index, const String& rml);
    void SetPanel(int tab_index, const String& rml);

protected:
    void OnChildAdd(Element* child) override;
    void ProcessDefaultAction(Event& event) override;

private:
    Element* Container(const String& tag);
    void ApplyActive();

    int active_tab_ = 0;
    bool moving_ = false;
};

// <img src="...">: a replaced element. Its size comes from the "width" and "height"
// attributes, else from the texture's dimensions once the renderer has loaded it;
// styles override both.
class ElementImage : public Element {
public:
    explicit ElementImage(const String& tag) : Element(tag) {}
    // Gives up its texture: once no image uses a source any more, the source's texture
    // is released (at the start of the next frame).
    ~ElementImage() override;

    // The source to load: one starting with '?' exactly as written, others joined to
    // the owner document's folder by the system interface. Empty without a src.
    String GetResolvedSource() const;
    // Called by whoever loads the texture; zero means not loaded (or failed).
    void SetTextureDimensions(Vector2i dimensions);
    Vector2i GetTextureDimensions() const { return texture_dimensions_; }

    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;

    // The texture to draw, loaded the first time it is asked for (when the image is
    // first drawn); its size then goes to SetTextureDimensions. Unset without a src.
    // Drawing thread only.
    const Texture& GetTexture();

protected:
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
    void DropTexture();

    Vector2i texture_dimensions_{};
    Texture texture_;
};

} // namespace Rml
