#include "ArtworkFiles.h"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string_view>

#include "Recording/TextFields.h"

TBitmap LoadAsset(const std::string& name) { return TBitmap::LoadFromFile((AssetsFolder() / name).string()); }

namespace {

// The line's fields as the readers of command text split them, as strings.
std::vector<std::string> Split(const std::string& line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  return {fields.begin(), fields.end()};
}

}  // namespace

float ParseReal(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << "not a real: " << text;
  return static_cast<float>(value);
}

namespace {

int Integer(const std::string& text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << "not an integer: " << text;
  return value;
}

}  // namespace

TModelText ParseModelText(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line has no line end";

  TModelText model;
  std::size_t r = 0;
  auto line = [&]() -> const std::string& {
    static const std::string none = "<end of text>";
    return r < lines.size() ? lines[r] : none;
  };
  auto expect = [&](const std::string& wanted) {
    EXPECT_EQ(line(), wanted) << "line " << r;
    ++r;
  };
  expect("version 1");
  expect("nodes");
  while (r < lines.size() && line() != "end") {
    const auto f = Split(line());
    if (f.size() != 3 || f[1].size() < 2 || f[1].front() != '"' || f[1].back() != '"') {
      ADD_FAILURE() << "bad node line " << r << ": " << line();
      return model;
    }
    model.Nodes.push_back({Integer(f[0]), f[1].substr(1, f[1].size() - 2), Integer(f[2])});
    ++r;
  }
  expect("end");
  expect("skeleton");
  expect("time 0");
  while (r < lines.size() && line() != "end") {
    const auto f = Split(line());
    if (f.size() != 7) {
      ADD_FAILURE() << "bad bone line " << r << ": " << line();
      return model;
    }
    model.Frame.push_back({Integer(f[0]), {f.begin() + 1, f.end()}});
    ++r;
  }
  expect("end");
  if (r == lines.size()) return model;
  expect("triangles");
  model.HasTriangles = true;
  while (r < lines.size() && line() != "end") {
    TTriangleRecord t;
    t.Material = line();
    ++r;
    for (TVertexLine& v : t.Corner) {
      const auto f = Split(line());
      if (f.size() != 9) {
        ADD_FAILURE() << "bad vertex line " << r << ": " << line();
        return model;
      }
      v.Bone = Integer(f[0]);
      v.Position = {ParseReal(f[1]), ParseReal(f[2]), ParseReal(f[3])};
      v.Normal = {ParseReal(f[4]), ParseReal(f[5]), ParseReal(f[6])};
      v.U = ParseReal(f[7]);
      v.V = ParseReal(f[8]);
      ++r;
    }
    model.Triangles.push_back(t);
  }
  expect("end");
  EXPECT_EQ(r, lines.size()) << "lines after the triangles";
  return model;
}
