#pragma once
// Whether this host lets a process set up an io_uring at all (a container may filter it out,
// a sysctl may forbid it). Where it does, the door's readiness watches must work, and the tests
// check that they are used.
bool HostHasIoUring();
