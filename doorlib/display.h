// The display engine: screens from files, sent in small blocks so that the caller's
// pause and stop keys act at once; texts and prompts that wait for an answer key;
// text files page by page with a More prompt.
#pragma once

#include <string>

#include "doorlib/door.h"

namespace vornhalt {

// Shows |source| as |mode| says: 0..3 a text (1 then waits for a key of key_list,
// 2 ignores keys, 3 takes the pause and stop keys); 4..9 the file named source (4 and
// 5 end on a key of key_list, 4 then waits for one; 6 and 8 take the pause and stop
// keys, 7 and 9 the pause key only; 8 and 9 page the file and come back as 6 and 7).
// key_list comes back upper-cased, or as the one key that ended the display.
void DoorDisplay(Door& door, const std::string& source, int& mode, std::string& key_list);
// A file without a wait: option 1 takes only the pause key, any other also the stop.
void DoorShowFile(Door& door, const std::string& name, int option);
// A file page by page: option 0 takes the pause and stop keys, any other the pause.
void DoorShowFilePaged(Door& door, const std::string& name, int option);
// base.ANS for a caller with graphics (where it exists), else base.ASC; option 0
// waits for a key of key_list. The key that ended it, upper-cased (the list itself
// when none did); empty when neither file is there.
std::string DoorShowScreen(Door& door, const std::string& base, const std::string& key_list,
                           int option);
// A text, then (option 0) a wait for a key of key_list; options 1 and 2 do not wait.
// key_list comes back as DoorDisplay leaves it, and so does the answer.
std::string DoorPrompt(Door& door, const std::string& text, std::string& key_list, int option);
// The file's lines to the caller only, each ended as the caller's terminal wants.
void DoorSendFile(Door& door, const std::string& name);
// Tells the caller a display file was not there, and holds a moment.
void DoorFileMissing(Door& door);

}  // namespace vornhalt
