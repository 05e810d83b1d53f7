#pragma once
// For the Windows tests of the caller's line: two connected sockets on 127.0.0.1, and the FOSSIL
// services on COM1 as the door calls them.
#include "platform/serial.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// Two connected TCP sockets on 127.0.0.1, and the listener that made them (for tcp: lines).
struct SocketPair {
    SOCKET Door = INVALID_SOCKET, Caller = INVALID_SOCKET, Listener = INVALID_SOCKET;
    int Port = 0;
    SocketPair() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof a;
        bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(Listener, 4);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &size);
        Port = ntohs(a.sin_port);
        Caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        connect(Caller, reinterpret_cast<sockaddr*>(&a), sizeof a);
        Door = accept(Listener, nullptr, nullptr);
    }
    ~SocketPair() {
        for (SOCKET s : {Caller, Door, Listener})
            if (s != INVALID_SOCKET) closesocket(s);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

// A FOSSIL service on COM1; the AX it answers.
inline uint16_t Call(uint16_t ax, uint16_t cx = 0, const uint8_t* data = nullptr) {
    FossilRegisters r;
    r.AX = ax;
    r.CX = cx;
    r.DX = 0;
    r.EsDi = data;
    FossilInterrupt(r);
    return r.AX;
}
