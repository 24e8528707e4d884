// The renderer's configuration records and its user data paths.
// Owns plain values only: the user-facing graphics settings with their validation,
// the emulation and enhancement switches (never stored), and the data folder with
// the file paths inside it. Knows nothing of the GPU back ends or of the host's own
// settings. The records are plain values: each copy belongs to one thread, and the
// application publishes copies under its own locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace VE64 {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    static constexpr int32_t ResolutionMultiplierLimit = 32;
    // 16/9 and 0.1 as single-precision values widened to double.
    static constexpr double DefaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = static_cast<double>(0.1f);
    static constexpr double MaximumAspectTarget = 100.0;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    int32_t displayBuffering = 0; // 1: three swap-chain images, 0: two.
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;
    friend bool operator==(const UserConfiguration&, const UserConfiguration&) = default;

    // Clamps every field into its range; D3D12 (or below) becomes Automatic.
    void validate();

    // False only for D3D12, which this platform does not offer.
    static bool isGraphicsAPISupported(GraphicsAPI api);
    // Automatic becomes the platform's API (Vulkan here); other values are kept.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);
    uint32_t msaaSampleCount() const;
    static uint32_t msaaSampleCount(Antialiasing antialiasing);
};

struct EmulatorConfiguration {
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
    bool renderToRAM = true;
    bool copyWithGPU = true;

    EmulatorConfiguration() = default;
    friend bool operator==(const EmulatorConfiguration&, const EmulatorConfiguration&) = default;
};

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    bool fixRectLR = true;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;

    EnhancementConfiguration() = default;
    friend bool operator==(const EnhancementConfiguration&, const EnhancementConfiguration&) = default;
};

inline constexpr const char* GamesDirectory = "games";
inline constexpr const char* ConfigurationFile = "ve64.json";
inline constexpr const char* ImGuiFile = "ve64-imgui.ini";
inline constexpr const char* LogFile = "ve64.log";

struct UserPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // home/.config/.<appId> when home/.config exists, else home/.<appId>; home is
    // $HOME, else the platform's home directory; empty when neither is known.
    static std::filesystem::path detectDataPath(const std::string& appId);
    // Stores dataPath and, when it is not empty, derives the other four paths.
    void setupPaths(const std::filesystem::path& dataPath);
    bool isEmpty() const { return dataPath.empty(); }
};

} // namespace VE64
