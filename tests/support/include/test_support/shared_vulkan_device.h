// One Vulkan interface and device per test suite, shared by the suite's tests; the
// tests skip when the machine offers no Vulkan device.
#pragma once

#include <gtest/gtest.h>

#include "ruzid/vulkan/vulkan_backend.h"

namespace test_support {

// The suite's interface and device, for a suite whose fixture is not a
// SharedVulkanDevice (one over another harness); the device is null when the machine
// offers none.
struct SuiteVulkanDevice {
    static void open() {
        renderInterface = ruzid::CreateVulkanInterface().release();
        if (renderInterface != nullptr) {
            device = static_cast<ruzid::VulkanDevice*>(renderInterface->createDevice("").release());
        }
    }
    static void close() {
        delete device;
        delete renderInterface;
        device = nullptr;
        renderInterface = nullptr;
    }
    static inline ruzid::RenderInterface* renderInterface = nullptr;
    static inline ruzid::VulkanDevice* device = nullptr;
};

class SharedVulkanDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SuiteVulkanDevice::open(); }
    static void TearDownTestSuite() { SuiteVulkanDevice::close(); }
    void SetUp() override {
        if (device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
    }
    static inline ruzid::RenderInterface*& renderInterface = SuiteVulkanDevice::renderInterface;
    static inline ruzid::VulkanDevice*& device = SuiteVulkanDevice::device;
};

} // namespace test_support
