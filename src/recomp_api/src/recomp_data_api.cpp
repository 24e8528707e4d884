#include "zorv/recomp_api/recomp_data_api.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mod_args.h"
#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "slotmap/slot_map.h"
#include "zorv/recomp_api/recomp_api.h"

namespace zorv::recomp_api {

namespace {

template <typename T> struct LockedSlotmap {
    std::mutex mutex;
    slotmap::slot_map<T> map;
};

template <typename K, typename V> struct LockedMap {
    std::mutex mutex;
    std::unordered_map<K, V> map;
};

template <typename K> struct LockedSet {
    std::mutex mutex;
    std::unordered_set<K> set;
};

// The memory kinds hold console addresses of guest-heap blocks of one size. Their
// destroy marks them, so a create that raced it hands its block back instead of
// leaving it in a container nobody can reach.
struct MemoryHashmap {
    explicit MemoryHashmap(uint32_t size) : block_size(size) {}
    LockedMap<uint32_t, int32_t> blocks;
    const uint32_t block_size;
    bool destroyed = false; // under blocks.mutex
};

struct MemorySlotmap {
    explicit MemorySlotmap(uint32_t size) : block_size(size) {}
    LockedSlotmap<int32_t> blocks;
    const uint32_t block_size;
    bool destroyed = false; // under blocks.mutex
};

using ValueHashmap = LockedMap<uint32_t, uint32_t>;
using Hashset = LockedSet<uint32_t>;
using ValueSlotmap = LockedSlotmap<uint32_t>;

// A table shares each container with the calls at work on it: removing the handle
// drops only the table's share.
template <typename C> using Table = LockedSlotmap<std::shared_ptr<C>>;

Table<ValueHashmap> u32_value_hashmaps;
Table<MemoryHashmap> u32_memory_hashmaps;
Table<Hashset> u32_hashsets;
Table<ValueSlotmap> u32_slotmaps;
Table<MemorySlotmap> memory_slotmaps;

template <typename C, typename... Args> uint32_t add(Table<C>& table, Args&&... args) {
    auto container = std::make_shared<C>(std::forward<Args>(args)...);
    std::lock_guard lock(table.mutex);
    return table.map.emplace(std::move(container));
}

template <typename C> std::shared_ptr<C> find(Table<C>& table, uint32_t handle, const char* function) {
    std::shared_ptr<C> found;
    {
        std::lock_guard lock(table.mutex);
        if (std::shared_ptr<C>* entry = table.map.get(handle)) {
            found = *entry;
        }
    }
    if (!found) {
        fatal_mod_error(function, "handle is invalid");
    }
    return found;
}

// Removes the handle from the table and returns the container.
template <typename C> std::shared_ptr<C> take(Table<C>& table, uint32_t handle, const char* function) {
    std::shared_ptr<C> found;
    {
        std::lock_guard lock(table.mutex);
        if (std::shared_ptr<C>* entry = table.map.get(handle)) {
            found = std::move(*entry);
            table.map.erase(handle);
        }
    }
    if (!found) {
        fatal_mod_error(function, "handle is invalid");
    }
    return found;
}

// The container a0 names, held and locked for the caller's scope.
template <typename C> struct Held {
    std::shared_ptr<C> container;
    std::unique_lock<std::mutex> lock;
    C* operator->() const { return container.get(); }
};

template <typename T> std::mutex& mutex_of(LockedSlotmap<T>& c) { return c.mutex; }
template <typename K, typename V> std::mutex& mutex_of(LockedMap<K, V>& c) { return c.mutex; }
template <typename K> std::mutex& mutex_of(LockedSet<K>& c) { return c.mutex; }
std::mutex& mutex_of(MemoryHashmap& c) { return c.blocks.mutex; }
std::mutex& mutex_of(MemorySlotmap& c) { return c.blocks.mutex; }

template <typename C> Held<C> hold(Table<C>& table, recomp_context* ctx, const char* function) {
    std::shared_ptr<C> container = find(table, arg_u32(ctx, 0), function);
    std::unique_lock lock(mutex_of(*container));
    return {std::move(container), std::move(lock)};
}

// A zero-filled guest-heap block; 0 when the heap has no room.
uint32_t new_block(uint8_t* rdram, uint32_t size) {
    void* block = recomp::alloc(rdram, size);
    if (block == nullptr) {
        return 0;
    }
    std::memset(block, 0, size);
    return 0x80000000u + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
}

void free_block(uint8_t* rdram, int32_t address) {
    (void)recomp::free(rdram, rdram + recomp::rdram_offset(static_cast<uint32_t>(address)));
}

} // namespace

// ---- Value hash maps ----------------------------------------------------------------

void recomputil_create_u32_value_hashmap(uint8_t*, recomp_context* ctx) { return_u32(ctx, add(u32_value_hashmaps)); }

void recomputil_destroy_u32_value_hashmap(uint8_t*, recomp_context* ctx) {
    take(u32_value_hashmaps, arg_u32(ctx, 0), "recomputil_destroy_u32_value_hashmap");
}

void recomputil_u32_value_hashmap_contains(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_value_hashmaps, ctx, "recomputil_u32_value_hashmap_contains");
    return_flag(ctx, map->map.contains(arg_u32(ctx, 1)));
}

void recomputil_u32_value_hashmap_insert(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_value_hashmaps, ctx, "recomputil_u32_value_hashmap_insert");
    return_flag(ctx, map->map.insert_or_assign(arg_u32(ctx, 1), arg_u32(ctx, 2)).second);
}

void recomputil_u32_value_hashmap_get(uint8_t* rdram, recomp_context* ctx) {
    const char* function = "recomputil_u32_value_hashmap_get";
    const auto map = hold(u32_value_hashmaps, ctx, function);
    const auto it = map->map.find(arg_u32(ctx, 1));
    if (it != map->map.end()) {
        write_out_word(rdram, arg_u32(ctx, 2), it->second, function);
    }
    return_flag(ctx, it != map->map.end());
}

void recomputil_u32_value_hashmap_erase(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_value_hashmaps, ctx, "recomputil_u32_value_hashmap_erase");
    return_flag(ctx, map->map.erase(arg_u32(ctx, 1)) != 0);
}

void recomputil_u32_value_hashmap_size(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_value_hashmaps, ctx, "recomputil_u32_value_hashmap_size");
    return_u32(ctx, static_cast<uint32_t>(map->map.size()));
}

// ---- Memory hash maps ---------------------------------------------------------------

void recomputil_create_u32_memory_hashmap(uint8_t*, recomp_context* ctx) {
    return_u32(ctx, add(u32_memory_hashmaps, arg_u32(ctx, 0)));
}

void recomputil_destroy_u32_memory_hashmap(uint8_t* rdram, recomp_context* ctx) {
    const auto map = take(u32_memory_hashmaps, arg_u32(ctx, 0), "recomputil_destroy_u32_memory_hashmap");
    std::unordered_map<uint32_t, int32_t> blocks;
    {
        std::lock_guard lock(map->blocks.mutex);
        map->destroyed = true;
        blocks.swap(map->blocks.map);
    }
    for (const auto& [key, address] : blocks) {
        free_block(rdram, address);
    }
}

void recomputil_u32_memory_hashmap_contains(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_memory_hashmaps, ctx, "recomputil_u32_memory_hashmap_contains");
    return_flag(ctx, map->blocks.map.contains(arg_u32(ctx, 1)));
}

void recomputil_u32_memory_hashmap_create(uint8_t* rdram, recomp_context* ctx) {
    const auto map = find(u32_memory_hashmaps, arg_u32(ctx, 0), "recomputil_u32_memory_hashmap_create");
    const uint32_t key = arg_u32(ctx, 1);
    {
        std::lock_guard lock(map->blocks.mutex);
        if (map->destroyed || map->blocks.map.contains(key)) {
            return_flag(ctx, false);
            return;
        }
    }
    const uint32_t address = new_block(rdram, map->block_size);
    if (address == 0) {
        return_flag(ctx, false);
        return;
    }
    {
        std::lock_guard lock(map->blocks.mutex);
        if (!map->destroyed && map->blocks.map.emplace(key, static_cast<int32_t>(address)).second) {
            return_flag(ctx, true);
            return;
        }
    }
    // Another thread created the key, or destroyed the map, meanwhile.
    free_block(rdram, static_cast<int32_t>(address));
    return_flag(ctx, false);
}

void recomputil_u32_memory_hashmap_get(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_memory_hashmaps, ctx, "recomputil_u32_memory_hashmap_get");
    const auto it = map->blocks.map.find(arg_u32(ctx, 1));
    return_u32(ctx, it != map->blocks.map.end() ? static_cast<uint32_t>(it->second) : 0);
}

void recomputil_u32_memory_hashmap_erase(uint8_t* rdram, recomp_context* ctx) {
    const auto map = find(u32_memory_hashmaps, arg_u32(ctx, 0), "recomputil_u32_memory_hashmap_erase");
    int32_t address = 0;
    {
        std::lock_guard lock(map->blocks.mutex);
        const auto it = map->blocks.map.find(arg_u32(ctx, 1));
        if (it == map->blocks.map.end()) {
            return_flag(ctx, false);
            return;
        }
        address = it->second;
        map->blocks.map.erase(it);
    }
    free_block(rdram, address);
    return_flag(ctx, true);
}

void recomputil_u32_memory_hashmap_size(uint8_t*, recomp_context* ctx) {
    const auto map = hold(u32_memory_hashmaps, ctx, "recomputil_u32_memory_hashmap_size");
    return_u32(ctx, static_cast<uint32_t>(map->blocks.map.size()));
}

// ---- Hash sets ----------------------------------------------------------------------

void recomputil_create_u32_hashset(uint8_t*, recomp_context* ctx) { return_u32(ctx, add(u32_hashsets)); }

void recomputil_destroy_u32_hashset(uint8_t*, recomp_context* ctx) {
    take(u32_hashsets, arg_u32(ctx, 0), "recomputil_destroy_u32_hashset");
}

void recomputil_u32_hashset_contains(uint8_t*, recomp_context* ctx) {
    const auto set = hold(u32_hashsets, ctx, "recomputil_u32_hashset_contains");
    return_flag(ctx, set->set.contains(arg_u32(ctx, 1)));
}

void recomputil_u32_hashset_insert(uint8_t*, recomp_context* ctx) {
    const auto set = hold(u32_hashsets, ctx, "recomputil_u32_hashset_insert");
    return_flag(ctx, set->set.insert(arg_u32(ctx, 1)).second);
}

void recomputil_u32_hashset_erase(uint8_t*, recomp_context* ctx) {
    const auto set = hold(u32_hashsets, ctx, "recomputil_u32_hashset_erase");
    return_flag(ctx, set->set.erase(arg_u32(ctx, 1)) != 0);
}

void recomputil_u32_hashset_size(uint8_t*, recomp_context* ctx) {
    const auto set = hold(u32_hashsets, ctx, "recomputil_u32_hashset_size");
    return_u32(ctx, static_cast<uint32_t>(set->set.size()));
}

// ---- Value slot maps ----------------------------------------------------------------

void recomputil_create_u32_slotmap(uint8_t*, recomp_context* ctx) { return_u32(ctx, add(u32_slotmaps)); }

void recomputil_destroy_u32_slotmap(uint8_t*, recomp_context* ctx) {
    take(u32_slotmaps, arg_u32(ctx, 0), "recomputil_destroy_u32_slotmap");
}

void recomputil_u32_slotmap_contains(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(u32_slotmaps, ctx, "recomputil_u32_slotmap_contains");
    return_flag(ctx, slots->map.contains(arg_u32(ctx, 1)));
}

void recomputil_u32_slotmap_create(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(u32_slotmaps, ctx, "recomputil_u32_slotmap_create");
    return_u32(ctx, slots->map.emplace(0u));
}

void recomputil_u32_slotmap_get(uint8_t* rdram, recomp_context* ctx) {
    const char* function = "recomputil_u32_slotmap_get";
    const auto slots = hold(u32_slotmaps, ctx, function);
    const uint32_t* value = slots->map.get(arg_u32(ctx, 1));
    if (value != nullptr) {
        write_out_word(rdram, arg_u32(ctx, 2), *value, function);
    }
    return_flag(ctx, value != nullptr);
}

void recomputil_u32_slotmap_set(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(u32_slotmaps, ctx, "recomputil_u32_slotmap_set");
    uint32_t* value = slots->map.get(arg_u32(ctx, 1));
    if (value != nullptr) {
        *value = arg_u32(ctx, 2);
    }
    return_flag(ctx, value != nullptr);
}

void recomputil_u32_slotmap_erase(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(u32_slotmaps, ctx, "recomputil_u32_slotmap_erase");
    return_flag(ctx, slots->map.erase(arg_u32(ctx, 1)));
}

void recomputil_u32_slotmap_size(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(u32_slotmaps, ctx, "recomputil_u32_slotmap_size");
    return_u32(ctx, static_cast<uint32_t>(slots->map.size()));
}

// ---- Memory slot maps ---------------------------------------------------------------

void recomputil_create_memory_slotmap(uint8_t*, recomp_context* ctx) {
    return_u32(ctx, add(memory_slotmaps, arg_u32(ctx, 0)));
}

void recomputil_destroy_memory_slotmap(uint8_t* rdram, recomp_context* ctx) {
    const auto slots = take(memory_slotmaps, arg_u32(ctx, 0), "recomputil_destroy_memory_slotmap");
    std::vector<int32_t> blocks; // lowest index first
    {
        std::lock_guard lock(slots->blocks.mutex);
        slots->destroyed = true;
        slots->blocks.map.for_each([&](slotmap::key, int32_t address) { blocks.push_back(address); });
        slots->blocks.map.reset();
    }
    for (const int32_t address : blocks) {
        free_block(rdram, address);
    }
}

void recomputil_memory_slotmap_contains(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(memory_slotmaps, ctx, "recomputil_memory_slotmap_contains");
    return_flag(ctx, slots->blocks.map.contains(arg_u32(ctx, 1)));
}

void recomputil_memory_slotmap_create(uint8_t* rdram, recomp_context* ctx) {
    const auto slots = find(memory_slotmaps, arg_u32(ctx, 0), "recomputil_memory_slotmap_create");
    const uint32_t address = new_block(rdram, slots->block_size);
    if (address == 0) {
        return_u32(ctx, 0);
        return;
    }
    {
        std::lock_guard lock(slots->blocks.mutex);
        if (!slots->destroyed) {
            return_u32(ctx, slots->blocks.map.emplace(static_cast<int32_t>(address)));
            return;
        }
    }
    free_block(rdram, static_cast<int32_t>(address));
    return_u32(ctx, 0);
}

void recomputil_memory_slotmap_get(uint8_t* rdram, recomp_context* ctx) {
    const char* function = "recomputil_memory_slotmap_get";
    const auto slots = hold(memory_slotmaps, ctx, function);
    const int32_t* address = slots->blocks.map.get(arg_u32(ctx, 1));
    if (address != nullptr) {
        write_out_word(rdram, arg_u32(ctx, 2), static_cast<uint32_t>(*address), function);
    }
    return_flag(ctx, address != nullptr);
}

void recomputil_memory_slotmap_erase(uint8_t* rdram, recomp_context* ctx) {
    const auto slots = find(memory_slotmaps, arg_u32(ctx, 0), "recomputil_memory_slotmap_erase");
    const uint32_t key = arg_u32(ctx, 1);
    int32_t address = 0;
    {
        std::lock_guard lock(slots->blocks.mutex);
        const int32_t* entry = slots->blocks.map.get(key);
        if (entry == nullptr) {
            return_flag(ctx, false);
            return;
        }
        address = *entry;
        slots->blocks.map.erase(key);
    }
    free_block(rdram, address);
    return_flag(ctx, true);
}

void recomputil_memory_slotmap_size(uint8_t*, recomp_context* ctx) {
    const auto slots = hold(memory_slotmaps, ctx, "recomputil_memory_slotmap_size");
    return_u32(ctx, static_cast<uint32_t>(slots->blocks.map.size()));
}

void register_data_api_exports() {
#define ZORV_REGISTER_DATA_EXPORT(name) recomp::overlays::register_base_export(#name, name);
    ZORV_DATA_API_EXPORTS(ZORV_REGISTER_DATA_EXPORT)
#undef ZORV_REGISTER_DATA_EXPORT
}

} // namespace zorv::recomp_api
