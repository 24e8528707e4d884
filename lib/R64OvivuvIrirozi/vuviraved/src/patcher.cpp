// BPS patches: a header of variable-length numbers, actions that build the target
// from the source, the patch itself and the target so far, and a footer of three
// CRC32s. Every number, offset and length from the patch is checked before use, with
// arithmetic that cannot wrap, and the checksums are verified so that a patch made
// for another ROM of the same size is refused.
#include "recomp/patcher.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include <zlib.h>

namespace recomp::patcher {

namespace {

constexpr size_t footer_size = 12;
// The cartridge domain holds at most 256 MiB; a target claiming more is no ROM and
// would only exhaust memory.
constexpr uint64_t max_target_size = uint64_t{256} << 20;

enum Action : uint64_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

uint32_t crc_of(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

class Reader {
public:
    Reader(std::span<const uint8_t> patch, size_t end) : patch_(patch), end_(end) {}

    size_t position() const { return position_; }
    size_t remaining() const { return end_ - position_; }
    void skip(size_t count) { position_ += count; }
    const uint8_t* here() const { return patch_.data() + position_; }

    // The format's number: seven bits per byte, the last byte marked by bit 7, each
    // continuation adding the next power of 128. Empty when it runs past the end or
    // does not fit in 64 bits.
    std::optional<uint64_t> number() {
        constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
        uint64_t value = 0;
        uint64_t shift = 1;
        while (position_ < end_) {
            const uint8_t byte = patch_[position_++];
            const uint64_t part = byte & 0x7F;
            if (part != 0 && shift > (max - value) / part) {
                return std::nullopt;
            }
            value += part * shift;
            if (byte & 0x80) {
                return value;
            }
            if (shift > max / 128) {
                return std::nullopt;
            }
            shift *= 128;
            if (value > max - shift) {
                return std::nullopt;
            }
            value += shift;
        }
        return std::nullopt;
    }

    // Magnitude in the upper bits, sign in bit 0.
    std::optional<int64_t> signed_number() {
        const std::optional<uint64_t> n = number();
        if (!n) {
            return std::nullopt;
        }
        const auto magnitude = static_cast<int64_t>(*n >> 1);
        return (*n & 1) ? -magnitude : magnitude;
    }

private:
    std::span<const uint8_t> patch_;
    size_t end_;
    size_t position_ = 0;
};

// offset + delta, when it lands in [0, limit).
std::optional<uint64_t> moved_offset(uint64_t offset, int64_t delta, uint64_t limit) {
    int64_t moved = 0;
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        __builtin_add_overflow(static_cast<int64_t>(offset), delta, &moved) || moved < 0 ||
        static_cast<uint64_t>(moved) >= limit) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(moved);
}

struct Failure {
    int result;
    const char* detail;
};

// The target, or why there is none.
std::optional<Failure> apply(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                             std::vector<uint8_t>& target) {
    if (patch.size() <= 3 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return Failure{PatchInvalid, "not a BPS patch"};
    }
    if (patch.size() < 4 + footer_size) {
        return Failure{PatchInvalid, "patch too short"};
    }
    const size_t actions_end = patch.size() - footer_size;
    Reader reader(patch, patch.size());
    reader.skip(4);
    const std::optional<uint64_t> source_size = reader.number();
    const std::optional<uint64_t> target_size = reader.number();
    const std::optional<uint64_t> metadata_size = reader.number();
    if (!source_size || !target_size || !metadata_size) {
        return Failure{PatchInvalid, "unreadable header"};
    }
    if (*metadata_size >= reader.remaining()) {
        return Failure{PatchInvalid, "metadata runs past the end"};
    }
    reader.skip(static_cast<size_t>(*metadata_size));
    if (crc_of(patch.first(patch.size() - 4)) != read_le32(patch, patch.size() - 4)) {
        return Failure{PatchInvalid, "patch checksum mismatch"};
    }
    if (*source_size != source.size()) {
        return Failure{PatchWrongSource, "source size mismatch"};
    }
    if (crc_of(source) != read_le32(patch, actions_end)) {
        return Failure{PatchWrongSource, "source checksum mismatch"};
    }
    // The declared target size is outside data: held to what the actions write, and capped before it is reserved.
    if (*target_size > max_target_size) {
        return Failure{PatchInvalid, "target size too large"};
    }

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(*target_size));
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    while (reader.position() < actions_end) {
        const std::optional<uint64_t> word = reader.number();
        if (!word) {
            return Failure{PatchInvalid, "unreadable action"};
        }
        const uint64_t length = (*word >> 2) + 1;
        if (length > *target_size - out.size()) {
            return Failure{PatchInvalid, "action writes past the target size"};
        }
        switch (static_cast<Action>(*word & 3)) {
        case SourceRead:
            if (out.size() > source.size() || length > source.size() - out.size()) {
                return Failure{PatchInvalid, "source read past the source"};
            }
            out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(out.size()),
                       source.begin() + static_cast<ptrdiff_t>(out.size() + length));
            break;
        case TargetRead:
            if (reader.position() > actions_end || length > actions_end - reader.position()) {
                return Failure{PatchInvalid, "target read past the actions"};
            }
            out.insert(out.end(), reader.here(), reader.here() + length);
            reader.skip(static_cast<size_t>(length));
            break;
        case SourceCopy: {
            const std::optional<int64_t> delta = reader.signed_number();
            const std::optional<uint64_t> from =
                delta ? moved_offset(source_offset, *delta, source.size()) : std::nullopt;
            if (!from || length > source.size() - *from) {
                return Failure{PatchInvalid, "source copy outside the source"};
            }
            out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(*from),
                       source.begin() + static_cast<ptrdiff_t>(*from + length));
            source_offset = *from + length;
            break;
        }
        case TargetCopy: {
            const std::optional<int64_t> delta = reader.signed_number();
            const std::optional<uint64_t> from = delta ? moved_offset(target_offset, *delta, out.size()) : std::nullopt;
            if (!from) {
                return Failure{PatchInvalid, "target copy outside the target"};
            }
            // Byte by byte: the copy may read what it has just written.
            uint64_t at = *from;
            for (uint64_t i = 0; i < length; ++i) {
                out.push_back(out[static_cast<size_t>(at++)]);
            }
            target_offset = at;
            break;
        }
        }
    }
    if (reader.position() != actions_end) {
        return Failure{PatchInvalid, "actions run into the footer"};
    }
    if (out.size() != *target_size) {
        return Failure{PatchInvalid, "target size mismatch"};
    }
    if (crc_of(out) != read_le32(patch, actions_end + 4)) {
        return Failure{PatchInvalid, "target checksum mismatch"};
    }
    target = std::move(out);
    return std::nullopt;
}

} // namespace

int patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& target,
              const char** detail) {
    std::optional<Failure> failure;
    try {
        failure = apply(source, patch, target);
    } catch (const std::bad_alloc&) {
        failure = Failure{PatchInvalid, "out of memory"};
    }
    if (detail != nullptr) {
        *detail = failure ? failure->detail : "";
    }
    return failure ? failure->result : PatchGood;
}

} // namespace recomp::patcher
