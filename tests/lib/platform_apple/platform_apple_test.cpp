#include <gtest/gtest.h>

#include "platform_apple/platform_apple.h"

namespace papple {
namespace {

TEST(PlatformAppleQueue, BuffersRunInEnqueueOrderOnceCommitted) {
    Device device(DeviceDesc{});
    Ref<CommandQueue> queue = device.newCommandQueue();
    std::vector<int> order;
    Ref<CommandBuffer> first = queue->commandBuffer();
    Ref<CommandBuffer> second = queue->commandBuffer();
    first->label = "first";
    second->label = "second";
    first->enqueue();
    second->addWork([&] { order.push_back(2); });
    second->commit(); // must not run before the first, enqueued earlier
    first->addWork([&] { order.push_back(1); });
    int handled = 0;
    first->addCompletedHandler([&](CommandBuffer*) { handled++; });
    first->commit();
    second->waitUntilCompleted();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(first->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(queue->completedLabels(), (std::vector<std::string>{"first", "second"}));
}

TEST(PlatformAppleQueue, EventWaitHoldsAQueueUntilAnotherSignals) {
    Device device(DeviceDesc{});
    Ref<CommandQueue> waiting = device.newCommandQueue();
    Ref<CommandQueue> signalling = device.newCommandQueue();
    Ref<Event> event = device.newEvent();
    int seen = -1;
    int value = 0;
    Ref<CommandBuffer> waiter = waiting->commandBuffer();
    waiter->encodeWait(event, 1);
    waiter->addWork([&] { seen = value; });
    waiter->commit();
    Ref<CommandBuffer> signaller = signalling->commandBuffer();
    signaller->addWork([&] { value = 7; });
    signaller->encodeSignal(event, 1);
    signaller->commit();
    waiter->waitUntilCompleted();
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(event->signaledValue(), 1u);
}

TEST(PlatformAppleDevice, LibrariesFindDeclaredEntryPoints) {
    Device device(DeviceDesc{});
    Error error;
    Ref<Library> library =
        device.newLibraryWithSource("vertex float4 vmain(uint v [[vertex_id]]) { return 0; }\n"
                                    "fragment half4 fmain() { return 1; }\nkernel void kmain(uint2 g) {}\n",
                                    &error);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->newFunction("vmain"), nullptr);
    EXPECT_EQ(library->newFunction("fmain")->type, FunctionType::Fragment);
    EXPECT_EQ(library->newFunction("kmain")->type, FunctionType::Kernel);
    EXPECT_EQ(library->newFunction("missing"), nullptr);
    EXPECT_EQ(device.newLibraryWithSource("int x;", &error), nullptr);
    EXPECT_FALSE(error.description.empty());

    RenderPipelineDescriptor desc;
    EXPECT_EQ(device.newRenderPipelineState(desc, &error), nullptr);
    desc.vertexFunction = library->newFunction("vmain");
    EXPECT_NE(device.newRenderPipelineState(desc, &error), nullptr);
    EXPECT_EQ(device.renderPipelineStatesCreated(), 1u);
    EXPECT_EQ(device.newComputePipelineState(library->newFunction("vmain"), &error), nullptr);
}

TEST(PlatformAppleRegistry, SearchClimbsParentsAndReferencesBalance) {
    clearRegistry();
    const uint64_t root = addRegistryEntry(0, "vendor-id", {0x02, 0x10, 0, 0});
    const uint64_t middle = addRegistryEntry(root, "", {});
    const uint64_t leaf = addRegistryEntry(middle, "", {});
    RegistryEntry* entry = registryEntryForID(leaf);
    ASSERT_NE(entry, nullptr);
    RegistryEntry* parent = registryParent(entry);
    const std::vector<uint8_t>* vendor = registrySearchProperty(parent, "vendor-id");
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ((*vendor)[1], 0x10);
    EXPECT_EQ(registrySearchProperty(parent, "other"), nullptr);
    EXPECT_EQ(registryOutstandingReferences(), 2);
    registryRelease(parent);
    registryRelease(entry);
    EXPECT_EQ(registryOutstandingReferences(), 0);
    EXPECT_EQ(registryEntryForID(999), nullptr);
    clearRegistry();
}

} // namespace
} // namespace papple
