/*
 * Appends entries and notes whether they are still in order, so that a read sorts only when an
 * insert broke the order. The returned spans point into the list itself: an insert or a clear ends
 * their use.
 */
#include "hle/ve64_index_multimap.h"

#include <algorithm>

namespace VE64 {

namespace {

// std::sort is not stable, so the insertion number is what keeps equal keys in insertion order.
bool before(const IndexMultimap::Entry& a, const IndexMultimap::Entry& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
}

} // namespace

void IndexMultimap::insert(uint32_t key, uint32_t value) {
    // The list size serves as a unique insertion number because entries are never removed singly.
    const Entry entry{key, value, static_cast<uint32_t>(list.size())};
    // Most inserts come in ascending order and keep the list sorted.
    sorted = sorted && (list.empty() || before(list.back(), entry));
    list.push_back(entry);
}

std::span<const IndexMultimap::Entry> IndexMultimap::entries() {
    sort();
    return list;
}

std::span<const IndexMultimap::Entry> IndexMultimap::equalRange(uint32_t key) {
    sort();
    const auto lower =
        std::lower_bound(list.begin(), list.end(), key, [](const Entry& e, uint32_t k) { return e.key < k; });
    const auto upper = std::upper_bound(lower, list.end(), key, [](uint32_t k, const Entry& e) { return k < e.key; });
    return {lower, upper};
}

void IndexMultimap::sort() {
    if (!sorted) {
        std::sort(list.begin(), list.end(), before);
        sorted = true;
    }
}

} // namespace VE64
