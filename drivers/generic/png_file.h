// PNG pictures of 8-bit RGB pixels, written and read with libpng, which is
// loaded by its name at the first call (a daemon that writes no picture
// does not map it).
//
// The writer puts the picture into a new file beside the old one and renames
// it over the old one only when complete, so that a viewer that opens the
// file at any moment sees either the previous picture or the new one, never
// half of one. It is shared by the picture mode and the stand-in of the
// graphic display library.
#pragma once

#include <string>
#include <vector>

// width x height pixels, row-major, three bytes (R, G, B) a pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// A picture file with its directory opened once: every picture is written
// relative to that directory (a temporary name, then a rename within it), so
// a directory or link swapped later cannot send it anywhere else.
struct PngTarget {
  int directory = -1;  // the opened directory, or -1
  std::string name;    // the file's name in it
  std::string path;    // the whole name, for messages
};

// Opens path's directory and checks path: it must be a regular file, or
// not exist yet. Anything else (a device node, a FIFO, a symbolic link, a
// directory, a socket) is refused, since a picture would replace it.
// Returns 0, or -1 with the reason in error ("<path> is a FIFO, not a
// regular file"); the target is then closed.
int png_target_open(const std::string& path, PngTarget& target, std::string& error);
void png_target_close(PngTarget& target);

// Writes image to the target atomically, readable by everyone (0644) unless
// the file it replaces granted less; refused when the name has become
// anything but a regular file meanwhile. Returns 0, or -1 with the reason
// in error; the old file is then left as it was and no temporary file is
// left behind.
int png_target_write(const PngTarget& target, const RgbImage& image, std::string& error);

// Writes image to path atomically (temporary file in the same folder,
// then rename), readable by everyone (0644) unless the file it replaces
// granted less. Returns 0, or -1 with the reason in error (the path and the
// system's or the library's message); the old file is then left as it was
// and no temporary file is left behind.
int png_write_rgb(const std::string& path, const RgbImage& image, std::string& error);

// Reads a PNG file of any colour type into 8-bit RGB. Returns 0, or -1 with
// the reason in error.
int png_read_rgb(const std::string& path, RgbImage& image, std::string& error);
