/*
 * Keeps one shared graphics configuration behind a mutex; callers exchange whole copies, so a
 * reader gets one complete configuration, not a half-written mixture.
 */
#include "zorv/config/graphics_config.h"

#include <mutex>

namespace zaduzudavov::renderer {

namespace {

std::mutex graphic_config_mutex;
GraphicsConfig graphic_config;

} // namespace

void set_graphics_config(const GraphicsConfig& config) {
    const std::lock_guard lock(graphic_config_mutex);
    graphic_config = config;
}

GraphicsConfig get_graphics_config() {
    const std::lock_guard lock(graphic_config_mutex);
    return graphic_config;
}

} // namespace zaduzudavov::renderer
