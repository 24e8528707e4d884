// Mouse capture and cursor visibility set by the event pump, on a real window.
#include <SDL.h>
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "test_support/test_display.h"
#include "zaduzudavov/game_status.h"
#include "zorv/input/input.h"

namespace {

bool ui_capturing = false;
bool ui_shown = false;

class CursorTest : public ::testing::Test {
protected:
    // SDL's video subsystem comes up once per process, on the test display: the
    // cursors are the display driver's (SDL's off-screen fallback has none).
    static void SetUpTestSuite() { ASSERT_TRUE(test_support::start_video_on_test_display()); }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        // Hidden: the cursor and mouse mode are SDL's own state, and a window on screen
        // would take focus and crossing events from the display at times that depend on
        // the machine's load and on other windows there, and SDL acts on those.
        window = SDL_CreateWindow("cursor test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                  SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        zorv::input::reset_input_state();
        input_test::set_default_options();
        zaduzudavov::reset_game_status();
        ui_capturing = false;
        ui_shown = false;
        zorv::input::HostServices services;
        services.is_context_capturing_input = [] { return ui_capturing; };
        services.is_any_context_shown = [] { return ui_shown; };
        zorv::input::set_host_services(services);
    }
    void TearDown() override {
        zorv::input::reset_input_state();
        zorv::input::set_host_services({});
        zaduzudavov::reset_game_status();
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // The pump sets the mouse mode once per event it handles.
    static void pump_one() {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        zorv::input::handle_events();
    }
    static bool relative() { return SDL_GetRelativeMouseMode() == SDL_TRUE; }
    static bool cursor_shown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

    SDL_Window* window = nullptr;
};

TEST_F(CursorTest, MouseIsCapturedOnlyWithSensitivityDuringTheGame) {
    zaduzudavov::set_game_running();
    pump_one();
    EXPECT_FALSE(relative()) << "sensitivity 0 never captures";
    EXPECT_TRUE(cursor_shown());

    zorv::input::set_mouse_sensitivity(40);
    zaduzudavov::reset_game_status();
    pump_one();
    EXPECT_FALSE(relative()) << "not before the game has started";

    zaduzudavov::set_game_running();
    pump_one();
    EXPECT_TRUE(relative());
    EXPECT_FALSE(cursor_shown());

    ui_capturing = true;
    pump_one();
    EXPECT_FALSE(relative()) << "a UI that captures input gets the mouse back";
    EXPECT_TRUE(cursor_shown());

    recompui::set_cursor_visible(false);
    pump_one();
    EXPECT_FALSE(cursor_shown());
}

TEST_F(CursorTest, ArrowComesBackWhenTheUiCloses) {
    SDL_Cursor* const start = SDL_GetCursor();
    pump_one();
    SDL_Cursor* const arrow = SDL_GetCursor();
    EXPECT_NE(arrow, start) << "the system arrow is set once at start";

    SDL_SetCursor(start); // the UI shows a cursor of its own
    pump_one();
    EXPECT_EQ(SDL_GetCursor(), start) << "nothing changes while no UI closes";
    ui_shown = true;
    pump_one();
    EXPECT_EQ(SDL_GetCursor(), start);
    ui_shown = false;
    pump_one();
    EXPECT_EQ(SDL_GetCursor(), arrow) << "the same arrow, made once";
}

} // namespace
