// Reading a large skinned glTF (.glb in memory): the parser's bare parse of the document and
// its buffer beside the whole read into an actor (skeleton, bind and rest poses, skinning), at
// 982,081 vertices with four weights; and the read of 40,000 vertices at 256 and 8,192 joints,
// which should grow with the joints no faster than they do.
#include <benchmark/benchmark.h>

// The same settings as the formats library, which compiles the implementation.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "FileFormats/GLTF/GLFileGLTF.h"

namespace {

// Pads before writing, not after, so the new data starts at a multiple of four and its offset is
// the blob's final size minus its own.
void Append(std::string& blob, const void* data, size_t size) {
  while (blob.size() % 4 != 0) blob.push_back('\0');
  blob.append(static_cast<const char*>(data), size);
}

// A side x side grid, every vertex bound to four of `joints` joints under one root node.
std::string Glb(int side, int joints) {
  // Needs side of at least 2, since positions divide by side - 1, and joints of at least 4, since
  // the binding below takes a remainder by joints - 3.
  const size_t n = static_cast<size_t>(side) * static_cast<size_t>(side);
  std::vector<float> positions, weights;
  std::vector<unsigned char> bound;
  std::vector<std::uint32_t> indices;
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      // x runs from -0.5 to 0.5 and y from 0 to 2; the min and max written for accessor 0 repeat
      // these bounds and must change with them.
      positions.insert(positions.end(), {static_cast<float>(i) / static_cast<float>(side - 1) - 0.5f,
                                         2 * static_cast<float>(j) / static_cast<float>(side - 1), 0});
      weights.insert(weights.end(), {0.4f, 0.3f, 0.2f, 0.1f});
      // The cap of 250 keeps first + 3 at 252 or less, so it fits a byte. With 4 joints the
      // remainder is by 1 and every vertex gets joints 0 to 3; with 256 or 8,192 joints the
      // bindings are the same and later joints move no vertex.
      const unsigned char first = static_cast<unsigned char>((i + j) % std::min(joints - 3, 250));
      bound.insert(bound.end(), {first, static_cast<unsigned char>(first + 1), static_cast<unsigned char>(first + 2),
                                 static_cast<unsigned char>(first + 3)});
    }
  for (int j = 0; j + 1 < side; ++j)
    for (int i = 0; i + 1 < side; ++i) {
      // Two triangles per grid cell, sharing the diagonal from a to a + s + 1.
      const auto a = static_cast<std::uint32_t>(j * side + i), s = static_cast<std::uint32_t>(side);
      indices.insert(indices.end(), {a, a + 1, a + s + 1, a, a + s + 1, a + s});
    }
  std::vector<float> inverses;
  for (int k = 0; k < joints; ++k) inverses.insert(inverses.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  std::string blob, views;
  auto view = [&](const void* data, size_t size) {
    Append(blob, data, size);
    // The offset is taken after the append, so it skips any padding. The order of the calls below
    // numbers the views 0 to 4, and each accessor in the JSON names the view of its own number.
    views += std::string(views.empty() ? "" : ",") + R"({"buffer":0,"byteOffset":)" +
             std::to_string(blob.size() - size) + R"(,"byteLength":)" + std::to_string(size) + "}";
  };
  view(positions.data(), positions.size() * 4);
  view(bound.data(), bound.size());
  view(weights.data(), weights.size() * 4);
  view(indices.data(), indices.size() * 4);
  view(inverses.data(), inverses.size() * 4);
  // The root is node 0, so joint k is node k + 1 and the body comes last as node joints + 1. With
  // 4 joints the list is 1,2,3,4, serving both as the root's children and as the skin's joints,
  // and the body is node 5.
  std::string nodes = R"({"name":"root","children":[)", jointList;
  for (int k = 1; k <= joints; ++k) jointList += (k > 1 ? "," : "") + std::to_string(k);
  nodes += jointList + "]}";
  for (int k = 0; k < joints; ++k) nodes += R"(,{"name":"joint)" + std::to_string(k) + R"("})";
  nodes += R"(,{"name":"body","mesh":0,"skin":0})";
  while (blob.size() % 4 != 0) blob.push_back('\0');
  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,)" + std::to_string(joints + 1) +
      R"(]}],"nodes":[)" + nodes +
      R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},"indices":3}]}],)" +
      R"("skins":[{"joints":[)" + jointList + R"(],"inverseBindMatrices":4}],"accessors":[)" +
      R"({"bufferView":0,"componentType":5126,"count":)" + std::to_string(n) +
      R"(,"type":"VEC3","min":[-0.5,0,0],"max":[0.5,2,0]},)" + R"({"bufferView":1,"componentType":5121,"count":)" +
      std::to_string(n) + R"(,"type":"VEC4"},)" + R"({"bufferView":2,"componentType":5126,"count":)" +
      std::to_string(n) + R"(,"type":"VEC4"},)" + R"({"bufferView":3,"componentType":5125,"count":)" +
      std::to_string(indices.size()) + R"(,"type":"SCALAR"},)" + R"({"bufferView":4,"componentType":5126,"count":)" +
      std::to_string(joints) + R"(,"type":"MAT4"}],"bufferViews":[)" + views + R"(],"buffers":[{"byteLength":)" +
      std::to_string(blob.size()) + "}]}";
  while (json.size() % 4 != 0) json += ' ';
  // Room for the header, filled in at the end because it holds the total length.
  std::string glb(12, '\0');
  // Copies the machine's own byte order, so the file comes out right on a little-endian host.
  auto u32 = [&](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
  u32(static_cast<std::uint32_t>(json.size()));
  u32(0x4E4F534Au);
  glb += json;
  u32(static_cast<std::uint32_t>(blob.size()));
  u32(0x004E4942u);
  glb += blob;
  const std::uint32_t header[3] = {0x46546C67u, 2, static_cast<std::uint32_t>(glb.size())};
  std::memcpy(glb.data(), header, 12);
  return glb;
}

const std::string& BigGlb() {
  // 991 x 991 gives the 982,081 vertices. Built on the first call and shared by both large
  // benchmarks, which fetch it before their timed loops.
  static const std::string glb = Glb(991, 4);
  return glb;
}

void BM_GltfBareParse(benchmark::State& state) {
  const std::string& glb = BigGlb();
  for (auto _ : state) {
    // Loader and model live for one iteration, so freeing them is timed too.
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, int, std::string*, std::string*, int, int, const unsigned char*, int,
                             void*) { return true; },
                          nullptr);
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadBinaryFromMemory(&model, &error, &warning, reinterpret_cast<const unsigned char*>(glb.data()),
                                     static_cast<unsigned>(glb.size())))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_GltfBareParse)->Unit(benchmark::kMillisecond);

void Read(benchmark::State& state, const std::string& glb) {
  for (auto _ : state) {
    TGLActor actor;
    // The stream copies the whole file, about 55 MB for the large one, within the timing; the bare
    // parse reads the string in place.
    std::istringstream stream(glb);
    actor.LoadModelStream("big.glb", stream);
    benchmark::DoNotOptimize(actor.MeshObjectList().Count());
  }
}

void BM_GltfRead(benchmark::State& state) { Read(state, BigGlb()); }
BENCHMARK(BM_GltfRead)->Unit(benchmark::kMillisecond);

void BM_GltfReadJoints(benchmark::State& state) {
  // Both joint counts get the same 40,000 vertices and bindings, so the times differ by the extra
  // nodes and matrices.
  const std::string glb = Glb(200, static_cast<int>(state.range(0)));
  Read(state, glb);
}
BENCHMARK(BM_GltfReadJoints)->Arg(256)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
