/*
 * Implements the interactive elements of a document: inputs, labels, tab sets and images. An input
 * keeps its state in its attributes: user events enter through ProcessDefaultAction, end in
 * EditText, SetRangeValue or SetChecked, and these write the attribute first and dispatch Change
 * last. OnAttributeChange turns attribute writes into shown text, pseudo-classes and new layout,
 * with writing_value_ marking the input's own writes so that they are not handled twice. Labels
 * mirror the checked state of the control they resolve to and pass focus and clicks on to it. Tab
 * sets sort their children into two containers paired by index, and images share a count per
 * texture source that decides when a source is released.
 */
#include "rml/ElementFormControls.h"

#include "CoreState.h"
#include "TextureDatabase.h"

#include "rml/Context.h"
#include "rml/ElementDocument.h"
#include "rml/ElementText.h"
#include "rml/FontEngineInterface.h"
#include "rml/Input.h"
#include "rml/SystemInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace Rml {

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character. In the bullet E2 80 A2 the first byte
// starts it and the other two test true here.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Walks back to the byte that starts the previous character. In "aé" (three bytes) index 3 passes
// the continuation byte at 2 and stops at 1. Index 0 stays 0; the index must not be past the end.
int PreviousCodePoint(const String& s, int index) {
    int i = index;
    while (i > 0) {
        --i;
        if (!IsContinuation(s[static_cast<size_t>(i)]))
            break;
    }
    return i;
}

// Steps over one byte and then over its continuation bytes, so index 1 in "aé" gives 3. At the end
// of the string the result is the size, which lets callers loop until they reach it.
int NextCodePoint(const String& s, int index) {
    int i = index;
    const int n = static_cast<int>(s.size());
    if (i < n)
        ++i;
    while (i < n && IsContinuation(s[static_cast<size_t>(i)]))
        ++i;
    return i;
}

// "%g" keeps six significant digits and drops trailing zeros: 50.0f gives "50", 1234567.0f gives
// "1.23457e+06".
String FormatNumber(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// The fallback covers a missing attribute, text that does not start with a number, and infinities
// or NaN, so the range and image arithmetic gets finite input. Text after the number is ignored:
// "12px" reads as 12.
float ParseNumber(const Variant* v, float fallback) {
    if (!v)
        return fallback;
    if (v->GetType() == Variant::STRING) {
        const String& s = v->Get<String>();
        char* end = nullptr;
        const float f = std::strtof(s.c_str(), &end);
        // strtof leaves end at the start of the string when it converted nothing.
        return end != s.c_str() && std::isfinite(f) ? f : fallback;
    }
    const float f = v->Get<float>(fallback);
    return std::isfinite(f) ? f : fallback;
}

} // namespace

// Presence is enough to disable: an empty string counts, and so does any text but "false" and "0",
// even "no". Other value types disable when they read as a non-zero number or as true.
bool IsDisabledValue(const Variant* value) {
    if (!value)
        return false;
    if (value->GetType() == Variant::NONE)
        return false;
    if (value->GetType() == Variant::STRING) {
        const String& s = value->Get<String>();
        return s != "false" && s != "0";
    }
    return value->Get<float>(0.0f) != 0.0f || value->Get<bool>(false);
}

ElementFormControlInput::ElementFormControlInput(const String& tag) : Element(tag) {
    ElementPtr text(new ElementText("#text"));
    // The child list owns the text node and text_node_ only borrows it. RefreshText and
    // GetCaretBox use it without a null test, so it has to stay a child as long as the input
    // lives.
    text_node_ = static_cast<ElementText*>(AppendChild(std::move(text), false));
}

ElementFormControlInput::~ElementFormControlInput() = default;

bool ElementFormControlInput::IsDisabled() const { return IsDisabledValue(GetAttribute("disabled")); }

String ElementFormControlInput::GetValue() const { return GetAttribute<String>("value", ""); }

// Written without writing_value_, so OnAttributeChange treats it as a value from outside: a text
// field puts its caret at the end, a range clamps and snaps. No Change event is sent on this path.
void ElementFormControlInput::SetValue(const String& value) { SetAttribute("value", value); }

void ElementFormControlInput::SetType(const String& type) {
    // An empty or unknown name gives a text field, which is also how a removed type attribute ends
    // up.
    Type t = Type::Text;
    if (type == "password")
        t = Type::Password;
    else if (type == "range")
        t = Type::Range;
    else if (type == "checkbox")
        t = Type::Checkbox;
    else if (type == "radio")
        t = Type::Radio;
    // The same type needs no work, except for a range whose bar has not been made yet: that one
    // goes on and builds its parts.
    if (t == type_ && (t != Type::Range || slider_bar_))
        return;
    type_ = t;
    // The old parts go before new ones are made, whatever the new type is. RemoveChild hands over
    // ownership, so a part is released at the end of its statement and its pointer must be
    // cleared; OnLayout and SetRangeFromPointer test these pointers.
    for (Element** part : {&slider_track_, &slider_progress_, &slider_bar_}) {
        if (*part)
            ElementPtr gone = RemoveChild(*part);
        *part = nullptr;
    }
    const bool boxed = type_ == Type::Range || type_ == Type::Checkbox || type_ == Type::Radio;
    if (boxed)
        SetDefaultProperty(PropertyId::Display, Property(Style::Display::InlineBlock));
    else
        RemoveDefaultProperty(PropertyId::Display);
    if (type_ == Type::Range) {
        // The parts are placed by OnLayout against the input's own box, so the input
        // is their containing block; pressing or dragging anywhere on it moves the bar.
        SetDefaultProperty(PropertyId::Position, Property(Style::Position::Relative));
        SetDefaultProperty(PropertyId::Drag, Property(Style::Drag::Drag));
        slider_track_ = MakeSliderPart("slidertrack");
        // Zero offsets on all four sides stretch an absolutely placed box over its containing
        // block, so the track follows the input's size without a width or height of its own.
        for (PropertyId side : {PropertyId::Left, PropertyId::Right, PropertyId::Top, PropertyId::Bottom})
            slider_track_->SetDefaultProperty(side, Property(0.0f, Unit::PX));
        slider_progress_ = MakeSliderPart("sliderprogress");
        slider_bar_ = MakeSliderPart("sliderbar");
        slider_bar_->SetDefaultProperty(PropertyId::Width, Property(16.0f, Unit::DP));
        slider_bar_->SetDefaultProperty(PropertyId::Height, Property(16.0f, Unit::DP));
        // Writes the clamped and snapped value back into the attribute without a Change event.
        // With no value, min or max given, the attribute becomes "0".
        SetRangeValue(GetRangeValue(), false);
    } else {
        RemoveDefaultProperty(PropertyId::Position);
        RemoveDefaultProperty(PropertyId::Drag);
    }
    // A text field shows its value again, while for the other types this empties the text node.
    RefreshText();
}

// The returned pointer is borrowed: the input's child list owns the part until SetType removes it.
Element* ElementFormControlInput::MakeSliderPart(const char* tag) {
    Element* part = AppendChild(ElementPtr(new Element(tag)), false);
    part->SetDefaultProperty(PropertyId::Display, Property(Style::Display::Block));
    part->SetDefaultProperty(PropertyId::Position, Property(Style::Position::Absolute));
    // A press on a part focuses the range itself.
    part->SetDefaultProperty(PropertyId::Focus, Property(Style::Focus::None));
    return part;
}

bool ElementFormControlInput::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    // One dp resolved to pixels scales the built-in sizes: at 2 pixels per dp a range measures 400
    // by 32. Text and password fields return false and leave dimensions untouched.
    const float dp = ResolveLength(Property(1.0f, Unit::DP), 0.0f);
    ratio = 0.0f;
    switch (type_) {
    case Type::Range:
        dimensions = {200.0f * dp, 16.0f * dp};
        return true;
    case Type::Checkbox:
    case Type::Radio:
        dimensions = {16.0f * dp, 16.0f * dp};
        return true;
    case Type::Text:
    case Type::Password:
        break;
    }
    return false;
}

// Reads the sizes that layout has given the parts, so it must run after they have been measured.
// It then moves the bar and the fill to match the current value.
void ElementFormControlInput::OnLayout() {
    if (type_ != Type::Range || !slider_track_ || !slider_bar_ || !slider_progress_)
        return;
    const Vector2f track = slider_track_->GetRelativeOffset();
    const Vector2f track_size{slider_track_->GetOffsetWidth(), slider_track_->GetOffsetHeight()};
    const Vector2f bar_size{slider_bar_->GetOffsetWidth(), slider_bar_->GetOffsetHeight()};
    const float lo = GetRangeMin();
    const float hi = GetRangeMax();
    // When min and max are equal the bar rests at the start, which also avoids dividing by zero.
    const float fraction = hi > lo ? (GetRangeValue() - lo) / (hi - lo) : 0.0f;
    // The bar's left edge travels the track less its own width, so that it ends
    // where the track ends.
    const float x = track.x + fraction * std::max(0.0f, track_size.x - bar_size.x);
    // With a 200 wide track at 0, a 16 wide bar and 75 in a range of 0 to 100, x is 0.75 * 184 =
    // 138. The bar is centred on the track's height, even if it is the taller of the two.
    PlaceChild(*slider_bar_, {x, track.y + (track_size.y - bar_size.y) / 2.0f}, bar_size);
    // The fill ends under the middle of the bar: 138 + 8 = 146 wide in the same example.
    PlaceChild(*slider_progress_, track, {x + bar_size.x / 2.0f - track.x, track_size.y});
}

// Brings the text node in line with the value. The shown text of a password has other byte
// positions than the value, so caret_ is kept as a byte index into the value and not into what is
// displayed.
void ElementFormControlInput::RefreshText() {
    const bool text = type_ == Type::Text || type_ == Type::Password;
    const String value = text ? GetValue() : String();
    String shown;
    if (type_ == Type::Password) {
        // Counting only the bytes that start a character gives one bullet per character: "é" has
        // two bytes and shows one.
        for (char c : value)
            if (!IsContinuation(c))
                shown += "\xE2\x80\xA2"; // U+2022 BULLET
    } else {
        shown = value;
    }
    // The node's own text is compared as well as the remembered one, so a node that has drifted is
    // set again. When both match, no new layout is asked for.
    if (shown != display_text_ || text_node_->GetText() != shown) {
        display_text_ = shown;
        text_node_->SetText(shown);
        detail::BumpLayoutGeneration();
    }
    // A shorter value pulls the caret back to its end. For types that show no text, value is empty
    // here and the caret goes to 0.
    MoveCaret(std::min(caret_, static_cast<int>(value.size())));
}

// Takes the index as it is: callers pass a byte index within the value that does not split a
// character. An unchanged caret costs no repaint.
void ElementFormControlInput::MoveCaret(int caret) {
    if (caret == caret_)
        return;
    caret_ = caret;
    // The caret is drawn: the frame has to be built again.
    detail::BumpPaintGeneration();
}

// Accepts any index: it is clamped to the value and then moved back to the start of a character,
// so 2 in "aé" becomes 1. The end of the value is always a valid place and has no byte to test.
void ElementFormControlInput::SetCaretIndex(int index) {
    const String value = GetValue();
    index = std::clamp(index, 0, static_cast<int>(value.size()));
    while (index > 0 && index < static_cast<int>(value.size()) && IsContinuation(value[static_cast<size_t>(index)]))
        --index;
    MoveCaret(index);
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    // A NONE value stands for an attribute that is no longer there: type falls back to text and
    // checked goes off.
    for (const auto& [name, value] : changed) {
        if (name == "type") {
            SetType(value.GetType() == Variant::NONE ? String() : value.Get<String>());
        } else if (name == "value") {
            // EditText and SetRangeValue refresh the display themselves. Reacting to their writes
            // here would enter SetRangeValue again, or throw the caret to the end in the middle of
            // an edit.
            if (type_ == Type::Range && !writing_value_) {
                // The attribute holds the new value already, so SetRangeValue sees no
                // change of its own: the bar and the fill go to the new value here.
                SetRangeValue(GetRangeValue(), false);
                detail::BumpLayoutGeneration();
            } else if (!writing_value_) {
                // A value from outside: the caret goes to its end.
                MoveCaret(static_cast<int>(GetValue().size()));
                RefreshText();
            }
        } else if (name == "checked") {
            // Presence decides and the text does not matter: checked="false" still marks the input
            // as checked.
            SetPseudoClass("checked", value.GetType() != Variant::NONE);
            MarkLabels();
        } else if (name == "disabled") {
            // Goes through IsDisabled because the attribute may be present and still say "false"
            // or "0".
            SetPseudoClass("disabled", IsDisabled());
        } else if (name == "min" || name == "max" || name == "step") {
            if (type_ == Type::Range) {
                // New limits can leave the value outside them or off the step, so it is written
                // back corrected: with a value of 80, setting max to 50 makes the attribute "50".
                // No Change event is sent.
                SetRangeValue(GetRangeValue(), false);
                detail::BumpLayoutGeneration(); // the same value may sit elsewhere
            }
        }
    }
}

// The common end of typing, pasting and erasing. The caret must already fit the new value. Change
// is dispatched last, so its handlers find the attribute, the caret, the shown text and the scroll
// position all up to date.
void ElementFormControlInput::EditText(String value, int caret) {
    writing_value_ = true;
    SetAttribute("value", value);
    writing_value_ = false;
    MoveCaret(caret);
    RefreshText();
    ScrollToCaret();
    Dictionary parameters;
    parameters["value"] = Variant(value);
    DispatchEvent(EventId::Change, parameters);
}

// Measures the text in front of the caret as it is displayed, so a password is measured in
// bullets. Without a font engine or a matching face the offset is 0.
float ElementFormControlInput::CaretOffset() {
    FontEngineInterface* engine = GetFontEngineInterface();
    if (!engine)
        return 0.0f;
    const Style::ComputedValues& c = GetComputedValues();
    // Clamping before rounding keeps the size within int range; 15.6 pixels asks for the face at
    // 16.
    const int size = static_cast<int>(std::lround(std::clamp(GetComputedFontSize(), 0.0f, 4096.0f)));
    const FontFaceHandle handle = engine->GetFontFaceHandle(c.font_family(), c.font_style(), c.font_weight(), size);
    if (!handle)
        return 0.0f;
    const String value = GetValue();
    const int caret = std::min(caret_, static_cast<int>(value.size()));
    String prefix;
    if (type_ == Type::Password)
        for (int i = 0; i < caret; i = NextCodePoint(value, i))
            prefix += "\xE2\x80\xA2";
    else
        prefix = value.substr(0, static_cast<size_t>(caret));
    return engine->GetStringWidth(handle, prefix, 0.0f);
}

void ElementFormControlInput::ScrollToCaret() {
    // Keep the caret inside the field when the text is wider than it (against the
    // current text's layout).
    if (Context* context = GetContext())
        context->UpdateLayout();
    if (!GetFontEngineInterface())
        return;
    // Scrolls only as far as needed: in a 200 wide field a caret at 250 sets the scroll to 50, and
    // moving back to 30 sets it to 30. Between the two edges the scroll position stays.
    const float x = CaretOffset();
    const float width = GetClientWidth();
    if (width > 0 && x - GetScrollLeft() > width)
        SetScrollLeft(x - width);
    else if (x < GetScrollLeft())
        SetScrollLeft(x);
}

// Gives the caret as an absolute box one pixel wide and one font size high. False means there is
// no caret to draw, either for the type or because the position or size cannot be used.
bool ElementFormControlInput::GetCaretBox(Vector2f& position, Vector2f& size) {
    if (type_ != Type::Text && type_ != Type::Password)
        return false;
    Element* parent = GetParentNode();
    // Percentage padding, on the top as well as on the left, resolves against the parent's width.
    const float base = parent ? parent->GetClientWidth() : 0.0f;
    // The text line's own position carries the field's scroll and alignment; an empty
    // field has no line and starts at its content box.
    float x = GetAbsoluteLeft() + GetClientLeft() + ResolveLength(PropertyId::PaddingLeft, base) - GetScrollLeft();
    float y = GetAbsoluteTop() + GetClientTop() + ResolveLength(PropertyId::PaddingTop, base);
    if (!text_node_->GetLines().empty()) {
        x = text_node_->GetLines().front().position.x;
        y = text_node_->GetLines().front().position.y;
    }
    position = {x + CaretOffset(), y};
    size = {1.0f, GetComputedFontSize()};
    return std::isfinite(position.x) && std::isfinite(position.y) && size.y > 0.0f;
}

float ElementFormControlInput::GetRangeMin() const { return ParseNumber(GetAttribute("min"), 0.0f); }

float ElementFormControlInput::GetRangeMax() const {
    // The maximum is never below the minimum: min 10 with max 5 gives the range 10 to 10.
    // std::clamp in GetRangeValue relies on this order.
    return std::max(GetRangeMin(), ParseNumber(GetAttribute("max"), 100.0f));
}

// Zero means no stepping, and a negative step is read the same way. A missing attribute gives 1.
float ElementFormControlInput::GetRangeStep() const {
    const float step = ParseNumber(GetAttribute("step"), 1.0f);
    return step > 0.0f ? step : 0.0f;
}

// Clamps and snaps on every read, whatever the attribute holds, and a missing value reads as the
// minimum.
float ElementFormControlInput::GetRangeValue() const {
    const float lo = GetRangeMin();
    const float hi = GetRangeMax();
    float v = std::clamp(ParseNumber(GetAttribute("value"), lo), lo, hi);
    // Steps count from the minimum. With 0 to 10 and step 3, a value of 8 becomes 9; with step 4,
    // a value of 10 rounds to 12 and the outer min brings it back to 10, so the maximum can be
    // reached although it is off the step.
    if (const float step = GetRangeStep(); step > 0.0f)
        v = std::min(hi, lo + std::round((v - lo) / step) * step);
    return v;
}

// Writes the raw value first and lets GetRangeValue clamp and snap it, then corrects the attribute
// if the text differs. With 0 to 100 and step 5, setting 52 writes "52" and then "50". Both writes
// are marked as the input's own.
void ElementFormControlInput::SetRangeValue(float value, bool from_user) {
    const float old = GetRangeValue();
    const String old_text = GetValue();
    writing_value_ = true;
    SetAttribute("value", FormatNumber(value));
    writing_value_ = false;
    const float v = GetRangeValue();
    const String text = FormatNumber(v);
    if (text != GetValue()) {
        writing_value_ = true;
        SetAttribute("value", text);
        writing_value_ = false;
    }
    // The text is compared as well as the number, since "050" turning into "50" changes the
    // attribute but not the value.
    if (v != old || text != old_text)
        detail::BumpLayoutGeneration(); // the bar moves
    if (from_user && (v != old || text != old_text)) {
        Dictionary parameters;
        parameters["value"] = Variant(text);
        DispatchEvent(EventId::Change, parameters);
    }
}

void ElementFormControlInput::SetRangeFromPointer(float mouse_x) {
    if (!slider_track_ || !slider_bar_)
        return;
    // The bar's centre goes under the pointer, as far as the track lets it.
    const float bar = slider_bar_->GetOffsetWidth();
    // The pointer maps onto the travel of the bar's centre. With the track at 100, 200 wide, and a
    // 16 wide bar, left is 108 and width 184, so a pointer at 200 gives 92 / 184 = 0.5. Pointers
    // beyond either end are clamped.
    const float left = slider_track_->GetAbsoluteLeft() + bar / 2.0f;
    const float width = slider_track_->GetOffsetWidth() - bar;
    // A bar as wide as the track has nowhere to go, and the division below needs a positive width.
    if (width <= 0.0f)
        return;
    const float fraction = std::clamp((mouse_x - left) / width, 0.0f, 1.0f);
    SetRangeValue(GetRangeMin() + fraction * (GetRangeMax() - GetRangeMin()), true);
}

namespace {
// Whether the element and all its ancestors are laid out.
bool Displayed(Element* e) {
    // Display is not inherited, so a hidden ancestor does not show in the element's own value and
    // the whole chain has to be walked.
    for (; e; e = e->GetParentNode())
        if (e->GetComputedValues().display() == Style::Display::None)
            return false;
    return true;
}
} // namespace

// Checks the neighbour in the radio group, in list order and without wrapping round. If the second
// of three radios is disabled, a step right from the first reaches the third.
void ElementFormControlInput::MoveRadioCheck(int direction) {
    ElementDocument* document = GetOwnerDocument();
    if (!document)
        return;
    const String name = GetAttribute<String>("name", "");
    ElementList inputs;
    document->GetElementsByTagName(inputs, "input");
    std::vector<ElementFormControlInput*> group;
    for (Element* e : inputs) {
        auto* radio = dynamic_cast<ElementFormControlInput*>(e);
        // This radio is kept in the group whatever its state, since its place in the list is the
        // starting point. Radios without a name match each other and form one group.
        if (radio && radio->type_ == Type::Radio && radio->GetAttribute<String>("name", "") == name &&
            (radio == this || (!radio->IsDisabled() && Displayed(radio))))
            group.push_back(radio);
    }
    const auto at = std::find(group.begin(), group.end(), this);
    const std::ptrdiff_t index = (at - group.begin()) + direction;
    if (at == group.end() || index < 0 || index >= static_cast<std::ptrdiff_t>(group.size()))
        return;
    ElementFormControlInput* next = group[static_cast<size_t>(index)];
    // Focus can run handlers that remove the radio; the observer pointer then tests false and the
    // dead element is not touched.
    const ObserverPtr<Element> alive = next->GetObserverPtr();
    // Passing on focus-visible keeps the focus mark while the user moves with the keys.
    next->Focus(IsPseudoClassSet("focus-visible"));
    if (alive)
        next->SetChecked(true, true);
}

// Reaches both kinds of label: those wrapped around the input and those naming its id in "for".
// Each label resolves its own target in RefreshChecked, so one that belongs to another control is
// not marked by mistake, and being reached twice does no harm.
void ElementFormControlInput::MarkLabels() {
    for (Element* e = GetParentNode(); e; e = e->GetParentNode())
        if (auto* label = dynamic_cast<ElementLabel*>(e))
            label->RefreshChecked();
    ElementDocument* document = GetOwnerDocument();
    if (!document || GetId().empty())
        return;
    ElementList labels;
    document->GetElementsByTagName(labels, "label");
    for (Element* e : labels)
        if (auto* label = dynamic_cast<ElementLabel*>(e); label && label->GetAttribute<String>("for", "") == GetId())
            label->RefreshChecked();
}

void ElementFormControlInput::SetChecked(bool checked, bool from_user) {
    // A click on a radio that is already checked ends here and sends no Change event.
    if (checked == IsChecked())
        return;
    // Writing the attribute is enough for this input: OnAttributeChange updates the pseudo-class
    // and the labels.
    if (checked)
        SetAttribute("checked", String());
    else
        RemoveAttribute("checked");
    if (checked && type_ == Type::Radio) {
        // One checked radio per name in the document.
        const String name = GetAttribute<String>("name", "");
        if (ElementDocument* document = GetOwnerDocument()) {
            ElementList inputs;
            document->GetElementsByTagName(inputs, "input");
            for (Element* e : inputs) {
                auto* other = dynamic_cast<ElementFormControlInput*>(e);
                // The other radios lose the attribute directly, so Change is sent for the newly
                // checked one and not for those it replaces.
                if (other && other != this && other->type_ == Type::Radio &&
                    other->GetAttribute<String>("name", "") == name && other->IsChecked())
                    other->RemoveAttribute("checked");
            }
        }
    }
    if (from_user) {
        Dictionary parameters;
        // Without a value attribute a checked control reports "on"; unchecking reports an empty
        // string.
        parameters["value"] = Variant(checked ? GetAttribute<String>("value", "on") : String());
        DispatchEvent(EventId::Change, parameters);
    }
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    const bool disabled = IsDisabled();
    const EventId id = event.GetId();
    if (id == EventId::Focus) {
        if (type_ == Type::Text || type_ == Type::Password)
            if (SystemInterface* system = GetSystemInterface())
                system->ActivateKeyboard({GetAbsoluteLeft() + GetClientLeft(), GetAbsoluteTop() + GetClientTop()},
                                         GetComputedFontSize());
    } else if (id == EventId::Blur) {
        if (type_ == Type::Text || type_ == Type::Password)
            if (SystemInterface* system = GetSystemInterface())
                system->DeactivateKeyboard();
    } else if (id == EventId::Click) {
        if (disabled)
            return;
        if (type_ == Type::Checkbox)
            SetChecked(!IsChecked(), true);
        else if (type_ == Type::Radio)
            SetChecked(true, true);
    } else if (id == EventId::Mousedown) {
        // The press moves the bar at once and later drag events take the same path. The position
        // comes from the pointer each time, so no starting offset has to be remembered.
        if (!disabled && type_ == Type::Range && event.GetParameter<int>("button", 0) == 0)
            SetRangeFromPointer(event.GetParameter<float>("mouse_x", 0.0f));
    } else if (id == EventId::Drag) {
        if (!disabled && type_ == Type::Range)
            SetRangeFromPointer(event.GetParameter<float>("mouse_x", 0.0f));
    } else if (id == EventId::Textinput) {
        if (disabled || (type_ != Type::Text && type_ != Type::Password))
            return;
        // One edit, and one change, per typed character; control characters (the
        // back end's "\n" for Return) do not go into a one-line field.
        const String typed = event.GetParameter<String>("text", "");
        String value = GetValue();
        int caret = std::min(caret_, static_cast<int>(value.size()));
        // Typing "ab" at caret 1 of "xy" makes two edits: "xay" with the caret at 2, then "xaby"
        // with the caret at 3.
        for (int i = 0; i < static_cast<int>(typed.size());) {
            const int next = NextCodePoint(typed, i);
            const String cp = typed.substr(static_cast<size_t>(i), static_cast<size_t>(next - i));
            i = next;
            if (cp.size() == 1 && (static_cast<unsigned char>(cp[0]) < 0x20 || cp[0] == 0x7F))
                continue;
            value.insert(static_cast<size_t>(caret), cp);
            caret += static_cast<int>(cp.size());
            EditText(value, caret);
        }
        // The event stops here even when its characters were all filtered out.
        event.StopPropagation();
    } else if (id == EventId::Keydown) {
        // Acts only on keys aimed at the input itself. A disabled input leaves the key unstopped
        // for others.
        if (event.GetPhase() != EventPhase::Target || disabled)
            return;
        const int key = event.GetParameter<int>("key_identifier", Input::KI_UNKNOWN);
        if (type_ == Type::Radio) {
            if (key == Input::KI_LEFT || key == Input::KI_RIGHT) {
                // The group's ends keep the key: it never leaves the choices sideways.
                MoveRadioCheck(key == Input::KI_RIGHT ? 1 : -1);
                event.StopPropagation();
            }
            return;
        }
        if (type_ == Type::Range) {
            if (key == Input::KI_LEFT || key == Input::KI_RIGHT) {
                // A range without steps still needs a distance for the arrow keys: a hundredth of
                // its span, so 0.01 for 0 to 1.
                const float step = GetRangeStep() > 0.0f ? GetRangeStep() : (GetRangeMax() - GetRangeMin()) / 100.0f;
                // At either end the value is clamped back and no Change follows, but the key is
                // still kept.
                SetRangeValue(GetRangeValue() + (key == Input::KI_RIGHT ? step : -step), true);
                event.StopPropagation();
            }
            return;
        }
        if (type_ != Type::Text && type_ != Type::Password)
            return;
        String value = GetValue();
        const int caret = std::min(caret_, static_cast<int>(value.size()));
        const bool ctrl = event.GetParameter<int>("ctrl_key", 0) != 0;
        if (ctrl && key == Input::KI_V) {
            // Paste: one edit for the whole text, without control characters.
            String pasted;
            if (SystemInterface* system = GetSystemInterface())
                system->GetClipboardText(pasted);
            String clean;
            // Filtering by byte cannot damage UTF-8, as the bytes of longer characters are all
            // 0x80 or above. The cast matters: where char is signed those bytes would compare as
            // negative and be dropped. Pasting "a", a line break and "b" gives "ab".
            for (char c : pasted)
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                    clean += c;
            if (!clean.empty()) {
                value.insert(static_cast<size_t>(caret), clean);
                EditText(value, caret + static_cast<int>(clean.size()));
            }
            event.StopPropagation();
            return;
        }
        if (ctrl && key == Input::KI_C) {
            // No selection: the whole value is copied (a password never is).
            if (SystemInterface* system = GetSystemInterface(); system && type_ == Type::Text)
                system->SetClipboardText(value);
            // The key is kept for a password too, although nothing is copied.
            event.StopPropagation();
            return;
        }
        switch (key) {
        case Input::KI_BACK:
            // At the start there is nothing to erase: no edit and no Change event, though the key
            // is still stopped below.
            if (caret > 0) {
                const int from = PreviousCodePoint(value, caret);
                value.erase(static_cast<size_t>(from), static_cast<size_t>(caret - from));
                EditText(value, from);
            }
            break;
        case Input::KI_DELETE:
            // The caret index stays the same, because the text behind it closes up to it.
            if (caret < static_cast<int>(value.size())) {
                const int to = NextCodePoint(value, caret);
                value.erase(static_cast<size_t>(caret), static_cast<size_t>(to - caret));
                EditText(value, caret);
            }
            break;
        case Input::KI_LEFT:
            MoveCaret(PreviousCodePoint(value, caret));
            break;
        case Input::KI_RIGHT:
            MoveCaret(NextCodePoint(value, caret));
            break;
        case Input::KI_HOME:
            MoveCaret(0);
            break;
        case Input::KI_END:
            MoveCaret(static_cast<int>(value.size()));
            break;
        default:
            // Keys without a use in the field are left unstopped, so elements further up can act
            // on them.
            return;
        }
        // EditText has scrolled already; this call serves the keys that only move the caret.
        ScrollToCaret();
        // The field keeps the keys it edits with.
        event.StopPropagation();
    }
}

// A "for" attribute takes precedence, and if its id is not found the label has no target, even
// with an input inside it. Naming itself gives null, which keeps focus and clicks from being
// handed round in a circle. Otherwise the first input inside the label is the target.
Element* ElementLabel::GetTarget() {
    const String for_id = GetAttribute<String>("for", "");
    if (!for_id.empty()) {
        ElementDocument* document = GetOwnerDocument();
        Element* e = document ? document->GetElementById(for_id) : nullptr;
        return e == this ? nullptr : e;
    }
    ElementList inputs;
    GetElementsByTagName(inputs, "input");
    return inputs.empty() ? nullptr : inputs.front();
}

// Works the state out afresh from the current target, so it may be called at any time. A target
// that is not a checkbox or radio, or no target at all, counts as unchecked.
void ElementLabel::RefreshChecked() {
    auto* control = dynamic_cast<ElementFormControlInput*>(GetTarget());
    const bool checkable = control && (control->GetType() == ElementFormControlInput::Type::Checkbox ||
                                       control->GetType() == ElementFormControlInput::Type::Radio);
    // Only a state this label set itself is taken back: the application may mark
    // labels of its own.
    const bool checked = checkable && control->IsChecked();
    if (checked || marked_checked_)
        SetPseudoClass("checked", checked);
    marked_checked_ = checked;
}

void ElementLabel::OnChildAdd(Element* child) {
    Element::OnChildAdd(child);
    // An input may have been checked before it was put into the label, when MarkLabels could not
    // yet find this label among its ancestors.
    RefreshChecked();
}

void ElementLabel::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("for"))
        RefreshChecked();
}

void ElementLabel::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    if (event.GetId() == EventId::Focus) {
        // The label stands for its control: keys should reach the control.
        Context* context = GetContext();
        Element* control = GetTarget();
        // Focus is handed over only while the label itself holds it, so focus that is already on a
        // control inside the label is left where it is.
        if (context && context->GetFocusElement() == this && control && control != this)
            control->Focus(IsPseudoClassSet("focus-visible"));
        return;
    }
    if (event.GetId() != EventId::Click)
        return;
    Element* target = event.GetTargetElement();
    Element* control = GetTarget();
    // A click that started at the control itself has already done its work.
    if (!control || !target || target == control || target->IsDescendantOf(control))
        return;
    // If this click comes back up to the label from a control nested in it, the test above ends
    // it, so the two do not trigger each other endlessly.
    control->Click();
}

ElementTabSet::ElementTabSet(const String& tag) : Element(tag) {
    Container("tabs");
    Container("panels");
}

// Finds the container by tag on each call and keeps no pointer, so one that has been removed is
// simply made again. moving_ keeps OnChildAdd from handling the new container.
Element* ElementTabSet::Container(const String& tag) {
    for (int i = 0; i < GetNumChildren(); ++i)
        if (GetChild(i)->GetTagName() == tag)
            return GetChild(i);
    moving_ = true;
    Element* made = AppendChild(ElementPtr(new Element(tag)));
    moving_ = false;
    return made;
}

void ElementTabSet::OnChildAdd(Element* child) {
    Element::OnChildAdd(child);
    // Skips the set's own rearranging and children added further down the tree.
    if (moving_ || child->GetParentNode() != this)
        return;
    const String& tag = child->GetTagName();
    if (tag != "tab" && tag != "panel")
        return;
    // A tab or panel placed directly in the set moves to the end of its container. Order of
    // arrival therefore decides the pairing: the first tab belongs to the first panel.
    Element* container = Container(tag == "tab" ? "tabs" : "panels");
    moving_ = true;
    ElementPtr moved = RemoveChild(child);
    container->AppendChild(std::move(moved));
    moving_ = false;
    // The newcomer may be a panel that has to be hidden, or the one at the active index.
    ApplyActive();
}

int ElementTabSet::GetNumTabs() { return Container("tabs")->GetNumChildren(); }

void ElementTabSet::ApplyActive() {
    Element* tabs = Container("tabs");
    Element* panels = Container("panels");
    for (int i = 0; i < tabs->GetNumChildren(); ++i)
        tabs->GetChild(i)->SetPseudoClass("selected", i == active_tab_);
    for (int i = 0; i < panels->GetNumChildren(); ++i) {
        Element* panel = panels->GetChild(i);
        panel->SetPseudoClass("selected", i == active_tab_);
        // This method owns the panels' display property: inactive panels get "none", and removing
        // it from the active one lets the style sheet decide again. A display set on a panel by
        // other code does not last.
        if (i == active_tab_)
            panel->RemoveProperty(PropertyId::Display);
        else
            panel->SetProperty(PropertyId::Display, Property(Style::Display::None));
    }
}

void ElementTabSet::SetActiveTab(int tab_index) {
    // An index outside the tabs, or the one already active, changes nothing and sends no event.
    if (tab_index < 0 || tab_index >= GetNumTabs() || tab_index == active_tab_)
        return;
    active_tab_ = tab_index;
    ApplyActive();
    Dictionary parameters;
    parameters["tab_index"] = Variant(tab_index);
    // Sent after ApplyActive, so handlers see the new panel already shown.
    DispatchEvent(EventId::Tabchange, parameters);
}

void ElementTabSet::SetTab(int tab_index, const String& rml) {
    Element* tabs = Container("tabs");
    ElementPtr tab(new Element("tab"));
    tab->SetInnerRML(rml);
    // An index in range replaces that tab; any other, negative ones included, appends. The active
    // index stays as it was, and ApplyActive marks whichever tab now holds it.
    if (tab_index >= 0 && tab_index < tabs->GetNumChildren())
        ElementPtr old = tabs->ReplaceChild(std::move(tab), tabs->GetChild(tab_index));
    else
        tabs->AppendChild(std::move(tab));
    ApplyActive();
}

void ElementTabSet::SetPanel(int tab_index, const String& rml) {
    Element* panels = Container("panels");
    ElementPtr panel(new Element("panel"));
    panel->SetInnerRML(rml);
    // Follows the same rule as SetTab and does not fill gaps: index 5 in a set with two panels
    // makes the third one, at index 2.
    if (tab_index >= 0 && tab_index < panels->GetNumChildren())
        ElementPtr old = panels->ReplaceChild(std::move(panel), panels->GetChild(tab_index));
    else
        panels->AppendChild(std::move(panel));
    ApplyActive();
}

void ElementTabSet::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    if (event.GetId() != EventId::Click)
        return;
    Element* tabs = Container("tabs");
    // Climbs from the clicked element to the direct child of the tabs container, so a click on
    // content inside a tab selects it. A click in a panel meets no such child and ends at the set
    // itself.
    for (Element* e = event.GetTargetElement(); e && e != this; e = e->GetParentNode()) {
        if (e->GetParentNode() == tabs) {
            for (int i = 0; i < tabs->GetNumChildren(); ++i)
                if (tabs->GetChild(i) == e)
                    SetActiveTab(i);
            return;
        }
    }
}

namespace {
// How many images hold each source's texture. The engine is single-threaded, so a
// plain map will do.
std::unordered_map<String, int>& ImageSourceUsers() {
    // Allocated once and never destroyed, so an image torn down while the program exits can still
    // reach the map.
    static auto* users = new std::unordered_map<String, int>();
    return *users;
}
} // namespace

ElementImage::~ElementImage() { DropTexture(); }

// Gives up this image's share of its source. With two images on one source the first drop takes
// the count from 2 to 1 and leaves the texture alone; the second erases the entry and queues the
// release. texture_ is reset last because its source is the key until then.
void ElementImage::DropTexture() {
    if (!texture_)
        return;
    auto& users = ImageSourceUsers();
    if (auto it = users.find(texture_.GetSource()); it != users.end() && --it->second <= 0) {
        users.erase(it);
        detail::QueueSourceRelease(texture_.GetSource());
    }
    texture_ = Texture();
}

// Sets the texture on first use, not when src is assigned. The count is raised under the same
// GetSource key that DropTexture lowers it by; the two have to agree or the source would be
// released too early or not at all.
const Texture& ElementImage::GetTexture() {
    if (!texture_) {
        const String src = GetAttribute<String>("src", "");
        if (src.empty())
            return texture_;
        ElementDocument* document = GetOwnerDocument();
        texture_.Set(src, document ? document->GetSourceURL() : String());
        ++ImageSourceUsers()[texture_.GetSource()];
    }
    // Read on every call, so a size that changes after the texture was set still leads to a new
    // layout.
    SetTextureDimensions(texture_.GetDimensions());
    return texture_;
}

String ElementImage::GetResolvedSource() const {
    const String src = GetAttribute<String>("src", "");
    // A source starting with '?' is returned as it stands and not joined to the document's path.
    // The same goes for an empty one, or when there is no document or system interface.
    if (src.empty() || src[0] == '?')
        return src;
    ElementDocument* document = GetOwnerDocument();
    SystemInterface* system = GetSystemInterface();
    if (!document || !system)
        return src;
    String joined;
    system->JoinPath(joined, document->GetSourceURL(), src);
    return joined;
}

void ElementImage::SetTextureDimensions(Vector2i dimensions) {
    if (dimensions == texture_dimensions_)
        return;
    texture_dimensions_ = dimensions;
    detail::BumpLayoutGeneration();
}

bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    // The fallback of -1 marks a missing attribute, so a negative width or height is treated as
    // not given.
    const float w = ParseNumber(GetAttribute("width"), -1.0f);
    const float h = ParseNumber(GetAttribute("height"), -1.0f);
    const Vector2f texture{static_cast<float>(texture_dimensions_.x), static_cast<float>(texture_dimensions_.y)};
    dimensions = texture;
    if (w >= 0.0f)
        dimensions.x = w;
    if (h >= 0.0f)
        dimensions.y = h;
    // One attribute alone scales the texture's other side with it.
    if (w >= 0.0f && h < 0.0f && texture.x > 0.0f)
        dimensions.y = w * texture.y / texture.x;
    // For a 400 by 200 texture, width 100 alone gives height 50 and height 50 alone gives width
    // 100, with ratio 2 either way. While the texture size is still zero the other side stays 0.
    if (h >= 0.0f && w < 0.0f && texture.y > 0.0f)
        dimensions.x = h * texture.x / texture.y;
    ratio = dimensions.y > 0.0f ? dimensions.x / dimensions.y : 0.0f;
    return true;
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    for (const auto& entry : changed) {
        // The attribute already holds the new source here, but DropTexture goes by the source
        // stored in the texture, so the old one is given up. The next GetTexture call sets the new
        // one.
        if (entry.first == "src") {
            // A new source needs a new texture.
            DropTexture();
            texture_dimensions_ = {};
            detail::BumpLayoutGeneration();
        } else if (entry.first == "width" || entry.first == "height") {
            detail::BumpLayoutGeneration();
        }
    }
}

} // namespace Rml
