// The code loader's steps of a mod load. This build does not place or link mod code
// yet: the first step refuses every code mod, so no later step is reached with one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "recomp/mod_context.h"

namespace recomp::mods {

namespace {
// Why a code mod of this build cannot be loaded although it opened.
constexpr const char* no_code_loading = "mod code is not supported by this build";
} // namespace

std::string error_to_string(CodeModLoadError error) {
    switch (error) {
    case CodeModLoadError::Good:
        return "Good";
    case CodeModLoadError::CodeInternalError:
        return "Code mod loading internal error";
    case CodeModLoadError::SymbolFileWithoutBinary:
        return "Mod has a symbol file but no binary file";
    case CodeModLoadError::BinaryWithoutSymbolFile:
        return "Mod has a binary file but no symbol file";
    case CodeModLoadError::SymbolFileParseFailed:
        return "Failed to parse mod symbol file";
    case CodeModLoadError::DependencyNotInManifest:
        return "Dependency is present in mod symbols but not in the manifest";
    case CodeModLoadError::OfflineLibraryLoadFailed:
        return "Failed to load offline mod library";
    case CodeModLoadError::NativeLibraryLoadFailed:
        return "Failed to load mod library";
    case CodeModLoadError::NativeExportNotFound:
        return "Failed to find native export";
    case CodeModLoadError::RecompileFailed:
        return "Failed to recompile mod";
    case CodeModLoadError::ReferenceSymbolMissing:
        return "Reference symbol does not exist";
    case CodeModLoadError::ImportNotFound:
        return "Imported function not found";
    case CodeModLoadError::CallbackEventNotFound:
        return "Event for callback not found";
    case CodeModLoadError::ReplacedFunctionMissing:
        return "Function to be replaced does not exist";
    case CodeModLoadError::HooksUnavailable:
        return "Function hooks are currently unavailable in this project";
    case CodeModLoadError::HookedFunctionMissing:
        return "Function to be hooked does not exist";
    case CodeModLoadError::FunctionNotHookable:
        return "Function is not hookable";
    case CodeModLoadError::ReplacementFunctionNotFound:
        return "Failed to find replacement function";
    case CodeModLoadError::BasePatchedReplaced:
        return "Attempted to replace a function that's been patched by the base recomp";
    case CodeModLoadError::OtherModConflict:
        return "Conflicts with other mod";
    case CodeModLoadError::DuplicateExports:
        return "Duplicate exports in mod";
    case CodeModLoadError::OfflineModHooked:
        return "Offline recompiled mod has a function hooked by another mod";
    case CodeModLoadError::ApiVersionMissing:
        return "Mod DLL does not specify an API version";
    case CodeModLoadError::ApiVersionUnsupported:
        return "Mod DLL has an unsupported API version";
    }
    return "Unknown code mod loading error " + std::to_string(static_cast<uint32_t>(error));
}

void ModContext::restore_function(recomp_func_ptr func, const PatchData& patch) {
    const auto start = reinterpret_cast<uintptr_t>(func);
    const auto page = static_cast<uintptr_t>(getpagesize());
    const uintptr_t first = start & ~(page - 1);
    const size_t length = ((start + patch.replaced_bytes.size() + page - 1) & ~(page - 1)) - first;
    void* pages = reinterpret_cast<void*>(first);
    if (mprotect(pages, length, PROT_READ | PROT_WRITE) != 0) {
        std::fprintf(stderr, "Failed to make a replaced function writable to restore it\n");
        return;
    }
    std::memcpy(reinterpret_cast<void*>(start), patch.replaced_bytes.data(), patch.replaced_bytes.size());
    if (mprotect(pages, length, PROT_READ | PROT_EXEC) != 0) {
        std::fprintf(stderr, "Failed to make a restored function executable again\n");
    }
}

CodeModLoadError ModContext::init_mod_code(uint8_t*, const std::unordered_map<uint32_t, uint16_t>&, ModHandle&, int32_t,
                                           bool, uint32_t& ram_used, std::string& error_param) {
    ram_used = 0;
    error_param = no_code_loading;
    return CodeModLoadError::CodeInternalError;
}

CodeModLoadError ModContext::load_mod_code(uint8_t*, ModHandle&, uint32_t, std::string& error_param) {
    error_param = no_code_loading;
    return CodeModLoadError::CodeInternalError;
}

CodeModLoadError
ModContext::resolve_code_dependencies(ModHandle&, size_t,
                                      const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>&,
                                      std::string& error_param) {
    error_param = no_code_loading;
    return CodeModLoadError::CodeInternalError;
}

std::vector<ModLoadErrorDetails> ModContext::regenerate_with_hooks(
    const std::vector<std::pair<HookDefinition, size_t>>&, const std::unordered_map<uint32_t, uint16_t>&,
    const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>&, std::span<const uint8_t>) {
    return {{"", error_to_string(ModLoadError::FailedToLoadModCode),
             error_to_string(CodeModLoadError::CodeInternalError) + ":" + no_code_loading}};
}

} // namespace recomp::mods
