/* A Vulkan library for SDL (SDL_VULKAN_LIBRARY) that offers everything the system's
 * Vulkan loader offers but the Xlib surface extension. SDL's X11 driver then names the
 * XCB surface extension for its windows and makes their surfaces through it, as another
 * window system names and uses its own. Every entry point is the system loader's. */
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <vulkan/vulkan.h>

static PFN_vkGetInstanceProcAddr system_get_instance_proc_addr(void) {
    static PFN_vkGetInstanceProcAddr system = NULL;
    if (system == NULL) {
        void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
        if (loader != NULL) {
            system = (PFN_vkGetInstanceProcAddr)dlsym(loader, "vkGetInstanceProcAddr");
        }
    }
    return system;
}

static VKAPI_ATTR VkResult VKAPI_CALL enumerate_without_xlib(const char* layer, uint32_t* count,
                                                             VkExtensionProperties* properties) {
    PFN_vkEnumerateInstanceExtensionProperties enumerate = (PFN_vkEnumerateInstanceExtensionProperties)
        system_get_instance_proc_addr()(NULL, "vkEnumerateInstanceExtensionProperties");
    uint32_t offered_count = 0;
    VkResult result = enumerate(layer, &offered_count, NULL);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkExtensionProperties* offered = calloc(offered_count + 1, sizeof *offered);
    if (offered == NULL) {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    result = enumerate(layer, &offered_count, offered);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < offered_count; i++) {
        if (strcmp(offered[i].extensionName, "VK_KHR_xlib_surface") == 0) {
            continue;
        }
        if (properties != NULL && kept < *count) {
            properties[kept] = offered[i];
        }
        kept++;
    }
    free(offered);
    if (properties != NULL && kept > *count) {
        return VK_INCOMPLETE;
    }
    *count = kept;
    return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    if (instance == NULL && strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return (PFN_vkVoidFunction)enumerate_without_xlib;
    }
    return system_get_instance_proc_addr()(instance, name);
}
