/*
 * Starts the door library against a fake line and console and checks what start-up settles: the
 * port and driver, the baud text, the emulation and the attributes. The tests set up the fakes
 * before start-up, because the probe and the console kind count from then on. Several then run
 * DoorShell, whose close and reopen show which line settings the library kept.
 */
#include <gtest/gtest.h>

#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

TEST(DoorInitTest, PortZeroIsALocalCallWithoutAProbe) {
  DoorFixture f;
  f.Init({.baud = "0 BAUD,N,8,1", .com_port = "0"});
  EXPECT_TRUE(f.door.line_state().LocalMode());
  EXPECT_EQ(f.fake.line.probes, 0);
  ASSERT_EQ(f.fake.line.opens().size(), 1u);
  // An entry in opens() records the request, not a success: port 0 is listed here although
  // is_open() stays false.
  EXPECT_EQ(f.fake.line.opens()[0].port, 0);
  EXPECT_FALSE(f.fake.line.is_open());
  EXPECT_EQ(f.door.texts()[Text::BaudText], "0 BAUD,N,8,1");
  EXPECT_EQ(f.fake.line.carrier_mode(), 1);
  // Row gives a zero-based string, so offset 41 is screen column 42.
  EXPECT_EQ(f.Row(25).substr(41, 10), "Local Mode");
  // No port was opened, so none is closed or opened again.
  f.door.DoorShell("ls");
  EXPECT_EQ(f.fake.line.closes(), 0);
  EXPECT_EQ(f.fake.line.opens().size(), 1u);
  EXPECT_TRUE(f.Exits([&] { f.door.DoorExit(); }));
  EXPECT_EQ(f.fake.line.closes(), 0);
  EXPECT_EQ(f.fake.line.opens().size(), 1u);
}

TEST(DoorInitTest, AnsweringDriverIsUsedAndNamedOnTheStatusLine) {
  DoorFixture f;
  f.fake.line.fossil_installed = true;
  f.Init({.baud = "2400 Baud", .com_port = "2"});
  EXPECT_EQ(f.door.texts()[Text::BaudText], "2400 Baud (Fossil)");
  EXPECT_EQ(f.Row(25).substr(41, 18), "2400 Baud (Fossil)");
  ASSERT_EQ(f.fake.line.opens().size(), 1u);
  const auto& open = f.fake.line.opens()[0];
  EXPECT_EQ(open.port, 2);
  EXPECT_EQ(open.fossil, 1);
  // The speed passed is 0 although the baud text says 2400; that text is only shown.
  EXPECT_EQ(open.speed, 0);
  EXPECT_EQ(open.data_bits, 8);
  EXPECT_EQ(open.flow, 2);
  // A program that needs the port gets it, and the line is opened again as it was,
  // with the status the opening wrote back in place of the IRQ.
  f.fake.line.fossil_status = 0x1234;
  f.door.DoorShell("ls");
  EXPECT_EQ(f.fake.line.closes(), 1);
  ASSERT_EQ(f.fake.line.opens().size(), 2u);
  const auto& again = f.fake.line.opens()[1];
  EXPECT_EQ(again.port, 2);
  EXPECT_EQ(again.fossil, 1);
  EXPECT_EQ(again.flow, 2);
  EXPECT_EQ(again.speed, 0);
  // The fake's status became 0x1234 after Init, so a different value here proves that the
  // reopening passes on what the first opening wrote back.
  EXPECT_EQ(again.irq, 0x1954);
}

TEST(DoorInitTest, WithoutADriverTheBuiltInOneOpensThePort) {
  DoorFixture f;
  f.Init({.baud = "2400 Baud", .com_port = "COM1"});  // no leading number: local
  EXPECT_TRUE(f.door.line_state().LocalMode());

  DoorFixture g;
  g.Init({.baud = "2400 Baud", .com_port = "1"});
  EXPECT_EQ(g.fake.line.probes, 1);
  EXPECT_EQ(g.door.texts()[Text::BaudText], "2400 Baud");
  ASSERT_EQ(g.fake.line.opens().size(), 1u);
  EXPECT_EQ(g.fake.line.opens()[0].port, 1);
  EXPECT_EQ(g.fake.line.opens()[0].fossil, 0);
  // An opened port is handed to a program and taken back with the same driver.
  g.door.DoorShell("ls");
  EXPECT_EQ(g.fake.line.closes(), 1);
  ASSERT_EQ(g.fake.line.opens().size(), 2u);
  EXPECT_EQ(g.fake.line.opens()[1].port, 1);
  EXPECT_EQ(g.fake.line.opens()[1].fossil, 0);
}

TEST(DoorInitTest, CommModeOneSkipsTheProbe) {
  DoorFixture f;
  // With a driver present, fossil 0 below can only come from comm_mode 1.
  f.fake.line.fossil_installed = true;
  int16_t comm_mode = 1, irq = 0;
  f.door.DoorInit(StandardDoorTexts({}), StandardDoorSettings(), comm_mode, 2, irq);
  EXPECT_EQ(f.fake.line.probes, 0);
  ASSERT_EQ(f.fake.line.opens().size(), 1u);
  EXPECT_EQ(f.fake.line.opens()[0].fossil, 0);
  f.door.DoorShell("ls");
  EXPECT_EQ(f.fake.line.closes(), 1);
  ASSERT_EQ(f.fake.line.opens().size(), 2u);
  EXPECT_EQ(f.fake.line.opens()[1].fossil, 0);
}

TEST(DoorInitTest, MonochromeConsoleIgnoresAnsiColoursLocally) {
  DoorFixture f;
  f.fake.console = FakeConsole(1);
  f.Init();
  EXPECT_TRUE(f.door.screen().MonoScreen());
  f.door.SetCurrentAttr(7);
  f.door.DoorPrint("\x1b[1;33;44m");
  // Bold adds 8 to the starting 7, giving 15; yellow on blue would have given 30 on a colour
  // console.
  EXPECT_EQ(f.door.screen().CurrentAttr(), 15);
}

TEST(DoorInitTest, EmulationFromTheGraphicsText) {
  // Beyond 16 bits the value stops at the nearest end rather than wrapping.
  for (auto [graphics, mode] : {std::pair{"1", 1}, {"", 0}, {"2", 2}, {"3", 3}, {"x", 0},
                                {"65536", 32767}, {"65538", 32767}, {"-65535", -32768}}) {
    DoorFixture f;
    f.Init({.graphics = graphics});
    // Wrapped to 16 bits, "65536" would give 0, "65538" 2 and "-65535" 1, each a plausible mode.
    EXPECT_EQ(static_cast<int>(f.door.DoorGetEmulation()), mode) << graphics;
  }
}

TEST(DoorInitTest, ClearsBothScreensInTheCallersEmulation) {
  DoorFixture f;
  f.Init();
  const std::string sent = f.fake.line.sent();
  // The three sequences take 4 + 4 + 3 = 11 bytes; only the tail is compared, so earlier output
  // does not matter.
  EXPECT_EQ(sent.substr(sent.size() - 11), "\x1b[0m\x1b[2J\x1b[H");
}

}  // namespace
}  // namespace vornhalt

namespace vornhalt {
namespace {

TEST(DoorInitTest, APortNumberBeyondSixteenBitsIsNotALocalCall) {
  DoorFixture f;
  // Cut to 16 bits, 65536 would become 0, the local port; it stops at 32767 instead.
  f.Init({.com_port = "65536"});
  EXPECT_FALSE(f.door.line_state().LocalMode());
  EXPECT_EQ(f.fake.line.opens().at(0).port, 32767);
}

}  // namespace
}  // namespace vornhalt
