// What a worker says is read strictly: a module we do not trust runs in the
// worker, so every answer out of range or out of shape fails that gauge
// only, and never reaches the page's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/serve/json.h"
#include "host/serve/worker_protocol.h"

namespace {

using namespace gaugehost::serve;

// The size argument is pasted right after the width's colon, so it has to bring the height as
// well: 2,"height":2 gives a width of 2 and a height of 2. What is given as rest lands just before
// the closing brace, which lets a case add a second width. The other fields are acceptable ones,
// so a refusal comes from what the caller passed.
std::string frame_json(const std::string& size, const std::string& changed, const std::string& rest = "") {
  return "{\"width\":" + size + ",\"changed\":" + changed +
         ",\"texts\":[\"12\"],\"tokens\":[{\"token\":359,\"read_by\":[\"string\"]}],\"events\":[],"
         "\"problems\":[],\"area\":null,\"update_ms\":0.5,\"draw_ms\":1.5" +
         rest + "}";
}

// The JSON and the pixels travel apart: encode_frame gives the text alone, and the same pixel
// bytes are handed to decode_frame beside it. The values are picked so that a careless coding
// would change them.
TEST(ServeProtocol, AFrameReadBackIsTheFrameSent) {
  FrameReport sent;
  sent.width = 60;
  sent.height = 30;
  sent.changed = {4, 5, 2, 3};
  // The changed box is 2 wide and 3 high at 4 bytes a pixel, so 24 bytes fill it. The picture's
  // own 60 by 30 plays no part in the length.
  sent.pixels = std::string(2 * 3 * 4, '\x7f');
  // The second text holds a control byte, a byte that is not valid UTF-8, a quote and a backslash.
  // They come back only if the writer escapes them and the reader turns the escapes into the same
  // single bytes.
  sent.texts = {"07", std::string("\x01\xff\"\\", 4)};
  sent.tokens[359] = {"string", "lookup_var"};
  // The id needs more than 16 bits and the value is the largest of 32, so narrowing either one, or
  // reading it as signed, would lose it.
  sent.events = {{0x10000, 0xFFFFFFFFu, true}};
  sent.problems = {"buffer overrun"};
  sent.area = 3;
  std::string why;
  const auto read = decode_frame(encode_frame(sent), sent.pixels, why);
  // The assertion ends the test on a refusal, before the empty result is dereferenced below, and
  // prints the reason decode_frame left in why.
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->width, 60);
  EXPECT_EQ(read->changed.x, 4);
  EXPECT_EQ(read->changed.height, 3);
  EXPECT_EQ(read->texts, sent.texts);
  EXPECT_EQ(read->tokens, sent.tokens);
  ASSERT_EQ(read->events.size(), 1u);
  EXPECT_EQ(read->events[0].value, 0xFFFFFFFFu);
  EXPECT_EQ(read->area, std::optional<size_t>(3));
  EXPECT_EQ(read->problems, sent.problems);
}

// These cases ask only that a frame is refused and that some reason is given. The exact words and
// the last value taken are held by EachBoundOfAFrameAtItsEdge.
TEST(ServeProtocol, RefusesAFrameOutOfRangeOrOutOfShape) {
  struct Case {
    const char* what;
    std::string json;
    size_t data;
  };
  // Forty lists inside one another go well past the 16 levels that read_json takes by default.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // The last number is how many pixel bytes come with the JSON. A box of [0,0,2,2] wants 2 * 2 * 4
  // = 16, so 15 is refused. The box [1,1,2,2] does come with its 16 bytes, so only its place is
  // wrong: 1 + 2 = 3 passes the width of 2. A size of -1 by -1 has a product of 1, so a test of
  // the area alone would take it, and 16384 by 16384 has sides that are each allowed but too many
  // pixels together.
  const Case cases[] = {
      {"a sound frame, for contrast", frame_json("2,\"height\":2", "[0,0,2,2]"), 16},
      {"a size that wraps round", frame_json("-1,\"height\":-1", "[0,0,0,0]"), 0},
      {"a width of 4 G", frame_json("4294967295,\"height\":1", "[0,0,0,0]"), 0},
      {"beyond 16 M pixels", frame_json("16384,\"height\":16384", "[0,0,0,0]"), 0},
      {"a fractional size", frame_json("2.5,\"height\":2", "[0,0,0,0]"), 0},
      {"a box outside the picture", frame_json("2,\"height\":2", "[1,1,2,2]"), 16},
      {"a box of the wrong shape", frame_json("2,\"height\":2", "[0,0,2]"), 0},
      {"pixels that do not fill the box", frame_json("2,\"height\":2", "[0,0,2,2]"), 15},
      {"pixels beyond the box", frame_json("2,\"height\":2", "[0,0,1,1]"), 8},
      {"a size that is text", frame_json("\"2\",\"height\":2", "[0,0,0,0]"), 0},
      {"a field named twice", frame_json("2,\"height\":2", "[0,0,0,0]", ",\"width\":3"), 0},
      {"a token of 0",
       "{\"width\":1,\"height\":1,\"changed\":[0,0,0,0],\"texts\":[],\"tokens\":[{\"token\":0,\"read_by\":[]}"
       "],"
       "\"events\":[],\"problems\":[],\"area\":null,\"update_ms\":0,\"draw_ms\":0}",
       0},
      {"an event id beyond 32 bits",
       "{\"width\":1,\"height\":1,\"changed\":[0,0,0,0],\"texts\":[],\"tokens\":[],"
       "\"events\":[{\"id\":4294967296,\"value\":0,\"from_module\":true}],"
       "\"problems\":[],\"area\":null,\"update_ms\":0,\"draw_ms\":0}",
       0},
      {"a text that is a number",
       "{\"width\":1,\"height\":1,\"changed\":[0,0,0,0],\"texts\":[12],\"tokens\":[],"
       "\"events\":[],\"problems\":[],\"area\":null,\"update_ms\":0,\"draw_ms\":0}",
       0},
      {"not JSON", "{\"width\":1,", 0},
      {"JSON nested past its bound", "{\"width\":" + deep + "}", 0},
      {"text after the object", frame_json("1,\"height\":1", "[0,0,0,0]") + "x", 0},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto read = decode_frame(c.json, std::string(c.data, '\0'), why);
    // The verdict wanted is read from the case's name: one containing "sound" must be taken, the
    // rest refused. The name of a new refused case must therefore not contain that word.
    const bool sound = std::string(c.what).find("sound") != std::string::npos;
    EXPECT_EQ(read.has_value(), sound) << c.what << ": " << why;
    if (!sound) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
}

// A double is compared here by its sign or its bits where == would not do, since == takes -0.0 for
// 0.0 and finds a NaN unequal to itself.
TEST(ServeProtocol, RequestsCarryValuesExactly) {
  // A signalling NaN with a payload, its bits copied in place and compared as
  // bits: passed as a double through the x87 of a 32-bit build, the test's own
  // code would quieten it.
  const uint64_t payload_nan = 0x7FF4000000000123ull;
  // One value is a negative zero, one a whole number and one a placeholder of 0 whose bits are
  // overwritten on the next line. The last two numbers are the click's x and y, one of them
  // negative to show that the sign is carried.
  WorkerRequest click{RequestKind::click, {{86, -0.0, false}, {1, -7, true}, {71, 0, false}}, -3, 99};
  std::memcpy(&click.values[2].value, &payload_nan, sizeof payload_nan);
  const std::string line = encode_request(click);
  // The encoded request ends in a newline, which is taken off before decoding: decode_request is
  // given the line without its end.
  ASSERT_EQ(line.back(), '\n');
  std::string why;
  const auto read = decode_request(line.substr(0, line.size() - 1), why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->kind, RequestKind::click);
  EXPECT_EQ(read->x, -3);
  EXPECT_EQ(read->y, 99);
  ASSERT_EQ(read->values.size(), 3u);
  // An EXPECT_EQ with 0 would pass even if the minus sign had been dropped on the way.
  EXPECT_TRUE(std::signbit(read->values[0].value));
  EXPECT_EQ(read->values[1].value, -7);
  // The flag has to come back too, because -7 sent as a double would compare equal and still be
  // another kind of value.
  EXPECT_TRUE(read->values[1].whole);
  EXPECT_EQ(std::memcmp(&read->values[2].value, &payload_nan, sizeof payload_nan), 0);

  // In order: an empty line, an unknown word, a click without its y, token 0, an unknown kind of
  // value, too few hex digits, a whole number past 32 bits, a token with no value, and a value
  // with nothing after its last colon.
  for (const char* bad : {"", "draw", "click 1", "frame 0:i:1", "frame 5:x:1", "frame 5:d:123",
                          "frame 5:i:99999999999", "frame 5", "start 5:i:"}) {
    // A fresh string for each line, so that a reason left by an earlier refusal cannot pass for
    // this one's.
    std::string reason;
    EXPECT_FALSE(decode_request(bad, reason)) << bad;
    EXPECT_FALSE(reason.empty()) << bad;
  }
}

// A reply's head is a word, ok or fail, then two lengths: that of the JSON and that of the data
// after it. Both are checked from the head alone, before the bytes they announce are present.
TEST(ServeProtocol, ReplyHeadsAreBounded) {
  EXPECT_TRUE(decode_reply_head("ok 10 20\n"));
  EXPECT_TRUE(decode_reply_head("fail 5 0\n"));
  // The refused heads have one length too few, a negative length, an unknown word, a length too
  // many, a line that is no head at all, and then each length one past its own bound.
  for (const std::string& bad :
       std::vector<std::string>{"ok 10\n", "ok -1 0\n", "yes 1 1\n", "ok 1 1 1\n", "hostile: printing\n",
                                "ok " + std::to_string(MAX_REPLY_JSON + 1) + " 0\n",
                                "ok 0 " + std::to_string(MAX_REPLY_DATA + 1) + "\n"})
    EXPECT_FALSE(decode_reply_head(bad)) << bad;
}

TEST(ServeProtocol, GaugeInfoReadBackAndRefused) {
  // The numbers of the mouse area stand in the order of its JSON fields: child, x, y, width,
  // height, cursor, help, flags, event, function. The event 0x1003B does not fit in 16 bits, where
  // it would become 0x3B, and it is checked below.
  GaugeInfo info{"rockets.gau",
                 "string",
                 {{true, 0, 0, 33, 17, 5, 0xA015, 0x20000000, 0x1003B, false}},
                 {{359, {"string"}}}};
  std::string why;
  const auto read = decode_info(encode_info(info), why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->gauge, "string");
  ASSERT_EQ(read->areas.size(), 1u);
  EXPECT_EQ(read->areas[0].event, 0x1003Bu);
  EXPECT_EQ(read->tokens, info.tokens);
  // Here the gauge's name is a number and the lists are absent; the next line gives a list where
  // an object is wanted. Both are valid JSON, so it is the shape that is refused.
  EXPECT_FALSE(decode_info("{\"module\":\"m\",\"gauge\":7}", why));
  EXPECT_FALSE(decode_info("[]", why));
  std::string many = "{\"module\":\"m\",\"gauge\":\"g\",\"tokens\":[],\"areas\":[";
  // The loop runs up to and including MAX_AREAS, which makes one area more than is allowed. The
  // list and the object are closed only in the call below.
  for (size_t i = 0; i <= MAX_AREAS; ++i)
    many += std::string(i ? "," : "") +
            "{\"child\":true,\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"cursor\":0,\"help\":0,\"flags\":0,"
            "\"event\":0,"
            "\"function\":false}";
  EXPECT_FALSE(decode_info(many + "]}", why));
}

// A frame's JSON from its parts, each as the worker writes it.
struct FrameParts {
  // The defaults make a frame that is taken: 2 by 2 pixels with an empty changed box, which wants
  // 0 bytes of pixels. A case that changes one field is then refused for that field and nothing
  // else.
  std::string width = "2", height = "2", changed = "[0,0,0,0]", texts = "[]", tokens = "[]", events = "[]",
              problems = "[]", area = "null";
  // The parts are pasted in as raw JSON, so a part must bring its own quotes or brackets. This is
  // also what lets a case write a number too large for the C++ field.
  std::string json() const {
    return "{\"width\":" + width + ",\"height\":" + height + ",\"changed\":" + changed +
           ",\"texts\":" + texts + ",\"tokens\":" + tokens + ",\"events\":" + events +
           ",\"problems\":" + problems + ",\"area\":" + area + ",\"update_ms\":0,\"draw_ms\":0}";
  }
};

// `count` copies of `item` as a JSON list.
std::string list_of(size_t count, const std::string& item) {
  std::string out = "[";
  // The separating comma is left to append_item, so a count of 3 with the item 0 gives [0,0,0],
  // and a count of 0 gives an empty list.
  for (size_t i = 0; i < count; ++i) append_item(out, item);
  return out + "]";
}

// The token is passed as text so that 4294967296, one past 32 bits, can be written. The second
// argument is a whole JSON list, not a single name.
std::string token_item(const std::string& token, const std::string& read_by = "[\"string\"]") {
  return "{\"token\":" + token + ",\"read_by\":" + read_by + "}";
}

// Each bound of a frame: the last value taken and the first refused, with
// what the refusal says.
TEST(ServeProtocol, EachBoundOfAFrameAtItsEdge) {
  // Each case gets a fresh FrameParts, alters it through the function it passes and keeps only the
  // JSON, so no change leaks from one case to the next.
  const auto with = [](auto change) {
    FrameParts p;
    change(p);
    return p.json();
  };
  // The letter t needs no escape, so the JSON is 4098 characters for the text of 4096. That one is
  // taken, so the bound counts the bytes of the text and not its quotes.
  const std::string text_4096 = json_string(std::string(4096, 't')),
                    text_4097 = json_string(std::string(4097, 't'));
  const std::string event_item = "{\"id\":1,\"value\":2,\"from_module\":true}";
  struct Case {
    const char* what;
    std::string json;
    size_t data;
    const char* refused;  // "" when taken
  };
  // A box is checked in two steps, and the wording tells which one refused it. [3,0,0,0] has a
  // number outside 0 to 2, while in [1,1,2,1] each number is allowed but 1 + 2 = 3 passes the
  // right edge. Its 8 bytes match 2 * 1 * 4, so the pixels are not to blame. The pixel bound is
  // 4096 * 4096 = 1024 * 16384 = 16777216. Lists are bounded by their items, not by distinct ones:
  // 1025 copies of token 7 are too many.
  const Case cases[] = {
      {"the widest picture", with([](FrameParts& p) { p.width = "16384", p.height = "1"; }), 0, ""},
      {"a pixel wider", with([](FrameParts& p) { p.width = "16385", p.height = "1"; }), 0,
       "'width' is not a whole number from 1 to 16384"},
      {"no width", with([](FrameParts& p) { p.width = "0"; }), 0,
       "'width' is not a whole number from 1 to 16384"},
      {"the tallest picture", with([](FrameParts& p) { p.width = "1", p.height = "16384"; }), 0, ""},
      {"a pixel taller", with([](FrameParts& p) { p.width = "1", p.height = "16385"; }), 0,
       "'height' is not a whole number from 1 to 16384"},
      {"16 M pixels", with([](FrameParts& p) { p.width = "4096", p.height = "4096"; }), 0, ""},
      {"16 M pixels and a row", with([](FrameParts& p) { p.width = "4097", p.height = "4096"; }), 0,
       "its picture is beyond 16 M pixels"},
      {"16 M pixels, long and thin", with([](FrameParts& p) { p.width = "1024", p.height = "16384"; }), 0,
       ""},
      {"16 M pixels and a column", with([](FrameParts& p) { p.width = "1025", p.height = "16384"; }), 0,
       "its picture is beyond 16 M pixels"},
      {"a box at the last pixel", with([](FrameParts& p) { p.changed = "[1,1,1,1]"; }), 4, ""},
      {"a box a pixel past the right", with([](FrameParts& p) { p.changed = "[1,1,2,1]"; }), 8,
       "its changed box is outside its picture"},
      {"a box a pixel past the bottom", with([](FrameParts& p) { p.changed = "[1,1,1,2]"; }), 8,
       "its changed box is outside its picture"},
      {"the whole picture", with([](FrameParts& p) { p.changed = "[0,0,2,2]"; }), 16, ""},
      {"an empty box at the far corner", with([](FrameParts& p) { p.changed = "[2,2,0,0]"; }), 0, ""},
      {"a box starting past the right", with([](FrameParts& p) { p.changed = "[3,0,0,0]"; }), 0,
       "'changed' is not a whole number from 0 to 2"},
      {"a box starting past the bottom", with([](FrameParts& p) { p.changed = "[0,3,0,0]"; }), 0,
       "'changed' is not a whole number from 0 to 2"},
      {"a box wider than the picture", with([](FrameParts& p) { p.changed = "[0,0,3,0]"; }), 0,
       "'changed' is not a whole number from 0 to 2"},
      {"a box taller than the picture", with([](FrameParts& p) { p.changed = "[0,0,0,3]"; }), 0,
       "'changed' is not a whole number from 0 to 2"},
      {"a box left of the picture", with([](FrameParts& p) { p.changed = "[-1,0,1,1]"; }), 4,
       "'changed' is not a whole number from 0 to 2"},
      {"a box above the picture", with([](FrameParts& p) { p.changed = "[0,-1,1,1]"; }), 4,
       "'changed' is not a whole number from 0 to 2"},
      {"pixels a byte short", with([](FrameParts& p) { p.changed = "[1,1,1,1]"; }), 3,
       "its pixels do not fill its changed box"},
      {"pixels a byte over", with([](FrameParts& p) { p.changed = "[1,1,1,1]"; }), 5,
       "its pixels do not fill its changed box"},
      {"256 texts", with([](FrameParts& p) { p.texts = list_of(256, "\"t\""); }), 0, ""},
      {"257 texts", with([](FrameParts& p) { p.texts = list_of(257, "\"t\""); }), 0, "too many texts"},
      {"a text of 4096 bytes", with([&](FrameParts& p) { p.texts = "[" + text_4096 + "]"; }), 0, ""},
      {"a text of 4097 bytes", with([&](FrameParts& p) { p.texts = "[" + text_4097 + "]"; }), 0,
       "'texts' holds something other than a short text"},
      {"256 problems", with([](FrameParts& p) { p.problems = list_of(256, "\"p\""); }), 0, ""},
      {"257 problems", with([](FrameParts& p) { p.problems = list_of(257, "\"p\""); }), 0,
       "too many problems"},
      {"a problem of 4096 bytes", with([&](FrameParts& p) { p.problems = "[" + text_4096 + "]"; }), 0, ""},
      {"a problem of 4097 bytes", with([&](FrameParts& p) { p.problems = "[" + text_4097 + "]"; }), 0,
       "'problems' holds something other than a short text"},
      {"1024 tokens", with([](FrameParts& p) { p.tokens = list_of(1024, token_item("7")); }), 0, ""},
      {"1025 tokens", with([](FrameParts& p) { p.tokens = list_of(1025, token_item("7")); }), 0,
       "too many tokens"},
      {"the last token", with([](FrameParts& p) { p.tokens = "[" + token_item("4294967295") + "]"; }), 0, ""},
      {"a token past 32 bits", with([](FrameParts& p) { p.tokens = "[" + token_item("4294967296") + "]"; }),
       0, "'token' is not a whole number from 1 to 4294967295"},
      {"token 0", with([](FrameParts& p) { p.tokens = "[" + token_item("0") + "]"; }), 0,
       "'token' is not a whole number from 1 to 4294967295"},
      {"read 8 ways",
       with([](FrameParts& p) { p.tokens = "[" + token_item("7", list_of(8, "\"r\"")) + "]"; }), 0, ""},
      {"read 9 ways",
       with([](FrameParts& p) { p.tokens = "[" + token_item("7", list_of(9, "\"r\"")) + "]"; }), 0,
       "too many read_by"},
      {"a way of 32 bytes", with([](FrameParts& p) {
         // A way of reading a token may have 32 bytes where a text may have 4096. The brackets and
         // quotes around it belong to the JSON and are not counted.
         p.tokens = "[" + token_item("7", "[\"" + std::string(32, 'r') + "\"]") + "]";
       }),
       0, ""},
      {"a way of 33 bytes", with([](FrameParts& p) {
         // The refusal has the same wording as for a long text and names this field, so the name
         // in the message is what tells the two bounds apart.
         p.tokens = "[" + token_item("7", "[\"" + std::string(33, 'r') + "\"]") + "]";
       }),
       0, "'read_by' holds something other than a short text"},
      {"4096 events", with([&](FrameParts& p) { p.events = list_of(4096, event_item); }), 0, ""},
      {"4097 events", with([&](FrameParts& p) { p.events = list_of(4097, event_item); }), 0,
       "too many events"},
      {"the last event id", with([](FrameParts& p) {
         // Both numbers are the largest that 32 unsigned bits hold, and the next case raises the
         // value by one to be refused.
         p.events = "[{\"id\":4294967295,\"value\":4294967295,\"from_module\":false}]";
       }),
       0, ""},
      {"an event value past 32 bits",
       with([](FrameParts& p) { p.events = "[{\"id\":0,\"value\":4294967296,\"from_module\":false}]"; }), 0,
       "an event: 'value' is not a whole number from 0 to 4294967295"},
      {"an event id below 0",
       with([](FrameParts& p) { p.events = "[{\"id\":-1,\"value\":0,\"from_module\":false}]"; }), 0,
       "an event: 'id' is not a whole number from 0 to 4294967295"},
      {"the last mouse area", with([](FrameParts& p) { p.area = "255"; }), 0, ""},
      {"a mouse area past the last", with([](FrameParts& p) { p.area = "256"; }), 0,
       "'area' is not a whole number from 0 to 255"},
      {"a mouse area below 0", with([](FrameParts& p) { p.area = "-1"; }), 0,
       "'area' is not a whole number from 0 to 255"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto read = decode_frame(c.json, std::string(c.data, '\0'), why);
    if (*c.refused == 0) {
      EXPECT_TRUE(read.has_value()) << c.what << ": " << why;
    } else {
      EXPECT_FALSE(read.has_value()) << c.what;
      // The whole message is compared, which also shows that the frame was refused by the bound
      // the case is about and not by another check that came first.
      EXPECT_EQ(why, c.refused) << c.what;
    }
  }
}

// The same pattern as for a frame: a description that is taken, with one field moved to its last
// allowed value and then one past it.
TEST(ServeProtocol, EachBoundOfAGaugeInfoAtItsEdge) {
  const auto area = [](const std::string& field, const std::string& value) {
    std::string item =
        "{\"child\":true,\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"cursor\":0,\"help\":0,\"flags\":0,"
        "\"event\":0,"
        "\"function\":false}";
    // The quotes and the colon are part of the key, so looking for x cannot stop at an x inside
    // another field's name.
    const std::string key = "\"" + field + "\":";
    const size_t at = item.find(key) + key.size();
    // The old value runs up to the next comma or brace, which holds because the values in the item
    // are plain numbers and booleans. For x set to -1 the value starts at 18 and ends before 19,
    // so one character is replaced by two. The field must be one that the item has. What is
    // returned is a copy, not a reference to the local string.
    return item.replace(at, item.find_first_of(",}", at) - at, value);
  };
  // The module is given as JSON with its quotes, which is why the long names below go through
  // json_string first.
  const auto info = [](const std::string& areas, const std::string& module = "\"m\"") {
    return "{\"module\":" + module + ",\"gauge\":\"g\",\"tokens\":[],\"areas\":" + areas + "}";
  };
  struct Case {
    const char* what;
    std::string json;
    const char* refused;
  };
  // The position, width and cursor are read as signed 32-bit numbers, while the help id and the
  // event are unsigned. So -2147483648 is taken for x, but -1 is refused for help.
  const Case cases[] = {
      {"256 mouse areas", info(list_of(256, area("x", "0"))), ""},
      {"257 mouse areas", info(list_of(257, area("x", "0"))), "too many mouse areas"},
      {"a module name of 4096 bytes", info("[]", json_string(std::string(4096, 'm'))), ""},
      {"a module name of 4097 bytes", info("[]", json_string(std::string(4097, 'm'))),
       "its module or gauge name is missing or too long"},
      {"the rightmost area", info("[" + area("x", "2147483647") + "]"), ""},
      {"an area past 32 bits", info("[" + area("x", "2147483648") + "]"),
       "a mouse area: 'x' is not a whole number from -2147483648 to 2147483647"},
      {"the leftmost area", info("[" + area("x", "-2147483648") + "]"), ""},
      {"an area before 32 bits", info("[" + area("x", "-2147483649") + "]"),
       "a mouse area: 'x' is not a whole number from -2147483648 to 2147483647"},
      {"the widest area", info("[" + area("width", "2147483647") + "]"), ""},
      {"an area wider", info("[" + area("width", "2147483648") + "]"),
       "a mouse area: 'width' is not a whole number from -2147483648 to 2147483647"},
      {"the last cursor", info("[" + area("cursor", "2147483647") + "]"), ""},
      {"a cursor past 32 bits", info("[" + area("cursor", "2147483648") + "]"),
       "a mouse area: 'cursor' is not a whole number from -2147483648 to 2147483647"},
      {"the last event", info("[" + area("event", "4294967295") + "]"), ""},
      {"an event past 32 bits", info("[" + area("event", "4294967296") + "]"),
       "a mouse area: 'event' is not a whole number from 0 to 4294967295"},
      {"a help id below 0", info("[" + area("help", "-1") + "]"),
       "a mouse area: 'help' is not a whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto read = decode_info(c.json, why);
    if (*c.refused == 0) {
      EXPECT_TRUE(read.has_value()) << c.what << ": " << why;
    } else {
      EXPECT_FALSE(read.has_value()) << c.what;
      EXPECT_EQ(why, c.refused) << c.what;
    }
  }
  std::string why;
  // The table shows only that the largest x is taken. This shows that it arrives unchanged, which
  // a pass through a float would not manage: it would round to 2147483648.
  const auto rightmost = decode_info(info("[" + area("x", "2147483647") + "]"), why);
  ASSERT_TRUE(rightmost) << why;
  EXPECT_EQ(rightmost->areas.at(0).x, 2147483647);
}

TEST(ServeProtocol, RequestsAndRepliesAtTheirBounds) {
  std::string most = "frame", too_many = "frame";
  // The values all name token 7, so the bound is on how many are written and not on how many
  // tokens differ. One more is added below to pass it.
  for (size_t i = 0; i < MAX_REQUEST_VALUES; ++i) most += " 7:i:1";
  too_many = most + " 7:i:1";
  struct Case {
    const char* what;
    std::string line;
    const char* refused;
  };
  // A double is written as the 16 hex digits of its bits, and 15 or 17 are refused rather than
  // padded or cut. A whole number has to fit a signed 32-bit integer, as do a click's x and y. The
  // refusal of a value quotes the word at fault, while a click gets one message for either
  // coordinate.
  const Case cases[] = {
      {"1024 values", most, ""},
      {"1025 values", too_many, "too many values"},
      {"the last token", "frame 4294967295:i:1", ""},
      {"a token past 32 bits", "frame 4294967296:i:1", "'4294967296:i:1' is not TOKEN:d:BITS or TOKEN:i:N"},
      {"the greatest whole number", "frame 7:i:2147483647", ""},
      {"a whole number past 32 bits", "frame 7:i:2147483648",
       "'7:i:2147483648' is not TOKEN:d:BITS or TOKEN:i:N"},
      {"the least whole number", "frame 7:i:-2147483648", ""},
      {"a whole number before 32 bits", "frame 7:i:-2147483649",
       "'7:i:-2147483649' is not TOKEN:d:BITS or TOKEN:i:N"},
      {"a double of 16 digits", "frame 7:d:3ff0000000000000", ""},
      {"a double of 15 digits", "frame 7:d:3ff000000000000",
       "'7:d:3ff000000000000' is not TOKEN:d:BITS or TOKEN:i:N"},
      {"a double of 17 digits", "frame 7:d:3ff00000000000000",
       "'7:d:3ff00000000000000' is not TOKEN:d:BITS or TOKEN:i:N"},
      {"a click at the edge of int", "click 2147483647 -2147483648", ""},
      {"a click past it", "click 2147483648 0", "a click wants X and Y"},
      {"a click before it", "click 0 -2147483649", "a click wants X and Y"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto read = decode_request(c.line, why);
    if (*c.refused == 0) {
      EXPECT_TRUE(read.has_value()) << c.what << ": " << why;
    } else {
      EXPECT_FALSE(read.has_value()) << c.what;
      EXPECT_EQ(why, c.refused) << c.what;
    }
  }

  EXPECT_TRUE(
      decode_reply_head("ok " + std::to_string(MAX_REPLY_JSON) + " " + std::to_string(MAX_REPLY_DATA)));
  // One length is past its bound while the other is 0, so each bound is shown to hold by itself
  // and not only as part of a sum.
  EXPECT_FALSE(decode_reply_head("ok " + std::to_string(MAX_REPLY_JSON + 1) + " 0"));
  EXPECT_FALSE(decode_reply_head("ok 0 " + std::to_string(MAX_REPLY_DATA + 1)));

  std::string why;
  const auto longest = decode_trace(encode_trace(std::string(MAX_TRACE_BYTES, 'c')), why);
  ASSERT_TRUE(longest) << why;
  EXPECT_EQ(longest->size(), MAX_TRACE_BYTES);
  // A trace that is one byte too long is refused outright and no part of it is handed on, unlike
  // an error's text below.
  EXPECT_FALSE(decode_trace(encode_trace(std::string(MAX_TRACE_BYTES + 1, 'c')), why));
  EXPECT_EQ(why, "its trace is too long");

  EXPECT_EQ(decode_error(encode_error(std::string(MAX_TEXT_BYTES, 'e'))), std::string(MAX_TEXT_BYTES, 'e'));
  // An error's text that is too long is cut to its first MAX_TEXT_BYTES and still returned, so a
  // long message does not hide that something failed.
  EXPECT_EQ(decode_error(encode_error(std::string(MAX_TEXT_BYTES + 1, 'e'))),
            std::string(MAX_TEXT_BYTES, 'e'));
}

// The reader of what a worker answers: as deep and as many values as it
// allows, and one more.
TEST(ServeJson, ReadsToItsDepthAndItsCountOfValuesAndNoFurther) {
  // The number sits as deep as there are lists around it: nested(2) is [[0]], with the 0 at depth
  // 2.
  const auto nested = [](size_t lists) { return std::string(lists, '[') + "0" + std::string(lists, ']'); };
  // The outermost value is at depth 0: 16 lists hold a number at depth 16.
  EXPECT_TRUE(read_json(nested(16)));
  EXPECT_FALSE(read_json(nested(17)));
  // The second argument replaces the default depth of 16, and the same rule applies: 3 lists are
  // read and 4 are not.
  EXPECT_TRUE(read_json(nested(3), 3));
  EXPECT_FALSE(read_json(nested(4), 3));
  // Objects have to count towards the depth just as lists do, so the same two edges are tried with
  // them.
  const auto objects = [](int depth) {
    std::string text = "0";
    for (int i = 0; i < depth; ++i) text = "{\"a\":" + text + "}";
    return text;
  };
  EXPECT_TRUE(read_json(objects(16)));
  EXPECT_FALSE(read_json(objects(17)));
  // Every value counts, the list holding them too.
  EXPECT_TRUE(read_json("[1,2]", 16, 3));
  EXPECT_FALSE(read_json("[1,2,3]", 16, 3));
  // That is three values: the object, the list and the 1. The key is not counted. The next line
  // adds a fourth with the 2 and is refused.
  EXPECT_TRUE(read_json("{\"a\":[1]}", 16, 3));
  EXPECT_FALSE(read_json("{\"a\":[1],\"b\":2}", 16, 3));
  // With the list itself this makes 100000 values, the most taken when no count is given. One more
  // zero is refused.
  EXPECT_TRUE(read_json(list_of(99999, "0")));
  EXPECT_FALSE(read_json(list_of(100000, "0")));

  struct Case {
    const char* text;
    bool read;
  };
  // The refused texts stop short or bend the grammar: an escape with too few hex digits, a string
  // cut after its backslash, an unknown escape, a raw control byte, a number with no digit after
  // its point or exponent, a comma with nothing after it, a key without a value. Spaces around a
  // value are accepted, but an empty text holds no value and is refused.
  const Case cases[] = {
      {"\"\\u00e9\"", true}, {"\"\\u00e\"", false}, {"\"\\u00\"", false}, {"\"\\", false},
      {"\"\\x\"", false},    {"\"a\x1f\"", false},  {"\"a", false},       {"-", false},
      {"1.", false},         {"1e", false},         {"1e+5", true},       {"[1,]", false},
      {"{\"a\"}", false},    {"{\"a\":1,}", false}, {"tru", false},       {"null", true},
      {" [ ] ", true},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_json(c.text).has_value(), c.read) << c.text;

  // An escaped code unit below 256 comes back as that byte, as json_string
  // wrote it; a wider one as its UTF-8, at each width's edges.
  const std::pair<const char*, const char*> strings[] = {
      {"\"\\u00e9\"", "\xe9"},         {"\"\\u0100\"", "\xc4\x80"},     {"\"\\u07ff\"", "\xdf\xbf"},
      {"\"\\u0800\"", "\xe0\xa0\x80"}, {"\"\\u20ac\"", "\xe2\x82\xac"}, {"\"\\uffff\"", "\xef\xbf\xbf"},
  };
  // For 20ac the bits split as 0010, 000010 and 101100, which gives e2 82 ac. The code unit 00e9
  // stays the single byte e9 and not the UTF-8 pair c3 a9, which is what lets a text with
  // arbitrary bytes survive the trip through JSON.
  for (const auto& [text, bytes] : strings) {
    const std::optional<Json> read = read_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->text, bytes) << text;
  }
}

}  // namespace
