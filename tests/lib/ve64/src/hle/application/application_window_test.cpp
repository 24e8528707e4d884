// The application window on SDL's dummy video driver: full-screen requests reach the
// main thread once per change, and the developer event filter chains to the filter it
// replaced and is gone once the window is.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>

#include "hle/ve64_application_window.h"
#include "test_support/no_display.h"

namespace {

// Plays the application's side of the window: its filter claims key-down events and lets other
// types through, and developerMode decides whether the window may use a message filter at all.
class Listener final : public VE64::ApplicationWindow::Listener {
public:
    bool usesWindowMessageFilter() override { return developerMode; }
    bool sdlEventFilter(SDL_Event* event) override { return event->type == SDL_KEYDOWN; }
    bool developerMode = true;
};

// Follows SDL's filter convention, where 0 drops an event and 1 keeps it, so a test can switch the
// earlier filter's answer between calls.
int previousVerdict = 1;
int previousCalls = 0;
int previousFilter(void*, SDL_Event*) {
    previousCalls++;
    return previousVerdict;
}

class ApplicationWindowTest : public test_support::NoDisplay {
protected:
    void SetUp() override {
        NoDisplay::SetUp();
        window = SDL_CreateWindow("window test", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        previousCalls = 0;
    }
    // The event filter belongs to SDL and not to the window, so it is cleared here. One test
    // leaves previousFilter installed, and another expects to find no filter.
    void TearDown() override {
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_DestroyWindow(window);
        NoDisplay::TearDown();
    }

    // Queues the work instead of running it, so a test can count requests and choose when they
    // take effect. The lambda captures the fixture, which must outlive the window that holds the
    // dispatcher.
    VE64::MainThreadDispatcher recordingDispatcher() {
        return {[this](std::function<void()> work) { posted.push_back(std::move(work)); }};
    }

    SDL_Window* window = nullptr;
    std::vector<std::function<void()>> posted;
};

TEST_F(ApplicationWindowTest, FullScreenAskedTwiceTogglesOnce) {
    Listener listener;
    VE64::ApplicationWindow appWindow;
    appWindow.setup({window, nullptr}, &listener, 0, recordingDispatcher());
    appWindow.setFullScreen(true);
    appWindow.setFullScreen(true);
    // Nothing posted has run yet, so the repeat has to be recognised from the last request and not
    // from the state of the SDL window.
    EXPECT_EQ(posted.size(), 1u);
    appWindow.setFullScreen(false);
    EXPECT_EQ(posted.size(), 2u);
    for (auto& work : posted) {
        work();
    }
    // Run in order, the work enters full screen and leaves it again. The mask includes the plain
    // SDL_WINDOW_FULLSCREEN bit, so zero rules out both full-screen modes.
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
}

TEST_F(ApplicationWindowTest, TheFilterKeepsTheEarlierVerdictAndLeavesWithTheWindow) {
    // Has to be in place before the window installs its own filter, or there would be nothing to
    // chain to or put back.
    SDL_SetEventFilter(previousFilter, nullptr);
    Listener listener;
    {
        // The inner scope destroys the window object before the filter is read again below, while
        // the SDL window itself lives on.
        VE64::ApplicationWindow appWindow;
        appWindow.setup({window, nullptr}, &listener, 0);
        appWindow.sdlCheckFilterInstallation();
        SDL_EventFilter installed = nullptr;
        void* data = nullptr;
        ASSERT_EQ(SDL_GetEventFilter(&installed, &data), SDL_TRUE);
        EXPECT_EQ(installed, &VE64::ApplicationWindow::sdlEventFilter);

        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        EXPECT_EQ(installed(data, &key), 0); // consumed, whatever the earlier filter says
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        for (int verdict : {0, 1}) {
            SCOPED_TRACE(verdict);
            previousVerdict = verdict;
            EXPECT_EQ(installed(data, &motion), verdict);
        }
        // Both calls come from the two motion events, so the consumed key never reached the
        // earlier filter.
        EXPECT_EQ(previousCalls, 2);
    }
    SDL_EventFilter after = nullptr;
    void* afterData = nullptr;
    ASSERT_EQ(SDL_GetEventFilter(&after, &afterData), SDL_TRUE);
    EXPECT_EQ(after, &previousFilter);
}

TEST_F(ApplicationWindowTest, OutsideDeveloperModeNoFilterIsInstalled) {
    Listener listener;
    listener.developerMode = false;
    VE64::ApplicationWindow appWindow;
    appWindow.setup({window, nullptr}, &listener, 0);
    appWindow.sdlCheckFilterInstallation();
    SDL_EventFilter installed = nullptr;
    void* data = nullptr;
    EXPECT_EQ(SDL_GetEventFilter(&installed, &data), SDL_FALSE);
    EXPECT_FALSE(appWindow.filterInstalled);
}

} // namespace
