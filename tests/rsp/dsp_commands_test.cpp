// Adpcm, Resample, EnvMixer and PoleFilter against scalar references written from
// their formulas, on random microcode data and buffers, plus the directed cases.
#include <algorithm>
#include <array>
#include <random>

#include <gtest/gtest.h>

#include "asp_fixture.h"

namespace rsp_test {
namespace {

using rsp::ExitReason;

// ---- Reference model -----------------------------------------------------------------
int16_t sat16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }
// Rounded fractional product: twice the product plus half a unit, then the high 16 bits. 0x4000 by
// 0x4000 gives 0x2000.
int16_t fmul(int16_t a, int16_t b) {
    // This pair alone would give (0x80000000 + 0x8000) >> 16 = 32768, which does not fit in
    // int16_t and would wrap to -32768.
    if (a == -32768 && b == -32768) {
        return 32767;
    }
    return static_cast<int16_t>((2 * int64_t{a} * b + 0x8000) >> 16);
}
// Returns the low half of an accumulator, provided that its high part fits in a signed 16-bit
// value; otherwise it pins to 0xFFFF or 0 by sign. 0x12345678 gives 0x5678, while 0x80000000 has
// high part 32768 and gives 0xFFFF. Callers pair it with sat16(x >> 16) to split a value into
// integer and fraction.
uint16_t uclamp(int64_t x) {
    const int64_t high = x >> 16; // arithmetic
    if (high >= -32768 && high <= 32767) {
        return static_cast<uint16_t>(x & 0xFFFF);
    }
    return x >= 0 ? 0xFFFF : 0;
}
// Both products share one sum, with one rounding constant and one saturation at the end. Adding
// two fmul results instead would round twice and could differ in the last bit.
int16_t mixv(int16_t d, int16_t s, int16_t k, int16_t g) {
    return sat16((2 * int64_t{d} * k + 0x8000 + 2 * int64_t{s} * g) >> 16);
}

// Data memory as plain big-endian bytes.
struct Model {
    // Each access masks its address to 12 bits, so a 16-bit read at 0xFFF takes its second byte
    // from 0x000, and an address that went below zero wraps to the top. The reference functions
    // rely on this instead of checking ranges.
    std::array<uint8_t, 4096> b{};
    uint8_t u8(uint32_t a) const { return b[a & 0xFFF]; }
    void set8(uint32_t a, uint8_t v) { b[a & 0xFFF] = v; }
    uint16_t u16(uint32_t a) const { return static_cast<uint16_t>((u8(a) << 8) | u8(a + 1)); }
    int16_t s16(uint32_t a) const { return static_cast<int16_t>(u16(a)); }
    // Stores the low 16 bits and drops the rest, so callers may pass negative samples or a shifted
    // 32-bit word without a cast.
    void set16(uint32_t a, int64_t v) {
        set8(a, static_cast<uint8_t>(v >> 8));
        set8(a + 1, static_cast<uint8_t>(v));
    }
    uint32_t u32(uint32_t a) const { return (uint32_t{u16(a)} << 16) | u16(a + 2); }
};

// Prepares the task's input and compares the whole of data memory, plus the state in RDRAM, with a
// Model. A test fills the image and queues its command, then calls staged(), set_scratch() and a
// reference function, and runs the task last.
class DspTest : public AspTest {
protected:
    // The fixed seed makes a failure repeatable. The test data depend on the order of draws, so an
    // extra rng() call changes all data drawn after it in the same test.
    DspTest() : rng(20261215) {}

    uint16_t random16() { return static_cast<uint16_t>(rng()); }
    // Half-open range: the byte at `to` is left alone.
    void randomise(uint32_t from, uint32_t to) {
        for (uint32_t a = from; a < to; ++a) {
            put8(a, static_cast<uint8_t>(rng()));
        }
    }
    void randomise_rdram(uint32_t console, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) {
            recomp::write_u8(mem.get(), console + i, static_cast<uint8_t>(rng()));
        }
    }
    void set_buffers(uint16_t in, uint16_t out, uint16_t count) {
        put16(0x360, in);
        put16(0x362, out);
        put16(0x364, count);
    }
    // The staging area 0xF80 to 0xFBF is not refreshed by a task: set it before the run
    // and in the model.
    void set_scratch(Model& m) {
        // One draw goes to both sides, so bytes that a command leaves untouched still match
        // afterwards. Call this after staged(), whose new Model holds zeros here, and before the
        // reference function, which may read the area.
        for (uint32_t a = 0xF80; a < 0xFC0; ++a) {
            const auto v = static_cast<uint8_t>(rng());
            dmem_set_u8(a, v);
            m.b[a] = v;
        }
    }
    // The model's view of data memory once the task is staged, a single command list.
    Model staged(uint32_t list_bytes) {
        // Copies the image and the list as they are now, so it must come after the last put or cmd
        // call of the case. A later change would reach the task but not the model.
        Model m;
        for (uint32_t a = 0; a < 0xF80; ++a) {
            m.b[a] = image[a];
        }
        m.b[0xFC3] = 2;
        // Pairs of address and 32-bit value, each written below as two big-endian halves.
        const uint32_t words[3][2] = {
            {0xFD8, physical(data_address)}, {0xFF0, physical(list_address)}, {0xFF4, list_bytes}};
        for (const auto& w : words) {
            m.set16(w[0], w[1] >> 16);
            m.set16(w[0] + 2, w[1] & 0xFFFF);
        }
        // The command list lands at 0x380, four bytes for each word, so a single two-word command
        // fills 0x380 to 0x387.
        for (size_t i = 0; i < list.size(); ++i) {
            m.set16(0x380 + 4 * static_cast<uint32_t>(i), list[i] >> 16);
            m.set16(0x382 + 4 * static_cast<uint32_t>(i), list[i] & 0xFFFF);
        }
        // These come after the image copy because its range covers 0x320 as well and would put the
        // image's bytes back.
        m.set16(0x320, 0);
        m.set16(0x322, 0);
        return m;
    }
    uint8_t ram(uint32_t physical_address) const {
        return recomp::read_u8(mem.get(), 0x80000000u | (physical_address & 0xFFFFFF));
    }
    std::vector<uint8_t> rdram_bytes(uint32_t physical_address, uint32_t size) const {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i) {
            bytes[i] = ram(physical_address + i);
        }
        return bytes;
    }
    // Compares all 4096 bytes, so a stray write outside the output buffer fails too. It stops
    // after eight mismatches to keep the log readable when a whole buffer is wrong.
    void expect_dmem(const Model& m) {
        int mismatches = 0;
        for (uint32_t a = 0; a < 4096 && mismatches < 8; ++a) {
            if (dmem_u8(a) != m.b[a]) {
                ADD_FAILURE() << std::hex << "dmem 0x" << a << ": 0x" << int{dmem_u8(a)} << " expected 0x"
                              << int{m.b[a]};
                ++mismatches;
            }
        }
    }
    void expect_rdram(uint32_t physical_address, const std::vector<uint8_t>& bytes) {
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(ram(physical_address + i), bytes[i]) << std::hex << "rdram 0x" << physical_address + i;
        }
    }

    std::mt19937 rng;
};

uint8_t ram(const uint8_t* rdram, uint32_t physical_address) {
    return recomp::read_u8(rdram, 0x80000000u | (physical_address & 0xFFFFFF));
}

// ---- Adpcm ---------------------------------------------------------------------------
std::vector<uint8_t> ref_adpcm(Model& m, const uint8_t* rdram, uint8_t flags, uint32_t state) {
    // Decodes 9-byte frames into 16 samples each. The output starts with a 32-byte copy of the
    // previous frame, and decoded frames follow it. The return value is the last 32 bytes
    // produced, which the caller expects at the state address.
    const uint32_t in = m.u16(0x360);
    const uint32_t out = m.u16(0x362);
    const int n = m.u16(0x364);
    for (uint32_t i = 0; i < 32; ++i) {
        m.set8(out + i, 0);
    }
    // Bit 0 wins over bit 1: with flags 3 the history stays zero and nothing is loaded. Bit 1
    // alone changes where the history is read from, not where the new state is saved.
    if (!(flags & 1)) {
        const uint32_t from = ((flags & 2) ? m.u32(0x370) : state) & 0xFFFFF8;
        for (uint32_t i = 0; i < 32; ++i) {
            m.set8(out + i, ram(rdram, from + i));
        }
    }
    // Bytes 28 to 31 of the preload are samples 14 and 15 of the previous frame, the two samples
    // that prediction needs.
    int16_t h14 = m.s16(out + 28);
    int16_t h15 = m.s16(out + 30);
    // Rounds the byte count up to whole frames: 1 gives one frame, 33 gives two, 0 gives none.
    // With none, `last` still points at the preload, so the returned state is the loaded or
    // cleared history itself.
    const int frames = n == 0 ? 0 : (n + 31) / 32;
    uint32_t last = out;
    for (int k = 0; k < frames; ++k) {
        // The header byte holds the scale in its high four bits and the predictor index in its low
        // four. Each predictor takes 32 bytes: eight factors for the older sample, then eight for
        // the newer one.
        const uint32_t f = in + 9 * static_cast<uint32_t>(k);
        const int scale = m.u8(f) >> 4;
        const uint32_t book = 0x4C0 + 32 * (m.u8(f) & 15u);
        int16_t s[16];
        int16_t r[16];
        for (int i = 0; i < 16; ++i) {
            const int w = i / 4; // W0..W3 each serve four lanes
            const uint16_t word = static_cast<uint16_t>((m.u8(f + 1 + 2 * w) << 8) | m.u8(f + 2 + 2 * w));
            // Each lane masks one part out of the shared word and moves it into place by
            // multiplying instead of shifting. With the game-like constants the codes 1 and -1
            // become 0x1000 and -0x1000. The low half of the product is kept, hence uclamp and not
            // sat16.
            const int64_t a =
                int64_t{static_cast<uint16_t>(word & m.u16(0x030 + 2 * (i % 4)))} * m.s16(0x038 + 2 * (i % 4));
            const auto x = static_cast<int16_t>(uclamp(a));
            // Scale 0 shifts by 12, so code 1 becomes 1; scale 6 gives 64 and scale 11 gives
            // 0x800. From 12 upwards the value is used unshifted.
            r[i] = scale <= 11 ? static_cast<int16_t>(x >> (12 - scale)) : x;
        }
        for (int i = 0; i < 16; ++i) {
            const int lane = i % 8;
            const int first = i < 8 ? 0 : 8;
            // The second half of the frame takes its history from samples 6 and 7 just computed,
            // so the first half must be finished, including its saturation, before it starts.
            const int16_t p2 = i < 8 ? h14 : s[6];
            const int16_t p1 = i < 8 ? h15 : s[7];
            int64_t sum = int64_t{m.s16(book + 2 * lane)} * p2 + int64_t{m.s16(book + 16 + 2 * lane)} * p1 +
                          int64_t{m.s16(0x00A)} * r[first + lane];
            // Earlier lanes contribute through their residuals, not their finished samples, so
            // saturation of one lane does not reach its neighbours in the same half. Lane 2 adds
            // B[1] * r[0] + B[0] * r[1], with B the factors at book + 16.
            for (int j = 0; j < lane; ++j) {
                sum += int64_t{m.s16(book + 16 + 2 * (lane - 1 - j))} * r[first + j];
            }
            // The sum wraps to a signed 32-bit value before the final scaling. Saturating at this
            // point instead would give the wrong sign in AdpcmPredictionWrapsAtThirtyTwoBits.
            const auto p = static_cast<int32_t>(static_cast<uint32_t>(sum));
            s[i] = sat16((int64_t{p} * m.s16(0x008)) >> 16);
        }
        last = out + 32 + 32 * static_cast<uint32_t>(k);
        for (uint32_t i = 0; i < 16; ++i) {
            m.set16(last + 2 * i, s[i]);
        }
        h14 = s[14];
        h15 = s[15];
    }
    std::vector<uint8_t> saved(32);
    for (uint32_t i = 0; i < 32; ++i) {
        saved[i] = m.u8(last + i);
    }
    return saved;
}

// ---- Resample ------------------------------------------------------------------------
struct Res {
    // The position of each of eight output samples: n is the whole part, f the fraction, a the
    // address of the first of four input samples and t the address of the four filter
    // coefficients.
    int16_t n[8];
    uint16_t f[8];
    uint16_t a[8];
    uint16_t t[8];
};

std::vector<uint8_t> ref_resample(Model& m, const uint8_t* rdram, uint8_t flags, uint16_t pitch, uint32_t state) {
    // Produces output in groups of eight samples, each a four-tap filter of the input at a
    // position that advances with the pitch. The state carries four input samples, the fraction
    // and a block of unread input over to the next call.
    const uint16_t in = m.u16(0x360);
    const uint32_t out = m.u16(0x362);
    const int count = m.u16(0x364);
    m.set16(0xFD0, state >> 16);
    m.set16(0xFD2, state & 0xFFFF);
    uint16_t fraction = 0;
    if (flags & 1) {
        // Ten bytes cover the four history samples and the fraction. The rest of the scratch area
        // keeps its contents, so with flags 3 the offset at 0xF9A and the block at 0xFA0 come from
        // what set_scratch() put there.
        for (uint32_t i = 0; i < 10; ++i) {
            m.set8(0xF90 + i, 0);
        }
    } else {
        for (uint32_t i = 0; i < 32; ++i) {
            m.set8(0xF90 + i, ram(rdram, (state & 0xFFFFF8) + i));
        }
        fraction = m.u16(0xF98);
    }
    uint16_t start = in;
    // Puts the saved 16-byte block directly before the new input and moves the start back by the
    // saved offset, so that unread samples of the last call join the new ones. An offset of 10
    // starts reading at in - 10.
    if (flags & 2) {
        for (uint32_t i = 0; i < 16; ++i) {
            m.set8(in - 16u + i, m.u8(0xFA0 + i));
        }
        start = static_cast<uint16_t>(in - m.u16(0xF9A));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        m.set8(start - 8u + i, m.u8(0xF90 + i));
    }
    int16_t w[8];
    int16_t u[8];
    for (uint32_t j = 0; j < 8; ++j) {
        w[j] = m.s16(0x060 + 2 * j);
        // Saturates after each of the two subtractions. With random constants this can differ from
        // saturating 0x050[j] - 2 * w[j] once.
        u[j] = sat16(sat16(int64_t{m.s16(0x050 + 2 * j)} - w[j]) - int64_t{w[j]});
    }
    const int16_t c0 = m.s16(0x070);
    const int16_t c2 = m.s16(0x074);
    const int16_t c4 = m.s16(0x078);
    // Positions count from the first history sample, which was copied to the four sample slots
    // before `start`.
    const auto base = static_cast<int16_t>(start - 8);
    auto positions = [&](const int64_t acc[8], Res& p) {
        for (int j = 0; j < 8; ++j) {
            const auto wu = static_cast<uint16_t>(w[j]);
            p.n[j] = sat16(acc[j] >> 16);
            p.f[j] = uclamp(acc[j] + int64_t{wu} * c0);
            p.a[j] = uclamp(int64_t{wu} * base + int64_t{static_cast<uint16_t>(p.n[j])} * c2);
            // The top six bits of the fraction select one of 64 filter rows: 0x8000 gives row 32.
            // Rows of four 16-bit coefficients fill 0x0D0 to 0x2CF.
            p.t[j] = uclamp(int64_t{(uint32_t{p.f[j]} * 0x40) >> 16} * c4 + int64_t{wu} * 0xD0);
        }
    };
    Res p;
    Res last{};
    int64_t acc[8];
    for (int j = 0; j < 8; ++j) {
        acc[j] = int64_t{w[j]} * fraction + int64_t{u[j]} * pitch;
    }
    positions(acc, p);
    // At least one group is produced, so count 0 still writes output and advances the state. Count
    // 17 gives two groups.
    const int groups = count <= 16 ? 1 : (count + 15) / 16;
    for (int g = 0; g < groups; ++g) {
        int16_t r[8];
        for (int j = 0; j < 8; ++j) {
            int16_t x[4];
            int16_t c[4];
            for (uint32_t i = 0; i < 4; ++i) {
                x[i] = m.s16(p.a[j] + 2 * i);
                c[i] = m.s16(p.t[j] + 2 * i);
            }
            // The tap products are added in pairs and each pair saturates before the final sum.
            // Pairs of 40000 and -20000 give 32767 - 20000 = 12767, not 20000.
            r[j] = sat16(int64_t{sat16(int64_t{fmul(x[0], c[0])} + fmul(x[1], c[1]))} +
                         sat16(int64_t{fmul(x[2], c[2])} + fmul(x[3], c[3])));
        }
        // The eight results are complete before any is stored, so output that overlaps the input
        // is seen by later groups but not by this one.
        uint16_t group[8];
        for (int j = 0; j < 8; ++j) {
            const int q = j < 4 ? 0 : 4;
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Outputs 0 to 3 draw on results 0 to 3, and outputs 4 to 7 on results 4 to 7.
                // Each is a sum weighted by the four rows at 0x080, whose entries count as
                // unsigned.
                sum += int64_t{m.u16(0x080 + 16 * k + 2 * j)} * r[q + k];
            }
            group[j] = uclamp(sum);
        }
        // A group's store ends at the end of its 16-byte line.
        const uint32_t at = out + 16 * static_cast<uint32_t>(g);
        // With output at 0xC06 each group stores 10 bytes, its first five samples, and the other
        // three are dropped.
        for (uint32_t i = 0; i < 16 - (at & 15); ++i) {
            m.set8(at + i, static_cast<uint8_t>((i & 1) ? group[i / 2] : group[i / 2] >> 8));
        }
        // Kept before p moves on, because the saved state describes the group just written and not
        // the one that would follow.
        last = p;
        int64_t next[8];
        for (int j = 0; j < 8; ++j) {
            // The next group continues from lane 7 of this one: its whole part and fraction are
            // joined again, and each lane adds its own multiple of the pitch.
            next[j] = int64_t{w[j]} * p.f[7] + int64_t{w[j]} * p.n[7] * 65536 + int64_t{u[j]} * pitch;
        }
        positions(next, p);
    }
    // The state: the last output's position (lane 7 of the last group).
    m.set16(0xF98, last.f[7]);
    for (uint32_t i = 0; i < 8; ++i) {
        m.set8(0xF90 + i, m.u8(last.a[7] + i));
    }
    const auto end = static_cast<uint16_t>(last.a[7] + 8);
    // k is how far the next unread input lies into its 16-byte block, counted from `in`. With k =
    // 6 the offset is 10 and the block from end - 6 is saved; the next call places it at in - 16
    // and resumes at in - 10, on the same sample. With k = 0 the offset is 0.
    const uint32_t k = static_cast<uint16_t>(end - in) & 15u;
    m.set16(0xF9A, k ? 16 - k : 0);
    for (uint32_t i = 0; i < 16; ++i) {
        m.set8(0xFA0 + i, m.u8(end - k + i));
    }
    std::vector<uint8_t> saved(32);
    for (uint32_t i = 0; i < 32; ++i) {
        saved[i] = m.u8(0xF90 + i);
    }
    return saved;
}

// ---- EnvMixer ------------------------------------------------------------------------
std::vector<uint8_t> ref_envmixer(Model& m, const uint8_t* rdram, uint8_t flags, uint32_t state) {
    // Mixes one input into up to four buses, with a volume ramp for each side. Levels and
    // fractions are kept for eight lanes, so a whole group advances in one step.
    const bool init = flags & 1;
    const bool aux = flags & 8;
    const uint32_t in = m.u16(0x360);
    // b / 2 is the side and b & 1 picks the gain. Without aux, buses 1 and 3 both point to the
    // fixed 16 bytes at 0xFE0, which expect_dmem() compares as well.
    const uint32_t bus[4] = {m.u16(0x362), aux ? m.u16(0x36C) : 0xFE0u, m.u16(0x36A), aux ? m.u16(0x36E) : 0xFE0u};
    const int count = m.u16(0x364);
    const int16_t k = m.s16(0x00C);
    int16_t level[2][8];
    uint16_t fraction[2][8];
    int16_t param[8];
    // Eight values: target, rate high and rate low for side 0, the same three for side 1, then the
    // gains for buses 0 and 2 and for buses 1 and 3.
    if (init) {
        for (uint32_t i = 0; i < 8; ++i) {
            param[i] = m.s16(0x370 + 2 * i);
        }
        for (int s = 0; s < 2; ++s) {
            const int16_t volume = m.s16(0x366 + 2 * static_cast<uint32_t>(s));
            const int16_t high = param[3 * s + 1];
            const auto low = static_cast<uint16_t>(param[3 * s + 2]);
            for (uint32_t i = 0; i < 8; ++i) {
                const uint16_t t = m.u16(0x0C0 + 2 * i);
                // Adds the fraction t / 65536 of the 32-bit rate, so that lanes start at different
                // points of the ramp. With high = 8, low = 0 and t = 0x2000 the result is 0x10000,
                // exactly one volume unit.
                const int64_t a = (int64_t{t} * low) / 65536 + int64_t{t} * high;
                const int64_t sum = a + int64_t{m.s16(0x060 + 2 * i)} * volume * 65536;
                level[s][i] = sat16(sum >> 16);
                fraction[s][i] = uclamp(sum);
            }
        }
    } else {
        // The 80 bytes are five rows of eight values: level and fraction for side 0, the same for
        // side 1, then the parameters. A continuing call takes its targets, rates and gains from
        // here and ignores those at 0x370.
        for (uint32_t i = 0; i < 80; ++i) {
            m.set8(0xF90 + i, ram(rdram, (state & 0xFFFFF8) + i));
        }
        for (uint32_t i = 0; i < 8; ++i) {
            level[0][i] = m.s16(0xF90 + 2 * i);
            fraction[0][i] = m.u16(0xFA0 + 2 * i);
            level[1][i] = m.s16(0xFB0 + 2 * i);
            fraction[1][i] = m.u16(0xFC0 + 2 * i);
            param[i] = m.s16(0xFD0 + 2 * i);
        }
    }
    // An initialising call makes at least two groups, so a count of 16 still changes 32 bytes on
    // each bus. A continuing call makes at least one, even for count 0.
    const int at_least = init ? 2 : 1;
    const int groups = std::max(at_least, (count + 15) / 16);
    for (int g = 0; g < groups; ++g) {
        for (int s = 0; s < 2; ++s) {
            const int16_t target = param[3 * s];
            const int16_t high = param[3 * s + 1];
            const auto low = static_cast<uint16_t>(param[3 * s + 2]);
            for (int i = 0; i < 8; ++i) {
                // Initialisation already placed the levels for the first group; stepping here too
                // would start the ramp one group late.
                if (!(init && g == 0)) {
                    // The low halves are added first and their carry goes into the level. Fraction
                    // 0x9000 plus 0x8000 leaves 0x1000 and carries 1.
                    const uint32_t f = uint32_t{fraction[s][i]} + low;
                    fraction[s][i] = static_cast<uint16_t>(f);
                    level[s][i] = sat16(int64_t{level[s][i]} + high + (f > 0xFFFF ? 1 : 0));
                }
                // The sign of the high half alone decides the direction. A slow rise with high 0
                // takes the other branch, where max() lifts the level to the target at once.
                if (high > 0) {
                    // The comparison is unsigned, so a negative level counts as large and is
                    // replaced by a smaller target: -1 is 0xFFFF and becomes 0x5000 for that
                    // target.
                    level[s][i] = static_cast<int16_t>(
                        std::min(static_cast<uint16_t>(level[s][i]), static_cast<uint16_t>(target)));
                } else {
                    level[s][i] = std::max(level[s][i], target);
                }
            }
        }
        const auto step = static_cast<uint32_t>(16 * g);
        // The dummy bus does not advance, so each group mixes into the same 16 bytes again.
        const uint32_t at[4] = {bus[0] + step, bus[1] + (aux ? step : 0), bus[2] + step, bus[3] + (aux ? step : 0)};
        // All four buses are read before any is written. Without aux, buses 1 and 3 therefore
        // start from the same old contents, and the store for bus 3 is the one that remains.
        int16_t result[4][8];
        for (int i = 0; i < 8; ++i) {
            const int16_t s = m.s16(in + step + 2 * static_cast<uint32_t>(i));
            for (int b = 0; b < 4; ++b) {
                const int16_t volume = level[b / 2][i];
                const int16_t gain = param[6 + (b & 1)];
                result[b][i] = mixv(m.s16(at[b] + 2 * static_cast<uint32_t>(i)), s, k, fmul(volume, gain));
            }
        }
        for (int b = 0; b < 4; ++b) {
            for (uint32_t i = 0; i < 8; ++i) {
                m.set16(at[b] + 2 * i, result[b][i]);
            }
        }
    }
    // Written in the same layout as the load above, so a later call with bit 0 clear can continue
    // the ramp from here.
    for (uint32_t i = 0; i < 8; ++i) {
        m.set16(0xF90 + 2 * i, level[0][i]);
        m.set16(0xFA0 + 2 * i, fraction[0][i]);
        m.set16(0xFB0 + 2 * i, level[1][i]);
        m.set16(0xFC0 + 2 * i, fraction[1][i]);
        m.set16(0xFD0 + 2 * i, param[i]);
    }
    std::vector<uint8_t> saved(80);
    for (uint32_t i = 0; i < 80; ++i) {
        saved[i] = m.u8(0xF90 + i);
    }
    return saved;
}

// ---- PoleFilter ----------------------------------------------------------------------
std::vector<uint8_t> ref_pole(Model& m, const uint8_t* rdram, uint8_t flags, int16_t gain, uint32_t state) {
    const int count = m.u16(0x364);
    // The early return comes before the coefficients are rescaled, so count 0 changes no data
    // memory. The empty result tells the test that no state is saved.
    if (count == 0) {
        return {};
    }
    const uint32_t in = m.u16(0x360);
    const uint32_t out = m.u16(0x362);
    // Keeps 16 bits of four times the gain. 0x1000 gives 0x4000, but 0x4000 and -0x8000 both give
    // 0, which makes all of q zero.
    const auto scale = static_cast<uint16_t>(gain * 4);
    int16_t p1[8];
    int16_t p2[8];
    int16_t q[8];
    for (uint32_t i = 0; i < 8; ++i) {
        p1[i] = m.s16(0x4C0 + 2 * i);
        p2[i] = m.s16(0x4D0 + 2 * i);
        q[i] = static_cast<int16_t>((int64_t{p2[i]} * scale) >> 16);
        // The scaled factors replace the originals in data memory, and expect_dmem() checks that.
        // The prediction below still needs the unscaled values, hence the separate p2 array.
        m.set16(0x4D0 + 2 * i, q[i]);
    }
    if (flags & 1) {
        // Four bytes are cleared, while the two history samples are read from 0xF94 and 0xF96.
        // After bit 0 they hold what the scratch area held, so both sides must have been filled by
        // set_scratch().
        for (uint32_t i = 0; i < 4; ++i) {
            m.set8(0xF90 + i, 0);
        }
    } else {
        for (uint32_t i = 0; i < 8; ++i) {
            m.set8(0xF90 + i, ram(rdram, (state & 0xFFFFF8) + i));
        }
    }
    int16_t prev2 = m.s16(0xF94);
    int16_t prev1 = m.s16(0xF96);
    const int groups = (count + 15) / 16;
    for (int g = 0; g < groups; ++g) {
        int16_t x[8];
        // The whole group is copied before its output is stored, which lets input and output be
        // the same buffer.
        for (uint32_t i = 0; i < 8; ++i) {
            x[i] = m.s16(in + 16 * static_cast<uint32_t>(g) + 2 * i);
        }
        int16_t y[8];
        for (int i = 0; i < 8; ++i) {
            // Follows the pattern of ref_adpcm: two history samples, the current input, then
            // earlier inputs of the group instead of earlier outputs. Those use q, which already
            // includes the gain.
            int64_t sum = int64_t{p1[i]} * prev2 + int64_t{p2[i]} * prev1 + int64_t{gain} * x[i];
            for (int j = 0; j < i; ++j) {
                sum += int64_t{q[i - 1 - j]} * x[j];
            }
            // Wraps to 32 bits before the scaling by 4, as in ref_adpcm. With gain 0x4000 and zero
            // coefficients the output then equals the input.
            const auto s = static_cast<int32_t>(static_cast<uint32_t>(sum));
            y[i] = sat16((int64_t{s} * 4) >> 16);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            m.set16(out + 16 * static_cast<uint32_t>(g) + 2 * i, y[i]);
        }
        prev2 = y[6];
        prev1 = y[7];
    }
    std::vector<uint8_t> saved(8);
    for (uint32_t i = 0; i < 8; ++i) {
        // Saves the last four output samples. Loaded at 0xF90, the last two of them fall on 0xF94
        // and 0xF96, where the next call reads its history.
        saved[i] = m.u8(out + 16 * static_cast<uint32_t>(groups) - 8 + i);
    }
    return saved;
}

// ---- Tests ---------------------------------------------------------------------------
constexpr uint32_t state_address = 0x80700000;
// Lies 0x100 bytes beyond the state, so the test can tell a load or save at one address from the
// other.
constexpr uint32_t loop_address = 0x80700100;

void game_like_constants(AspTest& t) { t.data.game_like_constants(); }

class DspReference : public DspTest {
protected:
    // Random constants show that the task reads the values from data memory instead of assuming
    // the usual ones. Call this before filling the buffers of a case.
    void constants(bool random) {
        if (random) {
            randomise(0x000, 0x010);
            randomise(0x030, 0x320);
        } else {
            game_like_constants(*this);
            randomise(0x0D0, 0x2D0); // filter table
        }
    }
    // Runs the task last: the reference functions read the old state from RDRAM, which the task
    // then overwrites.
    void run_and_compare(Model& m, const std::vector<uint8_t>& saved, uint32_t saved_at) {
        EXPECT_EQ(run(), ExitReason::ListDone);
        expect_dmem(m);
        expect_rdram(saved_at, saved);
    }
};

TEST_F(DspReference, Adpcm) {
    struct Case {
        uint8_t flags;
        uint16_t count;
        uint16_t in;
        bool random;
    };
    // The counts cover none, a partial frame, exact frames and one byte over. The odd input
    // addresses make frames start off alignment, and flags 3 checks that bit 0 wins.
    const Case cases[] = {{1, 0, 0x000, false},  {1, 1, 0x000, false},   {1, 32, 0x001, false},
                          {1, 33, 0x003, false}, {0, 100, 0x000, false}, {2, 64, 0x000, false},
                          {3, 32, 0x000, false}, {0, 200, 0x005, true},  {2, 96, 0x000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " count " << c.count << " in " << c.in);
        list.clear();
        constants(c.random);
        randomise(0x4C0, 0x5C0); // codebook: eight predictors
        randomise(0x5C0 + c.in, 0x5C0 + c.in + 64);
        for (uint32_t i = 0; i < 64; ++i) {
            put8(0x5C0 + c.in + i, static_cast<uint8_t>(rng()));
        }
        for (uint32_t i = 0; i < 64; i += 9) { // predictor indices 0 to 7
            // Clears bit 3 of each frame header. Index 8 would place the predictor at 0x5C0,
            // beyond the codebook and where the input starts.
            put8(0x5C0 + c.in + i, static_cast<uint8_t>(image[0x5C0 + c.in + i] & 0xF7));
        }
        set_buffers(static_cast<uint16_t>(0x5C0 + c.in), 0x800, c.count);
        put32(0x370, physical(loop_address));
        randomise_rdram(state_address, 32);
        randomise_rdram(loop_address, 32);
        cmd(w0(kAdpcm, c.flags, 0x1234), physical(state_address));
        Model m = staged(8);
        set_scratch(m);
        const auto saved = ref_adpcm(m, mem.get(), c.flags, physical(state_address));
        // Taken before the run, to show that a start from the loop address still saves its state
        // elsewhere.
        const auto loop_before = rdram_bytes(physical(loop_address), 32);
        run_and_compare(m, saved, physical(state_address));
        expect_rdram(physical(loop_address), loop_before);
    }
}

TEST_F(DspReference, Resample) {
    struct Case {
        uint8_t flags;
        uint16_t pitch;
        uint16_t count;
        bool random;
        uint16_t out = 0xC00;
        uint16_t in = 0x820;
    };
    // Outputs at 0x830, 0x820 and 0x82A write over input that later groups still read;
    // the unaligned ones store only up to the end of each line. Input at 0xF84 reads on
    // past the end of data memory into its start.
    const Case cases[] = {{1, 0x8000, 0, false},
                          {1, 0xC000, 160, false},
                          {0, 0x6000, 48, false},
                          {2, 0x8000, 32, false},
                          {3, 0xFFFF, 64, false},
                          {0, 0x1234, 17, false},
                          {0, 0x9000, 96, true},
                          {3, 0x4000, 16, true},
                          {0, 0x6000, 96, false, 0x830},
                          {2, 0xC000, 64, false, 0x820},
                          {0, 0x9000, 80, true, 0xC06},
                          {0, 0x6000, 96, false, 0x82A},
                          {0, 0xFFFF, 128, false, 0xC00, 0xF84}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " pitch " << c.pitch << " count " << c.count
                                        << " in " << c.in << " out " << c.out);
        list.clear();
        constants(c.random);
        randomise(0x800, 0xA00);
        set_buffers(c.in, c.out, c.count);
        // Replaces bytes that also belong to the constants' area. This does not disturb the case,
        // since ref_resample reads no constants below 0x050.
        if (c.in == 0xF84) {
            randomise(0x000, 0x008); // fresh bytes at the start, where the reads wrap to
        }
        randomise_rdram(state_address, 32);
        // This word is the saved offset that arrives at 0xF9A. It stays within 0 to 15, the values
        // a real save can produce, and must be written after the random fill.
        recomp::write_u16(mem.get(), state_address + 0x0A, static_cast<uint16_t>(rng() % 16));
        cmd(w0(kResample, c.flags, c.pitch), physical(state_address));
        Model m = staged(8);
        set_scratch(m);
        const auto saved = ref_resample(m, mem.get(), c.flags, c.pitch, physical(state_address));
        run_and_compare(m, saved, physical(state_address));
    }
}

TEST_F(DspReference, EnvMixer) {
    struct Case {
        uint8_t flags;
        uint16_t count;
        int16_t volume;
        int16_t rate_high;
        uint16_t rate_low;
        int16_t target;
        bool random;
    };
    const Case cases[] = {
        {9, 16, 0x1000, 0, 0x8000, 0x6000, false},       // rising with high half 0: jumps to the target
        {9, 160, 0x7000, 0x0800, 0x1234, 0x7FFF, false}, // saturates at 32767 before the clamp
        {1, 64, 0x7FFF, -0x10, 0x0000, 0x1000, false},   // without aux: dummy bus only
        {8, 0, 0, 0, 0, 0, true},                        // continuing: one group
        {8, 17, 0, 0, 0, 0, true},                       // continuing: two groups
        {0, 160, 0, 0, 0, 0, true},                      // continuing, no aux
        {9, 96, 0x4000, 0x0100, 0xF000, 0x5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " count " << c.count);
        list.clear();
        constants(c.random);
        randomise(0x600, 0xE00);
        set_buffers(0x600, 0x700, c.count);
        put16(0x36A, 0x800);
        put16(0x36C, 0x900);
        put16(0x36E, 0xA00);
        randomise(0x366, 0x36A);
        randomise(0x370, 0x380);
        // Random cases keep the random volumes, rates and targets drawn above.
        if (!c.random) {
            put16(0x366, static_cast<uint16_t>(c.volume));
            // Half the volume on the second side, so that swapped sides would show up.
            put16(0x368, static_cast<uint16_t>(c.volume / 2));
            for (uint32_t side = 0; side < 2; ++side) {
                put16(0x370 + 6 * side, static_cast<uint16_t>(c.target));
                put16(0x372 + 6 * side, static_cast<uint16_t>(c.rate_high));
                put16(0x374 + 6 * side, c.rate_low);
            }
            put16(0x37C, 0x7FFF);
        }
        randomise_rdram(state_address, 80);
        cmd(w0(kEnvMixer, c.flags, 0), physical(state_address));
        Model m = staged(8);
        set_scratch(m);
        const auto saved = ref_envmixer(m, mem.get(), c.flags, physical(state_address));
        run_and_compare(m, saved, physical(state_address));
    }
}

TEST_F(DspReference, PoleFilter) {
    struct Case {
        uint8_t flags;
        uint16_t count;
        int16_t gain;
        bool in_place;
    };
    const Case cases[] = {{1, 0, 0x1234, false},  {1, 8, 0x0800, false},  {0, 32, -0x1234, false},
                          {1, 16, 0x4000, false}, {0, 160, 0x3FFF, true}, {0, 24, -0x8000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " count " << c.count << " gain " << c.gain);
        list.clear();
        randomise(0x4C0, 0x4E0);
        randomise(0x600, 0x800);
        set_buffers(0x600, c.in_place ? 0x600 : 0x700, c.count);
        randomise_rdram(state_address, 8);
        cmd(w0(kPoleFilter, c.flags, static_cast<uint16_t>(c.gain)), physical(state_address));
        Model m = staged(8);
        set_scratch(m);
        // Must be read before the run, since it stands for the expected state when nothing is
        // saved.
        const auto before = rdram_bytes(physical(state_address), 8);
        auto saved = ref_pole(m, mem.get(), c.flags, c.gain, physical(state_address));
        if (saved.empty()) {
            saved = before; // count 0: no state transfer
        }
        run_and_compare(m, saved, physical(state_address));
    }
}

// Directed cases whose results follow from the formulas by hand.
TEST_F(DspTest, AdpcmScalesAboveElevenAreNotShifted) {
    game_like_constants(*this);
    // Predictor 0 all zero: each sample is its residual (K5 = 0x800, K4 = 0x20).
    for (uint32_t scale = 10; scale < 16; ++scale) {
        SCOPED_TRACE(scale);
        list.clear();
        put8(0x5C0, static_cast<uint8_t>(scale << 4));
        for (uint32_t i = 1; i < 9; ++i) {
            put8(0x5C0 + i, 0x1F); // codes 1 and -1
        }
        set_buffers(0x5C0, 0x800, 32);
        cmd(w0(kAdpcm, 1, 0), physical(state_address));
        EXPECT_EQ(run(), ExitReason::ListDone);
        // Scale 10 shifts by 2 and expects 0x400 and -0x400, scale 11 expects 0x800 and -0x800,
        // and the higher ones expect the full 0x1000 and -0x1000.
        const int shift = scale <= 11 ? 12 - static_cast<int>(scale) : 0;
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(dmem_s16(0x800 + 32 + 2 * i), (i % 2 == 0 ? 0x1000 : -0x1000) >> shift) << i;
        }
    }
}

TEST_F(DspTest, AdpcmPredictionWrapsAtThirtyTwoBits) {
    game_like_constants(*this);
    put16(0x4C0, 0x7FFF); // A[0]
    put16(0x4D0, 0x7FFF); // B[0]
    put8(0x5C0, 0x60);    // scale 6: residual of code 1 is 64
    put8(0x5C1, 0x10);
    // Fills the whole saved frame, so both history samples are 32767.
    for (uint32_t i = 0; i < 32; i += 2) {
        recomp::write_u16(mem.get(), state_address + i, 0x7FFF);
    }
    set_buffers(0x5C0, 0x800, 32);
    cmd(w0(kAdpcm, 0, 0), physical(state_address));
    EXPECT_EQ(run(), ExitReason::ListDone);
    // 2 * 32767 * 32767 + 64 * 0x800 passes 2^31 and wraps negative.
    EXPECT_EQ(dmem_s16(0x820), -32768);
}

TEST_F(DspTest, EnvMixerDryGainFactorOfFullVolume) {
    game_like_constants(*this);
    put16(0x00C, 0); // destination weight 0: the bus receives in * factor alone
    for (uint32_t i = 0; i < 16; ++i) {
        put16(0x600 + 2 * i, 0x7FFF);
    }
    set_buffers(0x600, 0x700, 16);
    put16(0x36A, 0x800);
    // Start volume and target are both at full scale, which keeps the level at 32767.
    put16(0x366, 0x7FFF);
    put16(0x370, 0x7FFF); // left target
    put16(0x37C, 0x7FFF); // dry gain
    cmd(w0(kEnvMixer, 1, 0), physical(state_address));
    EXPECT_EQ(run(), ExitReason::ListDone);
    // fmul(32767, 32767) = 32766; mix = (0x8000 + 2 * 32767 * 32766) >> 16.
    const int64_t expected = (0x8000 + 2 * int64_t{32767} * 32766) >> 16;
    EXPECT_EQ(dmem_s16(0x700), expected);
}

} // namespace
} // namespace rsp_test
