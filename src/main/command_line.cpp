#include <cstdlib>
#include <cstring>

#include "zorv/app/program.h"

namespace zorv::app {

namespace {
// The C library's decimal conversion; values that do not fit count as not positive.
int read_size(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<int>(value) : 0;
}
} // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--skip-launcher") == 0) {
            line.skip_launcher = true;
        } else if (std::strcmp(arg, "--launcher") == 0) {
            line.force_launcher = true;
        } else if (std::strcmp(arg, "--show-console") == 0) {
            // Accepted; the console is always there on this platform.
        } else if (std::strcmp(arg, "--4x3") == 0) {
            line.window_width = 1280;
            line.window_height = 960;
        } else if (std::strcmp(arg, "--window-width") == 0 || std::strcmp(arg, "--window-height") == 0) {
            const bool width = arg[9] == 'w';
            ++i;
            if (i >= argc) {
                break;
            }
            if (const int value = read_size(argv[i]); value > 0) {
                (width ? line.window_width : line.window_height) = value;
            }
        }
    }
    return line;
}

} // namespace zorv::app
