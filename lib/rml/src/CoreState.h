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
// Counters bumped by changes that need a new layout, or only a repaint.
void BumpLayoutGeneration();
void BumpPaintGeneration();
std::uint64_t GetLayoutGeneration();
std::uint64_t GetPaintGeneration();
// Bumps layout or paint depending on the property.
void PropertyChanged(PropertyId id);
} // namespace Rml::detail
