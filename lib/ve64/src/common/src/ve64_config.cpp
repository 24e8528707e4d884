/*
 * Brings user settings into range, turns graphics and antialiasing choices into values the
 * renderer can use, and works out where the program keeps its data. Out-of-range settings are
 * pulled to a bound, not rejected, so validate reports nothing. For paths, detectDataPath picks a
 * folder without creating it, and setupPaths derives the others from the folder it is given.
 */
#include "common/ve64_config.h"

#include "apple/ve64_home_directory.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace VE64 {

namespace {

// Works on the numeric value, so the bounds must match the enumerators: 7 with bounds 0 and 2
// becomes 2, and -1 becomes 0.
template <typename E> E clampEnum(E value, int32_t lo, int32_t hi) {
    return static_cast<E>(std::clamp(static_cast<int32_t>(value), lo, hi));
}

} // namespace

void UserConfiguration::validate() {
    // Kept from before the clamp for the test at the end: zero or any negative request means
    // Automatic, while 9 becomes 3 and stays there.
    const int32_t requestedAPI = static_cast<int32_t>(graphicsAPI);
    graphicsAPI = clampEnum(graphicsAPI, 0, 3);
    resolution = clampEnum(resolution, 0, 2);
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    antialiasing = clampEnum(antialiasing, 0, 3);
    filtering = clampEnum(filtering, 0, 2);
    aspectRatio = clampEnum(aspectRatio, 0, 2);
    extAspectRatio = clampEnum(extAspectRatio, 0, 2);
    upscale2D = clampEnum(upscale2D, 0, 2);
    refreshRate = clampEnum(refreshRate, 0, 2);
    internalColorFormat = clampEnum(internalColorFormat, 0, 2);
    hardwareResolve = clampEnum(hardwareResolve, 0, 2);
    // A NaN multiplier or target is not in range either: it takes the lower bound.
    resolutionMultiplier = resolutionMultiplier >= 0.0 ? std::min(resolutionMultiplier, 32.0) : 0.0;
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, ResolutionMultiplierLimit);
    aspectTarget =
        aspectTarget >= MinimumAspectTarget ? std::min(aspectTarget, MaximumAspectTarget) : MinimumAspectTarget;
    extAspectTarget =
        extAspectTarget >= MinimumAspectTarget ? std::min(extAspectTarget, MaximumAspectTarget) : MinimumAspectTarget;
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    if (requestedAPI <= 0) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::D3D12; }

// Only Automatic is replaced; any other value comes back unchanged, even one that
// isGraphicsAPISupported refuses.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

uint32_t UserConfiguration::msaaSampleCount() const { return msaaSampleCount(antialiasing); }

uint32_t UserConfiguration::msaaSampleCount(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X:
        return 2;
    case Antialiasing::MSAA4X:
        return 4;
    case Antialiasing::MSAA8X:
        return 8;
    case Antialiasing::None:
        return 1;
    }
    return 1; // Values outside the enumeration.
}

std::filesystem::path UserPaths::detectDataPath(const std::string& appId) {
    std::filesystem::path home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
        home = env;
    } else if (char* queried = GetHomeDirectory(); queried != nullptr) {
        home = queried;
        // The queried string is owned here and is freed once the path has copied it.
        std::free(queried);
    }
    if (home.empty()) {
        return {};
    }
    const std::string folder = "." + appId;
    std::error_code ec;
    const std::filesystem::path config = home / ".config";
    // With the error code overload a failed check does not throw and counts as no .config. For
    // appId "x" the result is .config/.x under home, or .x directly in it.
    if (std::filesystem::exists(config, ec)) {
        return config / folder;
    }
    return home / folder;
}

void UserPaths::setupPaths(const std::filesystem::path& path) {
    dataPath = path;
    // An empty path, as detectDataPath returns when no home is found, leaves the other four paths
    // as they were.
    if (dataPath.empty()) {
        return;
    }
    gamesPath = dataPath / GamesDirectory;
    configurationPath = dataPath / ConfigurationFile;
    imguiPath = dataPath / ImGuiFile;
    logPath = dataPath / LogFile;
}

} // namespace VE64
