// The microcode database: which published microcode versions the renderer knows, by
// the size and XXH3-64 hash of their text and data segments. Built before the program's
// main entry, sorted by size once (by the first GBI manager), never changed afterwards
// outside tests.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "gbi/ve64_gbi.h"

namespace VE64 {

// One microcode version. The label documents the row; it is never printed.
struct GBIInstance {
    const char* label = "";
    GBIUCode ucode = GBIUCode::None;
    bool noN = false;
    bool hRevision = false;
    bool pointLighting = false;
};

// The first `size` bytes of a segment, as they lie in the host copy of RDRAM, hash to
// `hash`; the segment belongs to one of `instances`.
struct GBISegment {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIInstance*> instances;
};

extern std::vector<GBISegment> textSegments;
extern std::vector<GBISegment> dataSegments;

// Sorts both tables by size, ascending (rows of one size keep their order); only the
// first call in the process sorts. Not thread-safe: the first manager is constructed
// before any identification.
void sortGBISegments();

// Test-only: synthetic microcode rows, since the real rows need the real microcode.
// Each added instance joins the text row and the data row of its sizes and hashes (a new
// row is placed after the rows of its size); both tables are restored on destruction.
class ScopedTestMicrocodeRows {
public:
    ScopedTestMicrocodeRows();
    ~ScopedTestMicrocodeRows();
    ScopedTestMicrocodeRows(const ScopedTestMicrocodeRows&) = delete;
    ScopedTestMicrocodeRows& operator=(const ScopedTestMicrocodeRows&) = delete;

    const GBIInstance* add(const GBIInstance& instance, uint32_t textSize, uint64_t textHash, uint32_t dataSize,
                           uint64_t dataHash);

private:
    std::vector<GBISegment> savedText;
    std::vector<GBISegment> savedData;
    std::deque<GBIInstance> instances;
};

} // namespace VE64
