/*
 * Implements moving a Context and adding dependencies, imports, events and callbacks to it.
 * Entries are identified by their index in a vector, and the by-name maps point back to those
 * indexes, so each add method updates both together. Dependencies must be added first, because
 * imports and dependency events are filed under a dependency index.
 */
#include "V64Ivivid/context.h"

#include <utility>

namespace V64Ivivid {

namespace {

// Leaves a freshly constructed value behind, so a moved-from container is definitely empty and not
// merely in some valid state.
template <typename T> T take(T& value) { return std::exchange(value, T{}); }

} // namespace

Context::Context(Context&& other) noexcept { *this = std::move(other); }

// Every container is emptied in the source, so its vectors and maps still agree; the plain flags
// are only copied.
Context& Context::operator=(Context&& other) noexcept {
    // Without this check a self-move could lose the contents.
    if (this == &other) {
        return *this;
    }
    reference_sections = take(other.reference_sections);
    reference_symbols = take(other.reference_symbols);
    reference_symbols_by_name = take(other.reference_symbols_by_name);
    all_reference_sections_relocatable = other.all_reference_sections_relocatable;
    sections = take(other.sections);
    functions = take(other.functions);
    section_functions = take(other.section_functions);
    functions_by_vram = take(other.functions_by_vram);
    section_index_remap = take(other.section_index_remap);
    rom = take(other.rom);
    skip_jal_addend_check = other.skip_jal_addend_check;
    use_lookup_for_all_calls = other.use_lookup_for_all_calls;
    dependencies = take(other.dependencies);
    dependencies_by_name = take(other.dependencies_by_name);
    import_symbols = take(other.import_symbols);
    dependency_events = take(other.dependency_events);
    dependency_events_by_name = take(other.dependency_events_by_name);
    dependency_imports_by_name = take(other.dependency_imports_by_name);
    replacements = take(other.replacements);
    exported_funcs = take(other.exported_funcs);
    callbacks = take(other.callbacks);
    event_symbols = take(other.event_symbols);
    hooks = take(other.hooks);
    trace_mode = other.trace_mode;
    return *this;
}

// Returns false for a known name and changes nothing.
bool Context::add_dependency(const std::string& name) {
    if (dependencies_by_name.contains(name)) {
        return false;
    }
    const size_t index = dependencies.size();
    dependencies.push_back(name);
    dependencies_by_name.emplace(name, index);
    // Both per-dependency map lists must stay as long as dependencies, because they are indexed by
    // dependency without a check.
    dependency_events_by_name.resize(dependencies.size());
    dependency_imports_by_name.resize(dependencies.size());
    return true;
}

// The dependency must already exist. A repeated name points the map at the newest entry.
void Context::add_import_symbol(const std::string& name, size_t dependency_index) {
    const size_t index = import_symbols.size();
    dependency_imports_by_name[dependency_index][name] = index;
    import_symbols.push_back(ImportSymbol{{name, ImportSection, 0, true}, dependency_index});
}

// Finds or adds: a known event returns true with its existing index, and only a bad dependency
// index returns false.
bool Context::add_dependency_event(const std::string& name, size_t dependency_index, size_t& event_index) {
    if (dependency_index >= dependencies.size()) {
        return false;
    }
    auto& by_name = dependency_events_by_name[dependency_index];
    if (const auto found = by_name.find(name); found != by_name.end()) {
        event_index = found->second;
        return true;
    }
    event_index = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    by_name.emplace(name, event_index);
    return true;
}

bool Context::add_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back(Callback{function_index, dependency_event_index});
    return true;
}

void Context::add_event_symbol(const std::string& name) {
    // The index is taken before push_back, so it is the new entry's position.
    const size_t index = event_symbols.size();
    reference_symbols_by_name[name] = SymbolReference{EventSection, index};
    event_symbols.push_back(EventSymbol{{name, EventSection, 0, true}});
}

} // namespace V64Ivivid
