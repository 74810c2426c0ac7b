// The sample door directory door/: its files read as the game reads them, and its
// screens fit the window the door gives them.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "doorlib/color.h"
#include "doorlib/display.h"
#include "doorlib/local_screen.h"
#include "game/config.h"
#include "game/opponents.h"
#include "game/startup.h"
#include "lowlevel/files_linux.h"
#include "lowlevel/text_buffer.h"
#include "lowlevel/text_services.h"
#include "tests/game/program_init.h"
#include "tests/support/door_fixture.h"

namespace vornhalt {
namespace {

const std::string kDoorDir = std::string(VORNHALT_SOURCE_DIR) + "/door";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SampleDoorTest, ConfigurationStartsALocalGameWith500) {
  LinuxFileSystem files(kDoorDir);
  auto config = ReadGameConfig(files);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->DropFileArg, "");  // no tail: the door starts in local mode
  EXPECT_EQ(config->StartMoney, 500);
  EXPECT_FALSE(config->BoardName.empty());
}

// The drop files a sysop tries the door with by hand, each read as the door reads
// it from the door directory.
TEST(SampleDoorTest, SampleDropFilesNameTheirCallersAndNodes) {
  struct Case {
    const char* path;
    DropFamily family;
    const char* user_name;
    const char* node;
    int32_t port;
    const char* time_left;
  };
  const Case cases[] = {
      {"dropfiles/node1/DOOR.SYS", DropFamily::DoorSys, "Jane Doe", "1", 0, "60"},
      {"dropfiles/node2/DOOR32.SYS", DropFamily::Door32Sys, "Frostbite", "2", 1, "60"},
      {"dropfiles/node3/DORINFO1.DEF", DropFamily::DorinfoDef, "John Smith", "", 1, "45"},
      // No logoff time: the hour a call without a limit gets.
      {"dropfiles/node4/BBSDEV.DRP", DropFamily::BbsdevDrp, "Sysop", "4", 1, "60"},
  };
  struct NoMultitasker : Multitasker {
    int16_t DetectMultitasker() override { return 0; }
    void GiveUpTimeSlice(int32_t) override {}
  } multitasker;
  LinuxFileSystem files(kDoorDir);
  for (const Case& c : cases) {
    StartUpOutcome out = StartUp(c.path, files, multitasker);
    ASSERT_TRUE(out.ready) << c.path << ": " << out.console_message;
    EXPECT_EQ(out.caller.DropFileType, c.family) << c.path;
    EXPECT_EQ(out.caller.UserName, c.user_name) << c.path;
    EXPECT_EQ(out.caller.Node, c.node) << c.path;
    EXPECT_EQ(StrToLong(out.caller.ComPort), c.port) << c.path;
    EXPECT_EQ(out.caller.TimeLeft, c.time_left) << c.path;
    EXPECT_EQ(out.caller.Graphics, "1") << c.path;
  }
  EXPECT_EQ(StartUp("dropfiles/node2/DOOR32.SYS", files, multitasker).caller.Door32Handle, "-1");
}

TEST(SampleDoorTest, TenOpponentsFromHarmlessToHard) {
  LinuxFileSystem files(kDoorDir);
  auto opponents = ReadOpponents(files);
  ASSERT_TRUE(opponents);
  const Opponent& first = (*opponents)[0];
  // One that cannot hurt, for a first win and for tests.
  EXPECT_EQ(first.Attack1, 0);
  EXPECT_EQ(first.Attack2, 0);
  EXPECT_EQ(first.Attack3, 0);
  for (size_t k = 0; k < opponents->size(); ++k) {
    const Opponent& o = (*opponents)[k];
    EXPECT_GT(o.OpponentHealth, 0) << o.OpponentName;
    EXPECT_GT(o.Reward, 0) << o.OpponentName;
    EXPECT_LE(o.OpponentName.size(), 28u) << "the health line at column 35 must fit";
    if (k > 0) {
      EXPECT_GT(o.OpponentHealth, (*opponents)[k - 1].OpponentHealth);
      EXPECT_GT(o.Reward, (*opponents)[k - 1].Reward);
    }
  }
}

TEST(SampleDoorTest, ReturnScriptStartsTheDoorAgainWithItsArguments) {
  std::string script = Slurp(kDoorDir + "/RETURN.BAT");
  EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_NE(script.find("exec \"${VORNHALT_DOOR:-./vornhalt}\" \"$@\""), std::string::npos);
  EXPECT_EQ(script.find('\r'), std::string::npos);  // /bin/sh wants bare line ends
}

// A screen as the display shows it: the screen cleared, the hint line, the file.
class ScreenRender {
 public:
  explicit ScreenRender(const std::string& name) : local_(buffer_) {
    local_.ResetLocalScreen();
    local_.SetLocalWindow(1, 1, 80, 23);
    buffer_.FastPrint("STATUS ROW 24", 24, 1, 0x1B);
    buffer_.FastPrint("STATUS ROW 25", 25, 1, 0x1B);
    local_.LocalWrite("\x1b[2J\fPress S to Stop or P to Pause\r\n\r\n");
    bytes_ = Slurp(kDoorDir + "/" + name);
    local_.LocalWrite(bytes_);
  }
  std::string Row(int row) const { return std::string(buffer_.RowText(row - 1)); }
  Cell At(int row, int col) const { return buffer_.At(row - 1, col - 1); }
  const std::string& bytes() const { return bytes_; }

 private:
  TextBuffer buffer_;
  LocalScreen local_;
  std::string bytes_;
};

bool BlankBlack(const ScreenRender& s, int row, int from, int to) {
  for (int c = from; c <= to; ++c)
    if (s.At(row, c).ch != ' ' || (s.At(row, c).attr >> 4) != 0) return false;
  return true;
}

const char* const kScreens[] = {"begin.dat",   "Stats.dat",   "instruct.dat", "player2.dat",
                                "Player3.dat", "Player4.dat", "Player5.dat",  "enemy1.dat",
                                "enemy2.dat",  "enemy3.dat"};

class ScreenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreenTest, FitsTheWindowWithoutScrolling) {
  ScreenRender s(GetParam());
  ASSERT_FALSE(s.bytes().empty());
  // Positioned row by row: no line ends that could scroll, nothing past row 23.
  EXPECT_EQ(s.bytes().find('\n'), std::string::npos);
  EXPECT_EQ(s.bytes().find('\f'), std::string::npos);
  // The hint is gone and rows 1 and 2 are free for the game.
  EXPECT_TRUE(BlankBlack(s, 1, 1, 80)) << s.Row(1);
  EXPECT_TRUE(BlankBlack(s, 2, 1, 80)) << s.Row(2);
  // The art starts on row 3: had anything scrolled, it would have moved up.
  EXPECT_NE(s.Row(3), std::string(80, ' '));
  // Column 80 is never written, so no row wraps.
  for (int r = 3; r <= 23; ++r) EXPECT_EQ(s.At(r, 80).ch, ' ') << "row " << r;
  // The status rows are not touched.
  EXPECT_EQ(s.Row(24).substr(0, 13), "STATUS ROW 24");
  EXPECT_EQ(s.Row(25).substr(0, 13), "STATUS ROW 25");
}

INSTANTIATE_TEST_SUITE_P(All, ScreenTest, ::testing::ValuesIn(kScreens));

class FightScreenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FightScreenTest, LeavesThePromptRowFree) {
  ScreenRender s(GetParam());
  EXPECT_TRUE(BlankBlack(s, 23, 1, 80)) << s.Row(23);
}

// The caller presses S before the first block has gone out, with the colour the
// fight sets (white on blue): the hint must be gone all the same, so that the
// health line the game writes next on row 1 stands alone, on black.
TEST_P(FightScreenTest, StoppedAtOnceLeavesNoHintBehind) {
  DoorFixture f;
  InitAsTheProgram(f);
  f.fake.files.files[GetParam()] = Slurp(kDoorDir + "/" + GetParam());
  DoorCls(f.door);
  DoorColor(f.door, Color::White, Color::Blue);
  f.fake.line.Receive("s");
  DoorShowFile(f.door, GetParam(), 0);
  EXPECT_EQ(f.fake.line.pending_input(), 0u);  // the stop key was taken
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(f.At(1, c).ch, ' ') << "column " << c << ": " << f.Row(1);
    EXPECT_EQ(f.At(1, c).attr >> 4, 0) << "column " << c;
  }
  DoorLocate(f.door, 1, 2);
  DoorColor(f.door, Color::Red, Color::Black);
  f.door.DoorPrintLine("Tank's Health: 130");
  EXPECT_EQ(f.Row(1), " Tank's Health: 130" + std::string(61, ' '));
}

INSTANTIATE_TEST_SUITE_P(Fight, FightScreenTest,
                         ::testing::Values("player2.dat", "Player3.dat", "Player4.dat",
                                           "Player5.dat", "enemy1.dat", "enemy2.dat",
                                           "enemy3.dat"));

TEST(StatsScreenTest, LabelsEndRightBeforeTheValueFields) {
  ScreenRender s("Stats.dat");
  const struct {
    int row;
    const char* label;  // ends two columns before the value
    int value_col, value_width;
  } fields[] = {
      {6, "Alias  :", 15, 20},  {7, "Money  :", 15, 6},  {8, "Health :", 15, 6},
      {9, "Score  :", 15, 6},   {13, "Face blow, up to    :", 31, 6},
      {14, "Chest blow, up to   :", 31, 6}, {15, "Stomach blow, up to :", 31, 6},
  };
  for (const auto& f : fields) {
    std::string label = f.label;
    int end = f.value_col - 2;
    EXPECT_EQ(s.Row(f.row).substr(static_cast<size_t>(end - static_cast<int>(label.size())),
                                  label.size()),
              label)
        << "row " << f.row;
    // The value field is blank on black, so the game's green digits stand alone.
    EXPECT_TRUE(BlankBlack(s, f.row, f.value_col - 1, f.value_col + f.value_width - 1))
        << "row " << f.row << ": " << s.Row(f.row);
  }
}

TEST(InstructionsScreenTest, ExplainsEveryMenuItem) {
  ScreenRender s("instruct.dat");
  std::string all;
  for (int r = 1; r <= 23; ++r) all += s.Row(r) + "\n";
  for (const char* word : {"Fight", "Train", "Stats", "Heal", "Quit", "1000", "100"})
    EXPECT_NE(all.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace vornhalt
