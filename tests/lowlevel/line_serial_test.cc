/*
 * Checks the serial form of a caller's line: how a COM port is matched to a device, how terminal
 * settings are programmed and put back, and how bytes, flow control and carrier loss behave. The
 * line tests run against a pseudo-terminal, so no serial hardware is needed. Bytes written to the
 * master pass through the kernel into the line's receive ring, from which the door's calls take
 * them; output goes the other way through the line's own buffer. The door's calls also do the
 * fetching, so a test lets the door read past a control byte before relying on its effect.
 */
#include "lowlevel/line_serial.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "lowlevel/line_linux.h"
#include "tests/lowlevel/line_peer.h"

namespace vornhalt {
namespace {

using testing_line::Eventually;
using testing_line::ReadBytes;
using testing_line::ReadNow;
using testing_line::WriteAll;

constexpr char kXon = 0x11, kXoff = 0x13;

TEST(SerialDeviceForTest, PortsMapToDevicesOrToTheirVariable) {
  // COM3 is set but empty, which counts as unset: port 3 still gets /dev/ttyS2. Without a
  // variable, ports 1 to 4 get ttyS0 to ttyS3 and port 5 gets nothing.
  std::map<std::string, std::string> env = {{"VORNHALT_COM2", "/dev/ttyUSB0"},
                                            {"VORNHALT_COM7", "/dev/ttyACM1"},
                                            {"VORNHALT_COM3", ""}};
  auto getenv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  struct Case {
    int16_t port;
    const char* device;
  };
  for (const Case& c : {Case{1, "/dev/ttyS0"}, Case{2, "/dev/ttyUSB0"}, Case{3, "/dev/ttyS2"},
                        Case{4, "/dev/ttyS3"}, Case{5, ""}, Case{7, "/dev/ttyACM1"},
                        Case{0, ""}, Case{-1, ""}, Case{1016, ""}}) {
    EXPECT_EQ(SerialDeviceFor(c.port, getenv), c.device) << c.port;
  }
}

// A pseudo-terminal pair: the door opens the slave as COM1, the test is the caller
// on the master side.
class SerialLineTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    device_ = ttyname(slave_);
    LinuxLineOptions options;
    // Looks at device_ when the line asks, not when the line is made, so a test may change device_
    // between SetUp and Open.
    options.getenv = [this](const char* name) -> const char* {
      return std::string(name) == "VORNHALT_COM1" ? device_.c_str() : nullptr;
    };
    options.hangup_flag = &hangup_;
    // Short, because a test that fills the output buffer waits this limit out.
    options.stall_limit = std::chrono::milliseconds(300);
    line_ = MakeLinuxLine(nullptr, std::move(options)).line;
  }
  void TearDown() override {
    // The line goes first, while the terminal and the members its options point to still exist. A
    // test that has closed the master itself sets master_ to -1, so it is not closed twice.
    line_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // As the library opens the built-in driver.
  void Open(int16_t flow, int32_t speed = 0) {
    int16_t irq = 0;
    line_->PortOpen(1, irq, 8, 0, 0, speed, flow, 0);
    EXPECT_EQ(irq, 0);  // left as it was
    line_->PortSetCarrierMode(1);
  }

  std::string DoorReads(size_t count) { return testing_line::DoorReads(*line_, count); }

  // Lets the door fetch from the device until |count| bytes wait in its ring.
  bool RingHolds(size_t count) {
    // PortCharReady is called for its side effect, fetching from the device, and takes nothing out
    // of the ring. The count must match exactly: with more bytes waiting than asked for, this runs
    // to the deadline and fails.
    return Eventually([&] {
      line_->PortCharReady();
      return line_->ReceivedWaiting() == count;
    });
  }

  // Settings belong to the terminal, not to a descriptor, so the test's own slave_ shows what the
  // line programmed through its descriptor.
  termios Settings() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  int master_ = -1, slave_ = -1;
  std::string device_;
  volatile std::sig_atomic_t hangup_ = 0;
  std::unique_ptr<LinuxLine> line_;
};

void ExpectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

TEST(ProgramSerialFormatTest, DataBitsParityStopBitsAndSpeed) {
  struct Case {
    int16_t data_bits, parity, stop_bits;
    int32_t speed;
    tcflag_t format;
    speed_t code;
  };
  // Parity 1 is odd, 2 is even. Only stop_bits 2 sets CSTOPB; 0 and 1 both mean one stop bit.
  const Case cases[] = {
      {8, 0, 0, 9600, CS8, B9600},
      {7, 2, 0, 2400, CS7 | PARENB, B2400},
      {7, 1, 2, 300, CS7 | PARENB | PARODD | CSTOPB, B300},
      {5, 0, 1, 115200, CS5, B115200},
      {8, 0, 2, 38400, CS8 | CSTOPB, B38400},
      {9, 0, 0, 19200, CS8, B19200},     // no more than 8 data bits
      {8, 0, 0, 14400, CS8, B1200},      // no code for 14400: the speed found stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data_bits << c.parity << c.stop_bits << " " << c.speed);
    termios t{};
    // Starts with format bits that the cases must clear as well as set: 8,0,0 passes only if CS6,
    // parity and the second stop bit are gone. CREAD is no part of the format and must survive.
    t.c_cflag = CS6 | PARENB | PARODD | CSTOPB | CREAD;
    cfsetspeed(&t, B1200);
    SerialSettings s;
    s.data_bits = c.data_bits;
    s.parity = c.parity;
    s.stop_bits = c.stop_bits;
    s.speed = c.speed;
    ProgramSerialFormat(t, s);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.format);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(cfgetispeed(&t), c.code);
  }
}

TEST_F(SerialLineTest, SpeedZeroKeepsTheBbsSettingsAndCloseRestoresAll) {
  termios bbs = Settings();
  // Two stop bits differ from the 0 that Open passes, so the format check below would notice if
  // the arguments were applied despite speed 0.
  bbs.c_cflag |= CSTOPB;
  bbs.c_lflag |= ECHO | ICANON;
  cfsetspeed(&bbs, B2400);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &bbs), 0);
  bbs = Settings();  // as far as a pseudo-terminal keeps them
  EXPECT_FALSE(line_->FossilProbe());
  Open(0);
  termios open = Settings();
  EXPECT_FALSE(open.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(open.c_oflag & OPOST);
  EXPECT_FALSE(open.c_iflag & (IXON | IXOFF | ICRNL));
  const tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB;
  EXPECT_EQ(open.c_cflag & format, bbs.c_cflag & format);
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B2400));
  line_->PortClose();
  ExpectSameSettings(Settings(), bbs);
}

TEST_F(SerialLineTest, ASpeedIsProgrammedUntilClose) {
  termios bbs = Settings();
  int16_t irq = 0;
  // Called directly because Open passes stop bits 0; here 2 must take effect together with the
  // speed.
  line_->PortOpen(1, irq, 8, 0, 2, 9600, 0, 0);
  termios open = Settings();
  EXPECT_TRUE(open.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B9600));
  line_->PortClose();
  ExpectSameSettings(Settings(), bbs);
}

TEST_F(SerialLineTest, BytesPassBothWaysUntouched) {
  Open(0);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  line_->PortSendString(all);
  line_->Flush();
  EXPECT_EQ(ReadBytes(master_, all.size()), all);
  WriteAll(master_, all);
  EXPECT_EQ(DoorReads(all.size()), all);  // flow 0: XON and XOFF are data too
}

TEST_F(SerialLineTest, XonXoffFromTheCallerPausesOutputAndIsNeverRead) {
  Open(1);
  WriteAll(master_, std::string("a") + kXoff + "b");
  EXPECT_EQ(DoorReads(2), "ab");
  line_->PortSendString("held");
  line_->Flush();  // returns: the caller paused the screen
  EXPECT_EQ(line_->BufferedOutput(), 4u);
  EXPECT_EQ(ReadNow(master_), "");
  // The "c" after the XON gives the door something to read; by the time it arrives the XON has
  // been handled, and "held" goes out without another Flush.
  WriteAll(master_, std::string(1, kXon) + "c");
  EXPECT_EQ(DoorReads(1), "c");
  EXPECT_EQ(ReadBytes(master_, 4), "held");
  EXPECT_EQ(line_->PortCarrierLost(), 0);
}

TEST_F(SerialLineTest, AFullBufferWaitsForXonOnlyAsLongAsTheStallLimit) {
  Open(1);
  WriteAll(master_, std::string(1, kXoff) + "m");
  ASSERT_EQ(DoorReads(1), "m");  // the XOFF before it was seen
  const std::string block(4096, 'p');
  for (int i = 0; i < 8; ++i) line_->PortSendString(block);  // more than the buffer
  // With no XON within 300 ms the line gives the caller up as lost instead of blocking the door
  // for good.
  EXPECT_EQ(line_->PortCarrierLost(), 1);
  EXPECT_LE(line_->BufferedOutput(), LineStream::kOutputCapacity);
}

TEST_F(SerialLineTest, TheDoorHoldsBackAFloodingCallerAt1537AndReleasesAt511) {
  Open(1);
  WriteAll(master_, std::string(1537, 'f'));
  ASSERT_TRUE(RingHolds(1537));
  EXPECT_EQ(ReadBytes(master_, 1), std::string(1, kXoff));
  // Reading 1025 of 1537 leaves 512, one above the release point; the single read after it leaves
  // 511 and brings the XON.
  EXPECT_EQ(DoorReads(1537 - 512), std::string(1537 - 512, 'f'));
  EXPECT_EQ(ReadNow(master_), "");  // 512 waiting: still held
  EXPECT_EQ(DoorReads(1), "f");
  EXPECT_EQ(ReadBytes(master_, 1), std::string(1, kXon));
}

TEST_F(SerialLineTest, AFullRingLeavesTheRestInTheKernelInOrder) {
  Open(0);
  std::string sent;
  for (int i = 0; i < 4000; ++i) sent.push_back(static_cast<char>('A' + i % 50));
  WriteAll(master_, sent);
  ASSERT_TRUE(RingHolds(ReceiveRing::kSize));
  // Further polls on a full ring must neither overwrite nor drop bytes; the repeating letters
  // would show a gap or a swap.
  for (int i = 0; i < 50; ++i) line_->PortCharReady();
  EXPECT_EQ(line_->ReceivedWaiting(), ReceiveRing::kSize);
  EXPECT_EQ(DoorReads(sent.size()), sent);
}

TEST_F(SerialLineTest, RtsCtsOnALineWithoutModemLinesSendsFreely) {
  Open(2);
  line_->PortSendString("xyz");
  line_->Flush();
  EXPECT_EQ(ReadBytes(master_, 3), "xyz");
}

TEST_F(SerialLineTest, APortThatOpenedWithACallerHasNoStartFailure) {
  Open(0);
  EXPECT_EQ(line_->PortCarrierLost(), 0);
  EXPECT_EQ(line_->StartFailure(), "");
}

TEST_F(SerialLineTest, AHungUpDeviceIsLostCarrier) {
  Open(0);
  close(master_);
  master_ = -1;
  EXPECT_TRUE(Eventually([&] { return line_->PortCarrierLost() == 1; }));
  EXPECT_EQ(line_->WaitFd(), -1);
}

TEST_F(SerialLineTest, CarrierModesGovernSendingWithoutCarrier) {
  struct Case {
    int16_t mode;
    const char* sent;
    int16_t char_ready;
  };
  // A UART writes what it need not wait for even without carrier; mode 2 stops.
  for (const Case& c : {Case{0, "whole text", 1}, Case{1, "whole text", 1}, Case{2, "", 0}}) {
    SCOPED_TRACE(c.mode);
    // The flag is shared by the cases, so it is cleared before each Open. The "q" must be in the
    // ring before carrier goes: mode 2 then reports no character although one is waiting.
    hangup_ = 0;
    Open(0);
    WriteAll(master_, "q");
    ASSERT_TRUE(RingHolds(1));
    hangup_ = 1;
    line_->PortSetCarrierMode(c.mode);
    EXPECT_EQ(line_->PortCarrierLost(), 1);
    EXPECT_EQ(line_->PortCharReady(), c.char_ready);
    line_->PortSendString("whole text");
    line_->Flush();
    // Where nothing is expected the read always waits its deadline out, hence 50 ms; otherwise it
    // returns once the 10 bytes are there.
    EXPECT_EQ(ReadBytes(master_, 10, std::chrono::milliseconds(c.sent[0] ? 5000 : 50)),
              c.sent);
    line_->PortClose();
  }
}

TEST_F(SerialLineTest, AMissingDeviceIsNamedAndHasNoCarrier) {
  device_ = "/dev/no-such-serial-line";
  Open(0);
  EXPECT_EQ(line_->PortCarrierLost(), 1);
  EXPECT_EQ(line_->PortSendChar('x'), 0);
  EXPECT_NE(line_->LineError().find(device_), std::string::npos) << line_->LineError();
  EXPECT_EQ(line_->StartFailure(), line_->LineError());  // the call's end will say so
  line_->PortClose();
  int16_t irq = 0;
  // Port 5 has no default device and the fixture sets no variable for it, so the error names the
  // variable.
  line_->PortOpen(5, irq, 8, 0, 0, 0, 0, 0);
  EXPECT_NE(line_->LineError().find("VORNHALT_COM5"), std::string::npos) << line_->LineError();
}

TEST_F(SerialLineTest, HandingDownLeavesThePortForTheChildToOpen) {
  termios bbs = Settings();
  Open(1);
  line_->PortSendString("last");
  // There is no address to pass on, but pending output is still sent and the BBS settings are
  // restored. Text sent afterwards is dropped without counting as lost carrier.
  EXPECT_EQ(line_->HandDownAddress(), std::nullopt);
  EXPECT_EQ(ReadBytes(master_, 4), "last");
  ExpectSameSettings(Settings(), bbs);
  line_->PortSendString("never");
  line_->Flush();
  EXPECT_EQ(line_->PortCarrierLost(), 0);
  line_->PortClose();
  EXPECT_EQ(ReadNow(master_), "");
}

}  // namespace
}  // namespace vornhalt
