// The test machine's software Vulkan device: an instance and a device come up, and
// a buffer cleared on the GPU reads back with the clear value.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <volk.h>

namespace {

// Brings up a new instance and device for each test. A missing loader or device is a failure here,
// not a skip. When an assertion stops SetUp halfway, TearDown still runs and releases what exists.
class VulkanRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(volkInitialize(), VK_SUCCESS) << "no Vulkan loader";
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "vulkan rig test";
        app.apiVersion = VK_API_VERSION_1_2;
        VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        info.pApplicationInfo = &app;
        ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
        // Loads the instance-level functions, which the device enumeration below already needs.
        volkLoadInstance(instance);

        // The first call only reports the count; the second fills an array of that size.
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        ASSERT_GT(count, 0u) << "no Vulkan device";
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        physical = devices[0];

        uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
        // Stands for no family found, since 0 is a valid index.
        family = UINT32_MAX;
        for (uint32_t i = 0; i < family_count; ++i) {
            // Graphics and compute queues can do transfers whether or not they report the transfer
            // bit, so any of the three serves for the buffer fill.
            if (families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT)) {
                family = i;
                break;
            }
        }
        ASSERT_NE(family, UINT32_MAX);

        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue_info.queueFamilyIndex = family;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        ASSERT_EQ(vkCreateDevice(physical, &device_info, nullptr, &device), VK_SUCCESS);
        // Points volk's global functions straight at this device's versions. They hold for this
        // device only, so each SetUp has to load them again.
        volkLoadDevice(device);
        vkGetDeviceQueue(device, family, 0, &queue);
    }

    void TearDown() override {
        // The device goes before the instance it was created from.
        if (device) {
            vkDestroyDevice(device, nullptr);
        }
        if (instance) {
            vkDestroyInstance(instance, nullptr);
        }
    }

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Owned by the device, so it is not destroyed separately.
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
};

TEST_F(VulkanRig, RunsOnTheSoftwareDevice) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    // A software implementation reports itself as a CPU device. The name is printed to show which
    // device came first in the list instead.
    EXPECT_EQ(properties.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU) << properties.deviceName;
}

TEST_F(VulkanRig, ClearedBufferReadsBack) {
    constexpr VkDeviceSize size = 4096;
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = size;
    buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer;
    ASSERT_EQ(vkCreateBuffer(device, &buffer_info, nullptr, &buffer), VK_SUCCESS);

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memory_properties;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory_properties);
    // Host visible memory can be mapped. Coherent memory also spares an explicit invalidate before
    // the host reads what the device wrote.
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
        // Bit i of memoryTypeBits says whether type i suits the buffer: 0b101 admits types 0 and
        // 2. The second test asks for both wanted properties, not just one.
        if ((requirements.memoryTypeBits & (1u << i)) &&
            (memory_properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            type = i;
            break;
        }
    }
    ASSERT_NE(type, UINT32_MAX);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The driver may need more than the 4096 bytes asked for, so its own figure is used.
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    VkDeviceMemory memory;
    ASSERT_EQ(vkAllocateMemory(device, &allocate, nullptr, &memory), VK_SUCCESS);
    ASSERT_EQ(vkBindBufferMemory(device, buffer, memory, 0), VK_SUCCESS);

    void* mapped = nullptr;
    ASSERT_EQ(vkMapMemory(device, memory, 0, size, 0, &mapped), VK_SUCCESS);
    // Zeroed first, so the pattern found later can only come from the device. The memory stays
    // mapped during the submission, which Vulkan permits.
    std::memset(mapped, 0, size);

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Command buffers from this pool may only go to queues of this family, so it matches the
    // family of queue.
    pool_info.queueFamilyIndex = family;
    VkCommandPool pool;
    ASSERT_EQ(vkCreateCommandPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo command_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    command_info.commandPool = pool;
    command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    command_info.commandBufferCount = 1;
    VkCommandBuffer commands;
    ASSERT_EQ(vkAllocateCommandBuffers(device, &command_info, &commands), VK_SUCCESS);

    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(commands, &begin);
    // Fills whole 32-bit words, so offset and size have to be multiples of 4; 4096 bytes make 1024
    // words.
    vkCmdFillBuffer(commands, buffer, 0, size, 0xA5C3E10Fu);
    // Waiting on the fence shows that the fill has finished but does not make its writes visible
    // to the host. This barrier does, from transfer write to host read.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);

    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence;
    ASSERT_EQ(vkCreateFence(device, &fence_info, nullptr, &fence), VK_SUCCESS);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, fence), VK_SUCCESS);
    // Reading mapped before this returns would race with the fill.
    ASSERT_EQ(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);

    const auto* words = static_cast<const uint32_t*>(mapped);
    for (size_t i = 0; i < size / 4; ++i) {
        ASSERT_EQ(words[i], 0xA5C3E10Fu) << "word " << i;
    }

    // The wait has ended, so nothing here is still in use by the queue. Destroying the pool also
    // frees its command buffer, and the buffer goes before the memory bound to it.
    vkDestroyFence(device, fence, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkUnmapMemory(device, memory);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
}

} // namespace
