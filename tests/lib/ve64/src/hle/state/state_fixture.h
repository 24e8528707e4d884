// A renderer state over test RDRAM, with the helpers the state's tests share:
// writing console bytes, capturing standard error and setting the overlap-log variable.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_state.h"
#include "hle/ve64_texture_uploads.h"
#include "test_support/rdram_fixture.h"

namespace ve64_test {

// The combine words of one-cycle combiners whose colour D input reads a texel.
constexpr uint64_t CombineTexel0 = uint64_t(1u << 6) << 32;
constexpr uint64_t CombineTexel1 = uint64_t(2u << 6) << 32;

// Keeps what the state queued for the texture cache, and answers from a set of
// replacement hashes.
class RecordingTextureUploads final : public VE64::TextureUploads {
public:
    struct Upload {
        uint64_t hash = 0;
        uint64_t stamp = 0;
        std::vector<uint8_t> bytes;
        uint16_t width = 0;
        uint16_t height = 0;
        uint32_t tlut = 0;
        VE64::LoadTile tile;
        bool decode = false;
    };

    void queueGPUUploadTMEM(uint64_t hash, uint64_t stamp, const uint8_t* data, uint32_t size, uint16_t width,
                            uint16_t height, uint32_t tlut, const VE64::LoadTile& tile, bool decode) override {
        Upload upload{hash, stamp, {}, width, height, tlut, tile, decode};
        if (data != nullptr && size > 0) {
            upload.bytes.assign(data, data + size);
        }
        uploads.push_back(std::move(upload));
    }
    bool hasReplacement(uint64_t hash) override { return replacementHashes.count(hash) > 0; }

    std::vector<Upload> uploads;
    std::set<uint64_t> replacementHashes;
};

class StateTest : public ::testing::Test {
protected:
    StateTest() : state(memory.get(), &miRegister, [this] { interruptChecks++; }) {
        VE64::State::External ext;
        ext.textureCache = &textureCache;
        ext.emulatorConfig = &emulatorConfig;
        ext.enhancementConfig = &enhancementConfig;
        ext.userConfig = &userConfig;
        state.setup(ext);
        VE64::RDP::invalidLoadLogCount = 0;
        VE64::RDP::overlapLogCount = 0;
        VE64::State::colorSyncLogCount = 0;
        VE64::State::pairSyncLogCount = 0;
        VE64::FramebufferManager::getLogCount = 0;
        VE64::FramebufferManager::changeRAMLogCount = 0;
    }

    VE64::RDP& rdp() { return *state.rdp; }
    VE64::Workload& workload() { return state.workload(); }
    uint8_t* rdram() { return memory.get(); }

    // Console byte order: the byte at address a is the host byte at a XOR 3.
    void writeConsole(uint32_t offset, const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; i++) {
            rdram()[(offset + i) ^ 3] = bytes[i];
        }
    }
    void fillConsole(uint32_t offset, size_t size) {
        for (size_t i = 0; i < size; i++) {
            rdram()[(offset + i) ^ 3] = static_cast<uint8_t>(i * 7 + 1);
        }
    }
    uint8_t consoleByte(uint32_t offset) { return rdram()[offset ^ 3]; }
    void writeHalf(uint32_t offset, uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        writeConsole(offset, bytes, 2);
    }
    // s15.16 in console layout: sixteen integer halves, then sixteen fraction halves.
    void writeMatrix(uint32_t offset, const hlslpp::float4x4& m) {
        for (int k = 0; k < 16; k++) {
            const auto bits = static_cast<uint32_t>(static_cast<int32_t>(std::lround(m[k / 4][k % 4] * 65536.0f)));
            writeHalf(offset + 2 * k, static_cast<uint16_t>(bits >> 16));
            writeHalf(offset + 32 + 2 * k, static_cast<uint16_t>(bits));
        }
    }

    // A 16-bit colour image of 320 pixels at `address`, and a fill rectangle drawn into
    // it over the given rows (whole pixels).
    void drawRows(uint32_t address, int32_t top, int32_t bottom) {
        rdp().setColorImage(0, 2, 320, address);
        rdp().setOtherMode(0x00300000, 0);
        rdp().fillRect(0, top * 4, 319 * 4, bottom * 4 - 4);
    }

    test_support::Rdram memory;
    uint32_t miRegister = 0;
    int interruptChecks = 0;
    RecordingTextureUploads textureCache;
    VE64::EmulatorConfiguration emulatorConfig;
    VE64::EnhancementConfiguration enhancementConfig;
    VE64::UserConfiguration userConfig;
    VE64::State state;
};

// Sets (or, with nullopt, removes) an environment variable for a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name(name) {
        if (const char* old = std::getenv(name)) {
            saved = old;
        }
        apply(value);
    }
    ~ScopedEnvironment() { apply(saved); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    const char* name;
    std::optional<std::string> saved;
};

inline size_t countLines(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        count++;
    }
    return count;
}

} // namespace ve64_test
