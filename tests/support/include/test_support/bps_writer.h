// Writes small BPS patches for the patcher's tests, fuzz seeds and mod fixtures:
// actions in order, then the footer with the checksums of the given source, of the
// target those actions make, and of the patch (each may be overridden).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

// Checksums written in place of the right ones.
struct BpsFooter {
    std::optional<uint32_t> source_crc = std::nullopt;
    std::optional<uint32_t> target_crc = std::nullopt;
    std::optional<uint32_t> patch_crc = std::nullopt;
};

class BpsWriter {
public:
    using Bytes = std::vector<uint8_t>;
    using Footer = BpsFooter;

    BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = "") {
        bytes_ = {'B', 'P', 'S', '1'};
        number(source_size);
        number(target_size);
        number(metadata.size());
        bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
    }

    BpsWriter& source_read(uint64_t length) { return action(0, length); }
    BpsWriter& target_read(const std::string& data) {
        action(1, data.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    BpsWriter& source_copy(int64_t delta, uint64_t length) { return action(2, length).signed_number(delta); }
    BpsWriter& target_copy(int64_t delta, uint64_t length) { return action(3, length).signed_number(delta); }
    // Bytes placed as they are (a truncated or malformed action).
    BpsWriter& raw(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }

    // The patch for source, whose actions make target.
    Bytes finish(const Bytes& source, const Bytes& target, const Footer& footer = {}) const {
        Bytes out = bytes_;
        le32(out, footer.source_crc.value_or(crc(source)));
        le32(out, footer.target_crc.value_or(crc(target)));
        le32(out, footer.patch_crc.value_or(crc(out)));
        return out;
    }

    static uint32_t crc(const Bytes& data) {
        return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
    }
    // The format's number encoding.
    static Bytes encode(uint64_t value) {
        Bytes out;
        while (true) {
            const uint8_t part = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                out.push_back(0x80 | part);
                return out;
            }
            out.push_back(part);
            --value;
        }
    }

private:
    BpsWriter& number(uint64_t value) { return raw(encode(value)); }
    BpsWriter& action(uint64_t kind, uint64_t length) { return number(((length - 1) << 2) | kind); }
    BpsWriter& signed_number(int64_t value) {
        const uint64_t magnitude = value < 0 ? uint64_t(-value) : uint64_t(value);
        return number((magnitude << 1) | (value < 0 ? 1 : 0));
    }
    static void le32(Bytes& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    Bytes bytes_;
};
