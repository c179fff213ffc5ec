// Icon widget: bitmap rows and frames, the animation chain and placements
// that share one record.
#include "widgets/widget_icon.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "drivers/generic/drv.h"
#include "widget_class_env.h"

namespace {

struct Drawn {
  const Widget* widget;
  int frame;
};
std::vector<Drawn> drawn;

int record_draw(Widget* widget) {
  drawn.push_back({widget, static_cast<WidgetIcon*>(widget->data)->curmap});
  if (drawn.size() > 10000) {  // a timer chain that never waits: fail instead of hanging
    ADD_FAILURE() << "endless animation";
    std::abort();
  }
  return 0;
}

std::vector<int> frames_drawn() {
  std::vector<int> frames;
  for (const Drawn& d : drawn) frames.push_back(d.frame);
  return frames;
}

using Settings = std::vector<std::pair<const char*, const char*>>;

class IconWidgetTest : public WidgetClassTest {
 protected:
  void SetUp() override {
    WidgetClassTest::SetUp();
    drawn.clear();
    widget_icon_set_rows(YRES);
    WidgetClass icon = widget_icon_template;
    icon.draw = record_draw;
    ASSERT_EQ(register_widget(icon), 0);
  }
  static WidgetIcon* place(const Settings& settings, int col = 0) {
    set("I", "class", "'icon'");
    for (const auto& [key, value] : settings) set("I", key, value);
    EXPECT_EQ(add_widget("I", WIDGET_KIND_GRID, 0, 0, col), 0);
    return static_cast<WidgetIcon*>(widget_at(widget_count() - 1)->data);
  }
  // Frame f's rows.
  static std::vector<int> rows(const WidgetIcon* icon, int f) {
    return std::vector<int>(icon->bitmap.begin() + f * YRES, icon->bitmap.begin() + (f + 1) * YRES);
  }
};

TEST_F(IconWidgetTest, RowsListPixelsLeftToRightWithFramesSplitByBars) {
  WidgetIcon* icon = place({{"Bitmap.Row1", "'.*.*.'"},
                            {"Bitmap.Row2", "'.....|*****'"},
                            {"Bitmap.Row3", "'*|*|'"},  // a bar at the end starts no frame
                            {"Bitmap.Row8", "'**'"}});
  ASSERT_EQ(icon->maps, 2);
  ASSERT_EQ(icon->bitmap.size(), 2u * YRES);
  EXPECT_EQ(rows(icon, 0), (std::vector<int>{0b01010, 0, 1, 0, 0, 0, 0, 0b11}));
  EXPECT_EQ(rows(icon, 1), (std::vector<int>{0, 0b11111, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(icon->ascii, -1);
  EXPECT_EQ(icon->prvmap, -1);
}

// A frame has as many rows as the cell of the layer that registered the
// class: a 7-row cell reads Row1 .. Row7 and never Row8.
TEST_F(IconWidgetTest, FramesHaveTheRowsOfTheLayersCell) {
  widget_icon_set_rows(7);
  WidgetIcon* icon = place({{"Bitmap.Row1", "'*|.'"}, {"Bitmap.Row7", "'**|*'"}, {"Bitmap.Row8", "'***|***'"}});
  ASSERT_EQ(icon->maps, 2);
  EXPECT_EQ(icon->bitmap, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0b11, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(IconWidgetTest, NoBitmapIsOneEmptyFrame) {
  WidgetIcon* icon = place({});
  EXPECT_EQ(icon->maps, 1);
  EXPECT_EQ(rows(icon, 0), std::vector<int>(YRES, 0));
  EXPECT_EQ(frames_drawn(), std::vector<int>{0});  // drawn at once
}

TEST_F(IconWidgetTest, AnimatesFromFrameOneEverySpeedMilliseconds) {
  place({{"Bitmap.Row1", "'*|.|*'"}, {"speed", "100"}});
  EXPECT_EQ(frames_drawn(), std::vector<int>{1});
  advance(90);  // outside the timers' slack
  EXPECT_EQ(drawn.size(), 1u);
  for (int i = 0; i < 4; ++i) advance(i == 0 ? 10 : 100);
  EXPECT_EQ(frames_drawn(), (std::vector<int>{1, 2, 0, 1, 2}));
}

TEST_F(IconWidgetTest, SpeedZeroDrawsOnceAndStopsEvaluating) {
  eval_set_number("v", 1);
  WidgetIcon* icon = place({{"Bitmap.Row1", "'*|.'"}, {"speed", "0"}, {"visible", "v"}});
  eval_set_number("v", 0);
  EXPECT_EQ(advance(1000), -1);  // no timer was ever started
  EXPECT_EQ(frames_drawn(), std::vector<int>{1});
  EXPECT_EQ(property_number(&icon->visible), 1);
}

TEST_F(IconWidgetTest, FractionalSpeedWaitsAtLeastOneMillisecond) {
  place({{"Bitmap.Row1", "'*|.'"}, {"speed", "0.5"}});
  pass();  // a zero delay would run again within this pass, without end
  EXPECT_EQ(drawn.size(), 1u);
  advance(1);
  EXPECT_EQ(frames_drawn(), (std::vector<int>{1, 0}));
}

TEST_F(IconWidgetTest, PlacementsShareTheFirstOnesRecord) {
  WidgetIcon* first = place({{"Bitmap.Row1", "'*|.'"}, {"speed", "100"}});
  WidgetIcon* second = place({}, 5);
  EXPECT_EQ(first, second);
  EXPECT_EQ(widget_at(1)->parent, widget_at(0));
  advance(100);
  const Widget* a = widget_at(0);
  const Widget* b = widget_at(1);
  ASSERT_EQ(drawn.size(), 4u);
  // only the first placement advances; both show the same frame
  const std::vector<std::pair<const Widget*, int>> expected = {{a, 1}, {b, 1}, {a, 0}, {b, 0}};
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].widget, expected[i].first) << i;
    EXPECT_EQ(drawn[i].frame, expected[i].second) << i;
  }
  advance(100);
  EXPECT_EQ(drawn.size(), 6u);
  EXPECT_EQ(first->curmap, 1);
  // widget_quit_all in TearDown frees the shared record once
}

}  // namespace
