// Screens of network clients over the configured layout, and the keys they
// ask for. The display layer that can show a whole screen of characters
// (the text layer) offers itself here when it starts; the client server
// shows its screens through it, and the keypad layer hands each key press
// here first, so that a client that asked for the key gets it instead of
// the layout's keypad widgets.
#pragma once

// Shows rows x cols cells (row-major) over the layout, cut to the display or
// filled with blanks; null returns to the layout.
using ScreenShow = void (*)(const char* cells, int rows, int cols);

// Offers (or, with null, withdraws) the display layer's screen operation.
// full_block is the code of a full character cell, or -1 for none.
void drv_screen_offer(ScreenShow show, int full_block);

// Shows a screen of rows x cols cells, or the layout again for null. Returns
// false when no display layer can show screens (a graphic display): nothing
// is shown.
bool drv_screen_show(const char* cells, int rows, int cols);

// The code of a full character cell, or -1 when the display has none.
int drv_screen_full_block();

// Takes a key value (the keypad layer's WIDGET_KEY_* bits) and returns true
// when a client took it.
using ScreenKeyHook = bool (*)(int value);

// Sets (or, with null, removes) the hook that takes key presses.
void drv_screen_on_key(ScreenKeyHook hook);

// For the keypad layer: true when the hook took the key.
bool drv_screen_key(int value);
