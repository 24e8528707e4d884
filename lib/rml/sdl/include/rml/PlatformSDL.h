#pragma once
// The SDL platform layer of the UI engine: a system interface over SDL (time, cursor,
// clipboard, text input) and the translation of SDL events into context input.
// It knows SDL and the engine's public interfaces, nothing of the application.
// Thread contract: everything here runs on the thread that owns the SDL window and
// drives the engine (SDL's video calls must stay on that thread); GetKeyModifierState
// reads SDL's keyboard state, which that thread's event pump updates.

#include "rml/Input.h"
#include "rml/SystemInterface.h"

#include <SDL.h>

namespace Rml {

class SystemInterface_SDL final : public SystemInterface {
public:
    SystemInterface_SDL();
    ~SystemInterface_SDL() override;
    SystemInterface_SDL(const SystemInterface_SDL&) = delete;
    SystemInterface_SDL& operator=(const SystemInterface_SDL&) = delete;

    // The window text input rectangles refer to; may be null.
    void SetWindow(SDL_Window* window) { window_ = window; }

    // Seconds since construction.
    double GetElapsedTime() override;
    // "pointer" (hand), "text" (I-beam), "move" (four arrows); anything else, the arrow.
    void SetMouseCursor(const String& cursor_name) override;
    void SetClipboardText(const String& text) override;
    void GetClipboardText(String& text) override;
    void ActivateKeyboard(Vector2f caret_position, float line_height) override;
    void DeactivateKeyboard() override;

private:
    SDL_Window* window_ = nullptr;
    Uint64 start_counter_ = 0;
    // Created on first use: cursors need the video subsystem.
    SDL_Cursor* cursor_default_ = nullptr;
    SDL_Cursor* cursor_pointer_ = nullptr;
    SDL_Cursor* cursor_text_ = nullptr;
    SDL_Cursor* cursor_move_ = nullptr;
};

} // namespace Rml

namespace RmlSDL {

// SDL key code to key identifier; KI_UNKNOWN for keys without one.
Rml::Input::KeyIdentifier ConvertKey(int sdl_keycode);
// SDL mouse button to button index: left 0, right 1, middle 2, any other 3.
int ConvertMouseButton(int sdl_button);
// The Rml::Input::KeyModifier flags of SDL's current modifier state.
int GetKeyModifierState();

// Hands one SDL event to a context: pointer motion, buttons, the wheel (downwards
// positive), key presses and releases (Return and keypad Enter also give the text
// "\n"), text input, the pointer leaving the window and window size changes.
// Controller, user and other events are ignored. Returns the context's answer, or
// true for events it was not given.
// A template over the context type so that the translation can be checked against a
// recording stand-in; applications pass an Rml::Context*.
template <typename ContextType> bool InputEventHandler(ContextType* context, SDL_Event& ev) {
    if (context == nullptr)
        return true;
    switch (ev.type) {
    case SDL_MOUSEMOTION:
        return context->ProcessMouseMove(ev.motion.x, ev.motion.y, GetKeyModifierState());
    case SDL_MOUSEBUTTONDOWN:
        return context->ProcessMouseButtonDown(ConvertMouseButton(ev.button.button), GetKeyModifierState());
    case SDL_MOUSEBUTTONUP:
        return context->ProcessMouseButtonUp(ConvertMouseButton(ev.button.button), GetKeyModifierState());
    case SDL_MOUSEWHEEL:
        return context->ProcessMouseWheel(static_cast<float>(-ev.wheel.y), GetKeyModifierState());
    case SDL_KEYDOWN: {
        const Rml::Input::KeyIdentifier key = ConvertKey(ev.key.keysym.sym);
        bool result = context->ProcessKeyDown(key, GetKeyModifierState());
        // Return gives no text event of its own, but text fields take it as a line end.
        if (key == Rml::Input::KI_RETURN || key == Rml::Input::KI_NUMPADENTER)
            result &= context->ProcessTextInput("\n");
        return result;
    }
    case SDL_KEYUP:
        return context->ProcessKeyUp(ConvertKey(ev.key.keysym.sym), GetKeyModifierState());
    case SDL_TEXTINPUT:
        return context->ProcessTextInput(Rml::String(ev.text.text));
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
            context->ProcessMouseLeave();
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            context->SetDimensions(Rml::Vector2i(ev.window.data1, ev.window.data2));
            return true;
        default:
            return true;
        }
    default:
        return true;
    }
}

} // namespace RmlSDL
