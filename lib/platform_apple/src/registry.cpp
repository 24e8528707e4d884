// Stand-in GPU registry: a tree of entries with data properties and counted references.

#include <map>

#include "platform_apple/platform_apple.h"

namespace papple {

struct RegistryEntry {
    uint64_t id = 0;
    uint64_t parentID = 0;
    std::map<std::string, std::vector<uint8_t>> properties;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Map nodes keep their address when others are inserted, so pointers handed out stay valid
    // until clearRegistry erases the entries.
    std::map<uint64_t, RegistryEntry> entries;
    // Starts at 1 so that 0 can stand for "no parent".
    uint64_t nextID = 1;
    int outstanding = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

uint64_t addRegistryEntry(uint64_t parentID, const std::string& propertyName, const std::vector<uint8_t>& value) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const uint64_t id = r.nextID++;
    RegistryEntry& entry = r.entries[id];
    entry.id = id;
    entry.parentID = parentID;
    if (!propertyName.empty()) {
        entry.properties[propertyName] = value;
    }
    return id;
}

void clearRegistry() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // nextID is left alone, so an ID handed out before the clear never matches an entry added
    // later.
    r.entries.clear();
    r.outstanding = 0;
}

RegistryEntry* registryEntryForID(uint64_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.entries.find(id);
    if (found == r.entries.end()) {
        return nullptr;
    }
    // A successful lookup takes a reference, which registryRelease gives back; a miss counts
    // nothing.
    r.outstanding++;
    return &found->second;
}

RegistryEntry* registryParent(RegistryEntry* entry) {
    if (entry == nullptr || entry->parentID == 0) {
        return nullptr;
    }
    // The lookup locks the mutex itself, and std::mutex is not recursive, so this must run without
    // the lock. The parent carries its own reference.
    return registryEntryForID(entry->parentID);
}

const std::vector<uint8_t>* registrySearchProperty(RegistryEntry* entry, const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    while (entry != nullptr) {
        const auto found = entry->properties.find(name);
        if (found != entry->properties.end()) {
            return &found->second;
        }
        // Searches the map directly, because registryEntryForID would lock the held mutex again
        // and count a reference.
        const auto parent = r.entries.find(entry->parentID);
        entry = parent != r.entries.end() ? &parent->second : nullptr;
    }
    return nullptr;
}

void registryRelease(RegistryEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only the shared total drops; the entry itself stays in the map.
    r.outstanding--;
}

int registryOutstandingReferences() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.outstanding;
}

} // namespace papple
