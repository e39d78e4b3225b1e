/*
 * Builds section-and-key text in memory: each call appends finished lines to a single string and
 * returns the builder, so a chain reads like the text it makes. The typed setters only format
 * their value and hand it on to Key, which fixes the spacing around the equals sign. Nothing
 * checks names or order, so a Tag must come before the keys that belong under it.
 */
#pragma once
// Builds attribute-file and vision-mode texts for tests.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace drev::test {

class ButeBuilder {
 public:
  ButeBuilder& Tag(std::string_view name) {
    text_ += "[";
    text_ += name;
    text_ += "]\n";
    return *this;
  }
  ButeBuilder& Line(std::string_view line) {
    text_ += line;
    text_ += "\n";
    return *this;
  }
  ButeBuilder& Key(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += "\n";
    return *this;
  }
  // key = "value"
  ButeBuilder& Str(std::string_view key, std::string_view value) {
    // The value goes between the quotes as it stands, with no escaping.
    return Key(key, std::string("\"") + std::string(value) + "\"");
  }
  ButeBuilder& Num(std::string_view key, double value) {
    // Nine significant digits bring a float back exactly, but not every double; 2.0 comes out as
    // 2, without a decimal point.
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return Key(key, text);
  }
  // key = <x, y, z>
  ButeBuilder& Vec(std::string_view key, double x, double y, double z) {
    char text[128];
    std::snprintf(text, sizeof text, "<%.9g, %.9g, %.9g>", x, y, z);
    return Key(key, text);
  }
  // key0 = "a", key1 = "b" ... in order.
  ButeBuilder& Numbered(std::string_view key, const std::vector<std::string>& values, int first = 0) {
    // With first = 1, two values become key1 and key2; an empty list adds nothing.
    for (size_t i = 0; i < values.size(); ++i) Str(std::string(key) + std::to_string(first + static_cast<int>(i)), values[i]);
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// One vision mode and its default texture state with a single numbered setting.
inline std::string VisionModeText(std::string_view mode, std::string_view default_state,
                                  std::string_view state, int state_type, int affected, int value) {
  ButeBuilder b;
  b.Tag("VisionMode0").Key("VisionModeName", mode).Key("DefaultTexState", default_state);
  b.Tag("TextureState0")
      .Key("TextureStateName", state)
      .Key("StateType0", std::to_string(state_type))
      .Key("AffectedState0", std::to_string(affected))
      .Key("StateValue0", std::to_string(value));
  return b.Text();
}

}  // namespace drev::test
