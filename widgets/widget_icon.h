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
  std::vector<unsigned char> bitmap;  // frame f, row r at f * YRES + r
};

extern const WidgetClass widget_icon_template;  // "icon", draw left empty
