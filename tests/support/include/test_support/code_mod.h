// A code mod built by a test or by the package writer: one relocatable section of MIPS
// words at 0x81000000, its symbol file, and the folder form a mod is scanned from
// (manifest, symbols, binary). It needs nothing of a test framework: a symbol file that
// cannot be written throws, which fails the test or the writer that asked for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "V64Ivivid/mod_symbols.h"

namespace test_support {

// Writes word big-endian at byte offset at, growing bytes as needed.
inline void put_be(std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
    if (bytes.size() < at + 4) {
        bytes.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
}

// A mod's code: one section at 0x81000000 with the given functions (their words in
// order from offset 0), size 0x100 and bss 0x20 unless changed.
struct ModCode {
    V64Ivivid::Context context;
    std::vector<uint8_t> binary;

    explicit ModCode(const std::vector<std::vector<uint32_t>>& functions) {
        V64Ivivid::Section section;
        section.ram = 0x81000000;
        section.size = 0x100;
        section.bss_size = 0x20;
        section.relocatable = true;
        context.sections.push_back(section);
        context.section_functions.emplace_back();
        uint32_t offset = 0;
        for (size_t i = 0; i < functions.size(); ++i) {
            V64Ivivid::Function func;
            func.vram = section.ram + offset;
            func.rom = offset;
            func.section_index = 0;
            func.name = "f" + std::to_string(i);
            for (const uint32_t word : functions[i]) {
                put_be(binary, offset, word);
                func.words.push_back(0);
                offset += 4;
            }
            context.section_functions[0].push_back(i);
            context.functions.push_back(func);
        }
        binary.resize(0x100);
    }
    // The jal at word 2 of function func goes to import or event symbol.
    void link_call(size_t func, uint16_t target_section, uint32_t symbol) {
        context.sections[0].relocs.push_back(
            {context.functions[func].vram + 8, 0, symbol, target_section, V64Ivivid::R_MIPS_26, true});
    }
    std::string symbols() const {
        const std::vector<uint8_t> bytes = V64Ivivid::symbols_to_bin_v1(context);
        if (bytes.empty()) {
            throw std::runtime_error("the mod's symbol file could not be written");
        }
        return {bytes.begin(), bytes.end()};
    }
};

// The manifest of a mod of the test game "quillmoor", with extra fields merged in.
inline std::string code_mod_manifest(const std::string& id, const nlohmann::json& extra) {
    nlohmann::json manifest = {{"game_id", "quillmoor"}, {"id", id},         {"display_name", "Mod " + id},
                               {"version", "1.0.0"},     {"authors", {"a"}}, {"minimum_recomp_version", "0.0.1"}};
    manifest.update(extra);
    return manifest.dump();
}

// The mod as a folder <mods>/<id> holding its manifest, symbols and binary.
inline void write_code_mod_folder(const std::filesystem::path& mods, const std::string& id, const ModCode& code,
                                  const nlohmann::json& extra = nlohmann::json::object()) {
    const auto folder = mods / id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "mod.json") << code_mod_manifest(id, extra);
    std::ofstream(folder / "mod_syms.bin", std::ios::binary) << code.symbols();
    std::ofstream(folder / "mod_binary.bin", std::ios::binary) << std::string(code.binary.begin(), code.binary.end());
}

} // namespace test_support
