// The graphic layer's module state, shared by its two source files (the
// layer itself and the widget renderers). Nothing else includes this.
#pragma once

#include <string>
#include <vector>

#include "widgets/widget.h"

inline constexpr int kLayers = 3;

struct GraphicLayer {
  std::string section;                // display section the settings come from
  std::string driver;                 // prefixes messages
  std::vector<RGBA> layers[kLayers];  // lrows x lcols each, pixel (y, x) at y * lcols + x
  int lrows = 0, lcols = 0;           // published as LROWS, LCOLS
  RGBA fg{0, 0, 0, 255};              // "foreground": set pixels
  RGBA bg{255, 255, 255, 0};          // "background": clear pixels, and what layer 0 grows with
  RGBA base{255, 255, 255, 255};      // "basecolor": under all layers, always opaque
  bool inverted = false;              // "inverted": every composed colour inverted
  long long refused_pixels = 0;       // size of the last refused growth (logged once)
};

extern GraphicLayer graphic;

// Releases the layers (LROWS = LCOLS = 0) without touching the widgets.
void graphic_layer_quit_layers();
