// Time-driven animators that their owners advance once per frame by the ticks gone
// by: an animated texture's frame position (a loop, back and forth, or single
// back-and-forth passes started at random moments), a colour cycling through keyed
// colours and a pulsating value stepping through keyed values. The records belong to
// their callers; the key lists come from the level and HUD data of the ROM.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace th = game::records::texture_header;
namespace cc = game::records::colour_cycle;
namespace pl = game::records::pulsating_light;

namespace {

constexpr uint32_t single_pass = 0x800000;
constexpr uint32_t running = 0x2000000; // the pass runs; without single_pass: back and forth
constexpr uint32_t backwards = 0x4000000;
constexpr int32_t start_draw_max = 1000;
constexpr int32_t start_draw_threshold = 986;

uint32_t cycle_key(uint32_t c, int32_t k) { return c + cc::keys + cc::key_size * static_cast<uint32_t>(k); }
int32_t cycle_duration(const uint8_t* rdram, uint32_t c, int32_t k) {
    return read_s32(rdram, cycle_key(c, k) + cc::key_duration);
}
uint32_t light_key(uint32_t p, uint32_t k) { return p + pl::keys + pl::key_size * k; }

// Walks from `key` while the time reaches past the key's duration, taking each
// duration off; keys without a positive duration are stepped over. Ends on a key with
// time < its positive duration, or returns false after a round over the n keys that
// took nothing off (no key has a duration), so bad key lists neither loop for ever
// nor lead to a division by zero.
template <typename Duration> bool find_key(int32_t& time, int32_t& key, int32_t n, Duration duration_of) {
    bool progress = false;
    for (int32_t visited = 1;; ++visited) {
        const int32_t duration = duration_of(key);
        if (duration > 0 && time < duration) {
            return true;
        }
        if (duration > 0) {
            time -= duration;
            progress = true;
        }
        key = key + 1 < n ? key + 1 : 0;
        if (visited % n == 0) {
            if (!progress) {
                return false;
            }
            progress = false;
        }
    }
}

} // namespace

// (TextureHeader, flag word address, frame position address, ticks)
RECOMP_FUNC void tex_animate_texture(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tex_animate_texture", game::vram::tex_animate_texture);
    const uint32_t tex = arg<uint32_t>(ctx, 0);
    const uint32_t flags_at = arg<uint32_t>(ctx, 1);
    const uint32_t pos_at = arg<uint32_t>(ctx, 2);
    const int32_t ticks = arg<int32_t>(ctx, 3);
    const int32_t end = read_u16(rdram, tex + th::frames);
    if (end == 0) {
        return;
    }
    const int32_t step = mips::mul32(ticks, read_u16(rdram, tex + th::speed));
    uint32_t flags = read_u32(rdram, flags_at);
    int32_t pos = read_s32(rdram, pos_at);
    const bool back = (flags & backwards) != 0;

    if ((flags & single_pass) != 0) {
        if ((flags & running) == 0) {
            if (recomp::call<int32_t>(rand_range, rdram, ctx, 0, start_draw_max) >= start_draw_threshold) {
                flags = (flags & ~backwards) | running;
            }
        } else if (!back) {
            pos = mips::add32(pos, step);
            if (pos >= end) {
                pos = mips::sub32(mips::sub32(2 * end, pos), 1);
                if (pos < 0) {
                    pos = 0;
                    flags &= ~(running | backwards);
                } else {
                    flags |= backwards;
                }
            }
        } else {
            pos = mips::sub32(pos, step);
            if (pos < 0) {
                pos = 0;
                flags &= ~(running | backwards);
            }
        }
    } else if ((flags & running) == 0) {
        // A loop: the repeated subtraction or addition of the end, as a remainder.
        if (!back) {
            pos = mips::add32(pos, step);
            if (pos >= end) {
                pos %= end;
            }
        } else {
            pos = mips::sub32(pos, step);
            if (pos < 0) {
                pos = static_cast<int32_t>((int64_t{pos} % end + end) % end);
            }
        }
    } else {
        pos = back ? mips::sub32(pos, step) : mips::add32(pos, step);
        for (;;) {
            if (pos < 0) {
                pos = mips::neg32(pos);
                flags &= ~backwards;
            } else if (pos >= end) {
                pos = mips::sub32(mips::sub32(2 * end, pos), 1);
                flags |= backwards;
            } else {
                break;
            }
        }
    }
    write_u32(rdram, flags_at, flags);
    write_s32(rdram, pos_at, pos);
}

// (ColourCycle): back to key 0, with the total of the key durations.
RECOMP_FUNC void func_8007F1E8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8007F1E8", game::vram::func_8007F1E8);
    const uint32_t c = arg<uint32_t>(ctx, 0);
    write_u32(rdram, c + cc::colour, read_u32(rdram, cycle_key(c, 0)));
    write_s32(rdram, c + cc::current, 0);
    write_s32(rdram, c + cc::time, 0);
    int32_t total = 0;
    const int32_t n = read_s32(rdram, c + cc::key_count);
    for (int32_t k = 0; k < n; ++k) {
        total = mips::add32(total, cycle_duration(rdram, c, k));
    }
    write_s32(rdram, c + cc::total, total);
}

// (ColourCycle, ticks). A cycle whose total is not positive stays as it is, and keys
// without a positive duration are stepped over, so the walk ends and never divides
// by zero.
RECOMP_FUNC void update_colour_cycle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_colour_cycle", game::vram::update_colour_cycle);
    const uint32_t c = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    const int32_t n = read_s32(rdram, c + cc::key_count);
    const int32_t total = read_s32(rdram, c + cc::total);
    int32_t key = read_s32(rdram, c + cc::current);
    if (n < 2 || total <= 0 || key < 0 || key >= n) {
        return;
    }
    int32_t time = mips::add32(read_s32(rdram, c + cc::time), ticks);
    if (time >= total) {
        time %= total;
    }
    if (!find_key(time, key, n, [&](int32_t k) { return cycle_duration(rdram, c, k); })) {
        return;
    }
    const int32_t duration = cycle_duration(rdram, c, key);
    write_s32(rdram, c + cc::current, key);
    write_s32(rdram, c + cc::time, time);
    const int32_t next = key + 1 < n ? key + 1 : 0;
    const int32_t f = mips::div32(mips::mul32(time, 65536), duration).quotient;
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t from = read_u8(rdram, cycle_key(c, key) + i);
        const int32_t to = read_u8(rdram, cycle_key(c, next) + i);
        write_u8(rdram, c + cc::colour + i, static_cast<uint8_t>(from + (mips::mul32(to - from, f) >> 16)));
    }
}

// (PulsatingLight): back to key 0, with the 16-bit total of the key durations.
RECOMP_FUNC void init_pulsating_light_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_pulsating_light_data", game::vram::init_pulsating_light_data);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    write_u16(rdram, p + pl::current, 0);
    write_u16(rdram, p + pl::time, 0);
    write_s32(rdram, p + pl::value, read_u16(rdram, light_key(p, 0)));
    uint16_t total = 0;
    const uint32_t n = read_u16(rdram, p + pl::key_count);
    for (uint32_t k = 0; k < n; ++k) {
        total = static_cast<uint16_t>(total + read_u16(rdram, light_key(p, k) + pl::key_duration));
    }
    write_u16(rdram, p + pl::total, total);
}

// (PulsatingLight, ticks). The next key's value is a rate: current value + time x next
// value / current duration.
RECOMP_FUNC void update_pulsating_light_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_pulsating_light_data", game::vram::update_pulsating_light_data);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    const int32_t n = read_u16(rdram, p + pl::key_count);
    const int32_t total = read_u16(rdram, p + pl::total);
    int32_t key = read_u16(rdram, p + pl::current);
    if (n < 2 || total == 0 || key >= n) {
        return;
    }
    int32_t time = static_cast<uint16_t>(read_u16(rdram, p + pl::time) + ticks) % total;
    if (!find_key(time, key, n, [&](int32_t k) {
            return int32_t{read_u16(rdram, light_key(p, static_cast<uint32_t>(k)) + pl::key_duration)};
        })) {
        return;
    }
    write_u16(rdram, p + pl::current, static_cast<uint16_t>(key));
    write_u16(rdram, p + pl::time, static_cast<uint16_t>(time));
    const auto current = static_cast<uint32_t>(key);
    const uint32_t next = key + 1 < n ? current + 1 : 0;
    const int32_t rate = read_u16(rdram, light_key(p, next));
    const int32_t duration = read_u16(rdram, light_key(p, current) + pl::key_duration);
    write_s32(rdram, p + pl::value,
              read_u16(rdram, light_key(p, current)) + mips::div32(mips::mul32(time, rate), duration).quotient);
}
