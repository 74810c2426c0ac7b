// start: reads the door's command tail from VORNHALT.CFG and runs the door program
// in its own place.
//
// The launcher shares no code with the door; it knows only the file's item rules for
// the first item. The tail reaches the door as one argument holding the whole text
// (the door joins its arguments with single blanks, so one argument arrives
// unchanged whatever blanks or shell characters it holds). No shell is involved and
// the tail is not cut at 127 characters: that was the DOS command-line limit, and
// cutting a long path would only start the door on the wrong file.
//
// The door program is looked for beside the launcher (both installed in bin/), then
// in the door directory (the current one), then on PATH.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/first_item.h"
#include "lowlevel/program_options.h"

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

constexpr const char* kUsage =
    "usage: vornhalt-start\n"
    "       vornhalt-start -h | --help | -V | --version\n"
    "\n"
    "Run in the door directory: starts the door program with the first item of\n"
    "VORNHALT.CFG as its command line, in the launcher's place. The door program is\n"
    "vornhalt beside the launcher, else in the door directory, else on PATH.\n"
    "Other words on the command line are ignored.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the name and version\n"
    "\n"
    "Exit status: the door's; 1 when VORNHALT.CFG or the door cannot be used;\n"
    "2 for an unknown option. More in vornhalt-start(6).\n";

// The door program installed beside this one, if there is one.
std::optional<std::string> DoorBesideUs() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  path.resize(slash + 1);
  path += "vornhalt";
  if (!IsRegularFile(path) || access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

// The first executable vornhalt on PATH.
std::optional<std::string> DoorOnPath() {
  const char* env = std::getenv("PATH");
  if (env == nullptr) return std::nullopt;
  std::string_view rest = env;
  while (true) {
    const size_t colon = rest.find(':');
    // An empty entry is the current directory.
    std::string path(colon == 0 || rest.empty() ? std::string_view(".") : rest.substr(0, colon));
    path.append("/vornhalt");
    if (IsRegularFile(path) && access(path.c_str(), X_OK) == 0) return path;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "start: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const vornhalt::ProgramOptions options =
      vornhalt::ReadProgramOptions(argc, argv, "vornhalt-start", kUsage, VORNHALT_VERSION);
  if (options.done) {
    std::fputs(options.out.c_str(), stdout);
    std::fputs(options.err.c_str(), stderr);
    return options.status;
  }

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
  std::optional<std::string> found = DoorBesideUs();
  Found door;
  if (!found) {
    door = FindDosStyle(kDoorName);
    if (door.name) found = "./" + *door.name;
  }
  if (!found) found = DoorOnPath();
  if (!found) {
    if (door.ambiguous) return Fail("the door program " + NotFound("vornhalt", door));
    return Fail("the door program vornhalt was not found beside the launcher, in " +
                CurrentDirectory() + " or on PATH");
  }
  std::string path = *found;
  std::vector<char*> door_argv;
  door_argv.push_back(path.data());
  if (!tail->empty()) door_argv.push_back(tail->data());
  door_argv.push_back(nullptr);
  execv(path.c_str(), door_argv.data());
  return Fail("cannot start " + path + ": " + std::strerror(errno));
}
