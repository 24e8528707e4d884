// Reads the save file of an application folder with the game's own save reading and
// prints what it decoded, one `key value` line each: the file's size, the results of
// the game's reads, then the summary the program's frame trace prints for its live
// records (save_summary.h). The reads are those of the game's start-up: both record-time
// halves, save file 0 and the settings word, into the Settings record the game
// allocates, with the level tables of the cartridge stored in the same folder.
//
// usage: read_test_save APPLICATION_FOLDER
//
// The game is registered and its code entered as the program does it; the game code
// runs on a working copy of the folder's save, so that nothing the reading does (a blank
// save file is erased) reaches the file read. Exit status 0 when the save was read, 1
// when it could not be (no save file, no valid cartridge).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "recomp/abi.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recomp/save.h"
#include "recomp/start.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/threads.h"
#include "zaduzudavov/ultra.h"
#include "zorv/app/program.h"
#include "zorv/app/save_summary.h"
#include "zorv/runtime/overlays.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t both_time_halves = 3;
constexpr uint32_t first_file = 0;

int fail(const std::string& why) {
    std::fprintf(stderr, "read_test_save: %s\n", why.c_str());
    return 1;
}

// A folder of its own holding the cartridge (linked) and a copy of the save.
class WorkingFolder {
public:
    WorkingFolder(const fs::path& app, const std::u8string& game_id, std::error_code& ec) {
        path_ = fs::temp_directory_path(ec) / ("qmr-read-save-" + std::to_string(std::random_device{}()));
        fs::create_directories(path_ / "saves", ec);
        const std::u8string name = game_id + u8".z64";
        if (!ec) {
            fs::create_symlink(fs::absolute(app / name), path_ / name, ec);
        }
        const std::u8string save = game_id + u8".bin";
        if (!ec) {
            fs::copy_file(app / "saves" / save, path_ / "saves" / save, ec);
        }
    }
    ~WorkingFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

int read_save(const fs::path& app) {
    const recomp::GameEntry game = zorv::app::supported_game();
    const fs::path save = app / "saves" / (game.game_id + u8".bin");
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(save, ec);
    if (ec) {
        return fail("no save file " + save.string());
    }
    std::printf("save_bytes %ju\n", bytes);

    const WorkingFolder folder(app, game.game_id, ec);
    if (ec) {
        return fail("no working copy of the folder: " + ec.message());
    }
    // As the program's start-up registers the game and its code, and the game start
    // loads the stored cartridge and enters the code.
    recomp::register_config_path(folder.path());
    (void)recomp::register_game(game);
    zorv::runtime::register_overlays();
    if (!recomp::load_stored_rom(game.game_id)) {
        return fail("no valid cartridge in " + app.string());
    }
    recomp::RdramMapping memory;
    if (memory.reserve() != recomp::RdramMapping::Result::Ok) {
        return fail("no console memory");
    }
    uint8_t* rdram = memory.rdram();
    recomp_context ctx{};
    recomp::start_game(game.game_id);
    recomp::init(rdram, &ctx, game.entrypoint_address);
    recomp::set_save_type(game.save_type);
    zaduzudavov::init_saving(rdram);
    // The boot's part: the uninitialised data cleared, its stack, this thread the
    // console's main one.
    for (uint32_t at = game::data::game_bss_start; at < game::data::game_bss_end; at += 8) {
        recomp::write_u64(rdram, at, 0);
    }
    ctx.r29 = recomp::sign_extend(game::data::boot_stack_top);
    zaduzudavov::set_main_thread();

    // What the start-up (init_game) does before the first save requests that they
    // depend on: the main pool, the inflate and cartridge access, the misc assets (the
    // default record times), the level tables and the Settings record.
    recomp::call(mempool_init_main, rdram, &ctx);
    recomp::call(gzip_init, rdram, &ctx);
    recomp::call(pi_init, rdram, &ctx);
    recomp::call(allocate_object_pools, rdram, &ctx);
    recomp::call(calc_and_alloc_heap_for_settings, rdram, &ctx);

    // The start-up request, in the order the controller step carries it out.
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, &ctx);
    const uint32_t word_at = recomp::call<uint32_t>(get_eeprom_settings_pointer, rdram, &ctx);
    std::printf("read_times %d\n", recomp::call<int32_t>(read_eeprom_data, rdram, &ctx, settings, both_time_halves));
    std::printf("read_file0 %d\n", recomp::call<int32_t>(read_save_file, rdram, &ctx, first_file, settings));
    std::printf("read_settings_word %d\n", recomp::call<int32_t>(read_eeprom_settings, rdram, &ctx, word_at));
    for (const auto& [key, value] : zorv::app::save_summary(rdram, &ctx, settings, word_at)) {
        std::printf("%s %s\n", key.c_str(), value.c_str());
    }
    std::fflush(stdout);

    zaduzudavov::quit();
    zaduzudavov::join_saving_thread();
    (void)memory.release();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: read_test_save APPLICATION_FOLDER\n", stderr);
        return 2;
    }
    return read_save(argv[1]);
}
