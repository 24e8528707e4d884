// The audio library's foundations: heap and lists, event queues, bank and sequence
// files and the compressed sequence reader, called through the game's convention.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/audio_data.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace rec = game::records;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using test_support::audio::append;
using test_support::audio::Bytes;
using test_support::audio::varlen;

// A count of calls to the interrupt mask hook. The constructor of AudioTest zeroes it, so a test
// can compare it with exact numbers.
int mask_calls = 0;
void count_mask(uint8_t*, recomp_context*) { ++mask_calls; }

// Replaces the global os_set_int_mask pointer with a counting stub for the life of one test. The
// old pointer is saved in the initializer list, before the constructor body overwrites it, and the
// destructor puts it back so later tests find the hook they expect.
class AudioTest : public test_support::RdramTest {
protected:
    AudioTest() : saved_mask_(game::external::os_set_int_mask) {
        game::external::os_set_int_mask = count_mask;
        mask_calls = 0;
    }
    ~AudioTest() override { game::external::os_set_int_mask = saved_mask_; }

    uint32_t u32(uint32_t a) const { return read_u32(rdram(), a); }
    void put(uint32_t at, const Bytes& b) { recomp::copy_to_rdram(rdram(), at, b.data(), b.size()); }

    recomp_func_ptr saved_mask_;
};

// ---- Heap and lists ----------------------------------------------------------------

constexpr uint32_t heap = 0x80200000;

TEST_F(AudioTest, HeapAlignsStartAndKeepsTheBlockEnd) {
    // One block is already 16-aligned and one is not: 0x800EC4E4 rounds up to 0x800EC4F0.
    for (const auto& [block, start] : {std::pair{0x800EC4E0u, 0x800EC4E0u}, {0x800EC4E4u, 0x800EC4F0u}}) {
        SCOPED_TRACE(block);
        call(alHeapInit, heap, block, 0x100);
        EXPECT_EQ(u32(heap + rec::audio_heap::start), start);
        EXPECT_EQ(u32(heap + rec::audio_heap::top), start);
        // The bytes lost to alignment must come off the size, or the heap would run past its
        // block. For the second block that is 0x100 - 0xC = 0xF4.
        EXPECT_EQ(u32(heap + rec::audio_heap::start) + u32(heap + rec::audio_heap::size), block + 0x100);
        EXPECT_EQ(u32(heap + rec::audio_heap::spare), 0u);
    }
}

TEST_F(AudioTest, HeapAllocationsRoundToSixteenAndStopAtTheEnd) {
    call(alHeapInit, heap, 0x80100000u, 0x40);
    struct Case {
        int32_t count, item;
        uint32_t result, top;
    } cases[] = {
        {3, 10, 0x80100000, 0x80100020}, // 30 bytes take 32
        {1, 0, 0x80100020, 0x80100020},  // nothing taken, top returned
        {1, 33, 0, 0x80100020},          // one byte more than is left
        {1, 32, 0x80100020, 0x80100040}, // an exact fit
    };
    // The cases share one 0x40-byte heap and depend on their order. The first leaves 32 bytes, the
    // refused request for 33 must not move the top, and the last then still fits exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * c.item);
        EXPECT_EQ(call<uint32_t>(alHeapDBAlloc, 0u, 0, heap, c.count, c.item), c.result);
        EXPECT_EQ(u32(heap + rec::audio_heap::top), c.top);
    }
}

TEST_F(AudioTest, ListsLinkAfterAndUnlink) {
    constexpr uint32_t head = 0x80200100, a = 0x80200110, b = 0x80200120;
    // The word at head is 0 beforehand, and a takes that over as its own next, which ends the
    // list.
    call(alLink, a, head);
    EXPECT_EQ(u32(a + rec::audio_link::next), 0u);
    EXPECT_EQ(u32(a + rec::audio_link::prev), head);
    // Linking after head again puts b in front of a, so the list reads head, b, a and the back
    // link of a has to move from head to b.
    call(alLink, b, head);
    EXPECT_EQ(u32(head), b);
    EXPECT_EQ(u32(b + rec::audio_link::next), a);
    EXPECT_EQ(u32(a + rec::audio_link::prev), b);
    // Taking b out makes head the predecessor of a again. That is the value still found in a after
    // it has been unlinked too.
    call(alUnlink, b);
    call(alUnlink, a);
    EXPECT_EQ(u32(head), 0u);
    EXPECT_EQ(u32(a + rec::audio_link::prev), head); // the element's own words stay
}

// ---- Event queue -------------------------------------------------------------------

constexpr uint32_t queue = 0x80210000, items = 0x80210100, event_in = 0x80210400, event_out = 0x80210420;

// Drives one queue at fixed addresses. Events go in through event_in and come out through
// event_out, so a test can compare both buffers after a round trip.
class EventQueueTest : public AudioTest {
protected:
    // The item pool has the 0x300 bytes from items up to event_in, so count has to stay small
    // enough for that.
    void make(int32_t count) { call(alEvtqNew, queue, items, count); }
    // Writes just the 16-bit type; the other bytes of event_in keep whatever they held. The buffer
    // is reused for the next post, which works because the queue copies the event into one of its
    // items.
    void post(int16_t type, int32_t delta) {
        recomp::write_s16(rdram(), event_in, type);
        call(alEvtqPostEvent, queue, event_in, delta);
    }
    // The pending (type, delta) pairs, earliest first.
    std::vector<std::pair<int16_t, int32_t>> pending() const {
        std::vector<std::pair<int16_t, int32_t>> out;
        // The next pointer is the first word of an item, so reading the word at i steps along the
        // list until the 0 at its end.
        for (uint32_t i = u32(queue + rec::event_queue::event_list); i != 0; i = u32(i)) {
            // Each delta counts from the item before it, not from now: events due at 50 and 100
            // read as 50, 50.
            out.push_back({recomp::read_s16(rdram(), i + rec::audio_event_item::event),
                           read_s32(rdram(), i + rec::audio_event_item::delta)});
        }
        return out;
    }
    // The call has to come first, as it fills event_out. An empty queue gives type -1 with delta
    // 0.
    std::pair<int16_t, int32_t> take() {
        const int32_t delta = call<int32_t>(alEvtqNextEvent, queue, event_out);
        return {recomp::read_s16(rdram(), event_out), delta};
    }
};

using Pending = std::vector<std::pair<int16_t, int32_t>>;

// A post subtracts the deltas it passes and lowers the delta of the item it lands before. In the
// first case type 2 at 50 goes ahead of type 1, whose 100 becomes 50, and type 3, also due at 100,
// follows with 0. A delta of 0x7FFFFFFF means the end of the list and is stored as 0. A negative
// one goes to the front, and the old first item grows from 10 to 15 to keep its due time.
TEST_F(EventQueueTest, PostsKeepTimeOrderWithTiesInPostingOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<int16_t, int32_t>> posts;
        Pending expected;
    } cases[] = {
        {"ties after", {{1, 100}, {2, 50}, {3, 100}}, {{2, 50}, {1, 50}, {3, 0}}},
        {"at end", {{1, 30}, {2, 80}, {3, 0x7FFFFFFF}}, {{1, 30}, {2, 50}, {3, 0}}},
        {"at end of empty", {{3, 0x7FFFFFFF}}, {{3, 0}}},
        {"negative first", {{1, 10}, {2, -5}}, {{2, -5}, {1, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the queue again gives every case an empty list and four free items.
        make(4);
        for (const auto& [type, delta] : c.posts) {
            post(type, delta);
        }
        EXPECT_EQ(pending(), c.expected);
        for (const auto& e : c.expected) {
            EXPECT_EQ(take(), e);
        }
        EXPECT_EQ(take(), (std::pair<int16_t, int32_t>{-1, 0}));
    }
}

TEST_F(EventQueueTest, CopiesTheWholeEventAndMasksAroundListWork) {
    make(2);
    // The first two bytes are the type, 1. The rest are distinct values, so a byte dropped or
    // moved in the copy shows up.
    put(event_in, Bytes{0, 1, 0xAA, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    call(alEvtqPostEvent, queue, event_in, 7);
    // Two mask calls per operation: one before the list is touched and one after. The take below
    // adds two more.
    EXPECT_EQ(mask_calls, 2);
    EXPECT_EQ(take().second, 7);
    EXPECT_EQ(mask_calls, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(read_u8(rdram(), event_out + i), read_u8(rdram(), event_in + i)) << i;
    }
}

// With no item free, a post leaves the queue unchanged and gives the caller no event later.
TEST_F(EventQueueTest, EmptyPoolDropsPosts) {
    make(0);
    post(1, 10);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(take(), (std::pair<int16_t, int32_t>{-1, 0}));
}

TEST_F(EventQueueTest, FlushingByTypeKeepsTheOthersDueTimes) {
    make(4);
    post(2, 10), post(9, 15), post(2, 22); // pending A 10, B 5, C 7
    // Removing an item must hand its delta to the one after it. Type 9 stood 5 after the first
    // item, so it becomes 10 + 5 = 15; the last item has no successor to adjust.
    call(alEvtqFlushType, queue, 2);
    EXPECT_EQ(pending(), (Pending{{9, 15}}));
    call(alEvtqFlush, queue);
    EXPECT_TRUE(pending().empty());
    // Four posts fit just when both flushes gave their items back, since a post without a free
    // item is dropped.
    post(1, 1), post(1, 2), post(1, 3), post(1, 4); // all four items are free again
    EXPECT_EQ(pending().size(), 4u);
}

TEST_F(EventQueueTest, RepostGoesAfterEqualTimes) {
    make(3);
    post(5, 1);
    ASSERT_EQ(take().first, 5);
    post(1, 40), post(2, 50); // pending X 40, Y 10
    // Two of the three items are pending, so the head of the free list is the one left over. It is
    // unlinked by hand because __CSPRepostEvent links it into the pending list itself.
    const uint32_t reposted = u32(queue + rec::event_queue::free_list);
    call(alUnlink, reposted);
    recomp::write_s32(rdram(), reposted + rec::audio_event_item::delta, 40);
    call(__CSPRepostEvent, queue, reposted);
    // The reposted item is due at 40 like type 1, so it goes behind it with delta 0, and type 2
    // keeps its 10. No event was written into the item here, hence its type 0.
    EXPECT_EQ(pending(), (Pending{{1, 40}, {0, 0}, {2, 10}}));
}

// ---- Bank and sequence files -------------------------------------------------------

constexpr uint32_t file_at = 0x80220000, table = 0x00400000;

// The builder returns offsets from the start of the file, so a record is built before the ones
// that refer to it. Loading turns these offsets into addresses by adding file_at, except for the
// wave bases, which are relative to the sample table.
TEST_F(AudioTest, BankFilePatchesSharedRecordsOnce) {
    test_support::audio::BankFileBuilder b(1);
    const uint32_t env = b.envelope(1000, 2000, 3000, 127, 100);
    const uint32_t keys = b.key_map(0, 127, 0, 127, 60, 0);
    const uint32_t raw = b.wave_table(0x100, 64, rec::wave_table::type_raw16, 0, 0);
    const uint32_t book = b.adpcm_book(2, 1, std::vector<int16_t>(16, 1));
    const uint32_t adpcm = b.wave_table(0x200, 90, rec::wave_table::type_adpcm, 0, book);
    const uint32_t loop = b.raw_loop(0, 32, 0xFFFFFFFF);
    const uint32_t looped = b.wave_table(0x300, 64, rec::wave_table::type_raw16, loop, 0);
    // This sound is reached through both instruments. Without a check for records already patched,
    // the second visit would add the bases again.
    const uint32_t shared = b.sound(env, keys, raw);
    const uint32_t s2 = b.sound(env, keys, adpcm);
    const uint32_t s3 = b.sound(env, keys, looped);
    const uint32_t i1 = b.instrument({shared, s2});
    const uint32_t i2 = b.instrument({shared, s3});
    const uint32_t bank = b.bank(0, 0, {i1, i2});
    put(file_at, b.bytes());
    call(alBnkfNew, file_at, table);

    EXPECT_EQ(u32(file_at + rec::bank_file::banks), file_at + bank);
    // An absent percussion instrument has offset 0 and must stay 0 instead of becoming file_at.
    EXPECT_EQ(u32(file_at + bank + rec::bank::percussion), 0u);
    EXPECT_EQ(u32(file_at + i2 + rec::instrument::sounds), file_at + shared);
    const uint32_t sound = file_at + shared;
    EXPECT_EQ(u32(sound + rec::bank_sound::envelope), file_at + env);
    EXPECT_EQ(u32(sound + rec::bank_sound::wave_table), file_at + raw);
    struct Wave {
        uint32_t at, base, loop, book;
    } waves[] = {{raw, table + 0x100, 0, 0},
                 {adpcm, table + 0x200, 0, file_at + book},
                 {looped, table + 0x300, file_at + loop, 0}};
    // Loop and book offsets of 0 stay 0, while the base always gets the table address, such as
    // 0x100 + 0x00400000. The patched byte marks the record as done.
    for (const Wave& w : waves) {
        SCOPED_TRACE(w.at);
        EXPECT_EQ(u32(file_at + w.at + rec::wave_table::base), w.base);
        EXPECT_EQ(u32(file_at + w.at + rec::wave_table::loop), w.loop);
        EXPECT_EQ(u32(file_at + w.at + rec::wave_table::book), w.book);
        EXPECT_EQ(read_u8(rdram(), file_at + w.at + rec::wave_table::patched), 1);
    }
}

TEST_F(AudioTest, BankFileOfAnotherRevisionIsLeftAlone) {
    // The second argument replaces the revision number in the header, which the loader checks
    // before it patches anything.
    test_support::audio::BankFileBuilder b(1, 0x4232);
    b.bank(0, 0, {b.instrument({})});
    put(file_at, b.bytes());
    call(alBnkfNew, file_at, table);
    for (uint32_t i = 0; i < b.bytes().size(); ++i) {
        ASSERT_EQ(read_u8(rdram(), file_at + i), b.bytes()[i]) << i;
    }
}

TEST_F(AudioTest, BankOffsetZeroResolvesToTheFileItself) {
    test_support::audio::BankFileBuilder b(1);
    // The single instrument entry is 0. Unlike the percussion offset, entries in this list get the
    // file address without a test for 0.
    const uint32_t bank = b.bank(0, 0, {0});
    put(file_at, b.bytes());
    call(alBnkfNew, file_at, table);
    EXPECT_EQ(u32(file_at + bank + rec::bank::instruments), file_at);
    EXPECT_EQ(recomp::read_s16(rdram(), file_at), rec::bank_file::revision_b1); // nothing written there
}

TEST_F(AudioTest, SequenceFileAddsTheBaseOnEveryCall) {
    put(file_at, test_support::audio::sequence_file({Bytes(6), Bytes(3)}));
    const uint32_t first = file_at + rec::sequence_file::entries;
    // Read before the calls, since they overwrite it in place.
    const uint32_t offset = u32(first);
    call(alSeqFileNew, file_at, 0x1000u);
    call(alSeqFileNew, file_at, 0x1000u);
    // Nothing marks a sequence file as patched, so two calls add 0x1000 twice. A caller must make
    // the call once per loaded file. The lengths are not touched.
    EXPECT_EQ(u32(first), offset + 0x2000);
    EXPECT_EQ(u32(first + rec::sequence_file::entry_size), offset + 6 + 0x2000);
    EXPECT_EQ(u32(first + rec::sequence_file::entry_len), 6u);
}

// ---- Compressed sequence reader ----------------------------------------------------

constexpr uint32_t bytes_at = 0x80230000, seq = 0x80238000, ev = 0x80238200, out = 0x80238300, mark = 0x80238400;

// The parts of an event that the reader tests compare. End events write no status or data bytes,
// so the expected rows for them repeat the bytes of the event before.
struct Ev {
    int16_t type;
    uint32_t ticks;
    uint8_t status, byte1, byte2;
    bool operator==(const Ev&) const = default;
};
// Lets a failed comparison print its events. The casts to int keep the uint8_t fields from being
// printed as characters.
std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << "{" << e.type << ", " << e.ticks << ", " << int(e.status) << ", " << int(e.byte1) << ", "
             << int(e.byte2) << "}";
}

constexpr int16_t midi = 1, tempo = 3, seq_end = 4, track_end = 18, loop_start = 19, loop_end = 20;

class ReaderTest : public AudioTest {
protected:
    // The reader works on the bytes at bytes_at in place and even writes loop counters into them,
    // so they must stay there while seq is in use.
    void load(const std::vector<Bytes>& tracks, uint32_t division = 96) {
        put(bytes_at, test_support::audio::compressed_sequence(tracks, division));
        call(alCSeqNew, seq, bytes_at);
    }
    // Reads the type at 0, the ticks at 4 and the status and data bytes from 8. Ticks count from
    // the previous event. A note's duration is not part of Ev and has to be read from ev before
    // the next call overwrites it.
    Ev next() {
        call(alCSeqNextEvent, seq, ev);
        return {recomp::read_s16(rdram(), ev), u32(ev + 4), read_u8(rdram(), ev + 8), read_u8(rdram(), ev + 9),
                read_u8(rdram(), ev + 10)};
    }
    // Asks for the next delta before each event, because a result other than 1 means no track is
    // left to read. The limit ends the loop for a sequence that repeats forever.
    std::vector<Ev> until_end(size_t limit = 64) {
        std::vector<Ev> got;
        while (got.size() < limit && call<int32_t>(__alCSeqNextDelta, seq, out) == 1) {
            got.push_back(next());
        }
        return got;
    }
};

const Bytes end_of_track = {0xFF, 0x2F, 0x00};

TEST_F(ReaderTest, NoTracksMeansNoEvents) {
    load({});
    // A marker value, to show that the output word is left alone when there is no next event.
    recomp::write_u32(rdram(), out, 0x1234);
    EXPECT_EQ(u32(seq + rec::compact_sequence::active_tracks), 0u);
    EXPECT_EQ(call<int32_t>(__alCSeqNextDelta, seq, out), 0);
    EXPECT_EQ(u32(out), 0x1234u);
}

TEST_F(ReaderTest, MergesTracksInTimeOrder) {
    Bytes t0 = {0x00, 0xC1, 0x05}; // program change at 0
    append(t0, varlen(200)), append(t0, end_of_track);
    Bytes t1 = {0x00, 0xB1, 0x07, 0x64, 0x81, 0x00, 0x0A, 0x40}; // two controls, the second in running status at 128
    append(t1, varlen(0)), append(t1, end_of_track);
    load({t0, t1});
    // At equal times track 0 comes first. 0x81 0x00 is 1 * 128 + 0 = 128, where track 1 also ends.
    // The last track to end gives seq_end instead of track_end, at 200 - 128 = 72 ticks after the
    // previous event.
    EXPECT_EQ(until_end(), (std::vector<Ev>{{midi, 0, 0xC1, 5, 0},
                                            {midi, 0, 0xB1, 7, 0x64},
                                            {midi, 128, 0xB1, 0x0A, 0x40},
                                            {track_end, 0, 0xB1, 0x0A, 0x40},
                                            {seq_end, 72, 0xB1, 0x0A, 0x40}}));
    EXPECT_EQ(call<uint32_t>(alCSeqGetTicks, seq), 200u);
}

TEST_F(ReaderTest, NoteOnsCarryDurationsAndMetaEventsClearRunningStatus) {
    // In this format a note-on is followed by its duration as a variable-length number, so no
    // note-off is needed. The 300 is stored as 0x82 0x2C, or 2 * 128 + 44.
    Bytes t = {0x00, 0x90, 0x3C, 0x00}; // velocity 0 still has a duration
    append(t, varlen(300));
    append(t, {0x05, 0xD2, 0x40, 0x00, 0x41});             // pressure, then pressure in running status
    append(t, {0x00, 0xFF, 0x51, 0x07, 0xA1, 0x20, 0x00}); // tempo 500000
    append(t, {0x33, 0x00, 0x00});                         // running status 0 after the meta event
    append(t, end_of_track);
    load({t});
    EXPECT_EQ(next(), (Ev{midi, 0, 0x90, 0x3C, 0}));
    EXPECT_EQ(u32(ev + rec::audio_event::duration), 300u);
    // Pressure has one data byte, so byte2 is 0. The tempo event clears the running status, and
    // the following 0x33 0x00 is therefore read as two data bytes under status 0.
    EXPECT_EQ(until_end(), (std::vector<Ev>{{midi, 5, 0xD2, 0x40, 0},
                                            {midi, 0, 0xD2, 0x41, 0},
                                            {tempo, 0, 0xFF, 0x51, 0},
                                            {midi, 0, 0x00, 0x33, 0x00},
                                            {seq_end, 0, 0x00, 0x33, 0x00}}));
}

TEST_F(ReaderTest, EscapesAndBackReferences) {
    // FE FE is one FE data byte; FE 00 04 03 repeats the three bytes that start four
    // bytes before the code, then reading goes on after the code.
    load({{0x00, 0xB0, 0xFE, 0xFE, 0x01, 0x00, 0xFE, 0x00, 0x04, 0x03, 0x00, 0xFF, 0x2F, 0x00}});
    // Counting from 0, the code stands at byte 6 and points back to byte 2, so the copy is FE FE
    // 01. The reader takes these as status, first and second data byte, and the next delta comes
    // from byte 10.
    EXPECT_EQ(until_end(), (std::vector<Ev>{{midi, 0, 0xB0, 0xFE, 0x01},
                                            {midi, 0, 0xFE, 0xFE, 0x01}, // the copy is not escaped again
                                            {seq_end, 0, 0xFE, 0xFE, 0x01}}));
}

// A current count of 2 jumps back twice, falling to 0, and on the third pass is set to 2 again
// while reading goes on: three notes of control, three loop ends and the sequence end make 7
// events. A count of 0xFF is not decremented and loops until the limit of 40.
TEST_F(ReaderTest, LoopsRepeatAndReArm) {
    struct Case {
        uint8_t current;
        size_t events;
        uint8_t after;
    } cases[] = {{2, 7, 2}, {0xFF, 40, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.current));
        Bytes t = {0x00, 0xB0, 0x01, 0x02, 0x00};
        // The offset 13 reaches from the end of the 8-byte loop code back over the five bytes
        // before it, to the start of the track.
        append(t, test_support::audio::loop_end(2, c.current, 13));
        append(t, {0x00});
        append(t, end_of_track);
        load({t});
        const std::vector<Ev> got = until_end(40);
        ASSERT_EQ(got.size(), c.events);
        // The last event is left out, because in the finite case it is the end of the sequence.
        for (size_t i = 0; i + 1 < got.size(); ++i) {
            EXPECT_EQ(got[i].type, i % 2 == 0 ? midi : loop_end) << i;
        }
        // Byte 8 of the track is the loop's current count, stored in the sequence data itself. It
        // must be back at its first value so that the loop works when it is reached again.
        EXPECT_EQ(read_u8(rdram(), bytes_at + rec::compressed_sequence::header_size + 8), c.after);
    }
}

TEST_F(ReaderTest, DivisionGivesTickLength) {
    load({end_of_track}, 96);
    // The division is done in double and then rounded to float, and the expected value is built
    // the same way so that an exact comparison holds.
    EXPECT_EQ(recomp::read_f32(rdram(), seq + rec::compact_sequence::quarter_notes_per_tick),
              static_cast<float>(1.0 / 96.0));
}

TEST_F(ReaderTest, MarkersSaveAndRestoreThePosition) {
    Bytes t = {0x00, 0xB0, 0x01, 0x02, 0x0A, 0x03, 0x04, 0x0A, 0x05, 0x06, 0x00};
    append(t, end_of_track);
    load({t});
    // The marker lands after the event at tick 0 and before the one at tick 10. The next event
    // thus still shows its full delta of 10, and its status 0xB0 shows that running status is
    // restored as well, as its bytes carry none.
    call(alCSeqNewMarker, seq, mark, 10u);
    call(alCSeqSetLoc, seq, mark);
    EXPECT_EQ(next(), (Ev{midi, 10, 0xB0, 0x03, 0x04}));
    EXPECT_EQ(call<uint32_t>(alCSeqGetTicks, seq), 10u);
    // Saves the position behind the second event. Reading 0x05, going back and reading 0x05 again
    // shows that reading on does not change the marker.
    call(alCSeqGetLoc, seq, mark);
    EXPECT_EQ(next().byte1, 0x05);
    call(alCSeqSetLoc, seq, mark);
    EXPECT_EQ(next().byte1, 0x05);
}

TEST_F(AudioTest, SecondsToTicksSaturatesPastBit31) {
    // Both scales are read from game data in RDRAM, so the test has to supply them: microseconds
    // per second.
    recomp::write_f64(rdram(), game::data::cseq_sec_to_ticks_scale, 1000000.0);
    recomp::write_f64(rdram(), game::data::cseq_ticks_to_sec_scale, 1000000.0);
    put(bytes_at, test_support::audio::compressed_sequence({end_of_track}, 96));
    call(alCSeqNew, seq, bytes_at);
    // 1 s * 1000000 * 96 / 500000 = 192 ticks.
    EXPECT_EQ(call<uint32_t>(alCSeqSecToTicks, seq, 1.0f, 500000u), 192u);
    // 12000000 s would be 2304000000 ticks. That fits in 32 unsigned bits but is above 0x7FFFFFFF,
    // and the result is then 0xFFFFFFFF.
    EXPECT_EQ(call<uint32_t>(alCSeqSecToTicks, seq, 1.2e7f, 500000u), 0xFFFFFFFFu);
    EXPECT_EQ(call<float>(alCSeqTicksToSec, seq, 192, 500000u), 1.0f);
}

} // namespace
