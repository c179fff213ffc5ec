// The LCDproc client protocol without sockets: exchanges of one line and its
// exact replies, the splitting of lines, the bounds on what a client holds,
// the rotation of screens by priority and duration, and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/lcdproc_screens.h"
#include "program/lcdproc_session.h"

namespace {

// Drives the protocol without a socket: lcdproc_line leaves its answer in the client's out buffer,
// where the tests read it. Google Test builds a new fixture object for each test, so state_ with
// its clients and screens starts fresh.
class LcdProtocol : public ::testing::Test {
 protected:
  // Only the text answered to info is set. The 20 by 4 cells in the hello reply are what the state
  // brings along itself.
  void SetUp() override {
    state_.display.info = "NULL driver";
    client_ = lcdproc_client_add(state_);
  }

  // Sends one line of client c and returns what it was answered.
  std::string send(const std::string& line, LcdClient* c = nullptr) {
    if (c == nullptr) c = client_;
    lcdproc_line(state_, c, line);
    // Emptying the buffer makes the next call return only what came since. Events already queued,
    // such as a screen's listen, would come back in front of the next reply.
    std::string out = c->out;
    c->out.clear();
    return out;
  }

  // Greets and adds screen s1 with one widget of each kind used below.
  void session() {
    // An ASSERT inside a helper leaves only the helper: if a widget line below fails, the calling
    // test still runs on.
    send("hello");
    send("screen_add s1");
    for (const char* w : {"widget_add s1 str string", "widget_add s1 num num", "widget_add s1 bar hbar",
                          "widget_add s1 ic icon", "widget_add s1 sc scroller", "widget_add s1 fr frame",
                          "widget_add s1 t title"})
      ASSERT_EQ(send(w), "success\n") << w;
  }

  LcdState state_;
  LcdClient* client_ = nullptr;
};

struct Exchange {
  const char* line;
  const char* reply;
};

// A known command sent too early fails under its own name, while an unknown name is called invalid
// even then. NOOP counts as unknown, so command names are case-sensitive.
TEST_F(LcdProtocol, BeforeHelloOnlyHelloAndByeWork) {
  for (const Exchange& e : std::vector<Exchange>{
           {"screen_add s1", "huh? Function returned error \"screen_add\"\n"},
           {"noop", "huh? Function returned error \"noop\"\n"},
           {"info", "huh? Function returned error \"info\"\n"},
           {"client_set -name x", "huh? Function returned error \"client_set\"\n"},
           {"NOOP", "huh? Invalid command \"NOOP\"\n"},
       }) {
    EXPECT_EQ(send(e.line), e.reply) << e.line;
  }
  EXPECT_EQ(send("hello"), "connect LCDproc 0.10.1 protocol 0.3 lcd wid 20 hgt 4 cellwid 5 cellhgt 8\n");
  EXPECT_EQ(send("hello there"),
            "huh? extra parameters ignored\nconnect LCDproc 0.10.1 protocol 0.3 lcd wid 20 hgt 4 cellwid 5 cellhgt 8\n");
  EXPECT_EQ(send("bye"), "");
  EXPECT_TRUE(client_->closing);
}

// All lines run in one session, so their order matters: inner is put into the frame fr, and after
// widget_del s1 fr it is unknown too. bye answers menuevent leave m because menu_goto m went there
// earlier. A new line that uses s1 belongs before screen_del s1.
TEST_F(LcdProtocol, RepliesOfEveryCommand) {
  session();
  // An empty line is silent, but one of blanks is a command without a name. Unknown names are
  // echoed up to 40 characters. screen_set answers once per option, so six options give six lines,
  // and -bogus 1 gives two errors because both words are judged as options. Widget positions of 0
  // and 99 pass; the negative one is refused.
  for (const Exchange& e : std::vector<Exchange>{
           {"", ""},
           {"   ", "huh? Invalid command \"(null)\"\n"},
           {"noop", "noop complete\n"},
           {"noop\r", "noop complete\n"},
           {"info", "NULL driver\n"},
           {"bogus_command_with_a_name_longer_than_forty_characters",
            "huh? Invalid command \"bogus_command_with_a_name_longer_than_fo\"\n"},
           {"client_set -name {LCDproc vm}", "success\n"},
           {"client_set name x", "success\n"},
           {"client_set -name", "huh? Usage: client_set -name <name>\n"},
           {"client_add_key Up Down", "success\n"},
           {"client_add_key -bogus Left", "huh? Invalid option: -bogus\nsuccess\n"},
           {"client_del_key Up Nope", "success\n"},
           {"screen_add s1", "huh? Screen already exists\n"},
           {"screen_add", "huh? Usage: screen_add <screenid>\n"},
           {"screen_del nope", "huh? Unknown screen id\n"},
           {"screen_set s1", "huh? What do you want to set?\n"},
           {"screen_set nope -name x", "huh? Unknown screen id\n"},
           {"screen_set s1 -name \"My screen\" -priority foreground -heartbeat off -backlight on -duration 16 -cursor off",
            "success\nsuccess\nsuccess\nsuccess\nsuccess\nsuccess\n"},
           {"screen_set s1 name {Load} priority 100", "success\nsuccess\n"},
           {"screen_set s1 -bogus 1", "huh? invalid parameter\nhuh? invalid parameter\n"},
           {"screen_set s1 -name", "huh? -name requires a parameter\n"},
           {"screen_set s1 -priority 0", "huh? invalid argument at -priority\n"},
           {"screen_set s1 -priority loud", "huh? invalid argument at -priority\n"},
           {"screen_set s1 -backlight purple", "huh? unknown backlight mode\n"},
           {"screen_set s1 -heartbeat sometimes", "huh? invalid argument at -heartbeat\n"},
           {"screen_set s1 -cursor_x 21", "huh? Cursor position outside screen\n"},
           {"screen_set s1 -cursor on -cursor_x 1 -cursor_y 1", "success\nsuccess\nsuccess\n"},
           {"key_add s1 Enter", "success\n"},
           {"key_del s1 Enter Nope", "success\nhuh? Key not requested\n"},
           {"widget_add s1 str string", "huh? Widget already exists\n"},
           {"widget_add s1 p pbar", "huh? Invalid widget type\n"},
           {"widget_add nope w string", "huh? Invalid screen id\n"},
           {"widget_add s1 inner string -in nope", "huh? Error finding frame\n"},
           {"widget_add s1 inner string -in str", "huh? Error finding frame\n"},
           {"widget_add s1 inner string -in fr", "success\n"},
           {"widget_set s1 str 1 2 {Usr       Nice      }", "success\n"},
           {"widget_set s1 str 0 0 x", "success\n"},
           {"widget_set s1 str 99 99 x", "success\n"},
           {"widget_set s1 str -1 1 x", "huh? Invalid coordinates\n"},
           {"widget_set s1 str 1 1", "huh? Wrong number of arguments\n"},
           {"widget_set s1 nope 1 1 x", "huh? Unknown widget id\n"},
           {"widget_set nope str 1 1 x", "huh? Unknown screen id\n"},
           {"widget_set s1 t {CPU Load}", "success\n"},
           {"widget_set s1 bar 1 2 50", "success\n"},
           {"widget_set s1 ic 1 1 HEART_FILLED", "success\n"},
           {"widget_set s1 ic 0 0 BLOCK_FILLED", "success\n"},
           {"widget_set s1 ic 1 1 SMILEY", "huh? Invalid icon name\n"},
           {"widget_set s1 sc 1 1 20 1 m 1 {a long text}", "success\n"},
           {"widget_set s1 sc 1 1 20 1 x 1 text", "huh? Invalid direction\n"},
           {"widget_set s1 num 1 10", "success\n"},
           {"widget_set s1 num 1 x", "huh? Invalid number\n"},
           {"widget_set s1 fr 1 2 20 4 20 8 v 8", "success\n"},
           {"widget_del s1 nope", "huh? Invalid widget id\n"},
           {"widget_del s1 fr", "success\n"},
           {"widget_set s1 inner 1 1 x", "huh? Unknown widget id\n"},
           {"menu_add_item {} C checkbox {CPU} -value on", "success\n"},
           {"menu_add_item \"\" C checkbox X", "huh? Item id already in use\n"},
           {"menu_add_item \"\" k knob", "huh? Invalid menuitem type\n"},
           {"menu_add_item \"\" m menu {More}", "success\n"},
           {"menu_add_item m r ring {Ring} -strings \"a\tb\"", "success\n"},
           {"menu_set_item \"\" r -bogus 2", "huh? Unknown option: \"-bogus\"\nhuh? Found non-option: \"2\"\nsuccess\n"},
           {"menu_set_item \"m\" \"r\" -value 1", "success\n"},
           {"menu_del_item m nope", "huh? Cannot find item\n"},
           {"menu_goto m", "menuevent enter m\nsuccess\n"},
           {"menu_set_main \"\"", "success\n"},
           {"backlight on", "success\n"},
           {"backlight purple", "huh? Usage: backlight {on|off|toggle|blink|flash}\n"},
           {"output 5", "success\n"},
           {"output off", "success\n"},
           {"output lots", "huh? invalid parameter...\n"},
           {"sleep 1", "sleeping 1 seconds\nhuh? ignored (not fully implemented)\n"},
           {"test_func a \"b c\"", "test_func_func:  0 -> test_func\ntest_func_func:  1 -> a\ntest_func_func:  2 -> b c\n"},
           {"widget_set s1 str 1 1 \"unterminated", "huh? Could not parse command\n"},
           {"screen_del s1", "success\n"},
           {"bye", "menuevent leave m\n"},
       }) {
    EXPECT_EQ(send(e.line), e.reply) << e.line;
  }
}

// Blanks, tabs and a carriage return separate arguments; quotes and braces keep blanks together,
// and an empty pair of quotes gives an empty argument. Inside braces a quote is an ordinary
// character. A backslash makes a quote literal, turns t into a tab and simply disappears before q.
TEST_F(LcdProtocol, SplitsLinesLikeTheClientsQuote) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  for (const Case& c : std::vector<Case>{
           {"a  b\tc\r", {"a", "b", "c"}},
           {"widget_set C one 1 2 {Usr  Nice }", {"widget_set", "C", "one", "1", "2", "Usr  Nice "}},
           {"menu_set_item \"\" r", {"menu_set_item", "", "r"}},
           {"x \"say \\\"hi\\\"\" {a\"b}", {"x", "say \"hi\"", "a\"b"}},
           {"x a\\tb \\q", {"x", "a\tb", "q"}},
       }) {
    std::vector<std::string> args;
    ASSERT_TRUE(lcdproc_tokenize(c.line, args)) << c.line;
    EXPECT_EQ(args, c.args) << c.line;
  }
  std::vector<std::string> args;
  EXPECT_FALSE(lcdproc_tokenize("x {open", args));
  EXPECT_FALSE(lcdproc_tokenize("x end\\", args));
  // The limit is 39 arguments: noop and 38 times a make 39 and pass, one more makes 40 and fails.
  std::string many = "noop";
  for (int i = 0; i < 38; ++i) many += " a";
  EXPECT_TRUE(lcdproc_tokenize(many, args));
  EXPECT_FALSE(lcdproc_tokenize(many + " a", args));
}

// The screen and widget limits are first filled with successes and then exceeded by one, so an
// error of one in either direction shows. Excess items are refused, while oversized values are cut
// down and accepted.
TEST_F(LcdProtocol, BoundsWhatOneClientHolds) {
  send("hello");
  for (std::size_t i = 0; i < kLcdMaxScreens; ++i) ASSERT_EQ(send("screen_add s" + std::to_string(i)), "success\n");
  EXPECT_EQ(send("screen_add one_more"), "huh? Too many screens\n");
  // The client already holds as many screens as it may, so this reply also shows that the id's
  // length is checked before the number of screens.
  EXPECT_EQ(send("screen_add " + std::string(kLcdMaxId + 1, 'x')), "huh? Invalid screen id\n");
  for (std::size_t i = 0; i < kLcdMaxWidgets; ++i)
    ASSERT_EQ(send("widget_add s0 w" + std::to_string(i) + " string"), "success\n");
  EXPECT_EQ(send("widget_add s0 one_more string"), "huh? Too many widgets\n");
  // The first number is about 1e20, more than 64 bits hold. It must end at the largest coordinate
  // instead of wrapping to something small or negative.
  EXPECT_EQ(send("widget_set s0 w0 99999999999999999999 1 " + std::string(5000, 'y')), "success\n");
  const LcdWidget& w = client_->screens[0]->widgets[0];
  EXPECT_EQ(w.x, kLcdMaxCoordinate);
  EXPECT_EQ(w.text.size(), kLcdMaxText);
  // A screen far larger than the display still renders at the display's size.
  EXPECT_EQ(lcdproc_render(state_, *client_->screens[0], 4, 20, -1).size(), 80u);
}

// A reserved key is refused even to the client that holds it, and Up, once the other client has
// it, can no longer be made exclusive. A refusal costs only that key: the rest of the line is
// still worked through and the reply ends in success.
TEST_F(LcdProtocol, ExclusiveKeysAreRefusedToOthers) {
  LcdClient* other = lcdproc_client_add(state_);
  send("hello");
  send("hello", other);
  EXPECT_EQ(send("client_add_key -exclusively Enter"), "success\n");
  EXPECT_EQ(send("client_add_key -bogus Enter"), "huh? Invalid option: -bogus\nhuh? Could not reserve key \"Enter\"\nsuccess\n");
  EXPECT_EQ(send("client_add_key Enter Up", other), "huh? Could not reserve key \"Enter\"\nsuccess\n");
  EXPECT_EQ(send("client_add_key -exclusively Up"), "huh? Could not reserve key \"Up\"\nsuccess\n");
}

// Runs frames and collects the events of both clients with the frame number.
class LcdRotation : public LcdProtocol {
 protected:
  // The base part runs first because it makes client_. A screen without a -duration of its own
  // stays for default_duration frames, at 8 frames a second.
  void SetUp() override {
    LcdProtocol::SetUp();
    b_ = lcdproc_client_add(state_);
    state_.default_duration = 16;  // 2 s
    send("hello");
    send("hello", b_);
  }
  // Frame numbers start at 0 in each call, while the rotation carries on from where the last call
  // left it.
  std::string run(int frames) {
    std::string log;
    for (int i = 0; i < frames; ++i) {
      lcdproc_frame(state_);
      for (LcdClient* c : {client_, b_}) {
        // Cuts the buffer at newlines, so ignore a1 and listen a2 from one frame become two
        // entries with the same number.
        for (std::size_t start = 0, end; (end = c->out.find('\n', start)) != std::string::npos; start = end + 1)
          log += std::to_string(i) + (c == client_ ? " A " : " B ") + c->out.substr(start, end + 1 - start);
        c->out.clear();
      }
    }
    return log;
  }
  LcdClient* b_ = nullptr;
};

// The layout is on the display from the start and sends no event, so the first one is a1 at frame
// 15. Then the durations add up: 15 + 8 = 23, 23 + 16 = 39, 39 + 16 = 55. When the turn passes
// between clients, both are told in the same frame.
TEST_F(LcdRotation, InfoScreensTakeTurnsWithTheLayout) {
  send("screen_add a1");
  send("screen_set a1 -duration 8");
  send("screen_add a2");
  send("screen_add b1", b_);
  // The layout shows first (2 s), then a1 (1 s), a2 (2 s), b1 (2 s), the layout.
  EXPECT_EQ(run(60), "15 A listen a1\n"
                     "23 A ignore a1\n23 A listen a2\n"
                     "39 A ignore a2\n39 B listen b1\n"
                     "55 B ignore b1\n");
  EXPECT_EQ(state_.current, nullptr);
}

// A foreground screen does not wait for the layout's turn to end, so b1 appears in frame 0. Later
// switches fall at 16, 24, 40 and 48, from durations of 16 and 8.
TEST_F(LcdRotation, HigherClassesWinAndAlertsDoNotRotate) {
  send("screen_add a1");
  send("screen_add b1", b_);
  send("screen_set b1 -priority foreground", b_);
  send("screen_add b2", b_);
  send("screen_set b2 -priority foreground -duration 8", b_);
  // Only b1 (2 s) and b2 (1 s) alternate; a1 and the layout wait.
  EXPECT_EQ(run(50), "0 B listen b1\n16 B ignore b1\n16 B listen b2\n24 B ignore b2\n24 B listen b1\n"
                     "40 B ignore b1\n40 B listen b2\n48 B ignore b2\n48 B listen b1\n");
  send("screen_set b2 -priority alert", b_);
  EXPECT_EQ(run(1), "0 B ignore b1\n0 B listen b2\n");
  EXPECT_EQ(run(100), "");  // an alert stays
  // The client goes: its screens go with it, the next class shows.
  lcdproc_client_remove(state_, b_);
  // run() reads b_ in each frame, so the pointer to the removed client has to be replaced before
  // the next call.
  b_ = lcdproc_client_add(state_);
  EXPECT_EQ(run(1), "");
  EXPECT_EQ(state_.current, nullptr);  // the layout's turn comes first
}

// The timeout counts frames on the display: shown in frame 0, a3 goes in frame 16, which is the
// last of the 17 run.
TEST_F(LcdRotation, TimeoutDeletesAndHiddenLeaves) {
  send("screen_add a3");
  send("screen_set a3 -priority foreground -timeout 16");
  EXPECT_EQ(run(17), "0 A listen a3\n16 A ignore a3\n");
  EXPECT_EQ(lcdproc_find_screen(client_, "a3"), nullptr);
  send("screen_add a4");
  send("screen_set a4 -priority foreground");
  run(1);
  send("screen_set a4 -priority hidden");
  EXPECT_EQ(run(1), "0 A ignore a4\n");
  // Deleting the screen on the display says so before the reply.
  send("screen_set a4 -priority alert");
  // a4 must be on the display for the ignore below. For a screen that is not shown, screen_del
  // answers success alone.
  run(1);
  EXPECT_EQ(send("screen_del a4"), "ignore a4\nsuccess\n");
}

// 40 frames are more than two turns of 16, long enough for bg to appear if it took part in the
// rotation.
TEST_F(LcdRotation, BackgroundShowsOnlyWithoutTheLayout) {
  send("screen_add bg");
  send("screen_set bg -priority background");
  EXPECT_EQ(run(40), "");
  state_.layout_priority = kLcdBackground;  // the layout is a background too: it stays first
  EXPECT_EQ(run(40), "");
  state_.layout_exists = false;
  EXPECT_EQ(run(1), "0 A listen bg\n");
}

// A key asked for with key_add is reported with its screen's id, one from client_add_key without.
// The result tells whether some client took the key.
TEST_F(LcdRotation, KeysGoToTheClientThatAskedForThem) {
  send("client_add_key Up");
  send("client_add_key -exclusively Escape", b_);
  send("screen_add b1", b_);
  send("screen_set b1 -priority foreground", b_);
  send("key_add b1 Enter", b_);
  run(1);
  b_->out.clear();
  EXPECT_TRUE(lcdproc_key(state_, "Enter"));
  EXPECT_EQ(b_->out, "key Enter b1\n");
  EXPECT_TRUE(lcdproc_key(state_, "Up"));
  EXPECT_EQ(client_->out, "key Up\n");
  EXPECT_TRUE(lcdproc_key(state_, "Escape"));
  // Both events are here because this test reads out directly, without send() to empty it.
  EXPECT_EQ(b_->out, "key Enter b1\nkey Escape\n");
  EXPECT_FALSE(lcdproc_key(state_, "Down"));  // nobody asked: the layout's keypad widgets get it
}

// The rendered screen is one string without line breaks: row r starts at 20 * (r - 1), while
// widget positions count from 1.
TEST_F(LcdProtocol, RendersTheWidgetsOfAScreen) {
  session();
  send("widget_set s1 t Load");
  send("widget_set s1 str 1 2 {Hello}");
  send("widget_set s1 bar 1 3 25");  // 25 pixels of 5: five cells
  send("widget_set s1 ic 17 4 ARROW_UP");
  send("widget_add s1 str2 string");
  send("widget_set s1 str2 18 4 {cut off}");
  std::string cells = lcdproc_render(state_, *client_->screens[0], 4, 20, 0xff);
  EXPECT_EQ(cells.substr(0, 20), "## Load ############");
  EXPECT_EQ(cells.substr(20, 20), "Hello               ");
  EXPECT_EQ(cells.substr(40, 20), std::string(5, '\xff') + std::string(15, ' '));
  // The arrow is in column 17, and of the text at 18 three characters fit; the rest is cut, not
  // wrapped.
  EXPECT_EQ(cells.substr(60, 20), "                ^cut");
  // Big digits for a clock: 1, a colon, 2 in the lower three rows.
  send("widget_set s1 t {}");
  // The old widgets go first because they would share rows with the digits. A digit is three
  // columns wide and the colon, number 10, is one: the 1 fills columns 1 to 3, the colon 4, and
  // the 2 columns 5 to 7.
  for (const char* line : {"widget_del s1 str", "widget_del s1 str2", "widget_del s1 bar", "widget_del s1 ic",
                           "widget_add s1 n2 num", "widget_add s1 colon num", "widget_set s1 num 1 1",
                           "widget_set s1 colon 4 10", "widget_set s1 n2 5 2"})
    send(line);
  cells = lcdproc_render(state_, *client_->screens[0], 4, 20, -1);
  EXPECT_EQ(cells.substr(20, 8), "     _  ");
  EXPECT_EQ(cells.substr(40, 8), "  |. _| ");
  EXPECT_EQ(cells.substr(60, 8), "  |.|_  ");
}

}  // namespace
