// Reading SMD models: the figure's own model and large generated ones (about 200,000 and
// 400,000 triangles, vertices shared as in real meshes), through the actor's LoadModelFile;
// and the numbers of the large model's vertex lines alone. Reports MB/s. The generated files
// go to a temporary folder removed at exit, or to $TOLVAY_BENCH_SMD_DIR when set (kept there,
// for side-by-side runs of other readers).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "Scene/Actor.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "Mesh/MeshObject.h"

namespace {

namespace fs = std::filesystem;

void AppendReal(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  out += ' ';
  out.append(buffer, result.ptr);
}

// A skinned tube of columns x rows quads (two triangles each) around a chain of 27 bones, with
// smooth normals and one texture coordinate per grid point, so each vertex is shared by up
// to six triangles; two material runs, as in the figure's model.
std::string GenerateModel(int columns, int rows) {
  std::string text = "version 1\nnodes\n";
  constexpr int bones = 27;
  for (int b = 0; b < bones; ++b)
    text += std::to_string(b) + " \"bone" + std::to_string(b) + "\" " + std::to_string(b - 1) + "\n";
  text += "end\nskeleton\ntime 0\n";
  for (int b = 0; b < bones; ++b) {
    text += std::to_string(b);
    for (double value : {0.0, 0.0, b == 0 ? 0.0 : 9.5, 0.0, -0.0, b % 3 == 0 ? 0.05 : 0.0}) AppendReal(text, value);
    text += '\n';
  }
  text += "end\ntriangles\n";
  auto corner = [&](int i, int j) {
    const double u = static_cast<double>(i) / columns, v = static_cast<double>(j) / rows;
    const double angle = 2 * std::numbers::pi * u;
    const double radius = 20 + 3 * std::sin(7 * angle) * std::cos(9 * std::numbers::pi * v);
    const int bone = std::min(bones - 1, static_cast<int>(v * bones));
    text += std::to_string(bone);
    AppendReal(text, radius * std::cos(angle));
    AppendReal(text, radius * std::sin(angle));
    AppendReal(text, 256 * v);
    AppendReal(text, std::cos(angle));
    AppendReal(text, std::sin(angle));
    AppendReal(text, 0.0);
    AppendReal(text, u);
    AppendReal(text, v);
    text += '\n';
  };
  for (int j = 0; j < rows; ++j) {
    const char* material = j < rows / 2 ? "tolvay102.bmp\n" : "tolvay101.bmp\n";
    for (int i = 0; i < columns; ++i) {
      text += material;
      corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
      text += material;
      corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
    }
  }
  return text + "end\n";
}

class TGeneratedFiles {
public:
  TGeneratedFiles() {
    if (const char* keep = std::getenv("TOLVAY_BENCH_SMD_DIR")) {
      dir_ = keep;
      keep_ = true;
    } else {
      dir_ = fs::temp_directory_path() / ("tolvay-smd-bench-" + std::to_string(::getpid()));
    }
    fs::create_directories(dir_);
  }
  ~TGeneratedFiles() {
    if (!keep_) fs::remove_all(dir_);
  }

  // The file, generated on first use.
  fs::path Model(const std::string& name, int columns, int rows) {
    const fs::path file = dir_ / (name + ".smd");
    if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << GenerateModel(columns, rows);
    return file;
  }

private:
  fs::path dir_;
  bool keep_ = false;
};

TGeneratedFiles& Generated() {
  static TGeneratedFiles files;
  return files;
}

void ReadModel(benchmark::State& state, const fs::path& file) {
  if (!fs::exists(file)) {
    state.SkipWithError(("missing " + file.string()).c_str());
    return;
  }
  int triangles = 0;
  for (auto _ : state) {
    TGLActor actor;
    actor.LoadModelFile(file.string());
    triangles = actor.MeshObjectList().Items(0)->CountTriangles();
    benchmark::DoNotOptimize(triangles);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  state.counters["triangles"] = triangles;
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

// The vertex lines of the large model read into numbers, as the reader does (one pass that
// splits the fields and reads their digits), and as it did before (the fields split first, then
// each converted). Reports MB/s of line text.
void ReadVertexNumbers(benchmark::State& state, bool onePass) {
  static const std::string text = GenerateModel(400, 250);
  std::vector<std::string_view> lines;
  for (size_t at = text.find("triangles\n") + 10; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
    at = end + 1;
  }
  size_t bytes = 0;
  for (std::string_view line : lines) bytes += line.size() + 1;
  SMDText::TNumberFields numbers;
  SMDText::TFieldList fields;
  for (auto _ : state) {
    float sum = 0;
    int bones = 0;
    for (std::string_view line : lines) {
      if (onePass) {
        numbers.Split(line);
        bones += numbers.Int(0);
        for (int i = 1; i < 9; ++i) sum += numbers.Float(i);
      } else {
        fields.Split(line);
        bones += SMDText::StrToInt(fields[0]);
        for (int i = 1; i < 9; ++i) sum += SMDText::StrToFloat(fields[i]);
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bones);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_SMDVertexNumbers/onePass", [](benchmark::State& state) {
    ReadVertexNumbers(state, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SMDVertexNumbers/fieldsThenNumbers", [](benchmark::State& state) {
    ReadVertexNumbers(state, false);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SMDRead/quodril", [](benchmark::State& state) {
    ReadModel(state, fs::path(TOLVAY_SOURCE_DIR) / "assets" / "quodril.smd");
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SMDRead/large", [](benchmark::State& state) {
    ReadModel(state, Generated().Model("large", 400, 250));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SMDRead/large2x", [](benchmark::State& state) {
    ReadModel(state, Generated().Model("large2x", 400, 500));
  })->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
