// The game window on the test display: SDL start-up, the window and its handle, the
// main thread's pass, and the render threads' cached view of the window.
#include <atomic>
#include <string>
#include <thread>

#include <SDL.h>
#include <SDL_vulkan.h>
#include <gtest/gtest.h>

#include "test_support/test_display.h"
#include "test_support/wait.h"
#include "zorv/runtime/window.h"
#include "zorv/runtime/window_proxy.h"

namespace {

using namespace zorv::runtime;

std::atomic<int> controllers_opened{0};
std::atomic<int> event_passes{0};

class GameWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The window is a Vulkan window on the test display, which SDL's off-screen
        // fallback (taken when the display refuses a connection under load) cannot make.
        ASSERT_TRUE(test_support::start_video_on_test_display());
        set_host_input_hooks({[] { ++controllers_opened; }, [] { ++event_passes; }});
        testing::internal::CaptureStdout();
        EXPECT_EQ(create_gfx(), nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, std::string("SDL Video Driver: ") + SDL_GetCurrentVideoDriver() + "\n");
    }
    static void TearDownTestSuite() {
        destroy_window();
        set_host_input_hooks({});
        SDL_Quit();
    }
    void TearDown() override { destroy_window(); }
};

TEST_F(GameWindow, StartUpOpensSubsystemsAndControllers) {
    EXPECT_EQ(SDL_WasInit(0x3220), 0x3220u);
    EXPECT_EQ(controllers_opened.load(), 1);
    EXPECT_STREQ(SDL_GetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS"), "0");
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "1");
}

TEST_F(GameWindow, HandleCarriesTheVulkanCapableWindow) {
    EXPECT_EQ(get_window(), nullptr);
    const zaduzudavov::renderer::WindowHandle handle = create_window(nullptr, 640, 360);
    SDL_Window* window = get_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(handle.window, window);
    EXPECT_EQ(handle.view, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Quillmoor: Derudevivu");
    const Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    // SDL can name the surface extensions the Vulkan back end needs for it.
    unsigned int count = 0;
    EXPECT_EQ(SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr), SDL_TRUE) << SDL_GetError();
    EXPECT_GE(count, 2u);
}

TEST_F(GameWindow, UpdateRunsQueuedWorkThenEvents) {
    std::atomic<int> order{0};
    int work_at = -1;
    int events_before = event_passes.load();
    std::thread other([&] { dispatch_on_ui_thread([&] { work_at = order++; }); });
    other.join();
    EXPECT_EQ(work_at, -1);
    update_gfx(nullptr);
    EXPECT_EQ(work_at, 0);
    EXPECT_EQ(event_passes.load(), events_before + 1);
}

TEST_F(GameWindow, ProxyOffTheMainThreadIsOneRefreshBehind) {
    create_window(nullptr, 400, 300);
    SDL_Window* window = get_window();
    ASSERT_NE(window, nullptr);
    WindowProxy proxy(window);
    WindowAttributes seen;
    proxy.getWindowAttributes(seen);
    EXPECT_EQ(seen.width, 400);
    EXPECT_EQ(seen.height, 300);

    SDL_SetWindowSize(window, 500, 250);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    auto read_off_main = [&] {
        WindowAttributes out;
        std::thread render([&] { proxy.getWindowAttributes(out); });
        render.join();
        return out;
    };
    WindowAttributes first = read_off_main();
    EXPECT_EQ(first.width, 400); // the cache, and a refresh is now queued
    run_ui_thread_work();
    WindowAttributes second = read_off_main();
    EXPECT_EQ(second.width, width);
    EXPECT_EQ(second.height, height);
    run_ui_thread_work();
}

TEST_F(GameWindow, ProxyConstructedOffTheMainThreadWaitsForIt) {
    create_window(nullptr, 320, 200);
    std::atomic<WindowProxy*> made{nullptr};
    std::thread render([&] { made = new WindowProxy(get_window()); });
    ASSERT_TRUE(test_support::wait_until([&] {
        run_ui_thread_work();
        return made.load() != nullptr;
    })) << "the proxy's construction never ran on the main thread";
    render.join();
    WindowAttributes seen;
    std::thread reader([&] { made.load()->getWindowAttributes(seen); });
    reader.join();
    EXPECT_EQ(seen.width, 320);
    EXPECT_EQ(seen.height, 200);
    delete made.load();
    run_ui_thread_work(); // a refresh queued for a proxy that is gone runs harmlessly
}

TEST_F(GameWindow, FullscreenToggleOffTheMainThreadIsQueued) {
    create_window(nullptr, 320, 200);
    SDL_Window* window = get_window();
    // Hidden, SDL records the mode without waiting on the window system, so the
    // flags show exactly when the toggle ran.
    SDL_HideWindow(window);
    WindowProxy proxy(window);
    std::thread render([&] { proxy.toggleFullscreen(); });
    render.join();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    run_ui_thread_work();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    proxy.toggleFullscreen(); // on the main thread: at once
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
}

} // namespace
