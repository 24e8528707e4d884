// The renderer's presets: draw-call, light, material and scene presets, their libraries
// with the JSON file form and the draw-call match cache, and their ImGui editors. The
// renderer state owns one library and one editor of each kind and looks the draw-call,
// material and light libraries up every frame. Knows nothing of the GPU; every call
// comes from the thread that processes display lists.
#pragma once

#include "preset/ve64_preset_draw_call.h"
#include "preset/ve64_preset_library.h"
#include "preset/ve64_preset_lights.h"
#include "preset/ve64_preset_material.h"
#include "preset/ve64_preset_scene.h"
