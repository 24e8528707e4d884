// One run of the display-list fuzz entry. Input: one byte choosing the dialect of the
// task's microcode (taken modulo 11: dialects 2 to 12; the known but unsupported
// microcode is left out, as its lists have no end command and all run to the
// interpreter's cap), then the display list itself, up to MaxListBytes. False when the
// task's microcode was not identified as that dialect, or when the list left the
// interpreter without a dialect for the next task.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display_list_fuzz {

constexpr size_t MaxListBytes = 4096;
// Where the list lies, and the microcode segments each dialect is known by (text and
// data, 0x40 bytes each, one pair per dialect id), all inside the 16 MiB the
// dialects' addresses reach. Nothing is known at UnknownText / UnknownData.
constexpr uint32_t ListAt = 0x100000;
constexpr uint32_t TextAt = 0xE00000;
constexpr uint32_t DataAt = 0xE80000;
constexpr uint32_t UnknownText = 0xD00000;
constexpr uint32_t UnknownData = 0xD80000;
constexpr uint32_t SegmentSize = 0x40;
constexpr uint32_t text_of(uint32_t id) { return TextAt + id * 0x100; }
constexpr uint32_t data_of(uint32_t id) { return DataAt + id * 0x100; }

} // namespace display_list_fuzz

bool display_list_fuzz_one(const uint8_t* data, size_t size);
