#include "recompui/ui_menus.h"

#include <atomic>
#include <mutex>

namespace recompui {

namespace {

std::atomic<uint32_t> launcher_context{ContextId::none_value};
std::atomic<uint32_t> config_context{ContextId::none_value};

// A menu whose page is an empty context until its document is written.
class EmptyMenu final : public MenuController {
public:
    explicit EmptyMenu(std::atomic<uint32_t>& id) : id(id) {}
    void load_document() override { id.store(create_context().slot_id); }
    void register_events(UiEventListenerInstancer&) override {}
    void make_bindings(Rml::Context*) override {}

private:
    std::atomic<uint32_t>& id;
};

} // namespace

std::unique_ptr<MenuController> create_launcher_menu() { return std::make_unique<EmptyMenu>(launcher_context); }
std::unique_ptr<MenuController> create_config_menu() { return std::make_unique<EmptyMenu>(config_context); }

ContextId get_launcher_context_id() { return ContextId{launcher_context.load()}; }
ContextId get_config_context_id() { return ContextId{config_context.load()}; }
// The mod-configuration page does not exist yet.
ContextId get_config_sub_menu_context_id() { return ContextId::null(); }

} // namespace recompui

namespace zorv::input {

namespace {
std::atomic<bool> cont_or_kb{false};
std::mutex scanned_mutex;
InputField finished_scan;
} // namespace

void config_menu_set_cont_or_kb(bool cont_interacted) { cont_or_kb.store(cont_interacted); }
bool get_config_menu_cont_or_kb() { return cont_or_kb.load(); }

void finish_scanning_input(InputField scanned_field) {
    std::lock_guard lock(scanned_mutex);
    finished_scan = scanned_field;
}

InputField get_finished_scanned_input() {
    std::lock_guard lock(scanned_mutex);
    return finished_scan;
}

} // namespace zorv::input
