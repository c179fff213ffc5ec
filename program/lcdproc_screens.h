// The rotation of the clients' screens beside the configured layout, what a
// screen looks like in characters, and where a key press goes.
//
// Once per frame (1/8 s) lcdproc_frame ranks every screen: only the highest
// priority class present shows; "info" and "foreground" screens take turns,
// each for its duration; "alert" and "input" stay until something higher
// comes or they go; "background" shows only when nothing else is there and
// "hidden" never. The configured layout takes part as one screen of the
// class state.layout_priority. A client learns with "listen <id>" that its
// screen is on the display and with "ignore <id>" that it left.
#pragma once

#include <string>

#include "program/lcdproc_session.h"

// Advances the rotation by one frame: counts down the timeout of the screen
// on the display (deleting it at 0), switches screens as described above and
// queues the events. Returns true when the screen on the display changed.
bool lcdproc_frame(LcdState& state);

// The screen in rows x cols characters (row-major, blanks as spaces).
// full_block is the character of a full cell for bars, or -1 for '#'.
std::string lcdproc_render(const LcdState& state, const LcdScreen& screen, int rows, int cols, int full_block);

// Offers a key press by name ("Up", "Enter", ...) to the clients: the
// client of the screen on the display that asked for it with key_add, else
// the client that holds it exclusively, else the client of the screen on the
// display if it holds it, else the first client that holds it. Queues
// "key <name>" ("key <name> <screen>" for key_add) and returns true, or
// returns false when no client asked for the key.
bool lcdproc_key(LcdState& state, const std::string& name);
