// Fuzz entry point: any bytes as a "ve64.json" document, read, resolved against a
// small pack and written back.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/ve64_replacement_database.h"

namespace {

// A fixed pack of names that gives the resolver something to find: a plain file, a hash as a file
// stem, a key between '#' and '_', and a doubled extension. It has no contents, so load fails and
// sizes are 0.
class SmallPack final : public VE64::FileSystem {
public:
    VE64::FileSystemIterator begin() const override { return VE64::FileSystemIterator(std::make_shared<Iterator>(0)); }
    VE64::FileSystemIterator end() const override {
        return VE64::FileSystemIterator(std::make_shared<Iterator>(std::size(paths)));
    }
    bool load(const std::string&, uint8_t*, uint64_t) const override { return false; }
    uint64_t getSize(const std::string&) const override { return 0; }
    bool exists(const std::string& path) const override {
        for (const char* p : paths) {
            if (path == p) {
                return true;
            }
        }
        return false;
    }
    // Nothing is normalised here: only an exact listed name comes back, and an empty string means
    // the path was not found.
    std::string makeCanonical(const std::string& path) const override { return exists(path) ? path : ""; }

private:
    static constexpr const char* paths[] = {"a.png", "t/0123456789ABCDEF.dds", "G#1a#0_all.png", "x.png.png"};
    struct Iterator final : VE64::FileSystemIteratorImplementation {
        explicit Iterator(size_t at) : at(at) {}
        std::string value() const override { return paths[at]; }
        void increment() override { ++at; }
        bool compare(const VE64::FileSystemIteratorImplementation& other) const override {
            // The cast relies on both iterators coming from a SmallPack, whose begin and end build
            // this type.
            return static_cast<const Iterator&>(other).at == at;
        }
        size_t at;
    };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VE64::ReplacementDatabase database;
    std::string error;
    if (!VE64::readReplacementDatabase(std::string_view(reinterpret_cast<const char*>(data), size), database, error)) {
        return 0;
    }
    VE64::ReplacementResolvedPaths resolved;
    std::unordered_set<std::string> preload;
    // resolvePaths fills the map that the next two calls work on, so it has to run first. Database
    // and map are local, so no input sees what an earlier one left behind.
    database.resolvePaths(SmallPack(), 0, resolved, &preload);
    database.resolveOperations(resolved);
    database.resolveShifts(resolved);
    (void)VE64::writeReplacementDatabase(database);
    return 0;
}
