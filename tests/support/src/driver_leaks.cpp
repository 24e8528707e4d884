// Keeps the libraries that the system's libraries unload loaded until the process exits.
//
// The Vulkan loader unloads its driver and layer libraries when the last instance is
// destroyed, and SDL unloads the Vulkan loader and the window system's libraries it
// opened when it quits. A block such a library still holds then has no module left to
// name, so the leak checker at exit reports it with an unknown frame, and the suppression
// rules that name system libraries (tests/lsan.supp) cannot match it; worse, the blocks
// the driver's globals still point at are no longer reachable from anything the checker
// scans. Kept mapped, the driver's globals are scanned like any other library's and its
// frames keep their module's name.
//
// Linked into every test and benchmark executable: which suites the driver leaks in
// depends on the processor, so none is left out. The interposed dlclose marks the
// library it is given as never to be deleted (dlopen with RTLD_NOLOAD | RTLD_NODELETE on
// the loaded file) and then closes the handle as asked, so reference counts stay right
// and a library opened again is the same one. A close that our own code asks for (the
// mod loader unloading a mod's native library, which a test then opens again from the
// same path as another file) is left alone: our code is linked into the executable, and
// the system's libraries are not.
#include <dlfcn.h>
#include <link.h>

namespace {

using Dlclose = int (*)(void*);

Dlclose next_dlclose() {
    static const Dlclose next = reinterpret_cast<Dlclose>(dlsym(RTLD_NEXT, "dlclose"));
    return next;
}

// Whether the code at `address` belongs to the executable itself.
bool in_executable(const void* address) {
    static const void* const executable_base = [] {
        Dl_info own{};
        return dladdr(reinterpret_cast<const void*>(&next_dlclose), &own) != 0 ? own.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return executable_base != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == executable_base;
}

}  // namespace

extern "C" __attribute__((visibility("default"), noinline)) int dlclose(void* handle) {
    link_map* map = nullptr;
    if (handle != nullptr && !in_executable(__builtin_return_address(0)) &&
        dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        if (void* pinned = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
            // The extra reference dlopen took goes again; the library stays for the flag.
            next_dlclose()(pinned);
        }
    }
    return next_dlclose()(handle);
}
