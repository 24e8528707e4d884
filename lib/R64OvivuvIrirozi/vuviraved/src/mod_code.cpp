// The code loader's steps of a mod load: placing a mod's sections in console memory,
// making its native code (recompiled at load time, or prebuilt in a library beside
// the mod), linking it against the game, other mods and native libraries, writing
// replacements over game functions and regenerating hooked game functions.
//
// Everything a symbol file, binary, manifest or library gives is mod input: every
// index and range is checked before it is used, and a refused mod writes nothing
// outside the console memory its own code would occupy.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "LiveRecomp/live_generator.h"
#include "V64Ivivid/mod_symbols.h"
#include "recomp/mod_context.h"
#include "recomp/mod_hooks.h"
#include "recomp/mods.h"
#include "recomp/rdram.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/message_queues.h"

namespace recomp::mods {

// Every listed case returns, so the line after the switch is reached just for a value without a
// case, which is shown by its number. Leaving out a default label lets the compiler warn when a
// new enumerator has no text here.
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

// ---- Writing code bytes ----------------------------------------------------------

namespace {

// The jump needs 13 bytes: 2 for the movabs opcode, 8 for the address and 3 for the indirect jmp.
// The other 3 are padding. Saved bytes and written jumps share this size, so putting the saved
// bytes back covers exactly what the jump overwrote.
constexpr size_t jump_size = 16;
using CodeBytes = std::array<uint8_t, jump_size>;

// Writes bytes over native code. The pages stay executable throughout: they may hold
// other code, the loader's own included, that must keep running meanwhile.
bool write_code(void* target, const uint8_t* bytes, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(target);
    const auto page = static_cast<uintptr_t>(getpagesize());
    // mprotect works on whole pages, so the range is widened to page borders. With 4096-byte
    // pages, 16 bytes at 0x1FF8 touch two pages: first is 0x1000, the end 0x2008 rounds up to
    // 0x3000, and length is 0x2000.
    const uintptr_t first = start & ~(page - 1);
    const size_t length = ((start + size + page - 1) & ~(page - 1)) - first;
    void* pages = reinterpret_cast<void*>(first);
    if (mprotect(pages, length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        return false;
    }
    std::memcpy(target, bytes, size);
    // Takes write access away again, leaving the pages readable and executable.
    return mprotect(pages, length, PROT_READ | PROT_EXEC) == 0;
}

// Has to run before patch_func on the same function. Afterwards it would return the jump, and the
// original code could no longer be put back.
CodeBytes read_code(recomp_func_ptr func) {
    CodeBytes bytes{};
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(func), bytes.size());
    return bytes;
}

// movabs r11, target; jmp r11 (r11 is free at a function's entry); int3 padding.
CodeBytes jump_to(recomp_func_ptr target) {
    CodeBytes bytes;
    bytes.fill(0xCC);
    bytes[0] = 0x49;
    bytes[1] = 0xBB;
    const auto address = reinterpret_cast<uint64_t>(target);
    // The address is copied in host byte order, which on x86-64 is the little-endian form movabs
    // expects: 0x1122334455667788 fills bytes 2 to 9 as 88 77 66 55 44 33 22 11.
    std::memcpy(bytes.data() + 2, &address, sizeof address);
    bytes[10] = 0x41;
    bytes[11] = 0xFF;
    bytes[12] = 0xE3;
    return bytes;
}

// Overwrites the first 16 bytes of func, so each later call of it, from whatever place, lands in
// the replacement. The old body cannot be called meanwhile; unpatch_func with the bytes from
// read_code undoes this.
bool patch_func(recomp_func_ptr func, const GenericFunction& replacement) {
    const CodeBytes jump = jump_to(std::get<recomp_func_ptr>(replacement));
    return write_code(reinterpret_cast<void*>(func), jump.data(), jump.size());
}

bool unpatch_func(recomp_func_ptr func, const CodeBytes& bytes) {
    return write_code(reinterpret_cast<void*>(func), bytes.data(), bytes.size());
}

// No leading zeros and no prefix: 0x1F becomes "1f", while hex8 below gives "0000001f". Callers
// add the "0x" themselves.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Section 0x1000 and function 0x80001234 give "section: 0x1000 func: 0x80001234". Both replacement
// and hook errors use this form.
std::string place_text(uint32_t section_rom, uint32_t function_vram) {
    return "section: 0x" + hex(section_rom) + " func: 0x" + hex8(function_vram);
}

// The runtime's coprocessor-0 entry points in the form generated code calls them.
void cop0_write_entry(recomp_context* ctx, int32_t value) { cop0_status_write(ctx, static_cast<uint32_t>(value)); }
int32_t cop0_read_entry(recomp_context* ctx) { return static_cast<int32_t>(cop0_status_read(ctx)); }
void pause_self_entry(uint8_t* rdram) { zaduzudavov::pause_self(rdram); }

// The one set of runtime entry points that both kinds of code handle receive. Mod code passes its
// own base_event_index, and regenerated game code passes 0.
ModCodeHandleInputs runtime_inputs(uint32_t base_event_index) {
    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.recomp_trigger_event = recomp_trigger_event;
    inputs.get_function = get_function;
    inputs.cop0_status_write = cop0_write_entry;
    inputs.cop0_status_read = cop0_read_entry;
    inputs.switch_error = switch_error;
    inputs.do_break = do_break;
    inputs.reference_section_addresses = overlays::get_section_addresses();
    return inputs;
}

// The game function a reference-symbol call names.
CodeModLoadError find_reference(uint16_t section, uint32_t offset, recomp_func_ptr& out, std::string& error_param) {
    // Both handle classes link their calls into the game through this lookup, so a missing game
    // function gives the same error and text for live and prebuilt mods.
    out = overlays::get_func_by_section_index_function_offset(section, offset);
    if (out == nullptr) {
        error_param = "section: " + hex(section) + " func offset: 0x" + hex(offset);
        return CodeModLoadError::ReferenceSymbolMissing;
    }
    return CodeModLoadError::Good;
}

// ---- Code handles ------------------------------------------------------------------

// Mod code recompiled now from its MIPS code, or a regeneration of game functions.
class LiveRecompilerCodeHandle final : public ModCodeHandle {
public:
    // Compiles every function of the context in index order and stops at the first that fails. A
    // constructor has no result to return, so failure shows as good() being false, and a caller
    // must test that before using the handle. The hook maps go from a function's index in the
    // context to its hook slot.
    LiveRecompilerCodeHandle(const V64Ivivid::Context& context, const ModCodeHandleInputs& inputs,
                             std::unordered_map<size_t, size_t>&& entry_hooks,
                             std::unordered_map<size_t, size_t>&& return_hooks, std::vector<size_t>&& section_indices,
                             bool regenerated)
        : base_event_index(inputs.base_event_index) {
        // Mod code gets its own table of section addresses, zeroed at first. It must exist before
        // the generator is set up, because the generator is given its pointer; the real addresses
        // arrive later through set_local_section_address. Regenerated game code needs no table of
        // its own.
        if (!regenerated) {
            section_addresses = std::make_unique<int32_t[]>(context.sections.size());
        }
        V64Ivivid::LiveGeneratorInputs generator_inputs;
        generator_inputs.base_event_index = inputs.base_event_index;
        generator_inputs.cop0_status_write = inputs.cop0_status_write;
        generator_inputs.cop0_status_read = inputs.cop0_status_read;
        generator_inputs.switch_error = inputs.switch_error;
        generator_inputs.do_break = inputs.do_break;
        generator_inputs.get_function = inputs.get_function;
        generator_inputs.trigger_event = inputs.recomp_trigger_event;
        generator_inputs.pause_self = pause_self_entry;
        generator_inputs.run_hook = run_hook;
        generator_inputs.reference_section_addresses = inputs.reference_section_addresses;
        // Regenerated functions still belong to the game's sections, so for them the local table
        // is the game's own one. A mod's sections are found through the table allocated above.
        generator_inputs.local_section_addresses =
            regenerated ? inputs.reference_section_addresses : section_addresses.get();
        generator_inputs.entry_hooks = std::move(entry_hooks);
        generator_inputs.return_hooks = std::move(return_hooks);
        // For regenerated code, entry i is the game's section index of the context's section i,
        // which leads from the small context back to the game's address table. Mods pass an empty
        // list.
        generator_inputs.section_remap = std::move(section_indices);

        V64Ivivid::LiveGenerator generator(context.functions.size(), generator_inputs);
        // The recompile call wants a stream to write to, and nothing reads what ends up in this
        // one.
        std::ostringstream discarded;
        for (size_t i = 0; i < context.functions.size(); ++i) {
            if (!V64Ivivid::recompile_function_live(generator, context, i, discarded, {}, true)) {
                return;
            }
        }
        output = generator.finish();
        // The count is compared too, so that get_function_handle can index output.functions with
        // any function index of the context.
        is_good = output.good && output.functions.size() == context.functions.size();
    }

    bool good() override { return is_good; }
    // There is no library that could state a version, so this gives the value that
    // validate_api_version accepts.
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(size_t import_index, GenericFunction func) override {
        output.populate_import_symbol_jumps(import_index, std::get<recomp_func_ptr>(func));
    }
    // Goes through the jumps that the generator left open and points each at its game function. It
    // stops at the first missing one, with the earlier jumps already set, so after an error the
    // code must not be run.
    CodeModLoadError populate_reference_symbols(const V64Ivivid::Context&, std::string& error_param) override {
        for (size_t i = 0; i < output.num_reference_symbol_jumps(); ++i) {
            const V64Ivivid::ReferenceJumpDetails details = output.get_reference_symbol_jump_details(i);
            recomp_func_ptr func = nullptr;
            if (const CodeModLoadError error =
                    find_reference(details.section, details.section_offset, func, error_param);
                error != CodeModLoadError::Good) {
                return error;
            }
            output.set_reference_symbol_jump(i, func);
        }
        return CodeModLoadError::Good;
    }
    uint32_t get_base_event_index() override { return base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override {
        // A regenerated handle has no table of its own and reads the game's, which must not be
        // changed from here, so the call does nothing for it.
        if (section_addresses) {
            section_addresses[section_index] = address;
        }
    }
    GenericFunction get_function_handle(size_t function_index) override { return output.functions[function_index]; }

private:
    uint32_t base_event_index = 0;
    // Function pointers from get_function_handle lead into code that goes away with this handle.
    // Whatever jumps there has to be undone first, as regenerate_with_hooks does with
    // restore_regenerated_jumps before it resets a handle.
    V64Ivivid::LiveGeneratorOutput output;
    bool is_good = false;
    std::unique_ptr<int32_t[]> section_addresses;
};

// Prebuilt native code of an ".offline.nrm" mod, from the library beside it.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    // Opens the library, finds a symbol for each function of the context, then finds the variables
    // through which the prebuilt code reaches the runtime and fills them in. is_good is set as the
    // last step, so a return on the way leaves the handle marked as bad.
    DynamicLibraryCodeHandle(const std::filesystem::path& path, const V64Ivivid::Context& context,
                             const ModCodeHandleInputs& inputs)
        : library(path) {
        if (!library.good()) {
            return;
        }
        functions.resize(context.functions.size());
        for (size_t i = 0; i < context.functions.size(); ++i) {
            const std::string& name = context.functions[i].name;
            // A function without a name is looked up by its index: function 7 is expected as
            // "mod_func_7".
            const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
            functions[i] = reinterpret_cast<recomp_func_ptr>(library.get_symbol(symbol.c_str()));
            if (functions[i] == nullptr) {
                return;
            }
        }
        // Looks a variable up and stores its address in out, with the pointer type taken from the
        // member that is passed in. The library must therefore define each name with the type
        // declared for that member; dlsym cannot check it.
        const auto variable = [&](const char* name, auto*& out) {
            out = static_cast<std::remove_reference_t<decltype(out)>>(library.get_symbol(name));
            return out != nullptr;
        };
        bool all = true;
        all &= variable("imported_funcs", imported_funcs);
        all &= variable("reference_symbol_funcs", reference_symbol_funcs);
        all &= variable("base_event_index", base_event_index);
        all &= variable("recomp_trigger_event", trigger_event);
        all &= variable("get_function", get_function_slot);
        all &= variable("cop0_status_write", cop0_write);
        all &= variable("cop0_status_read", cop0_read);
        all &= variable("switch_error", switch_error_slot);
        all &= variable("do_break", do_break_slot);
        all &= variable("reference_section_addresses", reference_section_addresses);
        all &= variable("section_addresses", section_addresses);
        // The variables are written after all of them were found, so a library that lacks one is
        // refused before anything is stored in it.
        if (!all) {
            return;
        }
        *base_event_index = inputs.base_event_index;
        *trigger_event = inputs.recomp_trigger_event;
        *get_function_slot = inputs.get_function;
        *cop0_write = inputs.cop0_status_write;
        *cop0_read = inputs.cop0_status_read;
        *switch_error_slot = inputs.switch_error;
        *do_break_slot = inputs.do_break;
        *reference_section_addresses = inputs.reference_section_addresses;
        is_good = true;
    }

    bool good() override { return library.good() && is_good; }
    uint32_t get_api_version() override { return library.get_api_version(); }
    // Writes straight into the library's own array. Position i belongs to import symbol i of the
    // context, the numbering resolve_code_dependencies uses.
    void set_imported_function(size_t import_index, GenericFunction func) override {
        imported_funcs[import_index] = std::get<recomp_func_ptr>(func);
    }
    CodeModLoadError populate_reference_symbols(const V64Ivivid::Context& context, std::string& error_param) override {
        // The slot number is the count of matching relocations met so far, going by section and
        // then by relocation. If a section has a game call, a data word and another game call, the
        // calls get slots 0 and 1. The library must number its slots in this same order, so
        // changing the walk or the filter would link calls to wrong functions.
        size_t next = 0;
        for (const V64Ivivid::Section& section : context.sections) {
            for (const V64Ivivid::Reloc& reloc : section.relocs) {
                // Keeps jump relocations (R_MIPS_26) that target the game. Calls to imports are
                // linked through set_imported_function, and events go through the trigger
                // function, so neither takes a slot here.
                if (reloc.type != V64Ivivid::R_MIPS_26 || !reloc.reference ||
                    reloc.target_section == V64Ivivid::EventSection ||
                    reloc.target_section == V64Ivivid::ImportSection) {
                    continue;
                }
                recomp_func_ptr func = nullptr;
                if (const CodeModLoadError error =
                        find_reference(reloc.target_section, reloc.target_section_offset, func, error_param);
                    error != CodeModLoadError::Good) {
                    return error;
                }
                reference_symbol_funcs[next++] = func;
            }
        }
        return CodeModLoadError::Good;
    }
    // Reads the value back from the library's variable. The pointer stays null when the
    // constructor returned early, so this needs a handle whose good() is true.
    uint32_t get_base_event_index() override { return *base_event_index; }
    void set_local_section_address(size_t section_index, int32_t address) override {
        section_addresses[section_index] = address;
    }
    GenericFunction get_function_handle(size_t function_index) override { return functions[function_index]; }

private:
    bool is_good = false;
    // Unloaded when the handle is destroyed. The function and variable pointers below lead into it
    // and must not be used after that.
    DynamicLibrary library;
    std::vector<recomp_func_ptr> functions;
    recomp_func_ptr* imported_funcs = nullptr;
    recomp_func_ptr* reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    decltype(ModCodeHandleInputs::recomp_trigger_event)* trigger_event = nullptr;
    decltype(ModCodeHandleInputs::get_function)* get_function_slot = nullptr;
    decltype(ModCodeHandleInputs::cop0_status_write)* cop0_write = nullptr;
    decltype(ModCodeHandleInputs::cop0_status_read)* cop0_read = nullptr;
    decltype(ModCodeHandleInputs::switch_error)* switch_error_slot = nullptr;
    decltype(ModCodeHandleInputs::do_break)* do_break_slot = nullptr;
    const int32_t** reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
};

} // namespace

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // RTLD_NOW makes a library with unresolved functions fail here instead of at some later call.
    // RTLD_LOCAL keeps its symbols out of the lookups of other libraries, which matters because
    // each prebuilt mod defines the same names, such as imported_funcs.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return;
    }
    // The version is a variable in the library, not a function. Without it api_version keeps its
    // initial value, which validate_api_version can report as a missing version.
    if (const auto* version = static_cast<const uint32_t*>(dlsym(handle, "recomp_api_version")); version != nullptr) {
        api_version = *version;
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

// Gives null both for a library that did not open and for a name it does not define, so callers
// need a single test.
void* DynamicLibrary::get_symbol(const char* name) const { return handle != nullptr ? dlsym(handle, name) : nullptr; }

// error_param is filled in for an unsupported version alone: version 2 gives "2", while a missing
// version leaves the string as it was. Callers use this to decide whether to add ":2" after the
// library's name.
CodeModLoadError validate_api_version(uint32_t api_version, std::string& error_param) {
    if (api_version == 1) {
        return CodeModLoadError::Good;
    }
    if (api_version == DynamicLibrary::no_api_version) {
        return CodeModLoadError::ApiVersionMissing;
    }
    error_param = std::to_string(api_version);
    return CodeModLoadError::ApiVersionUnsupported;
}

// ---- Per-mod tables -----------------------------------------------------------------

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& library, std::string& error_param) {
    const std::string file_name = library.name + ".so";
    // One plain file name, so that a library can only come from the mod's folder.
    const std::filesystem::path name_path(library.name);
    // The filename comparison refuses names with a folder part, such as "a/b" or "../b". "." and
    // ".." equal their own filename and would pass it, so they are tested by name. A zero byte
    // would end the path early when it reaches dlopen as a C string.
    const bool plain = !library.name.empty() && name_path.filename() == name_path && library.name != "." &&
                       library.name != ".." && library.name.find('/') == std::string::npos &&
                       library.name.find('\0') == std::string::npos;
    if (!plain) {
        error_param = file_name;
        return CodeModLoadError::NativeLibraryLoadFailed;
    }
    const std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    // The list in the mod's handle owns the library and keeps it open, because the export pointers
    // stored below lead into it.
    auto& opened = native_libraries.emplace_back(std::make_unique<DynamicLibrary>(path));
    if (!opened->good()) {
        error_param = file_name;
        return CodeModLoadError::NativeLibraryLoadFailed;
    }
    if (const CodeModLoadError error = validate_api_version(opened->get_api_version(), error_param);
        error != CodeModLoadError::Good) {
        // For a library named foo this gives "foo.so:2" when version 2 is unsupported, and
        // "foo.so" when the library states no version.
        error_param = error_param.empty() ? file_name : file_name + ":" + error_param;
        return error;
    }
    for (const std::string& name : library.exports) {
        // All native libraries of a mod share one export table, and importers ask by name alone,
        // so a second export of the same name could not be told from the first and is refused.
        if (native_library_exports.contains(name)) {
            error_param = name;
            return CodeModLoadError::DuplicateExports;
        }
        void* symbol = opened->get_symbol(name.c_str());
        if (symbol == nullptr) {
            error_param = library.name + ":" + name;
            return CodeModLoadError::NativeExportNotFound;
        }
        native_library_exports.emplace(name, reinterpret_cast<recomp_func_ptr>(symbol));
    }
    return CodeModLoadError::Good;
}

// Maps export names to function indices. The indices are used unchecked, so init_mod_code calls
// this after it has tested them. When two exports share a name, emplace keeps the first.
void ModHandle::populate_exports() {
    for (const size_t index : recompiler_context->exported_funcs) {
        exports_by_name.emplace(recompiler_context->functions[index].name, index);
    }
}

// Maps event names to the mod's own event numbers, counted from 0. get_global_event_index turns
// such a number into a global one.
void ModHandle::populate_events() {
    for (size_t i = 0; i < recompiler_context->event_symbols.size(); ++i) {
        events_by_name.emplace(recompiler_context->event_symbols[i].base.name, i);
    }
}

// Looks among the mod's recompiled functions first and then among its native libraries, so on a
// shared name the mod's own code wins. Recompiled exports need code_handle, so load_mod_code must
// have run for this mod before others can import from it. out is left alone when nothing is found.
bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    if (const auto found = exports_by_name.find(name); found != exports_by_name.end() && code_handle) {
        out = code_handle->get_function_handle(found->second);
        return true;
    }
    if (const auto found = native_library_exports.find(name); found != native_library_exports.end()) {
        out = found->second;
        return true;
    }
    return false;
}

bool ModHandle::get_global_event_index(const std::string& name, size_t& out) const {
    const auto found = events_by_name.find(name);
    if (found == events_by_name.end() || !code_handle) {
        return false;
    }
    // Event 2 of a mod whose base index is 10 has the global index 12.
    out = found->second + code_handle->get_base_event_index();
    return true;
}

// ---- Restoring -------------------------------------------------------------------------

void ModContext::restore_function(recomp_func_ptr func, const PatchData& patch) {
    if (!unpatch_func(func, patch.replaced_bytes)) {
        std::fprintf(stderr, "Failed to restore a replaced function\n");
    }
}

void ModContext::restore_regenerated_jumps() {
    // Undone from last to first. Each entry holds the bytes read just before its own jump was
    // written, so if a function was patched twice, its first entry has the original code and must
    // be the last to be put back.
    for (auto it = regenerated_jumps.rbegin(); it != regenerated_jumps.rend(); ++it) {
        if (!unpatch_func(it->first, it->second)) {
            std::fprintf(stderr, "Failed to restore a regenerated function\n");
        }
    }
    regenerated_jumps.clear();
}

// ---- Placement -----------------------------------------------------------------------

namespace {

constexpr uint64_t console_start = 0x80000000;
constexpr uint64_t console_end = console_start + rdram_accessible_size;

// Turns a console address into an index into rdram: 0x80001000 gives 0x1000. An address below
// console_start would wrap to a huge index, so callers pass addresses that were range-checked
// before.
size_t rdram_offset(uint64_t address) { return static_cast<size_t>(address - console_start); }

} // namespace

// Parses the mod, checks its indices, fills its name tables, chooses an address for every section,
// and then copies and relocates them. Each failing return comes before the first write to rdram.
// The results for later steps are section_load_addresses, the hook slots, the event count and
// ram_used.
CodeModLoadError ModContext::init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                           ModHandle& mod, int32_t load_address, bool hooks_available,
                                           uint32_t& ram_used, std::string& error_param) {
    ram_used = 0;
    bool symbols_exist = false;
    bool binary_exists = false;
    const std::vector<char> symbols = mod.manifest.file_handle->read_file("mod_syms.bin", symbols_exist);
    const std::vector<char> binary_chars = mod.manifest.file_handle->read_file("mod_binary.bin", binary_exists);
    if (!binary_exists) {
        return symbols_exist ? CodeModLoadError::SymbolFileWithoutBinary : CodeModLoadError::BinaryWithoutSymbolFile;
    }
    if (!symbols_exist) {
        return CodeModLoadError::BinaryWithoutSymbolFile;
    }
    const std::span<const uint8_t> binary(reinterpret_cast<const uint8_t*>(binary_chars.data()), binary_chars.size());
    const std::span<const uint8_t> symbol_bytes(reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size());
    V64Ivivid::Context& context = *mod.recompiler_context;
    // Starts from an empty context, so nothing from an earlier load of the same mod mixes with
    // what is parsed now.
    context = V64Ivivid::Context{};
    if (V64Ivivid::parse_mod_symbols(symbol_bytes, binary, section_map, context) != V64Ivivid::ModSymbolsResult::Good) {
        return CodeModLoadError::SymbolFileParseFailed;
    }
    if (!hooks_available && !context.hooks.empty()) {
        return CodeModLoadError::HooksUnavailable;
    }
    context.all_reference_sections_relocatable = true;
    context.skip_jal_addend_check = true;

    // Indices the linker follows later: refused here, before anything is written.
    const size_t num_functions = context.functions.size();
    // Builds the error for an index out of range: a bad fourth callback gives "callback 3".
    const auto bad_index = [&](const std::string& what, size_t index) {
        error_param = what + " " + std::to_string(index);
        return CodeModLoadError::SymbolFileParseFailed;
    };
    for (size_t i = 0; i < num_functions; ++i) {
        if (context.functions[i].section_index >= context.sections.size()) {
            return bad_index("section of function", i);
        }
    }
    for (size_t i = 0; i < context.replacements.size(); ++i) {
        if (context.replacements[i].func_index >= num_functions) {
            return bad_index("function of replacement", i);
        }
    }
    for (size_t i = 0; i < context.hooks.size(); ++i) {
        if (context.hooks[i].func_index >= num_functions) {
            return bad_index("function of hook", i);
        }
    }
    for (size_t i = 0; i < context.callbacks.size(); ++i) {
        const V64Ivivid::Callback& callback = context.callbacks[i];
        // The order of the tests matters: dependency_event_index is checked before it is used to
        // read from dependency_events on the next lines.
        if (callback.function_index >= num_functions ||
            callback.dependency_event_index >= context.dependency_events.size() ||
            context.dependency_events[callback.dependency_event_index].dependency_index >=
                context.dependencies.size()) {
            return bad_index("callback", i);
        }
    }
    for (size_t i = 0; i < context.import_symbols.size(); ++i) {
        if (context.import_symbols[i].dependency_index >= context.dependencies.size()) {
            return bad_index("import", i);
        }
    }
    for (const size_t index : context.exported_funcs) {
        if (index >= num_functions) {
            return bad_index("export", index);
        }
    }

    // populate_exports and populate_events do not overwrite names that are present, so entries
    // from an earlier load would win over the new ones if they were not cleared.
    mod.exports_by_name.clear();
    mod.events_by_name.clear();
    mod.populate_exports();
    mod.populate_events();

    for (const std::string& dependency : context.dependencies) {
        // "*" stands for the program's own exports and events and "." for the mod itself, as
        // resolve_code_dependencies treats them, so neither needs an entry in the manifest.
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.contains(dependency)) {
            error_param = dependency;
            return CodeModLoadError::DependencyNotInManifest;
        }
    }

    // Where every section goes, checked whole before the first byte is written.
    std::vector<uint32_t> load_addresses(context.sections.size());
    // The address is a negative int32_t from 0x80000000 up. Going through uint32_t keeps
    // 0x80400000 as it is; a direct conversion to 64 bits would give 0xFFFFFFFF80400000 and fail
    // the range check.
    uint64_t cursor = static_cast<uint32_t>(load_address);
    const uint64_t start = cursor;
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const V64Ivivid::Section& section = context.sections[i];
        // A section with a fixed address stays at its linked address. It takes no room at the
        // cursor, its bss is not counted, and the copy loop below leaves it out. Sums are made in
        // 64 bits, so a huge size cannot wrap back into the valid range.
        const uint64_t address = section.fixed_address ? section.ram : cursor;
        const uint64_t extent = section.fixed_address ? section.size : uint64_t{section.size} + section.bss_size;
        if (address < console_start || address + extent > console_end) {
            error_param = "section " + std::to_string(i) + " lies outside console memory";
            return CodeModLoadError::CodeInternalError;
        }
        if (uint64_t{section.rom} + section.size > binary.size()) {
            error_param = "section " + std::to_string(i) + " lies outside the binary";
            return CodeModLoadError::SymbolFileParseFailed;
        }
        for (const V64Ivivid::Reloc& reloc : section.relocs) {
            // Just these relocations, data words that hold an address inside the mod, are applied
            // in memory further down, so they are the ones whose place and target are checked
            // here.
            if (reloc.type != V64Ivivid::R_MIPS_32 || reloc.reference) {
                continue;
            }
            const uint64_t offset = uint64_t{reloc.address} - section.ram;
            // The test against section.ram is not covered by the size test. For an address 4 bytes
            // below the section, offset wraps to the top of the 64-bit range, and offset + 4 wraps
            // on to 0, which would pass. Offsets must be multiples of 4 because the word is later
            // patched as one aligned value.
            if (reloc.target_section >= context.sections.size() || reloc.address < section.ram ||
                offset + 4 > section.size || (offset % 4) != 0) {
                error_param = "relocation in section " + std::to_string(i);
                return CodeModLoadError::SymbolFileParseFailed;
            }
        }
        load_addresses[i] = static_cast<uint32_t>(address);
        if (!section.fixed_address) {
            // Rounds up to 16 bytes and leaves a gap of 1024. From 0x80400000 with an extent of
            // 0x123, the next section starts at 0x80400130 + 0x400 = 0x80400530.
            cursor = ((cursor + extent + 15) & ~uint64_t{15}) + 1024;
        }
    }
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const V64Ivivid::Section& section = context.sections[i];
        if (section.fixed_address) {
            continue;
        }
        const size_t base = rdram_offset(load_addresses[i]);
        for (uint32_t b = 0; b < section.size; ++b) {
            // rdram holds each 32-bit console word in host byte order, so on a little-endian host
            // the bytes of a word are reversed. The ^ 3 finds a byte's place: console offset
            // 0x1000 is stored at 0x1003, and 0x1003 at 0x1000.
            rdram[(base + b) ^ 3] = binary[section.rom + b];
        }
        // Bss has no bytes in the binary, and the memory may still hold something from before, so
        // it is zeroed explicitly.
        for (uint32_t b = 0; b < section.bss_size; ++b) {
            rdram[(base + section.size + b) ^ 3] = 0;
        }
    }
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const V64Ivivid::Section& section = context.sections[i];
        for (const V64Ivivid::Reloc& reloc : section.relocs) {
            if (reloc.type != V64Ivivid::R_MIPS_32 || reloc.reference) {
                continue;
            }
            const V64Ivivid::Section& target = context.sections[reloc.target_section];
            // The distance the target section moved, modulo 2^32. A target linked at 0x80800000
            // and loaded at 0x80400000 gives 0xFFC00000; adding that to a word of 0x80800010 wraps
            // to 0x80400010, the same spot in the loaded section.
            const uint32_t delta = load_addresses[reloc.target_section] - target.ram;
            uint8_t* word = rdram + rdram_offset(load_addresses[i] + uint64_t{reloc.address - section.ram});
            uint32_t value = 0;
            // A whole word is already in host order, so it is read and written without the ^ 3
            // that single bytes need. This holds for addresses that are a multiple of 4.
            std::memcpy(&value, word, sizeof value);
            value += delta;
            std::memcpy(word, &value, sizeof value);
        }
    }
    // Needed by load_mod_code to register functions by address and by resolve_code_dependencies to
    // tell the native code where its sections are.
    mod.section_load_addresses = std::move(load_addresses);
    // Includes the rounding and the gap after the last placed section, so another mod can be
    // placed directly at start + ram_used.
    ram_used = static_cast<uint32_t>(cursor - start);
    total_events += context.event_symbols.size();
    for (const V64Ivivid::FunctionHook& hook : context.hooks) {
        const HookDefinition definition{hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0};
        // A new definition gets the next free number, starting at 0. One that another mod already
        // registered keeps its number, so mods that hook the same point of a function share one
        // slot. Bit 0 of the flags separates return hooks from entry hooks.
        hook_slots.emplace(definition, hook_slots.size());
    }
    // binary is a view of a buffer local to this method, so the context takes a copy of its own.
    context.rom.assign(binary.begin(), binary.end());
    return CodeModLoadError::Good;
}

// ---- Native code and linking -----------------------------------------------------------

CodeModLoadError ModContext::load_mod_code(uint8_t*, ModHandle& mod, uint32_t base_event_index,
                                           std::string& error_param) {
    V64Ivivid::Context& context = *mod.recompiler_context;
    // A function a mod replaces carries the hooks of the game function itself.
    std::unordered_map<size_t, size_t> entry_hooks;
    // The slots are compiled into the code further down, so hook_slots must already hold the hooks
    // of all mods. A hook registered after this would be missing from the replacement.
    std::unordered_map<size_t, size_t> return_hooks;
    for (const V64Ivivid::FunctionReplacement& replacement : context.replacements) {
        // Both kinds of hook are looked up for each replaced function. The maps are keyed by the
        // index of the mod's function, since that is the code that will run in place of the
        // game's.
        for (const bool at_return : {false, true}) {
            const auto slot = hook_slots.find({replacement.base_section_vrom, replacement.base_vram, at_return});
            if (slot == hook_slots.end()) {
                continue;
            }
            (at_return ? return_hooks : entry_hooks)[replacement.func_index] = slot->second;
            // Marks the slot as dealt with: its calls are built into the replacement, so the game
            // function does not need regenerating for it.
            processed_hook_slots[slot->second] = true;
        }
    }
    const ModCodeHandleInputs inputs = runtime_inputs(base_event_index);

    // The old code goes before new code is made. For a prebuilt mod this also closes its library
    // first; while that is still open, dlopen on the same path would return the image already
    // loaded.
    mod.code_handle.reset();
    const std::string file_name = mod.manifest.mod_root_path.filename().string();
    if (file_name.ends_with(".offline.nrm")) {
        // Hook calls are put in while code is being generated, and a prebuilt library is past that
        // point, so a hooked replacement in such a mod is an error.
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeModLoadError::OfflineModHooked;
        }
        std::filesystem::path library_path = mod.manifest.mod_root_path;
        // Only the last extension changes: mod.offline.nrm leads to mod.offline.so in the same
        // folder.
        library_path.replace_extension(".so");
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, inputs);
        if (!handle->good()) {
            error_param = library_path.string();
            return CodeModLoadError::OfflineLibraryLoadFailed;
        }
        // A separate, empty string, so that its being filled shows there is a version number to
        // report.
        std::string version;
        if (const CodeModLoadError error = validate_api_version(handle->get_api_version(), version);
            error != CodeModLoadError::Good) {
            const std::string library_name = library_path.filename().string();
            error_param = version.empty() ? library_name : library_name + ":" + version;
            return error;
        }
        mod.code_handle = std::move(handle);
    } else {
        // The empty list and the false mark this as mod code: it has no section remap and gets its
        // own table of section addresses.
        auto handle = std::make_unique<LiveRecompilerCodeHandle>(context, inputs, std::move(entry_hooks),
                                                                 std::move(return_hooks), std::vector<size_t>{}, false);
        if (!handle->good()) {
            error_param.clear();
            return CodeModLoadError::RecompileFailed;
        }
        mod.code_handle = std::move(handle);
    }

    // load_native_library refuses a name that is already in this table, so leftovers of an earlier
    // load would be reported as duplicates.
    mod.native_library_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        if (const CodeModLoadError error = mod.load_native_library(library, error_param);
            error != CodeModLoadError::Good) {
            return error;
        }
    }
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const V64Ivivid::Function& func = context.functions[i];
        if (func.section_index >= context.sections.size()) {
            return CodeModLoadError::SymbolFileParseFailed;
        }
        const V64Ivivid::Section& section = context.sections[func.section_index];
        // Moves the function from its linked address to where its section was loaded. With a
        // section linked at 0x80800000 and loaded at 0x80400000, a function at 0x80800040 is
        // registered at 0x80400040. Unsigned arithmetic also gives the right result when the
        // section moved down.
        const uint32_t address = func.vram - section.ram + mod.section_load_addresses[func.section_index];
        overlays::add_loaded_function(static_cast<int32_t>(address),
                                      std::get<recomp_func_ptr>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// Links a mod whose code is made: game calls, imports, callbacks, hooks, section addresses and
// last the replacements. With that order, an error in an earlier step returns before this mod has
// changed any game function. Mods it imports from need their code_handle by now, because
// get_export_function and get_global_event_index read it.
CodeModLoadError ModContext::resolve_code_dependencies(
    ModHandle& mod, size_t mod_index,
    const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>& base_patched_funcs,
    std::string& error_param) {
    const V64Ivivid::Context& context = *mod.recompiler_context;
    ModCodeHandle& code = *mod.code_handle;
    if (const CodeModLoadError error = code.populate_reference_symbols(context, error_param);
        error != CodeModLoadError::Good) {
        return error;
    }
    const std::vector<std::string>& dependencies = context.dependencies;
    // Null means the mod is not loaded, which is no error by itself: the manifest then decides how
    // the missing dependency is treated.
    const auto loaded_mod = [&](const std::string& id) -> const ModHandle* {
        const auto found = loaded_mods_by_id.find(id);
        return found != loaded_mods_by_id.end() ? &opened_mods[found->second] : nullptr;
    };
    const auto declared = [&](const std::string& id) -> const Dependency* {
        const auto found = mod.manifest.dependencies_by_id.find(id);
        return found != mod.manifest.dependencies_by_id.end() ? &mod.manifest.dependencies[found->second] : nullptr;
    };

    for (size_t i = 0; i < context.import_symbols.size(); ++i) {
        const V64Ivivid::ImportSymbol& import = context.import_symbols[i];
        const std::string& dependency = dependencies[import.dependency_index];
        const std::string& name = import.base.name;
        GenericFunction func = static_cast<recomp_func_ptr>(nullptr);
        bool found = false;
        if (dependency == "*") {
            // Plain exports are tried first and linked directly. An extended export takes an
            // additional 64-bit argument that the calling code does not pass, so a shim is made
            // that adds the index of the importing mod.
            if (recomp_func_ptr base = overlays::get_base_export(name); base != nullptr) {
                func = base;
                found = true;
            } else if (overlays::ext_base_export_t ext = overlays::get_ext_base_export(name); ext != nullptr) {
                // Mod code will jump into the shim, so shim_functions owns it and has to keep it
                // for as long as that code can run.
                auto& shim = shim_functions.emplace_back(std::make_unique<V64Ivivid::ShimFunction>(
                    reinterpret_cast<void (*)(uint8_t*, recomp_context*, uint64_t)>(ext), mod_index));
                func = shim->func;
                found = shim->func != nullptr;
            }
        } else if (dependency == ".") {
            found = mod.get_export_function(name, func);
        } else if (const ModHandle* other = loaded_mod(dependency); other != nullptr) {
            found = other->get_export_function(name, func);
        } else if (declared(dependency) != nullptr) {
            // The dependency is in the manifest but not loaded. Linking still succeeds, and an
            // error is raised if the function is ever called. The argument carries both indices:
            // import 3 of mod 5 becomes 0x0000000300000005, which unmet_dependency_handler takes
            // apart.
            auto& shim = shim_functions.emplace_back(
                std::make_unique<V64Ivivid::ShimFunction>(unmet_dependency_handler, (uint64_t{i} << 32) | mod_index));
            func = shim->func;
            found = shim->func != nullptr;
        } else {
            error_param = "Failed to find import dependency while loading code: " + dependency;
            return CodeModLoadError::CodeInternalError;
        }
        if (!found) {
            error_param = dependency + ":" + name;
            return CodeModLoadError::ImportNotFound;
        }
        code.set_imported_function(i, func);
    }

    for (const V64Ivivid::Callback& callback : context.callbacks) {
        const V64Ivivid::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string& dependency = dependencies[event.dependency_index];
        size_t global_index = 0;
        bool found = false;
        if (dependency == "*") {
            const size_t index = overlays::get_base_event_index(event.event_name);
            // The lookup reports an unknown event as the largest size_t. That value also lands in
            // global_index, but found is false then and the error below returns before it is used.
            found = index != static_cast<size_t>(-1);
            global_index = index;
        } else if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, global_index);
        } else if (const ModHandle* other = loaded_mod(dependency); other != nullptr) {
            found = other->get_global_event_index(event.event_name, global_index);
        } else if (const Dependency* entry = declared(dependency); entry != nullptr && entry->optional) {
            // An event of an absent optional mod will not be triggered, so the callback can be
            // dropped. Imports differ: their call sites exist in the code and need some target.
            continue;
        } else {
            error_param = "Failed to find callback dependency while loading code: " + dependency;
            return CodeModLoadError::CodeInternalError;
        }
        if (!found) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::CallbackEventNotFound;
        }
        register_event_callback(global_index, mod_index, code.get_function_handle(callback.function_index));
    }

    for (const V64Ivivid::FunctionHook& hook : context.hooks) {
        // Looked up, not added: init_mod_code gave out the slot numbers, and they may already be
        // built into compiled code, so a number must not change at this stage.
        const auto slot = hook_slots.find({hook.base_section_vrom, hook.base_vram, (hook.flags & 1) != 0});
        if (slot == hook_slots.end()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::CodeInternalError;
        }
        register_hook(slot->second, mod_index, code.get_function_handle(hook.func_index));
    }

    for (size_t i = 0; i < context.sections.size(); ++i) {
        // The native code works out addresses in its own sections from this table, so it has to be
        // filled before the first function of the mod runs.
        code.set_local_section_address(i, static_cast<int32_t>(mod.section_load_addresses[i]));
    }

    for (const V64Ivivid::FunctionReplacement& replacement : context.replacements) {
        const recomp_func_ptr target =
            overlays::get_func_by_section_rom_function_vram(replacement.base_section_vrom, replacement.base_vram);
        if (target == nullptr) {
            error_param = place_text(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::ReplacedFunctionMissing;
        }
        // Bit 0 of the flags lets a replacement go over a function that the program has patched
        // itself. Without it such a target is refused.
        if ((replacement.flags & 1) == 0 && base_patched_funcs.contains(target)) {
            error_param = place_text(replacement.base_section_vrom, replacement.base_vram);
            return CodeModLoadError::BasePatchedReplaced;
        }
        // A function can be replaced once. The error names the mod that came first, since the one
        // being loaded is known to the caller.
        if (const auto earlier = patched_funcs.find(target); earlier != patched_funcs.end()) {
            error_param = earlier->second.mod_id;
            return CodeModLoadError::OtherModConflict;
        }
        // Read before the jump is written, since restore_function needs the original bytes. The
        // mod id is kept for the conflict message above.
        PatchData patch{read_code(target), mod.manifest.mod_id};
        if (!patch_func(target, code.get_function_handle(replacement.func_index))) {
            error_param = "Failed to write a replacement";
            return CodeModLoadError::CodeInternalError;
        }
        patched_funcs.emplace(target, std::move(patch));
    }
    return CodeModLoadError::Good;
}

void unmet_dependency_handler(uint8_t*, recomp_context*, uint64_t argument) {
    // The cast to 32 bits keeps the low half, the mod index; the shift below brings down the high
    // half, the import index. This mirrors how resolve_code_dependencies packs the argument.
    const size_t mod_index = static_cast<uint32_t>(argument);
    const size_t import_index = static_cast<uint32_t>(argument >> 32);
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency, function] = get_mod_import_info(mod_index, import_index);
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + function +
                                "\" in unmet optional dependency \"" + dependency + "\".\n";
    zaduzudavov::error_handling::message_box(message.c_str());
    // The calling mod expects a result that nothing can supply, so the process ends with status 1
    // instead of returning to it.
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
}

// ---- Hook regeneration ------------------------------------------------------------------

struct RegeneratedSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint16_t section_index = 0;
    // The section's functions are the run from here up to the functions_start of the next section,
    // or to the end of the list for the last one. relocs_start works in the same way.
    size_t functions_start = 0;
    size_t relocs_start = 0;
    bool relocatable = false;
    std::optional<uint32_t> got_ram_addr;
};

struct RegeneratedFunction {
    // Relative to the start of the section, in RAM and in the ROM image alike, so one offset gives
    // both addresses.
    uint32_t section_offset = 0;
    uint32_t size = 0;
};

struct RegeneratedReloc {
    // Where the relocated instruction or word lies, relative to the section that contains it; the
    // two target fields say what it refers to.
    uint32_t section_offset = 0;
    uint32_t target_section = 0;
    uint32_t target_section_offset = 0;
    uint32_t type = 0;
};

struct RegeneratedList {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<RegeneratedReloc> relocs;
    // Runs parallel to functions: entry i is the native function that regenerated function i takes
    // over. The two hook maps below use the same index as their key.
    std::vector<recomp_func_ptr> original_functions;
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    // Hooks on functions that the program's own patches replaced. The game's code for them does
    // not run, so regenerate_with_hooks plans these in a second pass over the patch code.
    std::vector<std::tuple<overlays::BasePatchedFunction, HookDefinition, size_t>> patched_hooks;
};

namespace {

using HookList = std::vector<std::pair<HookDefinition, size_t>>;
using BasePatched = std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>;

// The empty first field is the mod id: a hook slot can be shared by several mods, so the text
// gives the place of the hooked function instead.
ModLoadErrorDetails regeneration_failure(CodeModLoadError error, const HookDefinition& hook) {
    return {"", error_to_string(ModLoadError::FailedToLoadModCode),
            error_to_string(error) + ":" + place_text(hook.section_rom, hook.function_vram)};
}

ModLoadErrorDetails internal_failure() {
    return {"", error_to_string(ModLoadError::FailedToLoadModCode),
            error_to_string(CodeModLoadError::CodeInternalError)};
}

// Plans the regeneration of the hooked functions of the game (patch false) or of the
// program's patch code (patch true).
template <bool patch>
std::vector<ModLoadErrorDetails> build_regen_list(const HookList& hooks,
                                                  const std::unordered_map<uint32_t, uint16_t>& section_map,
                                                  const BasePatched& base_patched, RegeneratedList& out) {
    // Walks the hooks once and opens a new section or function entry whenever the address changes
    // from the previous hook. The hooks must therefore be sorted by section and then by function;
    // otherwise a function would be listed twice and relocations would be skipped.
    std::optional<uint32_t> current_section_rom;
    std::optional<uint32_t> current_function_vram;
    uint16_t section_index = 0;
    uint32_t section_ram = 0;
    std::span<const RelocEntry> relocs;
    size_t reloc_cursor = 0;
    bool current_patched = false;
    overlays::BasePatchedFunction current_place{};
    for (const auto& [hook, slot] : hooks) {
        if (current_section_rom != hook.section_rom) {
            const auto found = section_map.find(hook.section_rom);
            if (found == section_map.end()) {
                return {regeneration_failure(CodeModLoadError::HookedFunctionMissing, hook)};
            }
            section_index = found->second;
            section_ram = patch ? overlays::get_patch_section_ram_addr(section_index)
                                : overlays::get_section_ram_addr(section_index);
            relocs =
                patch ? overlays::get_patch_section_relocs(section_index) : overlays::get_section_relocs(section_index);
            reloc_cursor = 0;
            std::optional<uint32_t> got;
            if (!patch) {
                if (const uint32_t address = overlays::get_section_got_ram_addr(section_index); address != 0) {
                    got = address;
                }
            }
            // The current sizes of the two lists are where this section's functions and
            // relocations will begin. Sections of the patch code are never marked as relocatable.
            out.sections.push_back({hook.section_rom, section_ram, section_index, out.functions.size(),
                                    out.relocs.size(), !patch && !relocs.empty(), got});
            current_section_rom = hook.section_rom;
            // Overlays can share a RAM range, so the first function of this section may have the
            // same address as the last one of the previous section. Without the reset it would be
            // taken for that function.
            current_function_vram.reset();
        }
        if (current_function_vram != hook.function_vram) {
            const uint32_t offset = hook.function_vram - section_ram;
            FuncEntry entry{};
            const bool found =
                patch ? overlays::get_patch_func_entry_by_section_index_function_offset(section_index, offset, entry)
                      : overlays::get_func_entry_by_section_index_function_offset(section_index, offset, entry);
            if (!found) {
                return {regeneration_failure(CodeModLoadError::HookedFunctionMissing, hook)};
            }
            // With no known size there is no range of MIPS code to recompile, so the function
            // cannot carry a hook.
            if (entry.rom_size == 0) {
                return {regeneration_failure(CodeModLoadError::FunctionNotHookable, hook)};
            }
            current_patched = false;
            if (!patch) {
                if (const auto place = base_patched.find(entry.func); place != base_patched.end()) {
                    current_patched = true;
                    current_place = place->second;
                }
            }
            if (!current_patched) {
                out.functions.push_back({offset, entry.rom_size});
                out.original_functions.push_back(entry.func);
                // The cursor moves forward and does not go back, which relies on relocations
                // sorted by offset. Those before the function are skipped, and the next loop takes
                // the ones inside it: for offset 0x100 and size 0x40, from 0x100 up to but not
                // including 0x140.
                while (reloc_cursor < relocs.size() && relocs[reloc_cursor].offset < offset) {
                    ++reloc_cursor;
                }
                while (reloc_cursor < relocs.size() &&
                       relocs[reloc_cursor].offset < uint64_t{offset} + entry.rom_size) {
                    const RelocEntry& reloc = relocs[reloc_cursor++];
                    out.relocs.push_back({reloc.offset, reloc.target_section, reloc.target_offset, reloc.type});
                }
            }
            // An entry hook and a return hook of the same function follow each other in the list.
            // Remembering the address makes the second one attach to the entry just added instead
            // of adding another.
            current_function_vram = hook.function_vram;
        }
        if (current_patched) {
            out.patched_hooks.emplace_back(current_place, hook, slot);
        } else {
            (hook.at_return ? out.return_hooks : out.entry_hooks)[out.functions.size() - 1] = slot;
        }
    }
    return {};
}

// The MIPS code of the listed functions, read from image, as a recompiler context.
// False when a function lies outside the image.
bool context_from_regenerated_list(const RegeneratedList& list, std::span<const uint8_t> image,
                                   V64Ivivid::Context& context) {
    // Entries are added in the order of the list and without gaps, so section s and function f
    // have the same index in the context as in the list. apply_regenerated depends on that when it
    // pairs generated functions with the originals.
    context.rom.assign(image.begin(), image.end());
    for (size_t s = 0; s < list.sections.size(); ++s) {
        const RegeneratedSection& source = list.sections[s];
        V64Ivivid::Section& section = context.sections.emplace_back();
        section.rom = source.rom_addr;
        section.ram = source.ram_addr;
        section.size = 0;
        section.name = "patch_section_" + std::to_string(s);
        section.bss_section_index = 0;
        section.executable = true;
        section.relocatable = source.relocatable;
        section.got_ram_addr = source.got_ram_addr;
        // A section's run of functions ends where the next one's begins; the last section's run
        // ends with the list.
        const size_t functions_end =
            s + 1 < list.sections.size() ? list.sections[s + 1].functions_start : list.functions.size();
        const size_t relocs_end = s + 1 < list.sections.size() ? list.sections[s + 1].relocs_start : list.relocs.size();
        context.section_functions.emplace_back();
        for (size_t f = source.functions_start; f < functions_end; ++f) {
            const RegeneratedFunction& func = list.functions[f];
            // Added in 64 bits, so a large offset cannot wrap and slip past the check against the
            // image size.
            const uint64_t rom = uint64_t{source.rom_addr} + func.section_offset;
            if (rom + func.size > image.size()) {
                return false;
            }
            V64Ivivid::Function& out = context.functions.emplace_back();
            out.vram = source.ram_addr + func.section_offset;
            out.rom = static_cast<uint32_t>(rom);
            // Counts whole 4-byte instructions: a size of 0x40 gives 16 words. They are copied in
            // the byte order of the image, without swapping.
            out.words.resize(func.size / 4);
            std::memcpy(out.words.data(), image.data() + rom, out.words.size() * 4);
            out.name = "patch_function_" + std::to_string(f);
            out.section_index = static_cast<uint16_t>(s);
            context.functions_by_vram[out.vram].push_back(f);
            context.section_functions.back().push_back(f);
        }
        for (size_t r = source.relocs_start; r < relocs_end; ++r) {
            const RegeneratedReloc& reloc = list.relocs[r];
            V64Ivivid::Reloc& out = section.relocs.emplace_back();
            out.address = source.ram_addr + reloc.section_offset;
            out.target_section_offset = reloc.target_section_offset;
            // For an event the target offset holds the event's number, which goes into
            // symbol_index. For other targets that field is 0, and the section and offset name the
            // target.
            out.symbol_index = reloc.target_section == V64Ivivid::EventSection ? reloc.target_section_offset : 0;
            out.target_section = static_cast<uint16_t>(reloc.target_section);
            out.type = static_cast<uint8_t>(reloc.type);
            // Targets are given by the game's section numbers, not by positions in this small
            // context, so each relocation has to be resolved as a reference.
            out.reference = true;
        }
    }
    return true;
}

} // namespace

// Recompiles the listed functions with their hooks, links the result and then writes a jump over
// each original. On null some of the jumps may already be written; they are recorded in
// regenerated_jumps, and regenerate_with_hooks takes them back.
std::unique_ptr<ModCodeHandle> ModContext::apply_regenerated(const RegeneratedList& list,
                                                             std::span<const uint8_t> image) {
    V64Ivivid::Context context;
    if (!context_from_regenerated_list(list, image, context)) {
        return nullptr;
    }
    context.all_reference_sections_relocatable = true;
    // The context contains just the hooked functions, so calls to the rest of the code have no
    // target within it. A lookup at run time finds whatever function is in place at that moment.
    context.use_lookup_for_all_calls = true;
    std::vector<size_t> section_indices;
    for (const RegeneratedSection& section : list.sections) {
        // Position i gives the real section index for the context's section i; the code handle
        // passes this on as its section remap.
        section_indices.push_back(section.section_index);
    }
    // The list is const and the constructor takes the maps by rvalue, so it is given copies.
    auto entry_hooks = list.entry_hooks;
    auto return_hooks = list.return_hooks;
    auto handle = std::make_unique<LiveRecompilerCodeHandle>(context, runtime_inputs(0), std::move(entry_hooks),
                                                             std::move(return_hooks), std::move(section_indices), true);
    if (!handle->good()) {
        return nullptr;
    }
    std::string detail;
    if (handle->populate_reference_symbols(context, detail) != CodeModLoadError::Good) {
        return nullptr;
    }
    for (size_t i = 0; i < list.original_functions.size(); ++i) {
        // Index i means the same function in the list, in the context and in the handle, so
        // original and replacement match.
        const recomp_func_ptr original = list.original_functions[i];
        const CodeBytes before = read_code(original);
        if (!patch_func(original, handle->get_function_handle(i))) {
            return nullptr;
        }
        // Recorded so that the jump goes before the code it leads into does.
        regenerated_jumps.emplace_back(original, before);
    }
    return handle;
}

std::vector<ModLoadErrorDetails>
ModContext::regenerate_with_hooks(const HookList& sorted_unprocessed_hooks,
                                  const std::unordered_map<uint32_t, uint16_t>& section_map,
                                  const BasePatched& base_patched_funcs, std::span<const uint8_t> decompressed_rom) {
    // Jumps of an earlier regeneration lead into the code about to be replaced.
    restore_regenerated_jumps();
    regenerated_code_handle.reset();
    regenerated_patch_code_handle.reset();

    RegeneratedList list;
    std::vector<ModLoadErrorDetails> errors =
        build_regen_list<false>(sorted_unprocessed_hooks, section_map, base_patched_funcs, list);
    // Planning changes no code, so there is nothing to undo here: the old jumps are gone and both
    // handles are empty.
    if (!errors.empty()) {
        return errors;
    }
    // Undoes the whole regeneration. The jumps are taken out before the handles are reset, because
    // they lead into the code those handles own.
    const auto fail = [&] {
        restore_regenerated_jumps();
        regenerated_code_handle.reset();
        regenerated_patch_code_handle.reset();
        return std::vector<ModLoadErrorDetails>{internal_failure()};
    };
    // The list is empty when each hooked function has been replaced by the program's own patches;
    // then only the second pass below has work to do.
    if (!list.functions.empty()) {
        regenerated_code_handle = apply_regenerated(list, decompressed_rom);
        if (!regenerated_code_handle) {
            return fail();
        }
    }
    // Second pass, for hooks that have to go into the patch code. Each one is moved from the game
    // function's address to that of the patch function in its place. The slot number stays, so the
    // hook still reaches the functions the mods registered for it.
    if (!list.patched_hooks.empty()) {
        HookList patch_hooks;
        for (const auto& [place, hook, slot] : list.patched_hooks) {
            const uint16_t section = static_cast<uint16_t>(place.patch_section);
            const FuncEntry* entry = overlays::get_patch_function_entry(section, place.function_index);
            if (entry == nullptr) {
                return fail();
            }
            patch_hooks.push_back(
                {HookDefinition{overlays::get_patch_section_rom_addr(section),
                                overlays::get_patch_section_ram_addr(section) + entry->offset, hook.at_return},
                 slot});
        }
        // Sorted again, since patch functions need not lie in the same order as the game functions
        // they replace, and build_regen_list depends on the order.
        std::sort(patch_hooks.begin(), patch_hooks.end(), hooks_by_function);
        RegeneratedList patch_list;
        const std::unordered_map<uint32_t, uint16_t> patch_map = overlays::get_patch_vrom_to_section_map();
        // The map of patched functions can be empty because the patch variant does not consult it.
        // Patch sections have their own numbering, hence the separate section map.
        errors = build_regen_list<true>(patch_hooks, patch_map, {}, patch_list);
        if (!errors.empty()) {
            // The game functions from the first pass have already been redirected, so that work is
            // taken back here. The errors are returned as they are, because they name the hook
            // that failed, which fail() would not.
            restore_regenerated_jumps();
            regenerated_code_handle.reset();
            return errors;
        }
        // Offsets in this list refer to the patch binary, so that is the image to read the MIPS
        // code from, not the game's ROM.
        regenerated_patch_code_handle = apply_regenerated(patch_list, overlays::get_patch_binary());
        if (!regenerated_patch_code_handle) {
            return fail();
        }
    }
    // Empty at this point, which tells the caller that all hooks are in place.
    return errors;
}

} // namespace recomp::mods
