// A stand-in for the graphic display library, used when the build does not
// find the library itself. It offers the calls the serdisplib driver makes,
// keeps the display's image in memory and, instead of driving hardware,
// writes the image to a picture file on every update: the connection string
// ("Port") is the file's path, a colour PNG. So a user can look at a graphic
// layout without any display attached.
//
// Model: "STANDIN" (any case), 128x64 pixels unless the options say
// "WIDTH=<n>" and "HEIGHT=<n>" (separated by ';'), each 1..2048.
// Features: 1 contrast, 2 reverse (the picture is written inverted),
// 3 backlight, 4 rotate; kept, only reverse changes the picture.
#pragma once

#include <string>

struct SerdispStandinConnection;
struct SerdispStandinDisplay;

// The interface version this stand-in follows (logged by the driver).
#define STATORIUM_SERDISP_HEADER_MAJOR 1
#define STATORIUM_SERDISP_HEADER_MINOR 97

// The reason of the last failed open or init.
extern char sd_errormsg[];

// Major version in bits 15..8, minor in bits 7..0.
long serdisp_getversioncode();

// Opens the picture file at port for writing (it is created now). A name
// without a directory is taken in $RUNTIME_DIRECTORY when that is set (the
// service's /run/statorium). The picture is readable by everyone (0644)
// whatever the umask, unless the file there already grants less. The
// connection, or null with the reason in sd_errormsg.
SerdispStandinConnection* SDCONN_open(const char* port);
// Closes a connection that no display took over.
void SDCONN_close(SerdispStandinConnection* connection);

// A display of model with the options on connection (which it takes over),
// all white. Null with the reason in sd_errormsg.
SerdispStandinDisplay* serdisp_init(SerdispStandinConnection* connection, const char* model, const char* options);
int serdisp_getwidth(SerdispStandinDisplay* display);
int serdisp_getheight(SerdispStandinDisplay* display);
// Makes every pixel white and writes the picture.
void serdisp_clear(SerdispStandinDisplay* display);
// Sets feature (1..4) to value; 1, or 0 for an unknown feature.
int serdisp_feature(SerdispStandinDisplay* display, int feature, int value);
// Sets pixel (x, y) to colour 0xAARRGGBB; outside the display nothing.
void serdisp_setcolour(SerdispStandinDisplay* display, int x, int y, long colour);
// Writes the picture file.
void serdisp_update(SerdispStandinDisplay* display);
// Closes display and connection.
void serdisp_quit(SerdispStandinDisplay* display);

// What the stand-in holds (tests): the open display, or null.
struct SerdispStandinState {
  int width = 0, height = 0;
  int features[5] = {};  // by feature number
  int updates = 0;       // serdisp_update calls
  int pixels_set = 0;    // serdisp_setcolour calls
  std::string path, model, options;
};
const SerdispStandinState* serdisp_standin_state();
// The colour of a pixel, 0 outside.
long serdisp_standin_pixel(int x, int y);
