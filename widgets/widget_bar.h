// The bar widget: one or two values as a bar of a given length in cells.
#pragma once

#include "eval/property.h"
#include "widgets/widget.h"

enum BarDirection : int { DIR_EAST = 1, DIR_WEST = 2, DIR_NORTH = 4, DIR_SOUTH = 8 };
enum BarStyle : int { STYLE_SOLID = 0, STYLE_HOLLOW = 1 };

struct WidgetBar {
  Property value1, value2, min, max;
  int direction = DIR_EAST;
  int style = STYLE_SOLID;
  int length = 1;
  int update = 1000;
  double fraction1 = 0, fraction2 = 0;
  double low = 0, high = 0;
  RGBA color[2];
  int color_valid[2] = {0, 0};
};

extern const WidgetClass widget_bar_template;  // "bar", draw left empty
