#include "render/ve64_replacement_map.h"
