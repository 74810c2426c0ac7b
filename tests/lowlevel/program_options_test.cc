// The options every program reads before it does anything else.
#include "lowlevel/program_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vornhalt {
namespace {

ProgramOptions Read(std::vector<const char*> words) {
  words.insert(words.begin(), "prog");
  return ReadProgramOptions(static_cast<int>(words.size()), words.data(), "prog", "USAGE\n",
                            "4.5.6");
}

TEST(ProgramOptionsTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  struct Case {
    const char* word;
    const char* out;
  };
  const Case cases[] = {{"-h", "USAGE\n"},
                        {"--help", "USAGE\n"},
                        {"-V", "prog 4.5.6\n"},
                        {"--version", "prog 4.5.6\n"}};
  for (const Case& c : cases) {
    const ProgramOptions o = Read({c.word});
    EXPECT_TRUE(o.done) << c.word;
    EXPECT_EQ(o.status, 0) << c.word;
    EXPECT_EQ(o.out, c.out) << c.word;
    EXPECT_EQ(o.err, "") << c.word;
  }
}

TEST(ProgramOptionsTest, AnyOtherDashWordIsUnknownWithStatusTwo) {
  for (const char* word : {"--bogus", "-x", "-", "-v", "--helpme", "-hV", "--version=2"}) {
    const ProgramOptions o = Read({word});
    EXPECT_TRUE(o.done) << word;
    EXPECT_EQ(o.status, 2) << word;
    EXPECT_EQ(o.out, "") << word;
    EXPECT_EQ(o.err, "prog: unknown option " + std::string(word) +
                         " (prog --help lists the options)\n")
        << word;
  }
}

TEST(ProgramOptionsTest, WordsWithoutADashAreOperandsInOrder) {
  const ProgramOptions o = Read({"/bbs/node 1/door.sys", "", "x"});
  EXPECT_FALSE(o.done);
  EXPECT_EQ(o.operands, (std::vector<std::string>{"/bbs/node 1/door.sys", "", "x"}));
  EXPECT_FALSE(Read({}).done);
  EXPECT_TRUE(Read({}).operands.empty());
}

TEST(ProgramOptionsTest, TheFirstOptionDecidesWhereverItStands) {
  EXPECT_EQ(Read({"door.sys", "--help"}).out, "USAGE\n");
  EXPECT_EQ(Read({"--bogus", "--help"}).status, 2);
  EXPECT_EQ(Read({"--version", "--bogus"}).out, "prog 4.5.6\n");
  EXPECT_EQ(Read({"--version", "--bogus"}).status, 0);
}

TEST(ProgramOptionsTest, AfterADoubleDashEveryWordIsAnOperand) {
  const ProgramOptions o = Read({"--", "-odd.sys", "--help"});
  EXPECT_FALSE(o.done);
  EXPECT_EQ(o.operands, (std::vector<std::string>{"-odd.sys", "--help"}));
}

}  // namespace
}  // namespace vornhalt
