// Writes the packages for the synthetic cartridge into a folder: the code mod, the patch
// mod and the texture pack, the broken packages and the mod that damages the model data,
// each under its file name, and prints one line per package: its file name, id and
// display name, separated by tabs. The cartridge is the one the patches are made against.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "test_support/mod_packages.h"
#include "test_support/synthetic_cartridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> cartridge = test_support::build_synthetic_cartridge().image;
    std::vector<test_support::ModPackage> packages = {test_support::code_mod_package(),
                                                      test_support::patch_mod_package(cartridge),
                                                      test_support::texture_pack_package(),
                                                      test_support::damaged_model_package(cartridge)};
    for (test_support::ModPackage& broken : test_support::broken_packages(cartridge)) {
        packages.push_back(std::move(broken));
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const test_support::ModPackage& package : packages) {
        std::ofstream out(folder / package.file_name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(package.bytes.data()), static_cast<std::streamsize>(package.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", (folder / package.file_name).string().c_str());
            return 1;
        }
        std::printf("%s\t%s\t%s\n", package.file_name.c_str(), package.id.c_str(), package.display_name.c_str());
    }
    return 0;
}
