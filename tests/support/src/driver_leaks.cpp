// Keeps every library the process unloads loaded until it exits.
//
// The Vulkan loader unloads its driver and layer libraries when the last instance is
// destroyed. A block such a library still holds then has no module left to name, so the
// leak checker at exit reports it with an unknown frame, and the suppression rules that
// name system libraries (tests/lsan.supp) cannot match it; worse, the blocks the driver's
// globals still point at are no longer reachable from anything the checker scans. Kept
// mapped, the driver's globals are scanned like any other library's and its frames keep
// their module's name.
//
// Linked into every test and benchmark executable: which suites the driver leaks in
// depends on the processor, so none is left out. The interposed dlclose marks the
// library it is given as never to be deleted (dlopen with RTLD_NOLOAD | RTLD_NODELETE on
// the loaded file) and then closes the handle as asked, so reference counts stay right
// and a library opened again is the same one.
#include <dlfcn.h>
#include <link.h>

namespace {

using Dlclose = int (*)(void*);

Dlclose next_dlclose() {
    static const Dlclose next = reinterpret_cast<Dlclose>(dlsym(RTLD_NEXT, "dlclose"));
    return next;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
    link_map* map = nullptr;
    if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        if (void* pinned = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
            // The extra reference dlopen took goes again; the library stays for the flag.
            next_dlclose()(pinned);
        }
    }
    return next_dlclose()(handle);
}
