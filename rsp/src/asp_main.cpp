// The command fetch, the dispatch through the task's table, the transfers and the
// small commands.
#include <cstdio>
#include <cstring>

#include "asp_internal.h"

namespace rsp {

// Runs a list of eight-byte audio commands. aspMain takes the list's address and length from the
// task words in data memory, copies the list in by chunks with dma_read, and for each command
// looks up a table halfword that selects a Handlers method. The methods pass settings to one
// another through fixed places in data memory, so SetBuffer has to come before the commands that
// read its addresses and count. The Flow a method returns tells the loop whether the chunk test
// comes before the next read.
alignas(16) uint8_t dmem[dmem_size];

} // namespace rsp

namespace rsp::audio::detail {

// The RDRAM address is cut to 24 bits and down to a multiple of 8, while the data-memory address
// is used as given. A negative length copies nothing. A length of 10 at a word-aligned address
// goes as 8 bytes of words and then 2 single bytes.
void dma_read(uint8_t* rdram, uint32_t dmem_address, uint32_t rdram_address, int32_t length) {
    const uint32_t from = rdram_address & 0xFFFFF8;
    const auto n = length > 0 ? static_cast<uint32_t>(length) : 0u;
    uint32_t i = 0;
    if ((dmem_address & 3) == 0) {
        // Both sides word aligned: a word holds the same four bytes on both, so a span
        // that wraps on neither side is one copy.
        const uint32_t words = n & ~3u;
        if (dm(dmem_address) + words <= dmem_size && from + words <= rdram_mask + 1) {
            std::memcpy(dmem + dm(dmem_address), rdram + from, words);
            i = words;
        }
        // Has work only when the span wraps on one of the sides; each word's address is then
        // mapped on its own.
        for (; i + 4 <= n; i += 4) {
            recomp::write_u32(dmem, dm_console(dmem_address + i), recomp::read_u32(rdram, rdram_console(from + i)));
        }
    }
    // Takes the bytes left after the last whole word, or the whole transfer when the data-memory
    // address is not word aligned.
    for (; i < n; ++i) {
        sb(dmem_address + i, recomp::read_u8(rdram, rdram_console(from + i)));
    }
}

// The same stages as dma_read in the other direction, with the same rounding of the RDRAM address,
// so state saved here is found again by a dma_read at that address.
void dma_write(uint8_t* rdram, uint32_t dmem_address, uint32_t rdram_address, int32_t length) {
    const uint32_t to = rdram_address & 0xFFFFF8;
    const auto n = length > 0 ? static_cast<uint32_t>(length) : 0u;
    uint32_t i = 0;
    if ((dmem_address & 3) == 0) {
        const uint32_t words = n & ~3u;
        if (dm(dmem_address) + words <= dmem_size && to + words <= rdram_mask + 1) {
            std::memcpy(rdram + to, dmem + dm(dmem_address), words);
            i = words;
        }
        for (; i + 4 <= n; i += 4) {
            recomp::write_u32(rdram, rdram_console(to + i), recomp::read_u32(dmem, dm_console(dmem_address + i)));
        }
    }
    for (; i < n; ++i) {
        recomp::write_u8(rdram, rdram_console(to + i), lb(dmem_address + i));
    }
}

namespace {

// Takes the smaller of what is left and chunk_bytes, but moves neither next nor left: the loop in
// aspMain advances both by 8 per command, so next already points at the following chunk when this
// one is used up.
void fetch_chunk(Interp& ip) {
    ip.chunk = ip.left <= static_cast<int32_t>(chunk_bytes) ? ip.left : static_cast<int32_t>(chunk_bytes);
    dma_read(ip.rdram, dmem_commands, ip.next, ip.chunk);
    ip.ptr = dmem_commands;
}

// Only the read pointer goes back. chunk, left and next keep their values, so commands read again
// from the buffer are still counted off the list.
void set_segment0_and_rewind(Interp& ip) {
    sw(dmem_segments, 0);
    ip.ptr = dmem_commands;
}

uint16_t buffer(uint32_t offset) { return static_cast<uint16_t>(offset + dmem_buffers); }

void report_unhandled(const Interp& ip, uint32_t index, int16_t entry, const char* file, int line) {
    uint32_t r[32] = {};
    r[1] = index * 2;
    r[2] = static_cast<uint32_t>(int32_t{entry});
    r[23] = dmem_state;
    r[24] = dmem_in;
    r[25] = ip.w1;
    r[26] = ip.w0;
    r[27] = static_cast<uint32_t>(ip.left);
    r[28] = ip.next;
    r[29] = ip.ptr;
    r[30] = static_cast<uint32_t>(ip.chunk);
    std::printf("Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n", r[2], file, line);
    for (int row = 0; row < 4; ++row) {
        std::printf("%s", row == 0 ? "Register dump: " : "               ");
        for (int k = 0; k < 8; ++k) {
            const int n = row * 8 + k;
            std::printf(n < 10 ? "r%d  = %08X" : "r%d = %08X", n, r[n]);
            std::printf("%s", k == 7 ? "\n" : " ");
        }
    }
    std::fflush(stdout);
}

// Clears whole 16-byte blocks and at least one: n of 20 clears 32 bytes, and n of 0 clears 16.
// ClearBuffer therefore tests for zero first, while ClearBufferLoop does not.
void clear_from(uint32_t address, int32_t n) {
    const Vec zero;
    do {
        store_any(zero, address);
        address += 16;
        n -= 16;
    } while (n > 0);
}

} // namespace

// ---- Internal points ---------------------------------------------------------------

Flow Handlers::FetchAndRestart(Interp& ip) {
    fetch_chunk(ip);
    ip.resume = 0x10C0;
    set_segment0_and_rewind(ip);
    return Flow::Next;
}

Flow Handlers::Restart(Interp& ip) {
    set_segment0_and_rewind(ip);
    return Flow::Next;
}

Flow Handlers::ReadFromStart(Interp& ip) {
    ip.ptr = dmem_commands;
    return Flow::ReadNow;
}

// resume holds 0x10C0 after the first fetch or FetchAndRestart, and 0x1130 after a refill by the
// loop. Only the first case clears segment 0 again and goes through the chunk test.
Flow Handlers::Resume(Interp& ip) { return ip.resume == 0x10C0 ? Restart(ip) : ReadFromStart(ip); }

// Continues ClearBuffer past its zero-count test, with this command's words.
Flow Handlers::ClearBufferLoop(Interp& ip) {
    clear_from(buffer(ip.w0 & 0xFFFF), static_cast<int32_t>(ip.w1 & 0xFFFF));
    return Flow::Next;
}

Flow Handlers::SetGains(Interp& ip) {
    sh(dmem_dry_gain, static_cast<uint16_t>(ip.w0));
    sh(dmem_wet_gain, static_cast<uint16_t>(ip.w1));
    return Flow::Next;
}

// Continues SetLoop past its translation, storing the address SetLoop last formed.
Flow Handlers::StoreLoop(Interp& ip) {
    sw(dmem_loop, ip.last_loop);
    return Flow::Next;
}

// ---- Small commands ----------------------------------------------------------------

Flow Handlers::NoOp(Interp&) { return Flow::Next; }

Flow Handlers::ClearBuffer(Interp& ip) {
    const auto n = static_cast<int32_t>(ip.w1 & 0xFFFF);
    if (n != 0) {
        clear_from(buffer(ip.w0 & 0xFFFF), n);
    }
    return Flow::Next;
}

Flow Handlers::LoadBuffer(Interp& ip) {
    const uint16_t count = lhu(dmem_count);
    if (count != 0) {
        dma_read(ip.rdram, lhu(dmem_in), translate(ip.w1), count);
    }
    return Flow::Next;
}

Flow Handlers::SaveBuffer(Interp& ip) {
    const uint16_t count = lhu(dmem_count);
    if (count != 0) {
        dma_write(ip.rdram, lhu(dmem_out), translate(ip.w1), count);
    }
    return Flow::Next;
}

// The top byte of w1 picks the table word and the low 24 bits are the value stored: w1 of
// 0x02123456 puts 0x123456 at dmem_segments + 8.
Flow Handlers::Segment(Interp& ip) {
    sw(dm(dmem_segments + 4 * (ip.w1 >> 24)) & ~3u, ip.w1 & 0xFFFFFF);
    return Flow::Next;
}

Flow Handlers::SetBuffer(Interp& ip) {
    // The aux form sets three further buses and leaves in, out and count as they were, so an
    // EnvMixer with aux depends on both forms.
    if (ip.flags() & flag_aux) {
        sh(dmem_dry_right, buffer(ip.w0 & 0xFFFF));
        sh(dmem_wet_left, buffer(ip.w1 >> 16));
        sh(dmem_wet_right, buffer(ip.w1 & 0xFFFF));
    } else {
        sh(dmem_in, buffer(ip.w0 & 0xFFFF));
        sh(dmem_out, buffer(ip.w1 >> 16));
        sh(dmem_count, static_cast<uint16_t>(ip.w1));
    }
    return Flow::Next;
}

Flow Handlers::SetVolume(Interp& ip) {
    const uint8_t flags = ip.flags();
    // The tests are ranked: aux wins over volume, and volume over the ramp form, where left only
    // picks the side.
    if (flags & flag_aux) {
        return SetGains(ip);
    }
    if (flags & flag_volume) {
        sh((flags & flag_left) ? dmem_vol_left : dmem_vol_right, static_cast<uint16_t>(ip.w0));
    } else if (flags & flag_left) {
        sh(dmem_target_left, static_cast<uint16_t>(ip.w0));
        sw(dmem_rate_left, ip.w1);
    } else {
        sh(dmem_target_right, static_cast<uint16_t>(ip.w0));
        sw(dmem_rate_right, ip.w1);
    }
    return Flow::Next;
}

Flow Handlers::DmemMove(Interp& ip) {
    auto n = static_cast<int32_t>(ip.w1 & 0xFFFF);
    if (n == 0) {
        return Flow::Next;
    }
    uint32_t from = buffer(ip.w0 & 0xFFFF);
    uint32_t to = buffer(ip.w1 >> 16);
    // Each block is read whole before it is written, so overlap inside one block does no harm.
    // Over several blocks, a destination a little ahead of the source makes later reads see new
    // bytes: to = from + 16 repeats the first block. A length of 20 moves 32 bytes.
    do {
        uint8_t block[16];
        for (uint32_t i = 0; i < 16; ++i) {
            block[i] = lb(from + i);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            sb(to + i, block[i]);
        }
        from += 16;
        to += 16;
        n -= 16;
    } while (n > 0);
    return Flow::Next;
}

Flow Handlers::LoadAdpcmBook(Interp& ip) {
    // No zero test is needed, as dma_read copies nothing then. PoleFilter overwrites the second
    // eight halfwords of this area, so a book is whole again only after another load.
    dma_read(ip.rdram, dmem_codebook, translate(ip.w1), static_cast<int32_t>(ip.w0 & 0xFFFF));
    return Flow::Next;
}

Flow Handlers::Mixer(Interp& ip) {
    auto count = static_cast<int32_t>(lhu(dmem_count));
    if (count == 0) {
        return Flow::Next;
    }
    const auto gain = static_cast<int16_t>(ip.w0);
    const int16_t k = lh(0x00C);
    uint32_t from = buffer(ip.w1 >> 16);
    uint32_t to = buffer(ip.w1 & 0xFFFF);
    Vec src;
    Vec dst;
    // Works in steps of 32 bytes, so a count of 40 mixes 64. Each half is stored before the next
    // is loaded, so where source and destination overlap, later samples can be mixed from new
    // ones.
    do {
        for (int half = 0; half < 2; ++half) {
            load_line(src, from);
            load_line(dst, to);
            Vec out;
            for (int j = 0; j < 8; ++j) {
                out.v[j] = mix(dst.v[j], src.v[j], k, gain);
            }
            store_line(out, to);
            from += 16;
            to += 16;
        }
        count -= 32;
    } while (count > 0);
    return Flow::Next;
}

Flow Handlers::Interleave(Interp& ip) {
    auto count = static_cast<int32_t>(lhu(dmem_count));
    if (count == 0) {
        return Flow::Next;
    }
    uint32_t out = lhu(dmem_out);
    uint32_t left = buffer(ip.w1 >> 16);
    uint32_t right = buffer(ip.w1 & 0xFFFF);
    Vec l;
    Vec r;
    int32_t before;
    // count is in bytes per side and the output takes twice that: a count of 32 gives two passes
    // and 64 bytes, with left and right samples alternating.
    do {
        load_line(l, left);
        load_line(r, right);
        Vec lo;
        Vec hi;
        for (int j = 0; j < 4; ++j) {
            lo.v[2 * j] = l.v[j];
            lo.v[2 * j + 1] = r.v[j];
            hi.v[2 * j] = l.v[4 + j];
            hi.v[2 * j + 1] = r.v[4 + j];
        }
        store_any(lo, out);
        store_any(hi, out + 16);
        left += 16;
        right += 16;
        out += 32;
        before = count;
        count -= 16;
    } while (before > 16);
    return Flow::Next;
}

Flow Handlers::SetLoop(Interp& ip) {
    // Kept in ip as well as in data memory, because StoreLoop stores it again without translating.
    ip.last_loop = translate(ip.w1);
    sw(dmem_loop, ip.last_loop);
    return Flow::Next;
}

} // namespace rsp::audio::detail

rsp::ExitReason aspMain(uint8_t* rdram, uint32_t /*ucode_addr*/) {
    using namespace rsp::audio::detail;
    Interp ip;
    ip.rdram = rdram;
    ip.next = lw(dmem_task + 0x30);
    ip.left = static_cast<int32_t>(lw(dmem_task + 0x34));
    // An empty list copies nothing here, and the loop's first test then ends the task.
    fetch_chunk(ip);
    ip.resume = 0x10C0;
    set_segment0_and_rewind(ip);

    Flow flow = Flow::Next;
    for (;;) {
        if (flow == Flow::ReadNow) {
            // Reading without the chunk test past the list's end would replay the
            // buffer for ever; the list is done then.
            if (ip.left < 1) {
                return rsp::ExitReason::ListDone;
            }
        } else if (ip.chunk <= 0) {
            if (ip.left < 1) {
                return rsp::ExitReason::ListDone;
            }
            fetch_chunk(ip);
            ip.resume = 0x1130;
        }
        ip.w0 = lw(ip.ptr);
        ip.w1 = lw(ip.ptr + 4);
        // Counted before the dispatch, since FetchAndRestart fetches from next and would otherwise
        // load this same command again.
        ip.next += 8;
        ip.left -= 8;
        ip.ptr += 8;
        ip.chunk -= 8;

        // Bit 31 of w0 is dropped: a top byte of 0x8B and one of 0x0B reach the same table entry.
        const uint32_t index = (ip.w0 >> 24) & 0x7F;
        const int16_t entry = lh(dmem_dispatch + 2 * index);
        // Only the low 12 bits of the entry count, so 0x0123 and 0x1123 select the same case.
        switch (0x1000u | (static_cast<uint32_t>(entry) & 0xFFF)) {
#define RSP_AUDIO_DISPATCH_COMMAND(name, opcode, address)                                                              \
    case address:                                                                                                      \
        flow = Handlers::name(ip);                                                                                     \
        break;
#define RSP_AUDIO_DISPATCH_POINT(name, address)                                                                        \
    case address:                                                                                                      \
        flow = Handlers::name(ip);                                                                                     \
        break;
            RSP_AUDIO_COMMANDS(RSP_AUDIO_DISPATCH_COMMAND)
            RSP_AUDIO_INTERNAL_POINTS(RSP_AUDIO_DISPATCH_POINT)
#undef RSP_AUDIO_DISPATCH_COMMAND
#undef RSP_AUDIO_DISPATCH_POINT
        default:
            report_unhandled(ip, index, entry, "asp_main.cpp", __LINE__);
            return rsp::ExitReason::UnhandledEntry;
        }
    }
}
