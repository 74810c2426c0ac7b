// start: reads the door's command tail from VORNHALT.CFG and runs the door program
// in its own place.
//
// The launcher shares no code with the door; it knows only the file's item rules for
// the first item. The tail reaches the door as one argument holding the whole text
// (the door joins its arguments with single blanks, so one argument arrives
// unchanged whatever blanks or shell characters it holds). No shell is involved and
// the tail is not cut at 127 characters: that was the DOS command-line limit, and
// cutting a long path would only start the door on the wrong file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/first_item.h"

namespace {

constexpr const char* kConfigName = "VORNHALT.CFG";
constexpr const char* kDoorName = "VORNHALT";

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file in the current directory that a DOS name stands for: the exact spelling
// first, else the one name that differs only in case. Several case variants make
// the name ambiguous, which is reported like a missing file but says so.
struct Found {
  std::optional<std::string> name;
  bool ambiguous = false;
};

Found FindDosStyle(const char* dos_name) {
  Found found;
  if (IsRegularFile(dos_name)) {
    found.name = dos_name;
    return found;
  }
  DIR* dir = opendir(".");
  if (dir == nullptr) return found;
  int variants = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (SameIgnoringCase(name, dos_name) && IsRegularFile(name)) {
      found.name = name;
      ++variants;
    }
  }
  closedir(dir);
  if (variants > 1) {
    found.name.reset();
    found.ambiguous = true;
  }
  return found;
}

// The whole file; empty optional on a read error.
std::optional<std::string> ReadAll(std::FILE* file) {
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  if (std::ferror(file)) return std::nullopt;
  return text;
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.data();
}

std::string NotFound(const std::string& what, const Found& found) {
  if (found.ambiguous)
    return what + " is ambiguous: several files in " + CurrentDirectory() +
           " have that name in different cases";
  return what + " was not found in " + CurrentDirectory();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "start: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int, char**) {
  // Clear the console, but never write codes into a file or pipe.
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[0m\033[2J\033[H", stdout);
    std::fflush(stdout);
  }

  // The first item of VORNHALT.CFG.
  Found config = FindDosStyle(kConfigName);
  if (!config.name) return Fail(NotFound(kConfigName, config));
  std::FILE* file = std::fopen(config.name->c_str(), "rb");
  if (file == nullptr)
    return Fail("cannot read " + *config.name + ": " + std::strerror(errno));
  std::optional<std::string> text = ReadAll(file);
  std::fclose(file);
  if (!text) return Fail("cannot read " + *config.name + ": a read error");
  std::optional<std::string> tail = start_launcher::FirstItem(*text);
  if (!tail)
    return Fail(*config.name + " holds no items; its first item must be the door's "
                "command tail (usually the drop file's path)");

  // The door program in place of the launcher, started directly.
  Found door = FindDosStyle(kDoorName);
  if (!door.name) return Fail("the door program " + NotFound("vornhalt", door));
  std::string path = "./" + *door.name;
  std::vector<char*> argv;
  argv.push_back(path.data());
  if (!tail->empty()) argv.push_back(tail->data());
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  return Fail("cannot start " + path + ": " + std::strerror(errno));
}
