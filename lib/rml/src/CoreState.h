#pragma once
// Process-wide engine state shared between the source files.

#include "rml/Core.h"

namespace Rml::detail {
// Reads a whole file; false when it can't be opened or read.
[[nodiscard]] bool ReadFile(const String& path, String& out);
// A counter bumped by every change that can alter which style rules match (classes,
// pseudo-classes, attributes, tree shape, sheets). Documents restyle when it moved.
void BumpStyleGeneration();
std::uint64_t GetStyleGeneration();
} // namespace Rml::detail
