// Warming the page cache with the program's own file before the game starts, so the
// first frames do not wait on page-ins of recompiled code. Main thread.
#pragma once

#include <cstddef>

namespace zorv::runtime {

struct PreloadContext {
    void* mapping = nullptr;
    size_t size = 0;
};

// Maps the executable read-only, advises that it will be needed, and touches one byte
// in every 4096 and the last one. False (and nothing kept) on failure.
[[nodiscard]] bool preload_executable(PreloadContext& context);
// Unmaps what preload_executable mapped.
void release_preload(PreloadContext& context);

} // namespace zorv::runtime
