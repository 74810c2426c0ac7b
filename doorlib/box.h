// Framed boxes drawn in the colour in effect.
#pragma once

#include "doorlib/door.h"

namespace vornhalt {

// A frame from (left, top) to (right, bottom), blank inside, in frame style 1..4
// (single, double top, double sides, double; any other number is single); a shadow
// of full blocks right of it and below it when shadow is not 0. A plain-text caller
// gets no box. The colour in effect is kept.
void DrawBox(Door& door, int left, int top, int right, int bottom, int style, int shadow);

}  // namespace vornhalt
