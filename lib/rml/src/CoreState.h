#pragma once
// Process-wide engine state shared between the source files.

#include "rml/Core.h"

namespace Rml::detail {
// Reads a whole file; false when it can't be opened or read.
[[nodiscard]] bool ReadFile(const String& path, String& out);
} // namespace Rml::detail
