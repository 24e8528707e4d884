// The debugger's read-outs of a frame as text: one function per group of lines (the
// video interface, a framebuffer pair, a framebuffer operation, a viewport, a draw call
// and its vertices, tiles, loads, other modes and geometry, and the workload's small
// records). Each returns its lines in order; a line's leading pairs of spaces are its
// indent and an empty line is a blank one, so the ImGui code only lays them out.
// Every value is read only inside the workload's lists: what lies past them is left
// out. Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_vi.h"
#include "hle/ve64_workload.h"

namespace VE64::debugger_texts {

using Lines = std::vector<std::string>;

// printf into a string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Name tables; a value outside one reads "Unknown (n)".
std::string colorFormatName(uint32_t fmt);
std::string pixelSizeName(uint32_t siz);
std::string addressingName(uint32_t mode);

Lines viLines(const VI& vi);
// The pair's display list, flush reason, images and draw areas.
Lines framebufferPairLines(const FramebufferPair& pair);
// The operation's values; its kind is FramebufferOperation::typeName.
Lines framebufferOperationLines(const FramebufferOperation& operation);
// The fog, light, look-at and position-modify records of the draw data.
Lines fogLines(const DrawData& drawData);
Lines lightLines(const DrawData& drawData);
Lines lookAtLines(const DrawData& drawData);
Lines modifyLines(const DrawData& drawData);

// The group id and its interpolation settings on one line.
std::string transformGroupLine(const TransformGroup& group);
// The viewport of transform t in quarter pixels, ordered whatever the clip ratios' signs.
FixedRect viewportRect(const interop::RSPViewport& viewport, const int16_t clipRatios[4]);
Lines viewportLines(const DrawData& drawData, uint32_t transformIndex);

// The draw call's changed attributes, rectangle (rectangle projections), triangle count
// and first face index (viewport projections).
Lines drawCallLines(const Projection& projection, const GameCall& call);
// One line per face index of a viewport projection's call.
Lines vertexLines(const DrawData& drawData, const GameCall& call);
std::string modelMatrixLabel(const DrawCall& call);
Lines modelMatrixLines(const DrawData& drawData, const DrawCall& call);
// One line per triangle vertex of any other projection's call.
Lines triangleVertexLines(const DrawData& drawData, const GameCall& call);
Lines loadOperationLines(const LoadOperation& operation);
Lines textureTileLines(const DrawCallTile& tile);
std::string tileCopyLabel(const FramebufferManager::TileCopy& copy);
Lines tileCopyLines(const FramebufferManager::TileCopy& copy);
std::string combineLabel(const DrawCall& call);
Lines combineLines(const DrawCall& call);
std::string otherModeLowLabel(const DrawCall& call);
// The low word's fields, then the blender's description.
Lines otherModeLowLines(const DrawCall& call);
std::string otherModeHighLabel(const DrawCall& call);
Lines otherModeHighLines(const DrawCall& call);
std::string geometryModeLabel(const DrawCall& call);
Lines geometryModeLines(const DrawCall& call);
// The call's colours, convert and key constants and scissor; the fill colour as 32-bit
// RGBA when the pair's colour image has 32-bit pixels, else as 16-bit.
Lines drawCallColorLines(const DrawCall& call, uint32_t colorImagePixelSize);

} // namespace VE64::debugger_texts
