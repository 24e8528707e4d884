// The audio start-up from the ROM's two audio sections: what it loads, counts and
// sizes, the synthesizer it configures and the audio thread it starts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"

namespace game_audio_test {
namespace {

using game_test::Call;
namespace sf = rec::sequence_file;

using AudioInitTest = GameAudioTest;

// Starts the game's audio from generated sections and checks what it stores, first with sound data
// and then with damaged data. The damaged cases alter a copy of the sections before the fixture's
// start-up runs, capture its error output, and then compare that report with the words the
// start-up left behind. A piece is either kept whole or refused, with its word at 0 and one line
// in the report. Afterwards sounds and music are played for some frames to show that the game
// carries on with whatever was kept.
TEST_F(AudioInitTest, TablesAndFilesComeFromTheirSectionWords) {
    EXPECT_EQ(u32(data::sound_table_size), sections_.sound_table.size());
    EXPECT_EQ(u32(data::sound_table_count), 3u); // 37 bytes: a partial entry is not counted
    EXPECT_EQ(u32(data::music_table_size), sections_.music_table.size());
    EXPECT_EQ(u32(data::music_table_count), 7u); // 22 bytes
    for (const uint32_t word : {data::sound_bank_file, data::music_bank_file, data::sound_table, data::music_table,
                                data::sequence_file, data::sequence_lengths, data::music_sequence_buffer,
                                data::jingle_sequence_buffer, data::music_player, data::jingle_player}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        EXPECT_NE(u32(word), 0u);
    }
    EXPECT_LE(u32(data::audio_heap + rec::audio_heap::top), data::audio_heap);
    // The tables hold the section's bytes.
    EXPECT_EQ(recomp::read_u16(rdram(),
                               u32(data::sound_table) + rec::sound_table_entry::size + rec::sound_table_entry::range),
              700);
    EXPECT_EQ(u8(u32(data::music_table) + 5 * rec::music_table_entry::size + rec::music_table_entry::reverb), 7);
    // The banks' samples are placed at the ROM position of the words after their data.
    const auto words = sections_.words();
    const uint32_t rom = call<uint32_t>(asset_rom_offset, rec::audio_table::data_section, 0u);
    // Follows the patched addresses from the file to its first bank, instrument, sound and wave
    // table. A reference left as a bare file offset would send one of these reads to the wrong
    // place.
    const auto first_wave = [&](uint32_t file) {
        const uint32_t bank = u32(u32(file) + rec::bank_file::banks);
        const uint32_t sound = u32(u32(bank + rec::bank::instruments) + rec::instrument::sounds);
        return u32(u32(sound + rec::bank_sound::wave_table) + rec::wave_table::base);
    };
    EXPECT_EQ(first_wave(data::music_bank_file), rom + words[rec::audio_table::music_bank_end]);
    EXPECT_EQ(first_wave(data::sound_bank_file), rom + words[rec::audio_table::sound_bank_end]);
    const uint32_t file = u32(data::sequence_file);
    // The first sequence's offset has become a ROM position: section start, plus the file's place
    // in the section, plus the header and one entry for each sequence, since the data begins right
    // behind the entries.
    EXPECT_EQ(u32(file + sf::entries + sf::entry_offset),
              rom + words[rec::audio_table::sequence_file] + sf::header_size + sf::entry_size * sequence_count);
}

TEST_F(AudioInitTest, SequenceLengthsAreEvenAndTheBuffersHoldTheLongest) {
    const uint32_t file = u32(data::sequence_file);
    ASSERT_EQ(s16(file + sf::seq_count), static_cast<int16_t>(sequence_count));
    uint32_t longest = 0;
    for (uint32_t i = 0; i < sequence_count; ++i) {
        SCOPED_TRACE(i);
        const uint32_t stored = u32(file + sf::entries + sf::entry_size * i + sf::entry_len);
        const uint32_t even = u32(u32(data::sequence_lengths) + 4 * i);
        // An odd length is rounded up to the next even one, so 101 would become 102, while the
        // entry in the file keeps the length it was stored with.
        EXPECT_EQ(even, stored + (stored & 1));
        // Makes sure the generated file really has an odd length here. Without one the rounding
        // above would be checked on even numbers only.
        if (i == odd_sequence) {
            EXPECT_EQ(stored % 2, 1u);
        }
        longest = std::max(longest, even);
    }
    const uint32_t music = u32(data::music_sequence_buffer), jingle = u32(data::jingle_sequence_buffer);
    // The order of the two buffers in the heap is left open, so the distance is taken from the
    // lower to the higher. It shows that the lower one can hold the longest sequence without
    // running into the other.
    EXPECT_GE(std::max(music, jingle) - std::min(music, jingle), longest);
}

TEST_F(AudioInitTest, TheSynthesizerThePlayersAndTheAudioThread) {
    namespace sy = rec::synthesizer;
    const uint32_t synth = u32(data::audio_globals);
    ASSERT_EQ(synth, data::audio_manager_globals);
    EXPECT_EQ(s32(synth + sy::output_rate), 22050);
    EXPECT_EQ(s32(synth + sy::voice_count), 40);
    uint32_t updates = 0;
    // Counts the update pool by walking its links, which only works while nothing has been taken
    // out, so it comes before the first frame.
    for (uint32_t u = u32(synth + sy::free_updates); u != 0; u = u32(u + rec::param_update::next)) {
        ++updates;
    }
    EXPECT_EQ(updates, 96u);
    // Effect 6 with the ROM's custom reverb on the first bus, the game's type 2 on the second.
    const uint32_t buses = u32(synth + sy::aux_buses);
    // Reaches through the bus array to the effect embedded in each bus. The length of the delay
    // line is enough to tell the two effects apart.
    const auto line = [&](uint32_t bus) {
        return s32(buses + sy::aux_bus_stride * bus + rec::filter_bus::effect + rec::reverb_effect::line_length);
    };
    EXPECT_EQ(line(0), 2000);
    EXPECT_EQ(line(1), 2480);

    namespace pl = rec::cseq_player;
    EXPECT_EQ(u8(music_player() + pl::voice_limit), 18);
    EXPECT_EQ(u8(jingle_player() + pl::voice_limit), 16);
    EXPECT_EQ(u8(music_player() + pl::fx_level), 127);
    EXPECT_EQ(s32(sound_player_record + rec::sound_player::sound_limit_max), 16);
    EXPECT_EQ(s32(sound_player_record + rec::sound_player::sound_limit), 10);
    // The players' banks are read only after one frame has run, so the checks below say nothing
    // about what the players hold straight after start-up.
    frame();
    const uint32_t music_bank = u32(u32(data::music_bank_file) + rec::bank_file::banks);
    EXPECT_EQ(u32(music_player() + pl::bank), music_bank);
    EXPECT_EQ(u32(jingle_player() + pl::bank), music_bank);

    namespace am = rec::audio_manager;
    // Comparing the whole list also proves that just one thread was created. Its arguments are the
    // thread record, id 4, the entry point, a null argument, the top of the stack, as stacks grow
    // downward, and priority 12.
    EXPECT_EQ(log_.named("os_create_thread"),
              (std::vector<Call>{
                  {"os_create_thread",
                   {data::audio_manager + am::thread, 4, game::vram::__amMain, 0, data::audio_thread_stack_top, 12}}}));
    EXPECT_EQ(log_.named("os_start_thread"),
              (std::vector<Call>{{"os_start_thread", {data::audio_manager + am::thread}}}));
    EXPECT_EQ(u32(data::audio_manager + am::scheduler), data::game_scheduler);
    EXPECT_EQ(u8(data::sound_volume_level), 0);
    EXPECT_EQ(s32(data::delayed_sound_count), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), data::music_active), 0);
}

// ---- Damaged audio data ------------------------------------------------------------

namespace audio_init_test {

namespace t38 = rec::audio_table;
using test_support::audio::AudioSections;
using Words = std::array<uint32_t, t38::words>;

// Standard error, captured from before the fixture's start-up on.
class CapturedStderr {
public:
    // Capturing begins in the constructor, so whatever is constructed after this object has its
    // error output recorded.
    CapturedStderr() { testing::internal::CaptureStderr(); }
    // Ends a capture that nobody took, for instance when a later constructor throws. GoogleTest
    // allows one capture of standard error at a time, so one left open would break the next test
    // that starts its own.
    ~CapturedStderr() { static_cast<void>(take()); }
    // GetCapturedStderr ends the capture and may be called only once for it, so the text is kept
    // and later calls return the same string.
    std::string take() {
        if (!taken_) {
            taken_ = true;
            text_ = testing::internal::GetCapturedStderr();
        }
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

// Writes the value most significant byte first, the console's byte order, so 0x80FFFFFF becomes 80
// FF FF FF. Bytes that would fall past the end are dropped, and the vector never grows.
void set_word(Bytes& bytes, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
// The first call fixes the section's computed words as an explicit table, and later calls return
// that same table, so several changes to it add up.
Words& table_of(AudioSections& s) {
    if (!s.table_words) {
        s.table_words = s.words();
    }
    return *s.table_words;
}

// One way of damaging the audio sections.
struct Damage {
    std::string name;
    std::function<void(AudioSections&)> apply;
};
// GoogleTest prints a parameter through this operator, so a failure shows the name of the damage.
std::ostream& operator<<(std::ostream& out, const Damage& d) { return out << d.name; }

// The audio pieces audio_init refuses or keeps: the word it stores them at, and the
// name its report gives them.
struct Piece {
    // Has to match the wording of the report exactly, since lines_of searches for it.
    const char* name;
    uint32_t at;
};
// The index is shared with the range arrays in expect_whole_or_refused, so the sound entry must
// stay ahead of the music entry in both lists.
constexpr Piece banks[] = {{"sound bank file", data::sound_bank_file}, {"music bank file", data::music_bank_file}};
constexpr Piece tables[] = {{"sound table", data::sound_table}, {"music table", data::music_table}};

// The order of the bases matters. They are constructed from left to right, so the capture is
// already running when GameAudioTest performs the start-up.
class DamagedAudioTest : public CapturedStderr, public GameAudioTest, public testing::WithParamInterface<Damage> {
protected:
    // GetParam is static, so it can be used before the parameter base is constructed. The report
    // is taken once the start-up is over, which ends the capture and keeps the output of the test
    // body out of it.
    DamagedAudioTest() : GameAudioTest(damaged(GetParam())), report_(take()) {}

    static AudioSections damaged(const Damage& d) {
        AudioSections s = game_audio_sections();
        d.apply(s);
        return s;
    }
    // A damaged table takes precedence over the words computed from the sections, so the expected
    // ranges are the ones the start-up was given.
    Words words() const { return sections_.table_words.value_or(sections_.words()); }
    // Counts reports by their fixed opening and ignores the reason that follows, so a test does
    // not depend on how a refusal is worded.
    int lines_of(const std::string& what) const {
        int n = 0;
        for (size_t at = report_.find("Audio: " + what + " refused: "); at != std::string::npos;
             at = report_.find("Audio: " + what + " refused: ", at + 1)) {
            ++n;
        }
        return n;
    }

    // Every record an accepted bank file's patched references reach lies inside the
    // file's bytes.
    void expect_inside(uint32_t file, uint32_t size) const {
        const auto fits = [&](uint32_t at, uint64_t bytes) {
            // The sum is formed in 64 bits. In 32 bits an address near the top, such as 0xFFFFFFF0
            // plus 0x20, would wrap to 0x10 and look as if it were inside.
            const bool inside = at >= file && uint64_t{at} + bytes <= uint64_t{file} + size;
            EXPECT_TRUE(inside) << std::hex << at << " + " << bytes << " outside " << file << " + " << size;
            return inside;
        };
        // Checks a record that ends in a list of addresses in two steps. The fixed head must fit
        // before the count in it may be read, and then the head plus four bytes for each entry
        // must fit too. The sign is tested before the cast, as a negative count would otherwise
        // turn into a large positive one.
        const auto counted = [&](uint32_t at, uint32_t head, uint32_t count_at) {
            return fits(at, head) && s16(at + count_at) >= 0 &&
                   fits(at, head + 4 * uint64_t{static_cast<uint16_t>(s16(at + count_at))});
        };
        // Stops here if the file's own head does not fit, since every further step reads addresses
        // from it.
        ASSERT_TRUE(counted(file, rec::bank_file::header_size, rec::bank_file::bank_count));
        for (int32_t b = 0; b < s16(file + rec::bank_file::bank_count); ++b) {
            const uint32_t bank = u32(file + rec::bank_file::banks + 4u * static_cast<uint32_t>(b));
            if (!counted(bank, rec::bank::header_size, rec::bank::inst_count)) {
                continue;
            }
            std::vector<uint32_t> instruments;
            // A bank may go without percussion, which is stored as 0, so only a non-zero address
            // is followed. It is checked the same way as the numbered instruments.
            if (const uint32_t percussion = u32(bank + rec::bank::percussion); percussion != 0) {
                instruments.push_back(percussion);
            }
            for (int32_t i = 0; i < s16(bank + rec::bank::inst_count); ++i) {
                instruments.push_back(u32(bank + rec::bank::instruments + 4u * static_cast<uint32_t>(i)));
            }
            for (const uint32_t inst : instruments) {
                // The failure has been recorded by then, and going on would read sound addresses
                // from outside the file.
                if (!counted(inst, rec::instrument::header_size, rec::instrument::sound_count)) {
                    continue;
                }
                for (int32_t k = 0; k < s16(inst + rec::instrument::sound_count); ++k) {
                    const uint32_t sound = u32(inst + rec::instrument::sounds + 4u * static_cast<uint32_t>(k));
                    if (!fits(sound, rec::bank_sound::size)) {
                        continue;
                    }
                    // The envelope and the key map are required: an address of 0 lies below the
                    // file and counts as a failure.
                    fits(u32(sound + rec::bank_sound::envelope), rec::envelope::size);
                    fits(u32(sound + rec::bank_sound::key_map), rec::key_map::size);
                    const uint32_t wave = u32(sound + rec::bank_sound::wave_table);
                    // A wave table with a loop address of 0 has no loop, so the loop record is
                    // checked only when there is one. The wave table itself must fit before that
                    // address is read.
                    if (fits(wave, rec::wave_table::size) && u32(wave + rec::wave_table::loop) != 0) {
                        fits(u32(wave + rec::wave_table::loop), rec::raw_loop::size);
                    }
                }
            }
        }
    }

    // What every damaged start-up leaves: each piece either whole, with nothing written
    // past its block (the tables and the sequence file loaded after the banks still
    // hold the section's bytes), or refused with one report; then sounds and music are
    // played for a few frames, silently where their data was refused.
    void expect_whole_or_refused() {
        const Words w = words();
        const Bytes rom = sections_.data();
        // Offsets within the data section. The music bank starts the section, hence the 0, and the
        // sound bank has a start word of its own.
        const uint32_t bank_ranges[2][2] = {{w[t38::sound_bank_start], w[t38::sound_bank_end]},
                                            {0, w[t38::music_bank_end]}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(banks[i].name);
            const uint32_t file = u32(banks[i].at);
            // Ties the stored word to the report in both directions: a refused file is 0 and
            // reported once, and a kept one is not reported at all.
            EXPECT_EQ(lines_of(banks[i].name), file == 0 ? 1 : 0) << report_;
            if (file != 0) {
                expect_inside(file, bank_ranges[i][1] - bank_ranges[i][0]);
            }
        }
        // A table ends where the next word of the section's table says, so each range takes two
        // neighbouring words.
        const uint32_t table_ranges[2][2] = {{w[t38::sound_table], w[t38::sound_table + 1]},
                                             {w[t38::music_table], w[t38::music_table + 1]}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(tables[i].name);
            const uint32_t table = u32(tables[i].at);
            EXPECT_EQ(lines_of(tables[i].name), table == 0 ? 1 : 0) << report_;
            // The comparison stops at the end of the section's data, because a damaged end word
            // may lie beyond it and there are no expected bytes from there on. A refused table
            // skips the loop.
            for (uint32_t b = table_ranges[i][0]; table != 0 && b < table_ranges[i][1] && b < rom.size(); ++b) {
                ASSERT_EQ(u8(table + b - table_ranges[i][0]), rom[b]) << "byte " << b;
            }
        }
        const uint32_t file = u32(data::sequence_file);
        // The sequence file's record is read even after a refusal, so its word must always lead to
        // a count that is not negative. A count of 0 may come from a refusal or from the data,
        // which is why the next check allows one report or none.
        EXPECT_GE(s16(file + sf::seq_count), 0);
        EXPECT_LE(lines_of("sequence file"), 1);
        if (s16(file + sf::seq_count) > 0) {
            EXPECT_EQ(lines_of("sequence file"), 0) << report_;
            for (uint32_t i = 0; i < static_cast<uint32_t>(s16(file + sf::seq_count)); ++i) {
                // Finds the length field of entry i in the section's bytes. An entry reaching past
                // the end of the data is skipped, as there is nothing to compare it with.
                const uint32_t at = w[t38::sequence_file] + sf::entries + sf::entry_size * i + sf::entry_len;
                if (at + 4 <= rom.size()) {
                    ASSERT_EQ(u32(file + sf::entries + sf::entry_size * i + sf::entry_len),
                              uint32_t{rom[at]} << 24 | uint32_t{rom[at + 1]} << 16 | uint32_t{rom[at + 2]} << 8 |
                                  rom[at + 3]);
                }
            }
        }
        // Bus 0 carries the custom reverb. Either its effect was set up and nothing was reported,
        // or the effect is missing and there is one line about it.
        EXPECT_EQ(lines_of("custom reverb"), has_effect(0) ? 0 : 1) << report_;

        // The game goes on: every sound id and every sequence, over a few frames.
        constexpr uint32_t handle = 0x80510000;
        // Runs two ids past the table's count to try sounds that do not exist, also when the table
        // was refused and the count is 0. The cap of 64 bounds the loop when a damaged range makes
        // the count very large.
        for (uint16_t id = 0; id < u32(data::sound_table_count) + 2 && id < 64; ++id) {
            // Filled with ones first, so the 0 expected below can only have been written by
            // sound_play.
            set_u32(handle, 0xFFFFFFFF);
            call(sound_play, id, handle);
            if (u32(data::sound_bank_file) == 0) {
                EXPECT_EQ(u32(handle), 0u) << "sound " << id;
            }
        }
        for (uint8_t id = 0; id < 9; ++id) {
            call(music_play, id);
            call(sound_update_queue, uint8_t{1});
            frame(2);
        }
        // Checked after the playing, so it also shows that no request for music gave the player a
        // bank that had been refused.
        if (u32(data::music_bank_file) == 0) {
            EXPECT_EQ(u32(music_player() + rec::cseq_player::bank), 0u);
        }
    }
    // Whether the synthesizer gave auxiliary bus `bus` an effect.
    bool has_effect(uint32_t bus) const {
        namespace sy = rec::synthesizer;
        const uint32_t buses = u32(u32(data::audio_globals) + sy::aux_buses);
        // An effect that was set up has its filter head filled in, so the pull handler tells
        // whether the bus has one.
        return u32(buses + sy::aux_bus_stride * bus + rec::filter_bus::effect + rec::audio_filter::handler) ==
               game::vram::alFxPull;
    }

    // Holds the output of the start-up alone. What the frames played later print is not in it.
    std::string report_;
};

// ---- Damage that the review found, and its neighbours --------------------------------

class RefusedAudioData : public DamagedAudioTest {};

// The one report of each case, and what the start-up keeps.
TEST_P(RefusedAudioData, IsReportedOnceAndSilentAndTheGameGoesOn) {
    // Runs ahead of the report checks, so a case also proves that the damage did no harm to the
    // other pieces.
    expect_whole_or_refused();
    EXPECT_NE(report_, "");
    // One damaged spot must give one line. A second line would mean that a refusal had dragged
    // another piece down with it or been reported twice.
    EXPECT_EQ(std::count(report_.begin(), report_.end(), '\n'), 1) << report_;
}

// The table section is changed through its word table, while the data section opens with the music
// bank, so its first word is the first word of that file.
Damage section_word(const char* name, int32_t section, uint32_t value) {
    return {name, [section, value](AudioSections& s) {
                if (section == t38::table_section) {
                    table_of(s)[0] = value;
                } else {
                    set_word(s.music_bank, 0, value);
                }
            }};
}

// Each case harms a single piece. In BankCount32767 the low half of the word, 0x7FFF, is the
// count, and BankOffsetPastTheFile uses the file's size, the first offset that is no longer
// inside. Test names have to be unique and made of letters, digits or underscores, so the names of
// the damages must be as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAudioData,
    testing::Values(
        // The patch of the review: the first word of each audio section set to 0x80FFFFFF.
        section_word("Section38FirstWord", t38::table_section, 0x80FFFFFF),
        section_word("Section39FirstWord", t38::data_section, 0x80FFFFFF),
        Damage{"BankCount32767", [](AudioSections& s) { set_word(s.sound_bank, 0, 0x42317FFF); }},
        Damage{"BankOffsetPastTheFile",
               [](AudioSections& s) { set_word(s.sound_bank, 4, static_cast<uint32_t>(s.sound_bank.size())); }},
        Damage{"InstrumentSoundCountPastTheFile",
               [](AudioSections& s) {
                   // The music bank's only instrument, through its bank's first slot.
                   const auto word = [&](uint32_t at) {
                       const Bytes& m = s.music_bank;
                       return uint32_t{m[at]} << 24 | uint32_t{m[at + 1]} << 16 | uint32_t{m[at + 2]} << 8 | m[at + 3];
                   };
                   // In the section's bytes the references are still offsets from the start of the
                   // file, so they serve directly as indexes: bank offset first, then the first
                   // instrument slot inside that bank.
                   const uint32_t inst = word(word(rec::bank_file::banks) + rec::bank::instruments);
                   // Only the high byte of the 16-bit count changes, which makes it at least
                   // 0x7F00, or 32512, whatever the low byte is. That keeps it positive, yet its
                   // list of addresses would take about 130,000 bytes.
                   s.music_bank[inst + rec::instrument::sound_count] = 0x7F;
               }},
        Damage{"SoundTableRangeBackwards",
               [](AudioSections& s) {
                   Words& w = table_of(s);
                   // After the swap the end lies below the start, and an unsigned size taken from
                   // the two would wrap to a huge number.
                   std::swap(w[t38::sound_table], w[t38::sound_table + 1]);
               }},
        Damage{"SoundTableRangeBeyondThePool",
               [](AudioSections& s) { table_of(s)[t38::sound_table + 1] = 0x7FFFFFF0; }},
        Damage{"NegativeSequenceCount", [](AudioSections& s) { s.sequence_file[2] = 0x80; }},
        Damage{"CustomReverbRangeBackwards",
               [](AudioSections& s) { table_of(s)[t38::reverb_end] = table_of(s)[t38::reverb_start] - 4; }}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// ---- Random damage ------------------------------------------------------------------

// Damage of a seeded kind: a word or byte of a bank file set to a random value, a small
// count, an offset past the file or the review's 0x80FFFFFF; a word of table 38 set to
// a random value or just below another (a range out of order); a sequence count.
Damage random_damage(uint32_t seed) {
    return {"Seed" + std::to_string(seed), [seed](AudioSections& s) {
                // The generator is created inside the function object, so applying the same damage
                // again repeats the same changes and a failing seed can be run by itself.
                std::mt19937 rng(seed);
                // One to three changes are made, and they may hit the same piece more than once.
                for (uint32_t k = 1 + rng() % 3; k-- > 0;) {
                    Bytes& bank = rng() % 2 == 0 ? s.sound_bank : s.music_bank;
                    // Picks an offset that is a multiple of four and inside the file, so the whole
                    // word can be written.
                    const auto any_word = [&] { return static_cast<uint32_t>(rng() % (bank.size() / 4)) * 4; };
                    const uint32_t values[] = {rng(), rng() % 0x40, static_cast<uint32_t>(bank.size()) + rng() % 0x100,
                                               0x80FFFFFF, 0x7FFF0000u | (rng() & 0xFFFF)};
                    // Taken in every round, even when a bank is about to be changed, so the table
                    // is fixed before the first damage is done.
                    Words& w = table_of(s);
                    // Bank words take two of the six outcomes because their values steer the most
                    // references; the other four kinds get one outcome each.
                    switch (rng() % 6) {
                    case 0:
                    case 1:
                        set_word(bank, any_word(), values[rng() % 5]);
                        break;
                    case 2:
                        bank[rng() % bank.size()] = static_cast<uint8_t>(rng());
                        break;
                    case 3:
                        w[rng() % t38::words] = values[rng() % 5];
                        break;
                    case 4: {
                        const uint32_t i = 1 + rng() % (t38::words - 1);
                        // Lands 1 to 64 below the previous word: after 0x100 it is somewhere from
                        // 0xC0 to 0xFF. A previous word of 0 wraps around to a value near the top
                        // of the 32-bit range. The index starts at 1 so that a previous word
                        // exists.
                        w[i] = w[i - 1] - 1 - rng() % 64;
                        break;
                    }
                    default:
                        // Bytes 2 and 3 hold the 16-bit sequence count. A value of 0x80 or more in
                        // byte 2 makes it negative, while byte 3 alone changes it by less than
                        // 256.
                        s.sequence_file[2 + rng() % 2] = static_cast<uint8_t>(rng());
                        break;
                    }
                }
            }};
}

// A class of its own gives these cases a separate suite, so they do not run through the test that
// insists on exactly one report.
class RandomlyDamagedAudio : public DamagedAudioTest {};

// Does not ask for a report, as a random change may hit bytes that do no harm or write back the
// value that was there. Only the agreement between what was kept and what was reported is
// required.
TEST_P(RandomlyDamagedAudio, IsWholeOrRefusedAndSilent) { expect_whole_or_refused(); }

// The seeds are consecutive and become part of the test names, which keeps the names unique and
// lets one seed be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomlyDamagedAudio, testing::ValuesIn([] {
                             std::vector<Damage> out;
                             for (uint32_t seed = 20261219; seed < 20261219 + 240; ++seed) {
                                 out.push_back(random_damage(seed));
                             }
                             return out;
                         }()),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

} // namespace audio_init_test

} // namespace
} // namespace game_audio_test
