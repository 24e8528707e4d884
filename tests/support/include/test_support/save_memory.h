// The runtime's save memory for game tests: a registered test game with a 16-kbit
// EEPROM save in a temporary folder, its saving thread running for the fixture's
// life, and the save bytes read and written from the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

class SaveMemory {
public:
    // A fresh save in a folder of its own (every byte 0, no save file yet), or the save
    // kept in `folder` (which then outlives the fixture).
    explicit SaveMemory(uint8_t* rdram, const std::filesystem::path& folder = {});
    // Stops the saving thread (its last batch reaches the file) and removes a folder
    // of its own.
    ~SaveMemory();
    SaveMemory(const SaveMemory&) = delete;
    SaveMemory& operator=(const SaveMemory&) = delete;

    std::filesystem::path file() const;
    // Save bytes [offset, offset + count), read through a scratch area of console
    // memory at `scratch`.
    std::vector<uint8_t> bytes(uint32_t offset, uint32_t count) const;
    uint64_t block(uint32_t number) const; // one 8-byte block, high byte first
    void put(uint32_t offset, const std::vector<uint8_t>& bytes);
    void put_block(uint32_t number, uint64_t value);
    // Waits until the saving thread has written the file `writes` times in all.
    bool wait_for_writes(uint64_t writes) const;
    // Ends the saving thread now.
    void stop();

    static constexpr uint32_t scratch = 0x803F0000;

private:
    uint8_t* rdram_;
    std::filesystem::path folder_;
    bool own_folder_;
    bool stopped_ = false;
};

} // namespace test_support
