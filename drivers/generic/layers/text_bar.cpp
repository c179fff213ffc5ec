// Bar characters for character displays.
//
// Every cell covered by a bar gets a "segment": a character shape with the
// fill of its two halves (East/West) or of the whole cell (North/South).
// Fixed segments are characters the display already has (a blank, a full
// block); dynamic ones live in the user-defined characters left over by the
// icons. When the bars need more shapes than there are characters, the most
// similar shapes are merged, never mixing empty, full, one-pixel or even
// halves, directions or hollow parts. Shapes shown in the last draw keep their
// characters, so a steady bar loads nothing and sends nothing.
//
// In the main loop the shapes are packed once per pass of timers, after all
// bars of the pass have drawn, and only when a cell changed; outside it
// (start-up, tests) every draw packs at once.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/loop_input.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/layers/text.h"
#include "widgets/widget_bar.h"

namespace {

constexpr int kImpossible = 65535;  // merge error of pairs that must not merge
constexpr int kAnyStyle = 255;      // fixed segments with a filled value
constexpr int kHorizontal = DIR_EAST | DIR_WEST;
// Hollow bar parts: the first cell has a left edge, the last a right edge.
constexpr int kHollowMiddle = 1, kHollowFirst = 2, kHollowLast = 4;
constexpr unsigned char kLeftEdge = 0x10, kRightEdge = 0x01;

struct BarCell {
  int val1 = -1, val2 = -1;  // filled pixels of the two halves (or the cell)
  int dir = 0;               // direction of the covering bar, 0 = no bar
  int style = 0;             // 0 solid, or the hollow part
  int segment = -1;          // index into the segment table, -1 none
  int invalid = 0;           // 1: send the cell even if its code is unchanged
};

struct Segment {
  int val1 = 0, val2 = 0;  // fill values, compared after clipping to the cell
  int dir = 0;             // direction bits served; 255 for all
  int style = 0;
  int used = 0;            // some cell referred to it after the last draw
  int ascii = -1;          // fixed: character code; dynamic: character index, -1 unassigned
};

struct BarLayer {
  bool exists = false;           // text_layer_bar_init ran
  std::vector<BarCell> cells;    // rows x cols, follows the layout framebuffer
  int rows = 0, cols = 0;
  std::vector<Segment> segments; // nSegment entries; grows past the free characters only until packed
  int fixed = 0;                 // fSegment: entries 0 .. fixed - 1 are fixed
  int single_value = 0;          // every bar shows its first value in both halves
  bool changed = false;          // a cell changed (or the last pack failed) since the last pack
};

BarLayer bars;

int free_chars() { return std::max(CHARS - ICONS, 0); }
int segment_limit() { return bars.fixed + free_chars(); }
int nsegments() { return static_cast<int>(bars.segments.size()); }
int cell_res(int dir) { return (dir & kHorizontal) != 0 ? XRES : YRES; }

// ---- Placement ---------------------------------------------------------

// fraction x max, truncated, at least 1 pixel and at most max (NaN gives 1).
long long pixels(double fraction, long long max) {
  double x = fraction * static_cast<double>(max);
  if (!(x >= 1)) return 1;
  if (x >= static_cast<double>(max)) return max;
  return static_cast<long long>(x);
}

// One cell's value from the remaining pixels; East and South fill from the
// start, West and North (mirrored) count the empty pixels from the start.
int take(long long& remaining, int res, bool fills_from_start) {
  if (remaining >= res) {
    remaining -= res;
    return fills_from_start ? res : 0;
  }
  int value = fills_from_start ? static_cast<int>(remaining) : res - static_cast<int>(remaining);
  remaining = 0;
  return value;
}

// Stores a cell's new values; a changed cell loses its segment and asks for
// a new pack.
void set_cell(BarCell& cell, int dir, int style, int v1, int v2) {
  if (cell.dir == dir && cell.style == style && cell.val1 == v1 && cell.val2 == v2 && cell.segment >= 0) return;
  cell.dir = dir;
  cell.style = style;
  cell.val1 = v1;
  cell.val2 = v2;
  cell.segment = -1;
  bars.changed = true;
}

void place_bar(const Widget* widget, const WidgetBar& bar) {
  int dir = bar.direction;
  if (dir != DIR_WEST && dir != DIR_NORTH && dir != DIR_SOUTH) dir = DIR_EAST;
  bool horizontal = (dir & kHorizontal) != 0;
  int res = cell_res(dir);
  long long len = std::max(bar.length, 0);
  long long row = widget->row, col = widget->col;
  auto limit = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1, 1LL << 30)); };
  text_layer_resize(limit(row + 1), limit(horizontal ? col + len : col + 1));
  if (res <= 0) return;

  long long max = len * res;
  long long a = pixels(bar.fraction1, max);
  long long b = bars.single_value ? a : pixels(bar.fraction2, max);
  if (dir == DIR_WEST || dir == DIR_NORTH) a = max - a, b = max - b;
  bool from_start = dir == DIR_EAST || dir == DIR_SOUTH;
  bool hollow = bar.style == STYLE_HOLLOW && horizontal;
  // Hollow bars are horizontal: their last part is the last cell on the layout.
  long long last = std::min(len, bars.cols - col) - 1;
  for (long long i = 0; i < len; ++i) {
    long long r = horizontal ? row : row + i, c = horizontal ? col + i : col;
    if (horizontal ? c >= bars.cols : r >= bars.rows) break;
    int v1 = take(a, res, from_start), v2 = take(b, res, from_start);
    if (r < 0 || c < 0 || r >= bars.rows || c >= bars.cols) continue;
    int style = !hollow ? 0 : i == last ? kHollowLast : i == 0 ? kHollowFirst : kHollowMiddle;
    set_cell(bars.cells[static_cast<std::size_t>(r * bars.cols + c)], dir, style, v1, v2);
  }
}

// ---- Segments ------------------------------------------------------------

// Keeps the fixed segments and the dynamic ones shown in the last draw.
void drop_unused_segments() {
  int kept = bars.fixed;
  for (int i = bars.fixed; i < nsegments(); ++i) {
    if (bars.segments[i].used) bars.segments[kept++] = bars.segments[i];
  }
  bars.segments.resize(static_cast<std::size_t>(kept));
}

bool segment_fits(const Segment& s, const BarCell& cell) {
  int res = cell_res(cell.dir);
  if (std::min(s.val1, res) != cell.val1 || std::min(s.val2, res) != cell.val2) return false;
  bool empty = cell.val1 == 0 && cell.val2 == 0;
  bool full = cell.val1 == res && cell.val2 == res;
  bool half = (cell.val1 == 0 && cell.val2 == res) || (cell.val1 == res && cell.val2 == 0);
  if (full) return true;
  if (empty || half) return s.style == cell.style;
  return s.style == cell.style && (s.dir & cell.dir) != 0;
}

int find_or_add_segment(const BarCell& cell) {
  for (int i = 0; i < nsegments(); ++i) {
    if (segment_fits(bars.segments[i], cell)) return i;
  }
  bars.segments.push_back(Segment{cell.val1, cell.val2, cell.dir, cell.style, 0, -1});
  return nsegments() - 1;
}

// Neighbouring cells of a bar mostly share a shape (full cells): the last
// lookup is tried first.
void map_cells() {
  const BarCell* previous = nullptr;
  for (BarCell& cell : bars.cells) {
    if (cell.dir == 0) continue;
    if (previous != nullptr && previous->dir == cell.dir && previous->style == cell.style &&
        previous->val1 == cell.val1 && previous->val2 == cell.val2) {
      cell.segment = previous->segment;
    } else {
      cell.segment = find_or_add_segment(cell);
    }
    previous = &cell;
  }
}

// ---- Merging -------------------------------------------------------------

// The cost of showing segment i's cells with segment j's character.
int merge_error(const Segment& si, const Segment& sj) {
  if (&si == &sj || (si.dir & sj.dir) == 0 || si.style != sj.style) return kImpossible;
  int res = cell_res(si.dir);
  int i1 = std::min(si.val1, res), i2 = std::min(si.val2, res);
  int j1 = std::min(sj.val1, res), j2 = std::min(sj.val2, res);
  if ((i1 == 0 && j1 != 0) || (i2 == 0 && j2 != 0)) return kImpossible;      // empty stays empty
  if ((i1 == res && j1 < res) || (i2 == res && j2 < res)) return kImpossible;  // full stays full
  if (free_chars() > 0 && ((i1 == 1 && j1 != 1 && i2 > 0) || (i2 == 1 && j2 != 1 && j1 > 0))) {
    return kImpossible;  // a one-pixel half stays one pixel
  }
  if (i1 == i2 && j1 != j2) return kImpossible;  // an even shape stays even
  return (i1 - j1) * (i1 - j1) + (i2 - j2) * (i2 - j2);
}

// Merging picks the cheapest pair (i, j) whose segment i is dynamic (and not
// shown in the last draw, unless any_i): the lowest error, then the lowest
// i, then the lowest j. Each row of the error table keeps its cheapest j, so
// a merge updates the rows instead of searching the whole table again, and
// cells are redirected once at the end through remap.
struct Packer {
  int stride = 0;
  std::vector<int> error;      // stride x stride, row i = segment to disappear
  std::vector<int> best_j;     // per row: the cheapest j (lowest on ties)
  std::vector<int> remap;      // segment index at the start -> index now
  int& at(int i, int j) { return error[static_cast<std::size_t>(i) * stride + j]; }
  int best_error(int i) { return at(i, best_j[static_cast<std::size_t>(i)]); }

  void find_best(int i) {
    int best = 0;
    for (int j = 1; j < nsegments(); ++j) {
      if (at(i, j) < at(i, best)) best = j;
    }
    best_j[static_cast<std::size_t>(i)] = best;
  }

  void start() {
    stride = nsegments();
    error.resize(static_cast<std::size_t>(stride) * stride);
    for (int i = 0; i < stride; ++i) {
      for (int j = 0; j < stride; ++j) at(i, j) = merge_error(bars.segments[i], bars.segments[j]);
    }
    best_j.assign(static_cast<std::size_t>(stride), 0);
    for (int i = bars.fixed; i < stride; ++i) find_best(i);
    remap.resize(static_cast<std::size_t>(stride));
    for (int k = 0; k < stride; ++k) remap[static_cast<std::size_t>(k)] = k;
  }

  // {i, j}, or i = -1 when no pair may merge.
  std::pair<int, int> best_pair(bool any_i) {
    int lowest = kImpossible, bi = -1;
    for (int i = bars.fixed; i < nsegments(); ++i) {
      if (!any_i && bars.segments[i].used) continue;
      if (best_error(i) < lowest) lowest = best_error(i), bi = i;
    }
    return {bi, bi >= 0 ? best_j[static_cast<std::size_t>(bi)] : -1};
  }

  // Segment i disappears into j; the last segment moves into slot i.
  void merge(int i, int j) {
    int last = nsegments() - 1;
    bars.segments[i] = bars.segments[last];
    bars.segments.pop_back();
    for (int k = 0; k <= last; ++k) at(i, k) = at(last, k);
    for (int k = 0; k <= last; ++k) at(k, i) = at(k, last);
    for (int& r : remap) {
      if (r == i) r = j;
      if (r == last) r = i;
    }
    best_j[static_cast<std::size_t>(i)] = best_j[static_cast<std::size_t>(last)];
    for (int r = bars.fixed; r < nsegments(); ++r) {
      int& b = best_j[static_cast<std::size_t>(r)];
      if (r == i || b == i) {
        find_best(r);  // its row moved, or its cheapest column disappeared
      } else if (b == last) {
        b = i;  // the same column under a lower number: still the only cheapest
      } else if (at(r, i) < at(r, b) || (at(r, i) == at(r, b) && i < b)) {
        b = i;
      }
    }
  }

  void redirect_cells() {
    for (BarCell& cell : bars.cells) {
      if (cell.segment >= 0 && cell.segment < stride) cell.segment = remap[static_cast<std::size_t>(cell.segment)];
    }
  }
};

void report_and_cut() {
  log_error("unable to compact bar characters");
  log_error("nSegment=%d fSegment=%d CHARS=%d ICONS=%d", nsegments(), bars.fixed, CHARS, ICONS);
  for (int k = 0; k < 3 && k < nsegments(); ++k) {
    log_error("Segment[%d].val1=%d val2=%d", k, bars.segments[k].val1, bars.segments[k].val2);
  }
  int limit = segment_limit();
  bars.segments.resize(static_cast<std::size_t>(limit));
  for (BarCell& cell : bars.cells) {
    if (cell.segment >= limit) cell.segment = -1;  // keeps its last character
  }
}

// Returns false when the shapes could not be packed (reported, and the
// shapes that did not fit cut).
bool pack_segments() {
  Packer packer;
  packer.start();
  bool any_i = false;  // pass 2: shapes already on the display may go too
  while (nsegments() > segment_limit()) {
    auto [i, j] = packer.best_pair(any_i);
    if (i >= 0) {
      packer.merge(i, j);
    } else if (!any_i) {
      any_i = true;
    } else {
      packer.redirect_cells();
      report_and_cut();
      return false;
    }
  }
  packer.redirect_cells();
  return true;
}

// ---- Loading and writing -------------------------------------------------

// The lowest character index no dynamic segment holds, or -1.
int free_char_index() {
  for (int k = 0; k < free_chars(); ++k) {
    bool taken = false;
    for (int i = bars.fixed; i < nsegments() && !taken; ++i) taken = bars.segments[i].ascii == k;
    if (!taken) return k;
  }
  return -1;
}

std::vector<unsigned char> shape_bitmap(const Segment& s) {
  int rows = std::max(YRES, 0), half = rows / 2;
  auto shift = [](int n) { return std::clamp(n, 0, 8); };
  auto leftmost = [&](int v) { return static_cast<unsigned char>(0xFF << shift(XRES - v)); };
  auto rightmost = [&](int v) { return static_cast<unsigned char>((1u << shift(v)) - 1); };
  auto full = static_cast<unsigned char>((1u << shift(XRES)) - 1);
  std::vector<unsigned char> bitmap(static_cast<std::size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) {
    int v = r < half ? s.val1 : s.val2;
    if (s.dir & DIR_EAST) bitmap[r] = leftmost(v);
    else if (s.dir & DIR_WEST) bitmap[r] = rightmost(v);
    else if (s.dir & DIR_SOUTH) bitmap[r] = r < s.val1 ? full : 0;
    else bitmap[r] = r >= rows - s.val1 ? full : 0;
  }
  if ((s.dir & kHorizontal) != 0 && s.style != 0 && rows > 0) {
    bitmap[0] = bitmap[rows - 1] = 0xFF;
    unsigned char edge = s.style == kHollowFirst ? kLeftEdge : s.style == kHollowLast ? kRightEdge : 0;
    for (int r = 1; r < rows - 1; ++r) bitmap[r] |= edge;
  }
  return bitmap;
}

// Gives each new shape a character and loads it.
void load_new_shapes() {
  std::vector<char> rewrite;  // segments whose cells are sent again
  for (int i = bars.fixed; i < nsegments(); ++i) {
    Segment& s = bars.segments[i];
    if (s.used || s.ascii != -1) continue;
    int k = free_char_index();
    if (k < 0) continue;
    s.ascii = k;
    text_layer_define(CHAR0 + k, shape_bitmap(s).data());
    if (REWRITE_ON_DEFINE) {
      rewrite.resize(static_cast<std::size_t>(nsegments()), 0);
      rewrite[static_cast<std::size_t>(i)] = 1;
    }
  }
  if (rewrite.empty()) return;
  for (BarCell& cell : bars.cells) {
    if (cell.segment >= 0 && cell.segment < nsegments() && rewrite[static_cast<std::size_t>(cell.segment)]) {
      cell.invalid = 1;
    }
  }
}

void mark_used() {
  for (Segment& s : bars.segments) s.used = 0;
  for (const BarCell& cell : bars.cells) {
    if (cell.segment >= 0 && cell.segment < nsegments()) bars.segments[cell.segment].used = 1;
  }
}

void write_layout() {
  char* layout = text_layer_layout_cells();
  char* display = text_layer_display_cells();
  int drows = text_layer_display_rows(), dcols = text_layer_display_cols();
  for (int r = 0; r < bars.rows; ++r) {
    for (int c = 0; c < bars.cols; ++c) {
      BarCell& cell = bars.cells[static_cast<std::size_t>(r) * bars.cols + c];
      if (cell.segment < 0 || cell.segment >= nsegments()) continue;
      const Segment& s = bars.segments[cell.segment];
      if (s.ascii == -1) continue;
      char code = static_cast<char>(cell.segment < bars.fixed ? s.ascii : CHAR0 + s.ascii);
      layout[static_cast<std::size_t>(r) * bars.cols + c] = code;
      if (!cell.invalid) continue;
      cell.invalid = 0;
      if (r < drows && c < dcols) display[static_cast<std::size_t>(r) * dcols + c] = static_cast<char>(~code);
    }
  }
}

// Packs the shapes when a cell changed, then writes every bar cell into the
// layout (text may have covered one) and sends what differs.
void pack_and_write() {
  if (!bars.exists || bars.rows != LROWS || bars.cols != LCOLS) return;
  if (bars.changed) {
    bars.changed = false;
    drop_unused_segments();
    map_cells();
    // Cut shapes have no character: the next pass tries again.
    if (nsegments() > segment_limit() && !pack_segments()) bars.changed = true;
    load_new_shapes();
    mark_used();
  }
  write_layout();
  text_layer_update(0, 0, LROWS, LCOLS);
}

}  // namespace

int text_layer_bar_init(int single_value) {
  bars.rows = std::max(LROWS, 0);
  bars.cols = std::max(LCOLS, 0);
  try {
    bars.cells.assign(static_cast<std::size_t>(bars.rows) * bars.cols, BarCell());
  } catch (const std::bad_alloc&) {
    bars = BarLayer();
    log_error("bar buffer allocation failed: out of memory");
    return -1;
  }
  bars.exists = true;
  bars.single_value = single_value;
  bars.segments.clear();
  bars.fixed = 0;
  return 0;
}

int text_layer_bar_add_segment(int val1, int val2, int dir, int ascii) {
  bars.segments.resize(static_cast<std::size_t>(bars.fixed));
  bars.segments.push_back(Segment{val1, val2, dir, (val1 != 0 || val2 != 0) ? kAnyStyle : 0, 0, ascii});
  bars.fixed = nsegments();
  return 0;
}

int text_layer_bar_draw(Widget* widget) {
  const WidgetBar* bar = static_cast<const WidgetBar*>(widget->data);
  if (bar == nullptr || !bars.exists) return 0;
  place_bar(widget, *bar);
  // The layout may have refused to grow: the bar buffer always matches it.
  if (bars.rows != LROWS || bars.cols != LCOLS) return 0;
  if (!loop_after_pass(pack_and_write)) pack_and_write();
  return 0;
}

void text_layer_bar_resize(int rows, int cols) {
  if (!bars.exists || (rows <= bars.rows && cols <= bars.cols)) return;
  int new_rows = std::max(rows, bars.rows), new_cols = std::max(cols, bars.cols);
  std::vector<BarCell> grown(static_cast<std::size_t>(new_rows) * new_cols);
  for (int r = 0; r < bars.rows; ++r) {
    std::copy_n(bars.cells.begin() + static_cast<std::ptrdiff_t>(r) * bars.cols, bars.cols,
                grown.begin() + static_cast<std::ptrdiff_t>(r) * new_cols);
  }
  bars.cells.swap(grown);
  bars.rows = new_rows;
  bars.cols = new_cols;
}

void text_layer_bar_quit() { bars = BarLayer(); }

void text_layer_bar_reset() { bars = BarLayer(); }
