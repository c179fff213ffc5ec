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
#include <algorithm>
#include <new>
#include <vector>

#include "core/log.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_generic_text.h"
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
  BarCell* last = nullptr;
  for (long long i = 0; i < len; ++i) {
    long long r = horizontal ? row : row + i, c = horizontal ? col + i : col;
    if (horizontal ? c >= bars.cols : r >= bars.rows) break;
    int v1 = take(a, res, from_start), v2 = take(b, res, from_start);
    if (r < 0 || c < 0 || r >= bars.rows || c >= bars.cols) continue;
    BarCell& cell = bars.cells[static_cast<std::size_t>(r * bars.cols + c)];
    cell.dir = dir;
    cell.segment = -1;
    cell.style = !hollow ? 0 : i == 0 ? kHollowFirst : kHollowMiddle;
    cell.val1 = v1;
    cell.val2 = v2;
    last = &cell;
  }
  if (hollow && last != nullptr) last->style = kHollowLast;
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

void map_cells() {
  for (BarCell& cell : bars.cells) {
    if (cell.dir != 0) cell.segment = find_or_add_segment(cell);
  }
}

void redirect_cells(int from, int to) {
  for (BarCell& cell : bars.cells) {
    if (cell.segment == from) cell.segment = to;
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

// The square error table of the segments, row i = segment to disappear.
struct ErrorTable {
  int stride = 0;
  std::vector<int> error;
  int& at(int i, int j) { return error[static_cast<std::size_t>(i) * stride + j]; }
};

ErrorTable compute_errors() {
  ErrorTable table;
  table.stride = nsegments();
  table.error.resize(static_cast<std::size_t>(table.stride) * table.stride);
  for (int i = 0; i < table.stride; ++i) {
    for (int j = 0; j < table.stride; ++j) table.at(i, j) = merge_error(bars.segments[i], bars.segments[j]);
  }
  return table;
}

struct Pair {
  int i = -1, j = -1;
};

// The cheapest pair whose segment i is dynamic (and new, unless any_i);
// ties go to the lowest i, then the lowest j.
Pair best_pair(ErrorTable& table, bool any_i) {
  Pair best;
  int lowest = kImpossible;
  for (int i = bars.fixed; i < nsegments(); ++i) {
    if (!any_i && bars.segments[i].used) continue;
    for (int j = 0; j < nsegments(); ++j) {
      if (table.at(i, j) < lowest) {
        lowest = table.at(i, j);
        best = {i, j};
      }
    }
  }
  return best;
}

// Segment i disappears into j; the last segment moves into slot i.
void merge(ErrorTable& table, Pair pair) {
  int last = nsegments() - 1;
  bars.segments[pair.i] = bars.segments[last];
  bars.segments.pop_back();
  for (int k = 0; k <= last; ++k) table.at(pair.i, k) = table.at(last, k);
  for (int k = 0; k <= last; ++k) table.at(k, pair.i) = table.at(k, last);
  redirect_cells(pair.i, pair.j);
  redirect_cells(last, pair.i);
}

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

void pack_segments() {
  ErrorTable table = compute_errors();
  bool any_i = false;  // pass 2: shapes already on the display may go too
  while (nsegments() > segment_limit()) {
    Pair pair = best_pair(table, any_i);
    if (pair.i >= 0) {
      merge(table, pair);
    } else if (!any_i) {
      any_i = true;
    } else {
      report_and_cut();
      return;
    }
  }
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

void mark_cells_invalid(int segment) {
  for (BarCell& cell : bars.cells) {
    if (cell.segment == segment) cell.invalid = 1;
  }
}

// Gives each new shape a character and loads it.
void load_new_shapes() {
  for (int i = bars.fixed; i < nsegments(); ++i) {
    Segment& s = bars.segments[i];
    if (s.used || s.ascii != -1) continue;
    int k = free_char_index();
    if (k < 0) continue;
    s.ascii = k;
    if (define_char != nullptr) define_char(CHAR0 + k, shape_bitmap(s).data());
    if (REWRITE_ON_DEFINE) mark_cells_invalid(i);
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
  drop_unused_segments();
  map_cells();
  if (nsegments() > segment_limit()) pack_segments();
  load_new_shapes();
  mark_used();
  write_layout();
  text_layer_update(0, 0, LROWS, LCOLS);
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
