// Fuzz target for the drop-file reader of every family, then the library's start
// with what it read:
// - a line-based drop file reads the same with CR LF and with bare LF line ends,
//   to the same record or the same refusal;
// - no field read from a line holds a line end;
// - a refusal names the drop file; the library then starts on the record and ends,
//   if it ends at once, only through DoorExit.
//
// Input: byte 0 picks the family's file name, the rest is the file (for the line
// families its lines, split at LF, CRs removed, are written back with each ending).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "doorlib/door.h"
#include "game/startup.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace vornhalt;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "drop file fuzz: %s\n", what);
  std::abort();
}

// One name per family, in the table's order; PCBOARD.SYS is read by bytes.
constexpr const char* kNames[] = {"DORINFO1.DEF", "DOOR.SYS",    "INFO.BBS",     "CALLINFO.BBS",
                                  "SFDOORS.DAT",  "CHAIN.TXT",   "PCBOARD.SYS",  "DOBBS.BAT",
                                  "DOOR32.SYS",   "BBSDEV.DRP"};

class NoMultitasker : public Multitasker {
 public:
  int16_t DetectMultitasker() override { return 0; }
  void GiveUpTimeSlice(int32_t) override {}
};

std::vector<std::string> Fields(const CallerRecord& c) {
  return {c.UserName, c.City,     c.BaudText,  c.ComPort, c.Graphics,    c.TimeLeft,
          c.SecurityLevel, c.BbsName, c.FirstName, c.LastName, c.Alias, c.Door32Handle,
          c.AccountKey, c.CharSet, c.Node, c.BbsdevLine};
}

StartUpOutcome Read(const std::string& name, const std::string& text) {
  FakeFileSystem files;
  files.files[name] = text;
  NoMultitasker detect;
  // A fixed "now", so that both readings of a logoff time give the same minutes.
  StartUpEnvironment environment;
  environment.now_unix = 1798750000;
  return StartUp(name, files, detect, environment);
}

// The library on fakes, started as the program starts it.
void StartLibrary(const StartUpOutcome& start) {
  FakePlatform fake;
  Door door(fake.platform());
  int16_t comm_mode = kStartCommMode, irq = kStartIrqNumber;
  try {
    door.DoorInit(start.texts, start.settings, comm_mode, kStartFlowControl, irq);
    door.DoorStatus(0);
  } catch (const DoorExitRequest& exit) {
    if (exit.status != 0) Fail("the library ended with a status other than 0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool by_bytes = name == "PCBOARD.SYS";

  std::string crlf = body, lf;
  if (!by_bytes) {
    crlf.clear();
    std::string line;
    for (char c : body + "\n") {
      if (c == '\r') continue;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      crlf += line + "\r\n";
      lf += line + "\n";
      line.clear();
    }
  }

  const StartUpOutcome a = Read(name, crlf);
  if (!a.ready) {
    if (a.console_message.find(name) == std::string::npos) Fail("a refusal that does not name the file");
  } else {
    for (const std::string& f : Fields(a.caller))
      if (!by_bytes && f.find_first_of("\r\n") != std::string::npos) Fail("a field holds a line end");
    StartLibrary(a);
  }
  if (by_bytes) return 0;

  const StartUpOutcome b = Read(name, lf);
  if (a.ready != b.ready || a.console_message != b.console_message)
    Fail("CR LF and LF line ends give different outcomes");
  if (a.ready && (Fields(a.caller) != Fields(b.caller) || a.texts.entries != b.texts.entries))
    Fail("CR LF and LF line ends give different records");
  return 0;
}
