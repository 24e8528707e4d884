// The object pools and list, the object-type table, the slot table and the
// magic-code descrambling.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/object_builders.h"
#include "test_support/rom_data.h"

namespace {

using test_support::Bytes;
using test_support::ObjectRom;
using namespace game::data;

// Starts the object system from hand-built ROM sections and checks the counts, lists and tables it
// leaves in console memory. words and halves turn lists of numbers into raw section bytes, so a
// test can feed in tables that no set of headers would give. Tests of the pools and tables call
// start first, since the list and its counts are set up there. The descrambling tests install a
// known bit permutation before the code that uses it runs, and the fixture's destructor puts the
// identity back.
Bytes words(const std::vector<uint32_t>& values) {
    Bytes out(4 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        test_support::put_u32(out, static_cast<uint32_t>(4 * i), values[i]);
    }
    return out;
}

// Two bytes per entry, so a one-entry type table makes a section of only 2 bytes.
Bytes halves(const std::vector<uint16_t>& values) {
    Bytes out(2 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        test_support::put_u16(out, static_cast<uint32_t>(2 * i), values[i]);
    }
    return out;
}

// Bit i and bit 31 - i change places, which turns 0x00000001 into 0x80000000. The permutation is
// its own inverse, so the expected words are the same whether an entry names the source or the
// target of a bit.
std::array<uint8_t, 32> reversed_bits() {
    std::array<uint8_t, 32> p{};
    for (uint8_t i = 0; i < 32; ++i) {
        p[i] = static_cast<uint8_t>(31 - i);
    }
    return p;
}

std::array<uint8_t, 32> identity() {
    std::array<uint8_t, 32> p{};
    for (uint8_t i = 0; i < 32; ++i) {
        p[i] = i;
    }
    return p;
}

class ObjectPoolsTest : public test_support::ObjectTest {
protected:
    // The permutation is set through a call and not by start, so it is put back here; otherwise a
    // later test could run with the reversed bits.
    ~ObjectPoolsTest() override { game::objects::set_magic_code_permutation(identity()); }

    // A particle record at `at`, with its 16-bit id.
    uint32_t particle(uint32_t at, uint16_t id) {
        // The record is cleared first, so that its flags are known to be 0 until the list marks
        // it. It takes 0x40 bytes, the least distance between two particles.
        test_support::RomData(rdram()).fill(at, 0x40, 0).u16(at + game::records::object::header_id, id);
        return at;
    }
};

TEST_F(ObjectPoolsTest, CountsTheHeadersAndTheHighestTypeFromTheirTables) {
    struct Case {
        const char* name;
        std::vector<uint32_t> offsets;
        std::vector<uint16_t> types;
        int32_t headers;
        int32_t highest;
    };
    // The header count is the number of offsets before the end marker, less one: three offsets
    // give 2, and none give 0 - 1 = -1. The highest type is the index of the last entry that is
    // not 0, so {1, 0, 2, 0, 0} gives 2 in spite of the zero inside it, {5} gives 0 and a table of
    // zeros gives -1.
    const Case cases[] = {
        {"three offsets give two headers", {0, 0x80, 0x100, 0xFFFFFFFF}, {1, 0, 2, 0, 0}, 2, 2},
        {"a leading end marker gives -1", {0xFFFFFFFF, 0, 0x80}, {5}, -1, 0},
        {"an all-zero type table has no highest type", {0, 0x80, 0xFFFFFFFF}, {0, 0, 0}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRom rom;
        rom.raw_sections = {{header_offsets_section, words(c.offsets)}, {object_types_section, halves(c.types)}};
        start(rom);
        EXPECT_EQ(s32(header_count), c.headers);
        EXPECT_EQ(call<int32_t>(obj_table_ids), c.highest);
    }
}

TEST_F(ObjectPoolsTest, StartsEmpty) {
    ObjectRom rom;
    // Two headers, so that there are two reference counts to find at zero.
    rom.headers = {test_support::ObjectHeaderBuilder().build(), test_support::ObjectHeaderBuilder().build()};
    start(rom);
    EXPECT_EQ(call<int32_t>(obj_count), 0);
    EXPECT_EQ(call<int32_t>(particle_count), 0);
    EXPECT_EQ(s16(first_active_index), 0);
    EXPECT_EQ(references(0), 0u);
    EXPECT_EQ(references(1), 0u);
    EXPECT_EQ(f32(previous_update_rate), 2.0f);
    EXPECT_NE(u32(object_pool), 0u);
    EXPECT_NE(u32(object_list), 0u);
    EXPECT_NE(u32(spawn_scratch), 0u);
}

TEST_F(ObjectPoolsTest, ListsParticlesAndReadsEntriesInRange) {
    start({});
    const uint32_t a = particle(0x80500000, 0x0012);
    const uint32_t b = particle(0x80500100, 0x0034);
    call(add_particle_to_entity_list, a);
    call(add_particle_to_entity_list, b);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(call<int32_t>(particle_count), 2);
    EXPECT_EQ(u16(a + game::records::object::flags) & 0x8000u, 0x8000u);
    // Entry 1 of the log is the call made for b: its id 0x0034 with the bits 0xC000 set is 0xC034,
    // which becomes 0xFFFFC034 when sign-extended to a word.
    EXPECT_EQ(log_.named("func_800245B4")[1].args, (std::vector<uint32_t>{0xFFFFC034}));

    // Valid indexes run from 0 to the count less one; -1 and 2 fall just outside and give 0.
    EXPECT_EQ(call<uint32_t>(get_object, -1), 0u);
    EXPECT_EQ(call<uint32_t>(get_object, 2), 0u);
    EXPECT_EQ(call<uint32_t>(get_object, 1), b);
    const uint32_t out = 0x80500200;
    EXPECT_EQ(call<uint32_t>(objGetObjList, out, out + 4), u32(object_list));
    EXPECT_EQ(s32(out), 0);
    EXPECT_EQ(s32(out + 4), 2);
}

TEST_F(ObjectPoolsTest, AFullListRefusesAParticle) {
    start({});
    // 512 records 0x40 apart end at 0x80508000, well below the extra one, so its flags can only
    // change if the list accepts it.
    for (uint32_t i = 0; i < object_list_capacity; ++i) {
        call(add_particle_to_entity_list, particle(0x80500000 + 0x40 * i, 1));
    }
    const uint32_t extra = particle(0x80580000, 1);
    call(add_particle_to_entity_list, extra);
    EXPECT_EQ(call<int32_t>(obj_count), 512);
    EXPECT_EQ(call<int32_t>(particle_count), 512);
    EXPECT_EQ(u16(extra + game::records::object::flags), 0u);
}

TEST_F(ObjectPoolsTest, ValidatesObjectTypesAgainstTheHeaders) {
    ObjectRom rom;
    rom.headers = {test_support::ObjectHeaderBuilder().build(), test_support::ObjectHeaderBuilder().build()};
    rom.types = {1, 2, 0, 1};
    start(rom);
    // A type is valid when its entry names a header that exists. Types 0 and 3 name header 1; type
    // 1 names header 2, one past the two headers; type 2 is not asked for; 4 and -1 lie outside
    // the table.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 0}, {3, 1}, {4, 0}, {-1, 0}};
    for (const auto& [type, valid] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(call<int32_t>(obj_id_valid, type), valid);
    }
}

TEST_F(ObjectPoolsTest, SlotTableKeepsTheFirstClaimAndRefusesOutsideIndexes) {
    start({});
    for (int32_t i = 0; i < 16; ++i) {
        // Each call takes the first free slot and returns its index, so slot i holds 0x80500000 +
        // i. Once all 16 are taken the answer is -1.
        EXPECT_EQ(call<int32_t>(func_8000CC20, 0x80500000 + i), i);
    }
    EXPECT_EQ(call<int32_t>(func_8000CC20, 0x80509999), -1);
    call(func_8000CBF0, 0x80508888, 3);
    EXPECT_EQ(u32(object_slots + 12), 0x80500003u);

    // Clearing the table frees slot 3, so the store that was refused above now goes through.
    call(func_8000CBC0);
    call(func_8000CBF0, 0x80508888, 3);
    EXPECT_EQ(u32(object_slots + 12), 0x80508888u);
    // The words either side of the table are where indexes -1 and 16 would land, so they show a
    // store outside it.
    const uint32_t below = u32(object_slots - 4);
    const uint32_t above = u32(object_slots + 4 * 16);
    call(func_8000CBF0, 0x80507777, 16);
    call(func_8000CBF0, 0x80507777, -1);
    EXPECT_EQ(u32(object_slots - 4), below);
    EXPECT_EQ(u32(object_slots + 4 * 16), above);
}

TEST_F(ObjectPoolsTest, DescramblesWholeGroupsOnly) {
    game::objects::set_magic_code_permutation(reversed_bits());
    struct Case {
        int32_t length;
        std::vector<uint32_t> expected;
    };
    // The length is in bytes and only whole 4-byte words are descrambled: 3 holds none, and 10
    // holds two with 2 bytes over, so the third word stays as it was.
    const Case cases[] = {
        {3, {0x00000001, 0x80000000, 0x12345678}},
        {10, {0x80000000, 0x00000001, 0x12345678}},
        {0, {0x00000001, 0x80000000, 0x12345678}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const uint32_t table = 0x80500000;
        test_support::RomData(rdram()).words(table, {0x00000001, 0x80000000, 0x12345678});
        call(decrypt_magic_codes, table, c.length);
        EXPECT_EQ(u32(table), c.expected[0]);
        EXPECT_EQ(u32(table + 4), c.expected[1]);
        EXPECT_EQ(u32(table + 8), c.expected[2]);
    }
}

TEST_F(ObjectPoolsTest, StartUpDescramblesTheMagicCodeAssetInPlace) {
    game::objects::set_magic_code_permutation(reversed_bits());
    ObjectRom rom;
    for (uint32_t i = 0; i <= magic_code_asset + 1; ++i) {
        rom.misc.push_back(i); // asset k is word k of the misc data
    }
    rom.misc_data = Bytes(4 * (magic_code_asset + 2), 0);
    // The asset and the word after it hold the same value. Only the asset's own word may turn into
    // 0xC0000000, which shows that the length is taken from the next asset's offset.
    test_support::put_u32(rom.misc_data, 4 * magic_code_asset, 0x00000003);
    test_support::put_u32(rom.misc_data, 4 * magic_code_asset + 4, 0x00000003);
    start(rom);
    const uint32_t data = u32(misc_data);
    EXPECT_EQ(u32(data + 4 * magic_code_asset), 0xC0000000u);
    EXPECT_EQ(u32(data + 4 * magic_code_asset + 4), 0x00000003u);
    EXPECT_EQ(s32(misc_count), static_cast<int32_t>(magic_code_asset + 2));
}

} // namespace
