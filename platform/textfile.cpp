// Text files as the run time read them, line by line through a buffer, over the DOS handles of
// either host; and the words for a failed write.
#include "platform/ascii.h"
#include "platform/files.h"

#include <algorithm>

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char CtrlZ = 26;

// Makes the next byte available; at the end of the file (or after a read error) sets AtEnd.
int Fill(TextFile& t) {
    if (t.Position < t.Buffer.size() || t.AtEnd) return 0;
    t.Buffer.resize(t.BufferSize);
    std::size_t got = 0;
    const int e = DosRead(t.File, t.Buffer.data(), t.BufferSize, got);
    t.Buffer.resize(got);
    t.Position = 0;
    if (got == 0) t.AtEnd = true;
    return e;
}

} // namespace

int TextOpenRead(std::string_view name, TextFile& t, std::size_t bufferSize, DosLinks links) {
    t = TextFile();
    t.BufferSize = std::max<std::size_t>(1, bufferSize);
    return DosOpen(name, DosOpenMode::Read, t.File, links);
}

int TextReadLine(TextFile& t, std::string& line, std::size_t width) {
    line.clear();
    if (t.PendingError != 0) {
        const int e = t.PendingError;
        t.PendingError = 0;
        return e;
    }
    if (t.AtEnd) return 0;
    if (t.File.Handle < 0) return IoFileNotOpen;
    std::size_t scanned = 0; // bytes of this line looked at, kept or skipped
    for (;;) {
        // A line without an end (a file another program keeps growing) is not read forever:
        // after MaxTextLineBytes the line ends, and the rest is read as the next line.
        if (scanned >= MaxTextLineBytes) return 0;
        if (const int e = Fill(t)) return e;
        if (t.AtEnd) return 0;
        // Take the run of ordinary characters in the buffer at once.
        const char* begin = t.Buffer.data() + t.Position;
        const char* end =
            t.Buffer.data() + std::min(t.Buffer.size(), t.Position + (MaxTextLineBytes - scanned));
        const char* stop = begin;
        for (;;) { // CR, LF and Ctrl-Z are control characters; the search goes on past the others
            stop += BytesBeforeControl(stop, std::size_t(end - stop));
            if (stop == end || *stop == CarriageReturn || *stop == CtrlZ) break;
            if (*stop == LineFeed && t.AnyLineEnd) break;
            ++stop;
        }
        if (line.size() < width)
            line.append(begin, std::min<std::size_t>(stop - begin, width - line.size()));
        t.Position += std::size_t(stop - begin);
        scanned += std::size_t(stop - begin);
        if (stop == end) continue;
        if (*stop == CtrlZ) {
            t.AtEnd = true;
            return 0;
        }
        if (*stop == LineFeed) { // a LF alone, where any line end counts
            ++t.Position;
            return 0;
        }
        ++t.Position; // the CR, and one LF right after it
        if (const int e = Fill(t)) {
            t.PendingError = e; // this line is whole; the next read reports the failure
            return 0;
        }
        if (!t.AtEnd && t.Buffer[t.Position] == LineFeed) ++t.Position;
        return 0;
    }
}

bool TextEof(TextFile& t) {
    if (t.PendingError != 0) return false;
    if (t.File.Handle >= 0) t.PendingError = Fill(t);
    if (t.PendingError != 0) return false;
    return t.AtEnd || t.File.Handle < 0 ||
           (t.Position < t.Buffer.size() && t.Buffer[t.Position] == CtrlZ);
}

std::string_view TextBuffered(const TextFile& t) {
    if (t.PendingError != 0 || t.Position >= t.Buffer.size()) return {};
    return std::string_view(t.Buffer).substr(t.Position);
}

void TextTake(TextFile& t, std::size_t n) {
    t.Position = std::min(t.Buffer.size(), t.Position + n);
}

int TextClose(TextFile& t) {
    if (t.File.Handle < 0) return IoFileNotOpen;
    const int e = DosClose(t.File);
    t.AtEnd = true;
    return e;
}

// ---------------------------------------------------------------------------------------------

std::string DosWriteFailureText(int dosError) {
    switch (dosError) {
    case DosFileNotFound:
    case DosPathNotFound:
        return "its directory does not exist";
    case DosAccessDenied:
        return "access denied";
    case IoDiskWriteError:
        return "the disk is full";
    case CriticalWriteProtected:
        return "the disk is write-protected";
    default:
        return "DOS error " + std::to_string(dosError);
    }
}
