/*
 * Checks how replacement images become upload plans, staging bytes and recorded commands, with no
 * real GPU involved. The plan tests hand byte arrays to the planners and compare the layouts that
 * come back. The fixture tests run the loaders against a fake device, then read the staging
 * buffer's bytes and count lines in a call log. The low mip cache is tested in the same two ways,
 * first parsed into entries, then loaded into a table keyed by path. For raw pixels, PNG and DDS
 * the staging rows lie a multiple of 256 bytes apart, while a cache file is staged byte for byte
 * as it is.
 */
#include "render/ve64_texture_loading.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "render/ve64_dds.h"
#include "test_support/fake_render_device.h"

namespace {

using image_builder::Bytes;
using ruzid::RenderFormat;

// These are DXGI format numbers, as a DDS extension header and the low mip cache entries carry
// them; they are not RenderFormat values.
constexpr uint32_t R8G8B8A8 = 28;
constexpr uint32_t BC1 = 71;

// Device and command list write to one shared log, so a test can count resource creation and
// recorded commands in the same place. The staging buffer and the path table live here because the
// loaders fill them through references.
class FakeUpload : public ::testing::Test {
protected:
    // The list takes a pointer into device, so device has to be declared before list: members are
    // constructed in declaration order.
    FakeUpload() : list(&device.log, "list", ruzid::RenderCommandListType::DIRECT) {}
    ~FakeUpload() override {
        // The table holds plain pointers, so the textures put into it are freed here. A
        // destructor's body runs before the members are destroyed, which means the fake device
        // still exists while they go.
        for (auto& [path, lowMip] : table) {
            delete lowMip.texture;
        }
    }

    // Valid only once a loader has filled upload, since the pointer is dereferenced without a
    // check. The cast holds because the fake device is what creates the buffers.
    const test_support::FakeRenderBuffer& staging() const {
        return *static_cast<const test_support::FakeRenderBuffer*>(upload.get());
    }
    // Counts log lines that contain the text anywhere, so a short text such as "createTexture"
    // matches whatever arguments follow it. A line counts once even if the text occurs in it
    // twice.
    size_t logged(const std::string& what) const {
        const std::vector<std::string> calls = device.log.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& line) { return line.find(what) != std::string::npos; });
    }

    test_support::FakeRenderDevice device;
    test_support::FakeRenderCommandList list;
    std::unique_ptr<ruzid::RenderBuffer> upload;
    VE64::LowMipCacheTable table;
};

TEST(ReplacementFormats, DXGINumbersMapByName) {
    struct Case {
        uint32_t dxgi;
        RenderFormat format;
    };
    // The numbers sit mostly at the edges of supported runs, where a table shifted by one entry
    // would show. An sRGB variant is not refused as such: 29 gives UNKNOWN, while 78 and 99 map to
    // the sRGB forms of BC3 and BC7. The last case is the largest 32-bit value, which must not
    // index past a table.
    const std::vector<Case> cases = {
        {0, RenderFormat::UNKNOWN},          {1, RenderFormat::R32G32B32A32_TYPELESS},
        {6, RenderFormat::R32G32B32_FLOAT},  {18, RenderFormat::R32G32_SINT},
        {19, RenderFormat::UNKNOWN},         {24, RenderFormat::UNKNOWN},
        {26, RenderFormat::UNKNOWN},         {27, RenderFormat::R8G8B8A8_TYPELESS},
        {28, RenderFormat::R8G8B8A8_UNORM},  {29, RenderFormat::UNKNOWN},
        {30, RenderFormat::R8G8B8A8_UINT},   {32, RenderFormat::R8G8B8A8_SINT},
        {33, RenderFormat::R16G16_TYPELESS}, {38, RenderFormat::R16G16_SINT},
        {40, RenderFormat::D32_FLOAT},       {43, RenderFormat::R32_SINT},
        {44, RenderFormat::UNKNOWN},         {47, RenderFormat::UNKNOWN},
        {48, RenderFormat::R8G8_TYPELESS},   {55, RenderFormat::D16_UNORM},
        {59, RenderFormat::R16_SINT},        {61, RenderFormat::R8_UNORM},
        {64, RenderFormat::R8_SINT},         {65, RenderFormat::UNKNOWN},
        {69, RenderFormat::UNKNOWN},         {70, RenderFormat::BC1_TYPELESS},
        {71, RenderFormat::BC1_UNORM},       {78, RenderFormat::BC3_UNORM_SRGB},
        {84, RenderFormat::BC5_SNORM},       {85, RenderFormat::UNKNOWN},
        {86, RenderFormat::UNKNOWN},         {87, RenderFormat::B8G8R8A8_UNORM},
        {88, RenderFormat::UNKNOWN},         {93, RenderFormat::UNKNOWN},
        {94, RenderFormat::BC6H_TYPELESS},   {96, RenderFormat::BC6H_SF16},
        {99, RenderFormat::BC7_UNORM_SRGB},  {100, RenderFormat::UNKNOWN},
        {115, RenderFormat::UNKNOWN},        {0xFFFFFFFF, RenderFormat::UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dxgi);
        EXPECT_EQ(VE64::toRenderFormat(c.dxgi), c.format);
    }
}

TEST(ReplacementImagePlan, RGBARowsArePaddedTo256Bytes) {
    struct Case {
        uint32_t width, height;
        uint64_t pitch, staging;
        uint32_t rowWidth;
    };
    // A row is width * 4 bytes, rounded up to 256. 64 texels fill 256 bytes exactly; 65 need 260,
    // so the pitch becomes 512, three rows take 1536 bytes and rowWidth is 512 / 4 = 128 texels.
    for (const Case& c : std::vector<Case>{{3, 2, 256, 512, 64}, {64, 2, 256, 512, 64}, {65, 3, 512, 1536, 128}}) {
        SCOPED_TRACE(c.width);
        VE64::TextureUploadPlan plan;
        ASSERT_TRUE(VE64::planRGBA32Upload(c.width, c.height, c.width * 4, c.width * 4 * c.height, plan));
        EXPECT_EQ(plan.stagingSize, c.staging);
        ASSERT_EQ(plan.mips.size(), 1u);
        EXPECT_EQ(plan.mips[0].stagingPitch, c.pitch);
        EXPECT_EQ(plan.mips[0].rowWidth, c.rowWidth);
        EXPECT_EQ(plan.desc.format, RenderFormat::R8G8B8A8_UNORM);
    }
    VE64::TextureUploadPlan plan;
    EXPECT_FALSE(VE64::planRGBA32Upload(3, 2, 12, 23, plan)); // pixels one byte short
    EXPECT_FALSE(VE64::planRGBA32Upload(0, 2, 0, 0, plan));
    // Pitch and size agree with the width here (16385 * 4 = 65540), so the side above 16384 is the
    // one thing left to refuse.
    EXPECT_FALSE(VE64::planRGBA32Upload(16385, 1, 65540, 65540, plan));
}

// Source rows are 12 bytes with nothing between them; in staging the second one starts at 256. The
// texture's memorySize is the padded 2 * 256 = 512, not the 24 bytes of pixels.
TEST_F(FakeUpload, RGBAPixelsLandInPaddedStagingRows) {
    const Bytes pixels = image_builder::pattern(3 * 2 * 4);
    VE64::Texture texture;
    ASSERT_TRUE(VE64::setRGBA32(&texture, &device, &list, pixels.data(), pixels.size(), 3, 2, 12, upload));
    EXPECT_EQ(texture.memorySize, 512u);
    EXPECT_EQ(texture.width, 3u);
    EXPECT_EQ(texture.mipmaps, 1u);
    ASSERT_EQ(staging().bytes.size(), 512u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 12, staging().bytes.begin()));
    EXPECT_TRUE(std::equal(pixels.begin() + 12, pixels.end(), staging().bytes.begin() + 256));
    // The gap between the end of row 0 at byte 12 and the start of row 1 must be zero, not left
    // over memory.
    EXPECT_TRUE(
        std::all_of(staging().bytes.begin() + 12, staging().bytes.begin() + 256, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(logged("barriers stages=4 buffers=0 textures=1"), 1u);
    EXPECT_EQ(logged("copyTextureRegion"), 1u);
}

// A staging buffer lent back for the next upload is written over whole: the padding of
// the new rows is zero again, not what the earlier image left there; an upload that
// does not fit takes a new buffer and records its size.
TEST_F(FakeUpload, ReusedStagingKeepsNoBytesOfTheLastImage) {
    // Passed by pointer as the capacity of the lent buffer: the loader compares it with what the
    // next image needs and updates it when it makes a new buffer. Zero means there is none yet.
    uint64_t size = 0;
    // Rows of 240 bytes nearly fill the 256-byte pitch with 0xEE, so anything left behind would
    // show up in the padding of the 12-byte rows that follow.
    const Bytes wide(4 * 60 * 2, 0xEE);
    VE64::Texture first;
    ASSERT_TRUE(
        VE64::setRGBA32(&first, &device, &list, wide.data(), wide.size(), 60, 2, 240, upload, nullptr, nullptr, &size));
    ASSERT_EQ(size, 512u);
    const ruzid::RenderBuffer* lent = upload.get();

    const Bytes pixels = image_builder::pattern(3 * 2 * 4);
    VE64::Texture second;
    ASSERT_TRUE(VE64::setRGBA32(&second, &device, &list, pixels.data(), pixels.size(), 3, 2, 12, upload, nullptr,
                                nullptr, &size));
    // Both images need two rows of 256 bytes, so the second fits exactly and must get the same
    // buffer back.
    EXPECT_EQ(upload.get(), lent);
    EXPECT_EQ(size, 512u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 12, staging().bytes.begin()));
    EXPECT_TRUE(std::equal(pixels.begin() + 12, pixels.end(), staging().bytes.begin() + 256));
    EXPECT_TRUE(
        std::all_of(staging().bytes.begin() + 12, staging().bytes.begin() + 256, [](uint8_t b) { return b == 0; }));
    // Row 1 ends at 256 + 12 = 268; the tail behind it has to be cleared as well as the gap
    // between the rows.
    EXPECT_TRUE(std::all_of(staging().bytes.begin() + 268, staging().bytes.end(), [](uint8_t b) { return b == 0; }));

    // Three rows of 256 bytes need 768, more than the 512 on loan, which forces a new buffer.
    const Bytes tall = image_builder::pattern(4 * 4 * 3);
    VE64::Texture third;
    ASSERT_TRUE(
        VE64::setRGBA32(&third, &device, &list, tall.data(), tall.size(), 4, 3, 16, upload, nullptr, nullptr, &size));
    EXPECT_EQ(size, 768u);
    EXPECT_EQ(staging().bytes.size(), 768u);
}

// The expected layout of one mip. Row counts are rows of blocks for BC formats and rows of texels
// otherwise, while rowWidth is the staging pitch expressed in texels in both cases.
struct DDSMip {
    uint64_t stagingOffset, stagingPitch;
    uint32_t rowWidth, stagingRows;
    uint64_t sourceOffset, sourceRowBytes;
    uint32_t sourceRows;
};

// Source offsets start behind the headers: 4 bytes of magic, 124 of header and 20 of extension
// make 148, and a legacy file without the extension starts its data at 128. Block formats get
// their top level rounded up to whole blocks of 4 texels, so the planned size can exceed the
// file's.
TEST(ReplacementImagePlan, DDSMipsFollowTheStagingLayout) {
    struct Case {
        std::string name;
        Bytes file;
        uint32_t width, height;
        RenderFormat format;
        uint64_t staging;
        std::vector<DDSMip> mips;
    };
    // In the first case 8 texels are 32 bytes, padded to 256. Eight rows put mip 1 at 2048, its
    // four rows put mip 2 at 3072, and two more rows end at 3584; the source advances without
    // padding, 148, 404, 468. For 257 wide BC1, 65 blocks of 8 bytes are 520, so the pitch is 768,
    // or 96 blocks and 384 texels. Twelve-byte texels need a pitch divisible by both 256 and 12,
    // hence 768 for a row of 36 bytes.
    const std::vector<Case> cases = {
        {"rgba 8x8, three mips",
         image_builder::dds(8, 8, 3, R8G8B8A8, image_builder::pattern(256 + 64 + 16)),
         8,
         8,
         RenderFormat::R8G8B8A8_UNORM,
         3584,
         {{0, 256, 64, 8, 148, 32, 8}, {2048, 256, 64, 4, 404, 16, 4}, {3072, 256, 64, 2, 468, 8, 2}}},
        {"bc1 six wide rounds to eight",
         image_builder::dds(6, 4, 1, BC1, image_builder::pattern(16)),
         8,
         4,
         RenderFormat::BC1_UNORM,
         256,
         {{0, 256, 128, 1, 148, 16, 1}}},
        // The rounded texture's second mip is 130 wide, a block more than the file's
        // 128: its staging row must hold 33 blocks.
        {"bc1 257 wide",
         image_builder::dds(257, 8, 2, BC1, image_builder::pattern(1040 + 256)),
         260,
         8,
         RenderFormat::BC1_UNORM,
         2048,
         {{0, 768, 384, 2, 148, 520, 2}, {1536, 512, 256, 1, 1188, 256, 1}}},
        {"twelve-byte texels keep whole texels per row",
         image_builder::dds(3, 1, 1, 6, image_builder::pattern(36)),
         3,
         1,
         RenderFormat::R32G32B32_FLOAT,
         768,
         {{0, 768, 64, 1, 148, 36, 1}}},
        {"legacy dxt1, mip count 0 reads as 1",
         image_builder::legacyDDS(8, 8, 0, {0x4, 0x31545844}, image_builder::pattern(32)),
         8,
         8,
         RenderFormat::BC1_UNORM,
         512,
         {{0, 256, 128, 2, 128, 16, 2}}},
        {"legacy bgra",
         image_builder::legacyDDS(2, 1, 1, {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                  image_builder::pattern(8)),
         2,
         1,
         RenderFormat::B8G8R8A8_UNORM,
         256,
         {{0, 256, 64, 1, 128, 8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::TextureUploadPlan plan;
        ASSERT_TRUE(VE64::planDDSUpload(c.file.data(), c.file.size(), plan));
        EXPECT_EQ(plan.desc.width, c.width);
        EXPECT_EQ(plan.desc.height, c.height);
        EXPECT_EQ(plan.desc.depth, 1u);
        EXPECT_EQ(plan.desc.format, c.format);
        EXPECT_EQ(plan.desc.mipLevels, c.mips.size());
        EXPECT_EQ(plan.stagingSize, c.staging);
        ASSERT_EQ(plan.mips.size(), c.mips.size());
        for (size_t m = 0; m < c.mips.size(); m++) {
            SCOPED_TRACE(m);
            const VE64::TextureUploadMip& got = plan.mips[m];
            const DDSMip& want = c.mips[m];
            EXPECT_EQ(got.stagingOffset, want.stagingOffset);
            EXPECT_EQ(got.stagingPitch, want.stagingPitch);
            EXPECT_EQ(got.rowWidth, want.rowWidth);
            EXPECT_EQ(got.stagingRows, want.stagingRows);
            EXPECT_EQ(got.sourceOffset, want.sourceOffset);
            EXPECT_EQ(got.sourceRowBytes, want.sourceRowBytes);
            EXPECT_EQ(got.sourceRows, want.sourceRows);
            // A copy whose buffer row is narrower than the region it copies is invalid, so the
            // pitch must cover the planned mip's width, rounded blocks included.
            EXPECT_GE(got.rowWidth, got.width);
        }
    }
}

TEST(ReplacementImagePlan, DDSFilesThatCannotBeUploadedAreRefused) {
    const Bytes rgba = image_builder::pattern(256 + 64 + 16);
    // The three mips take 256 + 64 + 16 bytes, so dropping the final byte makes just the smallest
    // mip incomplete.
    Bytes shortData = image_builder::dds(8, 8, 3, R8G8B8A8, rgba);
    shortData.pop_back();
    Bytes badMagic = image_builder::dds(8, 8, 3, R8G8B8A8, rgba);
    badMagic[0] = 'X';
    const Bytes whole = image_builder::dds(8, 8, 3, R8G8B8A8, rgba);
    struct Case {
        std::string name;
        Bytes file;
    };
    // Each file is meant to break one rule while the rest of it holds. An 8x8 image has a chain of
    // four mips (8, 4, 2, 1), so five are refused although 400 bytes would cover them. A cut at
    // 140 leaves the 128-byte header whole but the extension incomplete. The trailing arguments of
    // dds are the resource dimension and the misc flags.
    const std::vector<Case> cases = {
        {"data one byte short of the last mip", shortData},
        {"bad magic", badMagic},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 100)},
        {"extension cut short", Bytes(whole.begin(), whole.begin() + 140)},
        {"side above 16384", image_builder::dds(16385, 1, 1, 61, image_builder::pattern(16385))},
        {"more mips than the chain", image_builder::dds(8, 8, 5, R8G8B8A8, image_builder::pattern(400))},
        {"zero width", image_builder::dds(0, 8, 1, R8G8B8A8, rgba)},
        {"cube map", image_builder::dds(8, 8, 1, R8G8B8A8, rgba, 3, 0x4)},
        {"no texture dimension", image_builder::dds(8, 8, 1, R8G8B8A8, rgba, 0)},
        {"legacy cube map", image_builder::legacyDDS(8, 8, 1, {0x4, 0x31545844}, rgba, 0x200)},
        {"format the renderer does not sample", image_builder::dds(8, 8, 1, 29, rgba)},
        {"format of no known size", image_builder::dds(8, 8, 1, 130, rgba)},
        {"unknown legacy code", image_builder::legacyDDS(8, 8, 1, {0x4, 0x41424344}, rgba)},
        {"one-dimensional but two tall", image_builder::dds(8, 2, 1, R8G8B8A8, rgba, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::TextureUploadPlan plan;
        EXPECT_FALSE(VE64::planDDSUpload(c.file.data(), c.file.size(), plan));
    }
}

// Follows real bytes through the layout of the first plan case: source data is packed at 0, 256
// and 320, staging is not.
TEST_F(FakeUpload, DDSMipsAreCopiedIntoTheirStagingPlaces) {
    const Bytes data = image_builder::pattern(256 + 64 + 16);
    const Bytes file = image_builder::dds(8, 8, 3, R8G8B8A8, data);
    const auto texture = VE64::loadTextureFromBytes(&device, &list, file, upload);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mipmaps, 3u);
    EXPECT_EQ(texture->memorySize, 3584u);
    const Bytes& bytes = staging().bytes;
    // The 32-byte rows of mip 0 sit 256 apart; mip 1 starts at 2048, mip 2 at 3072.
    EXPECT_TRUE(std::equal(data.begin() + 32, data.begin() + 64, bytes.begin() + 256));
    EXPECT_TRUE(std::equal(data.begin() + 256, data.begin() + 272, bytes.begin() + 2048));
    EXPECT_TRUE(std::equal(data.begin() + 320, data.begin() + 328, bytes.begin() + 3072));
    // Mip 1 has 16-byte rows, so this is the first padding byte after its first row.
    EXPECT_EQ(bytes[2048 + 16], 0);
    EXPECT_EQ(logged("copyTextureRegion"), 3u);
}

TEST_F(FakeUpload, PNGsOfEveryColourTypeBecomeRGBA8) {
    struct Case {
        std::string name;
        Bytes file;
        uint32_t width, height;
        Bytes rgba;
    };
    // Three-channel and palette images gain an alpha of 255, palette indices 1, 0, 1 pick the
    // second, first and second colour, and 16-bit samples keep their high byte, so 0x1234 becomes
    // 0x12.
    const std::vector<Case> cases = {
        {"rgb", image_builder::png(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}), 2, 1, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"palette",
         image_builder::png(3, 1, 8, 3, {1, 0, 1}, {10, 20, 30, 40, 50, 60}),
         3,
         1,
         {40, 50, 60, 255, 10, 20, 30, 255, 40, 50, 60, 255}},
        {"16-bit rgba",
         image_builder::png(1, 1, 16, 6, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}),
         1,
         1,
         {0x12, 0x56, 0x9A, 0xDE}},
        {"grey", image_builder::png(1, 2, 8, 0, {7, 9}), 1, 2, {7, 7, 7, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With upload null again, the bytes compared below must come from a buffer made for this
        // case, not from the one before it.
        upload.reset();
        const auto texture = VE64::loadTextureFromBytes(&device, &list, c.file, upload);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        // Compares as many bytes as the case lists. The grey image is two tall but lists its top
        // row alone, because the second row starts at 256.
        EXPECT_TRUE(std::equal(c.rgba.begin(), c.rgba.end(), staging().bytes.begin()));
    }
}

TEST_F(FakeUpload, BytesThatAreNoUsableImageMakeNothing) {
    Bytes huge = image_builder::png(1, 1, 8, 0, {1});
    huge[16] = 0; // IHDR width 16385 (big-endian at 16..19)
    huge[17] = 0;
    huge[18] = 0x40;
    huge[19] = 0x01;
    // Covers input that is empty, shorter than a full signature, of no known kind, too wide, and a
    // well-formed DDS whose format 29 has no render format.
    const std::vector<Bytes> inputs = {
        {}, {0x89, 'P', 'N'}, {'D', 'D', 'S'}, Bytes(200, 'x'), huge, image_builder::dds(8, 8, 1, 29, Bytes(256))};
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VE64::loadTextureFromBytes(&device, &list, inputs[i], upload), nullptr);
    }
    // Checked after the whole loop: the refusals have to come before any resource is created, so a
    // bad file costs no device memory.
    EXPECT_EQ(upload, nullptr);
    EXPECT_EQ(logged("createTexture"), 0u);
    EXPECT_EQ(logged("createBuffer"), 0u);
}

// Two entries: a 4x4 RGBA image of two mips under a Windows-style path, an 8x8 BC1 image.
Bytes lowMipFile() {
    Bytes file;
    // Each pair is a mip's data size and row pitch: four rows of 16 bytes, then two rows of 8.
    image_builder::lowMipEntry(file, "tex\\a.png", 4, 4, R8G8B8A8, {{64, 16}, {16, 8}});
    // 8x8 texels are 2x2 BC1 blocks of 8 bytes, giving a pitch of 16 and 32 bytes in total.
    image_builder::lowMipEntry(file, "c.dds", 8, 8, BC1, {{32, 16}});
    return file;
}

TEST(LowMipCache, EntriesAndTheirMipsAreRead) {
    const Bytes file = lowMipFile();
    std::vector<VE64::LowMipCacheEntry> entries;
    ASSERT_TRUE(VE64::parseLowMipCache(file.data(), file.size(), entries));
    ASSERT_EQ(entries.size(), 2u);
    // Backslashes turn into slashes while parsing, so lookups by path need just one spelling.
    EXPECT_EQ(entries[0].path, "tex/a.png");
    ASSERT_EQ(entries[0].mips.size(), 2u);
    EXPECT_EQ(entries[0].mips[0].offset, 512u);
    EXPECT_EQ(entries[0].mips[1].offset, 1024u);
    EXPECT_EQ(entries[1].path, "c.dds");
    // Offsets count from the start of the file, not of the entry: the second entry's data lies at
    // 1536, the next multiple of 512 after the first entry's last mip ends at 1024 + 16.
    EXPECT_EQ(entries[1].mips[0].offset, 1536u);
    EXPECT_EQ(file.size(), 1536u + 32u);
    // Block rows: a 16-byte pitch is two BC1 blocks, eight texels.
    const VE64::TextureUploadMip copy = VE64::lowMipCacheCopy(entries[1], 0);
    EXPECT_EQ(copy.rowWidth, 8u);
    // The staging offset equals the offset in the file because the whole file serves as the
    // staging contents.
    EXPECT_EQ(copy.stagingOffset, 1536u);
}

TEST(LowMipCache, DamagedEntriesFailTheWholeFile) {
    const Bytes good = lowMipFile();
    // Puts a valid entry first, so a refusal must come from the one that change appends, and the
    // good entry must not survive on its own.
    auto withSecond = [&](auto change) {
        Bytes file;
        image_builder::lowMipEntry(file, "tex\\a.png", 4, 4, R8G8B8A8, {{64, 16}, {16, 8}});
        change(file);
        return file;
    };
    struct Case {
        std::string name;
        Bytes file;
    };
    // The cuts at 30 and 48 bytes fall in the first entry, before its data at 512; the one at 1050
    // falls behind that entry's last byte at 1040, inside the second.
    const std::vector<Case> cases = {
        {"second entry of version 4", withSecond([](Bytes& f) {
             image_builder::lowMipEntry(f, "c.dds", 8, 8, BC1, {{32, 16}}, 4);
         })},
        {"bad magic", withSecond([](Bytes& f) {
             // The size before the append marks where the second entry begins, so the byte changed
             // afterwards belongs to its magic and not to the first entry's.
             const size_t at = f.size();
             image_builder::lowMipEntry(f, "c.dds", 8, 8, BC1, {{32, 16}});
             f[at + 3] = 'X';
         })},
        {"header cut short", Bytes(good.begin(), good.begin() + 1050)},
        {"path cut short", Bytes(good.begin(), good.begin() + 48)},
        {"tables cut short", Bytes(good.begin(), good.begin() + 30)},
        {"mip data cut short", Bytes(good.begin(), good.end() - 1)},
        {"no mips", withSecond([](Bytes& f) { image_builder::lowMipEntry(f, "z", 4, 4, R8G8B8A8, {}); })},
        {"more mips than the chain", withSecond([](Bytes& f) {
             // A 4x4 image ends its chain at the third mip (4, 2, 1), so the fourth is one too
             // many.
             image_builder::lowMipEntry(f, "z", 4, 4, R8G8B8A8, {{64, 16}, {16, 8}, {4, 4}, {4, 4}});
         })},
        {"zero width", withSecond([](Bytes& f) {
             image_builder::lowMipEntry(f, "z", 0, 4, R8G8B8A8, {{64, 16}});
         })},
        {"side above 16384", withSecond([](Bytes& f) {
             image_builder::lowMipEntry(f, "z", 16385, 1, 61, {{16385, 16385}});
         })},
        {"format the renderer does not sample", withSecond([](Bytes& f) {
             image_builder::lowMipEntry(f, "z", 4, 4, 29, {{64, 16}});
         })},
        {"row pitch shorter than a row", withSecond([](Bytes& f) {
             // Four RGBA texels take 16 bytes, twice the pitch given.
             image_builder::lowMipEntry(f, "z", 4, 4, R8G8B8A8, {{64, 8}});
         })},
        // The data fits, but rows of the pitch would be read past the end of the file.
        {"copy reading past the file", withSecond([](Bytes& f) {
             image_builder::lowMipEntry(f, "z", 4, 4, R8G8B8A8, {{16, 16}});
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one placeholder entry, so the check below notices both a cleared list and a
        // partly filled one.
        std::vector<VE64::LowMipCacheEntry> entries = {VE64::LowMipCacheEntry{}};
        EXPECT_FALSE(VE64::parseLowMipCache(c.file.data(), c.file.size(), entries));
        EXPECT_EQ(entries.size(), 1u); // untouched
    }
}

TEST_F(FakeUpload, LowMipCacheFillsTheTableFromOneStagingBuffer) {
    const Bytes file = lowMipFile();
    // A non-zero start shows that the loader adds to the caller's total instead of overwriting it:
    // 5 + 80 + 32.
    uint64_t total = 5;
    ASSERT_TRUE(VE64::setLowMipCache(&device, &list, file.data(), file.size(), upload, table, total));
    ASSERT_EQ(table.size(), 2u);
    const VE64::Texture* a = table.at("tex/a.png").texture;
    EXPECT_EQ(a->memorySize, 80u);
    EXPECT_EQ(a->mipmaps, 2u);
    EXPECT_EQ(a->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_FALSE(table.at("tex/a.png").used);
    EXPECT_EQ(table.at("c.dds").texture->memorySize, 32u);
    EXPECT_EQ(total, 5u + 80u + 32u);
    // The cache data needs no rearranging, so staging is a plain copy of the file, headers and
    // paths included.
    EXPECT_EQ(staging().bytes, file);
    // Two mips of the first image and one of the second, while a single barrier call below covers
    // both textures.
    EXPECT_EQ(logged("copyTextureRegion"), 3u);
    EXPECT_EQ(logged("barriers stages=4 buffers=0 textures=2"), 1u);
}

TEST_F(FakeUpload, LowMipCacheKeepsPathsAlreadyKnown) {
    // Allocated with new because the fixture deletes whatever the table holds.
    auto* earlier = new VE64::Texture();
    table["c.dds"] = {earlier, true};
    Bytes file = lowMipFile();
    // Spelled with a slash here and with a backslash in the first entry, the two become the same
    // path after parsing.
    image_builder::lowMipEntry(file, "tex/a.png", 2, 2, R8G8B8A8, {{16, 8}}); // the same path again
    uint64_t total = 0;
    ASSERT_TRUE(VE64::setLowMipCache(&device, &list, file.data(), file.size(), upload, table, total));
    EXPECT_EQ(table.at("c.dds").texture, earlier);
    EXPECT_TRUE(table.at("c.dds").used);
    EXPECT_EQ(table.at("tex/a.png").texture->width, 4u); // the file's first entry of the path
    // Just the 64 + 16 bytes of the one new texture count; skipped entries add nothing.
    EXPECT_EQ(total, 80u);
    EXPECT_EQ(logged("createTexture"), 1u);
}

TEST_F(FakeUpload, FailedOrEmptyLowMipCacheLeavesEverythingAsItWas) {
    Bytes file;
    // The first entry is valid, yet no texture may be made for it: the whole file has to parse
    // before anything is created.
    image_builder::lowMipEntry(file, "a.png", 4, 4, R8G8B8A8, {{64, 16}});
    image_builder::lowMipEntry(file, "b.png", 4, 4, R8G8B8A8, {{64, 16}}, 4);
    uint64_t total = 0;
    EXPECT_FALSE(VE64::setLowMipCache(&device, &list, file.data(), file.size(), upload, table, total));
    // No data at all counts as success with nothing to load, unlike a damaged file.
    EXPECT_TRUE(VE64::setLowMipCache(&device, &list, nullptr, 0, upload, table, total));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(upload, nullptr);
    EXPECT_EQ(logged("createTexture"), 0u);
}

} // namespace
