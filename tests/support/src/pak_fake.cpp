/*
 * Stands in for the game's pak, motor and controller calls during tests. Constructing a PakFake
 * swaps the game's external function pointers for the fakes here, and destroying it puts the old
 * ones back. Each fake reads its arguments from the recompiled context, passes through answer on
 * the one active PakFake, and sets the result in the context. File operations work on in-memory
 * paks, where a file's number is its position in the pak's list. Tests steer results with script
 * and set_default, then look at the recorded calls.
 */
#include "test_support/pak_fake.h"

#include <algorithm>
#include <cassert>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace {

// The fakes are plain functions that receive no object, so they reach the PakFake through this
// pointer. They dereference it unchecked and may only run while a PakFake is alive.
PakFake* active = nullptr;

using Call = PakFake::Call;
using File = PakFake::File;
using Pak = PakFake::Pak;

size_t index(Call call) { return static_cast<size_t>(call); }

// pfs_no_file also answers a read or write that falls outside the file.
constexpr int32_t pfs_no_file = 5, pfs_full = 7, pfs_directory_full = 8;

// The port of a pak record inside the game's four records.
int32_t port_of_record(uint32_t record) {
    namespace f = game::data::flow;
    // The division rounds down, so an address anywhere inside a record gives that record's port:
    // pak_fs + 2 * pak_fs_size gives 2. An address below the first record gives -1.
    return record >= f::pak_fs ? static_cast<int32_t>((record - f::pak_fs) / f::pak_fs_size) : -1;
}
int32_t record_port(recomp_context* ctx) { return port_of_record(recomp::arg<uint32_t>(ctx, 0)); }

// Copies exactly N bytes and looks for no terminator, so a short name is compared with its padding
// included.
template <size_t N> std::array<uint8_t, N> read_codes(const uint8_t* rdram, uint32_t at) {
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i] = recomp::read_u8(rdram, at + static_cast<uint32_t>(i));
    }
    return out;
}

// The entry of the file with these codes, or -1.
int32_t find(const Pak& pak, const uint8_t* rdram, uint16_t company, uint32_t game, uint32_t name, uint32_t ext) {
    // All four parts must match. The search runs upwards, so among duplicates the lowest entry
    // wins.
    const auto n = read_codes<16>(rdram, name);
    const auto e = read_codes<4>(rdram, ext);
    for (size_t i = 0; i < pak.files.size(); ++i) {
        const std::optional<File>& f = pak.files[i];
        if (f && f->company_code == company && f->game_code == game && f->name == n && f->extension == e) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}
File* file_at(Pak& pak, int32_t number) {
    // The negative test comes first because the cast to size_t would turn -1 into a huge index. An
    // empty entry gives null, just like a number out of range.
    if (number < 0 || number >= static_cast<int32_t>(pak.files.size()) || !pak.files[size_t(number)]) {
        return nullptr;
    }
    return &*pak.files[size_t(number)];
}

void is_plug(uint8_t* rdram, recomp_context* ctx) {
    // The pattern is written before the answer is chosen, so the game gets it whatever result was
    // scripted.
    recomp::write_u8(rdram, recomp::arg<uint32_t>(ctx, 1), active->plug_pattern);
    recomp::set_result(ctx, active->answer(Call::IsPlug, -1));
}
void pfs_init(uint8_t*, recomp_context* ctx) {
    // The port is an argument of its own here, while most of the other fakes derive it from the
    // record address.
    recomp::set_result(ctx, active->answer(Call::PfsInit, recomp::arg<int32_t>(ctx, 2), 0, [](Pak&) { return 0; }));
}
void motor_init(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorInit, recomp::arg<int32_t>(ctx, 2)));
}
void motor_start(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorStart, record_port(ctx)));
}
void motor_stop(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::MotorStop, record_port(ctx)));
}
void free_blocks(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::FreeBlocks, record_port(ctx), 0, [&](Pak& pak) {
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 1), pak.free_bytes);
        return 0;
    }));
}
void num_files(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::NumFiles, record_port(ctx), 0, [&](Pak& pak) {
        // The first output is the number of entries, used or not; the second counts only the
        // occupied ones.
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 1), static_cast<int32_t>(pak.files.size()));
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 2),
                          static_cast<int32_t>(std::count_if(pak.files.begin(), pak.files.end(),
                                                             [](const auto& f) { return f.has_value(); })));
        return 0;
    }));
}
void find_file(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::FindFile, record_port(ctx), 0, [&](Pak& pak) {
        const int32_t n =
            find(pak, rdram, static_cast<uint16_t>(recomp::arg<uint32_t>(ctx, 1)), recomp::arg<uint32_t>(ctx, 2),
                 recomp::arg<uint32_t>(ctx, 3), recomp::stack_arg<uint32_t>(rdram, ctx, 4));
        if (n < 0) {
            // The output for the file number is left untouched when nothing matches.
            return pfs_no_file;
        }
        recomp::write_s32(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 5), n);
        return 0;
    }));
}
void file_state(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::FileState, record_port(ctx), 0, [&](Pak& pak) {
        const File* f = file_at(pak, recomp::arg<int32_t>(ctx, 1));
        if (f == nullptr) {
            return pfs_no_file;
        }
        // The state is laid out by hand: size at 0, game code at 4, company code at 8, extension
        // at 10 to 13 and name at 14 to 29.
        const uint32_t state = recomp::arg<uint32_t>(ctx, 2);
        recomp::write_u32(rdram, state, static_cast<uint32_t>(f->bytes.size()));
        recomp::write_u32(rdram, state + 4, f->game_code);
        recomp::write_u16(rdram, state + 8, f->company_code);
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_u8(rdram, state + 10 + i, f->extension[i]);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            recomp::write_u8(rdram, state + 14 + i, f->name[i]);
        }
        return 0;
    }));
}
void allocate_file(uint8_t* rdram, recomp_context* ctx) {
    // Read outside the lambda because answer takes the size as well.
    const int32_t size = recomp::stack_arg<int32_t>(rdram, ctx, 5);
    recomp::set_result(ctx, active->answer(Call::AllocateFile, record_port(ctx), size, [&](Pak& pak) {
        // Space is tested before the directory, so a pak short of both reports pfs_full. A size
        // equal to the free bytes still fits.
        if (size > pak.free_bytes) {
            return pfs_full;
        }
        // The lowest empty entry is taken, so the number of a deleted file can be given out again.
        const auto empty = std::find_if(pak.files.begin(), pak.files.end(), [](const auto& f) { return !f; });
        if (empty == pak.files.end()) {
            return pfs_directory_full;
        }
        File f;
        f.company_code = static_cast<uint16_t>(recomp::arg<uint32_t>(ctx, 1));
        f.game_code = recomp::arg<uint32_t>(ctx, 2);
        f.name = read_codes<16>(rdram, recomp::arg<uint32_t>(ctx, 3));
        f.extension = read_codes<4>(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 4));
        f.bytes.assign(static_cast<size_t>(size), 0);
        *empty = f;
        // Keeps the free count in step with the files: with 1000 free, allocating 256 leaves 744,
        // and delete_file adds the 256 back.
        pak.free_bytes -= size;
        recomp::write_s32(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 6),
                          static_cast<int32_t>(empty - pak.files.begin()));
        return 0;
    }));
}
void read_write_file(uint8_t* rdram, recomp_context* ctx) {
    const int32_t size = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    const bool writing = recomp::arg<int32_t>(ctx, 2) == 1;
    recomp::set_result(ctx, active->answer(Call::ReadWriteFile, record_port(ctx), size, [&](Pak& pak) {
        File* f = file_at(pak, recomp::arg<int32_t>(ctx, 1));
        const auto offset = recomp::arg<uint32_t>(ctx, 3);
        // The whole range is tested before a byte moves, so a refused call copies nothing. For a
        // file of 256 bytes, offset 224 with size 32 ends at 256 and passes; offset 225 does not.
        // A negative size must be caught before its cast to size_t.
        if (f == nullptr || size < 0 || size_t(offset) + size_t(size) > f->bytes.size()) {
            return pfs_no_file;
        }
        const uint32_t buffer = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
        for (uint32_t i = 0; i < static_cast<uint32_t>(size); ++i) {
            if (writing) {
                f->bytes[offset + i] = recomp::read_u8(rdram, buffer + i);
            } else {
                recomp::write_u8(rdram, buffer + i, f->bytes[offset + i]);
            }
        }
        return 0;
    }));
    // Relies on the record of this call being the last in calls, so nothing may be recorded in
    // between.
    active->calls.back().writing = writing;
}
void delete_file(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::DeleteFile, record_port(ctx), 0, [&](Pak& pak) {
        const int32_t n =
            find(pak, rdram, static_cast<uint16_t>(recomp::arg<uint32_t>(ctx, 1)), recomp::arg<uint32_t>(ctx, 2),
                 recomp::arg<uint32_t>(ctx, 3), recomp::stack_arg<uint32_t>(rdram, ctx, 4));
        if (n < 0) {
            return pfs_no_file;
        }
        // The size has to be added back before the reset, which destroys the bytes it is read
        // from.
        pak.free_bytes += static_cast<int32_t>(pak.files[size_t(n)]->bytes.size());
        pak.files[size_t(n)].reset();
        return 0;
    }));
}
void checker(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::Checker, record_port(ctx), 0, [](Pak&) { return 0; }));
}
void cont_start_read(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, active->answer(Call::ContStartRead, -1));
}
void recv_mesg(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t queue = recomp::arg<uint32_t>(ctx, 0);
    // The pending count sits 8 bytes into the queue, where place_queue writes it.
    const int32_t pending = recomp::read_s32(rdram, queue + 8);
    // Only records the call and uses up a scripted value; the result below depends on the pending
    // count alone. With 2 pending, three calls give 0, 0 and -1.
    active->answer(Call::RecvMesg, -1);
    if (pending > 0) {
        recomp::write_s32(rdram, queue + 8, pending - 1);
    }
    recomp::set_result(ctx, pending > 0 ? 0 : -1);
}

// Addresses of the game's pointers, in the same order as the fakes and the defaults in the
// constructor. A new call must take the same position in all three and in Call.
std::array<recomp_func_ptr*, PakFake::call_kinds> slots() {
    using namespace game::external;
    return {&os_pfs_is_plug,
            &os_pfs_init,
            &os_motor_init,
            &os_motor_start,
            &os_motor_stop,
            &os_pfs_free_blocks,
            &os_pfs_num_files,
            &os_pfs_find_file,
            &os_pfs_file_state,
            &os_pfs_allocate_file,
            &os_pfs_read_write_file,
            &os_pfs_delete_file,
            &os_pfs_checker,
            &os_cont_start_read_data,
            &os_recv_mesg};
}

} // namespace

PakFake::PakFake() {
    // Only one PakFake may exist at a time, since a second would save the first one's fakes as the
    // originals.
    assert(active == nullptr);
    active = this;
    // One result per call, by its index in Call, used when no scripted value is left.
    defaults_ = {0, 1, 4, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    const recomp_func_ptr fakes[call_kinds] = {is_plug,         pfs_init,    motor_init, motor_start,     motor_stop,
                                               free_blocks,     num_files,   find_file,  file_state,      allocate_file,
                                               read_write_file, delete_file, checker,    cont_start_read, recv_mesg};
    const auto targets = slots();
    for (size_t i = 0; i < call_kinds; ++i) {
        // The old pointer must be saved before it is overwritten, or the destructor could not
        // restore it.
        saved_[i] = *targets[i];
        *targets[i] = fakes[i];
    }
}

PakFake::~PakFake() {
    const auto targets = slots();
    for (size_t i = 0; i < call_kinds; ++i) {
        *targets[i] = saved_[i];
    }
    active = nullptr;
}

// Appends, so results from several script calls are handed out in the order they were given.
void PakFake::script(Call call, std::vector<int32_t> results) {
    scripted_[index(call)].insert(scripted_[index(call)].end(), results.begin(), results.end());
}

void PakFake::set_default(Call call, int32_t result) { defaults_[index(call)] = result; }

// Forgets the records and the unused scripted results. Defaults, paks and the plug pattern stay as
// they are.
void PakFake::clear() {
    calls.clear();
    for (auto& queue : scripted_) {
        queue.clear();
    }
}

size_t PakFake::count(Call call, int32_t port) const {
    size_t n = 0;
    for (const Record& r : calls) {
        // A negative port counts the call on every port, including calls recorded with port -1.
        n += r.call == call && (port < 0 || r.port == port) ? 1 : 0;
    }
    return n;
}

std::optional<int32_t> PakFake::scripted(Call call) {
    std::deque<int32_t>& queue = scripted_[index(call)];
    if (queue.empty()) {
        return std::nullopt;
    }
    // Each scripted value serves one call; after the last one the default applies again.
    const int32_t result = queue.front();
    queue.pop_front();
    return result;
}

int32_t PakFake::answer(Call call, int32_t port) {
    // The call is recorded whether its result comes from the script or the default.
    calls.push_back({call, port});
    return scripted(call).value_or(defaults_[index(call)]);
}

// Built once, on first use. The position in the table is the pak code and the value is the
// character: 15 is the space, 16 to 25 the digits, 26 to 51 the capitals and 52 to 65 the
// punctuation. Entry 0 stays zero.
const std::array<uint8_t, 66>& PakFake::charset() {
    static const std::array<uint8_t, 66> table = [] {
        std::array<uint8_t, 66> t{};
        const std::string_view punctuation = "!\"#'*+,-./:=?@";
        for (size_t i = 1; i < 15; ++i) {
            t[i] = static_cast<uint8_t>(0x80 + i); // codes the tests do not use
        }
        t[15] = ' ';
        for (size_t i = 0; i < 10; ++i) {
            t[16 + i] = static_cast<uint8_t>('0' + i);
        }
        for (size_t i = 0; i < 26; ++i) {
            t[26 + i] = static_cast<uint8_t>('A' + i);
        }
        for (size_t i = 0; i < punctuation.size(); ++i) {
            t[52 + i] = static_cast<uint8_t>(punctuation[i]);
        }
        return t;
    }();
    return table;
}

// Puts the same table in the game's memory, so the game and code_of agree on the codes.
void PakFake::install_charset(uint8_t* rdram) {
    for (uint32_t i = 0; i < charset().size(); ++i) {
        recomp::write_u8(rdram, game::data::flow::pak_charset + i, charset()[i]);
    }
}

uint8_t PakFake::code_of(char c) {
    // Starts at 1 because 0 is the answer for a character not in the table. 'A' gives 26, while
    // 'a' gives 0.
    for (size_t i = 1; i < charset().size(); ++i) {
        if (charset()[i] == static_cast<uint8_t>(c)) {
            return static_cast<uint8_t>(i);
        }
    }
    return 0;
}

PakFake::File& PakFake::add_file(int32_t port, size_t entry, std::string_view name, std::string_view extension,
                                 std::vector<uint8_t> bytes) {
    // The company and game codes keep the defaults of File, and free_bytes is not reduced; a test
    // that needs other values sets them itself.
    File f;
    f.name = codes<16>(name);
    f.extension = codes<4>(extension);
    f.bytes = std::move(bytes);
    paks[static_cast<size_t>(port)].present = true;
    paks[static_cast<size_t>(port)].files[entry] = f;
    // Refers to the stored file, not the local copy, so changes made through it reach the pak.
    return *paks[static_cast<size_t>(port)].files[entry];
}

void PakFake::place_queue(uint8_t* rdram, uint32_t at, int32_t pending) {
    // Points the game at the queue and sets how many receives will succeed before recv_mesg
    // returns -1.
    recomp::write_u32(rdram, game::data::flow::pak_si_queue, at);
    recomp::write_s32(rdram, at + 8, pending);
}

} // namespace test_support
