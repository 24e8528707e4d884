/*
 * Holds the known microcode versions in a text table and a data table. Rows of both tables point
 * at shared GBIInstance objects, which is what ties a text segment to its data segment. The tables
 * are sorted once by size, and test rows are inserted in a way that keeps that order.
 */
#include "gbi/ve64_gbi_database.h"

#include <algorithm>

namespace VE64 {

namespace {

// Only versions whose segment sizes and hashes are known have rows. Other published
// microcode (the F3D, F3DEX, F3DEX2, F3DZEX2, S2DEX, S2DEX2 and L3DEX2 families and a
// few unsupported ones) is identified once its rows are added here; until then it
// takes the unknown-microcode path.
const GBIInstance f3dqmrXbus{"F3DQMR.xbus (Quillmoor)", GBIUCode::F3DQMR, true, false, false};
const GBIInstance f3dqmrFifo{"F3DQMR.fifo (Quillmoor)", GBIUCode::F3DQMR, true, false, false};
const GBIInstance f3dqmrDram{"F3DQMR.dram (Quillmoor)", GBIUCode::F3DQMR, true, false, false};
const GBIInstance f3dex2Fifo208{"F3DEX2.fifo 2.08", GBIUCode::F3DEX2, false, false, false};

bool segmentsSorted = false;

bool bySize(const GBISegment& a, const GBISegment& b) { return a.size < b.size; }

void addToTable(std::vector<GBISegment>& table, const GBIInstance* instance, uint32_t size, uint64_t hash) {
    for (GBISegment& row : table) {
        if (row.size == size && row.hash == hash) {
            // A segment that several versions have in common keeps one row and lists each of them.
            row.instances.push_back(instance);
            return;
        }
    }
    const GBISegment row{size, hash, {instance}};
    // upper_bound needs a sorted table and places the row after those of equal size.
    table.insert(std::upper_bound(table.begin(), table.end(), row, bySize), row);
}

} // namespace

std::vector<GBISegment> textSegments = {
    {0x11F0, 0x2DDDC8AA73AF6BCB, {&f3dqmrXbus}},
    {0x11F0, 0x58F2DAC4834E2CFD, {&f3dqmrFifo}},
    {0x1200, 0x31366AF4CC38F062, {&f3dqmrDram}},
    {0x1390, 0xCF55FAE288BFE48D, {&f3dex2Fifo208}},
};

std::vector<GBISegment> dataSegments = {
    {0x800, 0xC850B914F9B0EAAF, {&f3dqmrXbus}},
    {0x800, 0x0D773FFCFF980C48, {&f3dqmrFifo}},
    {0x800, 0xED3F297CA4A42925, {&f3dqmrDram}},
    {0x420, 0x3D4CAB9C82AD3772, {&f3dex2Fifo208}},
};

void sortGBISegments() {
    if (segmentsSorted) {
        return;
    }
    std::stable_sort(textSegments.begin(), textSegments.end(), bySize);
    // The 0x420 row moves to the front; the three 0x800 rows keep their written order.
    std::stable_sort(dataSegments.begin(), dataSegments.end(), bySize);
    segmentsSorted = true;
}

ScopedTestMicrocodeRows::ScopedTestMicrocodeRows() {
    // Sorting comes before saving, because the restored copies are not sorted again once
    // segmentsSorted is set.
    sortGBISegments();
    savedText = textSegments;
    savedData = dataSegments;
}

ScopedTestMicrocodeRows::~ScopedTestMicrocodeRows() {
    textSegments = std::move(savedText);
    dataSegments = std::move(savedData);
}

const GBIInstance* ScopedTestMicrocodeRows::add(const GBIInstance& instance, uint32_t textSize, uint64_t textHash,
                                                uint32_t dataSize, uint64_t dataHash) {
    // A deque keeps its elements' addresses when it grows at the end, so the pointers in the rows
    // stay valid.
    const GBIInstance* stored = &instances.emplace_back(instance);
    addToTable(textSegments, stored, textSize, textHash);
    addToTable(dataSegments, stored, dataSize, dataHash);
    return stored;
}

} // namespace VE64
