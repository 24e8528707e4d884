// What a build of the program accepts: the digest of the supported ROM revision and the
// graphics microcode it identifies beyond the renderer's own rows. Both are defined
// apart from the program, in a source generated for each executable: the shipped
// program's from the build's QMR_ROM_XXH3 setting (no extra microcode), a test
// configuration's from the synthetic cartridge it runs.
#pragma once

#include <cstdint>

namespace zorv::app {
// Whether the build was given the digest of the supported ROM revision.
extern const bool rom_digest_known;
extern const uint64_t rom_digest;
// Adds the build's extra microcode rows; main thread, before the renderer starts.
void register_build_microcode();
} // namespace zorv::app
