/*
 * Builds the debugger's read-outs by decoding registers, mode words and recorded draw data into
 * lines of text. Values are printed through format; bits cuts fields out of packed words, and the
 * name tables turn those fields into words. Helpers for matrices, corners and tile descriptors
 * append to the caller's list under the indent it passes. Nothing is kept between calls. The draw
 * data consists of parallel lists indexed by vertex, transform or group, and an index is checked
 * against the size of the list it is used on, because a record may be present in one list and
 * absent from another.
 */
#include "gui/ve64_debugger_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "hle/ve64_color_converter.h"
#include "shared/ve64_blender.h"
#include "shared/ve64_color_combiner.h"

namespace VE64::debugger_texts {

namespace {

// Returns count bits of the word, starting at bit first as counted from the lowest: bits(0x300, 8,
// 2) is 3. count must stay below 32, since shifting 1u by 32 is undefined; the callers here ask
// for at most 12.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1u); }

// The name of a value in a table of four, or the table's own fallback.
const char* fourNames(uint32_t value, const char* const (&names)[4]) { return names[value & 3u]; }

// Puts one space between the two, so a label brings its own indent and colon but no trailing
// space.
std::string named(const char* label, const std::string& name) { return std::string(label) + " " + name; }

// An empty line is copied without the indent, because it has to stay empty to count as a blank
// line.
void add(Lines& lines, const Lines& more, const char* indent = "") {
    for (const std::string& line : more) {
        lines.push_back(line.empty() ? line : indent + line);
    }
}

// One line per matrix row. With row vectors, a translation therefore appears in the last of the
// four lines and not in the last column.
void matrixRows(Lines& lines, const hlslpp::float4x4& m, const char* indent) {
    for (int r = 0; r < 4; r++) {
        lines.push_back(indent + format("%f %f %f %f", float(m[r][0]), float(m[r][1]), float(m[r][2]), float(m[r][3])));
    }
}

// Used for both burst and v_burst, which are printed with the same layout under a heading that the
// caller adds. For example, 0x03E52239 gives an H sync width of 57, a color width of 34, a V sync
// width of 5 and a color start of 62.
void burstLines(Lines& lines, uint32_t burst) {
    lines.push_back(format("  H Sync Width: %u", bits(burst, 0, 8)));
    lines.push_back(format("  Color Width: %u", bits(burst, 8, 8)));
    lines.push_back(format("  V Sync Width: %u", bits(burst, 16, 4)));
    lines.push_back(format("  Color Start: %u", bits(burst, 20, 10)));
}

// Raw 10.2 coordinates with their texel values.
void cornerLines(Lines& lines, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt, bool withLowerRightT,
                 const char* indent) {
    // The two lowest bits are quarters, so a raw 10 is shown as 2.50.
    lines.push_back(indent + format("Upper left S %u (%0.2f)", uls, double(uls) / 4.0));
    lines.push_back(indent + format("Upper left T %u (%0.2f)", ult, double(ult) / 4.0));
    lines.push_back(indent + format("Lower right S %u (%0.2f)", lrs, double(lrs) / 4.0));
    // The caller leaves this line out when the field does not hold a coordinate, as
    // loadOperationLines does for block loads.
    if (withLowerRightT) {
        lines.push_back(indent + format("Lower right T %u (%0.2f)", lrt, double(lrt) / 4.0));
    }
}

// The descriptor's fields both the load and the tile views show.
void addressingLines(Lines& lines, const LoadTile& tile, const char* indent) {
    lines.push_back(indent + named("Addressing S", addressingName(tile.cms)));
    lines.push_back(indent + named("Addressing T", addressingName(tile.cmt)));
    lines.push_back(indent + format("Mask S %u", tile.masks));
    lines.push_back(indent + format("Mask T %u", tile.maskt));
    lines.push_back(indent + format("Shift S %u", tile.shifts));
    lines.push_back(indent + format("Shift T %u", tile.shiftt));
    // These are the corners stored in the tile descriptor. A load operation has corners of its
    // own, which loadOperationLines prints separately.
    cornerLines(lines, tile.uls, tile.ult, tile.lrs, tile.lrt, true, indent);
    lines.push_back(indent + named("Color format:", colorFormatName(tile.fmt)));
    lines.push_back(indent + named("Pixel size:", pixelSizeName(tile.siz)));
    lines.push_back(indent + format("Line %u", tile.line));
    lines.push_back(indent + format("TMEM %u", tile.tmem));
    lines.push_back(indent + format("Palette %u", tile.palette));
}

std::string colorText(const char* label, const hlslpp::float4& c) {
    return format("%s %f %f %f %f", label, float(c.x), float(c.y), float(c.z), float(c.w));
}

// The transform group that a group index names, or null past the lists.
const TransformGroup* groupAt(const DrawData& d, const std::vector<uint32_t>& groupIndices, size_t index) {
    // There are two lookups, and each can fail: the index may lie past groupIndices, and the group
    // number found there may lie past transformGroups. The order matters, since the second test
    // reads the element that the first one has checked.
    if (index >= groupIndices.size() || groupIndices[index] >= d.transformGroups.size()) {
        return nullptr;
    }
    // The pointer leads into the draw data's own list, so it holds only until that list changes;
    // the callers use it at once.
    return &d.transformGroups[groupIndices[index]];
}

} // namespace

// Formats twice: the first pass only measures, the second writes into a string of exactly that
// length. A negative length, which vsnprintf returns on an error, gives an empty string just as
// empty text does.
std::string format(const char* text, ...) {
    va_list args;
    va_start(args, text);
    va_list copy;
    // The measuring pass uses up the argument list it is given. It works on a copy so that args is
    // still at its start for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, text, copy);
    va_end(copy);
    std::string out(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) {
        // The size passed to vsnprintf includes the terminating null, which lands on the string's
        // own terminator. Without the + 1 the last character would be cut off.
        std::vsnprintf(out.data(), out.size() + 1, text, args);
    }
    va_end(args);
    return out;
}

// Unlike fourNames, this and the next two functions do not mask the value, so a number without a
// name stays visible in the text instead of borrowing the name of another.
std::string colorFormatName(uint32_t fmt) {
    switch (fmt) {
    case 0:
        return "G_IM_FMT_RGBA";
    case 2:
        return "G_IM_FMT_CI";
    case 3:
        return "G_IM_FMT_IA";
    case 4:
        return "G_IM_FMT_I";
    default:
        return format("Unknown (%d)", int(fmt));
    }
}

std::string pixelSizeName(uint32_t siz) {
    static const char* const names[4] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return siz < 4 ? names[siz] : format("Unknown (%d)", int(siz));
}

// The mode is a pair of flags: bit 0 mirrors and bit 1 clamps. That is why 3 names both and 0,
// with neither set, is plain wrapping.
std::string addressingName(uint32_t mode) {
    static const char* const names[4] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return mode < 4 ? names[mode] : format("Unknown (%d)", int(mode));
}

// The status word is unpacked first, then the remaining registers follow. A status of 0x3216, for
// example, reads as type 16_BIT with gamma dither and divot on, anti-aliasing mode RESAMP_ONLY and
// a pixel advance of 3.
Lines viLines(const VI& vi) {
    static const char* const types[4] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const aaModes[4] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    const uint32_t s = vi.status;
    Lines lines = {
        "Status:",
        named("  Type:", fourNames(bits(s, 0, 2), types)),
        format("  Gamma Dither Enable: %u", bits(s, 2, 1)),
        format("  Gamma Correction Enable: %u", bits(s, 3, 1)),
        format("  Divot Enable: %u", bits(s, 4, 1)),
        format("  V Bus Clock Enable: %u", bits(s, 5, 1)),
        format("  Serrate: %u", bits(s, 6, 1)),
        format("  Test Mode: %u", bits(s, 7, 1)),
        named("  Anti-Aliasing Mode:", fourNames(bits(s, 8, 2), aaModes)),
        format("  Reserved: %u", bits(s, 10, 1)),
        format("  Diagnostics: %u", bits(s, 11, 1)),
        format("  Pixel Advance: %u", bits(s, 12, 4)),
        format("  Dither Filter: %u", bits(s, 16, 1)),
        format("Origin: %u / 0x%X", vi.origin, vi.origin),
        format("Width: %u", vi.width),
        format("Intr: %u", vi.intr),
        format("V Current Line: %u", vi.current),
        "Burst:",
    };
    burstLines(lines, vi.burst);
    lines.push_back(format("V Sync: %u", vi.v_sync));
    lines.push_back("H Sync:");
    // This register keeps its main value in the low bits and the leap pattern from bit 16 up,
    // whereas the leap register below prints its upper field first.
    lines.push_back(format("  H Sync: %u", bits(vi.h_sync, 0, 12)));
    lines.push_back(format("  Leap: %u", bits(vi.h_sync, 16, 5)));
    lines.push_back("Leap:");
    lines.push_back(format("  Leap A: %u", bits(vi.leap, 16, 12)));
    lines.push_back(format("  Leap B: %u", bits(vi.leap, 0, 12)));
    lines.push_back("H Region:");
    // The start sits in the upper half and the end in the lower, ten bits each: 0x006C02EC reads
    // as start 108 and end 748. The vertical region is split the same way.
    lines.push_back(format("  H Start: %u", bits(vi.h_start, 16, 10)));
    lines.push_back(format("  H End: %u", bits(vi.h_start, 0, 10)));
    lines.push_back("V Region:");
    lines.push_back(format("  V Start: %u", bits(vi.v_start, 16, 10)));
    lines.push_back(format("  V End: %u", bits(vi.v_start, 0, 10)));
    lines.push_back("V Burst:");
    burstLines(lines, vi.v_burst);
    lines.push_back("X Transform:");
    lines.push_back(format("  X Scale: %f", vi.xScaleFloat()));
    lines.push_back(format("  X Offset: %f", vi.xOffsetFloat()));
    lines.push_back("Y Transform:");
    lines.push_back(format("  Y Scale: %f", vi.yScaleFloat()));
    lines.push_back(format("  Y Offset: %f", vi.yOffsetFloat()));
    return lines;
}

Lines framebufferPairLines(const FramebufferPair& pair) {
    // The edges are printed as the integers that the rectangle stores, without the conversion to
    // whole pixels that drawCallLines adds for its rectangle.
    const auto area = [](const char* label, const FixedRect& r) {
        return format("%s %d %d %d %d", label, r.ulx, r.uly, r.lrx, r.lry);
    };
    return {
        format("Display List Address: 0x%08X", pair.displayListAddress),
        format("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter)),
        named("Flush Reason:", FramebufferPair::flushReasonText(pair.flushReason)),
        "",
        "Color:",
        format("  Address: %u / 0x%X", pair.colorImage.address, pair.colorImage.address),
        named("  Color format:", colorFormatName(pair.colorImage.fmt)),
        named("  Pixel size:", pixelSizeName(pair.colorImage.siz)),
        format("  Width: %u", unsigned(pair.colorImage.width)),
        "Depth:",
        format("  Address: %u / 0x%X", pair.depthImage.address, pair.depthImage.address),
        format("  Read: %d", int(pair.depthRead)),
        format("  Write: %d", int(pair.depthWrite)),
        area("Draw Color Area:", pair.drawColorRect),
        area("Draw Depth Area:", pair.drawDepthRect),
        "",
    };
}

Lines framebufferOperationLines(const FramebufferOperation& operation) {
    using Type = FramebufferOperation::Type;
    // On 64-bit Linux uint64_t is unsigned long, which the printf check on format would flag
    // against %llu; the cast makes the types agree.
    const auto id = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    // Only the member that belongs to the operation's type is read. None, like a value outside the
    // enum, leaves the switch and gives an empty list.
    switch (operation.type) {
    case Type::WriteChanges: {
        const auto& op = operation.writeChanges;
        return {format("Address: 0x%08X", op.address), format("Tile ID: %llu", id(op.changeId))};
    }
    case Type::CreateTileCopy: {
        const auto& op = operation.createTileCopy;
        return {
            format("Address (Operation): 0x%08X", op.address),
            format("Tile ID: %llu", id(op.tileCopyId)),
            format("Address (Tile): 0x%08X", op.tile.address),
            format("Left: %u", op.tile.left),
            format("Top: %u", op.tile.top),
            format("Right: %u", op.tile.right),
            format("Bottom: %u", op.tile.bottom),
            named("Pixel Size:", pixelSizeName(op.tile.siz)),
            named("Pixel Format:", colorFormatName(op.tile.fmt)),
        };
    }
    case Type::ReinterpretTile: {
        const auto& op = operation.reinterpretTile;
        return {
            format("Source Tile ID: %llu", id(op.srcTileCopyId)),
            named("Source Pixel Size:", pixelSizeName(op.srcSiz)),
            named("Source Pixel Format:", colorFormatName(op.srcFmt)),
            format("Destination Tile ID: %llu", id(op.dstTileCopyId)),
            named("Destination Pixel Size:", pixelSizeName(op.dstSiz)),
            named("Destination Pixel Format:", colorFormatName(op.dstFmt)),
            format("UL Scale S: %d", int(op.ulScaleS)),
            format("UL Scale T: %d", int(op.ulScaleT)),
            format("Texel Shift: %u %u", op.texelShift[0], op.texelShift[1]),
            format("Texel Mask: 0x%X 0x%X", op.texelMask[0], op.texelMask[1]),
            format("TLUT Hash: 0x%016llx", id(op.tlutHash)),
        };
    }
    case Type::None:
        break;
    }
    return {};
}

Lines fogLines(const DrawData& d) {
    Lines lines;
    // The number shown is the record's position in its list. An empty list yields no lines at all,
    // not even a heading; the light and look-at read-outs behave alike.
    for (size_t i = 0; i < d.rspFog.size(); i++) {
        lines.push_back(format("Fog #%zu: Mul %f Offset %f", i, d.rspFog[i].mul, d.rspFog[i].offset));
    }
    return lines;
}

Lines lightLines(const DrawData& d) {
    Lines lines;
    for (size_t i = 0; i < d.rspLights.size(); i++) {
        const interop::RSPLight& l = d.rspLights[i];
        lines.push_back(format("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i,
                               float(l.posDir.x), float(l.posDir.y), float(l.posDir.z), float(l.col.x), float(l.col.y),
                               float(l.col.z), float(l.colc.x), float(l.colc.y), float(l.colc.z), l.kc, l.kl, l.kq));
    }
    return lines;
}

Lines lookAtLines(const DrawData& d) {
    Lines lines;
    for (size_t i = 0; i < d.rspLookAt.size(); i++) {
        const interop::RSPLookAt& l = d.rspLookAt[i];
        lines.push_back(format("LookAt #%zu: X %f %f %f Y %f %f %f", i, float(l.x.x), float(l.x.y), float(l.x.z),
                               float(l.y.x), float(l.y.y), float(l.y.z)));
    }
    return lines;
}

// The list is flat, two words per change: the first packs an index with a flag, the second is the
// new value. The lowest bit of the first word tells Z from XY and the rest is the index, so 7
// reads as "Modify Z #3" and 6 as "Modify XY #3".
Lines modifyLines(const DrawData& d) {
    Lines lines;
    // Comparing i + 1 drops a lone word at the end and is also right for an empty list, where
    // size() - 1 would wrap around to a huge number.
    for (size_t i = 0; i + 1 < d.modifyPosUints.size(); i += 2) {
        const uint32_t first = d.modifyPosUints[i];
        lines.push_back(format("%s #%u: %u (Raw value)", (first & 1u) != 0 ? "Modify Z" : "Modify XY", first >> 1,
                               d.modifyPosUints[i + 1]));
    }
    return lines;
}

// The line carries no indent; viewportLines and modelMatrixLines put two spaces before it because
// it stands under their headings.
std::string transformGroupLine(const TransformGroup& g) {
    const TransformGroup::Settings& s = g.settings;
    return format("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                  "EDIT %u)",
                  g.id, s.pos, s.rot, s.sca, s.skew, s.persp, s.vert, s.tc, s.tile, s.lookAt, s.order, s.aspect,
                  s.edit);
}

// The ratios are the x and y of one corner, then the x and y of the opposite one, each a multiple
// of the viewport's scale. With translate 160, scale 160 and x ratios 1 and -1, the edges are 4 *
// (160 - 160) = 0 and 4 * (160 + 160) = 1280, which is 320 pixels.
FixedRect viewportRect(const interop::RSPViewport& v, const int16_t r[4]) {
    const auto quarter = [](float t, float s, int16_t ratio) {
        // lround goes to the nearest quarter, where a plain cast would cut towards zero: an edge
        // at 10.2 pixels is 40.8 quarters and becomes 41, not 40.
        return int32_t(std::lround(4.0f * (t - s * float(ratio))));
    };
    const int32_t a = quarter(v.translate.x, float(v.scale.x), r[0]);
    const int32_t b = quarter(v.translate.y, float(v.scale.y), r[1]);
    const int32_t c = quarter(v.translate.x, float(v.scale.x), r[2]);
    const int32_t e = quarter(v.translate.y, float(v.scale.y), r[3]);
    // With the signs of the ratios exchanged, the example above yields 1280 first and 0 second;
    // taking the smaller and the larger value keeps the upper left corner first.
    return FixedRect(std::min(a, c), std::min(b, e), std::max(a, c), std::max(b, e));
}

// Viewport, group and matrices are tested one by one, so a transform can show its matrices without
// a viewport. An index past all the lists leaves just the two blank lines that open and close the
// block.
Lines viewportLines(const DrawData& d, uint32_t t) {
    Lines lines = {""};
    // There are four ratios per transform, so t = 2 uses elements 8 to 11 and the last of them
    // must exist. Widening t before the multiplication keeps the product from wrapping at 32 bits.
    if (t < d.rspViewports.size() && size_t(t) * 4 + 3 < d.viewportClipRatios.size()) {
        const interop::RSPViewport& v = d.rspViewports[t];
        const int16_t* r = &d.viewportClipRatios[size_t(t) * 4];
        const FixedRect rect = viewportRect(v, r);
        lines.push_back(format("Viewport Scale: %f %f %f", float(v.scale.x), float(v.scale.y), float(v.scale.z)));
        lines.push_back(
            format("Viewport Translate: %f %f %f", float(v.translate.x), float(v.translate.y), float(v.translate.z)));
        lines.push_back(format("Viewport Clip Ratios: %d %d %d %d", r[0], r[1], r[2], r[3]));
        lines.push_back(format("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry));
        lines.push_back("");
    }
    if (const TransformGroup* group = groupAt(d, d.viewProjTransformGroupIndices, t)) {
        lines.push_back("Matrix group:");
        lines.push_back("  " + transformGroupLine(*group));
    }
    // The table refers to the lists instead of copying them, and it fixes the order in which the
    // matrices appear.
    const struct {
        const char* label;
        const std::vector<hlslpp::float4x4>& list;
    } matrices[] = {
        {"View (estimate):", d.viewTransforms},
        {"Projection (estimate):", d.projTransforms},
        {"Merged projection (RSP):", d.viewProjTransforms},
    };
    for (const auto& m : matrices) {
        if (t < m.list.size()) {
            lines.push_back(m.label);
            matrixRows(lines, m.list[t], "  ");
            lines.push_back("");
        }
    }
    lines.push_back("");
    return lines;
}

Lines drawCallLines(const Projection& projection, const GameCall& gameCall) {
    const DrawCall& call = gameCall.callDesc;
    Lines lines;
    if (call.drawStatus.isChanged()) {
        lines.push_back("Draw Attributes Changed");
        // The bound is inclusive: attributes 0 to 27 are asked in turn. An attribute with a higher
        // number gets a line only once this bound is raised.
        for (uint32_t a = 0; a <= 27; a++) {
            if (call.drawStatus.isChanged(DrawAttribute(a))) {
                lines.push_back(std::string("  ") + DrawCall::attributeName(DrawAttribute(a)));
            }
        }
    }
    if (projection.type == Projection::Rectangle) {
        const FixedRect& r = call.rect;
        lines.push_back("");
        // The raw edges come first and the same edges in pixels follow in brackets: 50 is shown as
        // 12.50.
        lines.push_back(format("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry,
                               double(r.ulx) / 4.0, double(r.uly) / 4.0, double(r.lrx) / 4.0, double(r.lry) / 4.0));
        // Signed steps: a mirrored rectangle steps backwards.
        lines.push_back(format("Dsdx: %d (%0.6f)", int(call.rectDsdx), double(call.rectDsdx) / 1024.0));
        // Both steps have ten fraction bits: 512 reads as 0.500000 and -1024 as -1.000000.
        lines.push_back(format("Dtdy: %d (%0.6f)", int(call.rectDtdy), double(call.rectDtdy) / 1024.0));
    }
    lines.push_back("");
    lines.push_back(format("Triangle count: %u", call.triangleCount));
    // Calls of other projections are listed from raw vertices by triangleVertexLines, which does
    // not go through the face indices, so the start is left out for them.
    if (projection.usesViewport()) {
        lines.push_back(format("Face Indices Start: %u", gameCall.faceIndicesStart));
    }
    return lines;
}

// Walks the call's face indices, three per triangle, and prints the vertex that each one names. A
// vertex shared by several triangles appears once per use. The number after # is the place in the
// face index list, while INDEX is the vertex itself.
Lines vertexLines(const DrawData& d, const GameCall& gameCall) {
    Lines lines;
    const size_t start = gameCall.faceIndicesStart;
    // The end is cut to the list's size. Should the start already lie past it, the end comes out
    // below the start and the loop does not run. size_t(3) makes the product wide enough for a
    // large triangle count.
    const size_t end = std::min(start + size_t(3) * gameCall.callDesc.triangleCount, d.faceIndices.size());
    for (size_t f = start; f < end; f++) {
        const size_t v = d.faceIndices[f];
        // The attributes lie in parallel lists with different numbers of elements per vertex:
        // vertex 5 needs position floats 15 to 17, texture coordinates 10 and 11 and colour bytes
        // 20 to 23. Testing the highest element used in each list covers the unchecked reads
        // below; a new attribute in the line needs its own test here.
        const bool inside = 3 * v + 2 < d.posFloats.size() && 2 * v + 1 < d.tcFloats.size() &&
                            4 * v + 3 < d.normColBytes.size() && v < d.viewProjIndices.size() &&
                            v < d.worldIndices.size() && v < d.fogIndices.size() && v < d.lightIndices.size() &&
                            v < d.lightCounts.size() && v < d.lookAtIndices.size() &&
                            4 * v + 3 < d.posTransformed.size() && 4 * v + 2 < d.posScreen.size();
        // Only this index is skipped, since a later one may name a lower vertex that the lists do
        // hold.
        if (!inside) {
            continue;
        }
        const float* pos = &d.posFloats[3 * v];
        const float* tc = &d.tcFloats[2 * v];
        const uint8_t* nc = &d.normColBytes[4 * v];
        const float* tf = &d.posTransformed[4 * v];
        const float* scr = &d.posScreen[4 * v];
        lines.push_back(format("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u "
                               "WORLD %u FOG %u LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f "
                               "%0.2f %0.4f",
                               unsigned(f), unsigned(v), pos[0], pos[1], pos[2], tc[0], tc[1], nc[0], nc[1], nc[2],
                               nc[3], d.viewProjIndices[v], d.worldIndices[v], d.fogIndices[v], d.lightIndices[v],
                               d.lightCounts[v], d.lookAtIndices[v], tf[0], tf[1], tf[2], tf[3], scr[0], scr[1],
                               scr[2]));
    }
    return lines;
}

std::string modelMatrixLabel(const DrawCall& call) {
    return format("Min/Max model matrix: %u/%u", unsigned(call.minWorldMatrix), unsigned(call.maxWorldMatrix));
}

// Prints the two ends of the call's matrix range, Min before Max. Matrices between them are not
// listed, and when both ends are the same matrix it is printed twice under the two prefixes.
Lines modelMatrixLines(const DrawData& d, const DrawCall& call) {
    Lines lines;
    const struct {
        const char* prefix;
        uint32_t index;
    } ends[] = {{"Min", call.minWorldMatrix}, {"Max", call.maxWorldMatrix}};
    for (const auto& e : ends) {
        // Addresses, group and matrix come from separate lists with separate tests, so an entry
        // missing from one does not hide the others.
        if (e.index < d.worldTransformSegmentedAddresses.size()) {
            lines.push_back(
                format("%s matrix segmented address: 0x%08X", e.prefix, d.worldTransformSegmentedAddresses[e.index]));
        }
        if (e.index < d.worldTransformPhysicalAddresses.size()) {
            lines.push_back(
                format("%s matrix physical address: 0x%08X", e.prefix, d.worldTransformPhysicalAddresses[e.index]));
        }
        if (const TransformGroup* group = groupAt(d, d.worldTransformGroupIndices, e.index)) {
            lines.push_back(format("%s matrix group:", e.prefix));
            lines.push_back("  " + transformGroupLine(*group));
        }
        if (e.index < d.worldTransforms.size()) {
            lines.push_back(format("%s matrix:", e.prefix));
            matrixRows(lines, d.worldTransforms[e.index], "  ");
        }
    }
    return lines;
}

// Reads the raw vertices straight through, three per triangle from rawVertexStart. As no index
// list stands in between, a corner shared by two triangles is stored and printed for each of them.
Lines triangleVertexLines(const DrawData& d, const GameCall& gameCall) {
    Lines lines;
    const size_t start = gameCall.rawVertexStart;
    const size_t end = start + size_t(3) * gameCall.callDesc.triangleCount;
    for (size_t n = start; n < end; n++) {
        // n only grows, so once one list has run out the following vertices lie past it too. That
        // allows a break here, where vertexLines has to go on to the next index.
        if (4 * n + 3 >= d.triPosFloats.size() || 2 * n + 1 >= d.triTcFloats.size() ||
            4 * n + 3 >= d.triColorFloats.size()) {
            break;
        }
        const float* p = &d.triPosFloats[4 * n];
        const float* tc = &d.triTcFloats[2 * n];
        const float* c = &d.triColorFloats[4 * n];
        lines.push_back(format("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                               unsigned(n), p[0], p[1], p[2], p[3], tc[0], tc[1], c[0], c[1], c[2], c[3]));
    }
    return lines;
}

// Prints three groups in turn: the texture image, the tile descriptor and the operation itself.
// The corners in the last group are the operation's own and may differ from the descriptor's.
Lines loadOperationLines(const LoadOperation& op) {
    Lines lines = {
        "Texture",
        format("  Address: 0x%08X", op.texture.address),
        named("  Color format:", colorFormatName(op.texture.fmt)),
        named("  Pixel size:", pixelSizeName(op.texture.siz)),
        format("  Width: %u", unsigned(op.texture.width)),
        "Tile",
    };
    addressingLines(lines, op.tile, "  ");
    lines.push_back("Operation");
    const uint32_t kind = static_cast<uint32_t>(op.type);
    static const char* const kinds[3] = {"Tile", "Block", "TLUT"};
    // A kind outside the table leaves the label without a name and ends the read-out, because how
    // the lower right T is to be read depends on the kind.
    if (kind >= 3) {
        lines.push_back("  Type:");
        return lines;
    }
    lines.push_back(named("  Type:", kinds[kind]));
    lines.push_back(format("  Tile #%u", unsigned(op.descriptorIndex)));
    const bool block = op.type == LoadOperation::Type::Block;
    cornerLines(lines, op.uls, op.ult, op.lrs, op.lrt, !block, "  ");
    // For a block load the slot of the lower right T carries DXT, so it is shown as a plain number
    // without a value in texels.
    if (block) {
        lines.push_back(format("  DXT %u", unsigned(op.lrt)));
    }
    return lines;
}

Lines textureTileLines(const DrawCallTile& tile) {
    Lines lines;
    addressingLines(lines, tile.loadTile, "");
    lines.push_back(format("Sample Width %u", unsigned(tile.sampleWidth)));
    lines.push_back(format("Sample Height %u", unsigned(tile.sampleHeight)));
    // A range whose minimum exceeds its maximum on either axis holds no coordinates, and then both
    // lines are left out. Equal ends are a valid range of one coordinate and are shown.
    if (tile.minTexcoordS <= tile.maxTexcoordS && tile.minTexcoordT <= tile.maxTexcoordT) {
        lines.push_back(format("Min Texcoord: %d %d", tile.minTexcoordS, tile.minTexcoordT));
        lines.push_back(format("Max Texcoord: %d %d", tile.maxTexcoordS, tile.maxTexcoordT));
    }
    return lines;
}

std::string tileCopyLabel(const FramebufferManager::TileCopy& copy) {
    return format("Tile Copy ID %llu", static_cast<unsigned long long>(copy.id));
}

Lines tileCopyLines(const FramebufferManager::TileCopy& copy) {
    return {
        format("Address %u / 0x%X", copy.address, copy.address),
        format("Left %u", copy.left),
        format("Top %u", copy.top),
        format("Width %u", copy.width),
        format("Height %u", copy.height),
    };
}

namespace {

// The stored value is 64 bits wide; its low half is passed first and its high half second.
// 0x1111111122222222 is split into 0x22222222 and 0x11111111.
interop::ColorCombiner combinerOf(const DrawCall& call) {
    return interop::ColorCombiner(uint32_t(call.colorCombiner), uint32_t(call.colorCombiner >> 32));
}

// Puts H in the upper 32 bits and L in the lower. H is widened before the shift, since shifting a
// 32-bit value by 32 is undefined.
uint64_t otherModeOf(const DrawCall& call) { return uint64_t(call.otherMode.H) << 32 | call.otherMode.L; }

} // namespace

std::string combineLabel(const DrawCall& call) {
    const interop::ColorCombiner cc = combinerOf(call);
    return format("Combine: %u %u", cc.L, cc.H);
}

// Both cycles are described without a look at the cycle type, so the second one is also printed
// for a call that runs in one-cycle mode; otherModeHighLines tells which mode applies.
Lines combineLines(const DrawCall& call) {
    const interop::ColorCombiner cc = combinerOf(call);
    Lines lines;
    for (uint8_t cycle = 0; cycle < 2; cycle++) {
        lines.push_back(format("Cycle #%u:", unsigned(cycle)));
        lines.push_back("  Color: " + cc.cycleColorText(cycle));
        lines.push_back("  Alpha: " + cc.cycleAlphaText(cycle));
    }
    return lines;
}

std::string otherModeLowLabel(const DrawCall& call) { return format("Other mode low: %u", call.otherMode.L); }

// The names come from two-bit fields, which matches the four entries of each table. A low word of
// 0x00000C18, for instance, reads as anti-aliasing and Z compare on, Z update off and ZMODE_DEC.
Lines otherModeLowLines(const DrawCall& call) {
    static const char* const alphaCompare[4] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverage[4] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static const char* const zModes[4] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    const uint32_t l = call.otherMode.L;
    Lines lines = {
        std::string("Alpha compare: ") + fourNames(bits(l, 0, 2), alphaCompare),
        std::string("Coverage destination: ") + fourNames(bits(l, 8, 2), coverage),
        format("Coverage multiply alpha: %d", int(bits(l, 12, 1))),
        format("Alpha coverage select: %d", int(bits(l, 13, 1))),
        format("Color on coverage: %d", int(bits(l, 7, 1))),
        format("Anti-aliasing enabled: %d", int(bits(l, 3, 1))),
        bits(l, 2, 1) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL",
        format("Z compare: %d", int(bits(l, 4, 1))),
        format("Z update: %d", int(bits(l, 5, 1))),
        std::string("Z mode: ") + fourNames(bits(l, 10, 2), zModes),
        format("Force blender: %d", int(bits(l, 14, 1))),
    };
    // The blender's description takes both words as one 64-bit value, so the high word is joined
    // in here although the lines above need only the low one. Its lines are added without an
    // indent.
    add(lines, interop::Blender::describe(otherModeOf(call)));
    return lines;
}

std::string otherModeHighLabel(const DrawCall& call) { return format("Other mode high: %u", call.otherMode.H); }

// Decodes the high word in the same way, with one-bit fields choosing between two fixed texts.
// 0x00182000, for example, reads as G_CYC_2CYCLE, G_TF_BILERP and G_TP_PERSP, with the other
// fields at their zero names.
Lines otherModeHighLines(const DrawCall& call) {
    static const char* const cycles[4] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filters[4] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const details[4] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const luts[4] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDithers[4] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDithers[4] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    const uint32_t h = call.otherMode.H;
    return {
        named("Cycle type:", fourNames(bits(h, 20, 2), cycles)),
        named("Texture filtering:", fourNames(bits(h, 12, 2), filters)),
        named("Texture detail:", fourNames(bits(h, 17, 2), details)),
        named("Texture LUT:", fourNames(bits(h, 14, 2), luts)),
        named("Alpha Dither:", fourNames(bits(h, 4, 2), alphaDithers)),
        named("RGB Dither:", fourNames(bits(h, 6, 2), rgbDithers)),
        bits(h, 8, 1) != 0 ? "Combiner key: G_CK_KEY" : "Combiner key: G_CK_NONE",
        bits(h, 16, 1) != 0 ? "Texture LOD: G_TL_LOD" : "Texture LOD: G_TL_TILE",
        bits(h, 19, 1) != 0 ? "Texture perspective: G_TP_PERSP" : "Texture perspective: G_TP_NONE",
    };
}

std::string geometryModeLabel(const DrawCall& call) { return format("Geometry mode: %u", call.geometryMode); }

// Most flags are read at fixed bit positions, but culling and smooth shading go through masks that
// the call supplies. The cull flags stay at their place in the word, so that line shows the masked
// value and not 0 or 1, while smooth shading is reduced to 0 or 1.
Lines geometryModeLines(const DrawCall& call) {
    const uint32_t g = call.geometryMode;
    return {
        format("Lighting: %d", int(bits(g, 17, 1))),
        format("Point lighting: %d", int(bits(g, 22, 1))),
        format("Texture gen: %d", int(bits(g, 18, 1))),
        format("Texture gen linear: %d", int(bits(g, 19, 1))),
        format("Fog: %d", int(bits(g, 16, 1))),
        format("Cull flags: %u", g & call.cullBothMask),
        format("Shading: %u", bits(g, 2, 1)),
        format("Shading smooth: %u", (g & call.shadingSmoothMask) != 0 ? 1u : 0u),
    };
}

Lines drawCallColorLines(const DrawCall& call, uint32_t colorImagePixelSize) {
    // 3 is the 32-bit pixel size, as in pixelSizeName. For other sizes only the lower half of the
    // fill colour is decoded: 0xF801F801 passes 0xF801, which is opaque red in 5-5-5-1.
    const hlslpp::float4 fill = colorImagePixelSize == 3
                                    ? ColorConverter::RGBA32::toRGBAF(call.fillColor)
                                    : ColorConverter::RGBA16::toRGBAF(uint16_t(call.fillColor & 0xFFFFu));
    const int32_t* k = call.convertK;
    const FixedRect& s = call.scissorRect;
    return {
        colorText("Prim color:", call.primColor),
        format("Prim LOD (Frac/Min): %f %f", float(call.primLOD.x), float(call.primLOD.y)),
        format("Prim depth (Z/DZ): %f %f", float(call.primDepth.x), float(call.primDepth.y)),
        colorText("Env color:", call.envColor),
        colorText("Fog color:", call.fogColor),
        colorText("Fill color:", fill),
        colorText("Blend color:", call.blendColor),
        format("Convert K: %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5]),
        format("Key center: %f %f %f", float(call.keyCenter.x), float(call.keyCenter.y), float(call.keyCenter.z)),
        format("Key scale: %f %f %f", float(call.keyScale.x), float(call.keyScale.y), float(call.keyScale.z)),
        format("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry),
        format("Scissor Mode: %u", unsigned(call.scissorMode)),
    };
}

} // namespace VE64::debugger_texts
