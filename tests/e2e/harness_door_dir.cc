// The scratch door directory, PLAYER.FIL read strictly, and drop files as BBS
// packages write them.
#include "tests/e2e/harness_door_dir.h"

#include <stdlib.h>

#include <stdexcept>

#include "tests/e2e/harness_internal.h"

namespace vornhalt::e2e {

// mkdtemp writes the final name over the X's in place, so the template is a writable array and
// path_ is taken from it only afterwards.
DoorDir::DoorDir(bool copy_sample) {
  char tmpl[] = "/tmp/vh_e2e_XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  path_ = tmpl;
  if (copy_sample) {
    // Copies the entries and not the directory itself, so that the sample's files lie at the top
    // of the scratch directory; recursive brings subdirectories along.
    for (const auto& entry : fs::directory_iterator(fs::path(VORNHALT_SOURCE_DIR) / "door"))
      fs::copy(entry.path(), path_ / entry.path().filename(), fs::copy_options::recursive);
  }
  fs::create_symlink(VORNHALT_BINARY, path_ / "vornhalt");
}

DoorDir::~DoorDir() {
  // With an error code a failed removal is ignored; an exception leaving a destructor would end
  // the whole test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The name must be relative: joining an absolute one would drop path_ and write outside the
// scratch directory.
void DoorDir::Write(std::string_view name, std::string_view contents) const {
  WriteFile(path_ / name, contents);
}

std::string DoorDir::Read(std::string_view name) const { return ReadFile(path_ / name); }

bool DoorDir::Exists(std::string_view name) const { return fs::exists(path_ / name); }

// Puts the drop file in node1 and writes a configuration whose first line is its full path in
// quotes and whose second is the board's name, with begin.dat beside it at the top.
void DoorDir::WriteNodeBoard(std::string_view drop_name, std::string_view drop,
                             std::string_view board, std::string_view begin) const {
  // An existing node1 is no error here, so a test may call this again with other contents.
  fs::create_directory(path_ / "node1");
  const fs::path drop_path = path_ / "node1" / drop_name;
  WriteFile(drop_path, drop);
  Write("VORNHALT.CFG",
        "\"" + drop_path.string() + "\"\r\n" + std::string(board) + "\r\nspare\r\n 500 \r\n");
  Write("begin.dat", begin);
}

void DoorDir::CopyFixture(std::string_view fixture, std::string_view name) const {
  const fs::path from = fs::path(VORNHALT_SOURCE_DIR) / "tests" / "e2e" / "fixtures" / fixture;
  if (!fs::exists(from)) throw std::runtime_error("no fixture " + from.string());
  // The sample copy may already hold a file of this name, and without overwrite_existing copy_file
  // would throw.
  fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
}

namespace {

// A number as the game writes it: a blank in the place of the minus sign and one blank after it,
// so 500 becomes " 500 " and -3 becomes "-3 ".
std::string NumberLine(int value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " \r\n";
}

}  // namespace

// The order of these eight lines must stay that of ParsePlayerFile, which reads them back by
// position.
std::string RecordText(const FighterLines& f) {
  return f.user_name + "\r\n" + f.alias + "\r\n" + NumberLine(f.money) + NumberLine(f.full_health) +
         NumberLine(f.score) + NumberLine(f.face) + NumberLine(f.chest) + NumberLine(f.stomach);
}

// GoogleTest finds this by argument-dependent lookup and uses it to show a record in failure
// messages.
void PrintTo(const FighterLines& f, std::ostream* out) {
  *out << "{" << f.user_name << " / " << f.alias << " / " << f.money << " " << f.full_health << " "
       << f.score << " " << f.face << " " << f.chest << " " << f.stomach << "}";
}

// Gives up at the first departure from the format and says why in problem, which is left untouched
// on success. Empty contents are valid and give an empty list, not nullopt.
std::optional<std::vector<FighterLines>> ParsePlayerFile(std::string_view contents,
                                                         std::string* problem) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<FighterLines>> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find("\r\n", start);
    if (end == std::string_view::npos)
      return fail("a line without CR LF at byte " + std::to_string(start));
    std::string line(contents.substr(start, end - start));
    // The search above stops only at the pair, so a lone CR or LF ends up inside the line:
    // "a\nb\r\n" would otherwise pass as one line.
    if (line.find_first_of("\r\n") != std::string::npos)
      return fail("a stray CR or LF in line " + std::to_string(lines.size() + 1));
    lines.push_back(line);
    start = end + 2;
  }
  if (lines.size() % 8 != 0)
    return fail(std::to_string(lines.size()) + " lines, not whole records of eight");
  std::vector<FighterLines> fighters;
  for (size_t r = 0; r < lines.size(); r += 8) {
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
      const std::string& line = lines[r + 2 + static_cast<size_t>(i)];
      char* end = nullptr;
      long value = std::strtol(line.c_str(), &end, 10);
      // Writing the value back and comparing catches what strtol forgives: " 007 " gives 7, which
      // would be written " 7 ", and "abc" gives 0. The range check is needed besides, since "
      // 40000 " survives the round trip but does not fit 16 bits.
      if (NumberLine(static_cast<int>(value)) != line + "\r\n" || value < -32768 || value > 32767)
        return fail("line " + std::to_string(r + 3 + static_cast<size_t>(i)) +
                    " is not a number as the game writes one: \"" + line + "\"");
      numbers[i] = static_cast<int>(value);
    }
    fighters.push_back({lines[r], lines[r + 1], numbers[0], numbers[1], numbers[2], numbers[3],
                        numbers[4], numbers[5]});
  }
  return fighters;
}

namespace {

// The line end follows the last line too, so the text never stops in the middle of a line.
std::string Lines(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const auto& line : lines) text += line + std::string(line_end);
  return text;
}

}  // namespace

std::string DoorSys(std::string_view user_name, std::string_view line_end, std::string_view port) {
  std::vector<std::string> lines = {std::string(port),
                                    "38400",
                                    "8",
                                    "1",
                                    "19200",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    std::string(user_name),
                                    "Lakeside",
                                    "555 555-0100",
                                    "555 555-0101",
                                    "SECRET",
                                    "30",
                                    "12",
                                    "01/01/95",
                                    "3600",
                                    "60",
                                    "GR",
                                    "23"};
  return Lines(lines, line_end);
}

std::string Door32Sys(std::string_view user_name, int comm_type, std::string_view handle,
                      std::string_view line_end) {
  return Lines({std::to_string(comm_type), std::string(handle), "38400", "The Iron Keep", "12",
                std::string(user_name), std::string(user_name), "20", "60", "1", "3"},
               line_end);
}

std::string DorinfoDef(std::string_view first_name, std::string_view last_name,
                       std::string_view line_end) {
  return Lines({"THE IRON KEEP", "ARNE", "SYSOP", "COM1", "38400 BAUD,N,8,1", " 0",
                std::string(first_name), std::string(last_name), "LAKESIDE", "1", "100", "60"},
               line_end);
}

std::string ChainTxt(std::string_view user_name, std::string_view line_end) {
  // Lines that no test sets hold "X", so one read by mistake shows up. Indexes count from 0:
  // lines[2], the user's name, is the third line of the file.
  std::vector<std::string> lines(32, "X");
  lines[0] = "12";
  lines[1] = "Grimjaw";
  lines[2] = std::string(user_name);
  lines[10] = "80";
  lines[13] = "1";
  lines[15] = "3600";
  lines[19] = "38400";
  lines[20] = "1";
  return Lines(lines, line_end);
}

}  // namespace vornhalt::e2e
