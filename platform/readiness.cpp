// The readiness watches: one io_uring for the process, a multishot poll in it per watched
// descriptor, spoken to with the raw system calls.
//
//   ReadinessWatch       the ring opened with the first watch, the poll armed
//   ReadinessMaybeReadable  the completion ring's tail against its head: new completions are
//                        taken (Reap) only when there are some, so a look costs two loads
//   ReadinessUnwatch     the poll removed, the ring closed with the last watch
//
// The ring is set up without IORING_SETUP_COOP_TASKRUN: a completion is then posted as soon as
// the kernel has interrupted us, also while we run in user space without entering it, rather
// than at our next system call or timer tick. A poll that ends (its last completion comes
// without IORING_CQE_F_MORE) is armed again when it had worked before: that happens when the
// completion ring was full. One that never worked (a regular file answers once and ends, an
// old kernel refuses multishot) leaves its watch answering "maybe" on every look.
#include "platform/readiness.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Without the io_uring header (another kernel's headers, a Windows build) only the fallback below
// is built, and it needs no system header at all.
#if defined(__has_include)
#if __has_include(<linux/io_uring.h>)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#define READINESS_HAS_RING 1
#endif
#endif

namespace {

#ifdef READINESS_HAS_RING

constexpr int WatchCount = 4;

struct Watch {
    bool InUse = false;
    bool Pending = false;    // a completion came since ReadinessDrained (or the watch began)
    bool HungUp = false;     // a completion told of a hang-up or an error: it stays readable
    bool Always = false;     // the poll cannot go on: every look says maybe
    bool Running = false;    // the poll is armed, until its last completion
    bool Delivered = false;  // a completion of this poll said it goes on
    int Fd = -1;             // the watched descriptor
    uint32_t Generation = 0; // part of the poll's tag: a stopped watch's completions are ignored
};

constexpr unsigned SubmitEntries = 4;
constexpr unsigned CompletionEntries = 128;  // far more than two watches fill between looks
constexpr uint64_t RemoveTag = ~uint64_t(0); // the tag of the requests that stop a poll
constexpr uint32_t WatchedEvents = POLLIN | POLLRDHUP | POLLHUP | POLLERR;

struct ReadinessRecord {
    bool Unavailable = false; // ReadinessSetAvailable(false)
    int RingFd = -1;          // OpenRing, CloseRing
    void* Rings = MAP_FAILED; // the submission and completion rings, one mapping
    std::size_t RingsSize = 0;
    io_uring_sqe* Sqes = nullptr; // the submission entries, a mapping of their own
    std::size_t SqesSize = 0;
    unsigned* SqHead = nullptr; // the kernel's: entries it has taken
    unsigned* SqTail = nullptr; // ours: entries we have put in
    unsigned* SqArray = nullptr;
    unsigned* SqFlags = nullptr; // the kernel's: IORING_SQ_CQ_OVERFLOW
    unsigned SqMask = 0;
    unsigned* CqHead = nullptr;       // ours: completions taken
    const unsigned* CqTail = nullptr; // the kernel's: completions posted
    const io_uring_cqe* Cqes = nullptr;
    unsigned CqMask = 0;
    Watch Watches[WatchCount];
};
ReadinessRecord Readiness;

uint64_t Tag(int index, uint32_t generation) {
    return uint64_t(generation) << 8 | uint64_t(index);
}

int Enter(unsigned toSubmit, unsigned minComplete, unsigned flags) {
    return int(
        syscall(__NR_io_uring_enter, Readiness.RingFd, toSubmit, minComplete, flags, nullptr, 0));
}

void CloseRing() {
    ReadinessRecord& r = Readiness;
    if (r.Sqes) munmap(r.Sqes, r.SqesSize);
    if (r.Rings != MAP_FAILED) munmap(r.Rings, r.RingsSize);
    if (r.RingFd >= 0) close(r.RingFd);
    const bool unavailable = r.Unavailable;
    Watch watches[WatchCount];
    for (int i = 0; i < WatchCount; i++)
        watches[i] = r.Watches[i];
    r = ReadinessRecord{};
    r.Unavailable = unavailable;
    for (int i = 0; i < WatchCount; i++) // generations go on, so no old tag is taken for new
        r.Watches[i].Generation = watches[i].Generation;
}

bool OpenRing() {
    ReadinessRecord& r = Readiness;
    if (r.RingFd >= 0) return true;
    if (r.Unavailable) return false;
    io_uring_params p{};
    p.flags = IORING_SETUP_CQSIZE;
    p.cq_entries = CompletionEntries;
    r.RingFd = int(syscall(__NR_io_uring_setup, SubmitEntries, &p));
    if (r.RingFd < 0) { // disabled, filtered out (seccomp), or a kernel without it
        r.RingFd = -1;
        return false;
    }
    // The kernel opens it close-on-exec already; a program the door starts must never keep it.
    fcntl(r.RingFd, F_SETFD, FD_CLOEXEC);
    if (!(p.features & IORING_FEAT_SINGLE_MMAP)) { // before 5.4: not worth a second way
        CloseRing();
        return false;
    }
    const std::size_t sqSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    const std::size_t cqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    r.RingsSize = sqSize > cqSize ? sqSize : cqSize;
    r.Rings = mmap(nullptr, r.RingsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                   r.RingFd, IORING_OFF_SQ_RING);
    r.SqesSize = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = mmap(nullptr, r.SqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      r.RingFd, IORING_OFF_SQES);
    if (sqes != MAP_FAILED) r.Sqes = static_cast<io_uring_sqe*>(sqes);
    if (r.Rings == MAP_FAILED || !r.Sqes) {
        CloseRing();
        return false;
    }
    char* base = static_cast<char*>(r.Rings);
    r.SqHead = reinterpret_cast<unsigned*>(base + p.sq_off.head);
    r.SqTail = reinterpret_cast<unsigned*>(base + p.sq_off.tail);
    r.SqArray = reinterpret_cast<unsigned*>(base + p.sq_off.array);
    r.SqFlags = reinterpret_cast<unsigned*>(base + p.sq_off.flags);
    r.SqMask = *reinterpret_cast<unsigned*>(base + p.sq_off.ring_mask);
    r.CqHead = reinterpret_cast<unsigned*>(base + p.cq_off.head);
    r.CqTail = reinterpret_cast<const unsigned*>(base + p.cq_off.tail);
    r.Cqes = reinterpret_cast<const io_uring_cqe*>(base + p.cq_off.cqes);
    r.CqMask = *reinterpret_cast<unsigned*>(base + p.cq_off.ring_mask);
    return true;
}

// Hands one request to the kernel, waiting for minComplete completions; false when it was not
// taken (then it is taken back out of the ring, so no later call submits it by surprise).
bool Submit(const io_uring_sqe& e, unsigned minComplete) {
    ReadinessRecord& r = Readiness;
    const unsigned tail = *r.SqTail;
    const unsigned index = tail & r.SqMask;
    r.Sqes[index] = e;
    r.SqArray[index] = index;
    __atomic_store_n(r.SqTail, tail + 1, __ATOMIC_RELEASE);
    int n;
    do {
        n = Enter(1, minComplete, minComplete != 0 ? IORING_ENTER_GETEVENTS : 0);
    } while (n < 0 && errno == EINTR && __atomic_load_n(r.SqHead, __ATOMIC_ACQUIRE) == tail);
    if (__atomic_load_n(r.SqHead, __ATOMIC_ACQUIRE) == tail) {
        __atomic_store_n(r.SqTail, tail, __ATOMIC_RELEASE);
        return false;
    }
    return true;
}

void Arm(int index) {
    Watch& w = Readiness.Watches[index];
    io_uring_sqe e{};
    e.opcode = IORING_OP_POLL_ADD;
    e.fd = w.Fd;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    e.poll32_events = WatchedEvents << 16 | WatchedEvents >> 16; // the kernel swaps the halves
#else
    e.poll32_events = WatchedEvents;
#endif
    e.len = IORING_POLL_ADD_MULTI;
    e.user_data = Tag(index, w.Generation);
    w.Delivered = false;
    w.Running = Submit(e, 0);
    if (!w.Running) w.Always = true;
}

void Take(const io_uring_cqe& c) {
    if (c.user_data == RemoveTag) return;
    const int index = int(c.user_data & 0xFF);
    if (index >= WatchCount) return;
    Watch& w = Readiness.Watches[index];
    if (!w.InUse || c.user_data != Tag(index, w.Generation)) return; // a watch that was stopped
    w.Pending = true;
    // The read that takes the last bytes does not tell that the end came behind them, so the
    // hang-up keeps the watch saying maybe.
    if (c.res > 0 && (uint32_t(c.res) & (POLLRDHUP | POLLHUP | POLLERR))) w.HungUp = true;
    if (c.flags & IORING_CQE_F_MORE) {
        w.Delivered = true;
        return;
    }
    w.Running = false;
    if (c.res < 0 || !w.Delivered) w.Always = true; // never worked: it will not now
}

// Takes the completions posted since the last look. A poll that ended is armed again, and what
// its arming posted at once is taken in the same look.
void Reap() {
    ReadinessRecord& r = Readiness;
    for (int rounds = 0; rounds < 8; rounds++) {
        unsigned head = *r.CqHead;
        const unsigned tail = __atomic_load_n(r.CqTail, __ATOMIC_ACQUIRE);
        for (; head != tail; head++)
            Take(r.Cqes[head & r.CqMask]);
        __atomic_store_n(r.CqHead, head, __ATOMIC_RELEASE);
        // Completions the full ring could not take wait in the kernel: fetched, then taken.
        if (__atomic_load_n(r.SqFlags, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW) {
            Enter(0, 0, IORING_ENTER_GETEVENTS);
            continue;
        }
        bool armed = false;
        for (int i = 0; i < WatchCount; i++) {
            const Watch& w = r.Watches[i];
            if (!w.InUse || w.Running || w.Always) continue;
            Arm(i);
            armed = true;
        }
        if (!armed) break;
    }
}

bool AnyWatch() {
    for (const Watch& w : Readiness.Watches)
        if (w.InUse) return true;
    return false;
}

#endif // READINESS_HAS_RING

} // namespace

#ifdef READINESS_HAS_RING

int ReadinessWatch(int fd) {
    ReadinessRecord& r = Readiness;
    if (fd < 0) return -1;
    int index = 0;
    while (index < WatchCount && r.Watches[index].InUse)
        index++;
    if (index == WatchCount || !OpenRing()) return -1;
    Watch& w = r.Watches[index];
    const uint32_t generation = (w.Generation + 1) & 0xFFFFFF;
    w = Watch{};
    w.InUse = true;
    w.Fd = fd;
    w.Generation = generation;
    w.Pending = true; // what came before the watch is not known: the first look says maybe
    Arm(index);
    Reap(); // a descriptor that cannot be polled answers at once, and for the last time
    if (w.Always) {
        ReadinessUnwatch(index);
        return -1;
    }
    return index;
}

bool ReadinessWatching(int watch) {
    return watch >= 0 && Readiness.Watches[watch].InUse && !Readiness.Watches[watch].Always;
}

bool ReadinessMaybeReadable(int watch) {
    if (watch < 0) return true;
    ReadinessRecord& r = Readiness;
    if (*r.CqHead != __atomic_load_n(r.CqTail, __ATOMIC_ACQUIRE)) Reap();
    const Watch& w = r.Watches[watch];
    return w.Pending || w.HungUp || w.Always;
}

void ReadinessDrained(int watch) {
    if (watch >= 0) Readiness.Watches[watch].Pending = false;
}

void ReadinessUnwatch(int watch) {
    ReadinessRecord& r = Readiness;
    if (watch < 0 || watch >= WatchCount || !r.Watches[watch].InUse) return;
    Reap();
    Watch& w = r.Watches[watch];
    w.InUse = false; // its completions are ignored from here on
    if (w.Running) {
        // The remove is done when the call returns: the poll has let go of the file by then.
        io_uring_sqe e{};
        e.opcode = IORING_OP_POLL_REMOVE;
        e.addr = Tag(watch, w.Generation);
        e.user_data = RemoveTag;
        Submit(e, 1);
        w.Running = false;
        Reap();
    }
    if (!AnyWatch()) CloseRing();
}

void ReadinessSetAvailable(bool available) {
    Readiness.Unavailable = !available;
}

int ReadinessRingFd() {
    return Readiness.RingFd;
}

#else // no io_uring header: every descriptor is read as without a watch

int ReadinessWatch(int) {
    return -1;
}
bool ReadinessMaybeReadable(int) {
    return true;
}
bool ReadinessWatching(int) {
    return false;
}
void ReadinessDrained(int) {}
void ReadinessUnwatch(int) {}
void ReadinessSetAvailable(bool) {}
int ReadinessRingFd() {
    return -1;
}

#endif
