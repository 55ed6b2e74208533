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

std::string frame_json(const std::string& size, const std::string& changed, const std::string& rest = "") {
  return "{\"width\":" + size + ",\"changed\":" + changed +
         ",\"texts\":[\"12\"],\"tokens\":[{\"token\":359,\"read_by\":[\"string\"]}],\"events\":[],"
         "\"problems\":[],\"area\":null,\"update_ms\":0.5,\"draw_ms\":1.5" +
         rest + "}";
}

TEST(ServeProtocol, AFrameReadBackIsTheFrameSent) {
  FrameReport sent;
  sent.width = 60;
  sent.height = 30;
  sent.changed = {4, 5, 2, 3};
  sent.pixels = std::string(2 * 3 * 4, '\x7f');
  sent.texts = {"07", std::string("\x01\xff\"\\", 4)};
  sent.tokens[359] = {"string", "lookup_var"};
  sent.events = {{0x10000, 0xFFFFFFFFu, true}};
  sent.problems = {"buffer overrun"};
  sent.area = 3;
  std::string why;
  const auto read = decode_frame(encode_frame(sent), sent.pixels, why);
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

TEST(ServeProtocol, RefusesAFrameOutOfRangeOrOutOfShape) {
  struct Case {
    const char* what;
    std::string json;
    size_t data;
  };
  const std::string deep = std::string(40, '[') + std::string(40, ']');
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
    const bool sound = std::string(c.what).find("sound") != std::string::npos;
    EXPECT_EQ(read.has_value(), sound) << c.what << ": " << why;
    if (!sound) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
  }
}

TEST(ServeProtocol, RequestsCarryValuesExactly) {
  const double payload_nan = [] {
    uint64_t bits = 0x7FF4000000000123ull;  // a signalling NaN with a payload
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }();
  WorkerRequest click{
      RequestKind::click, {{86, -0.0, false}, {1, -7, true}, {71, payload_nan, false}}, -3, 99};
  const std::string line = encode_request(click);
  ASSERT_EQ(line.back(), '\n');
  std::string why;
  const auto read = decode_request(line.substr(0, line.size() - 1), why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->kind, RequestKind::click);
  EXPECT_EQ(read->x, -3);
  EXPECT_EQ(read->y, 99);
  ASSERT_EQ(read->values.size(), 3u);
  EXPECT_TRUE(std::signbit(read->values[0].value));
  EXPECT_EQ(read->values[1].value, -7);
  EXPECT_TRUE(read->values[1].whole);
  EXPECT_EQ(std::memcmp(&read->values[2].value, &payload_nan, sizeof payload_nan), 0);

  for (const char* bad : {"", "draw", "click 1", "frame 0:i:1", "frame 5:x:1", "frame 5:d:123",
                          "frame 5:i:99999999999", "frame 5", "start 5:i:"}) {
    std::string reason;
    EXPECT_FALSE(decode_request(bad, reason)) << bad;
    EXPECT_FALSE(reason.empty()) << bad;
  }
}

TEST(ServeProtocol, ReplyHeadsAreBounded) {
  EXPECT_TRUE(decode_reply_head("ok 10 20\n"));
  EXPECT_TRUE(decode_reply_head("fail 5 0\n"));
  for (const std::string& bad :
       std::vector<std::string>{"ok 10\n", "ok -1 0\n", "yes 1 1\n", "ok 1 1 1\n", "hostile: printing\n",
                                "ok " + std::to_string(MAX_REPLY_JSON + 1) + " 0\n",
                                "ok 0 " + std::to_string(MAX_REPLY_DATA + 1) + "\n"})
    EXPECT_FALSE(decode_reply_head(bad)) << bad;
}

TEST(ServeProtocol, GaugeInfoReadBackAndRefused) {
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
  EXPECT_FALSE(decode_info("{\"module\":\"m\",\"gauge\":7}", why));
  EXPECT_FALSE(decode_info("[]", why));
  std::string many = "{\"module\":\"m\",\"gauge\":\"g\",\"tokens\":[],\"areas\":[";
  for (size_t i = 0; i <= MAX_AREAS; ++i)
    many += std::string(i ? "," : "") +
            "{\"child\":true,\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"cursor\":0,\"help\":0,\"flags\":0,"
            "\"event\":0,"
            "\"function\":false}";
  EXPECT_FALSE(decode_info(many + "]}", why));
}

}  // namespace
