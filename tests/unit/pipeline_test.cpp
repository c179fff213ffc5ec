// The display pipeline as a whole: a layout of text, bar and icon widgets on
// a recording character display, driven by the timers.
#include <gtest/gtest.h>

#include "core/cfg.h"
#include "core/timer.h"
#include "drivers/generic/layers/text.h"
#include "eval/plugin.h"
#include "log_capture.h"
#include "tests/sim/recording_display.h"
#include "tests/unit/fake_clock.h"
#include "widgets/layout.h"
#include "widgets/widget.h"

namespace {

class PipelineTest : public ::testing::Test {
 protected:
  // Builds the layers from the bottom up: the display is installed before the text layer, and the
  // Icons entry is in the configuration before the icon layer starts. The widget classes come
  // last, before a test loads its layout.
  void SetUp() override {
    plugin_init_all();
    recording_display::install(DisplayGeometry{});
    text_layer_init("Display:Test", "Test");
    config_add("Display:Test", "Icons", "1", 0);
    text_layer_icon_init();
    text_layer_bar_init(0);
    text_layer_bar_add_segment(0, 0, 255, ' ');
    text_layer_bar_add_segment(255, 255, 255, '#');
    text_layer_register_classes(1);
  }
  void TearDown() override {
    text_layer_quit();
    timer_exit();
    config_exit();
    plugin_exit_all();
  }
  // Runs the due timers first and steps the clock afterwards, so the first pass happens at the
  // start time and a 100 ms step makes the widgets due for the next one. A failed assertion leaves
  // only this helper, not the calling test.
  void pass(int ms) {
    struct timespec delay;
    ASSERT_EQ(timer_process(&delay), 0);
    clock_.advance_ms(ms);
  }
  FakeClock clock_{5'000'000'000};
  LogCapture log;
};

TEST_F(PipelineTest, SteadyLayoutSendsNothingAfterItsFirstPass) {
  config_add("Widget:Title", "class", "'text'", 0);
  config_add("Widget:Title", "expression", "'Statorium'", 0);
  config_add("Widget:Title", "width", "12", 0);
  config_add("Widget:Title", "update", "100", 0);
  config_add("Widget:Half", "class", "'bar'", 0);
  config_add("Widget:Half", "expression", "55", 0);
  config_add("Widget:Half", "max", "100", 0);
  config_add("Widget:Half", "length", "4", 0);
  config_add("Widget:Half", "update", "100", 0);
  config_add("Widget:Dot", "class", "'icon'", 0);
  config_add("Widget:Dot", "speed", "0", 0);
  // The configuration counts bitmap rows from 1, while glyph() is indexed from 0, so glyph(7)[0]
  // below is Bitmap.Row1.
  for (int r = 1; r <= 8; ++r) config_add("Widget:Dot", "Bitmap.Row" + std::to_string(r), "'..*..'", 0);
  config_add("Layout:L", "Row1.Col1", "'Title'", 0);
  config_add("Layout:L", "Row2.Col1", "'Half'", 0);
  config_add("Layout:L", "Row2.Col20", "'Dot'", 0);
  layout_load("L");

  pass(100);
  EXPECT_EQ(recording_display::row(0), "Statorium           ");
  // 55 % of 20 pixels: two full cells, one with one pixel, one blank; the icon
  // takes the top user-defined character (7), the partial cell the first (0).
  EXPECT_EQ(recording_display::row(1), "##0                7");
  EXPECT_EQ(recording_display::glyph(7)[0], "..*..");

  // Forgetting the first drawing leaves just what the next ten passes send. Title and Half are due
  // again in each of them, but their values stay the same.
  recording_display::forget_calls();
  for (int i = 0; i < 10; ++i) pass(100);
  EXPECT_TRUE(recording_display::writes().empty());
  EXPECT_TRUE(recording_display::defines().empty());
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(PipelineTest, ChangingValueSendsOnlyItsCells) {
  config_add("Widget:Count", "class", "'text'", 0);
  // The expression changes its own variable, so the number shown counts the evaluations: 1 after
  // the first pass and 10 after nine more. An extra evaluation anywhere would shift both expected
  // rows.
  config_add("Widget:Count", "expression", "n = n + 1", 0);
  config_add("Widget:Count", "precision", "0", 0);
  config_add("Widget:Count", "width", "4", 0);
  config_add("Widget:Count", "align", "'R'", 0);
  config_add("Widget:Count", "update", "100", 0);
  config_add("Layout:L", "Row3.Col10", "'Count'", 0);
  layout_load("L");
  pass(100);
  // Column 10 with width 4 covers string indexes 9 to 12, and right alignment puts the single
  // digit at index 12. "10" therefore starts at index 11, the column of the last write.
  EXPECT_EQ(recording_display::row(2), "            1       ");
  recording_display::forget_calls();
  for (int i = 0; i < 9; ++i) pass(100);
  EXPECT_EQ(recording_display::row(2), "           10       ");
  // Nine changes: eight of one cell, then "10" over " 9".
  ASSERT_EQ(recording_display::writes().size(), 9u);
  EXPECT_EQ(recording_display::writes().back(), (RecordedWrite{2, 11, "10"}));
}

}  // namespace
