// The icon widget: a one-cell picture with animation frames and visibility.
// All placements of the same widget name share one record.
#pragma once

#include <vector>

#include "eval/property.h"
#include "widgets/widget.h"

struct WidgetIcon {
  Property speed, visible;
  int ascii = -1;           // user-defined character: -1 none yet, -2 none available
  int curmap = 0;           // the frame to show
  int prvmap = -1;          // the frame last loaded into the character
  int maps = 0;             // number of frames
  std::vector<unsigned char> bitmap;  // frame f, row r at f * rows + r
};

extern const WidgetClass widget_icon_template;  // "icon", draw left empty

// The pixel rows of one cell of the display that draws the icons: the layer
// that registers the icon class sets its cell height first (8 until then).
// Icons started afterwards read that many "Bitmap.Row" keys per frame.
void widget_icon_set_rows(int rows);
