/*
 * Brings up Vulkan through volk: it creates an instance, picks a physical device, settles which
 * extensions and features to enable, and opens the logical device with its queues and memory
 * allocator. Control runs from CreateVulkanInterface to the VulkanInterface constructor, then from
 * createDevice to the VulkanDevice constructor, which reads the instance and appInfo of its owner.
 * Setup failures are printed to stderr and show as a null instance or vk handle, which those two
 * functions turn into a null pointer. Once a device exists, its create methods wrap it in resource
 * objects. Devices have to be destroyed before the interface, since Vulkan requires child objects
 * to go before their instance.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "ruzid/ruzid.h"
#include "ruzid/vulkan/device_selection.h"
#include "ruzid/vulkan/vulkan_backend.h"

namespace ruzid {

// Vulkan error codes are negative, so the cast prints them in two's complement:
// VK_ERROR_INITIALIZATION_FAILED, which is -3, appears as 0xFFFFFFFD.
void reportVulkanFailure(const char* call, int32_t result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, static_cast<unsigned>(result));
}

std::vector<std::string> DefaultRequiredInstanceExtensions() {
    // What SDL names for an X11 window, for interfaces made without a window to show on.
    return {"VK_KHR_surface", "VK_KHR_xlib_surface"};
}

// Enabled when the loader offers it and skipped without a message otherwise. The instance create
// flags depend on whether this name was found.
const std::vector<std::string> OptionalInstanceExtensions = {"VK_KHR_portability_enumeration"};

// A device lacking one of these is rejected after it has been chosen; the constructor does not go
// back and try another.
const std::vector<std::string> RequiredDeviceExtensions = {"VK_KHR_swapchain"};

// Each name the device offers is enabled, and the rest are dropped silently. The constructor's
// has() lookup sees only names from this list, so a new optional extension must be added here
// before it can be tested there.
const std::vector<std::string> OptionalDeviceExtensions = {
    "VK_EXT_descriptor_indexing",
    "VK_EXT_scalar_block_layout",
    "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline",
    "VK_KHR_pipeline_library",
    "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations",
    "VK_EXT_load_store_op_none",
    "VK_KHR_present_id",
    "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing",
    "VK_KHR_portability_subset",
};

namespace {

// Splits offered names against a required and an optional set: returns the required
// names not offered and fills the optional names that are.
std::vector<std::string> splitExtensions(const std::vector<std::string>& offered,
                                         const std::vector<std::string>& required,
                                         const std::vector<std::string>& optional,
                                         std::vector<std::string>& supportedOptional) {
    // Names are compared exactly, and the result keeps the order of the required list. With
    // offered {A, B}, required {A, C} and optional {B, D}, this returns {C} and appends B to
    // supportedOptional.
    std::vector<std::string> missing;
    for (const std::string& name : required) {
        if (std::find(offered.begin(), offered.end(), name) == offered.end()) {
            missing.push_back(name);
        }
    }
    for (const std::string& name : optional) {
        if (std::find(offered.begin(), offered.end(), name) != offered.end()) {
            // Appends without clearing, so the caller passes in an empty vector.
            supportedOptional.push_back(name);
        }
    }
    return missing;
}

// Runs volkInitialize once per process and remembers the outcome. After a failure, each later call
// prints the error again and returns false without retrying. It has to succeed before any vk
// function is called, because volk supplies those function pointers.
bool volkReady() {
    static const VkResult result = volkInitialize();
    if (result != VK_SUCCESS) {
        reportVulkanFailure("volkInitialize", result);
        return false;
    }
    return true;
}

} // namespace

// Interface.

VulkanInterface::VulkanInterface(const std::vector<std::string>& requiredInstanceExtensions) {
    if (!volkReady()) {
        return;
    }
    // appInfo is a member rather than a local because VulkanDevice later reads apiVersion from it,
    // so that the allocator is told the same version as the instance.
    appInfo = {};
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "ruzid";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "ruzid";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    // The usual Vulkan two-call pattern: a null array yields the count, then the second call fills
    // an array of that size. The same pattern is used below for devices, device extensions and
    // queue families.
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> properties(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data());
    std::vector<std::string> offered;
    for (const VkExtensionProperties& p : properties) {
        offered.emplace_back(p.extensionName);
    }
    // An empty list means "use the defaults", not "require nothing". This is also the path taken
    // when WindowInstanceExtensions fails and returns an empty list.
    const std::vector<std::string> required =
        requiredInstanceExtensions.empty() ? DefaultRequiredInstanceExtensions() : requiredInstanceExtensions;
    std::vector<std::string> optional;
    const std::vector<std::string> missing = splitExtensions(offered, required, OptionalInstanceExtensions, optional);
    // Prints every missing name before giving up, and returns with no instance created, which
    // CreateVulkanInterface reports as a null pointer.
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    enabledInstanceExtensions = required;
    enabledInstanceExtensions.insert(enabledInstanceExtensions.end(), optional.begin(), optional.end());
    // These pointers refer to the strings inside enabledInstanceExtensions, so that vector must
    // not change until vkCreateInstance has returned.
    std::vector<const char*> names;
    for (const std::string& name : enabledInstanceExtensions) {
        names.push_back(name.c_str());
    }
    const bool portability =
        std::find(optional.begin(), optional.end(), "VK_KHR_portability_enumeration") != optional.end();

    VkInstanceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // The enumerate-portability flag is valid only with its extension enabled.
    createInfo.flags = portability ? VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR : 0;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    const VkResult result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateInstance", result);
        // The null handle is what the destructor and CreateVulkanInterface test, so it is set
        // explicitly instead of relying on what the failed call left behind.
        instance = VK_NULL_HANDLE;
        return;
    }
    // Loads the instance-level entry points. The physical device calls below go through them, so
    // this must come first.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(device, &p);
        // Device types with a negative score are left out, so the list can be shorter than the
        // enumeration and its positions must not be used as physical device indices.
        if (vulkan_select::deviceTypeScore(p.deviceType) >= 0) {
            deviceNames.emplace_back(p.deviceName);
        }
    }
}

VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

// The VulkanDevice constructor reports failure by leaving vk null. The unusable object is then
// destroyed here and the caller gets a null pointer. The device receives a raw pointer to this
// interface, not shared ownership of it.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const { return capabilities; }

std::unique_ptr<RenderInterface> CreateVulkanInterface() { return CreateVulkanInterface({}); }

// Asks SDL which instance extensions are needed to present to this window. The first call gets the
// count and the second the names, which are copied into strings. On failure the result is empty,
// after a message.
std::vector<std::string> WindowInstanceExtensions(const RenderWindow& window) {
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window.window);
    unsigned count = 0;
    std::vector<const char*> names;
    if (sdlWindow != nullptr && SDL_Vulkan_GetInstanceExtensions(sdlWindow, &count, nullptr)) {
        names.resize(count);
        if (SDL_Vulkan_GetInstanceExtensions(sdlWindow, &count, names.data())) {
            // Uses the count as left by the second call, so only entries SDL reports as filled are
            // turned into strings.
            return std::vector<std::string>(names.begin(), names.begin() + count);
        }
    }
    // SDL_GetError is consulted only when there was a window, because with a null window no SDL
    // call was made and its message would be unrelated.
    std::fprintf(stderr, "SDL_Vulkan_GetInstanceExtensions failed: %s.\n",
                 sdlWindow == nullptr ? "no window" : SDL_GetError());
    return {};
}

// If the window query fails, the empty list makes the interface fall back on
// DefaultRequiredInstanceExtensions rather than fail outright.
std::unique_ptr<RenderInterface> CreateVulkanInterfaceForWindow(const RenderWindow& window) {
    return CreateVulkanInterface(WindowInstanceExtensions(window));
}

// Turns the constructor's null instance into a null pointer, so a non-null result has a live
// instance.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const std::vector<std::string>& requiredInstanceExtensions) {
    auto renderInterface = std::make_unique<VulkanInterface>(requiredInstanceExtensions);
    if (renderInterface->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return renderInterface;
}

// Device.

VulkanDevice::VulkanDevice(VulkanInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(owner->instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(owner->instance, &deviceCount, devices.data());
    if (devices.empty()) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }

    // records, allProperties and devices share one order, so the index returned by chooseDevice is
    // valid for all three.
    std::vector<vulkan_select::PhysicalDeviceRecord> records;
    std::vector<VkPhysicalDeviceProperties> allProperties(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        vkGetPhysicalDeviceProperties(devices[i], &allProperties[i]);
        records.push_back({allProperties[i].deviceName, static_cast<uint32_t>(allProperties[i].deviceType)});
    }
    const std::optional<size_t> chosen = vulkan_select::chooseDevice(records, preferredDeviceName);
    // An empty result means chooseDevice accepted none of the records; vk has not been created, so
    // createDevice returns null.
    if (!chosen) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = devices[*chosen];
    physicalDeviceProperties = allProperties[*chosen];
    description.name = physicalDeviceProperties.deviceName;
    const uint32_t type = physicalDeviceProperties.deviceType;
    // The cast relies on RenderDeviceType numbering values 1 to 4 as Vulkan does: integrated,
    // discrete, virtual, CPU. Vulkan's "other" type is 0 and becomes UNKNOWN, as does any value
    // above 4.
    description.type = (type >= 1 && type <= 4) ? static_cast<RenderDeviceType>(type) : RenderDeviceType::UNKNOWN;
    // Unlike the type above, the vendor ID is cast with no range check, so code that switches on
    // it must expect values without an enumerator.
    description.vendor = static_cast<RenderDeviceVendor>(physicalDeviceProperties.vendorID);
    description.driverVersion = physicalDeviceProperties.driverVersion;

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensionProperties(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, extensionProperties.data());
    std::vector<std::string> offered;
    for (const VkExtensionProperties& p : extensionProperties) {
        offered.emplace_back(p.extensionName);
    }
    std::vector<std::string> optional;
    const std::vector<std::string> missing =
        splitExtensions(offered, RequiredDeviceExtensions, OptionalDeviceExtensions, optional);
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    // Searches the supported optional names only. A name absent from OptionalDeviceExtensions
    // gives false even if the device offers it.
    auto has = [&](const char* name) { return std::find(optional.begin(), optional.end(), name) != optional.end(); };

    // Query the features of the supported optional extensions.
    VkPhysicalDeviceDescriptorIndexingFeatures indexing = {};
    indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceScalarBlockLayoutFeatures scalar = {};
    scalar.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES;
    VkPhysicalDevicePresentIdFeaturesKHR presentId = {};
    presentId.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait = {};
    presentWait.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2 = {};
    robustness2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
    VkPhysicalDeviceBufferDeviceAddressFeatures address = {};
    address.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipeline = {};
    rtPipeline.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelStructure = {};
    accelStructure.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    const bool hasIndexing = has("VK_EXT_descriptor_indexing");
    const bool hasScalar = has("VK_EXT_scalar_block_layout");
    // Present ID and present wait are handled as a pair, because waiting for a present needs the
    // ID it was given. One without the other counts as no support.
    const bool hasPresent = has("VK_KHR_present_id") && has("VK_KHR_present_wait");
    const bool hasRobustness2 = has("VK_EXT_robustness2");
    const bool hasAddress = has("VK_KHR_buffer_device_address");
    const bool hasRaytracing = has("VK_KHR_ray_tracing_pipeline") && has("VK_KHR_acceleration_structure");

    void* queryChain = nullptr;
    // Pushes a struct on the front of a pNext chain. Linking indexing and then scalar gives scalar
    // -> indexing -> null, with the chain pointer at scalar. Because pNext is overwritten, the
    // same struct can be linked again into a new chain later. The structs are locals or members
    // held by address, so they must outlive each Vulkan call that walks the chain.
    auto link = [](auto& feature, void*& chain) {
        feature.pNext = chain;
        chain = &feature;
    };
    // Only structs whose extension is supported join the query. The others stay zeroed, so their
    // feature bits read as false.
    if (hasIndexing)
        link(indexing, queryChain);
    if (hasScalar)
        link(scalar, queryChain);
    if (hasPresent) {
        link(presentId, queryChain);
        link(presentWait, queryChain);
    }
    if (hasRobustness2)
        link(robustness2, queryChain);
    if (hasAddress)
        link(address, queryChain);
    if (hasRaytracing) {
        link(rtPipeline, queryChain);
        link(accelStructure, queryChain);
    }
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = queryChain;
    // Fills the core features and each linked struct in one call. These same structs are later
    // handed to vkCreateDevice, so what is reported here becomes what is requested there.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // Both structs are cleared even if only one is queried. On a device with ray tracing but no
    // sample locations, sampleLocationSampleCounts therefore stays 0, and the sampleLocations
    // capability comes out false.
    if (hasRaytracing || has("VK_EXT_sample_locations")) {
        rtPipelineProperties = {};
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        sampleLocationProperties = {};
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        void* propertyChain = nullptr;
        if (hasRaytracing)
            link(rtPipelineProperties, propertyChain);
        if (has("VK_EXT_sample_locations"))
            link(sampleLocationProperties, propertyChain);
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = propertyChain;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        // The links matter only during the query. With both extensions present,
        // sampleLocationProperties would otherwise go on pointing at rtPipelineProperties inside
        // this object.
        rtPipelineProperties.pNext = nullptr;
        sampleLocationProperties.pNext = nullptr;
    }

    // Keep in the enabling chain only what the device reports.
    const bool rtOn = hasRaytracing && rtPipeline.rayTracingPipeline && accelStructure.accelerationStructure;
    // An offered extension is not enough: the device must also report the feature bits. For
    // indexing, the decision is left to descriptorIndexingUsable, which weighs three of them.
    const bool indexingOn =
        hasIndexing && vulkan_select::descriptorIndexingUsable(indexing.descriptorBindingPartiallyBound,
                                                               indexing.descriptorBindingVariableDescriptorCount,
                                                               indexing.runtimeDescriptorArray);
    const bool scalarOn = hasScalar && scalar.scalarBlockLayout;
    const bool presentOn = hasPresent && presentId.presentId && presentWait.presentWait;
    // Kept as a member because it also decides, at the end of the constructor, whether nullBuffer
    // is created.
    nullDescriptorSupported = hasRobustness2 && robustness2.nullDescriptor;
    const bool addressOn = hasAddress && address.bufferDeviceAddress;
    // Builds a second chain from scratch out of the structs already filled by the query. Relinking
    // replaces each old pNext, and a struct that is not relinked drops out, so its features are
    // not requested.
    void* enableChain = nullptr;
    if (rtOn) {
        link(rtPipeline, enableChain);
        link(accelStructure, enableChain);
    }
    if (indexingOn)
        link(indexing, enableChain);
    if (scalarOn)
        link(scalar, enableChain);
    if (presentOn) {
        link(presentId, enableChain);
        link(presentWait, enableChain);
    }
    if (nullDescriptorSupported)
        link(robustness2, enableChain);
    if (addressOn)
        link(address, enableChain);
    // Replaces the query chain as the tail of features, which becomes the head of the chain given
    // to vkCreateDevice.
    features.pNext = enableChain;

    // Queue families.
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    std::vector<vulkan_select::QueueFamilyRecord> familyRecords;
    for (const VkQueueFamilyProperties& p : familyProperties) {
        familyRecords.push_back({p.queueFlags, p.queueCount});
    }
    const vulkan_select::QueueFamilyChoice families = vulkan_select::chooseQueueFamilies(familyRecords);
    // Slot order is graphics, compute, copy; queueFamilyIndex() depends on it. Several slots may
    // hold the same family.
    queueFamilyIndices[0] = families.graphics;
    queueFamilyIndices[1] = families.compute;
    queueFamilyIndices[2] = families.copy;
    // Sized to all families and indexed by family index, so entries of families that were not
    // chosen stay without queues.
    queueFamilies.resize(familyCount);
    // The set removes duplicates, since Vulkan allows a family only once among these queue
    // requests. Graphics 0, compute 0 and copy 1 give two requests, for families 0 and 1.
    std::set<uint32_t> chosenFamilies = {families.graphics, families.compute, families.copy};
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t family : chosenFamilies) {
        // Keeps an index outside the reported families from being used on familyProperties here
        // and on queueFamilies below.
        if (family >= familyCount) {
            continue;
        }
        VkDeviceQueueCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueFamilyIndex = family;
        // The cap matches the length of priorities, from which Vulkan reads queueCount entries. A
        // family with 16 queues gets 4, and one with a single queue gets 1. Raising the cap means
        // lengthening the array too.
        info.queueCount = std::min(familyProperties[family].queueCount, 4u);
        info.pQueuePriorities = priorities;
        queueInfos.push_back(info);
    }

    enabledExtensions.insert(RequiredDeviceExtensions.begin(), RequiredDeviceExtensions.end());
    // Supported optional extensions are enabled even if their feature bit came back false. Use of
    // a feature must therefore be decided by flags such as scalarOn, not by the extension name
    // alone.
    enabledExtensions.insert(optional.begin(), optional.end());
    // The pointers refer to strings in RequiredDeviceExtensions and optional, which both stay
    // unchanged until the device is created.
    std::vector<const char*> names;
    for (const std::string& name : RequiredDeviceExtensions)
        names.push_back(name.c_str());
    for (const std::string& name : optional)
        names.push_back(name.c_str());

    VkDeviceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // Core features travel in the pNext chain, so pEnabledFeatures must stay null, which the
    // zeroed createInfo ensures.
    createInfo.pNext = &features; // every core feature the device reports
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    const VkResult result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDevice", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Walks the same requests the device was created with, so every family and queue index passed
    // here is one that was asked for. The queue handles belong to the device and need no
    // destruction of their own.
    for (const VkDeviceQueueCreateInfo& info : queueInfos) {
        VulkanQueueFamily& family = queueFamilies[info.queueFamilyIndex];
        family.queues.resize(info.queueCount);
        for (uint32_t i = 0; i < info.queueCount; i++) {
            vkGetDeviceQueue(vk, info.queueFamilyIndex, i, &family.queues[i].vk);
        }
    }

    vkmem::AllocatorCreateInfo allocatorInfo;
    allocatorInfo.instance = owner->instance;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.vulkanApiVersion = owner->appInfo.apiVersion;
    // Must agree with the feature actually enabled on the device, hence addressOn rather than
    // hasAddress.
    allocatorInfo.bufferDeviceAddress = addressOn;
    const VkResult allocatorResult = vkmem::createAllocator(allocatorInfo, &allocator);
    if (allocatorResult != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateAllocator", allocatorResult);
        // The logical device already exists at this point. release() destroys it and sets vk to
        // null, which makes createDevice return a null pointer.
        release();
        return;
    }

    // Read from the struct passed to vkCreateDevice, so a true value means the feature is enabled
    // and not merely supported.
    capabilities.geometryShader = features.features.geometryShader;
    capabilities.raytracing = rtOn;
    capabilities.raytracingStateUpdate = false;
    // The field is a mask of sample counts that support custom locations; zero means none do.
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.regionResolve = true;
    capabilities.descriptorIndexing = indexingOn;
    capabilities.scalarBlockLayout = scalarOn;
    capabilities.bufferDeviceAddress = addressOn;
    capabilities.samplerMirrorClampToEdge = extensionEnabled("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.presentWait = presentOn;
    capabilities.displayTiming = extensionEnabled("VK_GOOGLE_display_timing");

    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    // Reduces each heap to its size and whether it is device local, which is the input for both
    // preferHDR and largestDeviceLocalHeap.
    std::vector<vulkan_select::MemoryHeapRecord> heaps;
    for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
        heaps.push_back(
            {memory.memoryHeaps[i].size, (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0});
    }
    capabilities.preferHDR = vulkan_select::preferHDR(heaps);
    description.dedicatedVideoMemory = vulkan_select::largestDeviceLocalHeap(heaps);

    loadStoreOpNone = extensionEnabled("VK_EXT_load_store_op_none");
    // Needed only when the device cannot take null descriptors. It is created last because
    // createBuffer passes this device to the buffer, by which time vk and the allocator are in
    // place.
    if (!nullDescriptorSupported) {
        nullBuffer = createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
    }
}

// Tears down in reverse order of creation: the buffer, then the allocator, then the device. Each
// handle is nulled afterwards, so a second call does nothing. That happens after an allocator
// failure, when the constructor calls this and the destructor calls it again.
void VulkanDevice::release() {
    nullBuffer.reset();
    if (allocator != nullptr) {
        vkmem::destroyAllocator(allocator);
        allocator = nullptr;
    }
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDevice::~VulkanDevice() {
    release();
    queueFamilies.clear();
}

// Maps a list type to the family chosen in the constructor. UNKNOWN is treated as DIRECT, and the
// final return gives a value outside the enumerators the graphics family too.
uint32_t VulkanDevice::queueFamilyIndex(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COPY:
        return queueFamilyIndices[2];
    case RenderCommandListType::COMPUTE:
        return queueFamilyIndices[1];
    case RenderCommandListType::DIRECT:
    case RenderCommandListType::UNKNOWN:
        return queueFamilyIndices[0];
    }
    return queueFamilyIndices[0];
}

// This and the create methods below construct the wrapper with this device as first argument and
// return it unexamined. Unlike VulkanInterface::createDevice, they do not signal failure with a
// null pointer.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription& VulkanDevice::getDescription() const { return description; }

// Returns a bit mask in which each bit equals its sample count, so 5 means 1 and 4 samples. The
// answer comes from the device-wide framebuffer limits: the three depth formats get the depth
// limit and every other format the colour limit, with no query for the individual format.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    if (format == RenderFormat::D32_FLOAT || format == RenderFormat::D32_FLOAT_S8_UINT ||
        format == RenderFormat::D16_UNORM) {
        return limits.framebufferDepthSampleCounts;
    }
    return limits.framebufferColorSampleCounts;
}

// Capture is not implemented for this backend, so both calls do nothing and report false.
bool VulkanDevice::beginCapture() { return false; }

bool VulkanDevice::endCapture() { return false; }

} // namespace ruzid
