// The game's decompressor for compressed assets: raw DEFLATE behind a 5-byte header
// (little-endian uncompressed size, one unused byte), decoded straight into the
// destination with no window. Huffman tables are multi-level tables of 8-byte entries
// built in a fixed work area that every block starts afresh:
//   byte 0  operation: 16 literal, 15 end of block, 0-13 extra bits of a length or
//           distance, 17-31 a link to a sub-table indexed by (operation - 16) more
//           bits, 99 a code the stream may not use;
//   byte 1  bits of the code this entry consumes;
//   word 1  the literal, base length or base distance in its high half, or the
//           sub-table's address.
// Each table is preceded by one header entry whose word 1 links to the next table of
// the same build.
//
// ROM data can be patched by mods, so the decoder never trusts its stream: it writes
// only between the output start and the header's uncompressed size (or the output
// limit its loader sets, when that comes first), reads its input only below the input
// limit, copies only from bytes it has written, and stops with
// an error (reported once on standard error) wherever the stream leaves those bounds
// or uses a code its tables do not define.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data;

namespace {

using game::inflate::Error;

// Lowest address in_console accepts; the exclusive upper end is rdram_end.
constexpr uint32_t console_start = 0x80000000;

constexpr uint32_t op_literal = 16;
constexpr uint32_t op_end_of_block = 15;
// The value between this and op_end_of_block, 14, has no meaning, and decode refuses it.
constexpr uint32_t op_max_extra = 13;
constexpr uint32_t op_invalid = 99;
// Upper bound for a code length and for a table's index bits, so a link operation, 16 plus the
// sub-table's bits, stays within 17 to 31 and clear of op_invalid.
constexpr uint32_t max_code_bits = 16;
// Codes of the two alphabets that RFC 1951 defines: lengths 257..285, distances 0..29.
constexpr uint32_t length_codes = 29;
// A dynamic header can still give lengths to symbols beyond both alphabets, such as literal/length
// symbol 286 (286 - 257 = 29, not below length_codes). build_tables gives those op_invalid, so
// they fail when the stream uses them and not when it declares them.
constexpr uint32_t distance_codes = 30;
// Room for the largest counts a dynamic header can give (288 + 32).
constexpr uint32_t max_lengths = 320;

// These values travel through a console register as the result of gzip_huft_build, so the numbers
// are part of that function's contract. build_failed treats build_incomplete as usable.
enum BuildStatus : int32_t {
    build_ok = 0,
    build_bad_lengths = 1,
    build_incomplete = 2,
    build_no_room = 3,
};

// Host-side bounds of the decompression in progress (one runs at a time).
struct Session {
    // Exclusive limit, which BitReader copies when it is constructed. The limits here are
    // host-side, so writes to console memory cannot move them.
    uint32_t in_end = rdram_end;
    // Start of the whole output and not of the current block, so a copy may reach back into
    // earlier blocks.
    uint32_t out_begin = console_start;
    // Exclusive limit on writing.
    uint32_t out_end = rdram_end;
    uint32_t phantom_bits = 0; // zero bits supplied past the input limit, still buffered
    Error error = Error::None;
};

// Replaced with a fresh value at the start of each gzip_inflate and shared by the block decoders
// it calls.
Session session;
// Both limits apply to one decompression: gzip_inflate takes them over and clears them. Zero means
// that no limit was set.
uint32_t pending_input_limit = 0;
uint32_t pending_output_limit = 0;
// Copy of the session's error taken when gzip_inflate ends, for callers that ask afterwards.
Error last_result = Error::None;

// Keeps the first error, since later ones are usually consequences of it. gzip_inflate alone
// bypasses this, by assigning InputExhausted directly.
void fail(Error error) {
    if (session.error == Error::None) {
        session.error = error;
    }
}

const char* describe(Error error) {
    switch (error) {
    case Error::None:
        return "no error";
    case Error::BadRange:
        return "input or output outside console memory";
    case Error::InputExhausted:
        return "the stream runs past its input";
    case Error::OutputOverflow:
        return "the output would pass its uncompressed size";
    case Error::DistanceTooFar:
        return "a copy reaches before the output";
    case Error::InvalidCode:
        return "invalid code";
    case Error::BadCodeLengths:
        return "invalid code lengths";
    case Error::WorkAreaFull:
        return "tables too large for the work area";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Needs bits below 32, because a wider shift is undefined. Table widths are held to max_code_bits
// and the widest field taken from the stream is 16 bits.
constexpr uint32_t mask(uint32_t bits) { return (1u << bits) - 1u; }

// Huffman codes arrive first bit first, while the bit buffer holds the earliest bit lowest, so a
// code has to be reversed before it can serve as a table index. The 3-bit code 110 (6) becomes 011
// (3).
uint32_t reverse_bits(uint32_t code, uint32_t length) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < length; ++i) {
        out = (out << 1) | ((code >> i) & 1u);
    }
    return out;
}

// Compares the size with the space left after the address instead of adding the two, so a huge
// size cannot wrap. A size of 0 accepts rdram_end itself, which gives an empty range.
bool in_console(uint64_t address, uint64_t size) {
    return address >= console_start && address <= rdram_end && size <= rdram_end - address;
}

// The bit reader over the globals: whole bytes enter the buffer only when fewer bits
// than needed remain, least significant bit first. Past the input limit it supplies
// zero bits without reading; consuming one of them is an error.
struct BitReader {
    uint8_t* rdram;
    // Address of the next byte not yet in the buffer; it runs ahead of the decoding position by
    // the whole bytes still buffered.
    uint32_t in;
    // Unread bits, the next one lowest. Positions from count upwards must be zero, because need()
    // merges new bytes with OR.
    uint32_t bits;
    uint32_t count;
    uint32_t in_end;  // the session's limit, kept here so stores to console memory cannot hide it
    uint32_t phantom; // the session's phantom bits while this reader runs

    // Resumes from the console globals, so whichever reader ran before must have called store()
    // first, or its progress is lost.
    explicit BitReader(uint8_t* memory)
        : rdram(memory), in(recomp::read_u32(memory, gzip_input)), bits(recomp::read_u32(memory, gzip_bit_buffer)),
          count(recomp::read_u32(memory, gzip_bit_count)), in_end(session.in_end), phantom(session.phantom_bits) {
        // The buffer is 32 bits wide, so a larger count in console memory cannot describe it.
        // Setting it to 0 keeps the shifts in need() and drop() in range.
        if (count > 32) {
            fail(Error::InvalidCode);
            count = 0;
        }
        // With the limit moved onto the current position, need() takes its zero-bit path and reads
        // no memory from an address outside the bounds.
        if (in < console_start || in > in_end) {
            in_end = in; // nothing left to read
        }
    }

    // Must run before calling a function that builds its own BitReader, and before returning to
    // one that will. The phantom count goes back to the session with the rest, or the next reader
    // would take the zero bits for real ones.
    void store() const {
        recomp::write_u32(rdram, gzip_input, in);
        recomp::write_u32(rdram, gzip_bit_buffer, bits);
        recomp::write_u32(rdram, gzip_bit_count, count);
        session.phantom_bits = phantom;
    }

    // Tops up a byte at a time and stops as soon as n bits are there: with 3 bits buffered and 9
    // wanted, one byte is read and 11 remain. Running past the limit is not yet an error here,
    // since a table lookup may ask for more bits than the last code uses.
    void need(uint32_t n) {
        while (count < n) {
            uint32_t byte = 0;
            if (in < in_end) {
                byte = recomp::read_u8(rdram, in++);
            } else {
                phantom += 8;
            }
            bits |= byte << count;
            count += 8;
        }
    }

    // False when the stream asks for more bits than it has buffered (a corrupt table).
    bool drop(uint32_t n) {
        if (n > count) [[unlikely]] {
            fail(Error::InvalidCode);
            return false;
        }
        // Shifting a 32-bit value by 32 is undefined, so emptying a full buffer is a separate
        // case.
        bits = n == 32 ? 0 : bits >> n;
        count -= n;
        return true;
    }

    // Zero is a valid request: it reads nothing and returns 0, which is what lengths and distances
    // without extra bits rely on.
    uint32_t take(uint32_t n) {
        need(n);
        const uint32_t value = bits & mask(n);
        drop(n);
        return value;
    }

    // Phantom bits enter after the real ones, so they are the last to leave, and one has been
    // consumed once fewer bits remain than were made up. With 3 real and 8 phantom bits, taking 3
    // leaves 8 and is fine, while taking 4 leaves 7 and is an overrun.
    bool overran() const { return phantom > count; }
};

// Hands out consecutive runs of table entries for one build. The running count is local until
// commit(), so a build that fails leaves gzip_entries_used as it found it.
class WorkArea {
public:
    explicit WorkArea(uint8_t* rdram)
        : rdram_(rdram), base_(recomp::read_u32(rdram, gzip_work_area)),
          used_(recomp::read_u32(rdram, gzip_entries_used)) {}

    // allocate() depends on this check: it subtracts used_ from the entry total without a sign, so
    // a count above the total would look like plenty of room.
    bool valid() const { return in_console(base_, gzip_work_area_size) && used_ <= gzip_work_entries; }

    // A table of `entries` entries after its header entry, or 0 when it does not fit.
    uint32_t allocate(uint32_t entries) {
        // The extra entry is the header. With nothing used, a 128-entry table has its header at
        // the base and its entries from base + 8, and the next header goes to entry 129.
        if (entries + 1 > gzip_work_entries - used_) {
            return 0;
        }
        const uint32_t header = base_ + used_ * 8;
        recomp::write_u32(rdram_, header, 0);
        recomp::write_u32(rdram_, header + 4, 0);
        used_ += entries + 1;
        // Each new table is hooked onto the header before it. last_header_ starts at 0 in every
        // build, so the first table of a build is not linked from an earlier one.
        if (last_header_ != 0) {
            recomp::write_u32(rdram_, last_header_ + 4, header + 8);
        }
        last_header_ = header;
        return header + 8;
    }

    // Later builds of the same block start after the entries published here, which keeps the
    // length-code, literal and distance tables from overwriting one another.
    void commit() const { recomp::write_u32(rdram_, gzip_entries_used, used_); }

private:
    uint8_t* rdram_;
    uint32_t base_;
    uint32_t used_;
    uint32_t last_header_ = 0;
};

// True when [table, table + 8 * 2^bits) lies in the work area after its first header.
bool table_in_work_area(const uint8_t* rdram, uint32_t table, uint32_t bits) {
    // Read afresh on each check, as table addresses and the base both live in console memory. The
    // width is tested before it is used as a shift, and the sums are done in 64 bits so a high
    // table address cannot wrap past the limit.
    const uint32_t base = recomp::read_u32(rdram, gzip_work_area);
    if (!in_console(base, gzip_work_area_size) || bits > max_code_bits) {
        return false;
    }
    const uint64_t end = uint64_t{table} + (uint64_t{8} << bits);
    return table >= base + 8 && end <= uint64_t{base} + gzip_work_area_size && (table - base) % 8 == 0;
}

void write_entry(uint8_t* rdram, uint32_t at, uint32_t op, uint32_t bits, uint32_t value_word) {
    // Operation in the top byte and consumed bits in the next; decode and the fast path in
    // gzip_inflate_codes take the word apart with the same shifts.
    recomp::write_u32(rdram, at, (op << 24) | (bits << 16));
    recomp::write_u32(rdram, at + 4, value_word);
}

// Builds one first-level table and, for codes longer than its index, a single level of sub-tables.
// Symbols below s stand for themselves; those from s on take base and extra bits from the two
// arrays at index symbol - s. So s is 257 for literals and lengths, 19 for the code-length
// alphabet and 0 for distances. bits_in_out holds the wanted index width on entry and the width
// used on return.
int32_t build_tables(uint8_t* rdram, uint32_t lengths, uint32_t n, uint32_t s, uint32_t bases, uint32_t extra,
                     uint32_t table_out, uint32_t bits_in_out) {
    WorkArea work(rdram);
    if (!work.valid() || n > max_lengths) {
        return build_bad_lengths;
    }
    std::array<uint32_t, max_code_bits + 1> count{};
    std::array<uint8_t, max_lengths> length{};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t len = recomp::read_u32(rdram, lengths + 4 * i);
        if (len > max_code_bits) {
            return build_bad_lengths;
        }
        length[i] = static_cast<uint8_t>(len);
        ++count[len];
    }
    // No symbol has a code, which also covers n = 0. Table address 0 reports this as a success,
    // and the callers decide whether they can do without the table.
    if (count[0] == n) {
        recomp::write_u32(rdram, table_out, 0);
        recomp::write_s32(rdram, bits_in_out, 0);
        return build_ok;
    }
    // Both searches end because at least one symbol has a length from 1 to 16 here.
    uint32_t shortest = 1;
    while (count[shortest] == 0) {
        ++shortest;
    }
    uint32_t longest = max_code_bits;
    while (count[longest] == 0) {
        --longest;
    }
    const int32_t requested = recomp::read_s32(rdram, bits_in_out);
    // The wanted width is moved into the range from shortest to longest: asking for 9 when the
    // longest code has 7 bits gives 7. The comparison is signed so that a negative request ends up
    // at the shortest length instead of turning into a huge width.
    uint32_t root = requested < static_cast<int32_t>(shortest) ? shortest : static_cast<uint32_t>(requested);
    root = root > longest ? longest : root;
    recomp::write_s32(rdram, bits_in_out, static_cast<int32_t>(root));

    int32_t left = 1;
    for (uint32_t len = 1; len <= max_code_bits; ++len) {
        // Counts the codes still free at each length: every free prefix splits in two, then this
        // length's codes are taken away. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a
        // complete code. Three codes of length 1 give -1, more than can exist.
        left = left * 2 - static_cast<int32_t>(count[len]);
        if (left < 0) {
            return build_bad_lengths;
        }
    }

    // Canonical codes (RFC 1951 3.2.2), first code of each length.
    std::array<uint32_t, max_code_bits + 2> next{};
    for (uint32_t len = 1, code = 0; len <= max_code_bits; ++len) {
        // Symbols of length 0 have no code, so count[0] is left out. For the fixed literal code,
        // with 24 codes of 7 bits and 152 of 8, the first codes are 0 for 7 bits, (0 + 24) * 2 =
        // 48 for 8 and (48 + 152) * 2 = 400 for 9.
        code = (code + (len == 1 ? 0 : count[len - 1])) << 1;
        next[len] = code;
    }

    const uint32_t root_size = 1u << root;
    const uint32_t table = work.allocate(root_size);
    if (table == 0) {
        return build_no_room;
    }
    // Slots that no code fills keep op_invalid, which is how decode notices an undefined code when
    // the set is incomplete.
    for (uint32_t i = 0; i < root_size; ++i) {
        write_entry(rdram, table + 8 * i, op_invalid, 0, 0);
    }

    // The longest code behind each root index decides the size of its sub-table.
    std::vector<uint8_t> group_longest;
    std::vector<uint32_t> sub_tables;
    if (longest > root) {
        group_longest.assign(root_size, 0);
        sub_tables.assign(root_size, 0);
        // A copy, because the main loop below must hand out the same codes again from the start.
        auto codes = next;
        for (uint32_t sym = 0; sym < n; ++sym) {
            const uint32_t len = length[sym];
            const uint32_t code = len == 0 ? 0 : codes[len]++;
            if (len > root) {
                // The first root bits of the code, reversed, give the same index as the low root
                // bits of the whole reversed code used in the main loop. The two must agree, or a
                // sub-table would be sized for another group.
                const uint32_t index = reverse_bits(code >> (len - root), root);
                if (len > group_longest[index]) {
                    group_longest[index] = static_cast<uint8_t>(len);
                }
            }
        }
    }

    // Tells the alphabets apart by s alone. The code-length alphabet has n equal to s, so none of
    // its symbols reaches this limit.
    const uint32_t base_limit = s > 0 ? length_codes : distance_codes;
    for (uint32_t sym = 0; sym < n; ++sym) {
        const uint32_t len = length[sym];
        if (len == 0) {
            continue;
        }
        // Symbols of equal length get consecutive codes in symbol order, so this loop has to visit
        // them in increasing order.
        const uint32_t reversed = reverse_bits(next[len]++, len);
        uint32_t op = 0;
        uint32_t value = 0;
        if (sym < s) {
            op = sym == 256 ? op_end_of_block : op_literal;
            value = sym;
        } else if (sym - s < base_limit) {
            const uint32_t e = recomp::read_u8(rdram, extra + (sym - s));
            // An extra-bit count above 13 marks a symbol the stream may not use. Stored unchanged,
            // it could be mistaken for a literal, an end of block or a link.
            op = e <= op_max_extra ? e : op_invalid;
            value = recomp::read_u16(rdram, bases + 2 * (sym - s));
        } else {
            op = op_invalid;
        }
        if (len <= root) {
            // A short code leaves the upper index bits free, so its entry is repeated for each of
            // their values. Reversed code 1 of length 2 in a 16-entry table fills slots 1, 5, 9
            // and 13.
            for (uint32_t i = reversed; i < root_size; i += 1u << len) {
                write_entry(rdram, table + 8 * i, op, len, value << 16);
            }
            continue;
        }
        const uint32_t index = reversed & mask(root);
        // Bits left after the first level for the longest code in this group. With a root of 9 and
        // a longest code of 12, the sub-table is indexed by 3 bits and has 8 entries.
        const uint32_t sub_bits = group_longest[index] - root;
        // Made when the first code of the group turns up; later codes with the same low bits share
        // it.
        if (sub_tables[index] == 0) {
            const uint32_t sub = work.allocate(1u << sub_bits);
            if (sub == 0) {
                return build_no_room;
            }
            for (uint32_t i = 0; i < (1u << sub_bits); ++i) {
                write_entry(rdram, sub + 8 * i, op_invalid, 0, 0);
            }
            // The link consumes the root bits, so the sub-table's own entries hold only len -
            // root. In the example of 3 index bits the operation is 16 + 3 = 19.
            write_entry(rdram, table + 8 * index, op_literal + sub_bits, root, sub);
            sub_tables[index] = sub;
        }
        // Drops the bits the link has consumed, then repeats the entry over the free upper bits as
        // in the first level.
        for (uint32_t i = reversed >> root; i < (1u << sub_bits); i += 1u << (len - root)) {
            write_entry(rdram, sub_tables[index] + 8 * i, op, len - root, value << 16);
        }
    }
    work.commit();
    recomp::write_u32(rdram, table_out, table);
    // An incomplete code still has its table published, so the caller may go on with it.
    return left > 0 ? build_incomplete : build_ok;
}

// Looks up the next code in a table, following sub-table links; false on a code the
// table does not define.
bool decode(BitReader& reader, uint32_t table, uint32_t bits, uint32_t& op, uint32_t& value) {
    // Near the end of the input this may buffer zero bits past the limit; that matters only if the
    // code found consumes them.
    reader.need(bits);
    uint32_t entry = table + ((reader.bits & mask(bits)) << 3);
    uint32_t word = recomp::read_u32(reader.rdram, entry);
    op = word >> 24;
    // Follows links until an entry is something else. The link's own bits are dropped first, so
    // the sub-table is indexed by the bits after them, and its address and width are checked
    // before anything is read from it.
    while (op > op_literal && op != op_invalid) {
        if (!reader.drop((word >> 16) & 0xFF)) {
            return false;
        }
        const uint32_t sub_bits = op - op_literal;
        const uint32_t sub = recomp::read_u32(reader.rdram, entry + 4);
        if (!table_in_work_area(reader.rdram, sub, sub_bits)) {
            return false;
        }
        reader.need(sub_bits);
        entry = sub + ((reader.bits & mask(sub_bits)) << 3);
        word = recomp::read_u32(reader.rdram, entry);
        op = word >> 24;
    }
    // Apart from a failed drop, the false results record no error here; the caller does that.
    if (op == op_invalid || op == op_max_extra + 1) {
        return false;
    }
    // The value has 16 bits: a symbol, or the base to which the caller adds the extra bits.
    value = recomp::read_u32(reader.rdram, entry + 4) >> 16;
    return reader.drop((word >> 16) & 0xFF);
}

// A run of one byte (a copy at distance 1), whole console words at a time.
void fill(uint8_t* rdram, uint32_t out, uint8_t value, uint32_t length) {
    const uint32_t end = out + length;
    // Single bytes up to the first word boundary. From an address ending in 2, a run of 9 is
    // written as 2 bytes, 1 word and 3 bytes.
    for (; out < end && (out & 3) != 0; ++out) {
        recomp::write_u8(rdram, out, value);
    }
    // Repeats the byte in all four positions, 0x2A becoming 0x2A2A2A2A, so byte order within the
    // word does not matter.
    const uint32_t word = value * 0x01010101u;
    for (; end - out >= 4; out += 4) {
        recomp::write_u32(rdram, out, word);
    }
    for (; out < end; ++out) {
        recomp::write_u8(rdram, out, value);
    }
}

// Builds a table through the game function, so a replaced builder is used too.
int32_t build(uint8_t* rdram, recomp_context* ctx, uint32_t lengths, uint32_t n, uint32_t s, uint32_t bases,
              uint32_t extra, uint32_t table_out, uint32_t bits_in_out) {
    return recomp::call<int32_t>(gzip_huft_build, rdram, ctx, lengths, n, s, bases, extra, table_out, bits_in_out);
}

// An incomplete code passes, because DEFLATE allows a lone distance code and the fixed distance
// code leaves 2 of its 32 codes unused. Any status outside the known ones counts as bad lengths,
// since the builder can be replaced.
bool build_failed(int32_t status) {
    if (status == build_no_room) {
        fail(Error::WorkAreaFull);
        return true;
    }
    if (status != build_ok && status != build_incomplete) {
        fail(Error::BadCodeLengths);
        return true;
    }
    return false;
}

} // namespace

namespace game::inflate {

// Describes the latest gzip_inflate to have finished; that function's own result is the output
// address even after an error.
Error last_error() { return last_result; }

// Exclusive end address, used by the next gzip_inflate and then forgotten, so set it directly
// before that call.
void limit_next_input(uint32_t end) { pending_input_limit = end; }

// Works like the input limit, but can only lower the end given by the uncompressed size in the
// header.
void limit_next_output(uint32_t end) { pending_output_limit = end; }

// Sums in 64 bits so that large sizes cannot wrap, and returns 0 for a layout that cannot be used:
// too big for a signed 32-bit size, or with stored data longer than the space before the tail. An
// inflated size of 1000, room 64 and tail 16 give 1080.
uint32_t InPlace::block_size() const {
    const uint64_t end = uint64_t{inflated} + room;
    const uint64_t size = end + tail;
    return size > uint64_t{INT32_MAX} || stored > end ? 0 : static_cast<uint32_t>(size);
}

// Puts the stored bytes as late as they fit before the tail, so output growing from the start of
// the block meets them as late as possible. With 1000 inflated, room 64 and 600 stored they start
// 464 bytes in. Rounding goes down, so their end does not move into the tail; align must be a
// power of two for the mask to work.
uint32_t InPlace::source(uint32_t block) const { return (block + inflated + room - stored) & ~(align - 1); }

bool InPlace::inflate(uint8_t* rdram, recomp_context* ctx, uint32_t block, uint32_t loaded) const {
    const uint32_t size = block_size();
    const uint32_t at = source(block);
    // The address can fall below the block through rounding or wrapping, and a short load would
    // leave old bytes in the input. Both are refused before the limits are set, so no limit is
    // left behind for an unrelated decompression.
    if (size == 0 || loaded != stored || at < block) {
        return false;
    }
    limit_next_input(at + stored);
    limit_next_output(block + size);
    // The stream's header starts lead bytes into the stored data, while the input limit above is
    // counted from the beginning of that data.
    recomp::call(gzip_inflate, rdram, ctx, at + lead, block);
    return last_result == Error::None;
}

bool InPlace::load(uint8_t* rdram, recomp_context* ctx, int32_t id, uint32_t offset, uint32_t block) const {
    const uint32_t at = source(block);
    // An unusable layout skips the load, so nothing is written to a bad address. inflate() repeats
    // the same tests and returns false, so the 0 passed on is not taken for a successful load.
    const int32_t loaded =
        block_size() == 0 || at < block ? 0 : recomp::call<int32_t>(asset_load, rdram, ctx, id, at, offset, stored);
    return inflate(rdram, ctx, block, static_cast<uint32_t>(loaded));
}

} // namespace game::inflate

// Has to run before the other functions here that use the work area or the header buffer, as both
// addresses are stored by this one.
RECOMP_FUNC void gzip_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_init", game::vram::gzip_init);
    const uint32_t work = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, gzip_work_area_size, gzip_colour_tag);
    recomp::write_u32(rdram, gzip_work_area, work);
    const uint32_t header = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, 16, gzip_colour_tag);
    recomp::write_u32(rdram, gzip_header_buffer, header);
}

// Reads single bytes, so the address needs no alignment. The bytes 10 27 00 00 (hex) give 0x2710,
// or 10000.
RECOMP_FUNC void byteswap32(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("byteswap32", game::vram::byteswap32);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= uint32_t{recomp::read_u8(rdram, address + i)} << (8 * i);
    }
    set_result(ctx, value);
}

// Loads only the start of the asset, into the buffer that gzip_init allocated. That buffer is
// shared, so each call overwrites the header before it.
RECOMP_FUNC void gzip_size_uncompressed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_size_uncompressed", game::vram::gzip_size_uncompressed);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t offset = arg<uint32_t>(ctx, 1);
    const uint32_t buffer = recomp::read_u32(rdram, gzip_header_buffer);
    recomp::call(asset_load, rdram, ctx, id, buffer, offset, 8);
    set_result(ctx, recomp::call<uint32_t>(byteswap32, rdram, ctx, buffer));
}

// Sets up the stream's globals, then runs gzip_inflate_block until it returns 0. The result is the
// output address whether or not decoding succeeded; success is read from last_error().
RECOMP_FUNC void gzip_inflate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate", game::vram::gzip_inflate);
    const uint32_t input = arg<uint32_t>(ctx, 0);
    const uint32_t output = arg<uint32_t>(ctx, 1);
    // Clears the error, limits and phantom bits of the previous stream before anything can fail.
    session = Session{};
    if (pending_input_limit != 0) {
        session.in_end = pending_input_limit < rdram_end ? pending_input_limit : rdram_end;
        pending_input_limit = 0;
    }
    // Taken and cleared before the range check, so a call that is refused uses up its limits too.
    const uint32_t output_limit = pending_output_limit;
    pending_output_limit = 0;
    session.out_begin = output;
    // The range tests come first, so the sum with the header size cannot wrap. If both ranges
    // hold, only the input limit can have failed, and the error is chosen accordingly.
    if (!in_console(input, gzip_header_size) || !in_console(output, 0) || input + gzip_header_size > session.in_end) {
        fail(in_console(input, gzip_header_size) && in_console(output, 0) ? Error::InputExhausted : Error::BadRange);
    } else {
        const uint32_t size = recomp::call<uint32_t>(byteswap32, rdram, ctx, input);
        // Ends the output at output + size or at the end of console memory, whichever comes first.
        session.out_end = static_cast<uint32_t>(uint64_t{size} < rdram_end - output ? output + size : rdram_end);
        if (output_limit != 0 && output_limit < session.out_end) {
            // A limit below the output start becomes an empty range, because the decoders compute
            // out_end - out without a sign.
            session.out_end = output_limit < output ? output : output_limit;
        }
        recomp::write_u32(rdram, gzip_input, input + gzip_header_size);
        recomp::write_u32(rdram, gzip_output, output);
        recomp::write_u32(rdram, gzip_bit_buffer, 0);
        recomp::write_u32(rdram, gzip_bit_count, 0);
        // All the work happens in the call. The stream position passes from block to block through
        // the globals and the session.
        while (recomp::call<int32_t>(gzip_inflate_block, rdram, ctx) != 0) {
        }
        // Whatever went wrong after the input ran out, running out is the cause.
        if (session.phantom_bits > recomp::read_u32(rdram, gzip_bit_count)) {
            session.error = Error::InputExhausted;
        }
    }
    last_result = session.error;
    if (session.error != Error::None) {
        std::fprintf(stderr, "[Inflate] asset at 0x%08X not fully decompressed: %s\n", input, describe(session.error));
    }
    set_result(ctx, output);
}

// Decodes one block; 1 while more blocks follow, 0 after the final one or an error.
RECOMP_FUNC void gzip_inflate_block(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate_block", game::vram::gzip_inflate_block);
    // Frees the tables of the previous block, which nothing refers to once its codes are decoded.
    recomp::write_u32(rdram, gzip_entries_used, 0);
    BitReader reader(rdram);
    // Catches zero bits consumed by an earlier block before they can be read as another block
    // header.
    if (reader.overran()) {
        fail(Error::InputExhausted);
    }
    if (session.error != Error::None) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t last = reader.take(1);
    const uint32_t type = reader.take(2);
    // The block decoders start readers of their own from the globals, so the three header bits
    // must be recorded as consumed first.
    reader.store();
    int32_t status = 0;
    switch (type) {
    case 1:
        status = recomp::call<int32_t>(gzip_inflate_fixed, rdram, ctx);
        break;
    case 2:
        status = recomp::call<int32_t>(gzip_inflate_dynamic, rdram, ctx);
        break;
    default:
        status = recomp::call<int32_t>(gzip_inflate_stored, rdram, ctx);
        break;
    }
    if (status != 0 || session.error != Error::None) {
        set_result(ctx, 0);
        return;
    }
    // The stream's final-block flag is the reverse of this result: flag 1 returns 0 and ends the
    // loop in gzip_inflate.
    set_result(ctx, static_cast<int32_t>(1 - last));
}

RECOMP_FUNC void gzip_inflate_stored(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate_stored", game::vram::gzip_inflate_stored);
    BitReader reader(rdram);
    // Stored data starts on a byte boundary. The buffer is filled by whole bytes, so the count
    // modulo 8 is what remains of the current byte: 5 bits after a 3-bit header that began a byte.
    reader.drop(reader.count & 7);
    uint32_t length = reader.take(16);
    reader.take(16); // the complement, not checked
    uint32_t out = recomp::read_u32(rdram, gzip_output);
    if (reader.overran()) {
        fail(Error::InputExhausted);
    }
    // Whole bytes still buffered come first (none with the block header's 35 bits).
    while (session.error == Error::None && length > 0 && reader.count >= 8) {
        const uint32_t byte = reader.take(8);
        if (reader.overran()) {
            fail(Error::InputExhausted);
        } else if (out >= session.out_end) {
            fail(Error::OutputOverflow);
        } else {
            recomp::write_u8(rdram, out++, static_cast<uint8_t>(byte));
            --length;
        }
    }
    // With bytes still to copy and no error, the loop above has emptied the buffer, as its count
    // was a multiple of 8. The rest can therefore be copied straight from the input address.
    if (session.error == Error::None && length > 0) {
        if (reader.in < console_start || length > session.in_end - reader.in) {
            fail(Error::InputExhausted);
        } else if (length > session.out_end - out) {
            fail(Error::OutputOverflow);
        } else {
            for (uint32_t i = 0; i < length; ++i) {
                recomp::write_u8(rdram, out + i, recomp::read_u8(rdram, reader.in + i));
            }
            // The copy went round the bit buffer, so the read position has to be moved by hand
            // before store().
            reader.in += length;
            out += length;
        }
    }
    reader.store();
    recomp::write_u32(rdram, gzip_output, out);
    set_result(ctx, session.error == Error::None ? 0 : 1);
}

RECOMP_FUNC void gzip_inflate_fixed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate_fixed", game::vram::gzip_inflate_fixed);
    // Scratch space on the console stack, since the builder takes its lengths and returns its
    // results through console addresses: 288 length words, then two table addresses and two
    // widths.
    const recomp::StackFrame frame(ctx, 288 * 4 + 16);
    const uint32_t lengths = frame.address(0);
    const uint32_t literal_table = frame.address(288 * 4);
    const uint32_t distance_table = frame.address(288 * 4 + 4);
    const uint32_t literal_bits = frame.address(288 * 4 + 8);
    const uint32_t distance_bits = frame.address(288 * 4 + 12);
    for (uint32_t i = 0; i < 288; ++i) {
        // The code lengths DEFLATE prescribes for fixed blocks. Symbols 286 and 287 take part so
        // that the code comes out complete, although the stream may not use them.
        recomp::write_u32(rdram, lengths + 4 * i, i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
    }
    // Asks for a 7-bit first level; the 8-bit and 9-bit codes then go through sub-tables.
    recomp::write_s32(rdram, literal_bits, 7);
    if (build_failed(
            build(rdram, ctx, lengths, 288, 257, gzip_length_bases, gzip_length_extra, literal_table, literal_bits))) {
        set_result(ctx, 1);
        return;
    }
    // The length array can be reused because the literal table is already finished. Thirty codes
    // of 5 bits leave 2 of 32 free, so the builder reports an incomplete code, which build_failed
    // lets through.
    for (uint32_t i = 0; i < 30; ++i) {
        recomp::write_u32(rdram, lengths + 4 * i, 5);
    }
    recomp::write_s32(rdram, distance_bits, 5);
    if (build_failed(build(rdram, ctx, lengths, 30, 0, gzip_distance_bases, gzip_distance_extra, distance_table,
                           distance_bits))) {
        set_result(ctx, 1);
        return;
    }
    set_result(ctx,
               recomp::call<int32_t>(gzip_inflate_codes, rdram, ctx, recomp::read_u32(rdram, literal_table),
                                     recomp::read_u32(rdram, distance_table), recomp::read_s32(rdram, literal_bits),
                                     recomp::read_s32(rdram, distance_bits)));
}

RECOMP_FUNC void gzip_inflate_dynamic(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate_dynamic", game::vram::gzip_inflate_dynamic);
    const recomp::StackFrame frame(ctx, max_lengths * 4 + 16);
    const uint32_t lengths = frame.address(0);
    const uint32_t literal_table = frame.address(max_lengths * 4);
    const uint32_t distance_table = frame.address(max_lengths * 4 + 4);
    const uint32_t literal_bits = frame.address(max_lengths * 4 + 8);
    const uint32_t distance_bits = frame.address(max_lengths * 4 + 12);
    BitReader reader(rdram);
    // Records the error and stores the reader, so the globals show how far decoding got. It holds
    // the reader by reference and so also works after the reader is replaced below.
    auto stop = [&](Error error) {
        fail(error);
        reader.store();
        set_result(ctx, 1);
    };

    // The ranges are 257 to 288 literal codes, 1 to 32 distance codes and 4 to 19 code lengths, so
    // the total cannot exceed the 320 words reserved in the frame.
    const uint32_t literal_count = 257 + reader.take(5);
    const uint32_t distance_count = 1 + reader.take(5);
    const uint32_t length_code_count = 4 + reader.take(4);
    // The stream may send fewer than 19 of these, and those it leaves out must count as unused.
    for (uint32_t i = 0; i < 19; ++i) {
        recomp::write_u32(rdram, lengths + 4 * i, 0);
    }
    for (uint32_t i = 0; i < length_code_count; ++i) {
        const uint32_t symbol = recomp::read_u8(rdram, gzip_code_length_order + i);
        // The order table lies in console memory, so its symbols are checked before they choose
        // where to write.
        if (symbol >= 19) {
            stop(Error::BadCodeLengths);
            return;
        }
        recomp::write_u32(rdram, lengths + 4 * symbol, reader.take(3));
    }
    reader.store();
    recomp::write_s32(rdram, literal_bits, 7);
    // With n and s both 19, no symbol uses the base and extra arrays, so their addresses can be 0.
    // Lengths of 3 bits reach at most 7, so one 7-bit level holds every code.
    if (build_failed(build(rdram, ctx, lengths, 19, 19, 0, 0, literal_table, literal_bits))) {
        set_result(ctx, 1);
        return;
    }
    const uint32_t length_table = recomp::read_u32(rdram, literal_table);
    const uint32_t length_bits = recomp::read_u32(rdram, literal_bits);
    // decode checks the sub-tables it follows but not the table it starts from, so that is done
    // here. Address 0 means that all the lengths were zero.
    if (length_table == 0 || !table_in_work_area(rdram, length_table, length_bits)) {
        stop(Error::BadCodeLengths);
        return;
    }

    reader = BitReader(rdram);
    const uint32_t total = literal_count + distance_count;
    uint32_t previous = 0;
    // Literal and distance lengths form one sequence, and a repeat may cross from one to the
    // other. They overwrite the code-length lengths, which are no longer needed now that their
    // table is built.
    for (uint32_t i = 0; i < total;) {
        uint32_t op = 0;
        uint32_t symbol = 0;
        if (!decode(reader, length_table, length_bits, op, symbol) || op != op_literal) {
            stop(Error::InvalidCode);
            return;
        }
        if (symbol < 16) {
            recomp::write_u32(rdram, lengths + 4 * i++, symbol);
            previous = symbol;
            continue;
        }
        uint32_t repeat = 0;
        uint32_t value = 0;
        if (symbol == 16) {
            // Repeats the last length 3 to 6 times; at the very start that length is 0. The other
            // two symbols write 3 to 10 or 11 to 138 zeros, and a later repeat then copies zero.
            repeat = 3 + reader.take(2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + reader.take(3);
            previous = 0;
        } else {
            repeat = 11 + reader.take(7);
            previous = 0;
        }
        // Tested before writing, so a run cannot go past the lengths announced in the block
        // header.
        if (repeat > total - i) {
            stop(Error::BadCodeLengths);
            return;
        }
        while (repeat-- > 0) {
            recomp::write_u32(rdram, lengths + 4 * i++, value);
        }
    }
    // Lengths made of zero bits from past the input must not reach the builder, where they could
    // be reported as bad lengths instead of missing input.
    if (reader.overran()) {
        stop(Error::InputExhausted);
        return;
    }
    reader.store();

    // First-level widths of 9 bits here and 6 for distances, up to 512 and 64 entries; longer
    // codes cost one more lookup.
    recomp::write_s32(rdram, literal_bits, 9);
    if (build_failed(build(rdram, ctx, lengths, literal_count, 257, gzip_length_bases, gzip_length_extra, literal_table,
                           literal_bits))) {
        set_result(ctx, 1);
        return;
    }
    recomp::write_s32(rdram, distance_bits, 6);
    // The distance lengths follow directly after the literal lengths in the same array.
    if (build_failed(build(rdram, ctx, lengths + 4 * literal_count, distance_count, 0, gzip_distance_bases,
                           gzip_distance_extra, distance_table, distance_bits))) {
        set_result(ctx, 1);
        return;
    }
    set_result(ctx,
               recomp::call<int32_t>(gzip_inflate_codes, rdram, ctx, recomp::read_u32(rdram, literal_table),
                                     recomp::read_u32(rdram, distance_table), recomp::read_s32(rdram, literal_bits),
                                     recomp::read_s32(rdram, distance_bits)));
}

// (literal table, distance table, literal bits, distance bits) -> 0 at the end of the
// block, 1 on an error.
RECOMP_FUNC void gzip_inflate_codes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gzip_inflate_codes", game::vram::gzip_inflate_codes);
    const uint32_t literal_table = arg<uint32_t>(ctx, 0);
    const uint32_t distance_table = arg<uint32_t>(ctx, 1);
    const uint32_t literal_bits = arg<uint32_t>(ctx, 2);
    const uint32_t distance_bits = arg<uint32_t>(ctx, 3);
    // A distance table of 0 is accepted because a block of literals alone needs none; it becomes
    // an error when a length code appears. The literal table is required, if only for the
    // end-of-block code.
    if (!table_in_work_area(rdram, literal_table, literal_bits) ||
        (distance_table != 0 && !table_in_work_area(rdram, distance_table, distance_bits))) {
        fail(Error::InvalidCode);
        set_result(ctx, 1);
        return;
    }
    BitReader reader(rdram);
    uint32_t out = recomp::read_u32(rdram, gzip_output);
    const uint32_t out_begin = session.out_begin;
    const uint32_t out_end = session.out_end;
    const uint32_t literal_mask = mask(literal_bits);
    for (;;) {
        uint32_t op = 0;
        uint32_t value = 0;
        // Fast path: a literal found in the first-level table.
        reader.need(literal_bits);
        const uint32_t entry = literal_table + ((reader.bits & literal_mask) << 3);
        const uint32_t word = recomp::read_u32(rdram, entry);
        // When the output is full, the literal is left to decode below, which starts again from
        // the same bits as nothing has been dropped. An end-of-block code right at the limit
        // therefore still ends the block normally.
        if ((word >> 24) == op_literal && out < out_end) {
            const uint32_t length = (word >> 16) & 0xFF;
            if (reader.drop(length)) {
                recomp::write_u8(rdram, out++, static_cast<uint8_t>(recomp::read_u32(rdram, entry + 4) >> 16));
                continue;
            }
            break;
        }
        if (!decode(reader, literal_table, literal_bits, op, value)) {
            fail(Error::InvalidCode);
            break;
        }
        if (op == op_literal) {
            if (out >= out_end) {
                // Zero bits past the input can decode as literals until the output is full, so the
                // overrun is named as the cause when there was one.
                fail(reader.overran() ? Error::InputExhausted : Error::OutputOverflow);
                break;
            }
            recomp::write_u8(rdram, out++, static_cast<uint8_t>(value));
            continue;
        }
        if (op == op_end_of_block) {
            break;
        }
        // The length's extra bits must be taken before the next decode, which follows them in the
        // stream and overwrites op and value. A base of 11 with one extra bit set gives 12.
        const uint32_t length = value + reader.take(op);
        // A distance entry has an operation from 0 to 13; a literal or end-of-block operation in
        // this table is refused.
        if (distance_table == 0 || !decode(reader, distance_table, distance_bits, op, value) || op > op_max_extra) {
            fail(Error::InvalidCode);
            break;
        }
        const uint32_t distance = value + reader.take(op);
        if (reader.overran()) {
            fail(Error::InputExhausted);
            break;
        }
        // out - out_begin is the number of bytes written so far: after 5 bytes, 5 is the greatest
        // distance. Distance 0 would read the byte about to be written.
        if (distance == 0 || distance > out - out_begin) {
            fail(Error::DistanceTooFar);
            break;
        }
        // Checked for the whole copy before its first byte, so a copy that does not fit writes
        // nothing.
        if (length > out_end - out) {
            fail(reader.overran() ? Error::InputExhausted : Error::OutputOverflow);
            break;
        }
        if (distance == 1) {
            fill(rdram, out, recomp::read_u8(rdram, out - 1), length);
            out += length;
            continue;
        }
        // Byte by byte in increasing order: an overlapping copy repeats recent bytes.
        for (uint32_t i = 0; i < length; ++i, ++out) {
            recomp::write_u8(rdram, out, recomp::read_u8(rdram, out - distance));
        }
    }
    // Covers a block whose last codes, the end-of-block code included, were read partly from zero
    // bits.
    if (session.error == Error::None && reader.overran()) {
        fail(Error::InputExhausted);
    }
    reader.store();
    // Stored after an error too, so the global shows how much was written; the next block
    // continues from here.
    recomp::write_u32(rdram, gzip_output, out);
    set_result(ctx, session.error == Error::None ? 0 : 1);
}

// (lengths, n, s, bases, extra bits, table out, lookup bits in/out) -> 0 complete,
// 1 invalid lengths, 2 incomplete code, 3 no room in the work area.
RECOMP_FUNC void gzip_huft_build(uint8_t* rdram, recomp_context* ctx) {
    // Console entry point for build_tables. The decoders reach it through build(), and it takes
    // seven arguments by way of recomp::params.
    const recomp::GameFunction tracked("gzip_huft_build", game::vram::gzip_huft_build);
    const auto [lengths, n, s, bases, extra, table_out, bits_in_out] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    set_result(ctx, build_tables(rdram, lengths, n, s, bases, extra, table_out, bits_in_out));
}
