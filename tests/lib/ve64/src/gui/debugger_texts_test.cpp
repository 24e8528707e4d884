// The debugger's read-outs as golden texts: each group of lines beside the record it
// reads, with the values that the name tables, signs, orders and list bounds decide.
#include "gui/ve64_debugger_texts.h"

#include <gtest/gtest.h>

namespace {

namespace texts = VE64::debugger_texts;
using Lines = texts::Lines;

TEST(DebuggerTexts, VideoInterfaceRegistersSplitIntoTheirFields) {
    VE64::VI vi;
    // 0x3303 has 3 in its two lowest bits, the type, 3 in bits 8 and 9, the anti-aliasing mode,
    // which is shown as Unknown, and 3 in bits 12 to 15, the pixel advance. The other fields read
    // 0.
    vi.status = 0x3303;
    vi.origin = 4096;
    vi.width = 320;
    vi.intr = 2;
    vi.current = 7;
    // From the low end: 0x39 = 57 for the H sync width, 0x22 = 34 for the colour width, the four
    // bits 0x5 for the V sync width, and 0x03E = 62 for the colour start.
    vi.burst = 0x03E52239;
    vi.v_sync = 525;
    // The low part 0xC15 = 3093 is the sync length and the upper part 0x15 = 21 the leap pattern.
    // In the leap register below, both halves hold 0xC15.
    vi.h_sync = 0x00150C15;
    vi.leap = 0x0C150C15;
    // The start sits in the upper half and the end in the lower: 0x6C = 108 and 0x2EC = 748. The
    // vertical register is split alike into 0x25 = 37 and 0x1FF = 511.
    vi.h_start = 0x006C02EC;
    vi.v_start = 0x002501FF;
    // Split like the burst register above: 0x04, 0x02, the four bits 0xE = 14, and 0 for the
    // colour start.
    vi.v_burst = 0x000E0204;
    vi.x_scale = 0x01000200; // 1024 / 512, offset 256 / 1024
    vi.y_scale = 0x00000400;
    const Lines expected = {
        "Status:",
        "  Type: TYPE_32_BIT",
        "  Gamma Dither Enable: 0",
        "  Gamma Correction Enable: 0",
        "  Divot Enable: 0",
        "  V Bus Clock Enable: 0",
        "  Serrate: 0",
        "  Test Mode: 0",
        "  Anti-Aliasing Mode: Unknown",
        "  Reserved: 0",
        "  Diagnostics: 0",
        "  Pixel Advance: 3",
        "  Dither Filter: 0",
        "Origin: 4096 / 0x1000",
        "Width: 320",
        "Intr: 2",
        "V Current Line: 7",
        "Burst:",
        "  H Sync Width: 57",
        "  Color Width: 34",
        "  V Sync Width: 5",
        "  Color Start: 62",
        "V Sync: 525",
        "H Sync:",
        "  H Sync: 3093",
        "  Leap: 21",
        "Leap:",
        "  Leap A: 3093",
        "  Leap B: 3093",
        "H Region:",
        "  H Start: 108",
        "  H End: 748",
        "V Region:",
        "  V Start: 37",
        "  V End: 511",
        "V Burst:",
        "  H Sync Width: 4",
        "  Color Width: 2",
        "  V Sync Width: 14",
        "  Color Start: 0",
        "X Transform:",
        "  X Scale: 2.000000",
        "  X Offset: 0.250000",
        "Y Transform:",
        "  Y Scale: 1.000000",
        "  Y Offset: 0.000000",
    };
    // Comparing the whole vectors checks the order and the number of lines as well as their text.
    EXPECT_EQ(texts::viLines(vi), expected);
}

TEST(DebuggerTexts, FramebufferPairsNameTheirFormatsAndFlushReason) {
    VE64::FramebufferPair pair;
    pair.displayListAddress = 0x80123450;
    pair.displayListCounter = 12;
    pair.flushReason = VE64::FramebufferPair::FlushReason::ColorImageChanged;
    pair.colorImage.address = 4096;
    // Format 1 has no name in the table, so the line shows the number, while size 2 is named.
    pair.colorImage.fmt = 1;
    pair.colorImage.siz = 2;
    pair.colorImage.width = 320;
    // Addresses in this block are shown in decimal and then in upper-case hex without leading
    // zeros, so 255 becomes 0xFF.
    pair.depthImage.address = 255;
    pair.depthRead = true;
    // The areas are printed as stored, in quarter pixels: 1280 by 960 covers 320 by 240 pixels.
    // The second area starts at -4, so the sign has to survive.
    pair.drawColorRect = VE64::FixedRect(0, 4, 1280, 960);
    pair.drawDepthRect = VE64::FixedRect(-4, 0, 8, 12);
    const Lines expected = {
        "Display List Address: 0x80123450",
        "Display List Counter: 12",
        "Flush Reason: The color image was changed.",
        "",
        "Color:",
        "  Address: 4096 / 0x1000",
        "  Color format: Unknown (1)",
        "  Pixel size: G_IM_SIZ_16b",
        "  Width: 320",
        "Depth:",
        "  Address: 255 / 0xFF",
        "  Read: 1",
        "  Write: 0",
        "Draw Color Area: 0 4 1280 960",
        "Draw Depth Area: -4 0 8 12",
        "",
    };
    EXPECT_EQ(texts::framebufferPairLines(pair), expected);

    const struct {
        uint32_t reason;
        const char* text;
    } reasons[] = {
        {1, "Flush Reason: The next framebuffer pair samples from this color image."},
        {2, "Flush Reason: The next framebuffer pair samples from this depth image."},
        {3, "Flush Reason: The color image was changed."},
        {4, "Flush Reason: The depth image was changed."},
        {5, "Flush Reason: All display lists were processed."},
        {9, "Flush Reason: No valid reason provided."},
    };
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.reason);
        pair.flushReason = VE64::FramebufferPair::FlushReason(r.reason);
        EXPECT_EQ(texts::framebufferPairLines(pair)[2], r.text);
    }
}

TEST(DebuggerTexts, NameTablesFallBackToTheRawValue) {
    // Each table is tried with a value it names and one past its end; the latter is shown as a
    // number, so an odd value in a record stays visible.
    EXPECT_EQ(texts::colorFormatName(2), "G_IM_FMT_CI");
    EXPECT_EQ(texts::colorFormatName(5), "Unknown (5)");
    EXPECT_EQ(texts::pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(texts::pixelSizeName(4), "Unknown (4)");
    // Addressing is made of two flags, 1 for mirror and 2 for clamp, so 3 shows both names joined.
    // 7 is not cut down to its two low bits but shown whole.
    EXPECT_EQ(texts::addressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(texts::addressingName(7), "Unknown (7)");
}

TEST(DebuggerTexts, FramebufferOperationsListTheirKindsValues) {
    VE64::FramebufferOperation copy;
    copy.type = VE64::FramebufferOperation::Type::CreateTileCopy;
    // The empty record gives left and top, which are not set below, the 0 that the lines show.
    copy.createTileCopy = {};
    copy.createTileCopy.address = 0x1000;
    copy.createTileCopy.tileCopyId = 42;
    copy.createTileCopy.tile.address = 0x2000;
    copy.createTileCopy.tile.siz = 2;
    copy.createTileCopy.tile.fmt = 3;
    copy.createTileCopy.tile.right = 32;
    copy.createTileCopy.tile.bottom = 16;
    // Operations pad their addresses to eight hex digits, unlike the framebuffer pairs, where 4096
    // is 0x1000.
    EXPECT_EQ(texts::framebufferOperationLines(copy),
              (Lines{"Address (Operation): 0x00001000", "Tile ID: 42", "Address (Tile): 0x00002000", "Left: 0",
                     "Top: 0", "Right: 32", "Bottom: 16", "Pixel Size: G_IM_SIZ_16b", "Pixel Format: G_IM_FMT_IA"}));

    VE64::FramebufferOperation reinterpret;
    reinterpret.type = VE64::FramebufferOperation::Type::ReinterpretTile;
    // The source format, the T scale and the second shift are not set here; they must read as 0,
    // which for the format is RGBA.
    VE64::FramebufferOperation::ReinterpretTile& r = reinterpret.reinterpretTile;
    r.srcTileCopyId = 1;
    r.srcSiz = 2;
    r.dstTileCopyId = 2;
    r.dstSiz = 1;
    r.dstFmt = 4;
    r.ulScaleS = true;
    r.texelShift[0] = 1;
    r.texelMask[0] = 0xFF;
    r.texelMask[1] = 0xFFFFFFFF;
    r.tlutHash = 0xABC;
    // The formats differ on purpose in these lines: the masks have upper-case digits without
    // padding, the hash sixteen lower-case digits, so 0xABC is filled with thirteen zeros.
    EXPECT_EQ(texts::framebufferOperationLines(reinterpret),
              (Lines{"Source Tile ID: 1", "Source Pixel Size: G_IM_SIZ_16b", "Source Pixel Format: G_IM_FMT_RGBA",
                     "Destination Tile ID: 2", "Destination Pixel Size: G_IM_SIZ_8b",
                     "Destination Pixel Format: G_IM_FMT_I", "UL Scale S: 1", "UL Scale T: 0", "Texel Shift: 1 0",
                     "Texel Mask: 0xFF 0xFFFFFFFF", "TLUT Hash: 0x0000000000000abc"}));

    VE64::FramebufferOperation write;
    write.type = VE64::FramebufferOperation::Type::WriteChanges;
    write.writeChanges = {0x80, 7};
    EXPECT_EQ(texts::framebufferOperationLines(write), (Lines{"Address: 0x00000080", "Tile ID: 7"}));
    // An operation that was given no type lists nothing, not even an empty line.
    EXPECT_TRUE(texts::framebufferOperationLines(VE64::FramebufferOperation()).empty());
}

TEST(DebuggerTexts, SmallRecordsOneLineEach) {
    VE64::DrawData d;
    // Words come in pairs, first the vertex with its kind and then the value. The lowest bit is
    // the kind: 7 = 3 * 2 + 1 is the Z of vertex 3, and 4 = 2 * 2 + 0 the XY of vertex 2.
    d.modifyPosUints = {7, 300, 4, 5, 9}; // a trailing word without its value is no record
    EXPECT_EQ(texts::modifyLines(d), (Lines{"Modify Z #3: 300 (Raw value)", "Modify XY #2: 5 (Raw value)"}));
    d.rspFog = {{2.0f, -0.5f}};
    EXPECT_EQ(texts::fogLines(d), (Lines{"Fog #0: Mul 2.000000 Offset -0.500000"}));
    // Only the position, the first colour and KC are set; the second colour, KL and KQ must show
    // their initial 0.
    interop::RSPLight light;
    light.posDir = hlslpp::float3(1, 2, 3);
    light.col = hlslpp::float3(0.5f, 0, 0);
    light.kc = 8;
    d.rspLights = {light};
    EXPECT_EQ(texts::lightLines(d),
              (Lines{"Light #0: DirPos 1.000000 2.000000 3.000000 COL 0.500000 0.000000 0.000000 COLC 0.000000 "
                     "0.000000 0.000000 KC 8 KL 0 KQ 0"}));
}

TEST(DebuggerTexts, ViewportRectanglesAreOrderedWhateverTheClipRatios) {
    interop::RSPViewport v;
    v.scale = hlslpp::float3(160, 120, 511);
    v.translate = hlslpp::float3(160, 120, 511);
    const int16_t usual[4] = {1, 1, -1, -1};
    const int16_t flipped[4] = {-1, -1, 1, 1}; // a > c and b > d
    // The corners are 160 - 160 = 0 and 160 + 160 = 320 pixels across, and 0 and 240 down, so 1280
    // and 960 in quarter pixels. Flipped ratios swap which corner is computed first, yet the upper
    // left one must still hold the smaller values.
    for (const int16_t* r : {usual, flipped}) {
        const VE64::FixedRect rect = texts::viewportRect(v, r);
        EXPECT_EQ(rect.ulx, 0);
        EXPECT_EQ(rect.uly, 0);
        EXPECT_EQ(rect.lrx, 1280);
        EXPECT_EQ(rect.lry, 960);
    }
    v.translate = hlslpp::float3(0.375f, 0.125f, 0); // 1.5 and 0.5 quarter pixels round away from zero
    // Ratios of 0 cancel the scale, so the rectangle shrinks to the translation: 0.375 * 4 = 1.5
    // becomes 2 and 0.125 * 4 = 0.5 becomes 1. Rounding halves to even would give 0 for the
    // second.
    const int16_t none[4] = {0, 0, 0, 0};
    const VE64::FixedRect halves = texts::viewportRect(v, none);
    EXPECT_EQ(halves.ulx, 2);
    EXPECT_EQ(halves.uly, 1);
}

TEST(DebuggerTexts, ViewportBlockShowsOnlyWhatTheListsHold) {
    VE64::DrawData d;
    d.rspViewports.resize(1);
    // With ratios of 1 and -1 and no translation, 2 * 4 = 8 quarter pixels on either side give the
    // rectangle -8 -8 8 8.
    d.rspViewports[0].scale = hlslpp::float3(2, 2, 1);
    d.viewportClipRatios = {1, 1, -1, -1};
    d.transformGroups.resize(1);
    d.transformGroups[0].id = 5;
    // Index 0 leads through this list to group 0, whose id 5 heads the matrix group's line. The
    // other values in that line are the group's defaults.
    d.viewProjTransformGroupIndices = {0};
    d.viewTransforms = {hlslpp::float4x4::identity()};
    const Lines expected = {
        "",
        "Viewport Scale: 2.000000 2.000000 1.000000",
        "Viewport Translate: 0.000000 0.000000 0.000000",
        "Viewport Clip Ratios: 1 1 -1 -1",
        "Viewport Rect: -8 -8 8 8",
        "",
        "Matrix group:",
        "  0x00000005 (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 0)",
        "View (estimate):",
        "  1.000000 0.000000 0.000000 0.000000",
        "  0.000000 1.000000 0.000000 0.000000",
        "  0.000000 0.000000 1.000000 0.000000",
        "  0.000000 0.000000 0.000000 1.000000",
        "",
        "",
    };
    EXPECT_EQ(texts::viewportLines(d, 0), expected);
    // Index 1 is past the lists filled above, so each block is dropped and two empty lines remain.
    EXPECT_EQ(texts::viewportLines(d, 1), (Lines{"", ""}));
}

TEST(DebuggerTexts, RectangleCallsShowSignedSteps) {
    VE64::Projection rectangle;
    rectangle.type = VE64::Projection::Rectangle;
    VE64::GameCall call;
    call.callDesc.rect = VE64::FixedRect(40, 80, 400, 240);
    // Steps are shown raw and divided by 1024: -1024 is -1.0 and 512 is 0.5. Reading the word as
    // unsigned would turn the first into a huge positive step. The rectangle's corners are divided
    // by 4 instead.
    call.callDesc.rectDsdx = -1024;
    call.callDesc.rectDtdy = 512;
    call.callDesc.triangleCount = 2;
    // The attributes are marked in the order Lights, Zero, Combine, 3, but are listed in their own
    // order, with the unnamed one between Zero and Combine.
    call.callDesc.drawStatus.setChanged(VE64::DrawAttribute::Lights);
    call.callDesc.drawStatus.setChanged(VE64::DrawAttribute::Zero);
    call.callDesc.drawStatus.setChanged(VE64::DrawAttribute::Combine);
    call.callDesc.drawStatus.setChanged(VE64::DrawAttribute(3)); // unnamed
    EXPECT_EQ(texts::drawCallLines(rectangle, call),
              (Lines{"Draw Attributes Changed", "  Zero", "  Unknown", "  Combine", "  Lights", "",
                     "Rect: 40 80 400 240 (10.00 20.00 100.00 60.00)", "Dsdx: -1024 (-1.000000)",
                     "Dtdy: 512 (0.500000)", "", "Triangle count: 2"}));

    VE64::Projection perspective;
    perspective.type = VE64::Projection::Perspective;
    // After the reset the heading and its names disappear and only the empty line stays. The call
    // still holds its rectangle, but the projection's type decides that the face indices are shown
    // in its place.
    call.callDesc.drawStatus.reset();
    call.faceIndicesStart = 9;
    EXPECT_EQ(texts::drawCallLines(perspective, call), (Lines{"", "Triangle count: 2", "Face Indices Start: 9"}));
}

TEST(DebuggerTexts, VertexLinesSkipVerticesPastTheLists) {
    VE64::DrawData d;
    // Every list holds the data of one vertex, number 0, so any other vertex index leads past
    // them.
    d.posFloats = {1, 2, 3};
    d.tcFloats = {0.5f, 0.25f};
    d.normColBytes = {1, 2, 3, 4};
    d.viewProjIndices = {1};
    d.worldIndices = {2};
    d.fogIndices = {0};
    d.lightIndices = {3};
    d.lightCounts = {2};
    d.lookAtIndices = {0};
    d.posTransformed = {1, 2, 3, 4};
    d.posScreen = {10, 20, 0.5f, 1};
    d.faceIndices = {0, 5, 0, 0};
    VE64::GameCall call;
    call.faceIndicesStart = 0;
    call.callDesc.triangleCount = 2; // six face indices asked, four held
    const Lines lines = texts::vertexLines(d, call);
    // Of the six corners asked for, 0, 2 and 3 name vertex 0 and are shown. Corner 1 names vertex
    // 5, which has no data, and corners 4 and 5 are past the face list. The number after # is the
    // corner's place, not the vertex, so the second line starts with #2.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "#0: INDEX 0 POS 1.00 2.00 3.00 TC 0.50 0.25 NORM/COL 1 2 3 4 VIEWPROJ 1 WORLD 2 FOG 0 "
                        "LIGHT 3/2 LOOKAT 0 POS_TF 1.00 2.00 3.00 4.00 POS_SCR 10.00 20.00 0.5000");
    EXPECT_EQ(lines[1].substr(0, 3), "#2:");

    d.triPosFloats = {1, 2, 0.5f, 1};
    d.triTcFloats = {0, 1};
    d.triColorFloats = {1, 0, 0, 1};
    // These vertices are found from their own start and not through the face indices. Two
    // triangles ask for six, but the lists hold one, so one line results.
    call.rawVertexStart = 0;
    EXPECT_EQ(texts::triangleVertexLines(d, call),
              (Lines{"#0: POS 1.000 2.000 0.500 1.000 TC 0.000 1.000 COL 1.000 0.000 0.000 1.000"}));
}

TEST(DebuggerTexts, ModelMatricesShowBothEndsInsideTheLists) {
    VE64::DrawData d;
    d.worldTransformSegmentedAddresses = {0x06000010};
    d.worldTransformPhysicalAddresses = {0x00200010};
    VE64::DrawCall call;
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 3;
    // The label prints the range as the call states it, while the lines below need an entry in the
    // address lists: matrix 3 has none, so only the lower end is shown.
    EXPECT_EQ(texts::modelMatrixLabel(call), "Min/Max model matrix: 0/3");
    EXPECT_EQ(texts::modelMatrixLines(d, call),
              (Lines{"Min matrix segmented address: 0x06000010", "Min matrix physical address: 0x00200010"}));
}

TEST(DebuggerTexts, LoadsNameTheirKindAndBlocksShowTheirStep) {
    VE64::LoadOperation load;
    load.type = VE64::LoadOperation::Type::Block;
    // The values are the address, the format, the pixel size and the width, in that order.
    load.texture = {0x80100000, 0, 2, 64};
    load.tile.cms = 1;
    load.tile.cmt = 2;
    load.tile.masks = 5;
    // Tile corners are in quarter texels and are shown raw and divided by 4: 6 is 1.50. The load's
    // own corner below works alike: 2047 is 511.75.
    load.tile.lrs = 6;
    load.tile.line = 8;
    load.descriptorIndex = 7;
    load.lrs = 2047;
    // The meaning of this value depends on the type. A block shows it raw as its step, DXT 256,
    // and a TLUT load as a corner, 256 / 4 = 64.00.
    load.lrt = 256;
    const Lines expected = {
        "Texture",
        "  Address: 0x80100000",
        "  Color format: G_IM_FMT_RGBA",
        "  Pixel size: G_IM_SIZ_16b",
        "  Width: 64",
        "Tile",
        "  Addressing S G_TX_MIRROR",
        "  Addressing T G_TX_CLAMP",
        "  Mask S 5",
        "  Mask T 0",
        "  Shift S 0",
        "  Shift T 0",
        "  Upper left S 0 (0.00)",
        "  Upper left T 0 (0.00)",
        "  Lower right S 6 (1.50)",
        "  Lower right T 0 (0.00)",
        "  Color format: G_IM_FMT_RGBA",
        "  Pixel size: G_IM_SIZ_4b",
        "  Line 8",
        "  TMEM 0",
        "  Palette 0",
        "Operation",
        "  Type: Block",
        "  Tile #7",
        "  Upper left S 0 (0.00)",
        "  Upper left T 0 (0.00)",
        "  Lower right S 2047 (511.75)",
        "  DXT 256",
    };
    EXPECT_EQ(texts::loadOperationLines(load), expected);
    load.type = VE64::LoadOperation::Type::TLUT;
    EXPECT_EQ(texts::loadOperationLines(load).back(), "  Lower right T 256 (64.00)");
    // A type without a name ends the list at an empty type line, with no corners after it.
    load.type = VE64::LoadOperation::Type(5);
    EXPECT_EQ(texts::loadOperationLines(load).back(), "  Type:");
}

TEST(DebuggerTexts, TilesShowTexcoordRangesOnlyOnceSampled) {
    VE64::DrawCallTile tile;
    tile.sampleWidth = 32;
    tile.sampleHeight = 16;
    // The tile's texcoord range still has its initial values, which count as not sampled, so the
    // sample height ends the list.
    Lines lines = texts::textureTileLines(tile);
    EXPECT_EQ(lines.back(), "Sample Height 16");
    tile.minTexcoordS = -4;
    tile.minTexcoordT = 0;
    tile.maxTexcoordS = 60;
    tile.maxTexcoordT = 30;
    lines = texts::textureTileLines(tile);
    // The next line reads the last entry but one, so a shorter list has to stop the test here.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Min Texcoord: -4 0");
    EXPECT_EQ(lines.back(), "Max Texcoord: 60 30");
}

TEST(DebuggerTexts, ModesAndColoursOfADrawCall) {
    VE64::DrawCall call;
    call.otherMode.L = 0x00004835; // threshold, Z from the primitive, compare and update, ZMODE_XLU, force blend
    // The cycle type sits at bit 20 and the filter at bit 12, where 2 is bilinear; bit 8 turns the
    // combiner key on and bit 19 perspective. Fields left at 0 still have a name each, such as
    // G_TT_NONE.
    call.otherMode.H = (1u << 20) | (2u << 12) | (1u << 8) | (1u << 19);
    // Together 0x33004. The call brings its own masks for culling and smooth shading: 0x33004 &
    // 0x3000 = 12288 is shown as the cull flags, and 0x33004 & 0x200 = 0 as no smooth shading.
    call.geometryMode = 0x00030004 | 0x3000;
    call.cullBothMask = 0x3000;
    call.shadingSmoothMask = 0x200;
    EXPECT_EQ(texts::otherModeHighLines(call),
              (Lines{"Cycle type: G_CYC_2CYCLE", "Texture filtering: G_TF_BILERP", "Texture detail: G_TD_CLAMP",
                     "Texture LUT: G_TT_NONE", "Alpha Dither: G_AD_PATTERN", "RGB Dither: G_CD_MAGICSQ",
                     "Combiner key: G_CK_KEY", "Texture LOD: G_TL_TILE", "Texture perspective: G_TP_PERSP"}));
    const Lines low = texts::otherModeLowLines(call);
    // The range of eleven lines and the twelfth line read below need at least this many entries.
    ASSERT_GE(low.size(), 12u);
    EXPECT_EQ(
        Lines(low.begin(), low.begin() + 11),
        (Lines{"Alpha compare: G_AC_THRESHOLD", "Coverage destination: CVG_DST_CLAMP", "Coverage multiply alpha: 0",
               "Alpha coverage select: 0", "Color on coverage: 0", "Anti-aliasing enabled: 0", "Z source: G_ZS_PRIM",
               "Z compare: 1", "Z update: 1", "Z mode: ZMODE_XLU", "Force blender: 1"}));
    // The number of blender cycles comes from the cycle type in the high word, here two cycles,
    // though it is listed with the low word.
    EXPECT_EQ(low[11], "Blender cycles used: 2");
    EXPECT_EQ(texts::geometryModeLines(call),
              (Lines{"Lighting: 1", "Point lighting: 0", "Texture gen: 0", "Texture gen linear: 0", "Fog: 1",
                     "Cull flags: 12288", "Shading: 1", "Shading smooth: 0"}));
    EXPECT_EQ(texts::otherModeLowLabel(call), "Other mode low: 18485");

    // The shift binds tighter than the or, so the upper half is all ones and the lower 0x00FFFFFF
    // = 16777215. The label shows the lower half first.
    call.colorCombiner = uint64_t(0xFFFFFFFFu) << 32 | 0x00FFFFFFu;
    EXPECT_EQ(texts::combineLabel(call), "Combine: 16777215 4294967295");
    EXPECT_EQ(texts::combineLines(call).size(), 6u);

    // Fill colour 0xF801F801: red as 16-bit RGBA, a different colour as 32-bit.
    call.fillColor = 0xF801F801u;
    // With size 3 the word is four bytes: 0xF8 / 255 = 0.972549 and 0x01 / 255 = 0.003922. With
    // the smaller sizes a 16-bit half is read: five red bits 31 / 31 = 1, green and blue 0, and
    // the lowest bit as alpha 1.
    const struct {
        uint32_t siz;
        const char* fill;
    } fills[] = {
        {3, "Fill color: 0.972549 0.003922 0.972549 0.003922"},
        {2, "Fill color: 1.000000 0.000000 0.000000 1.000000"},
        {1, "Fill color: 1.000000 0.000000 0.000000 1.000000"},
    };
    for (const auto& f : fills) {
        SCOPED_TRACE(f.siz);
        EXPECT_EQ(texts::drawCallColorLines(call, f.siz)[5], f.fill);
    }
}

} // namespace
