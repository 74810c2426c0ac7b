// The display engine: screens from files, sent in small blocks so that the caller's
// pause and stop keys act at once; texts and prompts that wait for an answer key;
// text files page by page with a More prompt.
#include <algorithm>
#include <memory>

#include "doorlib/door.h"
#include "doorlib/text.h"
#include "lowlevel/text_file.h"
#include "lowlevel/text_services.h"

namespace vornhalt {

namespace {

// A pause or stop key is noticed within one block.
constexpr size_t kBlockSize = 12;
// A text holds at most 32767 bytes: a longer line of a paged file goes out in pieces.
constexpr size_t kLongestLine = 32767;

bool IsFileMode(int16_t mode) { return mode >= 4 && mode <= 9; }

// One display in progress: its mode, its key list, whether keys are looked at and
// whether a key has ended it.
struct DisplayRun {
  Door& door;
  Clock& clock;
  int16_t mode;
  std::string& list;
  bool look = false;
  bool stop = false;
};

// Holds the display for at most PauseTimeout seconds or until a key comes; that key
// and whatever was typed ahead are thrown away. The time limit is not checked.
void Pause(Door& door, Clock& clock) {
  const int32_t start = clock.TickCount() / 18;
  const int32_t timeout = door.settings()[Setting::PauseTimeout];
  door.DoorFlushInput();
  for (;;) {
    const int32_t now = clock.TickCount();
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
  const int16_t mode = run.mode;
  if (key == UpperCase(door.texts()[Text::PauseKey]) &&
      (mode == 3 || mode == 6 || mode == 7)) {
    Pause(door, run.clock);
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
  PacedLine(Line& line, bool on, int32_t speed) : line_(line), on_(on), speed_(speed) {
    if (on_) line_.PortPace(true, speed_);
  }
  ~PacedLine() {
    if (on_) line_.PortPace(false, speed_);
  }
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

 private:
  Line& line_;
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

}  // namespace

void Door::FinishOpenCode(InputFile& file) {
  // A display stopped inside an escape sequence or an AVATAR code would leave the
  // caller's terminal waiting for the rest of it, and read the next screen's bytes
  // as that rest; the file's own bytes complete it, on both screens alike.
  char byte;
  while (local_.EscState() != 0 && file.Read(&byte, 1) == 1) DoorPrint(std::string_view(&byte, 1));
}

void Door::DoorDisplay(const std::string& source, int16_t& mode, std::string& key_list) {
  key_list = UpperCase(key_list);
  DoorStatus(0);
  DisplayRun run{*this, platform_.clock, mode, key_list};

  if (!IsFileMode(mode)) {
    // A text: written in pieces, no key looked at until it is all out.
    for (size_t i = 0; i < source.size(); i += kBlockSize)
      DoorPrint(std::string_view(source).substr(i, kBlockSize));
    if (mode == 1) WaitForListKey(run);
    return;
  }

  // A name FEXIST accepts may still not open (a wildcard, a file gone meanwhile);
  // both count as missing.
  std::unique_ptr<InputFile> file;
  if (platform_.files.FEXIST(source) == 1) file = platform_.files.OpenRead(source);
  if (!file) {
    FileMissing(source);
    return;
  }
  run.look = display_keys_ == 1;
  // The drop file's speed ("38400 BAUD,N,8,1" and the like) sets how far ahead.
  const PacedLine paced(platform_.line, run.look, StrToLong(texts_[Text::BaudText]));
  if (mode == 6 || mode == 8) DoorPrintLine(WithCallerClears(texts_[Text::PausePromptStopText]));
  if (mode == 7 || mode == 9) DoorPrintLine(WithCallerClears(texts_[Text::PausePromptText]));

  if (mode == 8 || mode == 9) {
    mode = mode == 8 ? 6 : 7;
    run.mode = mode;
    LineReader reader(*file, kLongestLine);
    int32_t lines = 2;  // the hint line and the blank line after it
    std::string line;
    const std::string more_keys = texts_[Text::YesKey] + texts_[Text::NoKey] + "\r";
    const std::string no_key = UpperCase(texts_[Text::NoKey]);
    while (!run.stop && reader.ReadLine(line)) {
      ++lines;
      if (lines == local_.WindowLastRow) {
        lines = 1;
        std::string keys = more_keys;
        std::string answer;
        DoorPrompt(texts_[Text::MorePromptText], keys, answer, 0);
        if (answer != "\r") DoorPrint(answer);
        DoorPrint(texts_[Text::MoreEraseText]);
        if (answer == no_key) return;
      }
      DoorPrintLine(line);
      if (display_keys_ == 1 && DoorKeyReady() != 0) KeyCheck(run);
    }
    return;
  }

  char block[kBlockSize];
  while (!run.stop) {
    const size_t n = ReadBlock(*file, block);
    if (n == 0) break;
    DoorPrint(std::string_view(block, n));
    if (display_keys_ == 1 && DoorKeyReady() != 0) KeyCheck(run);
  }
  if (run.stop) FinishOpenCode(*file);
  file.reset();
  if (!run.stop && mode == 4) WaitForListKey(run);
}

void Door::DoorShowFile(const std::string& name, int16_t option) {
  int16_t mode = option == 1 ? 7 : 6;
  std::string keys;
  DoorDisplay(name, mode, keys);
}

void Door::DoorShowFilePaged(const std::string& name, int16_t option) {
  int16_t mode = option != 0 ? 9 : 8;
  std::string keys;
  DoorDisplay(name, mode, keys);
}

void Door::DoorShowScreen(const std::string& base, const std::string& key_list,
                          std::string& answer, int16_t option) {
  std::string name;
  if (emulation_mode_ >= 1 && platform_.files.FEXIST(base + ".ANS") == 1) {
    name = base + ".ANS";
  } else if (platform_.files.FEXIST(base + ".ASC") == 1) {
    name = base + ".ASC";
  } else {
    FileMissing(base + (emulation_mode_ >= 1 ? ".ANS or " + base + ".ASC" : ".ASC"));
    answer.clear();  // no key was taken
    return;
  }
  // Any option above 1 is taken as 1: the display does not wait.
  int16_t mode = option >= 1 ? 5 : 4;
  std::string keys = key_list;
  DoorDisplay(name, mode, keys);
  answer = keys;
}

void Door::DoorPrompt(const std::string& text, std::string& key_list, std::string& answer,
                      int16_t option) {
  // Options outside 0..2 are taken as the nearest one, so a prompt is never read as
  // the name of a file.
  int16_t mode = static_cast<int16_t>(1 + std::clamp<int16_t>(option, 0, 2));
  DoorDisplay(text, mode, key_list);
  answer = key_list;
}

void Door::DoorSendFile(const std::string& name) {
  std::unique_ptr<InputFile> file;
  if (platform_.files.FEXIST(name) == 1) file = platform_.files.OpenRead(name);
  if (!file) {
    FileMissing(name);
    return;
  }
  LineReader reader(*file, kLongestLine);
  std::string line;
  while (reader.ReadLine(line)) {
    line += codes_.LineEnd();
    DoorSendRemote(line);
  }
}

void Door::FileMissing(std::string_view name) {
  Tell(std::string("Data file not found: ") + std::string(name));
  DoorFileMissing();
}

void Door::DoorFileMissing() {
  DoorPrintLine(texts_[Text::FileNotFoundText]);
  Delay(settings_[Setting::FileNotFoundDelay]);
}

}  // namespace vornhalt
