// The ROM asset tables: the master table load, chunked DMA, whole-section, range and
// compressed loads, the refusals of bad ids and of ranges outside the ROM, and the
// DMA lock, which every operation must leave free.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/deflate_support.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_builder.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/threads.h"

namespace assets_test {

// The real transfer behind the slot; recording_dma forwards to it, so loads still move bytes into
// RDRAM while they are being logged.
RECOMP_FUNC void osPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx);

namespace {

using deflate_support::Bytes;
using namespace game::data;

// One DMA request as the game issued it. The defaulted equality compares all three fields, so a
// whole list of transfers can be checked against an expected one, order included.
struct Transfer {
    uint32_t rom, ram, size;
    bool operator==(const Transfer&) const = default;
};
std::vector<Transfer> transfers;

// Takes the place of the DMA slot. The ROM address is the fourth argument, in r7; the RDRAM
// address and the size are the fifth and sixth, which the calling convention puts on the stack at
// sp + 0x10 and sp + 0x14.
void recording_dma(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    transfers.push_back(
        {static_cast<uint32_t>(ctx->r7), recomp::read_u32(rdram, sp + 0x10), recomp::read_u32(rdram, sp + 0x14)});
    osPiStartDma_recomp(rdram, ctx);
}

// Stored as word 0 of the master table and accepted as an id itself: 39 is valid, 40 is not.
constexpr int32_t last_id = 39;
// Two full DMA chunks of 20480 bytes and a short one of 9040, so the chunk loop meets both kinds.
constexpr uint32_t big_size = 50000;

// Since 7 * 256 is 0 modulo 256, the first two terms alone would repeat every 256 bytes and hide a
// chunk copied from the wrong offset. The i >> 8 term adds one per 256 bytes: with seed 1, out[0]
// is 1 and out[256] is 2.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return out;
}

// Builds a small ROM with four written sections and starts the asset code on it. The DMA slot is
// global, so the destructor puts back the function saved before the recorder went in.
class AssetsTest : public test_support::RdramTest {
protected:
    AssetsTest() {
        zaduzudavov::set_main_thread();
        saved_dma_ = game::external::os_pi_start_dma;
        game::external::os_pi_start_dma = recording_dma;
        deflate_support::install_tables(rdram());
        big_ = pattern(big_size, 1);
        small_ = pattern(24, 9);
        plain_ = deflate_support::text_bytes(6000, 2);
        zipped_ =
            deflate_support::container(static_cast<uint32_t>(plain_.size()), deflate_support::raw_deflate(plain_, 9));
        // Sections 0 (big), 1 (small), 2 (compressed), 3 (empty); 4 to 39 empty at the end.
        std::vector<uint32_t> starts = {0, big_size, big_size + 24};
        starts.push_back(starts.back() + static_cast<uint32_t>(zipped_.size()));
        // Word 0 is the highest id and word n + 1 the offset of section n, so a section's size is
        // the difference between its word and the next one.
        words_.assign(52, 0);
        words_[0] = last_id;
        for (size_t n = 0; n < starts.size(); ++n) {
            words_[n + 1] = starts[n];
        }
        // Repeating the last offset makes sections 3 to 39 empty, since each starts where the next
        // one does.
        for (size_t n = starts.size() + 1; n < 52; ++n) {
            words_[n] = starts.back();
        }
        // The ROM has to be in place before pi_init, which copies the master table out of it.
        build_rom();
        call(mempool_init_main);
        call(pi_init);
        // Drops what was recorded during set-up, so a test sees only the transfers it causes
        // itself.
        transfers.clear();
    }
    ~AssetsTest() override { game::external::os_pi_start_dma = saved_dma_; }

    void build_rom() {
        // The ROM ends 0x20000 bytes after the start of the asset area, which gives the range
        // tests a limit to cross.
        test_support::RomBuilder rom(asset_area_rom + 0x20000);
        for (size_t n = 0; n < words_.size(); ++n) {
            rom.u32(asset_master_table_rom + 4 * n, words_[n]);
        }
        rom.bytes(asset_area_rom, big_.data(), big_.size());
        rom.bytes(asset_area_rom + big_size, small_.data(), small_.size());
        rom.bytes(asset_area_rom + big_size + 24, zipped_.data(), zipped_.size());
        recomp::set_rom_contents(std::vector<uint8_t>(rom.big_endian()));
    }

    // Rewrites words of the table copy in RDRAM, as a patched ROM would have them.
    void patch_table(size_t word, uint32_t value) {
        // The word at asset_master_table is a pointer to the copy, hence the two steps. words_
        // keeps the original values for restoring.
        recomp::write_u32(rdram(), recomp::read_u32(rdram(), asset_master_table) + 4 * static_cast<uint32_t>(word),
                          value);
    }

    Bytes read(uint32_t address, size_t size) const {
        Bytes out(size);
        recomp::copy_from_rdram(rdram(), address, out.data(), size);
        return out;
    }

    // The word at offset 8 of a message queue counts its waiting messages. The lock is one
    // message: whoever holds the DMA has taken it out, so a count of 1 means free.
    bool lock_free() const { return recomp::read_s32(rdram(), dma_lock_queue + 8) == 1; }

    recomp_func_ptr saved_dma_ = nullptr;
    Bytes big_, small_, plain_, zipped_;
    std::vector<uint32_t> words_;
};

TEST_F(AssetsTest, PiInitCopiesTheMasterTableAndFreesTheLock) {
    const uint32_t table = recomp::read_u32(rdram(), asset_master_table);
    ASSERT_NE(table, 0u);
    for (uint32_t n = 0; n < 52; ++n) {
        EXPECT_EQ(recomp::read_u32(rdram(), table + 4 * n), words_[n]) << "word " << n;
    }
    EXPECT_TRUE(lock_free());
}

TEST_F(AssetsTest, DmacopyTransfersInChunksWithAdvancingOffsets) {
    const uint32_t target = 0x80300000;
    call(dmacopy, asset_area_rom, target, big_size);
    // 50000 = 20480 + 20480 + 9040; the ROM and RDRAM addresses must advance by the same amount
    // from chunk to chunk.
    const std::vector<Transfer> expected = {{asset_area_rom, target, 20480},
                                            {asset_area_rom + 20480, target + 20480, 20480},
                                            {asset_area_rom + 40960, target + 40960, 9040}};
    EXPECT_EQ(transfers, expected);
    EXPECT_EQ(read(target, big_size), big_);
    EXPECT_TRUE(lock_free());
}

TEST_F(AssetsTest, SectionLoads) {
    const uint32_t block = call<uint32_t>(asset_table_load, 1);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(read(block, 24), small_);

    const uint32_t target = 0x80300000;
    // This form loads to an address the caller gives and returns the number of bytes, where
    // asset_table_load returns the address of a new block.
    EXPECT_EQ(call<int32_t>(asset_table_load_addr, 1, target), 24);
    EXPECT_EQ(read(target, 24), small_);

    EXPECT_EQ(call<int32_t>(asset_load, 0, target, 30000, 100), 100);
    EXPECT_EQ(read(target, 100), Bytes(big_.begin() + 30000, big_.begin() + 30100));
    // Ranges may run past the section's end, into the next one.
    EXPECT_EQ(call<int32_t>(asset_load, 0, target, big_size - 4, 8), 8);
    EXPECT_EQ(read(target + 4, 4), Bytes(small_.begin(), small_.begin() + 4));

    EXPECT_EQ(call<int32_t>(asset_table_size, 0), static_cast<int32_t>(big_size));
    EXPECT_EQ(call<int32_t>(asset_table_size, 3), 0);
    // The last valid id reads word 40, one past its own number because word 0 holds the limit.
    EXPECT_EQ(call<uint32_t>(asset_rom_offset, 39, 0), asset_area_rom + words_[40]);
    EXPECT_EQ(call<uint32_t>(asset_rom_offset, 1, 5), asset_area_rom + big_size + 5);
    EXPECT_TRUE(lock_free());
}

TEST_F(AssetsTest, ZeroSizeLoadTransfersNothing) {
    EXPECT_EQ(call<int32_t>(asset_load, 0, 0x80300000, 0, 0), 0);
    EXPECT_TRUE(transfers.empty());
    EXPECT_TRUE(lock_free());
}

TEST_F(AssetsTest, BadIdsAreRefusedByEveryOperationAndLoadsGoOn) {
    // Id 40 still has a word in the 52-word table, so only the limit in word 0 rules it out; id -1
    // would take word 0 itself for an offset.
    for (const int32_t id : {last_id + 1, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call<uint32_t>(asset_table_load, id), 0u);
        EXPECT_EQ(call<uint32_t>(asset_table_load_zipped, id, 0), 0u);
        EXPECT_EQ(call<int32_t>(asset_table_load_addr, id, 0x80300000), 0);
        EXPECT_EQ(call<int32_t>(asset_load, id, 0x80300000, 0, 4), 0);
        EXPECT_EQ(call<uint32_t>(asset_rom_offset, id, 0), 0u);
        EXPECT_EQ(call<int32_t>(asset_table_size, id), 0);
        EXPECT_TRUE(transfers.empty());
        EXPECT_TRUE(lock_free());
    }
    // A valid load afterwards shows that the refusals left the table and the lock usable.
    const uint32_t block = call<uint32_t>(asset_table_load, 1);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(read(block, 24), small_);
}

// The compressed bytes are loaded at the end of the block that receives the output, and inflating
// writes from its start. The extra bytes lengthen the block and so widen the gap between writing
// and reading.
TEST_F(AssetsTest, ZippedSectionInflatesInPlace) {
    const auto size = static_cast<uint32_t>(plain_.size());
    const auto compressed = static_cast<uint32_t>(zipped_.size());
    for (const int32_t extra : {64, 0}) {
        SCOPED_TRACE(extra);
        transfers.clear();
        const uint32_t block = call<uint32_t>(asset_table_load_zipped, 2, extra);
        ASSERT_NE(block, 0u);
        if (extra > 0) {
            // Without a margin the output of this text overtakes its input; the
            // decoder then stops inside the block, which only the placement shows.
            EXPECT_EQ(read(block, size), plain_);
            EXPECT_EQ(game::inflate::last_error(), game::inflate::Error::None);
        }
        // The header, then the compressed bytes ending at size + extra - 1.
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_EQ(transfers[0].size, 8u);
        // With 6000 bytes of output and 64 extra, the compressed data must end at block + 6064, so
        // it starts at that address less its own length.
        EXPECT_EQ(transfers[1],
                  (Transfer{asset_area_rom + big_size + 24, block + size + extra - compressed, compressed}));
        EXPECT_TRUE(lock_free());
    }
    EXPECT_EQ(call<uint32_t>(gzip_size_uncompressed, 2, 0), size);
}

TEST_F(AssetsTest, RangesOutsideTheRomAreRefusedBeforeAnyTransfer) {
    struct Case {
        const char* name;
        size_t word;
        uint32_t value;
        int32_t id;
    };
    // Each case changes one bound of section 0, whose start is word 1 and end is word 2. A start
    // of 60000 lies after the end at 50000; 0xFFFFFF00 is so near the 32-bit limit that a sum with
    // it can wrap.
    const Case cases[] = {
        {"end before start", 1, 60000, 0},
        {"end past the ROM", 2, 0x01000000, 0},
        {"start past the ROM", 1, 0xFFFFFF00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t saved = words_[c.word];
        patch_table(c.word, c.value);
        EXPECT_EQ(call<uint32_t>(asset_table_load, c.id), 0u);
        EXPECT_EQ(call<int32_t>(asset_table_load_addr, c.id, 0x80300000), 0);
        EXPECT_EQ(call<int32_t>(asset_table_size, c.id), 0);
        EXPECT_TRUE(transfers.empty());
        EXPECT_TRUE(lock_free());
        // Puts the word back so that the next case differs from a good table in one place only.
        patch_table(c.word, saved);
    }
    // Ranges of asset_load and dmacopy that leave the ROM or console memory.
    EXPECT_EQ(call<int32_t>(asset_load, 1, 0x80300000, 0x00100000, 16), 0);
    call(dmacopy, 0x00FFFFF0, 0x80300000, 0x100);
    // 0x807FFF00 + 0x200 is 0x80800100, past the end of the console's 8 MiB of memory at
    // 0x80800000.
    call(dmacopy, asset_area_rom, 0x807FFF00, 0x200);
    EXPECT_TRUE(transfers.empty());
    EXPECT_TRUE(lock_free());
    // A word 0 beyond the 52-word table does not let ids read past it.
    patch_table(0, 200);
    // Section 50 starts at word 51, the last one in the table; its end would be word 52, outside
    // it, although 50 is below the patched limit of 200.
    EXPECT_EQ(call<uint32_t>(asset_rom_offset, 50, 0), 0u);
    EXPECT_EQ(call<int32_t>(asset_table_size, 50), 0);
}

TEST_F(AssetsTest, ZippedSectionWhoseBytesDoNotFitIsRefused) {
    // A header claiming 16 bytes for a larger compressed section would place the
    // compressed bytes before the block.
    Bytes bad = zipped_;
    // The header begins with the uncompressed size, lowest byte first, so these four bytes read as
    // 16.
    bad[0] = 16, bad[1] = 0, bad[2] = 0, bad[3] = 0;
    zipped_ = bad;
    // The section keeps its length, so the table offsets stay right and only the claimed size is
    // false.
    build_rom();
    transfers.clear();
    EXPECT_EQ(call<uint32_t>(asset_table_load_zipped, 2, 0), 0u);
    // The size is known only after the header is read, so that one transfer has to happen before
    // the refusal.
    EXPECT_EQ(transfers.size(), 1u) << "only the header";
    EXPECT_TRUE(lock_free());
}

} // namespace

} // namespace assets_test
