// One Vulkan interface and device per test suite, shared by the suite's tests; the
// tests skip when the machine offers no Vulkan device.
#pragma once

#include <gtest/gtest.h>

#include "ruzid/vulkan/vulkan_backend.h"

namespace test_support {

class SharedVulkanDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        renderInterface = ruzid::CreateVulkanInterface().release();
        if (renderInterface != nullptr) {
            device = static_cast<ruzid::VulkanDevice*>(renderInterface->createDevice("").release());
        }
    }
    static void TearDownTestSuite() {
        delete device;
        delete renderInterface;
        device = nullptr;
        renderInterface = nullptr;
    }
    void SetUp() override {
        if (device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
    }
    static inline ruzid::RenderInterface* renderInterface = nullptr;
    static inline ruzid::VulkanDevice* device = nullptr;
};

} // namespace test_support
