// The types the console OS and the renderer share: the graphics configuration with
// its option enums, and the console's co-processor task record. Plain data; any
// thread may hold copies.
#pragma once

#include <cstdint>

namespace zaduzudavov {

// The console's co-processor task record as it lies in RDRAM: sixteen 32-bit words
// in host order, so a 64-byte copy of the record is this struct.
struct OSTask {
    uint32_t type; // 1 graphics, 2 audio
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;
    uint32_t ucode_size;
    uint32_t ucode_data;
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr; // the display list or audio command list
    int32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

namespace task_record {
constexpr uint32_t type = 0x00;
constexpr uint32_t ucode = 0x10;
constexpr uint32_t ucode_data = 0x18;
constexpr uint32_t data_ptr = 0x30;
constexpr uint32_t data_size = 0x34;
constexpr uint32_t size = 0x40;
} // namespace task_record

constexpr uint32_t task_type_graphics = 1;
constexpr uint32_t task_type_audio = 2;

namespace renderer {

enum class Resolution : int32_t { Original = 0, Original2x = 1, Auto = 2 };
enum class WindowMode : int32_t { Windowed = 0, Fullscreen = 1 };
enum class HUDRatioMode : int32_t { Original = 0, Clamp16x9 = 1, Full = 2 };
enum class GraphicsApi : int32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };
enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
enum class HighPrecisionFramebuffer : int32_t { Auto = 0, On = 1, Off = 2 };

// The renderer settings shared by the settings files, the configuration menu and the
// renderer. Starts as the settings' defaults.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    Resolution res_option = Resolution::Auto;
    WindowMode wm_option = WindowMode::Windowed;
    HUDRatioMode hr_option = HUDRatioMode::Clamp16x9;
    GraphicsApi api_option = GraphicsApi::Auto;
    AspectRatio ar_option = AspectRatio::Expand;
    Antialiasing msaa_option = Antialiasing::MSAA2X;
    RefreshRate rr_option = RefreshRate::Original;
    HighPrecisionFramebuffer hpfb_option = HighPrecisionFramebuffer::On;
    int32_t rr_manual_value = 60;
    int32_t ds_option = 1;
};

// Why a render context could not come up (0: it did).
enum class SetupResult : uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPINotFound = 3,
    GraphicsDeviceNotFound = 4,
};

} // namespace renderer
} // namespace zaduzudavov
