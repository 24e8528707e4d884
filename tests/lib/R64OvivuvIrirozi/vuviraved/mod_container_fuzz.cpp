// Fuzz entry point for mod containers and manifests. The first byte picks what the
// rest is: even, a zip archive opened as a built-in mod (its manifest, content
// files and thumbnail are read); odd, the text of a "mod.json".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "recomp/mod_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1) != 0) {
        recomp::mods::ModManifest manifest;
        std::string error_param;
        const auto error = recomp::mods::parse_manifest(
            std::span<const char>(reinterpret_cast<const char*>(rest.data()), rest.size()), manifest, error_param);
        if (error == recomp::mods::ModOpenError::Good && manifest.mod_game_ids.size() != 1) {
            __builtin_trap(); // a good manifest names exactly its one game
        }
        return 0;
    }
    recomp::mods::ModOpenError error = recomp::mods::ModOpenError::Good;
    const auto files = recomp::mods::open_zip_memory(rest, error);
    if (error == recomp::mods::ModOpenError::Good) {
        for (const char* name : {"mod.json", "ve64.json", "thumb.png", "mod_syms.bin", "missing"}) {
            bool exists = false;
            const auto bytes = files->read_file(name, exists);
            if (!exists && !bytes.empty()) {
                __builtin_trap(); // a file that was not read yields no bytes
            }
        }
    }
    recomp::mods::ModContext context;
    context.register_game("quillmoor");
    context.register_embedded_mod("fuzzed", rest);
    const auto errors = context.scan_mod_folder({});
    if (errors.size() + context.num_opened_mods() != 1) {
        __builtin_trap(); // the one mod either opens or is reported
    }
    return 0;
}
