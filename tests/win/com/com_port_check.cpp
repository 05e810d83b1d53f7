// The serial twin on a COM port, run by run_com_port.sh: Wine's COM9 is one end of a pty pair
// whose other end echoes six bytes and then hangs up. The door's line on that port sends, is woken
// by the echo in the idle wait, reads it back, and sees the hang-up as a lost carrier.
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "platform/wait_internal.h"
#include "tests/win/support/line_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

int IdleWait(unsigned ms) {
    const int fds[] = {SerialWaitFd()};
    return WaitForDescriptors(fds, ms);
}

TEST(ComPortTest, SendsReadsTheEchoAndSeesTheHangUp) {
    const char* device = std::getenv("SKORIV_COM_DEVICE");
    ASSERT_NE(device, nullptr) << "run by tests/win/com/run_com_port.sh";
    // A board's handle to the port opened without overlapped I/O is refused, not hung on.
    HANDLE blocking = CreateFileW(L"\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(blocking, INVALID_HANDLE_VALUE);
    {
        auto p = std::make_unique<SerialPortRecord>();
        std::string why;
        EXPECT_FALSE(SerialOpenLine(*p, "handle:" + std::to_string(LineHandle(blocking)), &why));
        EXPECT_NE(why.find("without overlapped I/O"), std::string::npos) << why;
    }
    CloseHandle(blocking);
    // One opened overlapped, as a board hands it over in DOOR32.SYS, is the line.
    HANDLE board = CreateFileW(L"\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    {
        auto p = std::make_unique<SerialPortRecord>();
        std::string why;
        EXPECT_TRUE(SerialOpenLine(*p, "handle:" + std::to_string(LineHandle(board)), &why)) << why;
        DCB before{};
        before.DCBlength = sizeof before;
        ASSERT_TRUE(GetCommState(board, &before));
        if (p->Ops) {
            EXPECT_STREQ(p->Ops->Name, "terminal");
            // Hardware flow as the door asks for it (service 0Fh), and the board's settings back
            // at the end.
            p->HardwareFlow = true;
            p->Ops->SetHardwareFlow(*p);
            DCB during{};
            during.DCBlength = sizeof during;
            ASSERT_TRUE(GetCommState(board, &during));
            EXPECT_TRUE(during.fOutxCtsFlow); // Wine keeps CRTSCTS only, not fRtsControl
            SerialCloseLine(*p);
        }
        DCB after{};
        after.DCBlength = sizeof after;
        ASSERT_TRUE(GetCommState(board, &after));
        EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
        EXPECT_EQ(after.BaudRate, before.BaudRate);
    }
    CloseHandle(board);

    testing::internal::CaptureStderr();
    SerialDriverFromSetting(std::string("COM1=") + device);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Call(0x1C00), FossilSignature) << said;
    EXPECT_STREQ(SerialPort(0)->Ops->Name, "terminal");
    Call(0x0F02); // hardware flow on: SetCommState takes it
    Call(0x0F00); // and off again, or the pty's missing CTS would stop the output

    EXPECT_EQ(IdleWait(50), 0) << "nothing came yet";
    EXPECT_EQ(IdleWait(50), 0) << "the wait stays asleep while nothing comes";
    const std::string ping = "ping\r\n";
    for (char c : ping)
        Call(uint16_t(0x0100 | uint8_t(c)));
    std::string echo;
    int wakes = 0;
    for (int i = 0; i < 100 && echo.size() < ping.size(); i++) {
        if (IdleWait(100) == 1) wakes++;
        while (Call(0x0300) & FossilStatusData)
            echo += char(Call(0x0200));
    }
    EXPECT_EQ(echo, ping);
    EXPECT_GT(wakes, 0) << "the echo came without the wait waking for it";

    // The far end hangs up after its six bytes: the carrier drops.
    bool lost = false;
    for (int i = 0; i < 100 && !lost; i++) {
        IdleWait(100);
        lost = (Call(0x0300) & FossilStatusCarrier) == 0;
    }
    EXPECT_TRUE(lost);
    SerialUseLoopback();
}

} // namespace
