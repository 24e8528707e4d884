#include "rml/ElementFormControls.h"

#include "CoreState.h"

#include "rml/Context.h"
#include "rml/ElementDocument.h"
#include "rml/ElementText.h"
#include "rml/FontEngineInterface.h"
#include "rml/Input.h"
#include "rml/SystemInterface.h"

#include <cmath>
#include <cstdio>

namespace Rml {

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int PreviousCodePoint(const String& s, int index) {
    int i = index;
    while (i > 0) {
        --i;
        if (!IsContinuation(s[static_cast<size_t>(i)]))
            break;
    }
    return i;
}

int NextCodePoint(const String& s, int index) {
    int i = index;
    const int n = static_cast<int>(s.size());
    if (i < n)
        ++i;
    while (i < n && IsContinuation(s[static_cast<size_t>(i)]))
        ++i;
    return i;
}

String FormatNumber(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

float ParseNumber(const Variant* v, float fallback) {
    if (!v)
        return fallback;
    if (v->GetType() == Variant::STRING) {
        const String& s = v->Get<String>();
        char* end = nullptr;
        const float f = std::strtof(s.c_str(), &end);
        return end != s.c_str() && std::isfinite(f) ? f : fallback;
    }
    const float f = v->Get<float>(fallback);
    return std::isfinite(f) ? f : fallback;
}

} // namespace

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
    text_node_ = static_cast<ElementText*>(AppendChild(std::move(text), false));
}

ElementFormControlInput::~ElementFormControlInput() = default;

bool ElementFormControlInput::IsDisabled() const { return IsDisabledValue(GetAttribute("disabled")); }

String ElementFormControlInput::GetValue() const { return GetAttribute<String>("value", ""); }

void ElementFormControlInput::SetValue(const String& value) { SetAttribute("value", value); }

void ElementFormControlInput::SetType(const String& type) {
    Type t = Type::Text;
    if (type == "password")
        t = Type::Password;
    else if (type == "range")
        t = Type::Range;
    else if (type == "checkbox")
        t = Type::Checkbox;
    else if (type == "radio")
        t = Type::Radio;
    if (t == type_ && (t != Type::Range || slider_bar_))
        return;
    type_ = t;
    if (slider_bar_) {
        ElementPtr gone = RemoveChild(slider_bar_);
        slider_bar_ = nullptr;
        RemoveProperty(PropertyId::Drag);
    }
    if (type_ == Type::Range) {
        // The bar is placed by percent of the track; pressing or dragging anywhere on
        // the control moves it.
        ElementPtr bar(new Element("sliderbar"));
        slider_bar_ = AppendChild(std::move(bar), false);
        slider_bar_->SetProperty("display", "block");
        slider_bar_->SetProperty("position", "relative");
        SetProperty(PropertyId::Drag, Property(Style::Drag::Drag));
        SetRangeValue(GetRangeValue(), false);
    }
    RefreshText();
}

void ElementFormControlInput::RefreshText() {
    const bool text = type_ == Type::Text || type_ == Type::Password;
    const String value = text ? GetValue() : String();
    String shown;
    if (type_ == Type::Password) {
        for (char c : value)
            if (!IsContinuation(c))
                shown += "\xE2\x80\xA2"; // U+2022 BULLET
    } else {
        shown = value;
    }
    if (shown != display_text_ || text_node_->GetText() != shown) {
        display_text_ = shown;
        text_node_->SetText(shown);
        detail::BumpLayoutGeneration();
    }
    caret_ = std::min(caret_, static_cast<int>(value.size()));
}

void ElementFormControlInput::SetCaretIndex(int index) {
    const String value = GetValue();
    index = std::clamp(index, 0, static_cast<int>(value.size()));
    while (index > 0 && index < static_cast<int>(value.size()) && IsContinuation(value[static_cast<size_t>(index)]))
        --index;
    caret_ = index;
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    for (const auto& [name, value] : changed) {
        if (name == "type") {
            SetType(value.GetType() == Variant::NONE ? String() : value.Get<String>());
        } else if (name == "value") {
            if (type_ == Type::Range && !writing_value_) {
                SetRangeValue(GetRangeValue(), false);
            } else if (!writing_value_) {
                // A value from outside: the caret goes to its end.
                caret_ = static_cast<int>(GetValue().size());
                RefreshText();
            }
        } else if (name == "checked") {
            SetPseudoClass("checked", value.GetType() != Variant::NONE);
        } else if (name == "disabled") {
            SetPseudoClass("disabled", IsDisabled());
        } else if (name == "min" || name == "max" || name == "step") {
            if (type_ == Type::Range)
                SetRangeValue(GetRangeValue(), false);
        }
    }
}

void ElementFormControlInput::EditText(String value, int caret) {
    writing_value_ = true;
    SetAttribute("value", value);
    writing_value_ = false;
    caret_ = caret;
    RefreshText();
    // Keep the caret inside the field when the text is wider than it (against the
    // new text's layout).
    if (Context* context = GetContext())
        context->UpdateLayout();
    if (FontEngineInterface* engine = GetFontEngineInterface()) {
        const Style::ComputedValues& c = GetComputedValues();
        const int size = static_cast<int>(std::lround(std::clamp(GetComputedFontSize(), 0.0f, 4096.0f)));
        if (const FontFaceHandle handle =
                engine->GetFontFaceHandle(c.font_family(), c.font_style(), c.font_weight(), size)) {
            String prefix;
            if (type_ == Type::Password)
                for (int i = 0; i < caret; i = NextCodePoint(value, i))
                    prefix += "\xE2\x80\xA2";
            else
                prefix = value.substr(0, static_cast<size_t>(caret));
            const float x = engine->GetStringWidth(handle, prefix, 0.0f);
            const float width = GetClientWidth();
            if (width > 0 && x - GetScrollLeft() > width)
                SetScrollLeft(x - width);
            else if (x < GetScrollLeft())
                SetScrollLeft(x);
        }
    }
    Dictionary parameters;
    parameters["value"] = Variant(value);
    DispatchEvent(EventId::Change, parameters);
}

float ElementFormControlInput::GetRangeMin() const { return ParseNumber(GetAttribute("min"), 0.0f); }

float ElementFormControlInput::GetRangeMax() const {
    return std::max(GetRangeMin(), ParseNumber(GetAttribute("max"), 100.0f));
}

float ElementFormControlInput::GetRangeStep() const {
    const float step = ParseNumber(GetAttribute("step"), 1.0f);
    return step > 0.0f ? step : 0.0f;
}

float ElementFormControlInput::GetRangeValue() const {
    const float lo = GetRangeMin();
    const float hi = GetRangeMax();
    float v = std::clamp(ParseNumber(GetAttribute("value"), lo), lo, hi);
    if (const float step = GetRangeStep(); step > 0.0f)
        v = std::min(hi, lo + std::round((v - lo) / step) * step);
    return v;
}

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
    if (slider_bar_) {
        const float lo = GetRangeMin();
        const float hi = GetRangeMax();
        const float fraction = hi > lo ? (v - lo) / (hi - lo) : 0.0f;
        slider_bar_->SetProperty("left", FormatNumber(fraction * 100.0f) + "%");
    }
    if (from_user && (v != old || text != old_text)) {
        Dictionary parameters;
        parameters["value"] = Variant(text);
        DispatchEvent(EventId::Change, parameters);
    }
}

void ElementFormControlInput::SetRangeFromPointer(float mouse_x) {
    const float left = GetAbsoluteLeft() + GetClientLeft();
    const float width = GetClientWidth();
    if (width <= 0.0f)
        return;
    const float fraction = std::clamp((mouse_x - left) / width, 0.0f, 1.0f);
    SetRangeValue(GetRangeMin() + fraction * (GetRangeMax() - GetRangeMin()), true);
}

void ElementFormControlInput::SetChecked(bool checked, bool from_user) {
    if (checked == IsChecked())
        return;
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
                if (other && other != this && other->type_ == Type::Radio &&
                    other->GetAttribute<String>("name", "") == name && other->IsChecked())
                    other->RemoveAttribute("checked");
            }
        }
    }
    if (from_user) {
        Dictionary parameters;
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
        event.StopPropagation();
    } else if (id == EventId::Keydown) {
        if (event.GetPhase() != EventPhase::Target || disabled)
            return;
        const int key = event.GetParameter<int>("key_identifier", Input::KI_UNKNOWN);
        if (type_ == Type::Range) {
            if (key == Input::KI_LEFT || key == Input::KI_RIGHT) {
                const float step = GetRangeStep() > 0.0f ? GetRangeStep() : (GetRangeMax() - GetRangeMin()) / 100.0f;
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
            event.StopPropagation();
            return;
        }
        switch (key) {
        case Input::KI_BACK:
            if (caret > 0) {
                const int from = PreviousCodePoint(value, caret);
                value.erase(static_cast<size_t>(from), static_cast<size_t>(caret - from));
                EditText(value, from);
            }
            break;
        case Input::KI_DELETE:
            if (caret < static_cast<int>(value.size())) {
                const int to = NextCodePoint(value, caret);
                value.erase(static_cast<size_t>(caret), static_cast<size_t>(to - caret));
                EditText(value, caret);
            }
            break;
        case Input::KI_LEFT:
            caret_ = PreviousCodePoint(value, caret);
            break;
        case Input::KI_RIGHT:
            caret_ = NextCodePoint(value, caret);
            break;
        case Input::KI_HOME:
            caret_ = 0;
            break;
        case Input::KI_END:
            caret_ = static_cast<int>(value.size());
            break;
        default:
            return;
        }
        // The field keeps the keys it edits with.
        event.StopPropagation();
    }
}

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

void ElementLabel::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    if (event.GetId() != EventId::Click)
        return;
    Element* target = event.GetTargetElement();
    Element* control = GetTarget();
    // A click that started at the control itself has already done its work.
    if (!control || !target || target == control || target->IsDescendantOf(control))
        return;
    control->Click();
}

ElementTabSet::ElementTabSet(const String& tag) : Element(tag) {
    Container("tabs");
    Container("panels");
}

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
    if (moving_ || child->GetParentNode() != this)
        return;
    const String& tag = child->GetTagName();
    if (tag != "tab" && tag != "panel")
        return;
    Element* container = Container(tag == "tab" ? "tabs" : "panels");
    moving_ = true;
    ElementPtr moved = RemoveChild(child);
    container->AppendChild(std::move(moved));
    moving_ = false;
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
        if (i == active_tab_)
            panel->RemoveProperty(PropertyId::Display);
        else
            panel->SetProperty(PropertyId::Display, Property(Style::Display::None));
    }
}

void ElementTabSet::SetActiveTab(int tab_index) {
    if (tab_index < 0 || tab_index >= GetNumTabs() || tab_index == active_tab_)
        return;
    active_tab_ = tab_index;
    ApplyActive();
    Dictionary parameters;
    parameters["tab_index"] = Variant(tab_index);
    DispatchEvent(EventId::Tabchange, parameters);
}

void ElementTabSet::SetTab(int tab_index, const String& rml) {
    Element* tabs = Container("tabs");
    ElementPtr tab(new Element("tab"));
    tab->SetInnerRML(rml);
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
    for (Element* e = event.GetTargetElement(); e && e != this; e = e->GetParentNode()) {
        if (e->GetParentNode() == tabs) {
            for (int i = 0; i < tabs->GetNumChildren(); ++i)
                if (tabs->GetChild(i) == e)
                    SetActiveTab(i);
            return;
        }
    }
}

String ElementImage::GetResolvedSource() const {
    const String src = GetAttribute<String>("src", "");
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
    if (h >= 0.0f && w < 0.0f && texture.y > 0.0f)
        dimensions.x = h * texture.x / texture.y;
    ratio = dimensions.y > 0.0f ? dimensions.x / dimensions.y : 0.0f;
    return true;
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    for (const auto& entry : changed) {
        if (entry.first == "src") {
            // A new source needs a new texture.
            texture_dimensions_ = {};
            detail::BumpLayoutGeneration();
        } else if (entry.first == "width" || entry.first == "height") {
            detail::BumpLayoutGeneration();
        }
    }
}

} // namespace Rml
