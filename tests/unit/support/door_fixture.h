#pragma once
// A clean door for every test: the in-memory screen, console, scripted keyboard, loopback line
// and a manual clock at 22 Dec 2026 12:00:30, with every door module's record at its defaults.
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

// Everything back to the in-memory backends and the start values (a local ANSI-less caller).
void ResetDoorWorld();

// A remote caller on the loopback line: LocalMode false, carrier up, the given graphics mode.
void UseRemoteCaller(uint8_t graphicsMode);

// Runs body; returns the exit code it halted with, or -1 when it returned normally.
int HaltCodeOf(const std::function<void()>& body);

class DoorFixture : public ::testing::Test {
  protected:
    void SetUp() override { ResetDoorWorld(); }
    void TearDown() override { ResetDoorWorld(); }
};
