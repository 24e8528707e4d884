/*
 * Loads SDL gamepad mappings from a file in the resource folder; zero mappings added still counts
 * as success, only a negative result fails.
 */
#include "zorv/input/controller_db.h"

#include <cstdio>

#include <SDL.h>

namespace zorv::input {

bool load_controller_mappings(const std::filesystem::path& resource_folder) {
    const std::filesystem::path file = resource_folder / controller_db_file_name;
    if (SDL_GameControllerAddMappingsFromFile(file.c_str()) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

} // namespace zorv::input
