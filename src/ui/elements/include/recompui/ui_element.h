// Element: one UI element per engine node, the base of every widget. It builds its node
// in the open context's document (or wraps an existing node), keeps its children (which
// its context owns), turns engine events into recompui Events for its own
// process_event and for the mod callbacks registered on it, switches shared Styles on
// and off by style name, and hands a disabled state down its subtree.
// Threads: only the thread that has the element's context open; event dispatch and the
// context's update pass run there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <rml/Element.h>
#include <rml/Event.h>

#include "recompui/ui_event.h"
#include "recompui/ui_style.h"

namespace recompui {

// An element's typed input value; monostate: the element has none.
using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

class Element : public Style, public Rml::EventListener {
public:
    // Builds a node of `tag` in the open context's document (fatal with none open).
    // With a parent the node goes under the parent's node and the element into the
    // parent's children, except under a text-capable parent: there the node stays
    // detached (with a warning), so that the parent's set_text cannot free it.
    Element(Element* parent, uint32_t events_enabled = 0, std::string tag = "div", bool can_set_text = false);
    // Wraps an existing node (a context's root, a custom element's node): owns nothing.
    explicit Element(Rml::Element* node);
    ~Element() override;

    void set_property(Rml::PropertyId property_id, const Rml::Property& property) override;
    bool is_element() const override { return true; }

    // Engine events, at the target and while bubbling.
    void ProcessEvent(Rml::Event& event) override;
    virtual void process_event(const Event& event);
    virtual ElementValue get_element_value() { return std::monostate{}; }
    virtual void set_input_value(const ElementValue& value);
    virtual std::string_view get_type_name() { return "Element"; }

    // Children (owned by the context).
    void add_child(Element* child);
    bool remove_child(ResourceId child);
    void clear_children();
    const std::vector<Element*>& get_children() const { return children; }

    // Events.
    void register_event_listeners(uint32_t events);
    // An event from outside the engine: queued for every mod callback, then
    // process_event.
    void handle_event(const Event& event);
    void register_callback(ContextId context, uint32_t callback, uint32_t userdata);
    // Asks the open context for an Update at its next update pass; nothing without one.
    void queue_update();

    // Style states.
    void add_style(Style* style, std::string_view name);
    void add_style(Style* style, std::initializer_list<std::string_view> names);
    void set_style_enabled(std::string_view name, bool enabled);
    bool is_style_enabled(std::string_view name) const;
    void apply_style(Style* style);
    void apply_styles();

    // Enabled state.
    void set_enabled(bool enabled);
    bool is_enabled() const;
    void propagate_disabled(bool disabled_from_parent);
    void enable_focus();

    // Text, input and attributes.
    void set_text(std::string_view text);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_src(std::string_view src);
    void set_attribute(const std::string& name, const std::string& value);
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }
    uint32_t get_input_value_u32();
    float get_input_value_float();
    double get_input_value_double();

    // Geometry (pixels) and focus.
    float get_absolute_left();
    float get_absolute_top();
    float get_client_left();
    float get_client_top();
    float get_client_width();
    float get_client_height();
    void focus();
    void blur();

    Rml::Element* get_rml_element() const { return base; }
    bool is_shim() const { return shim; }
    bool can_take_text() const { return can_set_text; }

    // For contexts: gives a wrapping element another node, and an empty context's root
    // the ownership of its children and node.
    void rewrap(Rml::Element* node) { base = node; }
    void set_shim(bool is_shim) { shim = is_shim; }

protected:
    Rml::Element* base = nullptr;
    Rml::ElementPtr base_owning;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    // Names are copied, so callers may pass any text.
    std::unordered_set<std::string> style_active_set;
    std::unordered_multimap<std::string, size_t> style_name_index_map;
    std::vector<UICallback> callbacks;
    std::vector<Element*> children;
    std::string id;
    bool shim = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;

private:
    void deliver(const Event& event);
};

// An element value in the forms the mod interface reads (no value: 0). Floating forms
// truncate toward zero, held to the u32 range (NaN gives 0).
uint32_t element_value_u32(const ElementValue& value);
double element_value_double(const ElementValue& value);

// Escapes text for use as inner RML: newline to "<br/>", and the entities of '"', '&',
// '<' and '>'; every other byte as it is.
std::string escape_rml(std::string_view text);

// Engine mouse buttons 0-2 pass; anything else is 3, no button.
int convert_rml_mouse_button(int button);

} // namespace recompui
