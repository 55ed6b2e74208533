// Panel files: what a panel author writes is read into boxes, and every
// mistake is named with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/formats/panel_file.h"
#include "host/formats/panel_layout.h"

namespace {

using gaugehost::PanelError;
using gaugehost::parse_panel;

// The text mixes LF and CRLF endings, a blank line, both comment styles, spaces round '=' and a
// key in another case, so one small panel shows that none of these reaches the values.
TEST(PanelFile, ReadsAWindowOfGauges) {
  const auto panel = parse_panel(
      "; two gauges\n"
      "[Window00]\r\n"
      "size_mm=640, 480\n"
      "\n"
      "background_color=16,32,48   // dark blue\n"
      "gauge00=wayhelm!wayhelm, 10, 10, 250, 218\n"
      "Gauge01 = merrowdial!merrowdial,270,-5,200\n",
      "cockpit.ini");
  EXPECT_EQ(panel.window, "Window00");
  // ASSERT rather than EXPECT, because the next lines dereference the optional and that is
  // undefined when it is empty. The same holds for the background and for the count of gauges
  // before they are indexed.
  ASSERT_TRUE(panel.size.has_value());
  EXPECT_EQ(panel.size->width, 640);
  EXPECT_EQ(panel.size->height, 480);
  ASSERT_TRUE(panel.background.has_value());
  EXPECT_EQ(panel.background->r, 16);
  EXPECT_EQ(panel.background->g, 32);
  EXPECT_EQ(panel.background->b, 48);
  ASSERT_EQ(panel.gauges.size(), 2u);
  const auto& first = panel.gauges[0];
  EXPECT_EQ(first.module, "wayhelm");
  EXPECT_EQ(first.gauge, "wayhelm");
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 10);
  EXPECT_EQ(first.width, 250);
  EXPECT_EQ(first.height, 218);
  EXPECT_EQ(first.line, 6);
  const auto& second = panel.gauges[1];
  EXPECT_EQ(second.module, "merrowdial");
  // A gauge may start above or left of the window, so a negative position is an ordinary value.
  // Sizes, in contrast, start at 1.
  EXPECT_EQ(second.y, -5);
  EXPECT_EQ(second.width, 200);
  // The field that was left out stays empty instead of becoming 0, so the layout can tell "work it
  // out" from a given height.
  EXPECT_FALSE(second.height.has_value());
  EXPECT_EQ(second.line, 7);
}

// A panel as authors write them: titles, several windows, a bitmap, keys in
// any case, comments, CRLF, and keys and sections the host has no use for.
TEST(PanelFile, ReadsEveryWindowOfAnAuthorsPanel) {
  const auto file = gaugehost::parse_panel_file(
      "// made by hand\r\n"
      "[Version]\r\nmajor=1\r\n"
      "[Window Titles]\r\nWindow00=Main Panel ; the big one\r\nwindow01=Radios\r\n\r\n"
      "[WINDOW00]\r\nFILE=panel.bmp\r\nSize_MM=640\r\nposition=7\r\nvisible=1\r\nident=MAIN_PANEL\r\n"
      "zoom_factor=2 // unknown: passed over\r\n"
      "gauge00=wayhelm!wayhelm, 10, 10, 250, 218\r\n"
      "gauge01=rockets!string, 300, 20\r\n"
      "[Window01]\r\nsize_mm=300,120\r\nvisible=0\r\nposition=10,20\r\n"
      "gauge00=ostrevane!Radio_Compass_Gauge,0,0,120\r\n"
      "[Window02]\r\nvisible=maybe\r\nposition=left\r\n",
      "cockpit.cfg");
  // [Version] and [Window Titles] make no window. [Window02] has no gauges and is still listed,
  // since whether a window can be shown is left to choose_window.
  ASSERT_EQ(file.windows.size(), 3u);
  const auto& main = file.windows[0];
  EXPECT_EQ(main.number, 0);
  // The title comes from another section and is joined to the window by its number, whatever the
  // case of either key. The comment after ';' and the space before it are cut off.
  EXPECT_EQ(main.title, "Main Panel");
  EXPECT_EQ(main.file, "panel.bmp");
  ASSERT_TRUE(main.size.has_value());
  EXPECT_EQ(main.size->width, 640);
  EXPECT_FALSE(main.size->height.has_value());
  // position takes one number or two, here 7 and below 10,20, so it is kept as a list whose length
  // tells the two forms apart.
  EXPECT_EQ(main.position, std::vector<int>{7});
  EXPECT_TRUE(main.visible);
  EXPECT_EQ(main.ident, "MAIN_PANEL");
  ASSERT_EQ(main.gauges.size(), 2u);
  EXPECT_EQ(main.gauges[1].module, "rockets");
  EXPECT_FALSE(main.gauges[1].width.has_value()) << "without a width the gauge keeps its own size";
  const auto& radios = file.windows[1];
  EXPECT_EQ(radios.title, "Radios");
  EXPECT_FALSE(radios.visible);
  EXPECT_EQ(radios.position, (std::vector<int>{10, 20}));
  EXPECT_EQ(radios.size->height, 120);
  EXPECT_EQ(radios.gauges[0].gauge, "Radio_Compass_Gauge");
  // Values it cannot take are passed over, each named with its line.
  EXPECT_TRUE(file.windows[2].visible);
  // A refused value leaves the field as if its key were absent: no position, and a window that is
  // visible.
  EXPECT_TRUE(file.windows[2].position.empty());
  // Exactly two: the unknown zoom_factor and the unused sections leave no note, while a known key
  // with a value that can't be used does.
  ASSERT_EQ(file.notes.size(), 2u);
  EXPECT_NE(file.notes[0].find("cockpit.cfg:23: visible 'maybe'"), std::string::npos) << file.notes[0];
  EXPECT_NE(file.notes[1].find("cockpit.cfg:24: position 'left'"), std::string::npos) << file.notes[1];

  // Choosing a window: by number, or the first with gauges.
  EXPECT_EQ(gaugehost::choose_window(file, "cockpit.cfg", 1).title, "Radios");
  // No number was asked for, so the first window with gauges is taken, which is number 0 here. It
  // isn't the same as asking for window 0.
  EXPECT_EQ(gaugehost::choose_window(file, "cockpit.cfg", std::nullopt).number, 0);
  EXPECT_THROW(gaugehost::choose_window(file, "cockpit.cfg", 5), PanelError);
  // Window 5 above does not exist, while window 2 exists without gauges. Both are errors, so a
  // caller that gets a window back has something to show.
  EXPECT_THROW(gaugehost::choose_window(file, "cockpit.cfg", 2), PanelError) << "window 2 shows nothing";
}

// The window's bitmap is a file beside the panel file, never elsewhere.
TEST(PanelFile, TheWindowBitmapStaysBesideThePanelFile) {
  using gaugehost::window_bitmap_path;
  // Compared as paths: Windows joins them with its own separator.
  EXPECT_EQ(std::filesystem::path(window_bitmap_path("panels/cockpit.cfg", "main.bmp")),
            std::filesystem::path("panels/main.bmp"));
  // The backslash and drive forms are listed because std::filesystem takes them for plain
  // characters outside Windows, so the refusal can't rest on how the platform splits a path.
  // "sub/main.bmp" stays below the folder and is refused as well: the name must be a bare file
  // name. An empty name would lead to the folder itself.
  for (const char* hostile :
       {"../secret.bmp", "/etc/passwd", "sub/main.bmp", "..\\x.bmp", "C:x.bmp", "..", ""})
    EXPECT_THROW(window_bitmap_path("panels/cockpit.cfg", hostile), gaugehost::HostError) << hostile;
}

// A single digit and a small letter in [window1] make a window as well as [Window00] does.
TEST(PanelFile, OptionalKeysMayBeLeftOut) {
  const auto panel = parse_panel("[window1]\ngauge00=rockets!string,0,0,60\n", "p.ini");
  EXPECT_FALSE(panel.size.has_value());
  EXPECT_FALSE(panel.background.has_value());
  ASSERT_EQ(panel.gauges.size(), 1u);
  EXPECT_EQ(panel.gauges[0].gauge, "string");
}

// Each bound at the last value taken, read as written.
TEST(PanelFile, EachBoundAtItsLastValue) {
  // Windows and gauges are written out of numeric order, 9999 before 0, so the checks below also
  // show that both lists keep the order of the file.
  const auto file = gaugehost::parse_panel_file(
      "[Window9999]\nsize_mm=16384,16384\nbackground_color=255,255,255\n"
      "gauge9999=a!b,-16384,16384,16384,16384\n"
      "gauge0=a!b,16384,-16384,1,1\n"
      "gauge1=a!b,+0,-0\n"
      "[Window0]\nsize_mm=1,1\nbackground_color=0,0,0\ngauge00=a!b , 0 , 0 , 1\n",
      "edges.ini");
  ASSERT_EQ(file.windows.size(), 2u);
  const auto& last = file.windows[0];
  EXPECT_EQ(last.number, 9999);
  EXPECT_EQ(last.size->width, 16384);
  EXPECT_EQ(last.size->height, 16384);
  EXPECT_EQ(last.background->r, 255);
  EXPECT_EQ(last.background->g, 255);
  EXPECT_EQ(last.background->b, 255);
  ASSERT_EQ(last.gauges.size(), 3u);
  // The key is kept as written: gauge0 isn't padded to gauge00, so a message can quote what the
  // author typed.
  EXPECT_EQ(last.gauges[0].key, "gauge9999");
  EXPECT_EQ(last.gauges[0].x, -16384);
  EXPECT_EQ(last.gauges[0].y, 16384);
  EXPECT_EQ(last.gauges[0].width, 16384);
  EXPECT_EQ(last.gauges[0].height, 16384);
  EXPECT_EQ(last.gauges[1].key, "gauge0");
  EXPECT_EQ(last.gauges[1].x, 16384);
  EXPECT_EQ(last.gauges[1].y, -16384);
  EXPECT_EQ(last.gauges[1].width, 1);
  EXPECT_EQ(last.gauges[1].height, 1);
  // "+0" is a number with its sign, and "-0" after it is plain zero.
  EXPECT_EQ(last.gauges[2].x, 0);
  EXPECT_FALSE(last.gauges[2].width.has_value());
  const auto& first = file.windows[1];
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(first.size->width, 1);
  EXPECT_EQ(first.size->height, 1);
  EXPECT_EQ(first.background->r, 0);
  ASSERT_EQ(first.gauges.size(), 1u);
  // The spaces before each comma in "a!b , 0 , 0 , 1" belong to no field, so the gauge is "b" and
  // not "b ".
  EXPECT_EQ(first.gauges[0].module, "a");
  EXPECT_EQ(first.gauges[0].gauge, "b");
  EXPECT_EQ(first.gauges[0].width, 1);
  // A value at its bound is taken without a remark. A note here would mean that something was
  // passed over or changed.
  EXPECT_TRUE(file.notes.empty());
}

// One panel text that must be refused, the line the error must carry, counted from 1, and a part
// of the message that must appear.
struct ErrorCase {
  const char* text;
  int line;
  const char* says;
};

// Unlike a bad visible or position, which only leaves a note, each mistake here stops the parse
// with a PanelError.
TEST(PanelFile, MistakesAreNamedWithTheirLine) {
  // The line is where the mistake stands: for a repeated key or window the second one, for a
  // window without gauges its header, and for a text without any window its last line, or 1 when
  // it is empty. Repeats are found whatever their case, so GAUGE00 and gauge00 clash. A number too
  // large for an int, such as 2147483648, is a bad number and not one out of range. Many texts
  // with a bad value also lack gauges; the bad value is the one reported.
  const ErrorCase cases[] = {
      {"[Window00]\ngauge00=wayhelm, 10, 10, 250\n", 2, "lacks the '!'"},
      {"[Window00]\n\ngauge00=wayhelm!, 10, 10, 250\n", 3, "needs both a module and a gauge name"},
      {"[Window00]\ngauge00=!wayhelm, 10, 10, 250\n", 2, "needs both a module and a gauge name"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, ten, 10, 250\n", 2, "bad number 'ten' for the x position"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10.5, 250\n", 2, "bad number '10.5' for the y position"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 0\n", 2, "width 0 is out of range"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 250, -3\n", 2, "height -3 is out of range"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 99999999999\n", 2,
       "bad number '99999999999' for the width"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10\n", 2, "expected MODULE!GAUGE, X, Y[, WIDTH[, HEIGHT]]"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 1, 2, 3, 4, 5\n", 2, "expected MODULE!GAUGE"},
      {"[Window00]\nsize_mm=640,480,3\ngauge00=a!b,0,0,1\n", 2, "size_mm wants WIDTH[,HEIGHT]"},
      {"[Window00]\nsize_mm=640,x\ngauge00=a!b,0,0,1\n", 2, "bad number 'x' for the window height"},
      {"[Window00]\nsize_mm=0\ngauge00=a!b,0,0,1\n", 2, "window width 0 is out of range"},
      {"[Window00]\nbackground_color=1,2,300\ngauge00=a!b,0,0,1\n", 2, "blue 300 is out of range"},
      {"[Window00]\nGAUGE00=a!b,0,0,1\nfile=x.bmp\ngauge00=a!b,5,0,1\n", 4, "'gauge00' is given twice"},
      {"[Window00]\ngauge00=a!b,0,0,1\n[window00]\n", 3, "window [window00] is given twice"},
      {"[Window00]\ngauge00=a!b,0,0,1\ngauge00=a!b,5,0,1\n", 3, "'gauge00' is given twice"},
      {"gauge00 a!b,0,0,1\n[Window00]\n", 1, "expected a [WindowNN] section"},
      {"gauge00=a!b,0,0,1\n[Window00]\n", 1, "outside any [WindowNN] section"},
      {"[Views]\ngauge00=a!b,0,0,1\n", 2, "no [WindowNN] section"},
      {"[Window00\n", 1, "lacks its closing ']'"},
      {"[Window00]\nfile=\n[Window01]\nsize_mm=9\n", 1, "[Window00] has no gauges"},
      // No gauges: named at the window that lacks them.
      {"; empty\n[Window00]\nsize_mm=10,10\n", 2, "has no gauges"},
      // Each bound at the first value refused: 16384 units each way, colours
      // to 255, 3 to 5 fields of a gauge, at most four digits of a number.
      {"[Window00]\nsize_mm=16385\n", 2, "the window width 16385 is out of range (1 to 16384)"},
      {"[Window00]\nsize_mm=16384,16385\n", 2, "the window height 16385 is out of range (1 to 16384)"},
      {"[Window00]\nsize_mm=1,0\n", 2, "the window height 0 is out of range (1 to 16384)"},
      {"[Window00]\ngauge00=a!b,-16385,0\n", 2, "the x position -16385 is out of range (-16384 to 16384)"},
      {"[Window00]\ngauge00=a!b,16385,0\n", 2, "the x position 16385 is out of range (-16384 to 16384)"},
      {"[Window00]\ngauge00=a!b,0,-16385\n", 2, "the y position -16385 is out of range (-16384 to 16384)"},
      {"[Window00]\ngauge00=a!b,0,16385\n", 2, "the y position 16385 is out of range (-16384 to 16384)"},
      {"[Window00]\ngauge00=a!b,0,0,16385\n", 2, "the width 16385 is out of range (1 to 16384)"},
      {"[Window00]\ngauge00=a!b,0,0,1,16385\n", 2, "the height 16385 is out of range (1 to 16384)"},
      {"[Window00]\ngauge00=a!b,0,0,1,0\n", 2, "the height 0 is out of range (1 to 16384)"},
      {"[Window00]\nbackground_color=-1,0,0\n", 2, "the red -1 is out of range (0 to 255)"},
      {"[Window00]\nbackground_color=0,256,0\n", 2, "the green 256 is out of range (0 to 255)"},
      {"[Window00]\nbackground_color=0,0,256\n", 2, "the blue 256 is out of range (0 to 255)"},
      {"[Window00]\nbackground_color=0,0\n", 2, "background_color wants R,G,B, not '0,0'"},
      {"[Window00]\nbackground_color=0,0,0,0\n", 2, "background_color wants R,G,B, not '0,0,0,0'"},
      {"[Window00]\nsize_mm=\n", 2, "bad number '' for the window width"},
      {"[Window00]\ngauge00=a!b,0\n", 2,
       "gauge00: expected MODULE!GAUGE, X, Y[, WIDTH[, HEIGHT]], not 'a!b,0'"},
      {"[Window00]\ngauge00=a!b,0,0,1,1,1\n", 2,
       "gauge00: expected MODULE!GAUGE, X, Y[, WIDTH[, HEIGHT]], not 'a!b,0,0,1,1,1'"},
      {"[Window00]\ngauge00=a!b,2147483648,0\n", 2, "bad number '2147483648' for the x position"},
      // A fifth digit makes no window, and no gauge: passed over.
      {"[Window10000]\ngauge00=a!b,0,0\n", 2, "no [WindowNN] section"},
      {"[Window00]\ngauge10000=a!b,0,0\n", 1, "[Window00] has no gauges"},
      {"[Window]\ngauge00=a!b,0,0\n", 2, "no [WindowNN] section"},
      {"[Window00]\ngauge=a!b,0,0\n", 1, "[Window00] has no gauges"},
      {"[]\ngauge00=a!b,0,0\n", 2, "no [WindowNN] section"},
      {"[\n", 1, "section header '[' lacks its closing ']'"},
      {"; nothing here\n", 1, "no [WindowNN] section"},
      {"", 1, "no [WindowNN] section"},
  };
  for (const ErrorCase& c : cases) {
    try {
      parse_panel(c.text, "cockpit.ini");
      // A text that parses is a failure of its own, recorded without leaving the loop, so one run
      // shows each case that goes wrong.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const PanelError& error) {
      // The line is checked twice, as a number for callers and inside the message for people. In
      // the message it is matched with the colon and space after it, so a wanted 2 is not
      // satisfied by 23.
      EXPECT_EQ(error.line(), c.line) << c.text;
      const std::string message = error.what();
      EXPECT_NE(message.find("cockpit.ini:" + std::to_string(c.line) + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

// The one layout rule of a window: a gauge at its picture's size, or its
// proportions with a width alone, and the window as its bitmap, its gauges
// or its size_mm says.
TEST(PanelLayout, BoxesAndWindowsAreSizedByOneRule) {
  using gaugehost::LayoutBox;
  using gaugehost::LayoutSize;
  using gaugehost::PanelSize;
  // A gauge's optional size, the size of its picture and the box that must come out. `what` labels
  // the failure.
  struct BoxCase {
    const char* what;
    std::optional<int> width, height;
    LayoutSize picture;
    int want_width, want_height;
  };
  // With a width alone, the height is width * picture height / picture width, rounded to the
  // nearest with halves going up: 101 * 100 / 200 = 50.5 gives 51, and 99 gives 49.5 and so 50.
  // For 1 * 100 / 400 = 0.25 rounding gives 0, which is raised to 1.
  const BoxCase boxes[] = {
      {"its picture's size", std::nullopt, std::nullopt, {200, 100}, 200, 100},
      {"a width keeps the proportions", 101, std::nullopt, {200, 100}, 101, 51},
      {"a width rounds to the nearest", 99, std::nullopt, {200, 100}, 99, 50},
      {"never less than 1 high", 1, std::nullopt, {400, 100}, 1, 1},
      {"both as given", 30, 70, {200, 100}, 30, 70},
  };
  for (const BoxCase& c : boxes) {
    // The position 5, 6 is the same in each case, since sizing a box must not move it.
    const LayoutBox box = gaugehost::gauge_box(5, 6, c.width, c.height, c.picture);
    EXPECT_EQ(box.x, 5) << c.what;
    EXPECT_EQ(box.y, 6) << c.what;
    EXPECT_EQ(box.width, c.want_width) << c.what;
    EXPECT_EQ(box.height, c.want_height) << c.what;
  }
  // These reach to x = max(10 + 100, 50 + 20) = 110 and y = max(10 + 50, 40 + 100) = 140. The
  // reach is measured from the window's corner, not from the leftmost gauge.
  const std::vector<LayoutBox> gauges{{10, 10, 100, 50}, {50, 40, 20, 100}};
  struct WindowCase {
    const char* what;
    // Empty when the panel gives no size_mm at all. When there is one, its height may still be
    // empty.
    std::optional<PanelSize> size;
    std::optional<LayoutSize> bitmap;
    std::vector<LayoutBox> boxes;
    // Space added beyond the gauges, and only where the gauges decide the size: 110 by 140 with 16
    // becomes 126 by 156, while a bitmap of 64 by 32 stays as it is.
    int room;
    int want_width, want_height;
  };
  // size_mm goes before the bitmap, and the bitmap before the gauges. A width alone takes its
  // proportions from whichever of the two would have decided: 100 * 32 / 64 = 50 by the bitmap, 55
  // * 140 / 110 = 70 by the gauges. With nothing to go by the window is 1 by 1, never 0.
  const WindowCase windows[] = {
      {"nothing in it", std::nullopt, std::nullopt, {}, 0, 1, 1},
      {"as far as its gauges reach", std::nullopt, std::nullopt, gauges, 0, 110, 140},
      {"with room beyond them", std::nullopt, std::nullopt, gauges, 16, 126, 156},
      {"its bitmap's size, whatever its gauges", std::nullopt, LayoutSize{64, 32}, gauges, 16, 64, 32},
      {"size_mm in full", PanelSize{300, 200}, LayoutSize{64, 32}, gauges, 0, 300, 200},
      {"a width alone keeps the bitmap's proportions",
       PanelSize{100, std::nullopt},
       LayoutSize{64, 32},
       {},
       0,
       100,
       50},
      {"a width alone keeps the gauges' proportions", PanelSize{55, std::nullopt}, std::nullopt, gauges, 0,
       55, 70},
  };
  for (const WindowCase& c : windows) {
    const LayoutSize size = gaugehost::window_size(c.size, c.bitmap, c.boxes, c.room);
    EXPECT_EQ(size.width, c.want_width) << c.what;
    EXPECT_EQ(size.height, c.want_height) << c.what;
  }
}

}  // namespace
