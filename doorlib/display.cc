// The display engine: screens from files, sent in small blocks so that the caller's
// pause and stop keys act at once; texts and prompts that wait for an answer key;
// text files page by page with a More prompt.
#include "doorlib/display.h"

#include <algorithm>
#include <memory>

#include "doorlib/color.h"
#include "doorlib/text.h"
#include "lowlevel/text_file.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {

// A pause or stop key is noticed within one block.
constexpr size_t kBlockSize = 12;
// A text holds at most 32767 bytes: a longer line of a paged file goes out in pieces.
constexpr size_t kLongestLine = 32767;

bool IsFileMode(int mode) { return mode >= 4 && mode <= 9; }

// One display in progress: its mode, its key list, whether keys are looked at and
// whether a key has ended it.
struct DisplayRun {
  Door& door;
  int mode;
  std::string& list;
  bool look = false;
  bool stop = false;
};

// Holds the display for at most PauseTimeout seconds or until a key comes; that key
// and whatever was typed ahead are thrown away. The time limit is not checked.
void Pause(Door& door) {
  const int32_t start = door.TickCount() / 18;
  const int32_t timeout = door.settings()[Setting::PauseTimeout];
  door.DoorFlushInput();
  for (;;) {
    const int32_t now = door.TickCount();
    int32_t elapsed = now / 18 - start;
    if (elapsed < 0) elapsed += kLibrarySecondsPerDay;  // the clock passed midnight
    if (elapsed >= timeout) break;
    if (door.DoorKeyReady() != 0) break;
    door.IdleSlice(std::max<int32_t>((timeout - elapsed) * 18 - now % 18, 1));
  }
  door.DoorFlushInput();
}

// Called when a key waits: takes it and acts on it as the mode says.
void KeyCheck(DisplayRun& run) {
  if (!run.look) return;
  Door& door = run.door;
  // What waits may be only a sequence the caller's terminal sent for a key the
  // library has no use for: then there is no key, and the display goes on.
  const std::string key = UpperCase(door.DoorPollKey());
  if (key.empty()) return;
  const int mode = run.mode;
  if (key == UpperCase(door.texts()[Text::PauseKey]) &&
      (mode == 3 || mode == 6 || mode == 7)) {
    Pause(door);
    return;
  }
  if (key == UpperCase(door.texts()[Text::StopKey]) && (mode == 3 || mode == 6))
    run.stop = true;
  if (mode == 6 || mode == 7) return;  // every other key is swallowed
  if (key.size() == 1) {
    const size_t at = run.list.find(key[0]);
    if (at != std::string::npos) {
      run.stop = true;
      run.list = std::string(1, run.list[at]);
    }
  }
}

// Waits until a key of the list is typed. An empty list could never be answered and
// would hold the caller until the inactivity limit hangs up, so it waits for nothing.
void WaitForListKey(DisplayRun& run) {
  if (run.list.empty()) return;
  run.look = true;
  while (!run.stop) {
    run.door.DoorWaitKey();
    KeyCheck(run);
  }
}

// While keys are looked at, the line runs only a little ahead of the caller: a key
// then acts on what he has seen, not on what still waits in buffers on the way.
class PacedLine {
 public:
  PacedLine(Door& door, bool on, int32_t speed) : door_(door), on_(on), speed_(speed) {
    if (on_) door_.PaceLine(true, speed_);
  }
  ~PacedLine() {
    if (on_) door_.PaceLine(false, speed_);
  }
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

 private:
  Door& door_;
  bool on_;
  int32_t speed_;
};

// Reads up to kBlockSize bytes, fewer only at the end of the file.
size_t ReadBlock(InputFile& file, char* block) {
  size_t filled = 0;
  while (filled < kBlockSize) {
    const size_t n = file.Read(block + filled, kBlockSize - filled);
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

// A display stopped inside an escape sequence or an AVATAR code would leave the
// caller's terminal waiting for the rest of it, and read the next screen's bytes as
// that rest; the file's own bytes complete it, on both screens alike.
void FinishOpenCode(Door& door, InputFile& file) {
  char byte;
  while (door.screen().EscState() != EscapeState::Text && file.Read(&byte, 1) == 1)
    door.DoorPrint(std::string_view(&byte, 1));
}

// Says which display file was not there, before the caller is told.
void FileMissing(Door& door, std::string_view name) {
  door.Tell(std::string("Data file not found: ") + std::string(name));
  DoorFileMissing(door);
}

// A file page by page (modes 8 and 9, shown as 6 and 7): a More prompt each time the
// window is full, whose No ends the display.
void ShowPaged(DisplayRun& run, InputFile& file) {
  Door& door = run.door;
  const DoorTexts& texts = door.texts();
  LineReader reader(file, kLongestLine);
  int32_t lines = 2;  // the hint line and the blank line after it
  std::string line;
  const std::string more_keys = texts[Text::YesKey] + texts[Text::NoKey] + "\r";
  const std::string no_key = UpperCase(texts[Text::NoKey]);
  while (!run.stop && reader.ReadLine(line)) {
    ++lines;
    if (lines == door.screen().WindowLastRow()) {
      lines = 1;
      std::string keys = more_keys;
      const std::string answer = DoorPrompt(door, texts[Text::MorePromptText], keys, 0);
      if (answer != "\r") door.DoorPrint(answer);
      door.DoorPrint(texts[Text::MoreEraseText]);
      if (answer == no_key) return;
    }
    door.DoorPrintLine(line);
    if (door.DisplayKeys() == 1 && door.DoorKeyReady() != 0) KeyCheck(run);
  }
}

}  // namespace

void DoorDisplay(Door& door, const std::string& source, int& mode, std::string& key_list) {
  key_list = UpperCase(key_list);
  door.DoorStatus(0);
  DisplayRun run{door, mode, key_list};

  if (!IsFileMode(mode)) {
    // A text: written in pieces, no key looked at until it is all out.
    for (size_t i = 0; i < source.size(); i += kBlockSize)
      door.DoorPrint(std::string_view(source).substr(i, kBlockSize));
    if (mode == 1) WaitForListKey(run);
    return;
  }

  // A name FEXIST accepts may still not open (a wildcard, a file gone meanwhile);
  // both count as missing.
  std::unique_ptr<InputFile> file;
  if (door.files().FEXIST(source) == 1) file = door.files().OpenRead(source);
  if (!file) {
    FileMissing(door, source);
    return;
  }
  const DoorTexts& texts = door.texts();
  run.look = door.DisplayKeys() == 1;
  // The drop file's speed ("38400 BAUD,N,8,1" and the like) sets how far ahead.
  const PacedLine paced(door, run.look, StrToLong(texts[Text::BaudText]));
  if (mode == 6 || mode == 8)
    door.DoorPrintLine(WithCallerClears(door, texts[Text::PausePromptStopText]));
  if (mode == 7 || mode == 9)
    door.DoorPrintLine(WithCallerClears(door, texts[Text::PausePromptText]));

  if (mode == 8 || mode == 9) {
    mode = mode == 8 ? 6 : 7;
    run.mode = mode;
    ShowPaged(run, *file);
    return;
  }

  char block[kBlockSize];
  while (!run.stop) {
    const size_t n = ReadBlock(*file, block);
    if (n == 0) break;
    door.DoorPrint(std::string_view(block, n));
    if (door.DisplayKeys() == 1 && door.DoorKeyReady() != 0) KeyCheck(run);
  }
  if (run.stop) FinishOpenCode(door, *file);
  file.reset();
  if (!run.stop && mode == 4) WaitForListKey(run);
}

void DoorShowFile(Door& door, const std::string& name, int option) {
  int mode = option == 1 ? 7 : 6;
  std::string keys;
  DoorDisplay(door, name, mode, keys);
}

void DoorShowFilePaged(Door& door, const std::string& name, int option) {
  int mode = option != 0 ? 9 : 8;
  std::string keys;
  DoorDisplay(door, name, mode, keys);
}

std::string DoorShowScreen(Door& door, const std::string& base, const std::string& key_list,
                           int option) {
  const bool graphics = door.DoorGetEmulation() >= Emulation::Ansi;
  std::string name;
  if (graphics && door.files().FEXIST(base + ".ANS") == 1) {
    name = base + ".ANS";
  } else if (door.files().FEXIST(base + ".ASC") == 1) {
    name = base + ".ASC";
  } else {
    FileMissing(door, base + (graphics ? ".ANS or " + base + ".ASC" : ".ASC"));
    return {};  // no key was taken
  }
  // Any option above 1 is taken as 1: the display does not wait.
  int mode = option >= 1 ? 5 : 4;
  std::string keys = key_list;
  DoorDisplay(door, name, mode, keys);
  return keys;
}

std::string DoorPrompt(Door& door, const std::string& text, std::string& key_list, int option) {
  // Options outside 0..2 are taken as the nearest one, so a prompt is never read as
  // the name of a file.
  int mode = 1 + std::clamp(option, 0, 2);
  DoorDisplay(door, text, mode, key_list);
  return key_list;
}

void DoorSendFile(Door& door, const std::string& name) {
  std::unique_ptr<InputFile> file;
  if (door.files().FEXIST(name) == 1) file = door.files().OpenRead(name);
  if (!file) {
    FileMissing(door, name);
    return;
  }
  LineReader reader(*file, kLongestLine);
  std::string line;
  while (reader.ReadLine(line)) {
    line += door.codes().LineEnd();
    door.DoorSendRemote(line);
  }
}

void DoorFileMissing(Door& door) {
  door.DoorPrintLine(door.texts()[Text::FileNotFoundText]);
  door.Delay(door.settings()[Setting::FileNotFoundDelay]);
}

}  // namespace vornhalt
