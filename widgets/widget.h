// Widget framework: the class registry, the widget buffer and colours.
//
// Drivers and layers register the classes they can draw before the layout
// adds the first widget. Widgets live in a fixed buffer of 256 records that
// never moves, because timers hold pointers to them.
#pragma once

#include <cstdint>
#include <string>

struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
};

enum WidgetKind : int { WIDGET_KIND_GRID = 1, WIDGET_KIND_PIXEL = 2, WIDGET_KIND_GPO = 3, WIDGET_KIND_TIMER = 4, WIDGET_KIND_KEYPAD = 5 };

struct Widget;

struct WidgetClass {
  const char* name;                          // compared case-insensitively
  int kind;                                  // WidgetKind of its placements
  int (*init)(Widget* widget);               // reads settings, starts timers
  int (*draw)(Widget* widget);               // from the driver's layer; may be null
  int (*find)(Widget* widget, void* key);    // 0 when the widget matches; may be null
  int (*quit)(Widget* widget);               // releases the private data
};

struct Widget {
  std::string name;            // the part after "Widget:"
  const WidgetClass* wclass = nullptr;
  Widget* parent = nullptr;    // the first widget of the same name, if any
  RGBA fg_color, bg_color;
  int fg_valid = 0, bg_valid = 0;
  int layer = 0;
  int row = 0;                 // zero-based row, or the output/timer/key number
  int col = 0;
  void* data = nullptr;        // the class's private record
};

inline constexpr int kMaxWidgets = 256;

// Adds a class that layouts can place. 0, or -1 with a message once a
// widget has been added or when the name is taken.
int register_widget(const WidgetClass& widget_class);
// Creates a widget from the section "Widget:" + name. Returns 0 or -1.
int add_widget(const char* name, int kind, int layer, int row, int col);
// The first widget of kind whose class's find operation matches key, or
// null.
Widget* find_widget(int kind, void* key);
// Ends every widget (its class's quit) and forgets widgets and classes.
void widget_quit_all();
// Reads one colour key; returns 1 when a valid colour was read.
int widget_color(const char* section, const char* name, const char* key, RGBA* color);
// RRGGBB or RRGGBBAA in hexadecimal; returns 0 or -1.
int color_parse(const char* text, RGBA* color);

// The section "Widget:" + name.
std::string widget_section(const Widget* widget);
// Number of widgets in use (tests).
int widget_count();
Widget* widget_at(int index);
