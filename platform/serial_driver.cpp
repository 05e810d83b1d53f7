// The real serial driver: the FOSSIL services over the lines named in the FOSSIL setting.
//
//   DriverConfigure     the setting "COM1=fd:3+telnet;COM2=/dev/ttyS1" into open ports
//   DriverInterrupt     initialise (1Ch/04h), transmit (01h), receive (02h), status (03h),
//                       flow control (0Fh)
//   Pump / PumpOut      the line read into the receive buffer, the transmit buffer written out
//   DriverWaitFd ...    what the idle wait sleeps on
//
// The caller's character set sits at two narrow places: LineOutBytes, where a byte from the door
// enters the transmit buffer, and TakeLineIn, where received bytes leave the line for the
// receive buffer. AskTheTerminal settles auto when the port is first activated; an answer that
// comes after its wait may still turn the line to utf8 (LateAnswerSaysUtf8).
//
// TakeLineIn also takes the caller's escape sequences out (the cursor keys, the function keys:
// the door uses none), after telnet's commands and before UTF-8 is decoded, since every byte of
// a sequence is ASCII and a high byte ends one in either charset. The raw type-ahead that auto
// decodes once it knows the charset is then free of them already. A sequence unfinished at the
// end of a read waits for its rest: a status call, a receive or the idle wait (woken through
// SerialWakeMilliseconds) ends it after EscapeWaitMs (SettleEscape), a lone ESC as the ESC key.
//
// Like a FOSSIL, the driver keeps a transmit buffer: the door hands bytes over one at a time and
// they go out in large non-blocking writes: when the buffer is full, when the door is about to
// sleep, and at least every ReadEveryNs while it keeps sending. Status and room are answered
// from memory between reads of the line. The receive buffer is bounded; while it is full the
// line is not read, so a flood stays in the kernel and at the far end.
//
// The active port's line is read only when its readiness watch (platform/readiness.h) says
// bytes or a hang-up may have come, as a FOSSIL's receive interrupt would have told: no empty
// reads while the door waits for a key, and a stop key seen after the very byte during which
// it came. Without a watch (no io_uring on the host, or a line it cannot watch) the line is read
// by counts: every ReadEveryTransmits bytes while sending, on every status call otherwise.
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/readiness.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// While the door is sending, a line without a watch is read only every so many bytes or so
// often (the clock looked at every ClockEveryStatus status calls): a stop key is seen soon
// enough, and a megabyte costs a few thousand system calls, not a million. A watched line is
// still written out every ReadEveryNs.
constexpr uint32_t ReadEveryTransmits = 256;
constexpr uint64_t ReadEveryNs = 1000000;
constexpr uint32_t ClockEveryStatus = 64;

struct DriverRecord {
    bool Installed = false;   // DriverConfigure: some port opened
    bool StdioIsLine = false; // DriverConfigure: some port is standard input/output
    int ActivePort = -1;      // the port last initialised (service 1Ch/04h)
    unsigned TransmitTimeoutMs = ::TransmitTimeoutMs; // SerialSetTransmitTimeout
    unsigned TransmitGraceMs = ::TransmitGraceMs;     // SerialSetTransmitTimeout
    bool CharsetGiven = false; // SerialSetCharset (the command line); kept over resets
    LineCharset Charset = LineCharset::Cp437;
    unsigned ProbeMs = 0; // SerialSetCharset: "auto:MS", 0 for the line's own; kept over resets
};
DriverRecord Driver;
SerialPortRecord Ports[SerialPortCount];

uint64_t NowNs() {
    return uint64_t(MonotonicNanoseconds());
}

std::size_t TxPending(const SerialPortRecord& p) {
    return p.TxEnd - p.TxStart;
}
std::size_t TxFree(const SerialPortRecord& p) {
    return SerialTxSize - TxPending(p);
}
bool RxEmpty(const SerialPortRecord& p) {
    return p.RxStart == p.RxEnd;
}

void UpdateWatch(SerialPortRecord& p);

void LoseCarrier(SerialPortRecord& p) {
    p.CarrierUp = false;
    p.TxStart = p.TxEnd = 0; // nobody is there to receive it
    p.OutputWaits = false;
    UpdateWatch(p);
}

// Appends to the transmit buffer; the caller has made sure it fits. Every byte for the line
// enters the buffer here.
void TxAppend(SerialPortRecord& p, const uint8_t* bytes, std::size_t n) {
    if (p.TxEnd + n > SerialTxSize) {
        std::memmove(p.Tx, p.Tx + p.TxStart, TxPending(p));
        p.TxEnd -= p.TxStart;
        p.TxStart = 0;
    }
    if (n == 1) // the door's one byte at a time, without a library call
        p.Tx[p.TxEnd] = bytes[0];
    else
        std::memcpy(p.Tx + p.TxEnd, bytes, n);
    p.TxEnd += n;
}

// The bytes one byte from the door becomes on the line: the caller's character set, then
// telnet's doubled IAC. Writes at most LineBytesMax bytes to out.
constexpr std::size_t LineBytesMax = Utf8OutputMax;
std::size_t LineOutBytes(SerialPortRecord& p, uint8_t b, uint8_t* out) {
    if (p.Charset != LineCharset::Utf8) {
        out[0] = out[1] = b;
        return (p.Telnet && b == TelnetIac) ? 2 : 1; // IAC goes out doubled
    }
    return Utf8OutputByte(p.CharsetOut, b, out); // UTF-8 holds no FFh byte to double
}

// The caller's UTF-8 decoded into CP437 keys, in place; returns how many are left.
std::size_t Utf8KeysInPlace(SerialPortRecord& p, uint8_t* data, std::size_t n) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i++) {
        int key = Utf8InputByte(p.CharsetIn, data[i]);
        if (key >= 0) data[kept++] = uint8_t(key);
    }
    return kept;
}

constexpr uint64_t EscapeWaitNs = uint64_t(EscapeWaitMs) * 1000000u;

// Keys at the end of the receive buffer, Rx[RxEnd..RxEnd+n), taken into it: in utf8 the
// caller's UTF-8 decoded into CP437 keys.
void KeysIntoBuffer(SerialPortRecord& p, std::size_t n) {
    p.RxEnd += p.Charset == LineCharset::Utf8 ? Utf8KeysInPlace(p, p.Rx + p.RxEnd, n) : n;
}

// auto took cp437 because the answers had not come in its wait; they came later and show utf8.
// From here on the line speaks utf8, and what the caller typed since the question and the door
// has not read yet (raw UTF-8, as it came) is decoded with the n bytes just arrived.
void LateAnswerSaysUtf8(SerialPortRecord& p, std::size_t n) {
    p.Charset = LineCharset::Utf8;
    p.CharsetOut = Utf8Output{};
    p.CharsetIn = Utf8Decoder{};
    p.RxEnd = p.RxStart + Utf8KeysInPlace(p, p.Rx + p.RxStart, p.RxEnd + n - p.RxStart);
    const uint64_t asked = p.AnswersUntilNs - uint64_t(CharsetLateAnswerMs) * 1000000u;
    p.CharsetChoice = "auto: utf8, the terminal moved 1 column(s) for the test character, late (" +
                      std::to_string((p.LastPumpNs - asked) / 1000000u) + " ms)";
    p.AnswersUntilNs = 0;
}

// Data bytes that arrived into the receive buffer, which has room for n + 1: the caller's escape
// sequences taken out (the terminal's answers to the auto probe read among them while they are
// looked for), then in utf8 the caller's UTF-8 decoded into CP437 keys.
void TakeLineIn(SerialPortRecord& p, const uint8_t* data, std::size_t n) {
    CursorAnswers* answers = nullptr;
    if (p.AnswersUntilNs != 0) {
        if (p.Answers.Got >= 2 || NowNs() >= p.AnswersUntilNs)
            p.AnswersUntilNs = 0; // late answers come no more
        else
            answers = &p.Answers;
    }
    n = CallerEscapesTake(p.Escapes, answers, data, n, p.Rx + p.RxEnd);
    if (CallerEscapesPending(p.Escapes)) p.EscapeSinceNs = p.LastPumpNs;
    if (answers && answers->Got == 2 && p.Charset == LineCharset::Cp437 &&
        CursorAnswersCharset(*answers) == LineCharset::Utf8) {
        LateAnswerSaysUtf8(p, n);
        return;
    }
    KeysIntoBuffer(p, n);
}

// Output waits in the buffer: since the line last took a byte, or since now when it took one
// just now or nothing waited before.
void OutputWaitsFrom(SerialPortRecord& p, bool took) {
    if (TxPending(p) == 0) {
        p.OutputWaits = false;
    } else if (took || !p.OutputWaits) {
        p.OutputWaits = true;
        p.WaitingSinceNs = NowNs();
    }
}

// When a transmit that finds no room reports the time-out: one time-out after the line last
// took a byte, and after a time-out one grace after it (or after the line's last byte since).
uint64_t StallDeadlineNs(const SerialPortRecord& p) {
    const unsigned limitMs = p.TimedOut ? Driver.TransmitGraceMs : Driver.TransmitTimeoutMs;
    return p.WaitingSinceNs + uint64_t(limitMs) * 1000000u;
}

// Writes out what the line takes now.
void PumpOut(SerialPortRecord& p) {
    bool took = false;
    while (p.CarrierUp && TxPending(p) != 0) {
        std::size_t put = 0;
        IoResult r = p.Ops->Write(p, p.Tx + p.TxStart, TxPending(p), &put);
        if (r == IoResult::Closed) {
            LoseCarrier(p);
            return;
        }
        if (r == IoResult::WouldBlock || put == 0) break;
        p.TxStart += put;
        took = true;
    }
    if (TxPending(p) == 0) p.TxStart = p.TxEnd = 0;
    OutputWaitsFrom(p, took);
    UpdateWatch(p);
}

// Reads what has arrived, as far as the receive buffer has room; telnet answers are queued.
void PumpIn(SerialPortRecord& p) {
    p.TransmitsSincePump = 0;
    p.StatusSincePump = 0;
    p.LastPumpNs = NowNs();
    if (!p.CarrierUp) return;
    p.ModemCd = p.Ops->ModemCarrier(p);
    if (RxEmpty(p)) {
        p.RxStart = p.RxEnd = 0;
    } else if (p.RxStart >= SerialRxSize / 2) {
        std::memmove(p.Rx, p.Rx + p.RxStart, p.RxEnd - p.RxStart);
        p.RxEnd -= p.RxStart;
        p.RxStart = 0;
    }
    // An ESC held from the last read may come out with the first byte of this one.
    const std::size_t held = CallerEscapesPending(p.Escapes) ? 1 : 0;
    if (SerialRxSize - p.RxEnd <= held) return;
    const std::size_t room = SerialRxSize - p.RxEnd - held;
    if (!RxEmpty(p) && room < SerialRxSize / 4) return;
    uint8_t raw[SerialRxSize];
    std::size_t got = 0;
    IoResult r = p.Ops->Read(p, raw, room, &got);
    if (r == IoResult::Closed) {
        LoseCarrier(p);
        return;
    }
    p.LineDrained = got < room; // what the line held is all taken
    if (p.LineDrained) ReadinessDrained(p.Watch);
    if (got == 0) return;
    if (!p.Telnet) {
        TakeLineIn(p, raw, got);
        return;
    }
    std::string answers;
    uint8_t data[SerialRxSize];
    const std::size_t n = TelnetDecode(
        p.TelnetIn, std::string_view(reinterpret_cast<char*>(raw), got), data, answers);
    TakeLineIn(p, data, n);
    // Answers that do not fit are dropped: a peer that floods us with requests and never
    // reads must not make the receive side wait.
    if (!answers.empty() && answers.size() <= TxFree(p)) {
        TxAppend(p, reinterpret_cast<const uint8_t*>(answers.data()), answers.size());
        PumpOut(p);
    }
}

// Milliseconds until an unfinished escape sequence from the caller is due to end; ~0u for none.
unsigned EscapeWakeMs(const SerialPortRecord& p) {
    if (!p.CarrierUp || !CallerEscapesPending(p.Escapes)) return ~0u;
    const uint64_t passed = NowNs() - p.EscapeSinceNs;
    return passed >= EscapeWaitNs ? 0 : unsigned((EscapeWaitNs - passed + 999999) / 1000000);
}

// An escape sequence unfinished for EscapeWaitMs ends once the keys before it are taken and the
// line, read once more, brought none of its rest: a lone ESC is the ESC key, anything else is
// dropped.
void SettleEscape(SerialPortRecord& p) {
    if (!RxEmpty(p) || EscapeWakeMs(p) != 0) return;
    PumpIn(p);
    if (!RxEmpty(p) || EscapeWakeMs(p) != 0) return;
    p.RxStart = p.RxEnd = 0;
    KeysIntoBuffer(p, CallerEscapesSettle(p.Escapes, p.Rx));
}

// auto: asks the terminal whether it counts a UTF-8 character as one column, waits for both
// answers a bounded time, and erases the test character. What the caller typed meanwhile stays
// in the receive buffer (decoded once the answer is known); late answers are still taken out.
void AskTheTerminal(SerialPortRecord& p) {
    // A modem's round trip may be slower than a socket's.
    const unsigned waitMs = p.ProbeMs != 0                                ? p.ProbeMs
                            : std::string_view(p.Ops->Name) == "terminal" ? CharsetProbeDeviceMs
                                                                          : CharsetProbeMs;
    TxAppend(p, reinterpret_cast<const uint8_t*>(CursorProbe.data()), CursorProbe.size());
    const uint64_t start = NowNs();
    const uint64_t deadline = start + uint64_t(waitMs) * 1000000u;
    p.Answers = CursorAnswers{};
    p.AnswersUntilNs = start + uint64_t(CharsetLateAnswerMs) * 1000000u;
    PumpOut(p);
    while (p.CarrierUp && p.Answers.Got < 2 && PendingSignal == 0) {
        const uint64_t now = NowNs();
        if (now >= deadline) break;
        LineWait(p, true, TxPending(p) != 0, int((deadline - now + 999999) / 1000000));
        PumpOut(p);
        PumpIn(p);
    }
    const uint64_t tookMs = (NowNs() - start) / 1000000u;
    p.Charset = CursorAnswersCharset(p.Answers);
    const CursorAnswers& a = p.Answers;
    if (a.Got == 2) {
        const int moved = a.Row[0] == a.Row[1] ? int(a.Column[1]) - int(a.Column[0]) : -1;
        p.CharsetChoice =
            std::string("auto: ") + CharsetName(p.Charset) + ", the terminal moved " +
            (moved < 0 ? std::string("to another row") : std::to_string(moved) + " column(s)") +
            " for the test character (" + std::to_string(tookMs) + " ms)";
    } else {
        p.CharsetChoice = "auto: cp437, " + std::to_string(a.Got) +
                          " of 2 answers from the terminal within " + std::to_string(waitMs) +
                          " ms";
    }
    int width = 2;
    if (a.Got == 2 && a.Row[0] == a.Row[1] && a.Column[1] > a.Column[0] + 2)
        width = std::min(8, int(a.Column[1]) - int(a.Column[0]));
    const std::string erase = "\r" + std::string(std::size_t(width), ' ') + "\r";
    TxAppend(p, reinterpret_cast<const uint8_t*>(erase.data()), erase.size());
    if (p.Charset == LineCharset::Utf8) // type-ahead came in raw: decoded now
        p.RxEnd = p.RxStart + Utf8KeysInPlace(p, p.Rx + p.RxStart, p.RxEnd - p.RxStart);
    PumpOut(p);
}

// The status word of services 01h and 03h: data waiting, room to send, carrier.
uint16_t LineStatus(const SerialPortRecord& p) {
    const bool carrier = p.CarrierUp && p.ModemCd;
    return uint16_t((RxEmpty(p) ? 0 : FossilStatusData) |
                    ((!p.CarrierUp || TxFree(p) >= 2) ? FossilStatusRoom : 0) |
                    (carrier ? FossilStatusCarrier : 0));
}

// Whether the watched line may hold bytes not yet read. A watch that stopped working is given
// up: the line is read now, and by the counts from then on.
bool WatchSaysData(SerialPortRecord& p) {
    if (!ReadinessMaybeReadable(p.Watch)) return false;
    if (!ReadinessWatching(p.Watch)) {
        ReadinessUnwatch(p.Watch);
        p.Watch = -1;
    }
    return true;
}

// While the door is sending: a watched line is read when its watch says so, and written out
// every ReadEveryNs (the clock looked at every ClockEveryStatus calls). Without a watch the line
// is read every ReadEveryTransmits bytes, and every ReadEveryNs written out and read.
void WhileSending(SerialPortRecord& p) {
    if (p.Watch >= 0) {
        if (WatchSaysData(p)) PumpIn(p);
        if (++p.StatusSincePump >= ClockEveryStatus) {
            p.StatusSincePump = 0;
            const uint64_t now = NowNs();
            if (now - p.LastPumpNs >= ReadEveryNs) {
                p.LastPumpNs = now;
                PumpOut(p);
            }
        }
        return;
    }
    if (p.TransmitsSincePump >= ReadEveryTransmits) {
        PumpIn(p);
    } else if (++p.StatusSincePump % ClockEveryStatus == 0 &&
               NowNs() - p.LastPumpNs >= ReadEveryNs) {
        PumpOut(p);
        PumpIn(p);
    }
}

// Waits until the line can take more, at most timeoutMs; false when the time ran out.
bool WaitWritable(SerialPortRecord& p, int timeoutMs) {
    return LineWait(p, false, true, timeoutMs) != 0; // ready, hung up, or a signal came
}

// ---- The idle wait's view of the active port --------------------------------------------------

void CloseWatch() {
    for (SerialPortRecord& p : Ports) {
        ReadinessUnwatch(p.Watch); // before the line may be closed: the watch holds it open
        p.Watch = -1;
    }
    LineWatchStop();
}

// The wait sleeps on one descriptor that is readable when the line has data or hung up, and
// also when the line takes more while output is pending (so a slow caller's last bytes go out
// without waiting for the next clock event).
void WatchPort(SerialPortRecord& p) {
    CloseWatch();
    LineWatchStart(p);
    UpdateWatch(p);
}

void UpdateWatch(SerialPortRecord& p) {
    if (Driver.ActivePort < 0 || &Ports[Driver.ActivePort] != &p) return;
    LineWatchOutput(p, p.CarrierUp && TxPending(p) != 0);
}

// ---- Services -------------------------------------------------------------------------------

SerialPortRecord* OpenPort(uint16_t dx) {
    if (dx >= SerialPortCount || !Ports[dx].Open) return nullptr;
    return &Ports[dx];
}

void Initialise(FossilRegisters& r) {
    if (r.DX == 0x00FF) {
        if (Driver.Installed) r.AX = FossilSignature;
        return;
    }
    SerialPortRecord* p = OpenPort(r.DX);
    if (!p) return;
    r.AX = FossilSignature;
    r.BX = 0x051B; // revision 5, highest service 1Bh
    const bool first = !p->Initialised;
    if (first && p->Telnet && p->CarrierUp) {
        std::string offer = TelnetOffer(p->TelnetIn);
        TxAppend(*p, reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
    }
    p->Initialised = true;
    if (Driver.ActivePort != int(r.DX)) {
        Driver.ActivePort = r.DX;
        WatchPort(*p);
    }
    if (first && Driver.CharsetGiven) {
        p->Charset = Driver.Charset;
        p->ProbeMs = Driver.ProbeMs;
        p->CharsetChoice = std::string(CharsetName(Driver.Charset)) + ", from the command line";
    }
    if (first && p->Charset == LineCharset::Auto) {
        if (p->CarrierUp)
            AskTheTerminal(*p);
        else
            p->Charset = LineCharset::Cp437;
    }
    PumpOut(*p);
}

// Answers with the status word, as the status call would right after it: the door's stop-key
// check after a character reads this answer.
void Transmit(FossilRegisters& r, SerialPortRecord& p) {
    uint8_t b = uint8_t(r.AX & 0xFF);
    r.AX = LineStatus(p);
    if (!p.CarrierUp) return; // the byte is lost with the line; the clock sees the carrier
    p.TransmitsSincePump++;
    const bool afterWait = !p.Sending;
    p.Sending = true;
    uint8_t bytes[LineBytesMax];
    const std::size_t n = LineOutBytes(p, b, bytes);
    if (TxFree(p) < n) PumpOut(p);
    // A full buffer is waited for until the line has taken nothing for the time-out (after a
    // time-out, for the grace: the closing screen goes out if the caller reads again, and is
    // dropped at once once the grace is spent).
    if (TxFree(p) < n) {
        while (p.CarrierUp && TxFree(p) < n) {
            // A signal ends the door: the byte is dropped so that it gets to its key check.
            if (PendingSignal != 0) {
                r.AX = LineStatus(p);
                return;
            }
            const uint64_t now = NowNs(), deadline = StallDeadlineNs(p);
            if (now >= deadline) {
                if (!p.TimedOut) p.WaitingSinceNs = now; // the grace starts
                p.TimedOut = true;
                r.AX = FossilStatusTimeout;
                return;
            }
            WaitWritable(p, int((deadline - now + 999999) / 1000000));
            PumpOut(p);
        }
        if (!p.CarrierUp) {
            r.AX = LineStatus(p);
            return;
        }
    }
    TxAppend(p, bytes, n);
    // The first byte after a wait (a key's echo, say) goes out at once, before the door's next
    // looks at the line and the keyboard; the bytes after it gather in the buffer.
    if (afterWait) PumpOut(p);
    WhileSending(p);
    r.AX = LineStatus(p);
}

constexpr std::size_t DirectBlockBytes = SerialTxSize / 4;

// Block transmit (19h), no wait: takes what fits, up to where the line falls due to be read
// (so a key is seen after the same byte as with one transmit per byte). AX = bytes taken.
void TransmitBlock(FossilRegisters& r, SerialPortRecord& p) {
    const std::size_t count = r.CX;
    if (!p.CarrierUp) { // lost with the line
        r.AX = uint16_t(count);
        r.BX = LineStatus(p);
        return;
    }
    // A watched line is read when its watch says so. Without a watch the first output after a
    // wait reads the line first, as the status call before a single transmit would. Either
    // way a key already there is seen after the first byte.
    if (p.Watch >= 0 ? WatchSaysData(p) : !p.Sending && (RxEmpty(p) || !p.LineDrained)) PumpIn(p);
    const bool flushed = TxFree(p) < count && TxFree(p) < 2 * ReadEveryTransmits;
    if (flushed) PumpOut(p);
    std::size_t take = count;
    if (p.Watch < 0) { // cut where the counts fall due to read the line
        const std::size_t toRead = p.TransmitsSincePump < ReadEveryTransmits
                                       ? ReadEveryTransmits - p.TransmitsSincePump
                                       : 1;
        const std::size_t toClock = ClockEveryStatus - p.StatusSincePump % ClockEveryStatus;
        take = std::min({count, toRead, toClock});
    }
    if (!RxEmpty(p)) take = std::min<std::size_t>(take, 1);
    std::size_t taken = 0;
    if (p.Telnet || p.Charset == LineCharset::Utf8) { // a byte may go out as several
        for (; taken < take && TxFree(p) >= LineBytesMax; taken++) {
            uint8_t bytes[LineBytesMax];
            TxAppend(p, bytes, LineOutBytes(p, r.EsDi[taken], bytes));
        }
    } else {
        // A large block goes to the line as it stands once what waits before it has gone; only
        // what the line does not take now waits in the buffer, as after a flush of the buffer.
        if (take >= DirectBlockBytes && TxPending(p) != 0 && !flushed) PumpOut(p);
        if (take >= DirectBlockBytes && TxPending(p) == 0 && p.CarrierUp) {
            std::size_t put = 0;
            if (p.Ops->Write(p, r.EsDi, take, &put) == IoResult::Closed) {
                LoseCarrier(p);
                r.AX = uint16_t(count); // lost with the line
                r.BX = LineStatus(p);
                return;
            }
            taken = put;
        }
        const std::size_t buffered = std::min(take - taken, TxFree(p));
        if (buffered != 0) TxAppend(p, r.EsDi + taken, buffered);
        if (taken != 0 && buffered != 0) OutputWaitsFrom(p, true);
        taken += buffered;
    }
    if (taken != 0) {
        p.TransmitsSincePump += uint32_t(taken);
        // Without a watch the calls are counted as one per byte would have been, so that the
        // reads fall where they fell; a watched line looks at the clock every so many calls.
        if (p.Watch < 0) p.StatusSincePump += uint32_t(taken - 1);
        p.Sending = true;
        WhileSending(p);
    }
    r.AX = uint16_t(taken);
    r.BX = LineStatus(p);
}

void Receive(FossilRegisters& r, SerialPortRecord& p) {
    while (RxEmpty(p)) {
        PumpIn(p);
        if (!RxEmpty(p)) break;
        if (CallerEscapesPending(p.Escapes)) SettleEscape(p);
        if (!RxEmpty(p)) break;
        if (!p.CarrierUp) {
            r.AX = FossilStatusTimeout;
            return;
        }
        if (LineWait(p, true, false, int(std::min(1000u, EscapeWakeMs(p)))) < 0) {
            r.AX = FossilStatusTimeout;
            return;
        }
    }
    r.AX = p.Rx[p.RxStart++];
}

// The status call is the door's poll. While it is not sending, a call reads a watched line
// when its watch says bytes or a hang-up came. Without a watch it reads the line unless
// received bytes are waiting and the last read took all there was (so the key that woke the
// door is not followed by empty reads until it is taken). A line that went away is seen at once
// either way: the hang-up makes it readable. While it is sending, see WhileSending.
void ReportStatus(FossilRegisters& r, SerialPortRecord& p) {
    if (p.CarrierUp && HangupSignalled()) LoseCarrier(p); // SIGHUP: the line is gone
    if (!p.Sending) {
        if (TxPending(p) != 0) PumpOut(p);
        if (p.Watch >= 0 ? WatchSaysData(p) : RxEmpty(p) || !p.LineDrained) PumpIn(p);
    } else {
        WhileSending(p);
        if (TxFree(p) < 2) PumpOut(p); // full: whether there is room again is the question
    }
    if (CallerEscapesPending(p.Escapes)) SettleEscape(p);
    r.AX = LineStatus(p);
    // This driver's own addition: a sender polling for room learns that the line has taken
    // nothing for the time-out (its transmit then reports it).
    if (p.CarrierUp && TxFree(p) < 2 && p.OutputWaits && NowNs() >= StallDeadlineNs(p))
        r.AX |= FossilStatusTimeout;
}

void FlowControl(FossilRegisters& r, SerialPortRecord& p) {
    p.HardwareFlow = (r.AX & 0x02) != 0;
    p.Ops->SetHardwareFlow(p);
}

// ---- The FOSSIL setting ---------------------------------------------------------------------

void Say(const std::string& message) {
    std::fprintf(stderr, "FOSSIL: %s\n", message.c_str());
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct PortSetting {
    int Port = -1;
    std::string Target; // the line, without its flags
    bool Telnet = false;
    bool CharsetGiven = false;
    LineCharset Charset = LineCharset::Cp437;
    unsigned ProbeMs = 0; // "+auto:MS"
};

// The flags after the line, "+telnet+auto", "+auto:1500" and the like; false with *why set for one
// that is not known or a second character set.
bool ParseFlags(std::string_view name, std::string_view flags, PortSetting& out, std::string* why) {
    while (!flags.empty()) {
        flags.remove_prefix(1); // the '+'
        std::size_t end = flags.find('+');
        std::string_view flag = Trim(flags.substr(0, end));
        flags = end == std::string_view::npos ? std::string_view() : flags.substr(end);
        LineCharset charset;
        unsigned probeMs = 0;
        const bool isAuto = EqualIgnoringAsciiCase(flag.substr(0, 4), "auto");
        if (EqualIgnoringAsciiCase(flag, "telnet")) {
            out.Telnet = true;
        } else if ((EqualIgnoringAsciiCase(flag, "utf8") || isAuto) && !out.CharsetGiven &&
                   CharsetFromSetting(flag, &charset, &probeMs)) {
            out.CharsetGiven = true;
            out.Charset = charset;
            out.ProbeMs = probeMs;
        } else if (isAuto && flag.size() > 4 && flag[4] == ':' && !out.CharsetGiven) {
            *why = std::string(name) + ": the wait in \"+" + std::string(flag) + "\" is not 1 to " +
                   std::to_string(CharsetProbeLongestMs) + " milliseconds";
            return false;
        } else {
            *why = std::string(name) + ": cannot understand the flag \"+" + std::string(flag) +
                   "\" (+telnet, and one of +utf8 or +auto)";
            return false;
        }
    }
    return true;
}

// "COMn=target[+telnet]"; false with *why set when the item cannot be understood.
bool ParseItem(std::string_view item, PortSetting& out, std::string* why) {
    std::size_t eq = item.find('=');
    std::string_view name = Trim(item.substr(0, eq));
    if (eq == std::string_view::npos || name.size() != 4 ||
        !EqualIgnoringAsciiCase(name.substr(0, 3), "COM") || name[3] < '1' ||
        name[3] > char('0' + SerialPortCount)) {
        *why = "\"" + std::string(item) + "\" does not name a port COM1 to COM" +
               std::to_string(SerialPortCount) + " (COMn=line)";
        return false;
    }
    out.Port = name[3] - '1';
    std::string_view target = Trim(item.substr(eq + 1));
    std::size_t plus = target.find('+');
    if (plus != std::string_view::npos && plus > 0) {
        if (!ParseFlags(name, target.substr(plus), out, why)) return false;
        target = Trim(target.substr(0, plus));
    }
    if (!LineTargetKnown(target)) {
        *why = std::string(name) + ": cannot understand \"" + std::string(target) + "\" (" +
               LineTargetForms + ", optionally +telnet, +utf8, +auto)";
        return false;
    }
    out.Target = std::string(target);
    return true;
}

} // namespace

bool TcpHostPort(std::string_view where, std::string* host, std::string* port) {
    if (where.starts_with("[")) { // [v6 address]:port
        std::size_t close = where.find(']');
        if (close == std::string_view::npos || close + 1 >= where.size() || where[close + 1] != ':')
            return false;
        *host = std::string(where.substr(1, close - 1));
        *port = std::string(where.substr(close + 2));
    } else {
        std::size_t colon = where.rfind(':');
        if (colon == std::string_view::npos) return false;
        *host = std::string(where.substr(0, colon));
        *port = std::string(where.substr(colon + 1));
    }
    return !host->empty() && !port->empty();
}

bool LineNumber(std::string_view digits, std::size_t most, LineHandle* value) {
    if (digits.empty() || digits.size() > most) return false;
    LineHandle n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false; // a long or broken number is never multiplied out
        n = n * 10 + (c - '0');
    }
    *value = n;
    return true;
}

std::string SerialLineRefusal(int port) {
    const SerialPortRecord* p = SerialPort(port);
    if (!p || p->NotALine.empty()) return std::string();
    return "the caller's line COM" + std::to_string(port + 1) + "=" + p->Setting +
           " in FOSSIL is " + p->NotALine + ": name " + LineKinds;
}

SerialPortRecord* SerialPort(int port) {
    return (port >= 0 && port < SerialPortCount) ? &Ports[port] : nullptr;
}

void SerialSetTransmitTimeout(unsigned milliseconds, unsigned graceMilliseconds) {
    Driver.TransmitTimeoutMs = milliseconds;
    Driver.TransmitGraceMs = graceMilliseconds;
}

void SerialDriverClose() {
    CloseWatch();
    for (SerialPortRecord& p : Ports) {
        if (!p.Configured) continue; // untouched records stay untouched (and not resident)
        if (p.Open) SerialCloseLine(p);
        p = SerialPortRecord{};
    }
    const DriverRecord kept = Driver;
    Driver = DriverRecord{};
    Driver.TransmitTimeoutMs = kept.TransmitTimeoutMs;
    Driver.TransmitGraceMs = kept.TransmitGraceMs;
    Driver.CharsetGiven = kept.CharsetGiven;
    Driver.Charset = kept.Charset;
    Driver.ProbeMs = kept.ProbeMs;
}

void SerialSetCharset(LineCharset charset, unsigned probeMs) {
    Driver.CharsetGiven = true;
    Driver.Charset = charset;
    Driver.ProbeMs = probeMs;
}

void SerialClearCharset() {
    Driver.CharsetGiven = false;
    Driver.Charset = LineCharset::Cp437;
    Driver.ProbeMs = 0;
}

std::string DriverCharsetReport() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open || p->CharsetChoice.empty()) return std::string();
    return "Caller's character set: " + p->CharsetChoice;
}

void DriverConfigure(std::string_view setting) {
    SerialDriverClose();
    LinesStart();
    setting = Trim(setting);
    if (setting.empty()) return;

    PortSetting parsed[SerialPortCount];
    bool given[SerialPortCount] = {};
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(';', start);
        if (end == std::string_view::npos) end = setting.size();
        std::string_view item = Trim(setting.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        PortSetting ps;
        std::string why;
        if (!ParseItem(item, ps, &why)) {
            Say(why + "; no driver installed");
            return;
        }
        if (given[ps.Port]) {
            Say("COM" + std::to_string(ps.Port + 1) + " is given twice; no driver installed");
            return;
        }
        given[ps.Port] = true;
        parsed[ps.Port] = ps;
    }

    for (int i = 0; i < SerialPortCount; i++) {
        if (!given[i]) continue;
        SerialPortRecord& p = Ports[i];
        p.Configured = true;
        p.Telnet = parsed[i].Telnet;
        p.Charset = parsed[i].Charset;
        p.ProbeMs = parsed[i].ProbeMs;
        if (parsed[i].CharsetGiven)
            p.CharsetChoice = std::string(CharsetName(p.Charset)) + ", from the FOSSIL setting";
        p.Setting = parsed[i].Target;
        if (EqualIgnoringAsciiCase(p.Setting, "stdio")) Driver.StdioIsLine = true;
        std::string why;
        if (!SerialOpenLine(p, p.Setting, &why)) {
            // A line that is no line is the door's to report, when the call needs that port.
            if (p.NotALine.empty())
                Say("COM" + std::to_string(i + 1) + "=" + p.Setting + ": " + why);
            continue;
        }
        p.Open = true;
        p.CarrierUp = true;
        p.ModemCd = p.Ops->ModemCarrier(p);
        Driver.Installed = true;
    }
}

void DriverInterrupt(FossilRegisters& r) {
    uint8_t service = uint8_t(r.AX >> 8);
    if (service == 0x1C || service == 0x04) {
        Initialise(r);
        return;
    }
    SerialPortRecord* p = OpenPort(r.DX);
    if (!p) {
        // A port without a line: no carrier, nothing received, and room for bytes that go
        // nowhere, so no caller waits on it.
        r.AX = (service == 0x01 || service == 0x03) ? FossilStatusRoom : service == 0x19 ? r.CX : 0;
        if (service == 0x19) r.BX = FossilStatusRoom;
        return;
    }
    switch (service) {
    case 0x01: // transmit, waiting for room
        Transmit(r, *p);
        break;
    case 0x02: // receive, waiting for a byte
        Receive(r, *p);
        break;
    case 0x03: // status
        ReportStatus(r, *p);
        break;
    case 0x0F: // flow control
        FlowControl(r, *p);
        break;
    case 0x19: // block transmit, without waiting
        TransmitBlock(r, *p);
        break;
    default:
        break;
    }
}

bool DriverStdioIsLine() {
    return Driver.StdioIsLine;
}

// The door is about to sleep: what it sent goes out now, and the next status call reads the
// line whatever was sent or read before.
static void BeforeSleep(SerialPortRecord& p) {
    PumpOut(p);
    p.TransmitsSincePump = 0;
    p.Sending = false;
    p.LineDrained = false;
}

int DriverWaitFd() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open || !p->CarrierUp) return -1;
    BeforeSleep(*p);
    if (!p->CarrierUp) return -1;
    return LineWaitFd(*p, TxPending(*p) != 0);
}

bool DriverHasBufferedInput() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open) return false;
    BeforeSleep(*p);
    if (CallerEscapesPending(p->Escapes)) SettleEscape(*p);
    return !RxEmpty(*p);
}

unsigned DriverWakeMilliseconds() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    return p && p->Open ? EscapeWakeMs(*p) : ~0u;
}

// Drains at most maxMilliseconds, and gives up on a line that has taken nothing for as long as
// a transmit would wait for it (after a time-out, the grace).
void DriverFlush(unsigned maxMilliseconds) {
    uint64_t deadline = NowNs() + uint64_t(maxMilliseconds) * 1000000u;
    for (SerialPortRecord& p : Ports) {
        if (!p.Open) continue;
        for (;;) {
            PumpOut(p);
            if (!p.CarrierUp || TxPending(p) == 0) break;
            const uint64_t now = NowNs(), until = std::min(deadline, StallDeadlineNs(p));
            if (now >= until) break;
            WaitWritable(p, int((until - now + 999999) / 1000000));
        }
    }
}

void DriverWaitForRoom(unsigned maxMilliseconds) {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open || !p->CarrierUp) return;
    PumpOut(*p);
    if (TxFree(*p) >= 2 || !p->CarrierUp) return;
    WaitWritable(*p, int(maxMilliseconds));
    PumpOut(*p);
}
