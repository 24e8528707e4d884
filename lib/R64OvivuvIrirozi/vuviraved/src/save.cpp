#include "recomp/save.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "recomp/backup_file.h"
#include "recomp/memory.h"
#include "recomp/start.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/timers.h"

namespace recomp {

namespace {

constexpr const char* save_write_failed_message =
    "Failed to write to the save file. Check your file permissions and whether the save folder has been moved to "
    "Dropbox or similar, as this can cause issues.";

struct SaveContext {
    std::mutex buffer_mutex; // guards buffer and path
    std::vector<uint8_t> buffer;
    std::filesystem::path path;
    // Changes not yet taken by the saving thread, and when the last one came (on the
    // runtime's clock). A change stamps the time first, so the thread that takes it
    // sees a stamp at least as late.
    std::atomic<uint32_t> pending_changes{0};
    std::atomic<std::chrono::nanoseconds> last_change{std::chrono::nanoseconds{0}};
    std::counting_semaphore<> swap_pending{0};
    std::counting_semaphore<> swap_ready{0};
    std::thread saving_thread;
    std::atomic<bool> thread_running{false};
    std::atomic<uint64_t> file_writes{0};
};

SaveContext& save_context() {
    static SaveContext context;
    return context;
}

bool range_valid(const std::vector<uint8_t>& buffer, uint32_t offset, uint32_t count) {
    return offset <= buffer.size() && count <= buffer.size() - offset;
}

std::filesystem::path make_save_path(const std::u8string& subfolder, const std::u8string& name) {
    std::filesystem::path path = get_config_path() / "saves";
    if (!subfolder.empty()) {
        path /= std::filesystem::path(subfolder);
    }
    return path / std::filesystem::path(name + u8".bin");
}

// Reads the file at the context's path into the buffer. The whole buffer is zeroed
// first so that a shorter or missing file leaves nothing of an earlier save behind.
void read_save_file(SaveContext& context) {
    std::filesystem::path path;
    size_t size = 0;
    {
        std::lock_guard lock(context.buffer_mutex);
        path = context.path;
        size = context.buffer.size();
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // What is read: the save file, or its backup when the file is missing.
    std::filesystem::path source = path;
    if (!std::filesystem::exists(path, ec)) {
        source += ".bak";
    }
    // A file of another size is not this save's: the next writes would replace it with
    // one of the right size, so it is kept aside first, and said so in one line.
    const uintmax_t found = std::filesystem::file_size(source, ec);
    if (!ec && found != size) {
        const std::optional<std::filesystem::path> copy = keep_damaged_copy(source);
        std::fprintf(stderr, "The save file %s is %ju bytes, not %zu; %s%s, and what fits is read.\n",
                     source.string().c_str(), found, size, copy ? "it was kept as " : "no copy of it could be kept",
                     copy ? copy->string().c_str() : "");
    }
    std::vector<uint8_t> contents(size, 0);
    std::ifstream file = open_input_file_with_backup(path, std::ios::binary);
    if (file.is_open()) {
        file.read(reinterpret_cast<char*>(contents.data()), static_cast<std::streamsize>(size));
    }
    std::lock_guard lock(context.buffer_mutex);
    std::copy(contents.begin(), contents.end(), context.buffer.begin());
}

// Saving thread only. The buffer is copied under the mutex; the file is written
// outside it so game save calls never wait on the disk.
void update_save_file(SaveContext& context) {
    std::vector<uint8_t> snapshot;
    std::filesystem::path path;
    {
        std::lock_guard lock(context.buffer_mutex);
        snapshot = context.buffer;
        path = context.path;
    }
    std::ofstream file = open_output_file_with_backup(path, std::ios::binary);
    if (!file.is_open()) {
        zaduzudavov::error_handling::message_box(save_write_failed_message);
        return;
    }
    file.write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));
    file.close();
    if (file.fail() || !finalize_output_file_with_backup(path)) {
        zaduzudavov::error_handling::message_box(save_write_failed_message);
        return;
    }
    context.file_writes.fetch_add(1);
}

// Any thread, after a change to the buffer.
void note_change(SaveContext& context) {
    context.last_change.store(zaduzudavov::time_since_start());
    context.pending_changes.fetch_add(1);
    zaduzudavov::wake_clock_waiters();
}

// Saving thread only (the one that takes changes).
bool take_change(SaveContext& context) {
    if (context.pending_changes.load() == 0) {
        return false;
    }
    context.pending_changes.fetch_sub(1);
    return true;
}

enum class Wait { Change, RanOut, Swap };

// Saving thread only. Waits on the runtime's clock for the next change: within a burst
// until the gather time after the last change, when idle for one gather time. An idle
// wait also ends for a swap request (then taken) or the exit.
Wait wait_for_change(SaveContext& context, bool idle) {
    const std::chrono::nanoseconds gather = std::chrono::milliseconds(save_gather_wait_ms);
    const std::chrono::nanoseconds until =
        (idle ? zaduzudavov::time_since_start() : context.last_change.load()) + gather;
    Wait result = Wait::RanOut;
    zaduzudavov::wait_for_clock(until, [&] {
        if (take_change(context)) {
            result = Wait::Change;
        } else if (idle && context.swap_pending.try_acquire()) {
            result = Wait::Swap;
        }
        return result != Wait::RanOut || zaduzudavov::has_exited();
    });
    return result;
}

void saving_thread_func(SaveContext& context) {
    while (!zaduzudavov::has_exited()) {
        uint32_t changes = 0;
        Wait wait = Wait::RanOut;
        while (changes < save_gather_max_changes && (wait = wait_for_change(context, changes == 0)) == Wait::Change) {
            ++changes;
        }
        if (changes != 0) {
            update_save_file(context);
        }
        if (wait == Wait::Swap || context.swap_pending.try_acquire()) {
            context.swap_ready.release();
        }
    }
    // Changes made just before the exit still reach the file.
    if (context.pending_changes.exchange(0) != 0) {
        update_save_file(context);
    }
    context.thread_running.store(false);
    if (context.swap_pending.try_acquire()) {
        context.swap_ready.release();
    }
}

// One plain path component: not empty, no separator, not "." or "..".
bool is_plain_component(const std::u8string& text) {
    if (text.empty() || text == u8"." || text == u8"..") {
        return false;
    }
    for (const char8_t c : text) {
        if (c == u8'/' || c == u8'\\' || c == u8':' || c == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

size_t get_save_size(SaveType type) {
    switch (type) {
    case SaveType::Eep4k:
        return 512;
    case SaveType::Eep16k:
        return 2048;
    case SaveType::Sram:
        return 32768;
    case SaveType::Flashram:
    case SaveType::AllowAll:
        return 131072;
    case SaveType::None:
        return 0;
    }
    return 0;
}

bool save_write(uint8_t* rdram, uint32_t ram_address, uint32_t offset, uint32_t count) {
    SaveContext& context = save_context();
    {
        std::lock_guard lock(context.buffer_mutex);
        if (!range_valid(context.buffer, offset, count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            context.buffer[offset + i] = read_u8(rdram, ram_address + i);
        }
    }
    note_change(context);
    return true;
}

bool save_write_ptr(const void* src, uint32_t offset, uint32_t count) {
    SaveContext& context = save_context();
    {
        std::lock_guard lock(context.buffer_mutex);
        if (!range_valid(context.buffer, offset, count)) {
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(src);
        std::copy(bytes, bytes + count, context.buffer.begin() + offset);
    }
    note_change(context);
    return true;
}

bool save_read(uint8_t* rdram, uint32_t ram_address, uint32_t offset, uint32_t count) {
    SaveContext& context = save_context();
    std::lock_guard lock(context.buffer_mutex);
    if (!range_valid(context.buffer, offset, count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        write_u8(rdram, ram_address + i, context.buffer[offset + i]);
    }
    return true;
}

bool save_clear(uint32_t offset, uint32_t count, uint8_t fill) {
    SaveContext& context = save_context();
    {
        std::lock_guard lock(context.buffer_mutex);
        if (!range_valid(context.buffer, offset, count)) {
            return false;
        }
        std::fill_n(context.buffer.begin() + offset, count, fill);
    }
    note_change(context);
    return true;
}

uint64_t save_file_write_count() { return save_context().file_writes.load(); }

} // namespace recomp

namespace zaduzudavov {

void init_saving(uint8_t*) {
    recomp::SaveContext& context = recomp::save_context();
    const std::u8string game_id = recomp::current_game_id().value_or(u8"");
    {
        std::lock_guard lock(context.buffer_mutex);
        context.path = recomp::make_save_path(u8"", game_id);
        context.buffer.assign(recomp::get_save_size(recomp::get_save_type()), 0);
    }
    recomp::read_save_file(context);
    if (!context.thread_running.exchange(true)) {
        if (context.saving_thread.joinable()) {
            context.saving_thread.join();
        }
        context.saving_thread = std::thread(recomp::saving_thread_func, std::ref(context));
    }
}

bool change_save_file(const std::u8string& subfolder, const std::u8string& name) {
    if ((!subfolder.empty() && !recomp::is_plain_component(subfolder)) || !recomp::is_plain_component(name)) {
        std::fputs("[WARN] Refused to change the save file: the subfolder and the name must each be a single plain "
                   "path component\n",
                   stderr);
        return false;
    }
    recomp::SaveContext& context = recomp::save_context();
    if (context.thread_running.load()) {
        context.swap_pending.release();
        zaduzudavov::wake_clock_waiters();
        // The thread may end in the meantime: then take the request back, or wait
        // for the answer when it already took it.
        while (!context.swap_ready.try_acquire_for(std::chrono::milliseconds(50))) {
            if (!context.thread_running.load()) {
                if (!context.swap_pending.try_acquire()) {
                    context.swap_ready.acquire();
                }
                break;
            }
        }
    }
    {
        std::lock_guard lock(context.buffer_mutex);
        context.path = recomp::make_save_path(subfolder, name);
    }
    recomp::read_save_file(context);
    return true;
}

std::filesystem::path get_save_file_path() {
    recomp::SaveContext& context = recomp::save_context();
    std::lock_guard lock(context.buffer_mutex);
    return context.path;
}

void join_saving_thread() {
    recomp::SaveContext& context = recomp::save_context();
    zaduzudavov::wake_clock_waiters(); // the thread may wait on a clock that does not move
    if (context.saving_thread.joinable()) {
        context.saving_thread.join();
    }
}

} // namespace zaduzudavov
