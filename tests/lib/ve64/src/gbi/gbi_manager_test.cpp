/*
 * Checks how a microcode in RDRAM is turned into a GBI record: its text and data segments are
 * hashed, an instance listed for both is chosen, and the record's command map and flags are
 * filled. The fixture writes generated segments, registers rows carrying their hashes, and gives
 * the manager set-ups that append to a log through the global setupLog, so a test can see which
 * ones ran and in what order. That pointer is valid just while a fixture lives. The remaining
 * tests cover command bit fields, the constant families, the built-in tables, extended command
 * dispatch and the text printed about a microcode.
 */
#include "gbi/ve64_gbi_manager.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_extended.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::GBI;
using VE64::GBIInstance;
using VE64::GBIUCode;

// A field is the word shifted right by position and cut to the given width. For 0x12345678 at 4
// with width 8 the shift gives 0x01234567 and the cut leaves 0x67. The width 32 cases matter
// because a mask built as (1 << 32) - 1 is undefined in C++ for a 32-bit word.
TEST(DisplayList, BitFields) {
    struct Case {
        uint32_t w0, w1, position, bits, p0, p1;
    };
    const Case cases[] = {
        {0xDE010000, 0x00000001, 24, 8, 0xDE, 0x00},
        {0x0000F00F, 0x12345678, 4, 8, 0x00, 0x67},
        {0x8000FFFF, 0xFFFFFFFF, 31, 1, 1, 1},
        {0x12345678, 0x9ABCDEF0, 0, 32, 0x12345678, 0x9ABCDEF0},
        {0x12345678, 0x9ABCDEF0, 16, 32, 0x1234, 0x9ABC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w0 << " " << c.w1 << std::dec << " at " << c.position
                                        << " width " << c.bits);
        const VE64::DisplayList dl{c.w0, c.w1};
        EXPECT_EQ(dl.p0(c.position, c.bits), c.p0);
        EXPECT_EQ(dl.p1(c.position, c.bits), c.p1);
    }
}

TEST(GBIConstants, FamiliesFillAllElevenKeys) {
    using VE64::F3DENUM;
    struct Case {
        const char* family;
        void (*fill)(GBI*);
        // The index is the numeric value of the F3DENUM key, so renumbering that enum means
        // reordering these lists.
        std::array<uint32_t, 11> values; // by key
    };
    const Case cases[] = {
        {"F3D", VE64::setF3DStyleConstants, {0x0, 0x1, 0x0, 0x2, 0x0, 0x4, 0x2, 0x200, 0x1000, 0x2000, 0x3000}},
        {"F3DEX2", VE64::setF3DEX2StyleConstants, {0x0, 0x4, 0x0, 0x2, 0x0, 0x1, 0x0, 0x200000, 0x200, 0x400, 0x600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        GBI gbi;
        EXPECT_EQ(gbi.constant(F3DENUM::G_CULL_BOTH), 0u); // unfilled keys read as 0
        c.fill(&gbi);
        EXPECT_EQ(gbi.constants.size(), 11u);
        for (uint32_t key = 0; key < 11; key++) {
            SCOPED_TRACE(key);
            EXPECT_EQ(gbi.constant(static_cast<F3DENUM>(key)), c.values[key]);
        }
    }
}

// What the manager's set-ups did, in order, for the test that runs.
std::vector<std::string>* setupLog = nullptr;

// The markers have empty bodies because tests compare just their addresses, to tell which set-up
// filled a slot of the map.
void rdpMarker(VE64::State*, VE64::DisplayList**) {}
void dialectMarker(VE64::State*, VE64::DisplayList**) {}

// The slot shows which numbering was asked for: 0xE9 is the full opcode and 0x29 is its low six
// bits (0xE9 & 0x3F).
void recordRDP(GBI* gbi, bool highLevel) {
    setupLog->push_back(highLevel ? "rdp high-level" : "rdp by id");
    gbi->map[highLevel ? 0xE9 : 0x29] = rdpMarker;
}

// The id is a template argument so that each dialect gets a function of its own, which can name
// itself in the log without being passed anything but the record.
template <size_t id> void recordDialect(GBI* gbi) {
    setupLog->push_back("dialect " + std::to_string(id));
    gbi->map[0x01] = dialectMarker;
}

// Ids 0 and 1 keep a null dialect, so a record of either kind can get RDP commands only. The
// sequence has to span GBIUCodeCount for each dialect slot to be assigned.
template <size_t... ids> VE64::GBISetups recordingSetups(std::index_sequence<ids...>) {
    VE64::GBISetups setups;
    setups.rdp = recordRDP;
    ((setups.dialects[ids] = ids >= 2 ? recordDialect<ids> : nullptr), ...);
    return setups;
}

// The manager member is built before the constructor body points setupLog at the log, so set-ups
// must not run until a test asks for a record. The hashes are filled in that body too, after their
// zero initialisers have run.
class GBIManagerTest : public ::testing::Test {
protected:
    static constexpr uint32_t textAt = 0x100000;
    static constexpr uint32_t dataAt = 0x200000;
    static constexpr uint32_t textSize = 0x11F0;
    static constexpr uint32_t dataSize = 0x800;

    GBIManagerTest() {
        setupLog = &log;
        // More bytes are filled than are hashed (0x2000 against 0x11F0), so rows with a longer
        // text size, such as 0x1800, still cover generated data.
        textHash = segment(textAt, 0x2000, 1, textSize);
        dataHash = segment(dataAt, 0x1000, 2, dataSize);
    }
    ~GBIManagerTest() override { setupLog = nullptr; }

    uint8_t* rdram() const { return memory.get(); }

    // Fills `length` bytes with words from `seed` and returns the hash of the first `hashed`.
    uint64_t segment(uint32_t offset, uint32_t length, uint32_t seed, uint32_t hashed) {
        for (uint32_t i = 0; i < length; i += 4) {
            // Unsigned arithmetic wraps, and the odd factor on i keeps the words of one segment
            // distinct. The seed shifts the whole sequence, so segments with different seeds
            // differ. The length has to be a multiple of 4.
            const uint32_t word = seed * 0x9E3779B9u + i * 0x85EBCA6Bu;
            std::memcpy(rdram() + offset + i, &word, 4);
        }
        return hashOf(offset, hashed);
    }
    uint64_t hashOf(uint32_t offset, uint32_t size) const { return XXH3_64bits(rdram() + offset, size); }

    const GBIInstance* add(GBIInstance instance) { return rows.add(instance, textSize, textHash, dataSize, dataHash); }
    GBI* identify() { return manager.getGBIForUCode(rdram(), textAt, dataAt); }

    test_support::Rdram memory;
    std::vector<std::string> log;
    VE64::ScopedTestMicrocodeRows rows;
    VE64::GBIManager manager{recordingSetups(std::make_index_sequence<VE64::GBIUCodeCount>())};
    uint64_t textHash = 0;
    uint64_t dataHash = 0;
};

TEST_F(GBIManagerTest, GameMicrocodeIsSetUpOnceWithItsFlags) {
    // The three booleans after the microcode are noN, hRevision and pointLighting, in that order.
    add({"game", GBIUCode::F3DQMR, true, false, false});

    GBI* gbi = identify();
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, GBIUCode::F3DQMR);
    EXPECT_TRUE(gbi->flags.noN);
    EXPECT_FALSE(gbi->flags.hRevision);
    EXPECT_FALSE(gbi->pointLighting);
    EXPECT_EQ(gbi->map[0xE9], rdpMarker);
    EXPECT_EQ(gbi->map[0x01], dialectMarker);

    EXPECT_EQ(identify(), gbi);
    // The second identify() added no line, so the finished record was reused. RDP commands go in
    // first, which lets a dialect replace a slot they share.
    EXPECT_EQ(log, (std::vector<std::string>{"rdp high-level", "dialect 12"}));
}

TEST_F(GBIManagerTest, LongestMatchingRowWins) {
    // Decoys of the same and of larger sizes must not hide the real matches, and a
    // matching row after a decoy of its own size must still match.
    const uint64_t shortHash = hashOf(textAt, 0x100);
    rows.add({"short", GBIUCode::F3D}, 0x100, shortHash, dataSize, dataHash);
    rows.add({"decoy", GBIUCode::S2DEX}, textSize, ~textHash, dataSize, dataHash);
    // Both this row and the 0x100 one match the text, so the result must be F3DEX from the longer
    // row and not F3D.
    rows.add({"long", GBIUCode::F3DEX}, textSize, textHash, dataSize, dataHash);
    rows.add({"longer decoy", GBIUCode::L3DEX2}, 0x1800, 0, dataSize, dataHash);

    GBI* gbi = identify();
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, GBIUCode::F3DEX);
}

TEST_F(GBIManagerTest, StreamedDigestEqualsOneShotHash) {
    // Sizes around the hash's internal block boundaries.
    const uint32_t sizes[] = {1, 16, 17, 128, 129, 240, 241, 1024, 1025, 0x11F0, 0x18D0};
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        VE64::ScopedTestMicrocodeRows scoped;
        // The wrong hash at half the size makes the manager take a digest part way and then go on
        // to the full size. For size 1 the half is 0, so that first digest covers no bytes at all.
        scoped.add({"half", GBIUCode::F3D}, size / 2, 0x1234, dataSize, dataHash);
        scoped.add({"whole", GBIUCode::F3DEX2}, size, hashOf(textAt, size), dataSize, dataHash);
        GBI* gbi = identify();
        ASSERT_NE(gbi, nullptr);
        EXPECT_EQ(gbi->ucode, GBIUCode::F3DEX2);
    }
}

TEST_F(GBIManagerTest, SharedInstanceIsTheLastOfTheTextRowInBothRows) {
    // Both instances carry the same sizes and hashes, so the segments alone cannot tell them apart
    // and list order has to decide.
    const GBIInstance* first = add({"first", GBIUCode::F3D});
    const GBIInstance* second = add({"second", GBIUCode::F3DEX});
    // The data row lists them in the other order; the text row's order decides.
    auto& dataRow = VE64::dataSegments;
    for (VE64::GBISegment& row : dataRow) {
        if (row.hash == dataHash) {
            // The data list now ends in F3D while the text list ends in F3DEX, so the expected
            // F3DEX shows which of the two orders was used.
            row.instances = {second, first};
        }
    }
    GBI* gbi = identify();
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, GBIUCode::F3DEX);
}

TEST_F(GBIManagerTest, FailuresReturnNullAndSetUpNothing) {
    struct Case {
        const char* name;
        bool dataMatches;
        bool sharesInstance;
        bool dataNamesMicrocode;
        std::string expected;
    };
    const std::string unknown =
        "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";
    const Case cases[] = {
        {"data unknown, named", false, true, true, unknown + "Detected name in data: RSP SW Version: 2.0G\n"},
        {"data unknown, unnamed", false, true, false, unknown},
        {"no shared instance", true, false, false,
         "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured "
         "incorrectly?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::ScopedTestMicrocodeRows scoped;
        const uint64_t data = c.dataMatches ? dataHash : ~dataHash;
        if (c.sharesInstance) {
            scoped.add({"one", GBIUCode::F3D}, textSize, textHash, dataSize, data);
        } else {
            // Both segments are known here, but through different instances. The 0x10 byte entries
            // with hash 0 merely fill the other half of each pair.
            scoped.add({"text", GBIUCode::F3D}, textSize, textHash, 0x10, 0);
            scoped.add({"data", GBIUCode::F3DEX}, 0x10, 0, dataSize, data);
        }
        // The name sits in console byte order behind some data words.
        std::vector<uint8_t> saved(rdram() + dataAt, rdram() + dataAt + 0x800);
        if (c.dataNamesMicrocode) {
            const char name[] = "RSP SW Version: 2.0G\n";
            for (uint32_t i = 0; i < sizeof(name); i++) {
                // The byte for console address a is stored at a ^ 3, so the R meant for 0x200100
                // goes to 0x200103. The loop includes the terminating zero. Overwriting hashed
                // data does no harm, as the named case expects the data to be unknown.
                rdram()[(dataAt + 0x100 + i) ^ 3] = static_cast<uint8_t>(name[i]);
            }
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(identify(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_TRUE(log.empty());
        // The last case needs the data to match dataHash again, so the bytes under the name have
        // to be put back.
        std::memcpy(rdram() + dataAt, saved.data(), saved.size());
    }
}

// With no dialect to install, the record is never treated as finished: each identification returns
// the same pointer but runs the RDP set-up again, hence two equal log lines. Flags are still taken
// from the instance.
TEST_F(GBIManagerTest, UnsupportedMicrocodeGetsOnlyRDPCommandsEveryTime) {
    add({"unsupported", GBIUCode::None, true});

    GBI* gbi = identify();
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->ucode, GBIUCode::None);
    EXPECT_EQ(gbi->map[0xE9], rdpMarker);
    EXPECT_EQ(gbi->map[0x01], nullptr);
    EXPECT_TRUE(gbi->flags.noN);

    EXPECT_EQ(identify(), gbi);
    EXPECT_EQ(log, (std::vector<std::string>{"rdp high-level", "rdp high-level"}));
}

// Two texts share one data segment and one microcode, so both calls give the same record, and the
// second call rewrites the flags seen through the first pointer. A caller that needs the earlier
// flags must read them before identifying again. The command map is still filled just once.
TEST_F(GBIManagerTest, FlagsFollowTheLatestInstanceOfARecord) {
    const uint32_t otherText = 0x300000;
    const uint64_t otherHash = segment(otherText, textSize, 3, textSize);
    add({"2.04H", GBIUCode::F3DEX2, false, true, false});
    rows.add({"2.08 poslight", GBIUCode::F3DEX2, false, false, true}, textSize, otherHash, dataSize, dataHash);

    GBI* h = identify();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->flags.hRevision);
    EXPECT_FALSE(h->pointLighting);

    GBI* plain = manager.getGBIForUCode(rdram(), otherText, dataAt);
    EXPECT_EQ(plain, h);
    EXPECT_FALSE(plain->flags.hRevision);
    EXPECT_TRUE(plain->pointLighting);
    EXPECT_EQ(log, (std::vector<std::string>{"rdp high-level", "dialect 7"}));
}

TEST_F(GBIManagerTest, RDPRecordIsSetUpByCommandIdOnce) {
    GBI* rdp = manager.getGBIForRDP();
    EXPECT_EQ(rdp->ucode, GBIUCode::RDP);
    EXPECT_EQ(rdp->map[0x29], rdpMarker);
    EXPECT_EQ(manager.getGBIForRDP(), rdp);
    EXPECT_EQ(log, (std::vector<std::string>{"rdp by id"}));
}

// Runs on the built-in tables, which have to be sorted first because the size check relies on it.
// Equal neighbouring sizes are allowed.
TEST(GBIDatabase, GameRowsSelectTheGameDialect) {
    VE64::sortGBISegments();
    int gameRows = 0;
    for (const auto* table : {&VE64::textSegments, &VE64::dataSegments}) {
        for (size_t i = 0; i < table->size(); i++) {
            if (i > 0) {
                EXPECT_LE((*table)[i - 1].size, (*table)[i].size);
            }
            for (const GBIInstance* instance : (*table)[i].instances) {
                if (instance->ucode == GBIUCode::F3DQMR) {
                    EXPECT_TRUE(instance->noN);
                    EXPECT_FALSE(instance->hRevision || instance->pointLighting);
                    gameRows++;
                }
            }
        }
    }
    EXPECT_EQ(gameRows, 6); // three versions, each with a text and a data row
}

// Extended commands seen by the recording handler.
std::vector<uint32_t> extendedSeen;
void recordExtended(VE64::State*, VE64::DisplayList** dl) { extendedSeen.push_back((*dl)->w1); }

TEST(GBIExtended, DispatchesByCommandId) {
    extendedSeen.clear();
    VE64::GBIManager manager{VE64::GBISetups{}};
    VE64::GBI_EXTENDED::Map[9] = recordExtended;
    VE64::GBI_EXTENDED::Map[50] = recordExtended;
    const VE64::GBIFunction dispatch = manager.getExtendedFunction();
    // The first command has id 9 but w1 60, which shows that the low bits of w0 choose the handler
    // and not w1. Ids 51, 255 and 8 have no recording handler and must pass without a log entry.
    VE64::DisplayList commands[] = {
        {0x42000009, 60}, {0x42000032, 50}, {0x42000033, 51}, {0x420000FF, 255}, {0x42000008, 8}};
    for (VE64::DisplayList& command : commands) {
        VE64::DisplayList* cursor = &command;
        dispatch(nullptr, &cursor);
        // Dispatch leaves the cursor on the command itself, since the recording handler does not
        // move it.
        EXPECT_EQ(cursor, &command);
    }
    EXPECT_EQ(extendedSeen, (std::vector<uint32_t>{60, 50}));
    // Map is shared by the whole process, so the recording handlers must not stay in it for later
    // tests.
    VE64::GBI_EXTENDED::initialize();
}

class DeduceTest : public GBIManagerTest {
protected:
    void writeName(uint32_t at, const std::string& text) {
        for (uint32_t i = 0; i < text.size(); i++) {
            rdram()[(dataAt + at + i) ^ 3] = static_cast<uint8_t>(text[i]);
        }
    }
    // Words sit in RDRAM in host order, so a halfword moves to the other half of its word: offset
    // 0x414 is written at 0x416. Offsets must be even here and multiples of 4 in writeWord.
    void writeHalf(uint32_t at, uint16_t value) { std::memcpy(rdram() + ((dataAt + at) ^ 2), &value, 2); }
    void writeWord(uint32_t at, uint32_t value) { std::memcpy(rdram() + dataAt + at, &value, 4); }
};

TEST_F(DeduceTest, PrintsWhatTheDataSegmentTells) {
    struct Case {
        const char* name;
        uint32_t at;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"F3DEX2", 0x140, "RSP F3DEX2 2.08\n",
         "Detected name in data: RSP F3DEX2 2.08\nDetected text size is 0x1390\nEstimated data size is 0x420\n"},
        {"S2DEX2", 0x140, "RSP Gfx ucode S2DEX2  fifo 2.05\x01",
         "Detected name in data: RSP Gfx ucode S2DEX2  fifo 2.05\nDetected text size is 0x1000\n"},
        {"F3DEX 1.x", 0x140, "RSP SW Version: F3DEX 1.23\n", "Detected name in data: RSP SW Version: F3DEX 1.23\n"},
        {"no name", 0x140, "SW Version: 2.0G\n", ""},
        // Neither name ends inside the 2048 copied bytes; the copy's end ends them.
        {"name at the last place", 2045, "RSP", "Detected name in data: RSP\n"},
        {"name runs past the copy", 2040, "RSP F3DEX2 2.", "Detected name in data: RSP F3DE\n"},
    };
    // The text size is the sum of a word and a halfword plus one. For F3DEX2 that is 0x1000 +
    // 0x38F + 1 = 0x1390, and for S2DEX2, further down, 0xF00 + 0xFF + 1 = 0x1000. The halfword at
    // 0x380 is the data size, printed for F3DEX2 only.
    writeWord(0x410, 0x1000);
    writeHalf(0x414, 0x38F);
    writeHalf(0x380, 0x420);
    writeWord(0x31C, 0xF00);
    writeHalf(0x320, 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cleared ranges remove the previous name, at 0x140 or near 2048, but leave the
        // size fields between 0x31C and 0x416 in place for each case.
        std::memset(rdram() + dataAt, 0, 0x300);
        std::memset(rdram() + dataAt + 0x7F0, 0, 0x10);
        writeName(c.at, c.text);
        testing::internal::CaptureStderr();
        manager.deduceGBIInformation(rdram(), textAt, dataAt);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

} // namespace
