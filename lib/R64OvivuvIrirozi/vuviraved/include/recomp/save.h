// Cartridge transfers and save memory: parallel-interface DMA from the cartridge
// image, the save buffer the EEPROM routines and save-RAM transfers change, and the
// saving thread that writes the buffer to "<config path>/saves/[subfolder/]<name>.bin"
// once per burst of changes (through the backup-file scheme).
//
// Thread contract: every save_* call may come from any thread (the buffer mutex
// guards each copy; no disk I/O happens under it). init_saving runs once on the
// thread that starts the game; join_saving_thread at shutdown after the exit flag is
// set. do_dma runs on console threads. Every transfer and save access is checked
// against the image and the buffer: one that would reach past either is refused and
// moves nothing.

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "recomp/game.h"

namespace recomp {

size_t get_save_size(SaveType type);

// False (and nothing copied, no signal) when the range leaves the buffer.
[[nodiscard]] bool save_write(uint8_t* rdram, uint32_t ram_address, uint32_t offset, uint32_t count);
[[nodiscard]] bool save_write_ptr(const void* src, uint32_t offset, uint32_t count);
[[nodiscard]] bool save_read(uint8_t* rdram, uint32_t ram_address, uint32_t offset, uint32_t count);
[[nodiscard]] bool save_clear(uint32_t offset, uint32_t count, uint8_t fill);

enum class DmaDirection : uint32_t { Read = 0, Write = 1 };

// One cartridge transfer; posts the completion message on mq from the parallel
// interface when data was moved.
void do_dma(uint8_t* rdram, uint32_t mq, uint32_t ram_address, uint32_t physical_addr, uint32_t size,
            DmaDirection direction);

// Counters the tests read: how many times the save file was written.
uint64_t save_file_write_count();

// How long after the last change the saving thread waits for a further one before a
// burst ends (on the runtime's clock, which tests replace), and the most changes one
// burst gathers.
constexpr uint32_t save_gather_wait_ms = 10;
constexpr uint32_t save_gather_max_changes = 129;

} // namespace recomp

namespace zaduzudavov {

// Sets the path to the current game's file, sizes the buffer by the save type,
// reads the file and starts the saving thread.
void init_saving(uint8_t* rdram);
// Switches to "<saves>/<subfolder>/<name>.bin" after the old file got its pending
// changes. subfolder is empty or one plain path component; name is one plain path
// component. Refused (false, message on standard error) otherwise.
[[nodiscard]] bool change_save_file(const std::u8string& subfolder, const std::u8string& name);
std::filesystem::path get_save_file_path();
// Joins the saving thread when it runs; it writes its last batch first.
void join_saving_thread();

} // namespace zaduzudavov
