// A small Windows board for the end-to-end tests under Wine: it takes callers as a Windows board
// does and starts the door for each, through DOOR32.SYS and an inherited handle.
//
//     board.exe -e DOOR.EXE -w DOORDIR -r NODEROOT [-p PORT] [-n NODES] [-c COMn]
//               [-u NAME] [-m MINUTES] [-x] [-- MORE DOOR ARGUMENTS]
//
// On a socket (comm type 2) it listens on 127.0.0.1:PORT (0, the default: a port the system
// chooses), prints "board: listening on 127.0.0.1:PORT", and takes NODES callers (default 1),
// each on the next node from 1. For each caller it writes NODEROOT\nodeK\DOOR32.SYS with the
// accepted SOCKET's handle, marks that one handle inheritable and starts
//
//     DOOR.EXE -N K -D NODEROOT\nodeK\DOOR32.SYS -W DOORDIR [MORE DOOR ARGUMENTS]
//
// in DOORDIR with bInheritHandles, the board's console and standard handles its own. With -c it
// opens \\.\COMn inheritable and overlapped instead (comm type 1, one node). NAME is the
// caller's real name, "#" in it replaced by the node number (default "John Smith"); MINUTES
// the time left (default 58). -x hangs up each caller before the door starts, as a board that
// lost the caller at that moment.
//
// As each door ends the board says "board: node K exit CODE" and closes its own handle of the
// line. What it says goes to standard output and to the end of NODEROOT\board.log. Its exit code is
// the highest of the doors' (so 0 when every door ended with 0), or 100 and a line on standard
// error when it cannot do its part.
#include <windows.h>
#include <winsock2.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int BoardFailed = 100;

struct BoardOptions {
    std::wstring Door, DoorDir, NodeRoot, Com;
    std::wstring Name = L"John Smith";
    std::vector<std::wstring> MoreArgs;
    int Port = 0, Nodes = 1, Minutes = 58;
    bool HangUpFirst = false;
};

struct Node {
    int Number = 0;
    HANDLE Line = INVALID_HANDLE_VALUE; // the SOCKET or the COM port, as a handle
    HANDLE Process = nullptr;
};

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

void Say(HANDLE to, const std::string& line) {
    const std::string text = "board: " + line + "\r\n";
    DWORD written = 0;
    WriteFile(to, text.data(), DWORD(text.size()), &written, nullptr);
}

// A line on standard output and at the end of NODEROOT\board.log: the doors draw on the same
// console, and may draw over it there.
void Report(const BoardOptions& o, const std::string& line) {
    Say(GetStdHandle(STD_OUTPUT_HANDLE), line);
    HANDLE log = CreateFileW((o.NodeRoot + L"\\board.log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    Say(log, line);
    CloseHandle(log);
}

int Fail(const std::string& what) {
    Say(GetStdHandle(STD_ERROR_HANDLE), what + " (error " + std::to_string(GetLastError()) + ")");
    return BoardFailed;
}

bool WholeNumber(const std::wstring& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + int(c - L'0');
    }
    return value >= lowest && value <= highest;
}

// False, with why, on a word it does not know or a value missing or out of range.
bool ReadOptions(int argc, wchar_t** argv, BoardOptions& o, std::string& why) {
    for (int i = 1; i < argc; i++) {
        const std::wstring word = argv[i];
        if (word == L"--") {
            o.MoreArgs.assign(argv + i + 1, argv + argc);
            break;
        }
        if (word == L"-x") {
            o.HangUpFirst = true;
            continue;
        }
        if (word.size() != 2 || word[0] != L'-' || i + 1 >= argc) {
            why = "what is " + Utf8(word) + "?";
            return false;
        }
        const std::wstring value = argv[++i];
        bool ok = true;
        switch (word[1]) {
        case L'e':
            o.Door = value;
            break;
        case L'w':
            o.DoorDir = value;
            break;
        case L'r':
            o.NodeRoot = value;
            break;
        case L'c':
            o.Com = value;
            break;
        case L'u':
            o.Name = value;
            break;
        case L'p':
            ok = WholeNumber(value, 0, 65535, o.Port);
            break;
        case L'n':
            ok = WholeNumber(value, 1, 60, o.Nodes); // WaitForMultipleObjects takes 64 handles
            break;
        case L'm':
            ok = WholeNumber(value, 1, 32767, o.Minutes);
            break;
        default:
            ok = false;
        }
        if (!ok) {
            why = Utf8(word) + " " + Utf8(value) + " will not do";
            return false;
        }
    }
    if (o.Door.empty() || o.DoorDir.empty() || o.NodeRoot.empty()) {
        why = "-e, -w and -r are wanted";
        return false;
    }
    if (!o.Com.empty() && o.Nodes != 1) {
        why = "a COM port takes one node";
        return false;
    }
    return true;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring Replaced(std::wstring text, wchar_t mark, const std::wstring& by) {
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at))
        text.replace(at, 1, by), at += by.size();
    return text;
}

bool WriteDropFile(const std::wstring& path, const BoardOptions& o, const Node& n) {
    const std::string number = std::to_string(n.Number);
    const std::string lines[] = {
        o.Com.empty() ? "2" : "1",
        std::to_string(std::uintptr_t(n.Line)),
        "38400",
        "Wine Board 1.0",
        "1",
        Utf8(Replaced(o.Name, L'#', std::to_wstring(n.Number))),
        "Sprayer",
        "100",
        std::to_string(o.Minutes),
        "1",
        number,
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    return CloseHandle(f) && ok;
}

// Writes the node's drop file and starts its door with the line inherited; false, the reason in
// why, when it cannot.
bool StartDoor(const BoardOptions& o, Node& n, std::string& why) {
    const std::wstring dir = o.NodeRoot + L"\\node" + std::to_wstring(n.Number);
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        why = "cannot make " + Utf8(dir);
        return false;
    }
    const std::wstring drop = dir + L"\\DOOR32.SYS";
    if (!WriteDropFile(drop, o, n)) {
        why = "cannot write " + Utf8(drop);
        return false;
    }
    std::wstring command = Quoted(o.Door) + L" -N " + std::to_wstring(n.Number) + L" -D " +
                           Quoted(drop) + L" -W " + Quoted(o.DoorDir);
    for (const std::wstring& arg : o.MoreArgs)
        command += L" " + Quoted(arg);
    if (o.HangUpFirst) shutdown(SOCKET(n.Line), SD_BOTH);
    // Only this node's line is inheritable, and only while its door starts.
    if (!SetHandleInformation(n.Line, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        why = "cannot make the line inheritable";
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const bool ok = CreateProcessW(o.Door.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, o.DoorDir.c_str(), &startup, &started);
    const DWORD error = GetLastError();
    SetHandleInformation(n.Line, HANDLE_FLAG_INHERIT, 0);
    if (!ok) {
        SetLastError(error);
        why = "cannot start " + Utf8(command);
        return false;
    }
    CloseHandle(started.hThread);
    n.Process = started.hProcess;
    return true;
}

void CloseLine(const BoardOptions& o, Node& n) {
    if (o.Com.empty()) {
        shutdown(SOCKET(n.Line), SD_BOTH);
        closesocket(SOCKET(n.Line));
    } else {
        CloseHandle(n.Line);
    }
    n.Line = INVALID_HANDLE_VALUE;
}

// The door has ended: its exit code said and its line closed; the code back.
int DoorEnded(const BoardOptions& o, Node& n) {
    DWORD code = 0;
    GetExitCodeProcess(n.Process, &code);
    CloseHandle(n.Process);
    n.Process = nullptr;
    CloseLine(o, n);
    Report(o, "node " + std::to_string(n.Number) + " exit " + std::to_string(code));
    return int(code);
}

int SerialBoard(const BoardOptions& o) {
    Node n;
    n.Number = 1;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, FALSE};
    const std::wstring device = L"\\\\.\\" + o.Com;
    n.Line = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    if (n.Line == INVALID_HANDLE_VALUE) return Fail("cannot open " + Utf8(device));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(n.Line, &dcb)) {
        dcb.BaudRate = 38400;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        SetCommState(n.Line, &dcb); // a pseudo-terminal under Wine may keep its own settings
    }
    Report(o, "line " + Utf8(o.Com));
    std::string why;
    if (!StartDoor(o, n, why)) return Fail(why);
    WaitForSingleObject(n.Process, INFINITE);
    return DoorEnded(o, n);
}

int SocketBoard(const BoardOptions& o) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return Fail("no Winsock");
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(o.Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Fail("cannot listen on 127.0.0.1:" + std::to_string(o.Port));
    WSAEVENT callerWaits = WSACreateEvent();
    WSAEventSelect(listener, callerWaits, FD_ACCEPT);
    Report(o, "listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    std::vector<Node> nodes;
    nodes.reserve(std::size_t(o.Nodes)); // never moved while the waits point into it
    int highest = 0, running = 0;
    while (int(nodes.size()) < o.Nodes || running > 0) {
        std::vector<HANDLE> waits;
        std::vector<Node*> of;
        if (int(nodes.size()) < o.Nodes) {
            waits.push_back(callerWaits);
            of.push_back(nullptr);
        }
        for (Node& n : nodes)
            if (n.Process) {
                waits.push_back(n.Process);
                of.push_back(&n);
            }
        const DWORD got =
            WaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, INFINITE);
        if (got >= WAIT_OBJECT_0 + waits.size()) return Fail("the wait failed");
        if (Node* ended = of[got - WAIT_OBJECT_0]) {
            highest = std::max(highest, DoorEnded(o, *ended));
            running--;
            continue;
        }
        WSANETWORKEVENTS events;
        WSAEnumNetworkEvents(listener, callerWaits, &events);
        for (;;) {
            if (int(nodes.size()) >= o.Nodes) break;
            SOCKET caller = accept(listener, nullptr, nullptr);
            if (caller == INVALID_SOCKET) break; // WSAEWOULDBLOCK: every waiting caller taken
            // The accepted socket takes the listener's event and non-blocking mode; the door
            // gets it as a plain blocking accept would give it.
            WSAEventSelect(caller, nullptr, 0);
            u_long blocking = 0;
            ioctlsocket(caller, FIONBIO, &blocking);
            Node& n = nodes.emplace_back();
            n.Number = int(nodes.size());
            n.Line = HANDLE(caller);
            std::string why;
            if (!StartDoor(o, n, why)) return Fail(why);
            running++;
        }
    }
    closesocket(listener);
    WSACleanup();
    return highest;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    BoardOptions o;
    std::string why;
    if (!argv || !ReadOptions(argc, argv, o, why)) {
        Say(GetStdHandle(STD_ERROR_HANDLE), why);
        return BoardFailed;
    }
    return o.Com.empty() ? SocketBoard(o) : SerialBoard(o);
}
