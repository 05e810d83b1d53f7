// Placeholder until the DOS file services land: plain POSIX calls, names taken as given.
#include "platform/files.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
int DosErrorFromErrno(int err) { return err == ENOENT ? 2 : err == EACCES ? 5 : 5; }
std::string DosResolveName(std::string_view name) { return std::string(name); }
static int OpenWith(std::string_view name, int flags, unsigned perms, DosFile& f) {
    f.Handle = ::open(std::string(name).c_str(), flags, perms);
    return f.Handle < 0 ? DosErrorFromErrno(errno) : 0;
}
int DosOpen(std::string_view name, DosOpenMode mode, DosFile& f) {
    int fl = mode == DosOpenMode::Read ? O_RDONLY : mode == DosOpenMode::Write ? O_WRONLY : O_RDWR;
    return OpenWith(name, fl, 0, f);
}
int DosCreate(std::string_view name, DosFile& f, unsigned p) { return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC, p, f); }
int DosCreateNew(std::string_view name, DosFile& f, unsigned p) { return OpenWith(name, O_WRONLY | O_CREAT | O_EXCL, p, f); }
int DosOpenAppend(std::string_view name, DosFile& f) { return OpenWith(name, O_WRONLY | O_APPEND, 0, f); }
int DosRead(DosFile& f, void* b, std::size_t n, std::size_t& got) {
    ssize_t r = ::read(f.Handle, b, n);
    got = r > 0 ? std::size_t(r) : 0;
    return r < 0 ? DosErrorFromErrno(errno) : 0;
}
int DosWrite(DosFile& f, const void* b, std::size_t n) {
    return ::write(f.Handle, b, n) == ssize_t(n) ? 0 : 101;
}
int DosSeek(DosFile& f, int64_t pos) { return ::lseek(f.Handle, pos, SEEK_SET) < 0 ? 6 : 0; }
int DosFileSize(DosFile& f, int64_t& size) {
    struct stat st;
    if (fstat(f.Handle, &st) != 0) return 6;
    size = st.st_size;
    return 0;
}
int DosClose(DosFile& f) { if (f.Handle >= 0) ::close(f.Handle); f.Handle = -1; return 0; }
int DosLock(DosFile&) { return 0; }
int DosUnlock(DosFile&) { return 0; }
int DosFindFirst(std::string_view name, DosFindInfo& info) {
    struct stat st;
    if (::stat(std::string(name).c_str(), &st) != 0) return 18;
    info.Name = std::string(name);
    info.Size = st.st_size;
    info.IsDirectory = S_ISDIR(st.st_mode);
    return 0;
}
int DosErase(std::string_view name) { return ::unlink(std::string(name).c_str()) == 0 ? 0 : DosErrorFromErrno(errno); }
int DosRename(std::string_view a, std::string_view b) { return ::rename(std::string(a).c_str(), std::string(b).c_str()) == 0 ? 0 : 5; }
int DosGetCurrentDir(std::string& dir) { char b[4096]; if (!getcwd(b, sizeof b)) return 3; dir = b; return 0; }
int DosChangeDir(std::string_view dir) { return ::chdir(std::string(dir).c_str()) == 0 ? 0 : 3; }
std::string DosGetEnv(std::string_view name) { const char* v = getenv(std::string(name).c_str()); return v ? v : ""; }
std::string DosProgramPath() { char b[4096]; ssize_t n = readlink("/proc/self/exe", b, sizeof b); return n > 0 ? std::string(b, std::size_t(n)) : ""; }
int TextOpenRead(std::string_view name, TextFile& t, std::size_t bufferSize) {
    t = TextFile();
    t.BufferSize = bufferSize;
    return DosOpen(name, DosOpenMode::Read, t.File);
}
static int Fill(TextFile& t) {
    if (t.Position < t.Buffer.size() || t.AtEnd) return 0;
    t.Buffer.resize(t.BufferSize);
    std::size_t got = 0;
    int e = DosRead(t.File, t.Buffer.data(), t.BufferSize, got);
    t.Buffer.resize(got);
    t.Position = 0;
    if (got == 0) t.AtEnd = true;
    return e;
}
int TextReadLine(TextFile& t, std::string& line, std::size_t width) {
    line.clear();
    for (;;) {
        if (int e = Fill(t)) return e;
        if (t.AtEnd) return 0;
        char c = t.Buffer[t.Position];
        if (c == 26) { t.AtEnd = true; return 0; }
        t.Position++;
        if (c == 13) {
            if (int e = Fill(t)) return e;
            if (!t.AtEnd && t.Buffer[t.Position] == 10) t.Position++;
            return 0;
        }
        if (line.size() < width) line += c;
    }
}
bool TextEof(TextFile& t) { Fill(t); return t.AtEnd || (t.Position < t.Buffer.size() && t.Buffer[t.Position] == 26); }
int TextClose(TextFile& t) { return DosClose(t.File); }
