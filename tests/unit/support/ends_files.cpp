/*
 * Moves whole files between disk and memory in binary mode, so CR and LF arrive unchanged, and
 * builds the line and log helpers on those bytes.
 */
#include "unit/support/ends_files.h"
#include "door/callerinfo.h"
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string ReadText(const fs::path& path) {
    Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> CrLfLines(const fs::path& path) {
    std::string text = ReadText(path);
    std::vector<std::string> lines;
    std::size_t at = 0;
    // "a\r\n\r\nb" gives "a", "" and "b"; a CR LF at the very end adds no empty line, since at
    // then equals the size.
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> LogMessages(const fs::path& path) {
    std::vector<std::string> messages;
    // The marker, date and time take 24 characters. A shorter line comes back labelled, because
    // substr(24) would throw on it.
    for (const std::string& line : CrLfLines(path))
        messages.push_back(line.size() >= 24 ? line.substr(24) : "<short line: " + line + ">");
    return messages;
}

// The base reset comes first, as it puts CallerInfo back to its defaults and would undo
// ProgramDir.
void EndsFixture::SetUp() {
    DoorFixture::SetUp();
    ASSERT_TRUE(Work.Make("skoriv-ends"));
    Dir = Work.Dir;
    CallerInfo.ProgramDir = Dir.string() + "/";
}

void EndsFixture::TearDown() {
    Work.Remove();
    DoorFixture::TearDown();
}

void EndsFixture::ClearDir() {
    for (const fs::directory_entry& e : fs::directory_iterator(Dir))
        fs::remove_all(e.path());
}
