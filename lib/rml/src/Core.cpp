/*
 * Keeps the process-wide engine state in one lazily created object: the installed system, render
 * and font interfaces, and the contexts it owns. Initialise has to run before CreateContext, while
 * the interface setters also work earlier and Shutdown takes the engine back down. Replacing a
 * font engine or render interface drops the textures tied to the old one. Beside that, three
 * counters record style, layout and paint changes, so a reader can tell that its results are stale
 * by comparing numbers. Nothing is locked, so calls are expected from one thread at a time.
 */
#include "rml/Core.h"

#include "CoreState.h"
#include "TextureDatabase.h"

#include "rml/FontEngineFreeType.h"
#include "rml/FontEngineInterface.h"
#include "rml/Log.h"
#include "rml/StyleSheetProperties.h"

#include <fstream>
#include <sstream>

namespace Rml {

namespace {

struct CoreState {
    SystemInterface* system_interface = nullptr;
    RenderInterface* render_interface = nullptr;
    // Not owned through this pointer: it is either the host's engine or an alias of
    // default_font_engine.
    FontEngineInterface* font_engine = nullptr;
    // The FreeType engine Initialise installs when the host installed none.
    std::unique_ptr<FontEngineFreeType> default_font_engine;
    std::vector<std::unique_ptr<Context>> contexts;
    bool initialised = false;
};

CoreState& State() {
    static CoreState* state = new CoreState(); // never destroyed: exit-time destructors log
    return *state;
}

} // namespace

namespace detail {
// `out` is assigned only at the end, so a failed read leaves the caller's string as it was. An
// empty file succeeds with an empty string.
bool ReadFile(const String& path, String& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad())
        return false;
    out = buffer.str();
    return true;
}
namespace {
// Starts at 1, so a reader whose remembered value is 0 sees a change on its first look.
std::uint64_t style_generation = 1;
}
void BumpStyleGeneration() { ++style_generation; }
std::uint64_t GetStyleGeneration() { return style_generation; }
namespace {
std::uint64_t layout_generation = 1;
std::uint64_t paint_generation = 1;
} // namespace
void BumpLayoutGeneration() { ++layout_generation; }
void BumpPaintGeneration() { ++paint_generation; }
std::uint64_t GetLayoutGeneration() { return layout_generation; }
std::uint64_t GetPaintGeneration() { return paint_generation; }
void PropertyChanged(PropertyId id) {
    const PropertyDefinition* def = StyleSheetSpecification::GetProperty(id);
    // An id without a definition counts as a paint change.
    if (def && def->IsLayoutForced())
        BumpLayoutGeneration();
    else
        BumpPaintGeneration();
}
} // namespace detail

void SetSystemInterface(SystemInterface* system_interface) { State().system_interface = system_interface; }
SystemInterface* GetSystemInterface() { return State().system_interface; }
void SetFontEngineInterface(FontEngineInterface* font_engine) {
    // Atlas textures are cached per engine; a new engine may reuse an old one's address.
    if (font_engine != State().font_engine)
        detail::ReleaseFontTextures();
    State().font_engine = font_engine;
}
FontEngineInterface* GetFontEngineInterface() { return State().font_engine; }

bool LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) {
    FontEngineInterface* engine = State().font_engine;
    if (engine == nullptr) {
        Log::Message(Log::LT_ERROR, "Cannot load font face '%s': no font engine installed", path.c_str());
        return false;
    }
    return engine->LoadFontFace(path, fallback_face, weight);
}
void SetRenderInterface(RenderInterface* render_interface) {
    // Textures belong to the interface that made them.
    if (render_interface != State().render_interface)
        detail::ReleaseAllTextures();
    State().render_interface = render_interface;
}
RenderInterface* GetRenderInterface() { return State().render_interface; }

// Repeated calls do nothing and succeed. A font engine the host installed beforehand is kept, and
// the default is made only when there is none.
bool Initialise() {
    CoreState& s = State();
    if (s.initialised)
        return true;
    StyleSheetSpecification::Initialise();
    if (s.font_engine == nullptr) {
        s.default_font_engine = std::make_unique<FontEngineFreeType>();
        s.font_engine = s.default_font_engine.get();
    }
    s.initialised = true;
    return true;
}

void Shutdown() {
    CoreState& s = State();
    // Contexts go first, while the interfaces and property definitions they may use are still in
    // place.
    s.contexts.clear();
    detail::ReleaseAllTextures();
    // Clear the alias before the default engine is destroyed, or it would dangle. A host's engine
    // stays installed for a later Initialise.
    if (s.default_font_engine && s.font_engine == s.default_font_engine.get())
        s.font_engine = nullptr;
    s.default_font_engine.reset();
    StyleSheetSpecification::Shutdown();
    s.initialised = false;
}

bool IsInitialised() { return State().initialised; }

// The returned pointer stays owned by the list and is valid until RemoveContext or Shutdown.
// Adding further contexts doesn't move it, since the vector holds unique_ptrs.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* /*render_interface*/) {
    CoreState& s = State();
    if (!s.initialised) {
        Log::Message(Log::LT_ERROR, "Cannot create context '%s' before Initialise.", name.c_str());
        return nullptr;
    }
    if (GetContext(name)) {
        Log::Message(Log::LT_WARNING, "A context named '%s' already exists.", name.c_str());
        return nullptr;
    }
    s.contexts.push_back(std::make_unique<Context>(name, dimensions));
    return s.contexts.back().get();
}

Context* GetContext(const String& name) {
    for (auto& c : State().contexts)
        if (c->GetName() == name)
            return c.get();
    return nullptr;
}

Context* GetContext(int index) {
    auto& contexts = State().contexts;
    if (index < 0 || index >= static_cast<int>(contexts.size()))
        return nullptr;
    return contexts[static_cast<size_t>(index)].get();
}

int GetNumContexts() { return static_cast<int>(State().contexts.size()); }

bool RemoveContext(const String& name) {
    auto& contexts = State().contexts;
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
        if ((*it)->GetName() == name) {
            // Destroys the context, and the indices of those after it drop by one.
            contexts.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace Rml
