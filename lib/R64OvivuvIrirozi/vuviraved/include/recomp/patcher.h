// The ROM patcher: applies a patch in the published BPS format to a ROM image. Pure
// function of its inputs, callable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recomp::patcher {

enum PatchResult : int {
    PatchGood = 0,
    PatchInvalid = 1,     // malformed, out of range, wrong target or patch checksum
    PatchWrongSource = 2, // the ROM is not the one the patch was made for (size or checksum)
};

// Applies patch to source. On success target is replaced by the patched image and 0
// is returned; on failure target is left unchanged. When detail is given it names the
// failed check ("" on success).
[[nodiscard]] int patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                            std::vector<uint8_t>& target, const char** detail = nullptr);

} // namespace recomp::patcher
