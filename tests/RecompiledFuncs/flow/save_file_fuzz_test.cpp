// The save file as the game reads it from the disk: seeds (a fresh save, a played one)
// and deterministic mutations of them are written as the file, loaded by the runtime and
// decoded by the game's save routines (settings word, record times, the three save files).
// Whatever the bytes, decoding stays inside its buffers (the sanitizers watch), and no
// save file that holds anything is rewritten: a damaged one reads as a new game and keeps
// its bytes, in memory and on the disk; a file of another size is kept aside whole. Only an
// all-zero file (never saved) is erased.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/flow_fixture.h"
#include "test_support/save_memory.h"
#include "test_support/text_mutations.h"

namespace {

using test_support::SaveMemory;
using test_support::SettingsBuilder;
namespace st = game::records::settings;

constexpr uint32_t save_word_at = 0x80250000;
constexpr uint32_t file_bytes = 40; // five 8-byte blocks per save file
constexpr uint32_t save_files = 3;

class SaveFileFuzz : public flow_test::FlowTest {
protected:
    SaveFileFuzz() {
        call(mempool_init_main);
        tables({{0, 5, 0x10}, {1, 5, 0x10}, {0, 0, 0x10}, {0, 0, 0x30}, {1, 0, 0x10}, {1, 0, 0x70}}, {0, 1});
        std::filesystem::remove_all(folder);
    }
    ~SaveFileFuzz() override { std::filesystem::remove_all(folder); }

    std::string disk() const {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // The file a played game leaves: three saved files, settings and record times.
    std::string played() {
        {
            SaveMemory save(rdram(), folder);
            write_record(SettingsBuilder(levels_, worlds_).progress(2, 3).u16(st::boss_results, 5));
            for (uint32_t file = 0; file < save_files; ++file) {
                EXPECT_EQ(call<int32_t>(write_save_data, file, record_at), 0);
            }
            EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 3), 0);
            recomp::write_u64(rdram(), save_word_at, 0x0600000000000001);
            EXPECT_EQ(call<int32_t>(write_eeprom_settings, save_word_at), 1);
        }
        return disk();
    }

    static bool blank(const std::string& input, uint32_t file) {
        for (uint32_t i = file * file_bytes; i < (file + 1) * file_bytes; ++i) {
            if (i < input.size() && input[i] != 0) {
                return false;
            }
        }
        return true;
    }

    void feed(const std::string& input) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::remove(damaged);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
        {
            SaveMemory save(rdram(), folder);
            write_record(SettingsBuilder(levels_, worlds_));
            (void)call<int32_t>(read_eeprom_settings, save_word_at);
            (void)call<int32_t>(read_eeprom_data, record_at, 3);
            for (uint32_t file = 0; file < save_files; ++file) {
                (void)call<int32_t>(read_save_file, file, record_at);
                if (!blank(input, file)) {
                    const std::vector<uint8_t> kept = save.bytes(file * file_bytes, file_bytes);
                    for (uint32_t i = 0; i < file_bytes; ++i) {
                        const uint32_t at = file * file_bytes + i;
                        ASSERT_EQ(kept[i], at < input.size() ? uint8_t(input[at]) : 0) << "file " << file;
                    }
                }
            }
        }
        if (input.size() != 2048) { // not this save's size: kept aside whole before any write
            std::ifstream copy(damaged, std::ios::binary);
            ASSERT_EQ(std::string((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()), input);
        }
        const std::string after = disk();
        for (uint32_t file = 0; file < save_files; ++file) {
            if (!blank(input, file) && input.size() >= (file + 1) * file_bytes) {
                ASSERT_EQ(after.substr(file * file_bytes, file_bytes), input.substr(file * file_bytes, file_bytes))
                    << "file " << file << " was rewritten on the disk";
            }
        }
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qmr-save-fuzz-" + std::to_string(::getpid()));
    const std::filesystem::path path = folder / "saves" / "qmr-save-test.bin";
    const std::filesystem::path damaged = path.string() + ".damaged";
};

TEST_F(SaveFileFuzz, SeedsAndMutationsDecodeWithoutRewritingSavedFiles) {
    const std::string saved = played();
    ASSERT_EQ(saved.size(), 2048u);
    const std::vector<std::string> seeds = {saved, saved.substr(0, 100), std::string(2048, '\0'),
                                            std::string(512, '\xFF')};
    testing::internal::CaptureStderr(); // the lines of files of another size
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("\x00\x01\x06\x08\x7F\x80\xFE\xFF", 8),
                                      .rng_seed = 129,
                                      .rounds = 300,
                                      .random_blocks = 30,
                                      .random_length = 512},
                                     [this](const std::string& input) {
                                         if (!HasFatalFailure()) { // the first failure is enough
                                             feed(input);
                                         }
                                     });
    (void)testing::internal::GetCapturedStderr();
}

} // namespace
