// The renderer state's developer window: one inspector frame per screen update with
// the free camera, the right click handed to the debugger and the "Game editor" window
// (with the preset editors whose libraries the state applies every frame),
// then the configurations edited there handed to the renderer threads. Linked with the
// queues, since it draws the present queue's inspector.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "gui/ve64_file_dialog.h"
#include "gui/ve64_game_editor.h"
#include "gui/ve64_line_plot.h"
#include "hle/ve64_developer_window.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_state.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_texture_cache.h"
#include "render/ve64_vi_renderer.h"

namespace VE64 {

// Builds one frame of developer UI and applies what was edited in it. State::inspect copies the
// three configurations, lets the tabs edit the live ones in place under the inspector mutex, then
// compares them with the copies after that lock is released and passes differences on under
// configurationMutex. A right click on the game picture is first mapped from window coordinates to
// a framebuffer pixel, while the debugger reads the texture cache through an adapter that copies
// results out under the cache's lock. The order is fixed: newFrame before any widget, the popup
// before the tabs, endFrame before the lock is released.
bool gameFramebufferPixel(const ruzid::RenderViewport& viewport, hlslpp::uint2 fbSize, hlslpp::float2 cursor,
                          hlslpp::int2& pixel) {
    // Written as a negated test so that a NaN size is refused as well as zero and negative ones.
    // On every false return pixel is left as the caller had it.
    if (!(viewport.width > 0.0f && viewport.height > 0.0f) || fbSize.x == 0 || fbSize.y == 0) {
        return false;
    }
    // With a viewport at x 100 that is 640 wide, a cursor at 420 gives u = 0.5, which is pixel 160
    // of a 320 wide framebuffer.
    const float u = (cursor.x - viewport.x) / viewport.width;
    const float v = (cursor.y - viewport.y) / viewport.height;
    // The upper edge is excluded because u = 1 would give pixel 320 of a 320 wide framebuffer, one
    // past the last.
    if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)) {
        return false;
    }
    pixel = hlslpp::int2(int32_t(std::floor(u * float(fbSize.x))), int32_t(std::floor(v * float(fbSize.y))));
    return true;
}

// Covers just the settings whose change has to discard the existing targets; State::inspect stores
// the answer in newConfigResetTargets. A change of filtering or refresh rate alone returns false.
// A new setting that affects target size, format or sample count has to be added to this list.
bool needsNewRenderTargets(const UserConfiguration& before, const UserConfiguration& after) {
    return before.resolution != after.resolution || before.resolutionMultiplier != after.resolutionMultiplier ||
           before.downsampleMultiplier != after.downsampleMultiplier || before.antialiasing != after.antialiasing ||
           before.internalColorFormat != after.internalColorFormat || before.hardwareResolve != after.hardwareResolve;
}

namespace {

// The debugger's view of the texture cache; without one no pack is loaded and nothing
// is cached.
class CacheTextures final : public DebuggerTextures {
public:
    // The pointer is borrowed and may be null. Each method tests it before going further, since
    // withMap dereferences it unconditionally.
    explicit CacheTextures(TextureCache* textureCache) : cache(textureCache) {}

    bool singleDirectory() override {
        return cache != nullptr && withMap([](const ReplacementMap& map) { return map.editable; });
    }
    uint32_t hashVersion() override {
        return cache == nullptr ? 0 : withMap([](const ReplacementMap& map) { return map.db.config.hashVersion; });
    }
    std::filesystem::path firstPackDirectory() override {
        if (cache == nullptr) {
            return {};
        }
        // The path is returned by value because the lock is gone once withMap returns, and a
        // reference into the map could then go stale.
        return withMap([](const ReplacementMap& map) {
            return map.replacementDirectories.empty() ? std::filesystem::path()
                                                      : std::filesystem::path(map.replacementDirectories[0].path);
        });
    }
    // Counts the same vector that resolvedPath indexes, so valid pack numbers run from 0 to the
    // count minus one.
    uint32_t packCount() override {
        return cache == nullptr
                   ? 0
                   : withMap([](const ReplacementMap& map) { return uint32_t(map.resolvedPathMaps.size()); });
    }
    std::optional<ReplacementResolvedPath> resolvedPath(uint32_t pack, uint64_t hash) override {
        if (cache == nullptr) {
            return std::nullopt;
        }
        return withMap([&](const ReplacementMap& map) -> std::optional<ReplacementResolvedPath> {
            // The count and this lookup take the lock separately, so the packs may have changed in
            // between and the index is checked again here. An unknown pack and an unknown hash
            // both give nullopt.
            if (pack >= map.resolvedPathMaps.size()) {
                return std::nullopt;
            }
            const auto entry = map.resolvedPathMaps[pack].find(hash);
            if (entry == map.resolvedPathMaps[pack].end()) {
                return std::nullopt;
            }
            return entry->second;
        });
    }
    // The cache refuses edits of packs that are not one folder; the widget offers none.
    void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) override {
        if (cache != nullptr && !cache->addReplacement(hash, relativePath, shift)) {
            std::fprintf(stderr, "Unable to add the replacement %s.\n", relativePath.c_str());
        }
    }
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override {
        if (cache != nullptr) {
            cache->setReplacementShift(hash, shift);
        }
    }
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override {
        if (cache != nullptr) {
            cache->setReplacementOperation(hash, operation);
        }
    }
    // Returns false and leaves bytes untouched when there is no cache, the hash is not usable or
    // the entry is gone.
    bool tmemBytes(uint64_t hash, uint64_t submissionFrame, std::vector<uint8_t>& bytes) override {
        uint32_t index = 0;
        if (cache == nullptr || !cache->useTexture(hash, submissionFrame, index)) {
            return false;
        }
        // The index was obtained before this lock was taken, so the entry is looked up again and
        // tested for null. The bytes are copied while the lock is held, which leaves the caller
        // with data that later changes to the map cannot touch.
        std::unique_lock lock(cache->textureMapMutex);
        const Texture* texture = cache->textureMap.get(index);
        if (texture == nullptr) {
            return false;
        }
        bytes = texture->bytesTMEM;
        return true;
    }

private:
    // Reads the packs under the texture map's lock.
    template <typename F> auto withMap(F read) -> decltype(read(std::declval<const ReplacementMap&>())) {
        // The lock lasts until the callback's result has been built. Callbacks should return
        // values, not references or pointers into the map, and the cache must not be null here.
        std::unique_lock lock(cache->textureMapMutex);
        return read(cache->textureMap.replacementMap);
    }

    TextureCache* cache;
};

// The combo's index is cast straight to the enum, so the names must follow the enumerators in
// order, starting at 0 and without gaps. Picking the third name stores static_cast<E>(2).
// Inserting an enumerator without its name would shift every choice after it.
template <typename E> bool enumCombo(const char* label, E& value, std::initializer_list<const char*> names) {
    int index = static_cast<int>(value);
    const char* const* items = names.begin();
    const bool changed = ImGui::Combo(label, &index, items, static_cast<int>(names.size()));
    if (changed) {
        value = static_cast<E>(index);
    }
    return changed;
}

void heading(const char* text) {
    ImGui::Spacing();
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

// The references are the live configurations, so an edit takes effect in them at once. The change
// is not reported from here: State::inspect finds it by comparing with the copies it made before
// drawing.
void configurationTab(UserConfiguration& user, EmulatorConfiguration& emulator, EnhancementConfiguration& enhancement) {
    heading("User Configuration (persistent)");
    enumCombo("Resolution", user.resolution, {"Original", "Window Integer Scale", "Manual"});
    // The number fields set no limits of their own. Whatever is typed is stored as it is, and
    // State::inspect runs validate() on the user configuration before passing it on.
    ImGui::InputDouble("Resolution Multiplier", &user.resolutionMultiplier);
    ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier);
    enumCombo("Antialiasing", user.antialiasing, {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"});
    enumCombo("Filtering", user.filtering, {"Nearest", "Linear", "Anti-Aliased Pixel Scaling"});
    enumCombo("Aspect Ratio", user.aspectRatio, {"Original", "Expand", "Manual"});
    ImGui::InputDouble("Aspect Target", &user.aspectTarget);
    enumCombo("Extended Aspect Ratio", user.extAspectRatio, {"Original", "Expand", "Manual"});
    ImGui::InputDouble("Extended Aspect Target", &user.extAspectTarget);
    enumCombo("Upscale 2D", user.upscale2D, {"Original", "Scaled Only", "All"});
    ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering);
    enumCombo("Refresh Rate", user.refreshRate, {"Original", "Display", "Manual"});
    ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget);
    enumCombo("Internal Color Format", user.internalColorFormat, {"Standard", "High", "Automatic"});
    enumCombo("Hardware Resolve", user.hardwareResolve, {"Disabled", "Enabled", "Automatic"});
    ImGui::Checkbox("Idle Work Active", &user.idleWorkActive);

    // Edits in this group and the next reach the shared resources but do not set
    // configurationSaveQueued, which only a changed user configuration does.
    heading("Emulator Configuration (not persistent)");
    ImGui::Checkbox("Post Blend Noise", &emulator.postBlendNoise);
    ImGui::Checkbox("Post Blend Noise Negative", &emulator.postBlendNoiseNegative);
    ImGui::Checkbox("Render To RAM", &emulator.renderToRAM);
    ImGui::Checkbox("Copy With GPU", &emulator.copyWithGPU);

    heading("Enhancement Configuration (not persistent)");
    ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.reinterpretationFixULS);
    enumCombo("Presentation Mode", enhancement.presentationMode, {"Console", "Skip Buffering", "Present Early"});
    ImGui::Checkbox("Remove Black Borders", &enhancement.removeBlackBorders);
    ImGui::Checkbox("Fix Rect LR", &enhancement.fixRectLR);
    ImGui::Checkbox("Force Branch", &enhancement.forceBranch);
    ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.fixBilerpMismatch);
    ImGui::Checkbox("Framebuffer Fast Path", &enhancement.framebufferFastPath);
    ImGui::Checkbox("Scale LOD", &enhancement.scaleLOD);
}

void texturesTab(TextureCache* textureCache, std::filesystem::path& dumpingDirectory) {
    if (textureCache == nullptr) {
        ImGui::TextUnformatted("No texture cache.");
        return;
    }
    if (ImGui::Button("Load Texture Pack")) {
        const std::string path = FileDialog::getOpenFilename({{"Texture Packs", "zip,rtz"}});
        // An empty path from the dialog skips the load without printing an error; a failed load
        // prints one and the tab carries on.
        if (!path.empty() && !textureCache->loadReplacementDirectory({path, ""})) {
            std::fprintf(stderr, "Unable to load the texture pack at %s.\n", path.c_str());
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Load Texture Directory")) {
        const std::string path = FileDialog::getDirectoryPath();
        if (!path.empty() && !textureCache->loadReplacementDirectory({path, ""})) {
            std::fprintf(stderr, "Unable to load the texture directory at %s.\n", path.c_str());
        }
    }
    bool replacements = textureCache->textureMap.replacementMapEnabled;
    if (ImGui::Checkbox("Replacements Enabled", &replacements)) {
        textureCache->textureMap.replacementMapEnabled = replacements;
    }
    // The path doubles as the on/off state of dumping: empty means off. If the dialog returns an
    // empty path, dumping stays off and the button is shown again next frame.
    if (dumpingDirectory.empty()) {
        if (ImGui::Button("Dump Textures")) {
            dumpingDirectory = FileDialog::getDirectoryPath();
        }
    } else {
        ImGui::Text("Dumping textures to %s", dumpingDirectory.string().c_str());
        if (ImGui::Button("Stop Dumping")) {
            dumpingDirectory.clear();
        }
    }
    uint64_t used = 0, cached = 0, limit = 0;
    textureCache->getReplacementPoolStats(used, cached, limit);
    // The pool figures are byte counts, so 157286400 is shown as 150.0 MiB.
    constexpr double MiB = 1024.0 * 1024.0;
    ImGui::Text("Texture Pool: %.1f MiB used, %.1f MiB cached, %.1f MiB limit", double(used) / MiB,
                double(cached) / MiB, double(limit) / MiB);
}

void renderTab(const State& state, WorkloadQueue* workloadQueue, const PresentQueue& presentQueue,
               RasterShaderCache* shaderCache, const ruzid::RenderDevice* device) {
    // The position in this list picks the colour in both the plot and the legend, so the two loops
    // below must walk the same unchanged list. Without a workload queue its four timers are left
    // out and the later ones move up.
    std::vector<NamedTimer> timers = {{"Present", &presentQueue.presentTimer}};
    if (workloadQueue != nullptr) {
        timers.push_back({"Renderer (CPU)", &workloadQueue->renderFrameTimer});
        timers.push_back({"Renderer (GPU)", &workloadQueue->gpuTimer});
        timers.push_back({"Matching", &workloadQueue->matchTimer});
        timers.push_back({"Workload", &workloadQueue->workloadTimer});
    }
    for (const NamedTimer& timer : state.profilingTimers()) {
        timers.push_back(timer);
    }
    std::vector<PlotSeries> series;
    for (uint32_t i = 0; i < timers.size(); i++) {
        const ProfilingTimer& timer = *timers[i].timer;
        // The third value is where the series starts in the timer's buffer: with 120 entries and
        // an index of 125 it is 5. An empty timer gets 0, as a modulo by zero is undefined.
        series.push_back(
            {timer.data(), timer.size(), timer.size() > 0 ? timer.index() % timer.size() : 0, plotColor(i)});
    }
    ImGui::TextUnformatted("Frametimes");
    linePlot("Frametimes", series, 120.0f);
    for (uint32_t i = 0; i < timers.size(); i++) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(plotColor(i)), "%s", frametimeLegend(timers[i]).c_str());
    }
    if (shaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", static_cast<unsigned>(shaderCache->shaderCount()));
    }
    if (workloadQueue != nullptr) {
        // The checkbox works on a local copy, and the queue's flag is written only in a frame
        // where the box is clicked.
        bool only = workloadQueue->ubershadersOnly;
        if (ImGui::Checkbox("Ubershaders Only", &only)) {
            workloadQueue->ubershadersOnly = only;
        }
        bool visible = workloadQueue->ubershadersVisible;
        if (ImGui::Checkbox("Ubershaders Visible", &visible)) {
            workloadQueue->ubershadersVisible = visible;
        }
    }
    if (device != nullptr) {
        const ruzid::RenderDeviceCapabilities& caps = device->getCapabilities();
        heading("Device");
        ImGui::Text("Sample Locations: %d", caps.sampleLocations ? 1 : 0);
        ImGui::Text("Descriptor Indexing: %d", caps.descriptorIndexing ? 1 : 0);
        ImGui::Text("Raytracing: %d", caps.raytracing ? 1 : 0);
        ImGui::Text("Present Wait: %d", caps.presentWait ? 1 : 0);
        ImGui::Text("Display Timing: %d", caps.displayTiming ? 1 : 0);
    }
}

// One preset editor: its list with the bottom bar in the upper half of the tab, the
// selected preset below it (with the other libraries its selection view names).
template <typename Inspector, typename Library, typename... Others>
void presetEditor(const char* label, const char* listId, Inspector& inspector, Library& library,
                  const Others&... others) {
    // ImGui wants EndTabItem only after a BeginTabItem that returned true, hence the early return
    // without it.
    if (!ImGui::BeginTabItem(label)) {
        return;
    }
    // The list takes half of the height still free, so 300 of 600 pixels, and the selection gets
    // the rest. EndChild is needed whatever BeginChild returns, which is why its result is not
    // tested.
    ImGui::BeginChild(listId, ImVec2(0.0f, ImGui::GetContentRegionAvail().y * 0.5f));
    inspector.inspectLibrary(library);
    ImGui::EndChild();
    ImGui::Separator();
    (void)inspector.inspectSelection(library, others...);
    ImGui::EndTabItem();
}

// The four preset libraries the state applies every frame, each with its editor.
void presetsTab(State& state) {
    if (!ImGui::BeginTabBar("##presetTabs")) {
        return;
    }
    // The libraries after the edited one are passed as const: the draw call editor can refer to
    // materials, and the material editor to lights, without changing them.
    presetEditor("Draw calls", "##drawCallEditor", state.presetDrawCallLibraryInspector, state.presetDrawCallLibrary,
                 state.presetMaterialLibrary);
    presetEditor("Lights", "##lightEditor", state.presetLightsLibraryInspector, state.presetLightsLibrary);
    presetEditor("Materials", "##materialEditor", state.presetMaterialLibraryInspector, state.presetMaterialLibrary,
                 state.presetLightsLibrary);
    presetEditor("Scenes", "##sceneEditor", state.presetSceneLibraryInspector, state.presetSceneLibrary);
    ImGui::EndTabBar();
}

} // namespace

void State::inspect() {
    PresentQueue* presentQueue = ext.presentQueue;
    if (presentQueue == nullptr || ext.userConfig == nullptr || ext.emulatorConfig == nullptr ||
        ext.enhancementConfig == nullptr) {
        return;
    }
    // Copies are needed because the tabs write into the originals; after drawing they are the only
    // record of the earlier values.
    const UserConfiguration userBefore = *ext.userConfig;
    const EmulatorConfiguration emulatorBefore = *ext.emulatorConfig;
    const EnhancementConfiguration enhancementBefore = *ext.enhancementConfig;
    {
        // Held from newFrame to endFrame, so the inspector cannot be replaced under this lock in
        // the middle of a frame. With no inspector the return comes before newFrame, and no ImGui
        // frame is left open.
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        Inspector* inspector = presentQueue->inspector.get();
        if (inspector == nullptr) {
            return;
        }
        inspector->newFrame(ext.framebufferGraphicsWorker);
        const ImGuiIO& io = ImGui::GetIO();
        DebuggerCamera& camera = debuggerInspector.camera;
        // exchange(false) consumes the flag, so the camera is switched off once for each time it
        // is raised. The cursor is not passed to the camera in that frame.
        if (ext.inspectorCreated != nullptr && ext.inspectorCreated->exchange(false)) {
            camera.setEnabled(false);
        } else if (camera.isEnabled() && ImGui::IsMousePosValid()) {
            cameraController.moveCursor(camera, hlslpp::int2(int32_t(io.MousePos.x), int32_t(io.MousePos.y)),
                                        hlslpp::int2(int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)));
        }

        WorkloadQueue* workloadQueue = ext.workloadQueue;
        // Without a workload queue this is null, and the right click, the popup and the contents
        // of the Debugger tab are skipped while the other tabs still work.
        Workload* shown = workloadQueue != nullptr ? &workloadQueue->workloads[lastWorkloadIndex] : nullptr;
        // WantCaptureMouse filters out clicks that ImGui takes for its own windows, so a right
        // click in the editor does not also select something in the game behind it.
        if (shown != nullptr && ext.swapChain != nullptr && ImGui::IsMouseClicked(ImGuiMouseButton_Right) &&
            !io.WantCaptureMouse && ImGui::IsMousePosValid()) {
            hlslpp::float2 resolutionScale(1.0f, 1.0f);
            if (ext.sharedQueueResources != nullptr) {
                std::lock_guard<std::mutex> configLock(ext.sharedQueueResources->configurationMutex);
                resolutionScale = ext.sharedQueueResources->resolutionScale;
            }
            ruzid::RenderViewport viewport;
            ruzid::RenderRect scissor;
            // Works out where the picture lies in the window from lastVI, the VI that updateScreen
            // stored last, so that the cursor can be mapped back through the same rectangle.
            VIRenderer::getViewportAndScissor(ext.swapChain, &lastVI, resolutionScale, 1, true, viewport, scissor);
            hlslpp::int2 pixel;
            if (gameFramebufferPixel(viewport, lastVI.fbSize(), hlslpp::float2(io.MousePos.x, io.MousePos.y), pixel)) {
                // The pixel's centre: the picture maps whole pixels to the framebuffer.
                debuggerInspector.rightClick(*shown, hlslpp::float2(float(pixel.x) + 0.5f, float(pixel.y) + 0.5f));
            }
        }
        // Runs before the tab bar because its result decides whether the Debugger tab is forced to
        // the front in this same frame.
        const bool selectDebugger = shown != nullptr && debuggerInspector.checkPopup(*shown);

        if (ImGui::Begin("Game editor")) {
            if (ImGui::BeginTabBar("##tabs")) {
                if (ImGui::BeginTabItem("Configuration")) {
                    configurationTab(*ext.userConfig, *ext.emulatorConfig, *ext.enhancementConfig);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Textures")) {
                    texturesTab(dynamic_cast<TextureCache*>(ext.textureCache), dumpingTexturesDirectory);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                    if (shown != nullptr) {
                        // The adapter lives for this one call. If the cast yields null, it answers
                        // with empty values instead of failing.
                        CacheTextures textures(dynamic_cast<TextureCache*>(ext.textureCache));
                        DrawCallKey newPresetKey;
                        bool newPresetRequested = false;
                        debuggerInspector.inspect(ext.framebufferGraphicsWorker, lastVI, *shown, framebufferManager,
                                                  textures, newPresetKey, newPresetRequested, ruzid::RenderWindow{});
                        // The key is used only when the debugger raised the request. It goes to
                        // the draw call inspector, the same one that the Presets tab draws.
                        if (newPresetRequested) {
                            presetDrawCallLibraryInspector.promptForNew(newPresetKey);
                        }
                    }
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Render")) {
                    renderTab(*this, workloadQueue, *presentQueue, ext.rasterShaderCache, ext.device);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Presets")) {
                    presetsTab(*this);
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
        }
        // End must be called even when Begin returned false, as for a collapsed window; the tab
        // bar and tab items are closed only if they were opened.
        ImGui::End();
        inspector->endFrame();
    }

    // Outside the inspector lock: a new sample count waits for the present thread, which
    // takes that lock for every present.
    UserConfiguration& user = *ext.userConfig;
    // Compares sample counts and not whole configurations, so edits that leave the count alone do
    // not pay for this wait.
    if (user.msaaSampleCount() != userBefore.msaaSampleCount() && ext.updateMultisampling) {
        ext.updateMultisampling();
    }
    SharedQueueResources* shared = ext.sharedQueueResources;
    if (!(user == userBefore)) {
        // Validation comes before the copy, so the shared configuration gets the corrected values.
        // As user refers to the live configuration, the widgets show the corrections in the next
        // frame too.
        user.validate();
        if (shared != nullptr) {
            std::lock_guard<std::mutex> lock(shared->configurationMutex);
            shared->userConfig = user;
            shared->newConfig = true;
            // Compared after validation: an edit that validate() turns back into the old value
            // still raises newConfig but asks for no new targets.
            shared->newConfigResetTargets = needsNewRenderTargets(userBefore, user);
            shared->newConfigValidated = false;
        }
        // Queued even when there are no shared resources, so the edit is still marked for saving.
        configurationSaveQueued = true;
    }
    if (shared != nullptr &&
        (!(*ext.enhancementConfig == enhancementBefore) || !(*ext.emulatorConfig == emulatorBefore))) {
        // Both structures are copied when either one changed, under a single lock, so a reader
        // holding the mutex sees a matching pair.
        std::lock_guard<std::mutex> lock(shared->configurationMutex);
        shared->enhancementConfig = *ext.enhancementConfig;
        shared->emulatorConfig = *ext.emulatorConfig;
    }
}

} // namespace VE64
