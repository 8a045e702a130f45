// libFuzzer target for checking and resolving motor maps against the real figure
// (assets/quodril.smd). The input is a map's rows as plain fields: one row per line, fields
// separated by tabs, each "key=value" where the value is a number after '#', text after '"',
// and neither otherwise. A map either fails with a message that names the file, or comes out
// with every motor valid and its mirrors in pairs that agree; then commands through it do only
// what its rows say.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FigureRecorder.h"
#include "Motors/MotorDispatch.h"

namespace {

TMapValue ValueOf(std::string_view text) {
  TMapValue value;
  if (!text.empty() && text[0] == '#') {
    value.Kind = TMapValue::mvNumber;
    std::from_chars(text.data() + 1, text.data() + text.size(), value.Number);
  } else if (!text.empty() && text[0] == '"') {
    value.Kind = TMapValue::mvText;
    value.Text = std::string(text.substr(1));
  }
  return value;
}

std::vector<TMapRow> RowsOf(std::string_view input) {
  std::vector<TMapRow> rows;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    TMapRow& row = rows.emplace_back();
    while (!line.empty()) {
      const std::size_t tab = line.find('\t');
      const std::string_view field = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
      const std::size_t equals = field.find('=');
      row.push_back({std::string(field.substr(0, equals)),
                     ValueOf(equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1))});
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFigureRecorder& figure = TFigureRecorder::Loaded();
  const int entries = figure.actor.MeshSkeleton().CurrentPose().BoneRotations.Count();

  const std::vector<TMapRow> rows = RowsOf({reinterpret_cast<const char*>(data), size});
  TMotorMap map;
  try {
    map = ResolveMotorMap("f.json", rows, figure.actor.MeshSkeleton());
  } catch (const EMotorMapError& error) {
    if (std::string_view(error.what()).substr(0, 8) != "f.json: " || error.FileName != "f.json") std::abort();
    return 0;
  }
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const TMappedMotor& mapped = map[motor];
    const TMotorEntry& row = mapped.Row;
    switch (row.Action) {
      case maJoint:
        if (row.Entry < 0 || row.Entry >= entries || row.Component < 0 || row.Component > 2) std::abort();
        if (row.Factor != -2 && row.Factor != -1 && row.Factor != 1 && row.Factor != 2) std::abort();
        if (mapped.BoneName.empty()) std::abort();
        break;
      case maPosition:
        if (row.Component < 0 || row.Component > 2 || !std::isfinite(mapped.UnitsPerStep)) std::abort();
        break;
      default: break;
    }
    // Mirrors come in pairs that agree, each a motor of the map.
    if (mapped.Mirror >= 0) {
      if (mapped.Mirror >= cMapMotorCount || map[mapped.Mirror].Mirror != motor) std::abort();
      if (map[mapped.Mirror].MirrorSign != mapped.MirrorSign || (mapped.MirrorSign != 1 && mapped.MirrorSign != -1))
        std::abort();
      if (mapped.Mirror == motor && mapped.MirrorSign == 1) std::abort();
    }
  }
  // Every motor through the map at both ends: joints move only their own entry and component.
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    for (std::int32_t value : {0, 255}) {
      const TMotorEntry& row = map[motor].Row;
      TAffineVectorList before;
      before.Assign(figure.actor.MeshSkeleton().CurrentPose().BoneRotations);
      HandleMotorCommand(map, static_cast<std::uint32_t>(motor), value, figure);
      const TAffineVectorList& after = figure.actor.MeshSkeleton().CurrentPose().BoneRotations;
      for (int i = 0; i < after.Count(); ++i)
        for (int c = 0; c < 3; ++c) {
          const bool target = row.Action == maJoint && i == row.Entry && c == row.Component;
          const float expected = target ? JointAngle(row.Factor, value) : before[i][c];
          const float actual = after[i][c];
          if (std::memcmp(&actual, &expected, sizeof expected) != 0) std::abort();
        }
    }
  }
  return 0;
}
