// Ends of the program: halts and run-time errors unwind to RunProgram, which runs the exit chain.
#include "platform/halt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks how a program body ends: RunProgram runs it, catches a halt, a run-time error or an
// exception, then calls the exit routines and returns the final exit code. An exit routine is a
// plain function held in ExitProc, and it extends the chain by assigning the next one before it
// ends. Such functions cannot capture anything, so they report through this shared list, in the
// order they ran. ExitProc, ExitCode and the recorded error location are global as well, which is
// why the fixture clears the list and the chain around each test.
std::vector<std::string> Trace;

class HaltTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Trace.clear();
        ExitProc = nullptr;
    }
    // Leaves no routine behind for whatever runs next in this process.
    void TearDown() override { ExitProc = nullptr; }
};

// Joins the two halves into one number: segment 0x1234 and offset 0x5678 give 0x12345678.
uint32_t RecordedLocation() {
    return (uint32_t(ErrorSegment) << 16) | ErrorOffset;
}
// The recorded location has 32 bits, so a 64-bit address must be cut to its low half before the
// two can be compared.
uint32_t Low32(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Whether the recorded location lies in the code of fn (its first 4 KiB, sanitizers included).
bool LocationInside(void (*fn)()) {
    const uint32_t start = Low32(reinterpret_cast<const void*>(fn));
    // The first test also keeps the unsigned subtraction from wrapping round. With a start of
    // 0x1000, 0x1FFF is inside and 0x2000 is not.
    return RecordedLocation() > start && RecordedLocation() - start < 4096;
}

void Third() {
    Trace.push_back("third, code " + std::to_string(ExitCode));
}
void Second() {
    Trace.push_back("second, code " + std::to_string(ExitCode));
    ExitProc = Third; // a routine may chain another before it halts
    Halt(7);
}
void First() {
    Trace.push_back("first, code " + std::to_string(ExitCode));
    // Must come before Halt, which does not return. Set later, the next routine would never be
    // chained.
    ExitProc = Second;
    Halt(3);
}

TEST_F(HaltTest, AHaltInsideAnExitRoutineSetsTheCodeAndTheChainGoesOn) {
    ExitProc = First;
    const int code = RunProgram([] {
        Trace.push_back("body");
        Halt(1);
        Trace.push_back("not reached");
    });
    // Third does not halt, so the 7 from Second stands. Each routine sees the code set just before
    // it: 1, then 3, then 7.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ExitCode, 7);
    EXPECT_EQ(Trace, (std::vector<std::string>{"body", "first, code 1", "second, code 3",
                                               "third, code 7"}));
    EXPECT_EQ(ExitProc, nullptr);
}

TEST_F(HaltTest, EachRoutineIsTakenOffTheChainBeforeItRuns) {
    // A routine that sees ExitProc already cleared cannot run itself twice by accident.
    ExitProc = [] { Trace.push_back(ExitProc == nullptr ? "cleared" : "still set"); };
    EXPECT_EQ(RunProgram([] {}), 0);
    EXPECT_EQ(Trace, (std::vector<std::string>{"cleared"}));
}

// Kept out of line so that the call has an address within this function. Inlined, it would lie in
// the caller's code and the location check would fail.
[[gnu::noinline]] void FailsWithRunError() {
    RunError(200);
}
// The statements after CheckIo keep the compiler from making it a tail call.
[[gnu::noinline]] void ChecksFirst() {
    CheckIo(0); // no error: nothing happens
    Trace.push_back("after no error");
    CheckIo(2);
    Trace.push_back("not reached");
}
[[gnu::noinline]] void ChecksSecond() {
    CheckIo(5);
    Trace.push_back("not reached");
}

TEST_F(HaltTest, RunErrorRecordsNumberAndTheCallersLocation) {
    const int code = RunProgram(FailsWithRunError);
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_NE(RecordedLocation(), 0u);
    EXPECT_TRUE(LocationInside(FailsWithRunError))
        << std::hex << RecordedLocation() << " vs "
        << Low32(reinterpret_cast<void*>(FailsWithRunError));
}

TEST_F(HaltTest, CheckIoNamesTheLocationOfItsCaller) {
    EXPECT_EQ(RunProgram(ChecksFirst), 2);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_TRUE(LocationInside(ChecksFirst)) << std::hex << RecordedLocation();
    // Saved now because the next run records its own location over it.
    const uint32_t first = RecordedLocation();
    EXPECT_EQ(RunProgram(ChecksSecond), 5);
    EXPECT_TRUE(LocationInside(ChecksSecond)) << std::hex << RecordedLocation();
    EXPECT_NE(RecordedLocation(), first) << "two callers, two locations";
    // The single entry proves both halves: CheckIo(0) returned, and neither failing check did.
    EXPECT_EQ(Trace, (std::vector<std::string>{"after no error"}));
}

TEST_F(HaltTest, TheExitChainSeesTheRunErrorAndAHaltClearsIt) {
    // The first routine sees the error of the body. Its Halt(9) replaces the code 200 and clears
    // the error mark, so the routine it chained finds none.
    ExitProc = [] {
        Trace.push_back(ErrorAddrSet ? "error seen" : "no error");
        ExitProc = [] { Trace.push_back(ErrorAddrSet ? "error seen" : "no error"); };
        Halt(9);
    };
    EXPECT_EQ(RunProgram(FailsWithRunError), 9);
    EXPECT_EQ(Trace, (std::vector<std::string>{"error seen", "no error"}));
}

TEST_F(HaltTest, ExceptionsBecomeRunTimeErrors) {
    struct {
        void (*Body)();
        int Number;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, 203},
        {[] { (void)std::string("abc").at(7); }, 201},
        {[] { throw std::runtime_error("odd"); }, 204},
        {[] { throw 42; }, 204},
    };
    for (const auto& c : cases) {
        // Set again in each round, since the previous run took it off the chain.
        ExitProc = [] { Trace.push_back(ErrorAddrSet ? "error" : "none"); };
        Trace.clear();
        EXPECT_EQ(RunProgram(c.Body), c.Number);
        EXPECT_EQ(Trace, (std::vector<std::string>{"error"})) << c.Number;
    }
}

TEST_F(HaltTest, ARunTimeErrorInAnExitRoutineIsRecordedAndTheChainGoesOn) {
    ExitProc = [] {
        ExitProc = [] { Trace.push_back("next, code " + std::to_string(ExitCode)); };
        // Leaves the routine with an error, so the next one must already be chained. The code 2
        // from the body is replaced by 101 before that routine runs.
        CheckIo(101);
    };
    EXPECT_EQ(RunProgram([] { Halt(2); }), 101);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_EQ(Trace, (std::vector<std::string>{"next, code 101"}));
}

TEST_F(HaltTest, ANormalEndKeepsAnAssignedExitCode) {
    ExitCode = 77; // left over from an earlier run: RunProgram starts from 0
    EXPECT_EQ(RunProgram([] {}), 0);
    // Returning normally keeps whatever code the body assigned, and no error location is marked.
    EXPECT_EQ(RunProgram([] { ExitCode = 4; }), 4);
    EXPECT_FALSE(ErrorAddrSet);
}

} // namespace
