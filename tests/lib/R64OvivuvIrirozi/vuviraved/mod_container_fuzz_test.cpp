// Runs the container and manifest fuzz entry point on generated seeds and
// deterministic mutations of them, so every CI run (under the sanitizers) goes
// through the readers' checks.
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/mod_context.h"
#include "temp_dir.h"
#include "test_support/zip_writer.h"

// The definition sits in another source file, and C linkage carries no parameter types, so a
// signature that differed from it would still link.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

const char* const good_manifest =
    R"({"game_id": "quillmoor", "id": "seed", "display_name": "Seed", "version": "1.0.0",
        "authors": ["a", "b"], "minimum_recomp_version": "0.1.0", "enabled_by_default": false, "description": "d",
        "dependencies": ["a", "b:1.2.0"], "optional_dependencies": ["*", "c:0.0.1-x"],
        "native_libraries": {"lib": ["f", "g"], "a": []},
        "config_schema": {"options": [
            {"id": "e", "name": "E", "type": "Enum", "options": ["x", "y"], "default": "y"},
            {"id": "n", "name": "N", "type": "Number", "min": 1, "max": 2.5, "step": 0.5, "precision": 2,
             "percent": true, "default": 2},
            {"id": "s", "name": "S", "description": "d", "type": "String", "default": "t"}]}})";

// Writes the archive to a temporary folder and reads it back behind a leading selector byte. The
// result is fuzz input, not a bare zip: a caller that wants the archive itself has to drop the
// first byte.
Bytes zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    EXPECT_TRUE(write_zip(dir.path / "seed.zip", entries));
    std::ifstream stream(dir.path / "seed.zip", std::ios::binary);
    Bytes bytes{0}; // even selector: a zip
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return bytes;
}

// Selector 1: a manifest; 2: a "mods.json"; 3: a mod's configuration file.
Bytes text_bytes(const std::string& text, uint8_t selector = 1) {
    // Braces make a vector of one element holding the selector; parentheses would make that many
    // zero bytes instead.
    Bytes bytes{selector};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Each seed is a selector byte followed by a body that is not empty, which the mutations below
// depend on. Both well-formed and refused inputs are included, so the early returns are reached as
// well as the write-and-read-again checks.
std::vector<Bytes> seed_corpus() {
    return {
        zip_bytes({{"mod.json", good_manifest}, {"ve64.json", "{}"}, {"thumb.png", std::string(64, 'p')}}),
        zip_bytes({{"mod.json", good_manifest}, {"mod_syms.bin", std::string(300, '\0')}}),
        zip_bytes({{"ve64.json", "{}"}}),
        text_bytes(good_manifest),
        text_bytes(R"({"game_id": 3, "id": "x"})"),
        text_bytes("[1, 2, 3]"),
        text_bytes(R"({"enabled_mods": ["a", "b"], "mod_order": ["b", "a", "c"]})", 2),
        text_bytes(R"({"mod_id": "m", "mod_version": "1.0.0", "storage": {"e": "c", "n": 5, "s": "t", "x": 1}})", 3),
        text_bytes(R"({"mod_id": "m", "storage": {"e": 1, "n": -2.5e300, "s": null}})", 3),
    };
}

} // namespace

// There are no expectations on the results: a broken rule shows up as a trap in the entry point or
// as a sanitizer report. The generator has a fixed seed and is used without distributions, so a
// failing round comes back on the next run.
TEST(ModContainerFuzz, SeedsAndMutations) {
    const std::vector<Bytes> seeds = seed_corpus();
    testing::internal::CaptureStderr(); // the damaged registry files' lines
    std::mt19937 rng(20261215);
    for (const Bytes& seed : seeds) {
        // A seed with only its selector would make body zero below, and the remainder by body
        // undefined.
        ASSERT_GT(seed.size(), 1u);
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    for (int n = 0; n < 3000; ++n) {
        // Works on a copy, so mutations do not pile up from round to round. Byte 0 is left alone
        // by each mutation, which keeps the input with the reader its seed was made for.
        Bytes input = seeds[rng() % seeds.size()];
        const size_t body = input.size() - 1;
        switch (rng() % 4) {
        case 0: // bit flips
            for (int k = 0, flips = 1 + int(rng() % 4); k < flips; ++k) {
                input[1 + rng() % body] ^= uint8_t(1u << (rng() % 8));
            }
            break;
        case 1: // truncation
            // The new size lies between 1 and body, so at least one byte is lost and at times only
            // the selector remains.
            input.resize(1 + rng() % body);
            break;
        case 2: // random bytes
            for (int k = 0, count = 1 + int(rng() % 8); k < count; ++k) {
                input[1 + rng() % body] = uint8_t(rng());
            }
            break;
        case 3: { // a 32-bit field (a size or an offset) set to an extreme value
            const uint32_t values[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, uint32_t(body), uint32_t(body) + 1};
            const uint32_t value = values[rng() % 6];
            // With a body of 10, at falls in 1 to 6 and all four bytes fit. With a body of 3, at
            // is 1 and the copy is cut to the three bytes left.
            const size_t at = 1 + rng() % (body > 4 ? body - 4 : 1);
            std::memcpy(input.data() + at, &value, std::min<size_t>(4, input.size() - at));
            break;
        }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    (void)testing::internal::GetCapturedStderr();
}

TEST(ModContainerFuzz, EntryClaimingMoreThanTheArchiveCanHoldIsNotRead) {
    Bytes bytes = zip_bytes({{"mod.json", "{}"}});
    // The reader takes the bare archive, without the fuzz selector.
    bytes.erase(bytes.begin());
    // Raise the uncompressed size in the local and the central header.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        uint32_t signature;
        // Signatures can start at any byte, so the value is copied out rather than read through a
        // cast pointer. The comparison expects a little-endian host, as zip fields are stored that
        // way.
        std::memcpy(&signature, bytes.data() + i, 4);
        const uint32_t huge = 0x7FFFFFFF;
        // The size field takes bytes 22 to 25 of the local header, hence the bound of 26; in the
        // central header it starts two bytes later.
        if (signature == 0x04034b50 && i + 26 <= bytes.size()) {
            std::memcpy(bytes.data() + i + 22, &huge, 4);
        } else if (signature == 0x02014b50 && i + 28 <= bytes.size()) {
            std::memcpy(bytes.data() + i + 24, &huge, 4);
        }
    }
    recomp::mods::ModOpenError error = recomp::mods::ModOpenError::Good;
    const auto files = recomp::mods::open_zip_memory(bytes, error);
    // The false size does not stop the archive from opening or the entry from being listed; only
    // reading the entry is refused.
    ASSERT_EQ(error, recomp::mods::ModOpenError::Good);
    EXPECT_TRUE(files->file_exists("mod.json"));
    // Starts as true, so the read has to clear it.
    bool exists = true;
    EXPECT_TRUE(files->read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
}
