#include "hle/ve64_developer_tools.h"

#include <cstdio>

namespace VE64 {

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& drawCall, const DrawData& drawData) {
    DrawCallKey key;
    for (uint32_t i = 0; i < drawCall.tileCount && i < MaxTextureHashes; i++) {
        const size_t index = size_t(drawCall.tileIndex) + i;
        if (index >= drawData.callTiles.size()) {
            break;
        }
        const DrawCallTile& tile = drawData.callTiles[index];
        if (!tile.tileCopyUsed && tile.tmemHashOrID != 0) {
            key.tmemHashes[i] = tile.tmemHashOrID;
        }
    }
    key.combineL = static_cast<uint32_t>(drawCall.colorCombiner);
    key.combineH = static_cast<uint32_t>(drawCall.colorCombiner >> 32);
    key.otherModeL = drawCall.otherMode.L;
    key.otherModeH = drawCall.otherMode.H;
    key.geometryMode = drawCall.geometryMode;
    return key;
}

PresetDrawCallLibrary::MaterialRange PresetDrawCallLibrary::findMaterialsInCache(const DrawCallKey&,
                                                                                 const PresetMaterialLibrary&) {
    // No draw-call presets can be loaded yet, so no key matches any.
    return {};
}

void PresetLightsLibrary::appendEnabledLights(std::vector<interop::PointLight>& out) const {
    for (const auto& [presetName, preset] : presets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                out.push_back(light.pointLight);
            }
        }
    }
}

std::string frametimeLegend(const NamedTimer& timer) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s: %.3f ms", timer.label, timer.timer->average());
    return text;
}

} // namespace VE64
