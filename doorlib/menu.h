// The lightbar menu: a framed list centred on the screen, a pointer on each side
// of the chosen line, moved by cursor keys, keypad digits or a choice's first letter.
#pragma once

#include <string>
#include <vector>

#include "doorlib/color.h"
#include "doorlib/door.h"

namespace vornhalt {

// The colours of a menu: its text, the first letter of each choice, the background.
struct MenuColors {
  Color text = Color::LightGray;
  Color hot = Color::White;
  Color back = Color::Black;
};

// Shows the first |count| items (no more than there are) in a box of frame_style
// (DrawBox) whose top edge, at row |top|, carries the title; waits until Enter or a
// choice's first letter takes one. The choice taken, 1-based; 0 at once when there is
// nothing to choose. The colour in effect before is restored.
int DoorMenu(Door& door, const std::string& title, const std::vector<std::string>& items, int count,
             MenuColors colors, int top, int frame_style, int shadow);

}  // namespace vornhalt
