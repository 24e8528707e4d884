// The view records for game tests: Camera, Viewport and Vp records read and written by
// their layout names, an ObjTransform builder, and readers of the game's float
// matrices and of the console's fixed-point (s15.16, integer halves then fraction
// halves) matrices.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

namespace test_support {

namespace view_layout {
namespace cam = game::records::camera;
namespace vw = game::records::viewport;
namespace vp = game::records::vp;
namespace ot = game::records::obj_transform;
} // namespace view_layout

// The index is not range-checked. It is converted to unsigned before the multiplication, so a
// negative index wraps modulo 2^32: -1 gives the address one record before the table.
inline uint32_t camera_address(int32_t index) {
    return game::data::cameras + game::records::camera::size * static_cast<uint32_t>(index);
}
// Takes a view number and, like camera_address, leaves its range to the caller.
inline uint32_t viewport_address(int32_t view) {
    return game::data::viewports + game::records::viewport::size * static_cast<uint32_t>(view);
}
// The entry counts whole Vp records from the start of the table, so a caller that wants a
// particular view's entry has to work out its number first.
inline uint32_t vp_address(uint32_t entry) { return game::data::vp_table + game::records::vp::size * entry; }

// A host-side copy of one camera's fields: changing a member does nothing in console memory until
// write() is called.
struct CameraRecord {
    int16_t yaw = 0, pitch = 0, roll = 0;
    float x = 0, y = 0, z = 0;
    float shake = 0;
    int16_t segment = 0;
    int16_t pitch_offset = 0;
    uint8_t zoom = 0;

    static CameraRecord read(const uint8_t* rdram, int32_t index) {
        using namespace view_layout;
        const uint32_t c = camera_address(index);
        // The values fill the members by position, so this list must keep the order of the
        // declarations above. Swapping two members of the same type would still compile but would
        // mix up their values.
        return {recomp::read_s16(rdram, c + cam::yaw),
                recomp::read_s16(rdram, c + cam::pitch),
                recomp::read_s16(rdram, c + cam::roll),
                recomp::read_f32(rdram, c + cam::x),
                recomp::read_f32(rdram, c + cam::y),
                recomp::read_f32(rdram, c + cam::z),
                recomp::read_f32(rdram, c + cam::shake),
                recomp::read_s16(rdram, c + cam::segment),
                recomp::read_s16(rdram, c + cam::pitch_offset),
                recomp::read_u8(rdram, c + cam::zoom)};
    }
    // Stores just the fields held here and leaves the record's other bytes as they were. A
    // default-constructed record writes zeros to the fields a test did not set, so to change one
    // field of a live camera, read() it first.
    void write(uint8_t* rdram, int32_t index) const {
        using namespace view_layout;
        const uint32_t c = camera_address(index);
        recomp::write_s16(rdram, c + cam::yaw, yaw);
        recomp::write_s16(rdram, c + cam::pitch, pitch);
        recomp::write_s16(rdram, c + cam::roll, roll);
        recomp::write_f32(rdram, c + cam::x, x);
        recomp::write_f32(rdram, c + cam::y, y);
        recomp::write_f32(rdram, c + cam::z, z);
        recomp::write_f32(rdram, c + cam::shake, shake);
        recomp::write_s16(rdram, c + cam::segment, segment);
        recomp::write_s16(rdram, c + cam::pitch_offset, pitch_offset);
        recomp::write_u8(rdram, c + cam::zoom, zoom);
    }
};

// The defaulted comparison lets a test check all four edges at once.
struct Rect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Rect&) const = default;
};

// Lets GoogleTest print the edges when a comparison fails. It must stay in Rect's namespace,
// because it is found by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << ")";
}

struct ViewportRecord {
    Rect frame;
    int32_t centre_x = 0, centre_y = 0, width = 0, height = 0;
    Rect scissor;
    uint32_t flags = 0;

    static ViewportRecord read(const uint8_t* rdram, int32_t view) {
        using namespace view_layout;
        const uint32_t v = viewport_address(view);
        const auto s = [&](uint32_t offset) { return recomp::read_s32(rdram, v + offset); };
        // The nested braces build frame and scissor in place. As in CameraRecord, the order must
        // follow the member declarations.
        return {{s(vw::x1), s(vw::y1), s(vw::x2), s(vw::y2)},
                s(vw::centre_x),
                s(vw::centre_y),
                s(vw::width),
                s(vw::height),
                {s(vw::scissor_x1), s(vw::scissor_y1), s(vw::scissor_x2), s(vw::scissor_y2)},
                recomp::read_u32(rdram, v + vw::flags)};
    }
    void write(uint8_t* rdram, int32_t view) const {
        using namespace view_layout;
        const uint32_t v = viewport_address(view);
        const auto s = [&](uint32_t offset, int32_t value) { recomp::write_s32(rdram, v + offset, value); };
        s(vw::x1, frame.x1), s(vw::y1, frame.y1), s(vw::x2, frame.x2), s(vw::y2, frame.y2);
        s(vw::centre_x, centre_x), s(vw::centre_y, centre_y), s(vw::width, width), s(vw::height, height);
        s(vw::scissor_x1, scissor.x1), s(vw::scissor_y1, scissor.y1);
        s(vw::scissor_x2, scissor.x2), s(vw::scissor_y2, scissor.y2);
        // Replaces the whole flags word, so bits that should survive must come from an earlier
        // read().
        recomp::write_u32(rdram, v + vw::flags, flags);
    }
};

// A Vp entry: scale and translation, four s16 each.
struct VpRecord {
    std::array<int16_t, 4> scale{};
    std::array<int16_t, 4> translation{};
    bool operator==(const VpRecord&) const = default;

    static VpRecord read(const uint8_t* rdram, uint32_t entry) {
        const uint32_t at = vp_address(entry);
        VpRecord out;
        // Elements are halfwords, hence the step of 2: k = 3 lies 6 bytes after the start of its
        // group.
        for (uint32_t k = 0; k < 4; ++k) {
            out.scale[k] = recomp::read_s16(rdram, at + view_layout::vp::scale + 2 * k);
            out.translation[k] = recomp::read_s16(rdram, at + view_layout::vp::translation + 2 * k);
        }
        return out;
    }
    void write(uint8_t* rdram, uint32_t entry) const {
        const uint32_t at = vp_address(entry);
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_s16(rdram, at + view_layout::vp::scale + 2 * k, scale[k]);
            recomp::write_s16(rdram, at + view_layout::vp::translation + 2 * k, translation[k]);
        }
    }
};

inline std::ostream& operator<<(std::ostream& out, const VpRecord& v) {
    out << "scale (";
    for (uint32_t k = 0; k < 4; ++k) {
        // The separator goes before each element except the first, so no comma trails.
        out << (k ? ", " : "") << v.scale[k];
    }
    out << ") translation (";
    for (uint32_t k = 0; k < 4; ++k) {
        out << (k ? ", " : "") << v.translation[k];
    }
    return out << ")";
}

// An ObjTransform: angles, scale and position.
class ObjTransformBuilder {
public:
    // The arguments come as yaw, pitch, roll, which write() stores as the y, x and z rotations in
    // that order.
    ObjTransformBuilder& angles(int16_t yaw, int16_t pitch, int16_t roll) {
        yaw_ = yaw, pitch_ = pitch, roll_ = roll;
        return *this;
    }
    ObjTransformBuilder& scale(float scale) {
        scale_ = scale;
        return *this;
    }
    ObjTransformBuilder& position(float x, float y, float z) {
        x_ = x, y_ = y, z_ = z;
        return *this;
    }
    // Takes a console address, not a table index as the records above do. The builder is left
    // unchanged, so one set of values can be written to several places.
    void write(uint8_t* rdram, uint32_t address) const {
        using namespace view_layout;
        recomp::write_s16(rdram, address + ot::y_rotation, yaw_);
        recomp::write_s16(rdram, address + ot::x_rotation, pitch_);
        recomp::write_s16(rdram, address + ot::z_rotation, roll_);
        recomp::write_f32(rdram, address + ot::scale, scale_);
        recomp::write_f32(rdram, address + ot::x_position, x_);
        recomp::write_f32(rdram, address + ot::y_position, y_);
        recomp::write_f32(rdram, address + ot::z_position, z_);
    }

private:
    int16_t yaw_ = 0, pitch_ = 0, roll_ = 0;
    // Starts at 1 rather than 0, so a transform with no scale set keeps its model's size instead
    // of collapsing it to a point.
    float scale_ = 1.0f;
    float x_ = 0, y_ = 0, z_ = 0;
};

using Matrix = std::array<float, 16>;

// Reads 64 consecutive bytes in stored order, without transposing: m[5] comes from address + 20.
inline Matrix read_float_matrix(const uint8_t* rdram, uint32_t address) {
    Matrix m{};
    for (uint32_t k = 0; k < 16; ++k) {
        m[k] = recomp::read_f32(rdram, address + 4 * k);
    }
    return m;
}

// The counterpart of read_float_matrix, with the same element order.
inline void write_float_matrix(uint8_t* rdram, uint32_t address, const Matrix& m) {
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_f32(rdram, address + 4 * k, m[k]);
    }
}

// The raw s15.16 elements of a fixed-point matrix.
inline std::array<int32_t, 16> read_fixed_matrix(const uint8_t* rdram, uint32_t address) {
    std::array<int32_t, 16> m{};
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t high = recomp::read_u16(rdram, address + 2 * k);
        // All sixteen integer halves come first, so an element's fraction lies 32 bytes after its
        // integer half: for k = 5 the two are at +10 and +42.
        const uint32_t low = recomp::read_u16(rdram, address + 32 + 2 * k);
        // The halves are joined as unsigned values and only the full word is taken as signed. For
        // -1.5 they are 0xFFFE and 0x8000, giving 0xFFFE8000, which is -98304 or -1.5 x 65536.
        m[k] = static_cast<int32_t>(high << 16 | low);
    }
    return m;
}

// The float matrix as mtxf_to_mtx gives it (each element x 65536, rounded to nearest).
inline std::array<int32_t, 16> fixed_of(const Matrix& m) {
    std::array<int32_t, 16> out{};
    for (uint32_t k = 0; k < 16; ++k) {
        // The result has the form read_fixed_matrix returns, so the two arrays compare directly.
        // An element of 0.02 becomes 1310.72 and rounds to 1311, where truncation would give 1310.
        out[k] = do_cvt_w_s(m[k] * 65536.0f);
    }
    return out;
}

} // namespace test_support
