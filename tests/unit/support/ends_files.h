#pragma once
// Files for the tests of the door's ends: a fresh directory the test works in, whole files read
// and written as bytes, debug-log and error-file lines.
#include "unit/support/door_fixture.h"
#include "unit/support/temp_dir.h"
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::filesystem::path& path); // empty when missing
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
std::string ReadText(const std::filesystem::path& path);
// The lines of a CR LF text file (a last line without CR LF is kept too).
std::vector<std::string> CrLfLines(const std::filesystem::path& path);
// Debug-log lines without their marker, date and time (" % 12-22-26  12:00:30   ").
std::vector<std::string> LogMessages(const std::filesystem::path& path);

// A door fixture working in a fresh directory, which is also ProgramDir; the process's own
// directory comes back afterwards.
class EndsFixture : public DoorFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    void ClearDir(); // everything in Dir removed; Dir itself stays the current directory
    TempWorkDir Work;
    std::filesystem::path Dir; // Work.Dir
};
