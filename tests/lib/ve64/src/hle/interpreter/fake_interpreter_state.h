// A recording stand-in for the renderer state's interpreter seam, and a scoped setting
// of the diagnostics' trace variable.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hle/ve64_interpreter_state.h"

namespace ve64_test {

// Tests steer the interpreter through the public fields and read them afterwards to see what it
// did. Counters and the installed list keep growing over several runs. The RDRAM pointer is not
// owned, so that memory must outlive this object.
class FakeInterpreterState final : public VE64::InterpreterState {
public:
    explicit FakeInterpreterState(uint8_t* rdram) : rdram(rdram) {}

    // There is no real State behind this fake, so test handlers must not dereference the one they
    // are given.
    VE64::State* handlerState() override { return nullptr; }
    uint8_t* rdramBase() const override { return rdram; }
    void startDisplayListTimer() override { timerStarts++; }
    void endDisplayListTimer() override { timerEnds++; }
    void noteDisplayListStart(uint32_t address) override {
        displayListAddress = address;
        displayListCounter++;
    }
    void checkRDRAM() override { rdramChecks++; }
    void clearReturnStack() override { returnStack = 0; }
    size_t returnStackSize() const override { return returnStack; }
    void setGBI(VE64::GBI* gbi) override { installed.push_back(gbi); }
    bool hasWorkloadQueue() const override { return hasQueue; }
    uint32_t workloadWriteIndex() const override { return writeIndex; }
    // An index of 4 or more makes at() throw, so asking for a workload past the ring fails the
    // test instead of reading stray memory.
    WorkloadCounts workloadCounts(uint32_t index) const override { return workloads.at(index); }

    uint8_t* rdram;
    int timerStarts = 0;
    int timerEnds = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    int rdramChecks = 0;
    size_t returnStack = 0;
    // Holds one entry for each setGBI call, in order, so a repeated installation shows up too.
    std::vector<VE64::GBI*> installed;
    bool hasQueue = false;
    uint32_t writeIndex = 0;
    std::array<WorkloadCounts, 4> workloads{};
};

// Sets (or, with nullopt, removes) the trace variable for a scope.
class ScopedTrace {
public:
    explicit ScopedTrace(std::optional<std::string> value) {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (const char* old = std::getenv(name)) {
            saved = old;
        }
        apply(value);
    }
    // Nested scopes unwind in reverse order, so each one restores what the scope around it had
    // set.
    ~ScopedTrace() { apply(saved); }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    static constexpr const char* name = "VE64_QMR_DL_TRACE";
    static void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::optional<std::string> saved;
};

} // namespace ve64_test
