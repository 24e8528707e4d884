// The widgets' tests: a context with its own document, a manual runtime clock, and
// readers of what a widget put on its engine node.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <rml/Context.h>
#include <zaduzudavov/timers.h>

#include "recompui/ui_element.h"
#include "support/ui_fixture.h"

namespace ui_test {

class WidgetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        zaduzudavov::set_time_source(&clock);
        context = recompui::create_context();
        context.open();
    }
    void TearDown() override {
        UiTest::TearDown();
        zaduzudavov::set_time_source(nullptr);
    }

    recompui::Element* root() { return context.get_root_element(); }
    // One update pass of the context: queued updates, then queued texts.
    void update_pass() { context.process_updates(); }
    Rml::Element* focused() { return main_context->GetFocusElement(); }

    recompui::ContextId context;
    zaduzudavov::ManualClock clock;
};

inline const Rml::Property* local(recompui::Element* element, Rml::PropertyId id) {
    return element->get_rml_element()->GetLocalProperty(id);
}

inline std::optional<Rml::Colourb> colour(recompui::Element* element, Rml::PropertyId id) {
    const Rml::Property* property = local(element, id);
    return property ? std::optional(property->Get<Rml::Colourb>()) : std::nullopt;
}

inline Rml::Colourb rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Rml::Colourb(r, g, b, a); }

inline std::string cursor(recompui::Element* element) {
    const Rml::Property* property = local(element, Rml::PropertyId::Cursor);
    return property ? property->Get<Rml::String>() : "unset";
}

// The focus keyword: 1 focusable (auto), 0 not (none), -1 never set.
inline int focus_keyword(recompui::Element* element) {
    const Rml::Property* property = local(element, Rml::PropertyId::Focus);
    return property ? property->Get<int>() : -1;
}

inline std::string text_of(recompui::Element* element) { return element->get_rml_element()->GetInnerRML(); }

} // namespace ui_test
