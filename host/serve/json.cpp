/*
 * Writes JSON pieces and reads whole JSON texts back into a tree of values. The reader descends
 * recursively: read picks the kind from the first character, and object and list call it again for
 * what they hold. All of them advance one shared position, and the first failure ends the whole
 * read, so a partly filled tree never reaches the caller of read_json.
 */
#include "host/serve/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gaugehost::serve {

void append_item(std::string& out, const std::string& item) {
  if (!out.empty() && out.back() != '[') out += ',';
  out += item;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_number(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char text[32];
  // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
  // "0.1".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string double_bits(const double& value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[20];
  // Leading zeros are kept because parse_double_bits takes exactly 16 digits; 1.0 gives
  // 3ff0000000000000.
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

bool parse_double_bits(std::string_view text, double& value) {
  uint64_t bits = 0;
  if (text.size() != 16) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
  // The conversion stops quietly at the first character that is no hex digit, so the end is
  // checked too. `value` is set only on success.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

const Json* Json::field(std::string_view name) const {
  const auto at = fields.find(name);
  return at == fields.end() ? nullptr : &at->second;
}

namespace {

class JsonReader {
 public:
  JsonReader(std::string_view text, int max_depth, size_t max_items)
      : text_(text), max_depth_(max_depth), items_left_(max_items) {}

  std::optional<Json> whole() {
    Json value;
    if (!read(value, 0)) return std::nullopt;
    space();
    // Anything but white space after the value makes the whole text malformed.
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Takes `w` only if it stands at the current position; a text that ends too soon compares
  // unequal.
  bool address_bits(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool read(Json& out, int depth) {
    // The outermost value has depth 0. The item budget is shared by the whole text, so many small
    // lists use it up just as one long list does; both checks come before any recursion, which
    // bounds the stack.
    if (depth > max_depth_ || items_left_ == 0) return false;
    --items_left_;
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return list(out, depth);
    if (c == '"') {
      out.kind = Json::Kind::string;
      return string(out.text);
    }
    if (c == 't' || c == 'f') {
      out.kind = Json::Kind::boolean;
      out.flag = c == 't';
      return address_bits(out.flag ? "true" : "false");
    }
    // The kind is left alone, as a new Json is already null.
    if (c == 'n') return address_bits("null");
    return number(out);
  }

  bool object(Json& out, int depth) {
    out.kind = Json::Kind::object;
    ++at_;
    if (take('}')) return true;
    do {
      space();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(name) || !take(':')) return false;
      Json value;
      if (!read(value, depth + 1)) return false;
      // A name given twice fails the read, so neither value silently wins.
      if (!out.fields.emplace(std::move(name), std::move(value)).second) return false;
    } while (take(','));
    return take('}');
  }

  bool list(Json& out, int depth) {
    out.kind = Json::Kind::list;
    ++at_;
    if (take(']')) return true;
    do {
      // The item is read in place. Deeper reads add only to its own lists, so the reference to it
      // stays valid.
      out.items.emplace_back();
      // After a comma another value must follow: in "[1,]" the bracket reaches number, which finds
      // no digits and fails.
      if (!read(out.items.back(), depth + 1)) return false;
    } while (take(','));
    return take(']');
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Control characters must come escaped; bytes from 0x80 up pass through unchanged.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (at_ + 4 > text_.size()) return false;
          const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
          // Fewer than four hex digits stop the conversion early, which the end check catches.
          if (error != std::errc() || end != text_.data() + at_ + 4) return false;
          at_ += 4;
          // json_string escapes single bytes, which come back as those
          // bytes; anything wider is kept as UTF-8 of the code unit.
          if (code < 0x100) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Walks over the text first, because from_chars alone would also take forms such as "inf", "nan"
  // or ".5". A point or an exponent must have digits after it.
  bool number(Json& out) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.kind = Json::Kind::number;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, out.number);
    // A number out of a double's range, such as 1e999, is refused rather than turned into
    // infinity.
    return error == std::errc() && end == text_.data() + at_;
  }

  std::string_view text_;
  size_t at_ = 0;
  int max_depth_;
  size_t items_left_;
};

}  // namespace

std::optional<Json> read_json(std::string_view text, int max_depth, size_t max_items) {
  return JsonReader(text, max_depth, max_items).whole();
}

}  // namespace gaugehost::serve
