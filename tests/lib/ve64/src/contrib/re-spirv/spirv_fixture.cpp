/*
 * Loads assembled SPIR-V modules and takes them apart without the reader under test, so tests can
 * hold the reader's results against a second walk. File bytes become words, instructionsOf splits
 * the words into instructions, and the lookups by name, id or opcode search that list. The
 * validator is a separate program, so a module reaches it through a temporary file and its
 * complaint comes back through another.
 */
#include "spirv_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/test_path.h"

namespace respv_test {

std::vector<uint32_t> fixture(const std::string& name) {
    std::ifstream file(test_support::test_path(RESPV_FIXTURE_DIR) / (name + ".spv"), std::ios::binary);
    // Doesn't stop the test: a missing file is reported by name and then yields an empty module.
    EXPECT_TRUE(file.good()) << name;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return toWords(bytes);
}

std::vector<uint32_t> toWords(const std::vector<uint8_t>& bytes) {
    // The division drops one to three trailing bytes; the copy takes the words in the host's byte
    // order.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    return words;
}

std::vector<Op> instructionsOf(const std::vector<uint32_t>& words) {
    std::vector<Op> ops;
    for (size_t w = 5; w < words.size();) {
        const uint32_t count = words[w] >> 16;
        // A count of 0 would never advance the loop, and one past the end would copy beyond the
        // vector.
        if (count == 0 || w + count > words.size()) {
            break;
        }
        Op op{static_cast<spv::Op>(words[w] & 0xFFFF), static_cast<uint32_t>(w),
              std::vector<uint32_t>(words.begin() + static_cast<ptrdiff_t>(w),
                                    words.begin() + static_cast<ptrdiff_t>(w + count)),
              0};
        bool hasResult = false;
        bool hasType = false;
        spv::HasResultAndType(op.opcode, &hasResult, &hasType);
        // A result type comes before the result id: OpIAdd has its id in word 2, OpLabel in word
        // 1.
        const size_t at = hasType ? 2 : 1;
        if (hasResult && at < count) {
            op.resultId = op.words[at];
        }
        ops.push_back(std::move(op));
        w += count;
    }
    return ops;
}

uint32_t idNamed(const std::vector<uint32_t>& words, std::string_view name) {
    for (const Op& op : instructionsOf(words)) {
        if (op.opcode == spv::OpName && op.words.size() > 2) {
            const char* text = reinterpret_cast<const char*>(op.words.data() + 2);
            // The name is packed from word 2 on. The length limit keeps the search inside the
            // instruction if no terminator is found.
            if (std::string_view(text, strnlen(text, (op.words.size() - 2) * 4)) == name) {
                return op.words[1];
            }
        }
    }
    ADD_FAILURE() << "no name " << name;
    return 0;
}

const Op* definition(const std::vector<Op>& ops, uint32_t id) {
    for (const Op& op : ops) {
        if (op.resultId == id) {
            return &op;
        }
    }
    return nullptr;
}

size_t countOpcode(const std::vector<Op>& ops, spv::Op opcode) {
    size_t n = 0;
    for (const Op& op : ops) {
        n += op.opcode == opcode ? 1 : 0;
    }
    return n;
}

std::string validationErrors(const std::vector<uint8_t>& bytes) {
    std::string pattern = ::testing::TempDir() + "respv_module_XXXXXX";
    // mkstemp replaces the X's in place, so `path` must point into the string's own buffer and is
    // final after the call.
    char* path = pattern.data();
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "cannot create a temporary file";
    }
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    const std::string report = std::string(path) + ".txt";
    const std::string command = std::string(RESPV_SPIRV_VAL) + " " + path + " > " + report + " 2>&1";
    // After a short write the validator isn't run, and -1 takes the failure path below.
    const int status = written ? std::system(command.c_str()) : -1;
    std::ifstream text(report);
    std::string errors((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::remove(report.c_str());
    if (status == 0) {
        return "";
    }
    // A failure without output still needs a text, because an empty string means the module was
    // accepted.
    return errors.empty() ? "the validator did not run" : errors;
}

} // namespace respv_test
