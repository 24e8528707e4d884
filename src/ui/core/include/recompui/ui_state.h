// The UI state: ties the UI engine to the renderer through three render hooks. The
// init hook (graphics thread) builds the engine, its "main" context, the fonts, the
// built-in menus and the prompt; the draw hook (present thread, once per presented
// frame) replays queued input, delivers the shown contexts' updates and draws them
// over the game image; the deinit hook (or shutdown, whichever runs first) tears it
// all down once.
//
// Threads and locks: the draw hook holds ui_state_mutex for the whole frame and does
// only the input pass when nothing is shown. The main thread may take the lock too
// (launcher callbacks, full-screen toggles, dropped files), so no thread holding it
// ever waits for the main thread. Lock order: ui_state_mutex before the prompt's
// mutex and before a context's mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <rml/Event.h>

namespace ruzid {
struct RenderInterface;
struct RenderDevice;
struct RenderCommandList;
struct RenderFramebuffer;
} // namespace ruzid

namespace Rml {
class Element;
class ElementDocument;
} // namespace Rml

namespace recompui {

// Registers the three hooks with the renderer. Called once, before the renderer is
// set up.
void set_render_hooks();
void init_hook(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);
void draw_hook(ruzid::RenderCommandList* command_list, ruzid::RenderFramebuffer* framebuffer);
void deinit_hook();
// The same teardown as deinit_hook; the second of the two finds nothing to do.
void shutdown();

using EventHandler = void (*)(const std::string& param, Rml::Event& event);

class UiEventListener final : public Rml::EventListener {
public:
    UiEventListener(EventHandler handler, std::string param) : handler(handler), param(std::move(param)) {}
    void ProcessEvent(Rml::Event& event) override { handler(param, event); }

private:
    EventHandler handler;
    std::string param;
};

// Binds RML event attributes ("name" or "name:argument") to registered handlers.
class UiEventListenerInstancer final : public Rml::EventListenerInstancer {
public:
    UiEventListenerInstancer();
    // A shared listener per attribute value; null for an unregistered name. The
    // handler receives the part of the value from the first ':' on.
    Rml::EventListener* InstanceEventListener(const std::string& value, Rml::Element* element) override;
    // The first registration of a name stays.
    void register_event(const std::string& name, EventHandler handler);

private:
    std::unordered_map<std::string, EventHandler> handlers;
    std::unordered_map<std::string, UiEventListener> listeners;
};

void register_event(UiEventListenerInstancer& instancer, const std::string& name, EventHandler handler);

// Images for the engine's image sources (see ui_renderer.h). These take no lock and
// need the UI state to exist.
void queue_image_from_bytes_file(const std::string& source, const std::vector<char>& bytes);
void queue_image_from_bytes_rgba32(const std::string& source, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height);
// Reads the whole file (an unreadable one queues no bytes) under the path's text.
void queue_image_from_file(const std::filesystem::path& path);
// Releases the texture loaded from the source, through the engine's deferred release.
void release_image(const std::string& source);

// The game window's size in pixels (0 x 0 without a window).
void get_window_size(int& width, int& height);

// The device mode of the input pass.
bool get_cont_active();
void set_cont_active(bool active);
// Makes the mouse the active device at once. With ui_state_mutex held.
void activate_mouse();

} // namespace recompui

namespace RecompRml {

// The engine's tab order under the application's names (one algorithm): 0 the
// element takes focus, 1 maybe its children, 2 neither.
int CanFocusElement(Rml::Element* element);
Rml::Element* SearchFocusSubtree(Rml::Element* element, bool forward);
Rml::Element* FindNextTabElement(Rml::Element* current, bool forward);

} // namespace RecompRml

namespace recompui {

// Helpers of the focus update.
bool can_focus(Rml::Element* element);
// The element a label stands for (the element itself when it is no label).
Rml::Element* get_target(Rml::ElementDocument* document, Rml::Element* element);
// The first "autofocus" element in tab order from start, else the first focusable
// element, else null.
Rml::Element* find_autofocus_element(Rml::Element* start);

} // namespace recompui
