// The UI render interface on the recording fake device.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"
#include "ui_renderer_impl.h"

namespace {

using recompui::RmlRenderInterface_VE64;
using recompui::RmlRenderInterface_VE64_impl;
using test_support::FakeRenderBuffer;
using test_support::FakeRenderCommandList;
using test_support::FakeRenderDevice;

// Setup is left to init, so that a test can change the device's abilities beforehand. The device
// is declared before the owner and the list, and so outlives both when the members are destroyed
// in reverse order.
class UiRendererTest : public ::testing::Test {
protected:
    // The argument is a bit mask in which each bit's value is a supported sample count: 0x1 is one
    // sample, 0x1 | 0x8 adds eight. It is set before owner.init, which chooses from it.
    void init(uint32_t sample_counts = 0x1) {
        device.sampleCounts = sample_counts;
        owner.init(&interface, &device);
        impl = owner.get_impl();
        // Writes to the same log as the device under the name "frame", so a test can tell the
        // frame's commands from those of the upload list.
        list = std::make_unique<FakeRenderCommandList>(&device.log, "frame", ruzid::RenderCommandListType::DIRECT);
    }
    size_t count(const std::string& prefix) const { return device.log.matching(prefix).size(); }
    // Finds text anywhere in a line, for calls whose line starts with the name of an object the
    // test does not know.
    size_t count_containing(const std::string& text) const {
        const auto calls = device.log.calls();
        return size_t(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // One untextured quad's worth of geometry with n vertices and n indices.
    void draw(int vertices, int indices, Rml::TextureHandle texture = 0) {
        // Default vertices and zero indices will do, because the fake device draws nothing; the
        // tests look only at buffer sizes and recorded calls.
        std::vector<Rml::Vertex> v(static_cast<size_t>(vertices));
        std::vector<int> i(static_cast<size_t>(indices), 0);
        impl->RenderGeometry(v.data(), vertices, i.data(), indices, texture, Rml::Vector2f{0, 0});
    }

    test_support::FakeRenderInterface interface;
    FakeRenderDevice device;
    RmlRenderInterface_VE64 owner;
    RmlRenderInterface_VE64_impl* impl = nullptr;
    std::unique_ptr<FakeRenderCommandList> list;
};

// Rows round up to the next multiple of 256: 400 becomes 512 with 112 bytes of padding. An exact
// multiple gets none, and an empty row stays empty instead of growing to 256.
TEST(UiRendererRows, PaddingFollowsThe256ByteRule) {
    struct Case {
        uint32_t row, padded, padding;
    } cases[] = {{400, 512, 112}, {256, 256, 0}, {4, 256, 252}, {512, 512, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        uint32_t padded = 0, padding = 0;
        recompui::CalculateTextureRowWidthPadding(c.row, padded, padding);
        EXPECT_EQ(padded, c.padded);
        EXPECT_EQ(padding, c.padding);
    }
}

TEST_F(UiRendererTest, NoInterfaceBeforeInit) {
    EXPECT_EQ(owner.get_rml_interface(), nullptr);
    owner.reset(); // harmless without an implementation
}

TEST_F(UiRendererTest, ShaderFormatPicksTheBlobs) {
    struct Case {
        ruzid::RenderShaderFormat format;
        bool has_data;
    } cases[] = {{ruzid::RenderShaderFormat::SPIRV, true},
                 {ruzid::RenderShaderFormat::METAL, true},
                 {ruzid::RenderShaderFormat::UNKNOWN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.format));
        // Each pass runs init again, so the log is emptied to leave only this pass's two shaders
        // in it.
        device.log.clear();
        // Set before init, which creates the shaders for this format.
        interface.capabilities.shaderFormat = c.format;
        init();
        const auto shaders = device.log.matching("device.createShader");
        ASSERT_EQ(shaders.size(), 2u);
        EXPECT_NE(shaders[0].find("entry=VSMain format=" + std::to_string(uint32_t(c.format))), std::string::npos);
        EXPECT_NE(shaders[1].find("entry=PSMain"), std::string::npos);
        // Checks both directions: a known format must come with shader bytes, and the unknown one
        // must come with none.
        EXPECT_EQ(shaders[0].find("size=0 ") == std::string::npos, c.has_data);
    }
}

TEST_F(UiRendererTest, GeneratedTexturesUploadWithPaddedRows) {
    init();
    struct Case {
        // A row takes four bytes a pixel: 100 pixels make 400 bytes, padded to 512, while 64
        // pixels make exactly 256 and need no padding.
        int width;
        uint32_t pitch;
    } cases[] = {{100, 512}, {64, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const int height = 2;
        std::vector<uint8_t> pixels(size_t(c.width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i++) {
            // Neighbouring bytes differ, so a row copied from a few bytes off would not compare
            // equal.
            pixels[i] = uint8_t(i * 7 + 1);
        }
        Rml::TextureHandle handle = 0;
        ASSERT_TRUE(impl->GenerateTexture(handle, pixels.data(), Rml::Vector2i{c.width, height}));
        // Handles 0 and 1 belong to the built-in textures, so generated ones start at 2.
        EXPECT_GE(handle, 2u);
        const auto* staging = static_cast<const FakeRenderBuffer*>(impl->get_texture_upload_buffer());
        ASSERT_NE(staging, nullptr);
        // Only a lower bound, since the upload buffer may be larger than this texture needs.
        ASSERT_GE(staging->bytes.size(), size_t(c.pitch) * height);
        // Row 1 starts one padded pitch in.
        EXPECT_EQ(
            0, std::memcmp(staging->bytes.data() + c.pitch, pixels.data() + size_t(c.width) * 4, size_t(c.width) * 4));
    }
    // Each upload waited for its copy.
    EXPECT_EQ(count_containing("waitForCommandFence"), 2u);
}

TEST_F(UiRendererTest, GenerateTextureOfNoSizeGivesTheWhiteHandle) {
    init();
    // Starts at a value that is neither built-in handle, to prove that the call really writes 0.
    Rml::TextureHandle handle = 99;
    EXPECT_TRUE(impl->GenerateTexture(handle, nullptr, Rml::Vector2i{0, 4}));
    EXPECT_EQ(handle, 0u);
    // The handle alone is given out here; the white texture behind it is made at its first draw.
    EXPECT_EQ(count("device.createTexture"), 0u);
}

TEST_F(UiRendererTest, OutgrownBufferIsReplacedAndFreedAtTheNextStart) {
    init();
    owner.start(list.get(), 640, 480);
    // A vertex takes 20 bytes, so 500 of them nearly fill the buffer and the next 2000 bytes no
    // longer fit.
    draw(500, 3); // 10000 of 10240 vertex bytes
    const FakeRenderBuffer* first = static_cast<const FakeRenderBuffer*>(impl->get_vertex_buffer().buffer.get());
    // Copied out, because the buffer object is gone by the end of the test while its name is still
    // needed to search the log.
    const std::string first_id = first->id;
    draw(100, 3); // 2000 more
    const auto& vertex = impl->get_vertex_buffer();
    // One and a half times the 12000 bytes that both draws need together. The new buffer holds
    // only the second draw's 2000 bytes; the first draw's data stays in the old one.
    EXPECT_EQ(vertex.size, 18000u);
    EXPECT_EQ(vertex.used, 2000u);
    EXPECT_EQ(count(first_id + ".destroy"), 0u) << "earlier geometry of the frame still reads it";
    const auto views = list->pushConstants.size();
    EXPECT_EQ(views, 2u);
    // Ending the frame must not free the old buffer either, as the recorded commands have yet to
    // run. The next start does it.
    owner.end(list.get(), nullptr);
    EXPECT_EQ(count(first_id + ".destroy"), 0u);
    owner.start(list.get(), 640, 480);
    EXPECT_EQ(count(first_id + ".destroy"), 1u);
    owner.end(list.get(), nullptr);
}

// The white texture is made on demand and once. Handle 1 has a texture of its own, which this draw
// must not bring into being.
TEST_F(UiRendererTest, FirstUntexturedDrawMakesTheWhiteTexture) {
    init();
    owner.start(list.get(), 64, 64);
    draw(4, 6, 0);
    ASSERT_TRUE(impl->has_texture(0));
    EXPECT_FALSE(impl->has_texture(1));
    const auto textures = device.log.matching("device.createTexture 1x1");
    EXPECT_EQ(textures.size(), 1u);
    EXPECT_EQ(count("frame.drawIndexedInstanced 6 1 0 0 0"), 1u);
    // Moved to the shader-read layout once, at its first draw.
    const size_t barriers = count("frame.barriers");
    draw(4, 6, 0);
    EXPECT_EQ(count("frame.barriers"), barriers);
    owner.end(list.get(), nullptr);
}

TEST_F(UiRendererTest, UnknownHandlesDrawNothing) {
    init();
    Rml::TextureHandle handle = 0;
    std::vector<uint8_t> pixel(4, 255);
    ASSERT_TRUE(impl->GenerateTexture(handle, pixel.data(), Rml::Vector2i{1, 1}));
    // Gives a handle that was valid once; 77 below was not given out at all. Both draws have to be
    // skipped without touching a missing texture.
    impl->ReleaseTexture(handle);
    EXPECT_FALSE(impl->has_texture(handle));
    owner.start(list.get(), 64, 64);
    draw(3, 3, handle);
    draw(3, 3, 77);
    EXPECT_EQ(count("frame.drawIndexedInstanced"), 0u);
    owner.end(list.get(), nullptr);
}

TEST_F(UiRendererTest, BuiltInsAreNeverReleased) {
    init();
    owner.start(list.get(), 64, 64);
    // Both built-in textures are made at their first draw, so they have to be drawn before the
    // release can prove anything.
    draw(3, 3, 0);
    draw(3, 3, 1);
    owner.end(list.get(), nullptr);
    impl->ReleaseTexture(0);
    impl->ReleaseTexture(1);
    EXPECT_TRUE(impl->has_texture(0));
    EXPECT_TRUE(impl->has_texture(1));
}

TEST_F(UiRendererTest, LoadTextureFromQueuedPixels) {
    init();
    // The missing-image message goes to stderr, so it is captured before the load that prints it.
    testing::internal::CaptureStderr();
    Rml::TextureHandle handle = 0;
    Rml::Vector2i size;
    // A missing image still counts as a success: the caller gets built-in handle 1 with a size of
    // 1x1 and can carry on.
    EXPECT_TRUE(impl->LoadTexture(handle, size, "nobody-queued.png"));
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(size, (Rml::Vector2i{1, 1}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Texture not found: nobody-queued.png\n"), std::string::npos);

    owner.queue_image_from_bytes_rgba32("thumb", std::vector<char>(2 * 3 * 4, 1), 2, 3);
    owner.queue_image_from_bytes_rgba32("thumb", std::vector<char>(5 * 5 * 4, 2), 5, 5);
    ASSERT_TRUE(impl->LoadTexture(handle, size, "thumb"));
    EXPECT_EQ(size, (Rml::Vector2i{2, 3})) << "the first image queued under a name stays";
    const Rml::TextureHandle first = handle;
    impl->ReleaseTexture(first);
    // Releasing the texture leaves the queued image in place, so the same name loads again, under
    // a new handle.
    ASSERT_TRUE(impl->LoadTexture(handle, size, "thumb"));
    EXPECT_GT(handle, first) << "handles are never reused";
}

TEST_F(UiRendererTest, UndecodableOrShortImagesFailWithoutAHandle) {
    init();
    owner.queue_image_from_bytes_file("junk", std::vector<char>{'n', 'o', 'p', 'e'});
    // A 4x4 image needs 4 * 4 * 4 = 64 bytes and only 4 are queued, so the load must refuse
    // instead of reading past the end.
    owner.queue_image_from_bytes_rgba32("short", std::vector<char>(4), 4, 4);
    for (const char* name : {"junk", "short"}) {
        SCOPED_TRACE(name);
        Rml::TextureHandle handle = 55;
        Rml::Vector2i size;
        EXPECT_FALSE(impl->LoadTexture(handle, size, name));
        // A failed load leaves the caller's handle as it was.
        EXPECT_EQ(handle, 55u);
    }
    // The copy list was submitted and waited on all the same.
    EXPECT_EQ(count_containing("waitForCommandFence"), 2u);
    Rml::TextureHandle next = 0;
    std::vector<uint8_t> pixel(4, 255);
    ASSERT_TRUE(impl->GenerateTexture(next, pixel.data(), Rml::Vector2i{1, 1}));
    // The failed loads used up no handle numbers: the first texture that works still gets 2.
    EXPECT_EQ(next, 2u);
}

// With one sample the frame is drawn straight into the caller's target, so end has nothing to
// resolve or composite and leaves the framebuffer alone.
TEST_F(UiRendererTest, WithoutMultisamplingEndDrawsNothing) {
    init(0x1);
    EXPECT_EQ(impl->get_sample_count(), 1u);
    owner.start(list.get(), 64, 64);
    owner.end(list.get(), nullptr);
    EXPECT_EQ(count("frame.drawInstanced"), 0u);
    EXPECT_EQ(count("frame.resolveTexture"), 0u);
    EXPECT_EQ(count("frame.setFramebuffer"), 0u);
}

TEST_F(UiRendererTest, MultisampledTargetsFollowTheSize) {
    init(0x1 | 0x8);
    ASSERT_EQ(impl->get_sample_count(), 8u);
    struct Frame {
        int width, height;
        // Two targets are made for the first frame and again when the size changes; a second frame
        // of the same size reuses them.
        size_t targets_made;
    } frames[] = {{640, 480, 2}, {640, 480, 0}, {800, 600, 2}};
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.width);
        // Empties the log for each frame, so the counts below are per frame and not running
        // totals.
        device.log.clear();
        owner.start(list.get(), frame.width, frame.height);
        owner.end(list.get(), nullptr);
        EXPECT_EQ(count("device.createTexture " + std::to_string(frame.width)), frame.targets_made);
        EXPECT_EQ(count("frame.resolveTexture"), 1u);
        // The composite is a single draw of three vertices, recorded even though the frame has no
        // geometry.
        EXPECT_EQ(count("frame.drawInstanced 3 1 0 0"), 1u);
        // The composite sets the full-target viewport even when nothing was drawn.
        EXPECT_EQ(count("frame.setViewports 1 0,0," + std::to_string(frame.width)), 1u);
    }
}

TEST_F(UiRendererTest, TransformStaysAcrossFrames) {
    init();
    Rml::Matrix4f scale;
    scale(0, 0) = 2.0f;
    // Set before the first start, so the draws show that neither start nor end resets it.
    impl->SetTransform(&scale);
    owner.start(list.get(), 100, 100);
    draw(3, 3);
    owner.end(list.get(), nullptr);
    owner.start(list.get(), 100, 100);
    draw(3, 3);
    // Null takes the transform away for the draws that follow, in the middle of a frame.
    impl->SetTransform(nullptr);
    draw(3, 3);
    owner.end(list.get(), nullptr);
    ASSERT_EQ(list->pushConstants.size(), 3u);
    auto x_scale = [&](size_t i) {
        float value = 0;
        // The first float of the push constants is the matrix's x scale.
        std::memcpy(&value, list->pushConstants[i].data(), sizeof(float));
        return value;
    };
    // The projection maps 100 pixels onto a range 2 wide, a scale of 2 / 100 = 0.02; the transform
    // doubles it to 0.04. The second frame gives the same value, and the last draw falls back to
    // 0.02.
    EXPECT_FLOAT_EQ(x_scale(0), 2.0f * 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(x_scale(1), 2.0f * 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(x_scale(2), 2.0f / 100.0f);
}

} // namespace
