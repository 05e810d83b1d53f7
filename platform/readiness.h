#pragma once
// Whether a descriptor may have become readable (or hung up) since it was last read dry, told
// without a system call per look, as a PC's receive interrupt would have set a flag.
//
// A watch is a multishot poll in an io_uring whose completions the kernel posts into memory
// shared with us; a look compares two counters there. Where the ring cannot be had (io_uring
// disabled or filtered, an old kernel) or the descriptor cannot be watched (a regular file),
// the watch is -1 or answers "maybe" on every look: the caller then reads as it would without
// a watch. The ring is close-on-exec and goes away with its last watch.

// Starts watching fd for input and hang-up; the watch, or -1 when it cannot be watched.
int ReadinessWatch(int fd);
// Input or a hang-up may have come since the watch began or the last ReadinessDrained; always
// true for -1.
bool ReadinessMaybeReadable(int watch);
// The watch works: false for -1, and once the poll could not go on (the descriptor cannot be
// polled, an error); such a watch says "maybe" on every look, and its user had better read by
// its own rules and give it up.
bool ReadinessWatching(int watch);
// The caller has read all the descriptor held: the next look says "maybe" only after more came,
// or for good once the far end hung up.
void ReadinessDrained(int watch);
// Stops the watch; call it before the descriptor is closed (the ring holds the open file while
// it watches). -1 is ignored.
void ReadinessUnwatch(int watch);

// For the tests: false makes the ring fail to start, as on a host without io_uring (watches
// already made stay); the ring's descriptor, -1 while there is none.
void ReadinessSetAvailable(bool available);
int ReadinessRingFd();
