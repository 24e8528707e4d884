#include "render/ve64_texture_map.h"
