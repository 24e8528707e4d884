// Texture packs in the cache: loading and layering them, looking replacements up for
// cached textures, and editing and saving a single folder pack's database.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <system_error>

#include "common/ve64_file_system_directory.h"
#include "common/ve64_file_system_zip.h"
#include "common/ve64_timer.h"
#include "hle/ve64_tmem_hasher.h"
#include "render/ve64_texture_cache.h"
#include "render/ve64_texture_loading.h"

namespace VE64 {

namespace {

// Also sizes the hash table in addResolvedPaths, which is indexed by version from 0 to this value.
// Databases with a higher version are skipped on loading.
constexpr uint32_t MaximumHashVersion = 5;

} // namespace

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& replacementDirectory) {
    return loadReplacementDirectories({replacementDirectory});
}

// Replaces all loaded packs; later entries take precedence over earlier ones. The old packs are
// cleared first, so a path that cannot be opened returns false with no pack loaded.
// textureMapMutex stays held to the end, even while waiting for the stream threads, so those
// threads must not need it.
bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& replacementDirectories) {
    // Takes textureMapMutex itself, so it has to run before the lock below.
    clearReplacementDirectories();

    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    map.replacementDirectories = replacementDirectories;

    const size_t packCount = replacementDirectories.size();
    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPaths> resolvedPathMaps(packCount);
    std::vector<uint32_t> resolvedHashVersions(packCount, 0);
    std::vector<std::unordered_set<std::string>> streamRelativePathSets(packCount);
    bool editable = false;
    for (const ReplacementDirectory& directory : replacementDirectories) {
        std::error_code error;
        const std::filesystem::path path(directory.path);
        // A regular file is opened as a zip pack and a directory as a folder pack; the error code
        // overload makes a bad path return false instead of throwing.
        if (std::filesystem::is_regular_file(path, error)) {
            std::shared_ptr<FileSystem> zip = FileSystemZip::create(path, directory.basePath);
            if (zip == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                map.replacementDirectories.clear();
                return false;
            }
            fileSystems.push_back(std::move(zip));
        } else if (std::filesystem::is_directory(path, error)) {
            // Edits and saves apply to one folder, so a zip, or a folder loaded next to other
            // packs, is not editable.
            editable = packCount == 1;
            auto folder = std::make_shared<FileSystemDirectory>(path);
            // The folder may have gone since it was identified.
            if (!std::filesystem::is_directory(path, error)) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                map.replacementDirectories.clear();
                return false;
            }
            fileSystems.push_back(std::move(folder));
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            map.replacementDirectories.clear();
            return false;
        }
    }

    // An editable folder without a readable database starts an empty one, rather than
    // keeping the database of the pack loaded before (which a save would write here).
    if (editable) {
        map.db = ReplacementDatabase();
    }
    std::vector<uint32_t> hashVersions;
    std::vector<std::unique_ptr<ruzid::RenderBuffer>> lowMipStaging;
    uint64_t lowMipBytes = 0;
    loaderCommandList->begin();
    // Counts down without letting the unsigned index go below zero: three packs give 2, 1, 0, and
    // no packs give no pass. addResolvedPaths searches in the same order.
    for (size_t p = packCount; p-- > 0;) {
        const FileSystem& fileSystem = *fileSystems[p];
        std::vector<uint8_t> bytes;
        if (fileSystem.load(ReplacementDatabaseFilename, bytes)) {
            ReplacementDatabase database;
            std::string error;
            bool read = false;
            // A malformed database may throw or return false. Either way the pack stays in the
            // list with no replacements and the remaining packs still load.
            try {
                read = readReplacementDatabase(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), database, error);
            } catch (const std::exception& exception) {
                error = exception.what();
            }
            if (!read) {
                std::fprintf(stderr, "JSON parsing error: %s\n", error.c_str());
            } else if (database.config.hashVersion <= MaximumHashVersion) {
                try {
                    // Fills the pack's lookup table and its set of paths to load in advance. It
                    // must run before the database is moved into map.db below.
                    database.resolvePaths(fileSystem, static_cast<uint32_t>(p), resolvedPathMaps[p],
                                          &streamRelativePathSets[p]);
                    resolvedHashVersions[p] = database.config.hashVersion;
                    hashVersions.push_back(database.config.hashVersion);
                    if (editable) {
                        map.db = std::move(database);
                    }
                } catch (const std::exception& exception) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", exception.what());
                }
            }
        }
        // Independent of the database: a pack whose JSON failed can still supply low mip textures.
        if (fileSystem.load(ReplacementLowMipCacheFilename, bytes)) {
            lowMipStaging.emplace_back();
            if (!setLowMipCache(copyWorker->device, loaderCommandList.get(), bytes.data(), bytes.size(),
                                lowMipStaging.back(), map.lowMipCacheTextures, lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    loaderCommandList->end();
    // The list is closed in any case but submitted only if the map holds low mip textures. The
    // wait is needed because the staging buffers are released right after it.
    if (!map.lowMipCacheTextures.empty()) {
        const ruzid::RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        map.usedPoolSize += lowMipBytes;
        map.cachedPoolSize += lowMipBytes;
    }
    lowMipStaging.clear();

    // The upload thread may have pushed requests of the packs being replaced before
    // this thread took the texture-map mutex; none may read a file system installed
    // or released below, and none of their results may reach the new packs.
    waitForAllStreamThreads(true);
    {
        // Taken while textureMapMutex is held, which is the allowed order of the two.
        std::unique_lock queueLock(uploadQueueMutex);
        for (StreamResult& result : streamResultQueue) {
            delete result.texture;
        }
        streamResultQueue.clear();
    }

    map.fileSystems = std::move(fileSystems);
    map.resolvedPathMaps = std::move(resolvedPathMaps);
    map.resolvedHashVersions = std::move(resolvedHashVersions);
    map.streamRelativePathSets = std::move(streamRelativePathSets);
    // One entry per pack, as in the other tables. The upload thread checks a directory index
    // against this size and then also uses it on streamRelativePathSets, so the two must have
    // equal length.
    map.pendingStreamMaps.assign(packCount, {});
    // Leaves each version once, so that addResolvedPaths hashes a texture once per version and not
    // once per pack: {5, 3, 5} becomes {3, 5}.
    std::sort(hashVersions.begin(), hashVersions.end());
    hashVersions.erase(std::unique(hashVersions.begin(), hashVersions.end()), hashVersions.end());
    map.hashVersions = std::move(hashVersions);
    map.editable = editable;

    {
        std::unique_lock streamLock(streamDescStackMutex);
        // These paths are already in the sets, so the upload thread's insert fails for them and it
        // does not request them a second time.
        for (uint32_t p = 0; p < map.streamRelativePathSets.size(); p++) {
            for (const std::string& relativePath : map.streamRelativePathSets[p]) {
                streamDescStack.push_back({p, relativePath, true});
            }
        }
    }
    streamDescStackChanged.notify_all();
    // Both conditions are needed: an empty stack with an active thread means that a file is still
    // being loaded. The stack's mutex is released between tests so that the stream threads can
    // take more work.
    for (;;) {
        {
            std::unique_lock streamLock(streamDescStackMutex);
            if (streamDescStack.empty() && streamDescStackActiveCount == 0) {
                break;
            }
        }
        Thread::sleepMilliseconds(1);
    }

    // Runs after the preloads so that their results are queued before the lookups; the upload
    // thread registers results first and then finds them by path. Passing true drops lookups that
    // were resolved against the old packs.
    reloadReplacements(true, 0);
    return true;
}

// The stream threads are brought to rest first, so that no new result can arrive after the queue
// is emptied. Must be called without textureMapMutex or uploadQueueMutex, as it takes both in
// turn.
void TextureCache::clearReplacementDirectories() {
    waitForAllStreamThreads(true);
    resetStreamPerformanceCounters();
    {
        std::unique_lock lock(uploadQueueMutex);
        for (StreamResult& result : streamResultQueue) {
            // Results not yet taken by the upload thread belong to the queue, so they are deleted
            // directly and not through evictedTextures.
            delete result.texture;
        }
        streamResultQueue.clear();
    }
    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    for (auto& paths : map.streamRelativePathSets) {
        paths.clear();
    }
    for (auto& pending : map.pendingStreamMaps) {
        pending.clear();
    }
    // Cached textures let go of their replacements before the replacement map retires the images.
    // Those go to evictedTextures, because a frame may still be using them.
    textureMap.clearReplacements();
    map.clear(textureMap.evictedTextures);
}

// Looks up replacements again for the cached textures and hands the matches to the upload thread,
// which does the loading and attaching. The caller must hold textureMapMutex. A hashFilter of 0
// takes every texture; otherwise only matches under that database hash are queued.
void TextureCache::reloadReplacements(bool clearQueue, uint64_t hashFilter) {
    // Looked up before the queue is taken: nothing else is locked under its mutex.
    std::vector<ReplacementResolvedPath> found;
    for (size_t index = 0; index < textureMap.textures.size(); index++) {
        const Texture* texture = textureMap.textures[index];
        // The list can hold null slots, which are skipped without shifting the index shared with
        // textureHashes.
        if (texture == nullptr) {
            continue;
        }
        addResolvedPaths(textureMap.textureHashes[index], texture->width, texture->height, texture->tlut,
                         texture->loadTile, texture->bytesTMEM, texture->decodeTMEM, found, hashFilter);
    }
    {
        std::unique_lock lock(uploadQueueMutex);
        if (clearQueue) {
            resolvedPathQueue.clear();
        }
        resolvedPathQueue.insert(resolvedPathQueue.end(), found.begin(), found.end());
    }
    uploadQueueChanged.notify_all();
}

// Finds the replacement for one texture and appends at most one path. Packs may key their entries
// by different hash versions, so the texture's hash is worked out once for each version in use,
// and the packs are then searched from last to first. The caller must hold textureMapMutex.
void TextureCache::addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                    const LoadTile& loadTile, const std::vector<uint8_t>& bytesTMEM, bool decodeTMEM,
                                    std::vector<ReplacementResolvedPath>& resolvedPaths, uint64_t hashFilter) {
    const ReplacementMap& map = textureMap.replacementMap;
    uint64_t hashes[MaximumHashVersion + 1] = {};
    for (uint32_t version : map.hashVersions) {
        if (version > MaximumHashVersion) {
            continue;
        }
        // The cache's own hash serves for version 5. Older versions are computed again from the
        // TMEM bytes, which needs a decoded texture and the full 4096 bytes; without them the
        // cache's hash is used. With versions 3 and 5 loaded, hashes[3] is recomputed and
        // hashes[5] equals hash.
        if (decodeTMEM && version < MaximumHashVersion && bytesTMEM.size() >= 4096) {
            hashes[version] = TMEMHasher::hash(bytesTMEM.data(), loadTile, static_cast<uint16_t>(width),
                                               static_cast<uint16_t>(height), tlut, version);
        } else {
            hashes[version] = hash;
        }
    }
    for (size_t p = map.resolvedPathMaps.size(); p-- > 0;) {
        // A pack whose database was not loaded has version 0 and an empty path map, so the search
        // passes over it.
        const uint32_t version = std::min(map.resolvedHashVersions[p], MaximumHashVersion);
        const uint64_t packHash = hashes[version];
        // The filter is compared with the hash in the pack's version, the key its database uses,
        // and not with the cache's hash.
        if (hashFilter != 0 && hashFilter != packHash) {
            continue;
        }
        const auto found = map.resolvedPathMaps[p].find(packHash);
        if (found != map.resolvedPathMaps[p].end()) {
            ReplacementResolvedPath resolvedPath = found->second;
            // The stored entry carries the database's hash; the upload thread attaches by the
            // cache's hash, so it is put in its place on a copy.
            resolvedPath.hash = hash;
            resolvedPaths.push_back(std::move(resolvedPath));
            // The first match wins, so with packs 0, 1 and 2 an entry in pack 2 hides those in 1
            // and 0.
            return;
        }
    }
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::unique_lock lock(textureMapMutex);
    for (const ReplacementResolvedPaths& resolvedPaths : textureMap.replacementMap.resolvedPathMaps) {
        // Compares the hash as given with the keys of each pack; no hash of another version is
        // computed here.
        if (resolvedPaths.count(hash) > 0) {
            return true;
        }
    }
    return false;
}

// Adds or changes one entry of the editable pack and shows it without a reload. Returns false,
// with the database untouched, if no editable pack is loaded or the image cannot be read or
// decoded. The change stays in memory until saveReplacementDatabase is called.
bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    waitForAllStreamThreads(false);
    // Must come before the lock: the upload thread takes textureMapMutex to finish a pass, so
    // waiting while holding it would never end.
    waitForGPUUploads();

    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editable || map.fileSystems.empty()) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!map.fileSystems[0]->load(relativePath, bytes)) {
        return false;
    }
    std::string path = relativePath;
    // The lookup tables are keyed by path, so one spelling is needed: "a\b.png" and "a/b.png" must
    // give the same key.
    std::replace(path.begin(), path.end(), '\\', '/');

    Texture* newTexture = nullptr;
    // If another hash already uses this image, nothing is loaded and newTexture stays null, which
    // picks the shorter way at the end.
    if (map.getFromRelativePath(0, path) == nullptr) {
        std::unique_ptr<ruzid::RenderBuffer> staging;
        loaderCommandList->begin();
        std::unique_ptr<Texture> texture =
            loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, staging);
        // Closed before the null test, so the list can be begun again after a failed load.
        loaderCommandList->end();
        if (texture == nullptr) {
            return false;
        }
        const ruzid::RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        // The staging buffer dies at the end of this block, so the GPU has to be finished with it
        // by then.
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        newTexture = texture.release();
    }

    ReplacementTexture entry;
    // The database keeps the path without its extension, while the resolved path below keeps it so
    // that the file can be opened.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.ve64 = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    map.db.addReplacement(entry);

    ReplacementResolvedPath resolvedPath;
    resolvedPath.directoryIndex = 0;
    resolvedPath.hash = hash;
    resolvedPath.relativePath = path;
    // The database value may be Auto, so the effective operation is worked out from the path and
    // the pack's settings. Both are stored, as a later change of the defaults has to resolve the
    // entry again.
    resolvedPath.resolvedOperation = map.db.resolveOperation(path, entry.operation);
    resolvedPath.databaseOperation = entry.operation;
    resolvedPath.resolvedShift = map.db.resolveShift(path, entry.shift);
    resolvedPath.databaseShift = entry.shift;
    if (map.resolvedPathMaps.empty()) {
        map.resolvedPathMaps.resize(1);
    }
    map.resolvedPathMaps[0][hash] = resolvedPath;

    {
        std::unique_lock queueLock(uploadQueueMutex);
        if (newTexture != nullptr) {
            // Handed over like a finished stream: the queue now owns the texture, and the upload
            // thread registers it and attaches the pending entry. The entry is added after the
            // result, but the upload thread cannot miss it, because it needs textureMapMutex,
            // still held here, to process the result.
            streamResultQueue.push_back({newTexture, 0, path, false});
            if (map.pendingStreamMaps.empty()) {
                map.pendingStreamMaps.resize(1);
            }
            map.pendingStreamMaps[0].emplace(path, resolvedPath);
        } else {
            // The image is already registered, so the upload thread finds it by path and attaches
            // it.
            resolvedPathQueue.push_back(resolvedPath);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Expects textureMapMutex to be held, as editReplacementEntry does. The database is updated even
// if the hash has no resolved path; in that case there is nothing on screen to refresh.
void TextureCache::setReplacementTextureOperationOrShift(uint64_t hash, const ReplacementTexture& texture) {
    ReplacementMap& map = textureMap.replacementMap;
    map.db.addReplacement(texture);
    if (map.resolvedPathMaps.empty()) {
        return;
    }
    const auto found = map.resolvedPathMaps[0].find(hash);
    if (found == map.resolvedPathMaps[0].end()) {
        return;
    }
    ReplacementResolvedPath& resolvedPath = found->second;
    resolvedPath.databaseOperation = texture.operation;
    resolvedPath.databaseShift = texture.shift;
    resolvedPath.resolvedOperation = map.db.resolveOperation(resolvedPath.relativePath, texture.operation);
    resolvedPath.resolvedShift = map.db.resolveShift(resolvedPath.relativePath, texture.shift);
    // Queues this hash only and keeps lookups already waiting, since they are still valid.
    reloadReplacements(false, hash);
}

// Reads a copy of the entry, lets the callback change it and writes it back, so the operation and
// shift setters share the checks. The callback runs under textureMapMutex and must not call cache
// methods that take it. Unknown hashes and packs that are not editable are ignored.
void TextureCache::editReplacementEntry(uint64_t hash, const std::function<void(ReplacementTexture&)>& change) {
    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editable || map.db.textureHashMap.count(hash) == 0) {
        return;
    }
    ReplacementTexture texture = map.db.getReplacement(hash);
    change(texture);
    setReplacementTextureOperationOrShift(hash, texture);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    editReplacementEntry(hash, [operation](ReplacementTexture& texture) { texture.operation = operation; });
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    editReplacementEntry(hash, [shift](ReplacementTexture& texture) { texture.shift = shift; });
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editable) {
        return;
    }
    map.db.config.defaultOperation = operation;
    // A new default can change the result of many entries, so the whole table is resolved again
    // and every cached texture is looked up, with no filter.
    if (!map.resolvedPathMaps.empty()) {
        map.db.resolveOperations(map.resolvedPathMaps[0]);
    }
    reloadReplacements(false, 0);
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::unique_lock lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editable) {
        return;
    }
    map.db.config.defaultShift = shift;
    // As with the default operation, the stored settings are kept and only the resolved values are
    // renewed before the lookup.
    if (!map.resolvedPathMaps.empty()) {
        map.db.resolveShifts(map.resolvedPathMaps[0]);
    }
    reloadReplacements(false, 0);
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    std::unique_lock lock(textureMapMutex);
    if (textureMap.replacementMap.editable) {
        textureMap.replacementMap.removeUnusedEntriesFromDatabase();
    }
}

// Writes the database to a ".new" file, keeps the current one as ".old" and then renames the new
// file into place. A failure at any step returns false before the rename, or from it, so a
// half-written file never takes the database's name.
bool TextureCache::saveReplacementDatabase() {
    std::unique_lock lock(textureMapMutex);
    const ReplacementMap& map = textureMap.replacementMap;
    if (!map.editable || map.replacementDirectories.empty()) {
        return false;
    }
    const std::filesystem::path folder(map.replacementDirectories.front().path);
    const std::filesystem::path databasePath = folder / ReplacementDatabaseFilename;
    std::filesystem::path newPath = databasePath;
    newPath += ".new";
    std::filesystem::path oldPath = databasePath;
    oldPath += ".old";

    std::error_code error;
    // A link in the new file's place would have the database written wherever it
    // points; it is removed so the file is made afresh.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(newPath, error))) {
        std::filesystem::remove(newPath, error);
        if (error) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
    }
    {
        std::ofstream stream(newPath, std::ios::binary | std::ios::trunc);
        if (!stream.is_open() || !map.saveDatabase(stream)) {
            return false;
        }
        // Closing flushes the last buffered bytes, so a full disk may show up only here. The
        // destructor would hide that error.
        stream.close();
        if (stream.fail()) {
            return false;
        }
    }

    // The previous database is kept as ".old" by a hard link, so "ve64.json" never goes
    // missing: the final rename replaces it in one step.
    if (std::filesystem::exists(databasePath, error)) {
        // A hard link cannot be created over an existing name, so the older backup is removed
        // first. symlink_status also catches a dangling link, which plain exists would report as
        // absent.
        if (std::filesystem::exists(std::filesystem::symlink_status(oldPath, error))) {
            std::filesystem::remove(oldPath, error);
            if (error) {
                std::fprintf(stderr, "%s\n", error.message().c_str());
                return false;
            }
        }
        std::filesystem::create_hard_link(databasePath, oldPath, error);
        if (error) {
            // A file system without hard links gets a copy instead.
            error.clear();
            std::filesystem::copy_file(databasePath, oldPath, std::filesystem::copy_options::overwrite_existing, error);
        }
        if (error) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
    }
    std::filesystem::rename(newPath, databasePath, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    }
    return true;
}

} // namespace VE64
