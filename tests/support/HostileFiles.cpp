#include "support/HostileFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <cstdio>
#include <functional>

#include "support/ChildRun.h"
#include "support/EncodedBytes.h"

namespace fs = std::filesystem;

namespace {

// A glTF document of one node and the given images (JSON objects).
std::string GltfWithImages(const std::vector<std::string>& images) {
  std::string list;
  for (const std::string& image : images) list += (list.empty() ? "" : ", ") + image;
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "n"}], "images": [)" +
         list + "]}";
}

std::string PngUri(const std::string& png) { return R"({"uri": "data:image/png;base64,)" + Base64(png) + R"("})"; }

const std::string cSmdHead = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n";
const std::string cSmdTriangle = "0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 1 0\n0 0 1 0 0 0 1 0 1\n";

// A URDF robot of one link whose visual is the mesh or texture given.
std::string UrdfWithVisual(const std::string& geometry, const std::string& material = "") {
  return "<robot name=\"r\"><link name=\"a\"><visual><geometry>" + geometry + "</geometry>" + material +
         "</visual></link></robot>\n";
}

}  // namespace

std::vector<THostileFile> MakeHostileFiles(const fs::path& folder) {
  std::vector<THostileFile> cases;
  // Each case: its name, the model's file name, exit code, message, and a writer of its files.
  const auto add = [&](const std::string& name, const std::string& model, const THostileOutcome& info,
                       const THostileOutcome& viewer, const std::function<void(const fs::path&)>& write) {
    const fs::path at = folder / name;
    fs::create_directories(at);
    write(at);
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(at))
      if (entry.is_regular_file() && !entry.is_symlink()) bytes += entry.file_size();
    cases.push_back({name, model, info, viewer, bytes});
  };
  const auto text = [](const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  };
  const auto fifo = [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); };

  const THostileOutcome formatString{1, "Unable to parse component [%n%n%p%s] to a double"};
  add("urdf-format-string", "r.urdf", formatString, formatString, [&](const fs::path& at) {
    text(at / "r.urdf", "<robot name=\"r\"><link name=\"a\"/><link name=\"b\"/>\n<joint name=\"j\" type=\"fixed\">"
                        "<parent link=\"a\"/><child link=\"b\"/><origin rpy=\"%n%n%p%s\"/></joint></robot>\n");
  });
  // A picture is decoded only to be drawn: this one, of no material, only has its header read.
  add("gltf-png-without-reason", "m.gltf", {0, ""}, {0, ""},
      [&](const fs::path& at) { text(at / "m.gltf", GltfWithImages({PngUri(ReservedDeflatePng(1))})); });
  const THostileOutcome deepNodes{1, "node 1000 is nested deeper than 1000 levels"};
  add("gltf-100000-deep-nodes", "m.gltf", deepNodes, deepNodes, [&](const fs::path& at) {
    std::ofstream gltf(at / "m.gltf", std::ios::binary);
    gltf << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)";
    for (int i = 0; i + 1 < 100000; ++i) gltf << "{\"children\": [" << i + 1 << "]}, ";
    gltf << "{}]}";
  });
  const THostileOutcome nested{1, "elements nested deeper than 256 levels"};
  add("urdf-40000-nested-elements", "r.urdf", nested, nested, [&](const fs::path& at) {
    std::string nested = "<robot name=\"r\"><link name=\"a\"/>\n";
    for (int i = 0; i < 40000; ++i) nested += "<x>";
    text(at / "r.urdf", nested + "</robot>\n");
  });
  // Pictures that name a device or a FIFO: refused at once, the model loads without them.
  add("gltf-picture-dev-zero", "m.gltf", {0, ""}, {0, ""}, [&](const fs::path& at) {
    fs::create_symlink("/dev/zero", at / "zero.png");
    text(at / "m.gltf", GltfWithImages({R"({"uri": "zero.png"})"}));
  });
  add("gltf-picture-fifo", "m.gltf", {0, ""}, {0, ""}, [&](const fs::path& at) {
    fifo(at / "fifo.png");
    text(at / "m.gltf", GltfWithImages({R"({"uri": "fifo.png"})"}));
  });
  add("smd-material-dev-zero", "m.smd", {1, "Could not open file: zero.bmp"}, {0, ""}, [&](const fs::path& at) {
    fs::create_symlink("/dev/zero", at / "zero.bmp");
    text(at / "m.smd", cSmdHead + "zero.bmp\n" + cSmdTriangle + "end\n");
  });
  add("smd-material-fifo", "m.smd", {1, "Could not open file: fifo.bmp"}, {0, ""}, [&](const fs::path& at) {
    fifo(at / "fifo.bmp");
    text(at / "m.smd", cSmdHead + "fifo.bmp\n" + cSmdTriangle + "end\n");
  });
  add("urdf-texture-dev-zero", "r.urdf", {1, "Cannot open file \"zero.png\". not a regular file"}, {0, ""},
      [&](const fs::path& at) {
        fs::create_symlink("/dev/zero", at / "zero.png");
        text(at / "r.urdf", UrdfWithVisual("<box size=\"1 1 1\"/>",
                                           "<material name=\"t\"><texture filename=\"zero.png\"/></material>"));
      });
  add("urdf-obj-mtllib-fifo", "r.urdf", {0, ""}, {0, ""}, [&](const fs::path& at) {
    fifo(at / "fifo.mtl");
    text(at / "m.obj", "mtllib fifo.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 3\n");
    text(at / "r.urdf", UrdfWithVisual("<mesh filename=\"m.obj\"/>"));
  });
  add("obj-mtllib-fifo", "m.obj", {0, ""}, {0, ""}, [&](const fs::path& at) {
    fifo(at / "fifo.mtl");
    text(at / "m.obj", "mtllib fifo.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 3\n");
  });
  const THostileOutcome bones{1, "more than 1000000 nodes"};
  add("smd-more-than-a-million-bones", "m.smd", bones, bones, [&](const fs::path& at) {
    std::ofstream smd(at / "m.smd", std::ios::binary);
    smd << "version 1\nnodes\n";
    for (int i = 0; i <= 1000000; ++i) smd << i << " \"b\" -1\n";
    smd << "end\nskeleton\nend\ntriangles\nend\n";
  });
  add("gltf-three-8192-pictures", "m.gltf",
      {0, "image 2 cannot be decoded: the model's pictures would take more than 536870912 bytes in all"}, {0, ""},
      [&](const fs::path& at) {
        const std::string big = PngUri(ReservedDeflatePng(8192));
        text(at / "m.gltf", GltfWithImages({big, big, big}));
      });
  const THostileOutcome dataUri{1, "data: URIs of 68157462 bytes in all, more than 67108864"};
  add("gltf-data-uri-over-64-mib", "m.gltf", dataUri, dataUri, [&](const fs::path& at) {
    const std::string document = GltfWithImages({R"({"uri": "data:image/png;base64,DATA"})"});
    const size_t data = document.find("DATA");
    std::ofstream gltf(at / "m.gltf", std::ios::binary);
    gltf << document.substr(0, data);
    const std::string piece(std::size_t{1} << 20, 'A');
    for (int mib = 0; mib < 65; ++mib) gltf << piece;
    gltf << document.substr(data + 4);
  });
  const THostileOutcome shortLine{1, "m.smd:7: List index out of bounds (3): the line has no field 4"};
  add("smd-line-short-of-fields", "m.smd", shortLine, shortLine, [&](const fs::path& at) {
    text(at / "m.smd", "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0\nend\ntriangles\nend\n");
  });
  add("urdf-50000-joints", "r.urdf", {0, ""}, {0, ""}, [&](const fs::path& at) {
    std::string urdf = "<robot name=\"r\"><link name=\"root\"/>\n";
    for (int i = 0; i < 50000; ++i) {
      const std::string n = std::to_string(i);
      urdf += "<link name=\"l" + n + "\"/><joint name=\"j" + n +
              "\" type=\"continuous\"><parent link=\"root\"/><child link=\"l" + n + "\"/></joint>\n";
    }
    text(at / "r.urdf", urdf + "</robot>\n");
  });
  return cases;
}

void ExpectHostileOutcomes(const std::string& program,
                           const std::function<std::vector<std::string>(const THostileFile&)>& arguments,
                           THostileOutcome THostileFile::*outcome, const THostileBounds& bounds) {
  const fs::path folder = fs::temp_directory_path() / ("tolvay-hostile-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  for (const THostileFile& file : MakeHostileFiles(folder)) {
    SCOPED_TRACE(file.Name);
    const THostileOutcome& expected = file.*outcome;
    const TChildRun run = RunChild(program, arguments(file), folder / file.Name, std::nullopt, bounds.TimeLimitSeconds);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, expected.ExitCode) << run.Errors;
    EXPECT_NE(run.Errors.find(expected.Message), std::string::npos) << run.Errors;
    EXPECT_LE(static_cast<std::uint64_t>(run.PeakKilobytes) * 1024,
              bounds.Floor + bounds.PerInputByte * file.InputBytes)
        << run.PeakKilobytes << " kB for " << file.InputBytes << " bytes";
    std::printf("%-32s exit %d, peak %6ld kB, input %9llu bytes\n", file.Name.c_str(), run.ExitCode, run.PeakKilobytes,
                static_cast<unsigned long long>(file.InputBytes));
  }
  fs::remove_all(folder);
}
