// The renderer application's Vulkan instance carries the surface extensions SDL names for
// the host's window, whichever window system it is on. On the test display SDL's Vulkan
// library here offers no Xlib surfaces, so SDL's X11 driver names and uses the XCB
// surface extension, as a Wayland session's driver names its own.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "hle/ve64_application.h"
#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/test_path.h"

namespace application_window_system_test {

class WindowSystemExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        // Read when SDL loads its Vulkan library for the first Vulkan window.
        setenv("SDL_VULKAN_LIBRARY", test_support::test_path(QMR_VULKAN_WITHOUT_XLIB).c_str(), 1);
        setenv("SDL_X11_XCB_LIBRARY", "libX11-xcb.so.1", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "no display: " << SDL_GetError();
        }
        window = SDL_CreateWindow("window system test", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
        unsetenv("SDL_VULKAN_LIBRARY");
        unsetenv("SDL_X11_XCB_LIBRARY");
    }

    SDL_Window* window = nullptr;
};

TEST_F(WindowSystemExtensions, TheInstanceEnablesWhatSdlNamesAndPresentsThroughIt) {
    unsigned count = 0;
    ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) << SDL_GetError();
    std::vector<const char*> names(count);
    ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(window, &count, names.data())) << SDL_GetError();
    const std::vector<std::string> named(names.begin(), names.end());
    ASSERT_THAT(named, ::testing::Contains("VK_KHR_xcb_surface"));
    ASSERT_THAT(named, ::testing::Not(::testing::Contains("VK_KHR_xlib_surface")));

    VE64::Application::Core core;
    core.window = {window, nullptr};
    VE64::ApplicationConfiguration config;
    config.detectDataPath = false;
    VE64::Application app(core, config);
    std::unique_ptr<ruzid::RenderInterface> made = app.createInterface(VE64::UserConfiguration::GraphicsAPI::Vulkan);
    ASSERT_NE(made, nullptr);
    const auto& enabled = static_cast<ruzid::VulkanInterface*>(made.get())->enabledInstanceExtensions;
    for (const std::string& name : named) {
        EXPECT_THAT(enabled, ::testing::Contains(name));
    }

    // SDL makes the window's surface on that instance, so the swap chain gets its images.
    std::unique_ptr<ruzid::RenderDevice> device = made->createDevice("");
    ASSERT_NE(device, nullptr);
    std::unique_ptr<ruzid::RenderCommandQueue> queue = device->createCommandQueue(ruzid::RenderCommandListType::DIRECT);
    ruzid::RenderSwapChainDesc desc;
    desc.renderWindow.window = window;
    desc.format = ruzid::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    std::unique_ptr<ruzid::RenderSwapChain> swapChain = queue->createSwapChain(desc);
    EXPECT_TRUE(swapChain->resize());
}

} // namespace application_window_system_test
