// The record a mod callback receives (16 bytes, four words the guest reads as words):
// the event type, then two payload words (x and y as floats for Click and Drag, the
// flag 1 or 0 for Focus, Hover and Enable, zero otherwise), then the Drag phase. The
// phase word is written for Drag only and keeps what the guest stack held otherwise.
#pragma once

#include <cstdint>

#include "recompui/ui_event.h"

namespace recompui::api {

constexpr uint32_t event_record_size = 16;
constexpr uint32_t event_record_type = 0;
constexpr uint32_t event_record_first = 4;
constexpr uint32_t event_record_second = 8;
constexpr uint32_t event_record_phase = 12;

// Writes the record of event at console address `record` (which the caller has
// checked); true when mods receive that type of event.
bool convert_event(const Event& event, uint8_t* rdram, uint32_t record);

} // namespace recompui::api
