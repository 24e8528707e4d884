// One run of the reverb fuzz entry; false when a frame's commands moved bytes outside
// the memory the audio owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

bool reverb_fuzz_one(const uint8_t* data, size_t size);

// The parameter words an input stands for (section count, line length, eight words per
// section), as the entry hands them to the synthesizer.
std::vector<int32_t> reverb_fuzz_table(const uint8_t* data, size_t size);
