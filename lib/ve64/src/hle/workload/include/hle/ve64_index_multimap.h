// An ordered multimap from 32-bit keys to 32-bit values over one reused list. Equal keys
// keep their insertion order. Inserts append; the first ordered read after an insert
// sorts. Clearing keeps the storage, so maps refilled every frame allocate nothing once
// they reached their size. One thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace VE64 {

class IndexMultimap {
public:
    struct Entry {
        uint32_t key = 0;
        uint32_t value = 0;
        uint32_t order = 0; // insertion number, breaks ties between equal keys
    };

    void clear() {
        list.clear();
        sorted = true;
    }
    void insert(uint32_t key, uint32_t value);
    size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    // Every entry in key order.
    std::span<const Entry> entries();
    // The entries of one key, in insertion order; empty when there are none.
    std::span<const Entry> equalRange(uint32_t key);

private:
    void sort();

    std::vector<Entry> list;
    bool sorted = true;
};

} // namespace VE64
