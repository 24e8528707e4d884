/*
 * Tests a texture replacement database from JSON text to resolved files. Reading fills a
 * configuration, entries keyed by hash, and operation and shift filters; resolving then matches
 * the entries against the names of a file system and collects hash-to-path results in a map that
 * several databases can share. ListedFileSystem stands in for a pack, so no disk is touched, while
 * read and entry keep the cases short. Lookup by hash and path resolution treat duplicate hashes
 * differently, and both behaviours are pinned here.
 */
#include "common/ve64_replacement_database.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using VE64::ReplacementDatabase;
using VE64::ReplacementOperation;
using VE64::ReplacementShift;

// A folder-like file system over a list of paths: canonical forms are lexically
// normal, and a path outside the root "exists" when listed, as a folder's parent
// files would.
class ListedFileSystem final : public VE64::FileSystem {
public:
    // The initialiser moves from the parameter, which hides the member of the same name.
    explicit ListedFileSystem(std::vector<std::string> paths) : paths(std::move(paths)) {}

    VE64::FileSystemIterator begin() const override {
        return VE64::FileSystemIterator(std::make_shared<Iterator>(paths, 0));
    }
    VE64::FileSystemIterator end() const override {
        return VE64::FileSystemIterator(std::make_shared<Iterator>(paths, paths.size()));
    }
    bool load(const std::string&, uint8_t*, uint64_t) const override { return false; }
    uint64_t getSize(const std::string& path) const override { return exists(path) ? 1 : 0; }
    bool exists(const std::string& path) const override {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }
    std::string makeCanonical(const std::string& path) const override {
        // Works on the text alone: "x/../f.png" becomes "f.png", while a leading ".." has nothing
        // to cancel and stays.
        const std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
        return exists(normal) ? normal : std::string();
    }

private:
    // Keeps a reference to the file system's list, so the file system must outlive its iterators.
    // Comparison looks at the position alone and is meaningful only between iterators of one list.
    struct Iterator final : VE64::FileSystemIteratorImplementation {
        Iterator(const std::vector<std::string>& paths, size_t at) : paths(paths), at(at) {}
        std::string value() const override { return paths[at]; }
        void increment() override { ++at; }
        bool compare(const VE64::FileSystemIteratorImplementation& other) const override {
            return static_cast<const Iterator&>(other).at == at;
        }
        const std::vector<std::string>& paths;
        size_t at;
    };
    std::vector<std::string> paths;
};

// A failed read is recorded with the parser's message but does not stop the test, which goes on
// with whatever the database then holds.
ReplacementDatabase read(const std::string& text) {
    ReplacementDatabase database;
    std::string error;
    EXPECT_TRUE(VE64::readReplacementDatabase(text, database, error)) << error;
    return database;
}

// Sets only the "ve64" hash; the "rice" key and the shift keep their defaults. The hash is passed
// as text because automatic names compare the text, while lookups use its number.
VE64::ReplacementTexture entry(const std::string& path, const std::string& hash,
                               ReplacementOperation operation = ReplacementOperation::Auto) {
    VE64::ReplacementTexture texture;
    texture.path = path;
    texture.hashes.ve64 = hash;
    texture.operation = operation;
    return texture;
}

TEST(ReplacementHashText, FormatsAndParsesSixteenHexDigits) {
    EXPECT_EQ(ReplacementDatabase::hashToString(0x1F), "000000000000001f");
    EXPECT_EQ(ReplacementDatabase::hashToString(0xFEDCBA9876543210ull), "fedcba9876543210");
    struct Case {
        const char* text;
        uint64_t hash;
    };
    // Parsing is lenient: leading blanks and "0x" are skipped, and reading stops at the first
    // character that is not a hex digit. Text without digits gives 0, so it cannot be told apart
    // from a real hash of 0.
    for (const Case& c : {Case{"000000000000001F", 0x1F}, Case{"fedcba9876543210", 0xFEDCBA9876543210ull},
                          Case{"  0x1f", 0x1F}, Case{"1fzz", 0x1F}, Case{"", 0}, Case{"zz", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplacementDatabase::stringToHash(c.text), c.hash);
    }
}

TEST(ReplacementDatabaseJson, ConfigurationDefaultsFollowTheFilesVersion) {
    struct Case {
        const char* document;
        ReplacementShift shift;
        uint32_t hashVersion;
    };
    // Without a "configuration" object the built-in defaults stay, with hash version 5. Once the
    // object is there, a missing hash version means 1, and a missing configuration version counts
    // as older than 3, which makes the default shift None instead of Half.
    for (const Case& c : {Case{"{}", ReplacementShift::Half, 5},
                          Case{R"({"configuration": {"configurationVersion": 2}})", ReplacementShift::None, 1},
                          Case{R"({"configuration": {"configurationVersion": 3}})", ReplacementShift::Half, 1},
                          Case{R"({"configuration": {}})", ReplacementShift::None, 1}}) {
        SCOPED_TRACE(c.document);
        const ReplacementDatabase database = read(c.document);
        EXPECT_EQ(database.config.autoPath, VE64::ReplacementAutoPath::VE64);
        EXPECT_EQ(database.config.defaultOperation, ReplacementOperation::Stream);
        EXPECT_EQ(database.config.defaultShift, c.shift);
        EXPECT_EQ(database.config.hashVersion, c.hashVersion);
        // The version only steers how the document is read; afterwards the database reports 3
        // whatever the file said.
        EXPECT_EQ(database.config.configurationVersion, 3u);
    }
}

TEST(ReplacementDatabaseJson, ReadsEntriesFiltersAndUnknownNames) {
    const ReplacementDatabase database = read(R"({
        "configuration": {"autoPath": "rice", "defaultOperation": "sideways", "hashVersion": 4},
        "textures": [{"path": "a.png", "hashes": {"ve64v1": "00000000000000aa", "ve64": "00000000000000bb"}},
                     {"hashes": {"ve64v1": "cc", "rice": "r"}, "operation": "stall", "shift": "none"},
                     {"path": "later.png", "hashes": {"ve64": "BB"}}],
        "operationFilters": [{"wildcard": "tex\\*.png", "operation": "preload"}, {}],
        "shiftFilters": [{"wildcard": "*"}],
        "extraFiles": ["notes.txt"]})");
    EXPECT_EQ(database.config.autoPath, VE64::ReplacementAutoPath::Rice);
    EXPECT_EQ(database.config.defaultOperation, ReplacementOperation::Preload); // unknown: the first
    EXPECT_EQ(database.config.hashVersion, 4u);
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(database.textures[0].hashes.ve64, "00000000000000bb"); // "ve64" overrides "ve64v1"
    EXPECT_EQ(database.textures[0].operation, ReplacementOperation::Auto);
    // "ve64v1" is used when "ve64" is absent, as in the second entry.
    EXPECT_EQ(database.textures[1].hashes.ve64, "cc");
    EXPECT_EQ(database.textures[1].hashes.rice, "r");
    EXPECT_EQ(database.textures[1].operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.textures[1].shift, ReplacementShift::None);
    // The later of two entries of one hash is the one looked up.
    EXPECT_EQ(database.getReplacement(0xBB).path, "later.png");
    EXPECT_EQ(database.getReplacement(0xCC).hashes.rice, "r");
    // An unknown hash gives an empty entry with Auto settings instead of an error, so callers have
    // to check for empty fields.
    const VE64::ReplacementTexture none = database.getReplacement(0x1234);
    EXPECT_TRUE(none.path.empty() && none.hashes.ve64.empty());
    EXPECT_EQ(none.operation, ReplacementOperation::Auto);
    EXPECT_EQ(none.shift, ReplacementShift::Auto);
    ASSERT_EQ(database.operationFilters.size(), 2u);
    // Backslashes become slashes on reading, so a filter written with them matches the slash form
    // of paths.
    EXPECT_EQ(database.operationFilters[0].wildcard, "tex/*.png");
    EXPECT_EQ(database.operationFilters[1].wildcard, "");
    // A filter that names no operation falls back to Stream, and one that names no shift to Half;
    // neither becomes Auto.
    EXPECT_EQ(database.operationFilters[1].operation, ReplacementOperation::Stream);
    ASSERT_EQ(database.shiftFilters.size(), 1u);
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::Half);
    EXPECT_EQ(database.extraFiles, std::vector<std::string>{"notes.txt"});
}

TEST(ReplacementDatabaseJson, WritesEveryKeyButAutoOperationsAndShifts) {
    ReplacementDatabase database;
    database.config.defaultShift = ReplacementShift::None;
    // The stale version must not reach the output, which states 3.
    database.config.configurationVersion = 1;
    database.addReplacement(entry("a.png", "00000000000000aa"));
    database.addReplacement(entry("b.png", "00000000000000bb", ReplacementOperation::Stall));
    database.shiftFilters.push_back({"x/*", ReplacementShift::None});
    database.extraFiles.push_back("notes.txt");
    const std::string written = VE64::writeReplacementDatabase(database, -1);
    // The expected text depends on the JSON library sorting object keys by name and on indent -1,
    // which puts everything on one line. The first entry has no "operation" or "shift" because
    // both are Auto, whereas an empty "rice" hash is still written.
    EXPECT_EQ(written, R"({"configuration":{"autoPath":"ve64","configurationVersion":3,"defaultOperation":"stream",)"
                       R"("defaultShift":"none","hashVersion":5},"extraFiles":["notes.txt"],"operationFilters":[],)"
                       R"("shiftFilters":[{"shift":"none","wildcard":"x/*"}],)"
                       R"("textures":[{"hashes":{"rice":"","ve64":"00000000000000aa"},"path":"a.png"},)"
                       R"({"hashes":{"rice":"","ve64":"00000000000000bb"},"operation":"stall","path":"b.png"}]})");
    const ReplacementDatabase back = read(written);
    // Reading and writing again gives the same text, so the omitted keys come back as Auto.
    EXPECT_EQ(VE64::writeReplacementDatabase(back, -1), written);
    // Bytes that are not UTF-8 are replaced instead of failing the write.
    database.textures[0].path = "bad\xff.png";
    EXPECT_NE(VE64::writeReplacementDatabase(database).find("bad\xef\xbf\xbd.png"), std::string::npos);
}

TEST(ReplacementDatabaseJson, TypeErrorsAndBrokenTextAreReportedNotThrown) {
    // Covers a root that is not an object, wrong types at several depths, text cut off in the
    // middle and an empty document. Each must return false with a message, since an exception
    // escaping the reader would end the test.
    for (const char* document : {R"([])", R"("text")", R"({"textures": [5]})", R"({"textures": [{"path": 5}]})",
                                 R"({"configuration": {"hashVersion": "five"}})", R"({"extraFiles": [1]})",
                                 R"({"textures": [{"hashes": {"ve64": 1}}]})", R"({"textures": )", ""}) {
        SCOPED_TRACE(document);
        ReplacementDatabase database;
        std::string error;
        EXPECT_FALSE(VE64::readReplacementDatabase(document, database, error));
        EXPECT_FALSE(error.empty());
    }
}

// Every field that holds one of the database's names takes only a string: a number (as
// if the value were stored as the enumeration's number) or any other type is the
// library's type error, not the first name.
TEST(ReplacementDatabaseJson, NamedFieldsOfAnotherTypeAreTypeErrors) {
    const char* fields[] = {
        R"({"configuration": {"autoPath": %s}})",
        R"({"configuration": {"defaultOperation": %s}})",
        R"({"configuration": {"defaultShift": %s}})",
        R"({"textures": [{"path": "a.png", "operation": %s}]})",
        R"({"textures": [{"path": "a.png", "shift": %s}]})",
        R"({"operationFilters": [{"wildcard": "*", "operation": %s}]})",
        R"({"shiftFilters": [{"wildcard": "*", "shift": %s}]})",
    };
    for (const char* field : fields) {
        // null is in the list because it must count as a wrong type and not as a missing key, and
        // 0 because it must not be taken for the first enumeration value.
        for (const std::string value : {"5", "0", "1.5", "true", "null", "[\"stall\"]", "{}"}) {
            std::string document(field);
            document.replace(document.find("%s"), 2, value);
            SCOPED_TRACE(document);
            ReplacementDatabase database;
            std::string error;
            EXPECT_FALSE(VE64::readReplacementDatabase(document, database, error));
            EXPECT_NE(error.find("type must be string"), std::string::npos) << error;
        }
        std::string named(field);
        // A string that matches no name is still the right type, so it reads; the type check and
        // the name lookup are separate steps.
        named.replace(named.find("%s"), 2, "\"rice-none-stall\"");
        SCOPED_TRACE(named);
        ReplacementDatabase database;
        std::string error;
        EXPECT_TRUE(VE64::readReplacementDatabase(named, database, error)) << "an unknown name reads: " << error;
    }
}

TEST(ReplacementDatabase, AddReplacementOverwritesTheEntryOfItsHash) {
    ReplacementDatabase database;
    EXPECT_EQ(database.addReplacement(entry("a.png", "aa")), 0u);
    EXPECT_EQ(database.addReplacement(entry("b.png", "bb")), 1u);
    // "00AA" and "aa" are different text but the same number, so this call replaces entry 0 and
    // returns its index. The list keeps its length, and the index of "b.png" stays valid.
    EXPECT_EQ(database.addReplacement(entry("c.png", "00AA", ReplacementOperation::Stall)), 0u);
    ASSERT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.getReplacement(0xAA).path, "c.png");
    EXPECT_EQ(database.getReplacement(0xAA).operation, ReplacementOperation::Stall);
}

TEST(ReplacementDatabase, FiltersDecideAutoOperationsLastMatchWins) {
    ReplacementDatabase database;
    // Order matters: "*" matches everything, and "*.png" overrides it because it comes later.
    // Swapped, the png filter would have no effect.
    database.operationFilters = {{"*", ReplacementOperation::Stall}, {"*.png", ReplacementOperation::Preload}};
    database.shiftFilters = {{"a/?.dds", ReplacementShift::None}};
    struct Case {
        const char* path;
        ReplacementOperation operation;
        ReplacementOperation resolved;
        ReplacementShift shift;
    };
    // '?' stands for exactly one character, so "a/bc.dds" misses the shift filter and gets the
    // default Half. Matching is case-sensitive, so "a/b.PNG" is caught by "*" alone. An operation
    // other than Auto skips the filters, as the Stream case shows.
    for (const Case& c :
         {Case{"a/b.png", ReplacementOperation::Auto, ReplacementOperation::Preload, ReplacementShift::Half},
          Case{"a/b.dds", ReplacementOperation::Auto, ReplacementOperation::Stall, ReplacementShift::None},
          Case{"a/bc.dds", ReplacementOperation::Auto, ReplacementOperation::Stall, ReplacementShift::Half},
          Case{"a/b.PNG", ReplacementOperation::Auto, ReplacementOperation::Stall, ReplacementShift::Half},
          Case{"a/b.png", ReplacementOperation::Stream, ReplacementOperation::Stream, ReplacementShift::Half},
          Case{"", ReplacementOperation::Auto, ReplacementOperation::Stall, ReplacementShift::Half}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(database.resolveOperation(c.path, c.operation), c.resolved);
        EXPECT_EQ(database.resolveShift(c.path, ReplacementShift::Auto), c.shift);
    }
    database.operationFilters.clear();
    // With no filter left, Auto falls through to the configuration's default operation.
    EXPECT_EQ(database.resolveOperation("a/b.png", ReplacementOperation::Auto), ReplacementOperation::Stream);
    EXPECT_EQ(database.resolveShift("a/b.png", ReplacementShift::None), ReplacementShift::None);
}

TEST(ReplacementDatabase, ResolvesPathsByNameAndByAutomaticNames) {
    const ListedFileSystem files({"Textures/0123456789ABCDEF.png", "a/b.png", "a/b.dds", "c/d.jpg", "e.png",
                                  "GAME#1a2b3c4d#0#2_all.png", "GAME_1a2b3c4d#1.png", "x/../f.png", "f.png", "nodot"});
    ReplacementDatabase database;
    database.operationFilters = {{"*.png", ReplacementOperation::Preload}};
    // An empty path asks for an automatic match: the file's name, without folder and extension and
    // in lower case, is compared with the hash text.
    database.addReplacement(entry("", "0123456789abcdef"));
    database.addReplacement(entry("", "1111111111111111")); // matches no file name
    database.addReplacement(entry("a\\b.png", "00000000000000ab"));
    database.addReplacement(entry("c/d.jpg", "00000000000000cd"));
    database.addReplacement(entry("e.dds", "00000000000000ee", ReplacementOperation::Stall));
    database.addReplacement(entry("x/../f.png", "00000000000000ff"));
    VE64::ReplacementResolvedPaths resolved;
    std::unordered_set<std::string> preload;
    // The 2 is stored with each result as its directory index, which tells later code which pack a
    // path belongs to.
    database.resolvePaths(files, 2, resolved, &preload);

    // Of six entries four resolve: 1111111111111111 has no file, and "c/d.jpg" is dropped although
    // it is listed, because only .dds and .png are tried.
    EXPECT_EQ(resolved.size(), 4u);
    ASSERT_TRUE(resolved.contains(0x0123456789ABCDEFull));
    const VE64::ReplacementResolvedPath& automatic = resolved.at(0x0123456789ABCDEFull);
    EXPECT_EQ(automatic.relativePath, "Textures/0123456789ABCDEF.png");
    EXPECT_EQ(automatic.directoryIndex, 2u);
    EXPECT_EQ(automatic.resolvedOperation, ReplacementOperation::Preload);
    EXPECT_EQ(automatic.databaseOperation, ReplacementOperation::Auto);
    EXPECT_EQ(resolved.at(0xAB).relativePath, "a/b.dds"); // .dds is tried first
    // The entry names "e.dds", which is not there; its extension is removed and each known one
    // tried in turn, so "e.png" is found.
    EXPECT_EQ(resolved.at(0xEE).relativePath, "e.png");
    EXPECT_EQ(resolved.at(0xEE).resolvedOperation, ReplacementOperation::Stall);
    EXPECT_EQ(resolved.at(0xFF).relativePath, "f.png"); // ".." that stays inside is fine
    EXPECT_FALSE(resolved.contains(0xCD));
    // Filters see the path that was found, not the one in the entry: "a/b.png" resolved to
    // "a/b.dds", so "*.png" does not apply and it is not preloaded. "e.png" is left out because
    // its own Stall takes precedence.
    EXPECT_EQ(preload, (std::unordered_set<std::string>{"Textures/0123456789ABCDEF.png", "f.png"}));

    // The automatic key is looked up as written: upper-case hash text finds nothing.
    ReplacementDatabase upper;
    upper.addReplacement(entry("", "0123456789ABCDEF"));
    VE64::ReplacementResolvedPaths none;
    upper.resolvePaths(files, 0, none);
    EXPECT_TRUE(none.empty());

    // Under the older scheme the key sits between the first '#' and the last '_'.
    ReplacementDatabase rice;
    rice.config.autoPath = VE64::ReplacementAutoPath::Rice;
    VE64::ReplacementTexture riceEntry = entry("", "00000000000000a1");
    riceEntry.hashes.rice = "1a2b3c4d#0#2";
    rice.addReplacement(riceEntry);
    // The braces fill the "ve64" hash first and the "rice" key second.
    riceEntry.hashes = {"00000000000000a2", "1a2b3c4d#1"}; // its '_' comes before the '#'
    rice.addReplacement(riceEntry);
    VE64::ReplacementResolvedPaths riceResolved;
    rice.resolvePaths(files, 0, riceResolved);
    ASSERT_EQ(riceResolved.size(), 1u);
    EXPECT_EQ(riceResolved.at(0xA1).relativePath, "GAME#1a2b3c4d#0#2_all.png");
}

TEST(ReplacementDatabase, TheFirstResolvedPathOfAHashStays) {
    const ListedFileSystem first({"one.png"});
    const ListedFileSystem second({"two.png"});
    ReplacementDatabase a;
    a.addReplacement(entry("one.png", "00000000000000aa"));
    ReplacementDatabase b;
    b.addReplacement(entry("two.png", "aa"));
    VE64::ReplacementResolvedPaths resolved;
    a.resolvePaths(first, 0, resolved);
    // Both calls write to one map, and the second does not replace what the first put there. The
    // order of calls therefore sets the priority of packs: the earliest wins.
    b.resolvePaths(second, 1, resolved);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.at(0xAA).relativePath, "one.png");
    EXPECT_EQ(resolved.at(0xAA).directoryIndex, 0u);

    // Two entries of one hash in one database: the first listed resolves.
    ReplacementDatabase twice;
    // The list is assigned directly because addReplacement would merge the two entries. That
    // bypasses its bookkeeping, so buildHashMaps has to be called by hand.
    twice.textures = {entry("one.png", "bb"), entry("two.png", "bb")};
    twice.buildHashMaps();
    VE64::ReplacementResolvedPaths both;
    twice.resolvePaths(ListedFileSystem({"one.png", "two.png"}), 0, both);
    // This is the opposite of getReplacement, which returns the later of two entries with one
    // hash.
    EXPECT_EQ(both.at(0xBB).relativePath, "one.png");
}

TEST(ReplacementDatabase, PathsThatLeaveThePackNeverResolve) {
    // The outside files are listed on purpose, so a missing file cannot be the reason for the
    // refusal. "x.png" is listed as well, so dropping the leading ".." or "/" instead of refusing
    // the path would also show up.
    const ListedFileSystem files({"../x.png", "/x.png", "x.png", "../../x.png"});
    // The second and last paths begin harmlessly and leave the root only once normalised:
    // "a/../../x.png" becomes "../x.png". The one with a backslash has to be converted to slashes
    // before it is checked.
    for (const char* path : {"../x.png", "a/../../x.png", "/x.png", "..\\x.png", "./../x.png"}) {
        SCOPED_TRACE(path);
        ReplacementDatabase database;
        database.addReplacement(entry(path, "01"));
        VE64::ReplacementResolvedPaths resolved;
        database.resolvePaths(files, 0, resolved);
        EXPECT_TRUE(resolved.empty());
    }
}

TEST(ReplacementDatabase, RemoveKnownExtensionKeepsTheRestsCase) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The extension is matched without regard to case, while the rest of the path keeps its own.
    // ".jpg" is not a known extension, "png" has no dot and stays whole, and ".png" leaves an
    // empty string.
    for (const Case& c :
         {Case{"A/B.PNG", "A/B"}, Case{"a.dds", "a"}, Case{"a.jpg", "a.jpg"}, Case{"png", "png"}, Case{".png", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReplacementDatabase::removeKnownExtension(c.path), c.expected);
    }
}

} // namespace
