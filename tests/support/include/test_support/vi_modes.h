// VI register snapshots of two common modes, for tests that need a shown picture.
#pragma once

#include "hle/ve64_vi.h"

namespace test_support::vi_modes {

// 320 × 240, 16-bit, progressive.
inline VE64::VI progressive320() {
    VE64::VI vi;
    vi.status = 2;
    vi.width = 320;
    vi.origin = 0x100280;
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

// 640 × 480, 32-bit, interlaced.
inline VE64::VI serrated640() {
    VE64::VI vi;
    vi.status = 3 | (1u << 6);
    vi.width = 640;
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x400;
    vi.y_scale = 0x800;
    return vi;
}

} // namespace test_support::vi_modes
