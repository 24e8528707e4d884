/*
 * Runs patch_rom over a table of BPS patches, most of them assembled by BpsWriter, and compares
 * the result code, the rebuilt target and the detail text. Code 0 means success, 2 that the source
 * is not the one the patch was made for, and 1 that the patch itself is unusable. Many failing
 * patches are sound except for one fault, so the detail shows which check caught them.
 */
#include "recomp/patcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/bps_writer.h"

namespace {

using Bytes = BpsWriter::Bytes;

Bytes bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Case {
    const char* name;
    Bytes source;
    Bytes patch;
    int result;
    std::string target; // on success
    // If this is empty in a failing case, only the presence of some text is checked.
    std::string detail;
};

std::vector<Case> cases() {
    const Bytes abcdef = bytes("abcdef");
    std::vector<Case> out;
    // The last argument is the expected target when result is 0 and the expected detail otherwise.
    const auto add = [&](const char* name, const Bytes& source, const Bytes& patch, int result,
                         const std::string& target_or_detail) {
        out.push_back(result == 0 ? Case{name, source, patch, 0, target_or_detail, ""}
                                  : Case{name, source, patch, result, "", target_or_detail});
    };

    // The copy reads bytes it has just written: from the single "x" at offset 0 it makes four
    // more. The bytes must be copied one after another from the front.
    add("copies within the target", abcdef,
        BpsWriter(6, 5).target_read("x").target_copy(0, 4).finish(abcdef, bytes("xxxxx")), 0, "xxxxx");
    // Source copy offsets are relative to where the last copy ended. The read gives "ab", +4 gives
    // "ef" and ends at 6, -6 returns to 0 for "ab" again, and "zz" comes from the patch.
    add("reads and copies the source", abcdef,
        BpsWriter(6, 8, "meta")
            .source_read(2)
            .source_copy(4, 2)
            .source_copy(-6, 2)
            .target_read("zz")
            .finish(abcdef, bytes("abefabzz")),
        0, "abefabzz");
    add("empty target", {}, BpsWriter(0, 0).finish({}, {}), 0, "");

    add("empty patch", abcdef, {}, 1, "not a BPS patch");
    add("three bytes", abcdef, bytes("BPS"), 1, "not a BPS patch");
    add(
        "BPS2", abcdef,
        [&] {
            Bytes p = BpsWriter(6, 6).source_read(6).finish(abcdef, abcdef);
            // Changing this byte also breaks the patch checksum, so the expected detail requires
            // the magic to be checked first.
            p[3] = '2';
            return p;
        }(),
        1, "not a BPS patch");
    add("magic only", abcdef, bytes("BPS1"), 1, "patch too short");
    add("source size differs", abcdef, BpsWriter(7, 6).source_read(6).finish(abcdef, abcdef), 2,
        "source size mismatch");
    // The recorded checksum belongs to a source of equal length, so the size check passes and the
    // checksum has to decide.
    add("another source of the same size", abcdef,
        BpsWriter(6, 6).source_read(6).finish(abcdef, abcdef, {.source_crc = BpsWriter::crc(bytes("abcdeg"))}), 2,
        "source checksum mismatch");
    // The footer is computed for "abcdeg" while the actions rebuild "abcdef".
    add("wrong target checksum", abcdef, BpsWriter(6, 6).source_read(6).finish(abcdef, bytes("abcdeg")), 1,
        "target checksum mismatch");
    add("target shorter than its header says", abcdef, BpsWriter(6, 6).source_read(5).finish(abcdef, bytes("abcde")), 1,
        "target size mismatch");
    add("wrong patch checksum", abcdef, BpsWriter(6, 6).source_read(6).finish(abcdef, abcdef, {.patch_crc = 1}), 1,
        "patch checksum mismatch");
    add("negative source copy", abcdef, BpsWriter(6, 2).source_copy(-1, 2).finish(abcdef, bytes("ab")), 1,
        "source copy outside the source");
    add("source copy past the source", abcdef, BpsWriter(6, 2).source_copy(5, 2).finish(abcdef, bytes("fz")), 1,
        "source copy outside the source");
    // Adding the length to this offset would overflow a signed 64-bit number, so the bound has to
    // be tested without that sum.
    add("source copy offset near 2^63", abcdef, BpsWriter(6, 2).source_copy(INT64_MAX, 2).finish(abcdef, bytes("ab")),
        1, "source copy outside the source");
    add("source read past the source", bytes("ab"), BpsWriter(2, 3).source_read(3).finish(bytes("ab"), bytes("abc")), 1,
        "source read past the source");
    // One byte has been written, so offset 1 is the write position itself and holds nothing to
    // copy yet.
    add("target copy at the target's end", abcdef,
        BpsWriter(6, 3).target_read("x").target_copy(1, 2).finish(abcdef, bytes("xxx")), 1,
        "target copy outside the target");
    add("negative target copy", abcdef,
        BpsWriter(6, 3).target_read("x").target_copy(-1, 2).finish(abcdef, bytes("xxx")), 1,
        "target copy outside the target");
    add("action past the header's target size", abcdef,
        BpsWriter(6, 2).target_read("x").target_copy(0, 1ull << 61).finish(abcdef, bytes("xx")), 1,
        "action writes past the target size");
    // 0x89 is the number 9 with its end bit set. Its low two bits, 1, mean a target read, and 9 >>
    // 2 plus 1 gives three bytes. Only "ab" follows, so the third would come from the footer.
    add("target read into the footer (actions end 11 bytes early)", abcdef,
        BpsWriter(6, 3).raw({0x89}).raw(bytes("ab")).finish(abcdef, bytes("abc")), 1, "target read past the actions");
    add("a byte between actions and footer (13 bytes early)", abcdef,
        BpsWriter(6, 6).source_read(6).raw({0x00}).finish(abcdef, abcdef), 1, "");
    // Nine bytes without the end bit hold 63 bits, and the format adds an offset after each of
    // them, so the tenth byte takes the total past 2^64.
    add("number wider than 64 bits", abcdef, BpsWriter(6, 6).raw(Bytes(9, 0x7F)).raw({0x81}).finish(abcdef, abcdef), 1,
        "unreadable action");
    add(
        "metadata past the end", abcdef,
        [&] {
            Bytes p = bytes("BPS1");
            for (const uint64_t n : {6ull, 6ull, 1ull << 40}) {
                const Bytes encoded = BpsWriter::encode(n);
                p.insert(p.end(), encoded.begin(), encoded.end());
            }
            // Leaves room for the 12-byte footer, so the patch is not refused as too short. The
            // zeros match no checksum, so the metadata length must be checked before the patch
            // checksum.
            p.resize(p.size() + 12, 0);
            return p;
        }(),
        1, "metadata runs past the end");
    add("target size beyond the cartridge", abcdef, BpsWriter(6, 1ull << 40).source_read(6).finish(abcdef, abcdef), 1,
        "target size too large");
    return out;
}

} // namespace

TEST(BpsPatcher, AppliesGoodPatchesAndRefusesBadOnesLeavingTheTargetAlone) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The old content shows both outcomes: success must replace it rather than append to it,
        // and failure must leave it as it is.
        Bytes target = {9, 9};
        const char* detail = "unset";
        EXPECT_EQ(recomp::patcher::patch_rom(c.source, c.patch, target, &detail), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(target.begin(), target.end()), c.target);
            EXPECT_STREQ(detail, "");
        } else {
            EXPECT_EQ(target, (Bytes{9, 9}));
            EXPECT_NE(std::string(detail), "");
            if (!c.detail.empty()) {
                EXPECT_EQ(std::string(detail), c.detail);
            }
        }
    }
}
