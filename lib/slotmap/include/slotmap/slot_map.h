// A paged slot map with 32-bit versioned keys.
// Owns its values; values are built in place and never move until they are erased
// (or the map is reset), so raw pointers to them stay valid for that long.
// Threads: none of its own and no locking; callers serialise every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace slotmap {

using key = std::uint32_t;

template <typename T> class slot_map {
public:
    static constexpr std::uint32_t index_bits = 20;
    static constexpr std::uint32_t index_mask = (1u << index_bits) - 1;
    static constexpr std::uint32_t version_bits = 10;
    static constexpr std::uint32_t version_mask = (1u << version_bits) - 1;
    // The bits of a key that the map reads; the rest are the caller's.
    static constexpr std::uint32_t key_mask = (1u << (index_bits + version_bits)) - 1;
    static constexpr std::uint32_t page_size = 4096;
    // A freed slot is reused only while more than this many wait.
    static constexpr std::size_t min_free_waiting = 64;
    static constexpr std::uint32_t max_slots = index_mask + 1;

    slot_map() = default;
    slot_map(const slot_map&) = delete;
    slot_map& operator=(const slot_map&) = delete;
    ~slot_map() { reset(); }

    // Builds a value in a free slot and returns its key. Running out of the 2^20 slot
    // indices is a programmer error: it ends the process.
    template <typename... Args> key emplace(Args&&... args) {
        std::uint32_t index;
        const bool reuse = freed_.size() > min_free_waiting;
        if (reuse) {
            index = freed_.front();
        } else {
            if (next_index_ >= max_slots) {
                std::fprintf(stderr, "slot_map: all %u slots are in use\n", max_slots);
                std::abort();
            }
            index = next_index_;
            if (index / page_size >= pages_.size())
                pages_.push_back(std::make_unique<Slot[]>(page_size));
        }
        Slot& slot = slot_at(index);
        ::new (static_cast<void*>(slot.storage)) T(std::forward<Args>(args)...);
        slot.alive = true;
        if (reuse)
            freed_.pop_front();
        else
            ++next_index_;
        ++size_;
        return index | (static_cast<std::uint32_t>(slot.version) << index_bits);
    }

    // The value of a live key, or null for a stale one.
    T* get(key k) noexcept {
        Slot* slot = find(k);
        return slot ? slot->value() : nullptr;
    }
    const T* get(key k) const noexcept { return const_cast<slot_map*>(this)->get(k); }
    bool contains(key k) const noexcept { return get(k) != nullptr; }

    // Destroys the value of a live key and frees its slot; false for a stale key.
    bool erase(key k) {
        Slot* slot = find(k);
        if (!slot)
            return false;
        slot->alive = false;
        slot->version = next_version(slot->version);
        freed_.push_back(k & index_mask);
        --size_;
        slot->value()->~T();
        return true;
    }

    // Calls fn(key, T&) for every live value in index order. fn must not add or erase.
    template <typename Fn> void for_each(Fn&& fn) {
        for (std::uint32_t index = 0; index < next_index_; ++index) {
            Slot& slot = slot_at(index);
            if (slot.alive)
                fn(index | (static_cast<std::uint32_t>(slot.version) << index_bits), *slot.value());
        }
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Destroys every value and releases the pages and the freed-slot queue; keys
    // start again from index 0 and version 1.
    void reset() {
        for (std::uint32_t index = 0; index < next_index_; ++index) {
            Slot& slot = slot_at(index);
            if (slot.alive) {
                slot.alive = false;
                slot.value()->~T();
            }
        }
        pages_.clear();
        freed_.clear();
        next_index_ = 0;
        size_ = 0;
    }

    static constexpr std::uint16_t next_version(std::uint16_t version) noexcept {
        const std::uint16_t next = static_cast<std::uint16_t>((version + 1) & version_mask);
        return next == 0 ? 1 : next;
    }

private:
    struct Slot {
        alignas(T) unsigned char storage[sizeof(T)];
        std::uint16_t version = 1;
        bool alive = false;
        T* value() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
    };

    Slot& slot_at(std::uint32_t index) noexcept { return pages_[index / page_size][index % page_size]; }

    Slot* find(key k) noexcept {
        const std::uint32_t index = k & index_mask;
        const std::uint32_t version = (k >> index_bits) & version_mask;
        if (index >= next_index_ || index / page_size >= pages_.size() || !pages_[index / page_size])
            return nullptr;
        Slot& slot = slot_at(index);
        return slot.alive && slot.version == version ? &slot : nullptr;
    }

    std::vector<std::unique_ptr<Slot[]>> pages_;
    std::deque<std::uint32_t> freed_;
    std::uint32_t next_index_ = 0;
    std::size_t size_ = 0;
};

} // namespace slotmap
