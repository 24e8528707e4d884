/*
 * Runs the life of the UI inside the renderer's hooks. One hook builds the single UI state
 * (interfaces, engine, fonts, menus), another runs input, updates the shown contexts and draws
 * them each frame, and the last tears everything down. The state lives in one file-level pointer
 * that the frame and teardown code use under the UI state lock. Images can be queued only while
 * that state exists, so those calls belong between the first hook and the last.
 */
#include <fstream>
#include <iterator>
#include <mutex>

#include <rml/Context.h>
#include <rml/Core.h>
#include <rml/Debugger.h>
#include <rml/Factory.h>
#include <rml/FontEngineInterface.h>
#include <rml/Texture.h>

#include "recompui/recompui.h"
#include "recompui/ui_color_hack.h"
#include "recompui/ui_custom_elements.h"
#include "recompui/ui_prompt.h"
#include "ruzid/render_interface.h"
#include "ui_state_impl.h"
#include "zorv/config/settings.h"
#include "zorv/renderer/render_hooks.h"
#include "zorv/runtime/window.h"

namespace recompui {

namespace {

std::unique_ptr<UIState> ui_state;

struct FontFace {
    const char* file;
    bool fallback;
};
// Only the emoji face is a fallback, which the engine consults for characters the chosen face
// lacks.
constexpr FontFace font_faces[] = {
    {"LatoLatin-Regular.ttf", false},    {"LatoLatin-Italic.ttf", false}, {"LatoLatin-Bold.ttf", false},
    {"LatoLatin-BoldItalic.ttf", false}, {"NotoEmoji-Regular.ttf", true}, {"promptfont/promptfont.ttf", false},
};

std::string asset(const char* name) { return zorv::runtime::get_asset_path(name).string(); }

// Shows a context the way show_context does, with the caller's open context closed
// around it. A context whose document did not load was reported when it was made.
void show_from_hook(ContextId id) {
    if (!id.is_null() && id.get_document() != nullptr)
        show_context(id, "");
}

} // namespace

namespace detail {
UIState* get_ui_state() { return ui_state.get(); }
} // namespace detail

UiEventListenerInstancer::UiEventListenerInstancer() {
    handlers.max_load_factor(1.0f);
    listeners.max_load_factor(1.0f);
}

// Listeners are cached by the whole attribute value, so elements with equal values share one. For
// "open:3" the handler name is "open" and the parameter ":3", colon included; without a colon the
// parameter is empty. An unknown name gives null and is not cached, so it can still resolve once
// registered.
Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const std::string& value, Rml::Element*) {
    if (const auto found = listeners.find(value); found != listeners.end())
        return &found->second;
    const size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const auto handler = handlers.find(name);
    if (handler == handlers.end())
        return nullptr;
    const std::string param = colon == std::string::npos ? std::string() : value.substr(colon);
    return &listeners.try_emplace(value, handler->second, param).first->second;
}

void UiEventListenerInstancer::register_event(const std::string& name, EventHandler handler) {
    // The first handler registered under a name stays; a later one with the same name is ignored.
    handlers.try_emplace(name, handler);
}

void register_event(UiEventListenerInstancer& instancer, const std::string& name, EventHandler handler) {
    instancer.register_event(name, handler);
}

UIState::UIState(SDL_Window* window, ruzid::RenderInterface* ri, ruzid::RenderDevice* device) {
    // The launcher first, then the configuration menu, in every step below.
    const Menus& installed = get_menus();
    for (auto create : {installed.create_launcher_menu, installed.create_config_menu}) {
        if (create)
            menus.push_back(create());
    }
    system_interface = std::make_unique<Rml::SystemInterface_SDL>();
    system_interface->SetWindow(window);
    render_interface.init(ri, device);
    // Handler names must be known before a document loads, because listeners are looked up while
    // its markup is parsed.
    for (const auto& menu : menus)
        menu->register_events(event_listener_instancer);
    // The engine takes its system and render interfaces at initialisation, so both are installed
    // first.
    Rml::SetSystemInterface(system_interface.get());
    Rml::SetRenderInterface(render_interface.get_rml_interface());
    Rml::Factory::RegisterEventListenerInstancer(&event_listener_instancer);
    register_custom_elements();
    Rml::Initialise();
    // The colour parser it alters is registered by the initialisation.
    apply_color_hack();
    int width = 0;
    int height = 0;
    get_window_size(width, height);
    context = Rml::CreateContext("main", Rml::Vector2i{width, height});
    // Data bindings have to exist in the context before the documents that refer to them load,
    // which happens later in create_menus.
    for (const auto& menu : menus)
        menu->make_bindings(context);
    Rml::Debugger::Initialise(context);
    for (const FontFace& face : font_faces)
        Rml::LoadFontFace(asset(face.file), face.fallback);
}

UIState::~UIState() = default;

void UIState::create_menus() {
    init_styling(zorv::runtime::get_asset_path("recomp.rcss"));
    for (const auto& menu : menus)
        menu->load_document();
    init_prompt_context();
}

void set_render_hooks() {
    static std::once_flag registered;
    std::call_once(registered, [] { zorv::renderer::add_hook(init_hook, draw_hook, deinit_hook); });
}

void init_hook(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device) {
    // The old state is destroyed before the new one is built, so two never share the engine. Menus
    // are created only after the pointer is set, since code reached from them may look the state
    // up.
    ui_state.reset();
    ui_state = std::make_unique<UIState>(zorv::runtime::get_window(), render_interface, device);
    ui_state->create_menus();
}

void draw_hook(ruzid::RenderCommandList* command_list, ruzid::RenderFramebuffer* framebuffer) {
    static int last_background_mode = 2;
    const int background_mode = static_cast<int>(zorv::input::get_background_input_mode());
    // The hint changes only when the mode does. Mode 0 sets "1", any other sets "0"; as the
    // remembered value starts at 2, a first mode of 0 sets it on the first frame.
    if (background_mode != last_background_mode) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, background_mode == 0 ? "1" : "0");
        last_background_mode = background_mode;
    }

    if (ui_state == nullptr)
        return;
    // Until the game starts, a frame with no context shown brings the launcher back.
    if (!is_any_context_shown() && !detail::game_started())
        show_from_hook(get_launcher_context_id());

    detail::UiStateLock lock;
    UIState& state = *ui_state;
    // Input runs even with nothing shown, and before the shown list is read.
    state.input_pass();
    detail::refresh_shown_flags();
    if (detail::shown_contexts().empty())
        return;

    // Copied: an update may show or hide a context.
    const std::vector<ContextDetails> shown = detail::shown_contexts();
    for (const ContextDetails& details : shown) {
        details.context.open();
        details.context.process_updates();
        details.context.close();
    }
    const int width = static_cast<int>(framebuffer->getWidth());
    const int height = static_cast<int>(framebuffer->getHeight());
    // Scales dp to a 1080-pixel-high layout: a height of 1440 gives about 1.33 pixels per dp, 720
    // gives about 0.67.
    state.context->SetDensityIndependentPixelRatio(static_cast<float>(height) / 1080.0f);
    state.render_interface.start(command_list, width, height);
    if (width != state.last_width || height != state.last_height) {
        state.context->SetDimensions(Rml::Vector2i{width, height});
        state.last_width = width;
        state.last_height = height;
    }
    // Done before Update so that the marks count in this frame's styles and layout.
    state.mark_covered_windows();
    state.context->Update();
    state.context->Render();
    state.render_interface.end(command_list, framebuffer);
}

void deinit_hook() { shutdown(); }

void shutdown() {
    {
        detail::UiStateLock lock;
        if (ui_state == nullptr)
            return;
    }
    // Runs with the lock released, hence the second check of the state below. Contexts go before
    // the engine that holds their documents.
    destroy_all_contexts();
    detail::UiStateLock lock;
    if (ui_state == nullptr)
        return;
    Rml::Debugger::Shutdown();
    // Also destroys the engine context that the state only points to. The state owns the
    // interfaces the engine calls meanwhile, so it is freed afterwards.
    Rml::Shutdown();
    // The renderer calls this hook once the GPU no longer uses the UI's objects.
    ui_state->render_interface.reset();
    ui_state.reset();
    Rml::SetRenderInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
}

void queue_image_from_bytes_file(const std::string& source, const std::vector<char>& bytes) {
    ui_state->render_interface.queue_image_from_bytes_file(source, bytes);
}

void queue_image_from_bytes_rgba32(const std::string& source, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height) {
    ui_state->render_interface.queue_image_from_bytes_rgba32(source, bytes, width, height);
}

// The path string becomes the image's source name. A file that cannot be opened still queues an
// entry, with no bytes.
void queue_image_from_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes;
    if (file)
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    queue_image_from_bytes_file(path.string(), bytes);
}

void release_image(const std::string& source) { Rml::ReleaseTexture(source); }

// Gives physical pixels, which can exceed the window's logical size on high-density displays, or 0
// by 0 without a window.
void get_window_size(int& width, int& height) {
    width = 0;
    height = 0;
    if (SDL_Window* window = zorv::runtime::get_window())
        SDL_GetWindowSizeInPixels(window, &width, &height);
}

} // namespace recompui
