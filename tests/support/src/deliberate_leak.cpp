// A drawing test's process that leaks one block of its own on purpose, after a Vulkan
// device has come and gone as in every drawing suite. Run under the suite's leak rules,
// the report of that block must still appear: the rules that hide what the system's
// graphics libraries keep must not hide a leak of ours. The block comes from calloc so
// that a rule naming an allocator function would hide it and fail the case.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ruzid/vulkan/vulkan_backend.h"

namespace {

constexpr size_t LeakedBytes = 4243;

// Out of line, so the pointer lives only in this call's frame on a thread that ends
// before the process does: nothing the checker scans at exit still points at the block.
__attribute__((noinline)) void deliberately_leak_one_block() {
    auto* volatile block = static_cast<unsigned char*>(calloc(1, LeakedBytes));
    block[0] = 1;
}

} // namespace

int main() {
    {
        auto renderInterface = ruzid::CreateVulkanInterface();
        if (renderInterface == nullptr) {
            std::fprintf(stderr, "no Vulkan interface\n");
            return 2;
        }
        auto device = renderInterface->createDevice("");
        if (device == nullptr) {
            std::fprintf(stderr, "no Vulkan device\n");
            return 2;
        }
    }
    std::thread(deliberately_leak_one_block).join();
    return 0;
}
