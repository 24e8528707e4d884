// One run of the inflate fuzz entry; false when the decoder wrote outside its output
// or work area.
#pragma once

#include <cstddef>
#include <cstdint>

bool inflate_fuzz_one(const uint8_t* data, size_t size);
