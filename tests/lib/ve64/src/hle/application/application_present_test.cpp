// The whole renderer on a window of the test display: a graphics task in the game's
// microcode fills the console framebuffer, the video interface points at it, and the
// window shows it - read back from the display server - with the developer inspector
// over it while F1 has it open.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include <SDL.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_dialects.h"
#include "gui/ve64_game_editor.h"
#include "hle/ve64_application.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_state.h"
#include "hle/ve64_state_renderer.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_raster_shader_uber.h"
#include "test_support/rdram_fixture.h"
#include "test_support/triangle_frame.h"
#include "test_support/vi_modes.h"

// Last: Xlib's macros (None, Bool...) would clash with the renderer's names.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success // an enumerator of the renderer's set-up results

namespace {

using VE64::DisplayList;

constexpr uint32_t ColorImage = 0x100000;
constexpr uint32_t Width = 320, Height = 240;
constexpr uint32_t ListAt = 0x300000;
constexpr uint32_t TextAt = 0x600000, DataAt = 0x680000, SegmentSize = 0x40;

// The set-up of the whole renderer (the device and every pipeline) costs far more than
// any of these tests, so the tests of one developer mode, which the program reads
// before the set-up, share one application: they come one after the other below. The
// window and console memory last the whole suite; each test writes the microcode and
// lists it draws, and starts with the interrupt and video words cleared (console
// memory is not cleared: the application would see its framebuffer rewritten by the
// processor). An application is passed on only when the test that had it passed and
// left the developer tools as the set-up makes them (closed, the debugger running and
// untinted); a test whose check a picture left over from another could meet asks for
// a fresh one.
class ApplicationPresentTest : public ::testing::Test {
protected:
    struct Shared {
        SDL_Window* window = nullptr;
        test_support::Rdram memory;
        uint32_t miInterrupt = 0;
        uint32_t viRegisters[14] = {};
        // The game's microcode rows, known to the database while the application lives.
        std::unique_ptr<VE64::ScopedTestMicrocodeRows> rows;
        std::unique_ptr<VE64::Application> app;
        bool developerMode = false;
    };

    static void TearDownTestSuite() {
        if (shared == nullptr) {
            return;
        }
        endApplication();
        if (shared->window != nullptr) {
            SDL_DestroyWindow(shared->window);
        }
        shared.reset();
        SDL_Quit();
    }

    void SetUp() override {
        if (shared == nullptr) {
            if (SDL_Init(SDL_INIT_VIDEO) != 0) {
                GTEST_SKIP() << "no display: " << SDL_GetError();
            }
            auto made = std::make_unique<Shared>();
            made->window = SDL_CreateWindow("present test", 0, 0, 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
            if (made->window == nullptr) {
                const std::string error = SDL_GetError();
                SDL_Quit();
                GTEST_SKIP() << "no Vulkan window: " << error;
            }
            shared = std::move(made);
        }
        window = shared->window;
        shared->miInterrupt = 0;
        std::memset(shared->viRegisters, 0, sizeof(shared->viRegisters));
        pump();
    }
    void TearDown() override {
        if (shared == nullptr || shared->app == nullptr) {
            return;
        }
        bool asSetUp = false;
        {
            std::lock_guard<std::recursive_mutex> lock(shared->app->presentQueue->inspectorMutex);
            const VE64::DebuggerInspector& debugger = shared->app->state->debuggerInspector;
            asSetUp =
                shared->app->presentQueue->inspector == nullptr && !debugger.paused && !debugger.viewTransformGroups;
        }
        if (HasFailure() || !asSetUp) {
            endApplication();
        }
    }

    static void endApplication() {
        if (shared->app == nullptr) {
            return;
        }
        shared->app->end();
        shared->app.reset();
        VE64::GBI_EXTENDED::initialize();
        shared->rows.reset();
    }

    // The application in the given developer mode, set up on the window: the one the
    // previous test left when it may be passed on, else a new one.
    void startApplication(bool developerMode, bool fresh = false) {
        if (shared->app != nullptr && (fresh || shared->developerMode != developerMode)) {
            endApplication();
        }
        if (shared->app == nullptr) {
            VE64::Application::Core core;
            core.window = {window, nullptr};
            core.RDRAM = memory().get();
            core.MI_INTR_REG = &shared->miInterrupt;
            for (size_t i = 0; i < 14; i++) {
                core.VI_REGS[i] = &shared->viRegisters[i];
            }
            VE64::ApplicationConfiguration config;
            config.detectDataPath = false;
            shared->rows = std::make_unique<VE64::ScopedTestMicrocodeRows>();
            shared->app = std::make_unique<VE64::Application>(core, config);
            shared->app->userConfig.resolution = VE64::UserConfiguration::Resolution::Original;
            shared->app->userConfig.developerMode = developerMode;
            shared->developerMode = developerMode;
            testing::internal::CaptureStdout();
            const VE64::Application::SetupResult result = shared->app->setup(0);
            testing::internal::GetCapturedStdout();
            if (result != VE64::Application::SetupResult::Success) {
                endApplication();
                FAIL() << "the renderer did not set up";
            }
            microcodeKnown = false;
        }
        app = shared->app.get();
    }

    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
    }

    // The window's pixel at (x, y) as the display server holds it: 0xRRGGBB.
    uint32_t windowPixel(int x, int y) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
            ADD_FAILURE() << "not an X11 window";
            return 0;
        }
        XSync(info.info.x11.display, False);
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return 0;
        }
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    void setVI(const VE64::VI& vi) {
        const uint32_t values[14] = {vi.status, vi.origin, vi.width,   vi.intr,    vi.current, vi.burst,   vi.v_sync,
                                     vi.h_sync, vi.leap,   vi.h_start, vi.v_start, vi.v_burst, vi.x_scale, vi.y_scale};
        std::memcpy(shared->viRegisters, values, sizeof(values));
    }

    test_support::Rdram& memory() { return shared->memory; }

    void prepareGreenFrame();
    void prepareTriangleFrame();
    // One game frame shown; `line` makes each retrace a new present.
    void showFrame(int line);
    uint32_t runFramesUntil(int x, int y, bool (*done)(uint32_t));
    uint32_t runFramesKeeping(int x, int y, bool (*keep)(uint32_t));
    uint32_t runFrames(int x, int y, const std::function<bool(uint32_t)>& stop, bool pause);

    static std::unique_ptr<Shared> shared;
    // Whether the application's database knows the game's microcode yet.
    static bool microcodeKnown;
    SDL_Window* window = nullptr;
    VE64::Application* app = nullptr;
};

std::unique_ptr<ApplicationPresentTest::Shared> ApplicationPresentTest::shared;
bool ApplicationPresentTest::microcodeKnown = false;

// Loads the game's microcode and a list that fills the colour image green, and points
// the video interface at it.
void ApplicationPresentTest::prepareGreenFrame() {
    // The game's microcode, known to the database by the hashes of its segments.
    uint8_t* rdram = memory().get();
    for (uint32_t i = 0; i < SegmentSize; i += 4) {
        const uint32_t word = 0x51AB0000u + i;
        std::memcpy(rdram + TextAt + i, &word, 4);
        std::memcpy(rdram + DataAt + i, &word, 4);
    }
    if (!microcodeKnown) {
        shared->rows->add({"game", VE64::GBIUCode::F3DQMR, true, false, false}, SegmentSize,
                          XXH3_64bits(rdram + TextAt, SegmentSize), SegmentSize,
                          XXH3_64bits(rdram + DataAt, SegmentSize));
        microcodeKnown = true;
    }
    const std::vector<DisplayList> list = {
        {0xFF100000u | (Width - 1), ColorImage},         // RGBA16 colour image
        {0xED000000u, (Width * 4) << 12 | (Height * 4)}, // scissor
        {0xEF300000u, 0},                                // fill cycle
        {0xF7000000u, 0x07C107C1u},                      // fill colour: green
        {0xF6000000u | ((Width - 1) * 4) << 12 | ((Height - 1) * 4), 0},
        {0xE9000000u, 0}, // full sync
        {0xB8000000u, 0}, // end
    };
    std::memcpy(rdram + ListAt, list.data(), list.size() * sizeof(DisplayList));
    app->interpreter->loadUCodeGBI(TextAt, DataAt, true);
    ASSERT_NE(app->interpreter->gbi, nullptr);
    setVI(test_support::vi_modes::progressive320());
}

// One frame, as the game and a retrace would bring it, shown before the next.
void ApplicationPresentTest::showFrame(int line) {
    app->processDisplayLists(memory().get(), ListAt, 0, true);
    // The picture itself stays the same: a new current line makes each retrace a new
    // present, so that what the inspector draws over it reaches the window.
    shared->viRegisters[4] = uint32_t(line & 1);
    app->updateScreen();
    app->presentQueue->waitForPresentId(app->state->presentId);
    app->presentQueue->waitForIdle();
    pump();
}

// Frames until the window's pixel at (x, y) passes `stop` or the tries run out; the last
// pixel read. The display is shared with other tests' windows, which may cover this one
// for a while, and the display server shows a present a little after it is queued:
// with `pause`, a while between tries.
uint32_t ApplicationPresentTest::runFrames(int x, int y, const std::function<bool(uint32_t)>& stop, bool pause) {
    uint32_t pixel = 0;
    for (int i = 0; i < 30; i++) {
        showFrame(i);
        if (i < 2) {
            continue;
        }
        SDL_RaiseWindow(window);
        pixel = windowPixel(x, y);
        if (stop(pixel)) {
            break;
        }
        if (pause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return pixel;
}

uint32_t ApplicationPresentTest::runFramesUntil(int x, int y, bool (*done)(uint32_t)) {
    return runFrames(x, y, done, true);
}

// The same frames, for a picture that must not change: as long as the pixel keeps
// passing `keep`, the first pixel that fails it, else the last. Each frame's present
// has reached the window before its pixel is read (showFrame waits for it), so a
// change shows at the first frame that carries it; no pause is needed between frames.
uint32_t ApplicationPresentTest::runFramesKeeping(int x, int y, bool (*keep)(uint32_t)) {
    return runFrames(
        x, y, [keep](uint32_t pixel) { return !keep(pixel); }, false);
}

// The green frame with one red triangle over the centre of the picture.
void ApplicationPresentTest::prepareTriangleFrame() {
    prepareGreenFrame();
    const std::vector<DisplayList> list = test_support::triangle_frame::write(memory().get());
    std::memcpy(memory().get() + ListAt, list.data(), list.size() * sizeof(DisplayList));
}

bool isGreen(uint32_t pixel) {
    return (pixel >> 16) <= 0x10u && ((pixel >> 8) & 0xFF) >= 0xF0u && (pixel & 0xFF) <= 0x10u;
}

// A fresh application: the green of another test's frame could still be on the window.
TEST_F(ApplicationPresentTest, AFilledFramebufferReachesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startApplication(false, true));
    prepareGreenFrame();
    app->processDisplayLists(memory().get(), ListAt, 0, true);
    EXPECT_EQ(shared->miInterrupt & 0x21u, 0x21u);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const uint32_t centre = runFramesUntil(w / 2, h / 2, isGreen);
    EXPECT_TRUE(isGreen(centre)) << std::hex << centre;
}

TEST_F(ApplicationPresentTest, WithoutDeveloperModeTheInspectorNeverAppears) {
    ASSERT_NO_FATAL_FAILURE(startApplication(false));
    prepareGreenFrame();
    testing::internal::CaptureStdout();
    app->processDeveloperShortcut(VE64::Application::DeveloperShortcut::Inspector);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    const uint32_t pixel = runFramesUntil(64, 140, isGreen);
    EXPECT_TRUE(isGreen(pixel)) << std::hex << pixel;
}

// The developer window's "Ubershaders Only" switch, set on the workload queue as the
// Render tab's checkbox sets it, keeps the whole frame on the uber pipelines: the full
// synchronisation submits nothing for specialisation, and neither the state's render to
// RAM nor the workload thread draws through a specialised pipeline, even a ready one.
TEST_F(ApplicationPresentTest, UbershadersOnlyKeepsTheFullSynchronisationAndEveryDrawOnTheUberPipelines) {
    ASSERT_NO_FATAL_FAILURE(startApplication(false));
    if (app->rasterShaderCache->shaderCount() != 0) {
        // A cache that has specialised nothing yet, so the first frame could submit.
        ASSERT_NO_FATAL_FAILURE(startApplication(false, true));
    }
    prepareTriangleFrame();
    VE64::RasterShaderCache& shaders = *app->rasterShaderCache;
    VE64::WorkloadQueue& queue = *app->workloadQueue;
    const VE64::FramebufferRenderer& renderToRAM =
        *static_cast<VE64::StateRenderer&>(*app->state->fullSyncRenderer).framebufferRenderer;
    // The frame's draws through a pipeline other than the uber ones, once the workload
    // thread has drawn it too.
    const auto frame = [&](int line) {
        showFrame(line);
        queue.waitForWorkloadId(app->state->workloadId);
        queue.waitForIdle();
    };
    const auto specialisedDraws = [&](const VE64::FramebufferRenderer& renderer) {
        const VE64::RasterShaderUber* uber = shaders.getGPUShaderUber();
        size_t count = 0;
        for (const VE64::InstanceDrawCall& draw : renderer.instanceDrawCalls) {
            bool isUber = draw.pipeline == nullptr;
            for (int combination = 0; combination < 8; combination++) {
                isUber |= draw.pipeline ==
                          uber->getPipeline((combination & 1) != 0, (combination & 2) != 0, (combination & 4) != 0);
            }
            count += isUber ? 0 : 1;
        }
        return count;
    };

    queue.ubershadersOnly = true;
    frame(0);
    shaders.waitForAll();
    EXPECT_EQ(shaders.shaderCount(), 0u) << "the full synchronisation submitted a shader";

    queue.ubershadersOnly = false;
    frame(1);
    shaders.waitForAll();
    ASSERT_GT(shaders.shaderCount(), 0u);
    frame(0);
    ASSERT_GT(specialisedDraws(renderToRAM), 0u);
    ASSERT_NE(queue.framebufferRenderer, nullptr);
    ASSERT_GT(specialisedDraws(*queue.framebufferRenderer), 0u);

    queue.ubershadersOnly = true;
    frame(1);
    EXPECT_EQ(specialisedDraws(renderToRAM), 0u) << "render to RAM";
    EXPECT_EQ(specialisedDraws(*queue.framebufferRenderer), 0u) << "the workload thread";
    EXPECT_GT(queue.framebufferRenderer->instanceDrawCalls.size(), 0u);
    queue.ubershadersOnly = false;
}

// F1 in developer mode opens the inspector, whose "Game editor" window ImGui places at
// (60, 60) the first time, over the game's picture; F1 again closes it.
TEST_F(ApplicationPresentTest, F1ShowsAndHidesTheGameEditorOverThePicture) {
    ASSERT_NO_FATAL_FAILURE(startApplication(true));
    prepareGreenFrame();
    // In the window's left padding, below its title and tab bars.
    constexpr int EditorX = 64, EditorY = 140;
    ASSERT_TRUE(isGreen(runFramesUntil(EditorX, EditorY, isGreen)));

    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    ASSERT_TRUE(app->sdlEventFilter(&f1));
    ASSERT_NE(app->presentQueue->inspector, nullptr);
    EXPECT_TRUE(app->presentQueue->inspector->drawsWithVulkan());
    const uint32_t covered = runFramesUntil(EditorX, EditorY, [](uint32_t p) { return !isGreen(p); });
    EXPECT_FALSE(isGreen(covered)) << std::hex << covered;
    // ImGui's dark window background, drawn nearly opaque over the green picture.
    EXPECT_LE((covered >> 8) & 0xFF, 0x40u) << std::hex << covered;
    ASSERT_TRUE(app->sdlEventFilter(&f1));
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
    const uint32_t uncovered = runFramesUntil(EditorX, EditorY, isGreen);
    EXPECT_TRUE(isGreen(uncovered)) << std::hex << uncovered;
}

bool isRed(uint32_t pixel) {
    return (pixel >> 16) >= 0xF0u && ((pixel >> 8) & 0xFF) <= 0x10u && (pixel & 0xFF) <= 0x10u;
}

SDL_Event mouseButton(uint32_t type, uint8_t button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event key(uint32_t type, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    return e;
}

// Whether the collapsing header at the end of the ID path is open in a window of the
// inspector whose name begins with `windowPrefix` (a child window's name starts with its
// parent's); runs between frames under the inspector lock.
bool headerOpen(VE64::Inspector& inspector, const char* windowPrefix, const std::vector<int>& path, const char* label) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(inspector.imguiContext);
    bool open = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::strncmp(w->Name, windowPrefix, std::strlen(windowPrefix)) != 0) {
            continue;
        }
        ImGuiID id = w->ID;
        for (const int index : path) {
            id = ImHashData(&index, sizeof(index), id);
        }
        open = open || w->StateStorage.GetInt(ImHashStr(label, 0, id), 0) != 0;
    }
    ImGui::SetCurrentContext(previous);
    return open;
}

// The debugger on the whole renderer: a right click on the triangle lists its draw call,
// a click on the entry opens its headers, the transform-group tint reaches the
// triangle's pixels, and F4 pauses (the picture repeats) and resumes.
TEST_F(ApplicationPresentTest, TheDebuggerPicksTintsAndPausesTheGamesTriangle) {
    ASSERT_NO_FATAL_FAILURE(startApplication(true));
    prepareTriangleFrame();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const int x = w / 2, y = h / 2;
    ASSERT_TRUE(isRed(runFramesUntil(x, y, isRed)));

    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    ASSERT_TRUE(app->sdlEventFilter(&f1));
    VE64::Inspector* inspector = app->presentQueue->inspector.get();
    ASSERT_NE(inspector, nullptr);
    VE64::DebuggerInspector& debugger = app->state->debuggerInspector;
    {
        // No settings file: the moved editor below must not reach the other tests.
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(inspector->imguiContext);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::SetCurrentContext(previous);
    }
    showFrame(0);
    {
        // The editor beside the triangle, clear of the pixels under test.
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(inspector->imguiContext);
        ImGui::SetWindowPos("Game editor", ImVec2(float(w) * 0.8f, 0.0f));
        ImGui::SetWindowSize("Game editor", ImVec2(float(w) * 0.2f, float(h)));
        ImGui::SetCurrentContext(previous);
    }
    SDL_RaiseWindow(window);
    SDL_WarpMouseInWindow(window, x, y);
    for (int i = 0; i < 3; i++) {
        showFrame(i);
    }

    SDL_Event right = mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, x, y);
    EXPECT_FALSE(app->sdlEventFilter(&right)); // over the game: ImGui does not keep it
    showFrame(1);
    // The triangle first, then the fill rectangle under it when that is a draw call.
    using Call = VE64::DebuggerInspector::CallIndices;
    ASSERT_FALSE(debugger.popupCalls.empty());
    const Call triangle = debugger.popupCalls[0];
    EXPECT_EQ(app->state->workload()
                  .fbPairs[triangle.framebufferPairIndex]
                  .projections[triangle.projectionIndex]
                  .gameCalls[triangle.drawCallIndex]
                  .callDesc.triangleCount,
              1u);

    // The popup opens at the mouse; its entry lies just inside. A new popup is measured,
    // unseen, in its first frame.
    const int entryX = x + 20, entryY = y + 10;
    SDL_WarpMouseInWindow(window, entryX, entryY);
    showFrame(0);
    showFrame(1);
    EXPECT_EQ(debugger.hoveredCall, triangle);
    SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, entryX, entryY);
    app->sdlEventFilter(&press);
    showFrame(0);
    showFrame(1); // the release clicks the entry; the Debugger tab shows and opens its headers
    showFrame(0);
    EXPECT_EQ(debugger.focusCall, triangle);
    EXPECT_FALSE(debugger.focusPending);
    EXPECT_TRUE(debugger.popupCalls.empty());
    {
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        const int pair = int(triangle.framebufferPairIndex), projection = int(triangle.projectionIndex);
        const std::string call = "Call #" + std::to_string(triangle.drawCallIndex);
        EXPECT_TRUE(headerOpen(*inspector, "Game editor/##debugger", {pair, projection, int(triangle.drawCallIndex)},
                               call.c_str()));
        EXPECT_TRUE(headerOpen(*inspector, "Game editor/##debugger", {pair},
                               ("Framebuffers #" + std::to_string(pair)).c_str()));
    }

    // The triangle's draw call has no transform group: its tint is bluish.
    SDL_WarpMouseInWindow(window, x, h - 4);
    {
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        debugger.viewTransformGroups = true;
    }
    const auto isTinted = [](uint32_t p) { return (p >> 16) < 0xC0u && (p & 0xFF) >= 0x18u; };
    const uint32_t tinted = runFramesUntil(x, y, isTinted);
    EXPECT_TRUE(isTinted(tinted)) << std::hex << tinted;

    // F4 pauses: display lists are no longer processed, so a changed list shows nothing
    // new; the second F4 resumes.
    SDL_Event f4 = key(SDL_KEYDOWN, SDL_SCANCODE_F4);
    SDL_Event f4Up = key(SDL_KEYUP, SDL_SCANCODE_F4);
    app->sdlEventFilter(&f4);
    showFrame(0);
    app->sdlEventFilter(&f4Up);
    showFrame(1);
    ASSERT_TRUE(debugger.paused);
    const uint32_t blue = 0x003F003Fu;
    std::memcpy(memory().get() + ListAt + sizeof(DisplayList) * test_support::triangle_frame::FillColorCommand + 4,
                &blue, 4);
    const uint32_t corner = runFramesKeeping(8, 8, isGreen);
    EXPECT_TRUE(isGreen(corner)) << std::hex << corner;
    app->sdlEventFilter(&f4);
    showFrame(0);
    app->sdlEventFilter(&f4Up);
    showFrame(1);
    EXPECT_FALSE(debugger.paused);
    const uint32_t resumed = runFramesUntil(8, 8, [](uint32_t p) { return !isGreen(p); });
    EXPECT_FALSE(isGreen(resumed)) << std::hex << resumed;
}

} // namespace
