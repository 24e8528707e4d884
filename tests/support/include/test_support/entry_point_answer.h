// Vulkan entry points answered by a test: the back end calls volk's function pointers, so
// a test may, for a block, put its own function in place of one and answer as a driver
// whose window system refuses would. Set and restored on the test's thread, while no
// other thread calls the entry point (stop the threads that do before the answer goes).
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

template <typename Entry> class EntryPointAnswer {
public:
    EntryPointAnswer(Entry& entry, Entry answer) : entry(entry), saved(entry) { entry = answer; }
    ~EntryPointAnswer() { entry = saved; }
    EntryPointAnswer(const EntryPointAnswer&) = delete;
    EntryPointAnswer& operator=(const EntryPointAnswer&) = delete;

    // The entry point the answer stands in front of, for an answer that passes calls on.
    Entry real() const { return saved; }

private:
    Entry& entry;
    Entry saved;
};

// How often a report line appears in captured output.
inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        count++;
    }
    return count;
}

} // namespace test_support
