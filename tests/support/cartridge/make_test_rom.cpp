// Writes the synthetic cartridge to a file and prints its XXH3-64 digest, the value a
// build of the program is configured with to accept it, as its last line. With
// --digest-source FILE it also writes the C++ source of the program's test
// configuration: that digest, and the identities of the cartridge's placeholder
// microcode for the renderer.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <xxhash.h>

#include "test_support/synthetic_cartridge.h"

namespace {

std::string hex64(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "UINT64_C(0x%016" PRIX64 ")", value);
    return text;
}

bool write_source(const char* path, uint64_t digest, const test_support::SyntheticCartridge& cartridge) {
    std::ofstream source(path, std::ios::trunc);
    source << "// Made by make_test_rom: the program's configuration for the synthetic cartridge.\n"
           << "#include \"gbi/ve64_gbi_database.h\"\n"
           << "#include \"zorv/app/game_digest.h\"\n\n"
           << "namespace zorv::app {\n"
           << "const bool rom_digest_known = true;\n"
           << "const uint64_t rom_digest = " << hex64(digest) << ";\n\n"
           << "void register_build_microcode() {\n"
           << "    static VE64::ScopedTestMicrocodeRows rows;\n";
    for (const test_support::SyntheticMicrocode& m : cartridge.microcode) {
        source << "    rows.add({\"" << m.label << "\", VE64::GBIUCode::F3DQMR, true, false, false}, " << m.text_size
               << ", " << hex64(m.text_hash) << ", " << m.data_size << ", " << hex64(m.data_hash) << ");\n";
    }
    source << "}\n} // namespace zorv::app\n";
    source.close();
    return static_cast<bool>(source);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--digest-source") == 0)) {
        std::fprintf(stderr, "usage: %s OUT.z64 [--digest-source FILE.cpp]\n", argv[0]);
        return 2;
    }
    const test_support::SyntheticCartridge cartridge = test_support::build_synthetic_cartridge();
    const uint64_t digest = XXH3_64bits(cartridge.image.data(), cartridge.image.size());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cartridge.image.data()),
              static_cast<std::streamsize>(cartridge.image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    if (argc == 4 && !write_source(argv[3], digest, cartridge)) {
        std::fprintf(stderr, "could not write %s\n", argv[3]);
        return 1;
    }
    std::printf("%016" PRIX64 "\n", digest);
    return 0;
}
