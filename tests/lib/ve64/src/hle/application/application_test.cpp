// The renderer application on the recording fake device: what setup refuses and with
// which code and message, the decisions it takes from the device, what it publishes to
// the renderer's threads, the paused debugger, the developer shortcuts, and end().
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>

#include "gui/ve64_game_editor.h"
#include "hle/ve64_application.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_state.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_texture_cache.h"
#include "test_support/fake_render_device.h"
#include "test_support/no_display.h"

namespace {

using API = VE64::UserConfiguration::GraphicsAPI;
using Result = VE64::Application::SetupResult;

// Runs the application's setup, task handling, shortcuts and shutdown over memory and registers
// that the fixture owns. SetUp only constructs the application; a test first adjusts the fake
// device and the user configuration and then calls setup(0), during which the createInterface hook
// moves the fake device into the interface. Tests that need several setups call SetUp again for a
// new device and application. A derived fixture adds an SDL window, so that events pass through
// the installed filter, also while another thread pushes them during end().
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffer is 8 MiB of zeros. Assigning the same size again clears it in place, so the
        // pointer held by an earlier application still points at live storage until that
        // application is replaced below.
        rdram.assign(0x800000, 0);
        fakeDevice = std::make_unique<test_support::FakeRenderDevice>();
        fakeDevice->swapChainWidth = 640;
        fakeDevice->swapChainHeight = 480;
        VE64::Application::Core core;
        // The window is null unless a derived fixture has created one before calling this SetUp.
        core.window = {window, nullptr};
        core.RDRAM = rdram.data();
        core.MI_INTR_REG = &miInterrupt;
        for (size_t i = 0; i < viRegisters.size(); i++) {
            core.VI_REGS[i] = &viRegisters[i];
        }
        VE64::ApplicationConfiguration config;
        config.detectDataPath = false;
        app = std::make_unique<VE64::Application>(core, config);
        // Stands in for the creation of a real graphics interface. It counts the call even when it
        // then refuses, and it gives the fake device away, so one SetUp serves one successful
        // call. The return type is spelled out because the two returns have different types.
        app->createInterface = [this](API) -> std::unique_ptr<ruzid::RenderInterface> {
            interfacesMade++;
            if (!makeInterface) {
                return nullptr;
            }
            return std::make_unique<test_support::FakeRenderInterface>(std::move(fakeDevice));
        };
    }

    SDL_Window* window = nullptr; // the host's window, when a test makes one
    std::vector<uint8_t> rdram;
    uint32_t miInterrupt = 0;
    std::array<uint32_t, 14> viRegisters{};
    // Null once setup has taken the interface, so a test must change the device's properties
    // before that.
    std::unique_ptr<test_support::FakeRenderDevice> fakeDevice;
    std::unique_ptr<VE64::Application> app;
    // SetUp resets neither this count nor makeInterface, so both carry over when a test calls
    // SetUp again.
    int interfacesMade = 0;
    bool makeInterface = true;
};

TEST_F(ApplicationTest, RefusedGraphicsAPIsReturnTheirCodeWithoutAnInterface) {
    struct Case {
        API api;
        const char* message;
    };
    const Case cases[] = {
        {API::D3D12, "D3D12 is not supported on this platform. Please select a different Graphics API.\n"},
        {API::Metal, "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {static_cast<API>(7), "Unknown Graphics API specified in configuration.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each row starts from a new application, so no choice or error of the row before can
        // remain.
        SetUp();
        app->userConfig.graphicsAPI = c.api;
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Result::InvalidGraphicsAPI);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(interfacesMade, 0);
        EXPECT_EQ(app->renderInterface, nullptr);
    }
}

TEST_F(ApplicationTest, AutomaticResolvesToVulkanAndAMissingInterfaceOrDeviceIsReported) {
    // The configured API is left at its default. The chosen API is expected to be recorded even
    // though no interface comes back.
    makeInterface = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Result::GraphicsAPINotFound);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to initialize graphics API.\n");
    EXPECT_EQ(app->chosenGraphicsAPI, API::Vulkan);

    SetUp();
    // This hook replaces the fixture's, so makeInterface, still false here, is not consulted and
    // setup gets as far as asking for a device.
    app->createInterface = [](API) {
        return std::make_unique<test_support::FakeRenderInterface>(nullptr); // no device
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Result::GraphicsDeviceNotFound);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to find compatible graphics device.\n");
}

TEST_F(ApplicationTest, AFailedPipelineOrSwapChainEndsSetupInsteadOfRunningOnIt) {
    fakeDevice->failPipeline = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Result::GraphicsDeviceNotFound);
    // The message is searched for rather than compared whole, so other lines on the error stream
    // do not fail the test.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to create the renderer's shader pipelines.\n"),
              std::string::npos);

    SetUp();
    // A width of 0 is enough to make the swap chain unusable; the height is still 480.
    fakeDevice->swapChainWidth = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Result::GraphicsDeviceNotFound);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to create a swap chain on the window.\n"),
              std::string::npos);
}

TEST_F(ApplicationTest, AnSampleCountBothTargetsCannotTakeTurnsAntialiasingOff) {
    struct Case {
        VE64::UserConfiguration::Antialiasing asked;
        ruzid::RenderSampleCounts depthCounts;
        VE64::UserConfiguration::Antialiasing kept;
    };
    using AA = VE64::UserConfiguration::Antialiasing;
    // The counts are bit masks in which the bit of value n stands for n samples. A depth mask of
    // 0x7 allows 1, 2 and 4: asking for 8 gives 0x7 & 8 = 0 and falls to None, not to the next
    // lower count, while 4 is kept. A mask of 0x1 refuses 2 as well.
    const Case cases[] = {{AA::MSAA8X, 0x7, AA::None}, {AA::MSAA4X, 0x7, AA::MSAA4X}, {AA::MSAA2X, 0x1, AA::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.asked));
        SetUp();
        // The general mask allows all four counts, which leaves the depth format's own mask to
        // decide each row.
        fakeDevice->sampleCounts = 0xF;
        fakeDevice->formatSampleCounts[VE64::RenderTarget::depthBufferFormat()] = c.depthCounts;
        app->userConfig.antialiasing = c.asked;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(0), Result::Success);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(app->userConfig.antialiasing, c.kept);
    }
}

TEST_F(ApplicationTest, ThreadCountsFollowTheHardwareThreads) {
    // One hardware thread checks the lower bound: a half or a quarter of 1 rounds down to 0, and 1
    // - 2 would wrap around in unsigned arithmetic, yet each count must stay at 1. With 16 threads
    // the expected counts are a half, two fewer and a quarter.
    const VE64::Application::ThreadCounts one = VE64::Application::threadCountsFor(1);
    EXPECT_EQ(one.shaderCompile, 1u);
    EXPECT_EQ(one.shaderUber, 1u);
    EXPECT_EQ(one.textureStream, 1u);
    const VE64::Application::ThreadCounts sixteen = VE64::Application::threadCountsFor(16);
    EXPECT_EQ(sixteen.shaderCompile, 8u);
    EXPECT_EQ(sixteen.shaderUber, 14u);
    EXPECT_EQ(sixteen.textureStream, 4u);
}

TEST_F(ApplicationTest, SetupPublishesConfigurationAndSwapChainAndTheReplacementPoolLimit) {
    // The device reports 3 GiB of its own memory, from which the replacement pool limit checked
    // below must come out as 2 GiB.
    fakeDevice->description.dedicatedVideoMemory = 3ull << 30;
    app->userConfig.developerMode = true;
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Device Name: Fake Device\n"), std::string::npos);
    VE64::SharedQueueResources& shared = *app->sharedQueueResources;
    {
        // Setup has already started the renderer's threads, which share these fields, so they are
        // read under the mutex.
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        EXPECT_EQ(shared.swapChainWidth, 640u);
        EXPECT_EQ(shared.swapChainHeight, 480u);
        EXPECT_TRUE(shared.swapChainSizeChanged);
        EXPECT_TRUE(shared.userConfig.developerMode);
        EXPECT_TRUE(shared.newConfig);
        EXPECT_FALSE(shared.newConfigResetTargets);
    }
    uint64_t used = 0, cached = 0, limit = 0;
    app->textureCache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(limit, 2ull << 30);
    // The state holds a plain pointer to the queue, which must be the very object the application
    // owns.
    EXPECT_EQ(app->state->ext.workloadQueue, app->workloadQueue.get());
    EXPECT_NE(app->state->fullSyncRenderer, nullptr);
}

// The raster co-processor keeps the GBI manager's record for raw RDP command lists, its
// raster commands placed by command id, from the set-up on.
TEST_F(ApplicationTest, SetupGivesTheRDPTheRawRDPRecord) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    const VE64::GBI* rdp = app->state->rdp->rdpGBI;
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->ucode, VE64::GBIUCode::RDP);
    // Comparing addresses shows that the co-processor uses the manager's own record and not a
    // copy.
    EXPECT_EQ(rdp, app->interpreter->gbiManager.getGBIForRDP());
    // The map is indexed by the low six bits of the command byte: 0xF6 & 0x3F = 0x36. The slot at
    // the full byte stays empty, so a lookup that forgets the mask finds no handler.
    EXPECT_NE(rdp->map[0xF6 & 0x3F], nullptr); // fill rectangle
    EXPECT_EQ(rdp->map[0xF6], nullptr);
}

TEST_F(ApplicationTest, APausedDebuggerRaisesBothInterruptsAndInterpretsNothing) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    app->state->debuggerInspector.paused = true;
    // Kept to show that the task was not counted. The list address used below, 0x7FFFF8, leaves 8
    // bytes before the end of the 0x800000 byte buffer, room for a single command, and the zeros
    // there do not end a list.
    const uint64_t lists = app->state->displayListCounter;
    // Past the end of RDRAM: interpreting it would read outside the buffer.
    app->processDisplayLists(rdram.data(), 0x7FFFF8, 0, true);
    EXPECT_EQ(app->state->displayListCounter, lists);
    // A game that waits for its task to finish depends on these bits, so a pause has to raise them
    // although nothing was drawn.
    EXPECT_EQ(miInterrupt & 0x21u, 0x21u); // SP (bit 0) and DP (bit 5)
}

// A setting changed in the developer window stays queued until the workload thread
// has taken the new configuration, then the next task clears it, paused or not.
TEST_F(ApplicationTest, ATaskClearsTheDeveloperSettingFlagOnceTheConfigurationIsTaken) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    // With the debugger paused the tasks below reach the handling of the flag without interpreting
    // the zeroed memory.
    app->state->debuggerInspector.paused = true;
    VE64::SharedQueueResources& shared = *app->sharedQueueResources;
    // Plays the workload thread's part by setting whether the configuration counts as taken. The
    // lock ends with the lambda, because a std::mutex is not recursive and processDisplayLists
    // runs next on this same thread.
    auto publish = [&](bool validated) {
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        shared.newConfig = false; // nothing for the workload thread to take meanwhile
        shared.newConfigValidated = validated;
    };
    app->state->configurationSaveQueued = true;
    // The first task finds the configuration not yet taken and must leave the flag set; the second
    // finds it taken and clears it.
    publish(false);
    app->processDisplayLists(rdram.data(), 0x7FFFF8, 0, true);
    EXPECT_TRUE(app->state->configurationSaveQueued);
    publish(true);
    app->processDisplayLists(rdram.data(), 0x7FFFF8, 0, true);
    EXPECT_FALSE(app->state->configurationSaveQueued);
}

TEST_F(ApplicationTest, DeveloperShortcutsConsumeTheirKeysAndF1TogglesTheInspector) {
    // Developer mode has to be on before setup, and without it F1 would only print an explanation.
    app->userConfig.developerMode = true;
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    auto key = [](SDL_Scancode code) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = code;
        return event;
    };
    SDL_Event f1 = key(SDL_SCANCODE_F1);
    // The filter is called directly here, and true means that the application consumed the key.
    // SDL's own callback has the opposite sense, where 0 drops the event.
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    EXPECT_NE(app->presentQueue->inspector, nullptr);
    EXPECT_TRUE(app->inspectorCreated);
    // Without a window the inspector takes no input, so every other key passes on.
    SDL_Event f5 = key(SDL_SCANCODE_F5);
    EXPECT_FALSE(app->sdlEventFilter(&f5));
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    EXPECT_EQ(app->presentQueue->inspector, nullptr);

    SDL_Event f3 = key(SDL_SCANCODE_F3);
    EXPECT_TRUE(app->sdlEventFilter(&f3));
    EXPECT_TRUE(app->presentQueue->presentFromRDRAM);
    // The inspector is closed again by now, and F4 switches the texture replacements off. With the
    // inspector open, the present test uses the same key to pause the debugger.
    SDL_Event f4 = key(SDL_SCANCODE_F4);
    EXPECT_TRUE(app->sdlEventFilter(&f4));
    EXPECT_FALSE(app->textureCache->textureMap.replacementMapEnabled);
    SDL_Event f2 = key(SDL_SCANCODE_F2);
    EXPECT_TRUE(app->sdlEventFilter(&f2));
    EXPECT_TRUE(app->workloadQueue->developerFlag);
}

TEST_F(ApplicationTest, WithoutDeveloperModeTheInspectorShortcutOnlyExplains) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    // A second capture starts after the setup's output has been discarded, so the comparison sees
    // the shortcut's message alone.
    testing::internal::CaptureStdout();
    app->processDeveloperShortcut(VE64::Application::DeveloperShortcut::Inspector);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
    EXPECT_FALSE(app->inspectorCreated);
}

TEST_F(ApplicationTest, EndStopsTheRenderersThreadsAndReleasesTheDevice) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Result::Success);
    testing::internal::GetCapturedStdout();
    // Without running threads the rest of the test would not show that end() can stop them.
    ASSERT_TRUE(app->workloadQueue->threadsRunning);
    app->end();
    EXPECT_EQ(app->state, nullptr);
    EXPECT_EQ(app->workloadQueue, nullptr);
    EXPECT_EQ(app->presentQueue, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->renderInterface, nullptr);
    // The interpreter and the window live until the application goes.
    EXPECT_NE(app->interpreter, nullptr);
    // The filter test below still reads filterInstalled from this object after end().
    EXPECT_NE(app->appWindow, nullptr);
}

// An application on a real (dummy-driver) SDL window, so its developer event filter
// is installed in SDL as the host's events would meet it.
class ApplicationFilterTest : public ApplicationTest {
protected:
    // The order matters: the dummy driver is selected before SDL starts its video subsystem, which
    // is when a driver is picked, and the window exists before the base SetUp copies its pointer
    // into the core.
    void SetUp() override {
        test_support::selectDummyVideo();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        window = SDL_CreateWindow("filter test", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ApplicationTest::SetUp();
        app->userConfig.developerMode = true;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(0), Result::Success);
        testing::internal::GetCapturedStdout();
        app->appWindow->sdlCheckFilterInstallation(); // as the first screen update does
        ASSERT_TRUE(app->appWindow->filterInstalled);
    }
    void TearDown() override {
        // The application goes first, while its window and SDL still exist. Clearing the filter
        // afterwards also covers a test that stopped before calling end().
        app.reset();
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    static SDL_Event key(SDL_Scancode code) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = code;
        return event;
    }
};

// The filter goes before what it reads: once end() has run, a shortcut key is the
// host's again (SDL keeps the event), and the previous filter is back.
TEST_F(ApplicationFilterTest, EndRemovesTheEventFilterBeforeTearingDown) {
    SDL_Event f2 = key(SDL_SCANCODE_F2);
    // SDL_PushEvent returns 0 when the filter drops the event and 1 when the event enters the
    // queue, so the return value alone tells who got the key.
    EXPECT_EQ(SDL_PushEvent(&f2), 0); // consumed by the shortcut
    app->end();
    SDL_EventFilter installed = nullptr;
    void* data = nullptr;
    // No filter was set before the application's, so having the previous one back means that SDL
    // reports none.
    EXPECT_EQ(SDL_GetEventFilter(&installed, &data), SDL_FALSE);
    EXPECT_FALSE(app->appWindow->filterInstalled);
    EXPECT_EQ(SDL_PushEvent(&f2), 1); // queued for the host
    // The key pushed last is really in the queue and would otherwise stay there for later readers.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Events keep arriving from another thread while the application ends; under the
// sanitizers no event may reach the queues or the state as they are destroyed.
TEST_F(ApplicationFilterTest, EventsPushedWhileTheApplicationEndsTouchNothingDestroyed) {
    std::mutex mutex;
    std::condition_variable progress;
    uint64_t pushed = 0;
    std::atomic<bool> stop{false};
    // Pushes the two keys in turn until told to stop. SDL calls the event filter on the pushing
    // thread, so the application's filter runs here while the main thread is inside end().
    std::thread pusher([&] {
        // A shortcut (the workload queue's flag) and a key the inspector path looks at.
        SDL_Event keys[2] = {key(SDL_SCANCODE_F2), key(SDL_SCANCODE_F5)};
        for (uint64_t i = 0; !stop.load(); i++) {
            SDL_PushEvent(&keys[i % 2]);
            // Once the filter is gone the events pile up in SDL's queue, so it is emptied after
            // every 64th push, at i = 63, 127 and so on, before it can fill.
            if (i % 64 == 63) {
                SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            }
            // The count changes under the mutex that the waiting side holds while testing it, so
            // no wake-up is missed.
            std::lock_guard<std::mutex> lock(mutex);
            pushed = i + 1;
            progress.notify_all();
        }
    });
    // Waits until at least count events have been pushed and returns false after 30 seconds
    // instead of hanging.
    auto waitFor = [&](uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return progress.wait_for(lock, std::chrono::seconds(30), [&] { return pushed >= count; });
    };
    // The waits are EXPECTs, not ASSERTs: leaving the test early would destroy a thread that has
    // not been joined, which terminates the process.
    EXPECT_TRUE(waitFor(200));
    app->end();
    uint64_t atEnd = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        atEnd = pushed;
    }
    // With 950 events pushed when end() returns, this waits for 1150, so pushing is known to have
    // gone on well past the teardown.
    EXPECT_TRUE(waitFor(atEnd + 200));
    stop = true;
    pusher.join();
    // The pusher has been joined, so nothing refills the queue after this, and the last push shows
    // that F2 now reaches the host.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event f2 = key(SDL_SCANCODE_F2);
    EXPECT_EQ(SDL_PushEvent(&f2), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

} // namespace
