/*
 * Runs the save system on a 16-kbit EEPROM save for the length of a test and gives access to its
 * contents by byte or by 8-byte block. The constructor registers and starts a game before calling
 * init_saving. The destructor joins the saving thread first and only then resets the global state
 * and removes the folder. That state is shared by the whole process, so instances must not
 * overlap.
 */
#include "test_support/save_memory.h"

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/save.h"
#include "recomp/start.h"
#include "zaduzudavov/game_status.h"

namespace test_support {

namespace {
constexpr const char8_t* game_id = u8"qmr-save-test";
}

SaveMemory::SaveMemory(uint8_t* rdram, const std::filesystem::path& folder)
    : rdram_(rdram), folder_(folder), own_folder_(folder.empty()) {
    if (own_folder_) {
        // A folder made here is deleted at the end; one passed in is kept, so a later instance can
        // open the same save.
        folder_ = std::filesystem::temp_directory_path() / ("qmr-save-" + std::to_string(std::random_device{}()));
    }
    std::filesystem::create_directories(folder_);
    zaduzudavov::reset_game_status();
    recomp::reset_game_registry();
    recomp::register_config_path(folder_);
    recomp::GameEntry entry;
    entry.game_id = game_id;
    entry.save_type = recomp::SaveType::Eep16k;
    (void)recomp::register_game(entry);
    recomp::start_game(game_id);
    recomp::set_save_type(recomp::SaveType::Eep16k);
    zaduzudavov::init_saving(rdram);
}

SaveMemory::~SaveMemory() {
    stop();
    recomp::set_save_type(recomp::SaveType::None);
    recomp::reset_game_registry();
    zaduzudavov::reset_game_status();
    if (own_folder_) {
        // With an error code, remove_all reports a failed deletion there instead of throwing from
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

void SaveMemory::stop() {
    // The flag lets a test stop early and the destructor call this again.
    if (!stopped_) {
        zaduzudavov::quit();
        zaduzudavov::join_saving_thread();
        stopped_ = true;
    }
}

std::filesystem::path SaveMemory::file() const { return zaduzudavov::get_save_file_path(); }

std::vector<uint8_t> SaveMemory::bytes(uint32_t offset, uint32_t count) const {
    std::vector<uint8_t> out(count, 0);
    // The data passes through scratch, overwriting what was there. A failed read returns zeros.
    if (recomp::save_read(rdram_, scratch, offset, count)) {
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = recomp::read_u8(rdram_, scratch + i);
        }
    }
    return out;
}

// The first byte is the most significant; block 3 covers bytes 24 to 31.
uint64_t SaveMemory::block(uint32_t number) const {
    uint64_t value = 0;
    for (const uint8_t b : bytes(number * 8, 8)) {
        value = value << 8 | b;
    }
    return value;
}

void SaveMemory::put(uint32_t offset, const std::vector<uint8_t>& bytes) {
    (void)recomp::save_write_ptr(bytes.data(), offset, static_cast<uint32_t>(bytes.size()));
}

void SaveMemory::put_block(uint32_t number, uint64_t value) {
    std::vector<uint8_t> b(8);
    for (int i = 7; i >= 0; --i, value >>= 8) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
    put(number * 8, b);
}

// Polls 400 times, 5 ms apart, so it gives up after about two seconds.
bool SaveMemory::wait_for_writes(uint64_t writes) const {
    for (int i = 0; i < 400; ++i) {
        if (recomp::save_file_write_count() >= writes) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace test_support
