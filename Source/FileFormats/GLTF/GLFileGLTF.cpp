/*
 * Turns glTF 2.0 files, text or binary, into a mesh's bones, pose frames, skinned mesh objects,
 * materials and animations, and writes such a mesh back out. On reading, tinygltf parses the bytes
 * into a model, compressed primitives are unpacked, and then the skeleton, the meshes and the
 * animations are built in that order, since the later steps look up bone ids and morph channels
 * the earlier ones recorded. A node of the scene becomes a bone, and its bone id is the index into
 * the reader's per-bone tables. On writing, the nodes come first, then the meshes, then the
 * animations, all appending to one JSON document and one binary buffer. The turn between glTF's
 * y-up and the engine's z-up is made at the root bones and on the vertices, so child bones keep
 * their local transforms unchanged.
 */
#include "FileFormats/GLTF/GLFileGLTF.h"

// tinygltf is compiled here from its header: Debian 12's libtinygltf.so was built from an older
// header whose TinyGLTF class lacks two members of the installed one, so calls into the shared
// library write past the object. Its own picture loading is left out: pictures are decoded by
// the program's one decoder, DecodePicture (Platform/Bitmap).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

// PNG pictures for the writer, from the picture writer's header, compiled here alone.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <draco/compression/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Scene/BaseMesh.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/RegularFile.h"
#include "Platform/Bitmap.h"
#include "Platform/RegularFile.h"
#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace fs = std::filesystem;

namespace {

// Both extensions lead to the same class. The reader does not look at the extension at all: it
// tells the binary form by its first four bytes. The writer has no content to look at and goes by
// the extension of the file name.
const bool registered = [] {
  RegisterMeshFileFormat<TGLGLTFVectorFile>("gltf", "glTF 2.0");
  RegisterMeshFileFormat<TGLGLTFVectorFile>("glb", "glTF 2.0 binary");
  return true;
}();

// A 4 x 4 matrix in double precision, column-major as glTF stores it: m[column * 4 + row].
struct TMat4 {
  // Starts as the identity, and much of the code leans on that: Compose and the two axis turns
  // fill in just the cells that differ, and a skin without inverse bind matrices uses the default
  // value as it is.
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double& at(int row, int column) { return m[static_cast<size_t>(column * 4 + row)]; }
  double at(int row, int column) const { return m[static_cast<size_t>(column * 4 + row)]; }
};

// Column vectors are meant, so b acts first and a second: Multiply(ZUp(), world) places a point by
// world and then turns the result. The product is built in a matrix of its own, so the caller may
// assign it back to one of the operands.
TMat4 Multiply(const TMat4& a, const TMat4& b) {
  TMat4 r;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, column);
      r.at(row, column) = sum;
    }
  return r;
}

// Treats the vector as having a fourth component of 1, which is what adds the translation in
// column 3. The bottom row is not read, so the matrix has to be an affine one.
TVector3d TransformPoint(const TMat4& a, const TVector3d& v) {
  TVector3d r;
  for (int row = 0; row < 3; ++row)
    r[static_cast<size_t>(row)] = a.at(row, 0) * v[0] + a.at(row, 1) * v[1] + a.at(row, 2) * v[2] + a.at(row, 3);
  return r;
}

// Leaves the translation out, as normals and morph offsets must not move with the node. Lengths
// follow the matrix's scale: AddPrimitive brings normals back to length 1 afterwards, while morph
// offsets need that scaling to fit the scaled positions.
TVector3d TransformDirection(const TMat4& a, const TVector3d& v) {
  TVector3d r;
  for (int row = 0; row < 3; ++row)
    r[static_cast<size_t>(row)] = a.at(row, 0) * v[0] + a.at(row, 1) * v[1] + a.at(row, 2) * v[2];
  return r;
}

// Translation, rotation (unit quaternion x, y, z, w) and scale of a node.
struct TTRS {
  // The defaults stand for no movement, no turn and scale 1. A node that gives none of the three
  // therefore sits exactly on its parent.
  TVector3d t{0, 0, 0};
  std::array<double, 4> r{0, 0, 0, 1};
  TVector3d s{1, 1, 1};
};

// Builds translation × rotation × scale. Multiplying column k of the rotation by scale k scales
// along the node's own axes before turning: with scale (2, 1, 1) and a quarter turn about z, the
// point (1, 0, 0) becomes (2, 0, 0) and then (0, 2, 0).
TMat4 Compose(const TTRS& trs) {
  const TRotation3d rotation = RotationFromQuaternion(trs.r[0], trs.r[1], trs.r[2], trs.r[3]);
  TMat4 m;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      m.at(row, column) =
          rotation[static_cast<size_t>(row)][static_cast<size_t>(column)] * trs.s[static_cast<size_t>(column)];
  for (int row = 0; row < 3; ++row) m.at(row, 3) = trs.t[static_cast<size_t>(row)];
  return m;
}

// The rotation part of a matrix with its scale and shear taken out (Gram-Schmidt on the
// columns; a mirrored matrix keeps a proper rotation by turning the last column round).
TRotation3d RotationOf(const TMat4& m) {
  TVector3d c[3];
  for (int k = 0; k < 3; ++k) c[k] = {m.at(0, k), m.at(1, k), m.at(2, k)};
  auto normalise = [](TVector3d& v) {
    // A column of length zero is left as it is, which keeps the division from filling the result
    // with NaN. The same goes for a length that is not finite.
    const double length = std::hypot(v[0], v[1], v[2]);
    if (length > 0 && std::isfinite(length))
      for (double& x : v) x /= length;
  };
  auto dot = [](const TVector3d& a, const TVector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  normalise(c[0]);
  for (int k = 0; k < 3; ++k) c[1][k] -= dot(c[0], c[1]) * c[0][k];
  normalise(c[1]);
  // The third axis is the cross product of the first two, so the third column of the input has no
  // say in the result. That is how a mirror is dropped: for the diagonal matrix (1, 1, −1) the
  // product is (0, 0, 1), and the lost sign shows up later as a scale of −1 when the original
  // column is projected on this axis.
  c[2] = {c[0][1] * c[1][2] - c[0][2] * c[1][1], c[0][2] * c[1][0] - c[0][0] * c[1][2],
          c[0][0] * c[1][1] - c[0][1] * c[1][0]};
  TRotation3d r;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      r[static_cast<size_t>(row)][static_cast<size_t>(column)] = c[column][static_cast<size_t>(row)];
  return r;
}

// General inverse by cofactors; false for a singular matrix.
bool Invert(const TMat4& a, TMat4& result) {
  // The sixteen cofactors go into a local array before anything is stored, so a and result may be
  // the same matrix. Expanding the determinant along the first row reuses the cofactors just
  // found.
  const auto& m = a.m;
  std::array<double, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Written as a negated comparison so that a NaN determinant is refused as well. The bound is
  // tiny on purpose of scale: a uniform scale of 0.001 gives a determinant of 1e-9 and must still
  // invert. On false the result is untouched, and callers choose a fallback or fail.
  if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return false;
  for (size_t i = 0; i < 16; ++i) result.m[i] = inv[i] / det;
  return true;
}

std::array<double, 4> Slerp(std::array<double, 4> a, std::array<double, 4> b, double t) {
  double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // A quaternion and its negative mean the same rotation. Flipping one when they point apart makes
  // the path between them the shorter of the two; without it a joint could swing the long way
  // round between neighbouring keys.
  if (cosine < 0) {
    cosine = -cosine;
    for (double& x : b) x = -x;
  }
  double wa = 1 - t, wb = t;
  // Close to a cosine of 1 the sine in the divisor goes to zero, so nearly equal rotations keep
  // the plain weights 1 − t and t. At the limit the angle is about 0.032 radians, where both ways
  // agree closely, and the division by the length below repairs the small loss of length.
  if (cosine < 0.9995) {
    const double angle = std::acos(std::clamp(cosine, -1.0, 1.0)), sine = std::sin(angle);
    wa = std::sin((1 - t) * angle) / sine;
    wb = std::sin(t * angle) / sine;
  }
  std::array<double, 4> r;
  for (size_t i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
  const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  if (length > 0)
    for (double& x : r) x /= length;
  return r;
}

// glTF is y-up; SMD and URDF models, and so the viewer, are z-up: the whole scene is turned
// 90 degrees about x, (x, y, z) -> (x, −z, y).
TMat4 ZUp() {
  // This turn exists in three places that must agree: here, as the 3 × 3 matrix in FillFrame, and
  // inverted in YUp for the writer. Changing one alone would set bones and vertices apart, or make
  // a written file come back lying on its side.
  TMat4 m;
  m.at(1, 1) = 0, m.at(1, 2) = -1, m.at(2, 1) = 1, m.at(2, 2) = 0;
  return m;
}

// The extensions a file may require that this reader reads.
const std::string_view cReadExtensions[] = {"KHR_mesh_quantization", "KHR_texture_transform",
                                            "KHR_draco_mesh_compression"};

// The length of the JSON strings that start with "data:", in all.
std::uint64_t DataUriBytes(std::string_view text) {
  // Counts from behind the opening quote up to the closing one, so the text "data:AB" with its
  // quotes counts 7. A string that is not closed counts to the end of the text. The scan works on
  // the raw bytes before parsing, because its purpose is to refuse a file before the parser starts
  // copying.
  std::uint64_t total = 0;
  for (size_t at = text.find("\"data:"); at != std::string_view::npos; at = text.find("\"data:", at + 1)) {
    // Without a closing quote, find gives npos, which the minimum turns into the end of the text.
    // Setting `at` to one before that end lets the loop go on from the closing quote and not
    // search the string's content again.
    const size_t end = std::min(text.find('"', at + 1), text.size());
    total += end - at - 1;
    at = end - 1;
  }
  return total;
}

// The unit quaternion (x, y, z, w) of a rotation matrix.
std::array<double, 4> QuaternionOf(const TRotation3d& r) {
  // Expects a proper rotation such as RotationOf gives. The four cases pick a component that is
  // sure to be large and divide by it, because dividing by one near zero would blow up rounding
  // errors. For a half turn about x the trace is −1, the second case applies with s = 4, and the
  // result is (1, 0, 0, 0).
  const double trace = r[0][0] + r[1][1] + r[2][2];
  std::array<double, 4> q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
    q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
    q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
  }
  return q;
}

// Made for one file and then dropped. The tables by bone id are appended to and not cleared, so a
// second Read on the same object would mix two files.
class TGLTFReader {
public:
  TGLTFReader(TGLGLTFVectorFile& file) : file_(file), mesh_(*file.OwnerMesh()), name_(file.SourceName) {}

  // Runs the import from raw bytes to posed meshes. The checks on size, inline data and required
  // extensions stand before the building, so an unsuitable file is refused before any bone is
  // added to the mesh.
  void Read(std::istream& stream) {
    std::string bytes = ReadWholeStream(stream, name_, mesh_.Import.MaxFileBytes);
    // The parser takes the length as a 32-bit unsigned number. A larger file would have its length
    // cut off by the casts below, so it is refused first.
    if (bytes.size() > 0xFFFFFFFFu) Fail("larger than 4 GiB");
    // Decoding a data: URI takes several copies of it: they are limited in all.
    if (const std::uint64_t inline_ = DataUriBytes(bytes); inline_ > cMaxDataUriBytes)
      Fail("data: URIs of " + std::to_string(inline_) + " bytes in all, more than " + std::to_string(cMaxDataUriBytes) +
           "; keep large buffers and pictures in files beside the model, or in a .glb");
    tinygltf::TinyGLTF loader;
    // The parser calls DecodeImage with this reader as context while model_ is still being filled.
    // DecodeImage looks at the buffers through that same model_, so the load below has to fill
    // this member and not a local model.
    loader.SetImageLoader(&TGLTFReader::DecodeImage, this);
    // Files beside the model (buffers, pictures), each within the size limit.
    tinygltf::FsCallbacks files{};
    // Relative names below the folder of the import context.
    files.user_data = &mesh_.Import;
    // Existence is asked with an error code, so a path that cannot be queried counts as absent and
    // does not throw through the parser. The name is resolved exactly as ReadWholeFile does it;
    // the two must stay alike, or a file could be found and then not read.
    files.FileExists = [](const std::string& path, void* context) {
      std::error_code error;
      return fs::is_regular_file(static_cast<const TImportContext*>(context)->Resolve(path), error);
    };
    // Names are handed back untouched, so a tilde or a variable in a file's URI is taken
    // literally.
    files.ExpandFilePath = [](const std::string& path, void*) { return path; };
    // The parser expects false and a message, not an exception, when a file cannot be opened, so
    // that one kind is translated here. Other standard exceptions travel on to the catch around
    // the load and end in the same failure message.
    files.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
      const auto& context = *static_cast<const TImportContext*>(user);
      try {
        *out = ReadRegularFile(context.Resolve(path), context.MaxFileBytes);
        return true;
      } catch (const EFOpenError& failure) {
        if (error != nullptr) *error += failure.Message() + "\n";
        return false;
      }
    };
    files.WriteWholeFile = [](std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
      if (error != nullptr) *error += "writing is not supported\n";
      return false;
    };
    loader.SetFsCallbacks(files);
    std::string error, warning;
    std::string folder = fs::path(name_).parent_path().string();
    if (folder.empty()) folder = ".";  // tinygltf looks in no folder at all for an empty one
    // The first four bytes decide, so a binary file named .gltf loads too. The length test comes
    // first because the comparison would otherwise read past a very short file.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    // A plain text search keeps the extra JSON parse away from files that do not mention the
    // extension. A match in some unrelated string costs time but changes nothing, as the function
    // then finds no primitive to alter.
    if (bytes.find("KHR_draco_mesh_compression") != std::string::npos) bytes = WithDracoIndicesViewed(bytes, binary);
    bool ok = false;
    try {
      ok = binary ? loader.LoadBinaryFromMemory(&model_, &error, &warning,
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<unsigned>(bytes.size()), folder)
                  : loader.LoadASCIIFromString(&model_, &error, &warning, bytes.data(),
                                               static_cast<unsigned>(bytes.size()), folder);
    } catch (const std::exception& failure) {
      // An exception leaves ok false, so it joins the ordinary failure path below with its text as
      // the error.
      error = failure.what();
    }
    if (!ok) Fail(Trimmed(error.empty() ? warning : error));
    // The parser gathers its warnings in one text with a line for each. They are passed on singly
    // and empty lines are dropped: "a\n\nb\n" gives the two warnings a and b.
    for (size_t start = 0; start < warning.size();) {
      const size_t end = std::min(warning.find('\n', start), warning.size());
      if (end > start) mesh_.Import.Warn(name_ + ": " + warning.substr(start, end - start));
      start = end + 1;
    }
    // A required extension changes what the data means: one not read here is refused.
    for (const std::string& extension : model_.extensionsRequired)
      if (std::find(std::begin(cReadExtensions), std::end(cReadExtensions), extension) == std::end(cReadExtensions))
        Fail("needs the glTF extension " + extension + ", which is not supported");
    // An extension that is used but not required leaves the basic data meaningful, so loading goes
    // on and a warning says what is lost. Names in the required list have passed the loop above
    // and are not reported here again.
    for (const std::string& extension : model_.extensionsUsed)
      if (std::find(std::begin(cReadExtensions), std::end(cReadExtensions), extension) == std::end(cReadExtensions) &&
          std::find(model_.extensionsRequired.begin(), model_.extensionsRequired.end(), extension) ==
              model_.extensionsRequired.end())
        mesh_.Import.Warn(name_ + ": the glTF extension " + extension + " is left out");
    // Has to stand before the building steps, because it replaces the accessors of compressed
    // primitives and adds buffers, while views hold raw pointers into buffer data.
    DecodeDracoPrimitives();
    TSkeleton& skeleton = mesh_.MeshSkeleton();
    // Bone ids are given out from 0 and the rest pose is taken to be frame 0. Bones or frames
    // already in the skeleton would clash with both, so such a model is refused.
    if (skeleton.RootBoneList().Count() > 0 || skeleton.PoseFrames().Count() > 0)
      Fail("a glTF file cannot be added to a model that has bones");
    // The skeleton is left standing in its bind pose, which BuildMeshes reads to place the
    // vertices. BuildMeshes in turn fills the table of morph channels that BuildAnimations looks
    // up, so these calls cannot change places.
    BuildSkeleton();
    BuildMeshes();
    // The rest pose holds every animated morph target at its node's weight.
    if (!restMorphWeights_.empty()) mesh_.MeshSkeleton().PoseFrames().Items(0)->MorphWeights = restMorphWeights_;
    BuildAnimations();
    // Bound in the bind pose, the meshes are shown in the rest pose.
    skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(0));
    skeleton.ApplyPoseToMeshes(true);
  }

private:
  // Declared as not returning, and the checks in this class count on it: code after a check goes
  // straight on to use the index or pointer that was tested.
  [[noreturn]] void Fail(const std::string& message) const { FailModel(name_, 0, message); }

  // The parser insists that a primitive's indices have a buffer view, which a compressed
  // primitive's lack: each such accessor is given its primitive's compressed view for the
  // parse (its data is decoded later, into an accessor of its own). The document is left as
  // it is where it is not JSON of that form.
  static std::string WithDracoIndicesViewed(const std::string& bytes, bool binary) {
    // For the text form the whole input is JSON. In the binary form 12 bytes of header are
    // followed by the first chunk's length at byte 12 and its type at byte 16, so the JSON text
    // begins at byte 20.
    size_t start = 0, length = bytes.size();
    if (binary) {
      if (bytes.size() < 20) return bytes;
      std::uint32_t chunk = 0, type = 0;
      std::memcpy(&chunk, bytes.data() + 12, 4);
      std::memcpy(&type, bytes.data() + 16, 4);
      // The length was found to be at least 20 just above, so the subtraction cannot wrap. A first
      // chunk of another type, or one longer than the file, is left for the parser to report.
      if (type != 0x4E4F534Au || chunk > bytes.size() - 20) return bytes;
      start = 20;
      length = chunk;
    }
    // Parsing without exceptions gives a discarded value for broken text. The member lookup then
    // finds no object in it, and the input goes back unchanged, so the parser is the one that
    // reports the error.
    nlohmann::json document =
        nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(start + length), nullptr, false);
    // Members looked up without adding any.
    auto member = [](nlohmann::json& object, const char* key) -> nlohmann::json* {
      if (!object.is_object()) return nullptr;
      const auto found = object.find(key);
      return found == object.end() ? nullptr : &*found;
    };
    nlohmann::json* meshes = member(document, "meshes");
    nlohmann::json* accessors = member(document, "accessors");
    if (meshes == nullptr || !meshes->is_array() || accessors == nullptr || !accessors->is_array()) return bytes;
    bool changed = false;
    for (nlohmann::json& mesh : *meshes) {
      nlohmann::json* primitives = member(mesh, "primitives");
      if (primitives == nullptr || !primitives->is_array()) continue;
      for (nlohmann::json& primitive : *primitives) {
        nlohmann::json* indices = member(primitive, "indices");
        nlohmann::json* extensions = member(primitive, "extensions");
        nlohmann::json* extension = extensions != nullptr ? member(*extensions, "KHR_draco_mesh_compression") : nullptr;
        nlohmann::json* view = extension != nullptr ? member(*extension, "bufferView") : nullptr;
        if (indices == nullptr || !indices->is_number_unsigned() || view == nullptr) continue;
        const auto index = indices->get<std::uint64_t>();
        if (index >= accessors->size()) continue;
        nlohmann::json& accessor = (*accessors)[static_cast<size_t>(index)];
        // An accessor that already has a view is left alone. When two compressed primitives share
        // an index accessor, the first one's view therefore stays. Which view it is does not
        // matter for the result, since the accessor is replaced by decoded indices later.
        if (accessor.is_object() && !accessor.contains("bufferView")) {
          accessor["bufferView"] = *view;
          changed = true;
        }
      }
    }
    // Without a change the original bytes are returned, which avoids writing the JSON out again.
    if (!changed) return bytes;
    std::string text = document.dump();
    if (!binary) return text;
    while (text.size() % 4 != 0) text += ' ';
    // The binary file is put together again: the old 12-byte header, the new length and type of
    // the JSON chunk, the text filled up with spaces to a multiple of four, and then what followed
    // the old JSON chunk. The total length at byte 8 is corrected last. If the text grows from 100
    // to 128 bytes, the total grows by 28.
    std::string glb = bytes.substr(0, 12);
    const std::uint32_t chunk = static_cast<std::uint32_t>(text.size()), type = 0x4E4F534Au;
    glb.append(reinterpret_cast<const char*>(&chunk), 4).append(reinterpret_cast<const char*>(&type), 4).append(text);
    glb.append(bytes, 20 + length, std::string::npos);
    const std::uint32_t total = static_cast<std::uint32_t>(glb.size());
    std::memcpy(glb.data() + 8, &total, 4);
    return glb;
  }

  // Cuts line ends and spaces from the end of a parser message. If nothing is left, a general text
  // takes its place, so a failure is not reported with an empty reason.
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string("not a glTF file") : text;
  }

  // Pictures are decoded here (PNG, JPEG, BMP) to RGBA; one that cannot be leaves the image
  // empty, and its faces are drawn untextured.
  static bool DecodeImage(tinygltf::Image* image, const int index, std::string* error, std::string* warning, int, int,
                          const unsigned char* bytes, int size, void* reader) {
    // tinygltf hands over a picture's buffer view without checking that it lies inside its
    // buffer (the buffers and views are read by now).
    const tinygltf::Model& model = static_cast<TGLTFReader*>(reader)->model_;
    // The index is negative for a picture that comes from a URI and not from a buffer view, and
    // then there is no range to check here.
    if (image->bufferView >= 0 && static_cast<size_t>(image->bufferView) < model.bufferViews.size()) {
      const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image->bufferView)];
      const size_t length = view.buffer >= 0 && static_cast<size_t>(view.buffer) < model.buffers.size()
                                ? model.buffers[static_cast<size_t>(view.buffer)].data.size()
                                : 0;
      // Compared by subtraction because an offset plus a length taken from the file could overflow
      // and look small. Returning false here stops the whole load, unlike a picture that is merely
      // undecodable.
      if (view.byteOffset > length || view.byteLength > length - view.byteOffset) {
        if (error != nullptr) *error += "image " + std::to_string(index) + ": its buffer view reaches past its buffer";
        return false;
      }
    }
    // Only its header is read here; the picture is decoded when a material library wants it
    // for drawing, so reading a model for its data decodes none.
    try {
      const std::span<const std::uint8_t> encoded{bytes, static_cast<size_t>(std::max(size, 0))};
      const auto [width, height] = PictureSize(encoded);
      // The model's pictures are limited in all, as they would take decoded.
      std::uint64_t& budget = static_cast<TGLTFReader*>(reader)->pictureBudget_;
      // Four bytes per pixel, multiplied in 64 bits so that large sides do not overflow. A picture
      // of 4096 by 4096 counts 67,108,864 bytes, however small its compressed file is.
      const std::uint64_t needed =
          std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
      if (needed > budget)
        throw EInvalidGraphic("the model's pictures would take more than " +
                              std::to_string(static_cast<TGLTFReader*>(reader)->mesh_.Import.MaxPictureBytes) +
                              " bytes in all");
      // Taken off after the test, so a picture that does not fit leaves the budget whole for
      // smaller ones that follow.
      budget -= needed;
      image->width = width;
      image->height = height;
      image->component = 0;  // still encoded
      // The encoded bytes are kept in place of pixels, and MaterialOf decodes them from here. A
      // failed header check skips this line, so the image stays empty and MaterialOf can tell.
      image->image.assign(encoded.begin(), encoded.end());
    } catch (const std::exception& error) {
      if (warning != nullptr)
        *warning += "image " + std::to_string(index) + " cannot be decoded: " + error.what() + "\n";
    }
    // True even when the picture was unusable, because false would make the parser give up the
    // whole model over one picture.
    return true;
  }

  // ---- Accessors, checked against their buffers

  struct TView {
    // A view borrows its data: it points into a buffer of the model or into dense_, and is valid
    // as long as those stay put. A null pointer stands for an attribute the primitive does not
    // have, which is what callers test before reading. The stride is in bytes.
    const unsigned char* data = nullptr;
    size_t count = 0, stride = 0, components = 0;
    int componentType = 0;
    bool normalized = false;
  };

  // The one way from an accessor index to readable data. It checks the index, the shape and
  // component type against the lists the caller allows, and the byte range, so Component can read
  // later without tests of its own. An element is components times component size: 12 bytes for
  // three floats.
  TView View(int index, const char* what, std::initializer_list<int> types,
             std::initializer_list<int> componentTypes) const {
    if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size())
      Fail(std::string(what) + ": accessor " + std::to_string(index) + " does not exist");
    const tinygltf::Accessor& accessor = model_.accessors[static_cast<size_t>(index)];
    const std::string name = std::string(what) + ": accessor " + std::to_string(index);
    if (std::find(types.begin(), types.end(), accessor.type) == types.end()) Fail(name + " has the wrong type");
    if (std::find(componentTypes.begin(), componentTypes.end(), accessor.componentType) == componentTypes.end())
      Fail(name + " has the wrong component type");
    TView view;
    view.count = accessor.count;
    view.components = static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
    view.componentType = accessor.componentType;
    view.normalized = accessor.normalized;
    const size_t element =
        view.components *
        static_cast<size_t>(tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType)));
    if (!accessor.sparse.isSparse) {
      if (accessor.bufferView < 0) Fail(name + " has no buffer view");
      view.data = Range(accessor.bufferView, accessor.byteOffset, view.count, element, true, name, view.stride);
      return view;
    }
    // A sparse accessor: its dense elements (zeros without a buffer view) with the listed
    // elements replaced, made once.
    auto& dense = dense_[index];
    if (dense == nullptr) {
      const auto& sparse = accessor.sparse;
      // Without a buffer view, the count of a sparse accessor is backed by no data in the file, so
      // a tiny file could ask for an enormous array. The limit is compared by division because
      // multiplying the two numbers could overflow.
      if (view.count > mesh_.Import.MaxFileBytes / std::max<size_t>(element, 1))
        Fail(name + " has more elements than a file of " + std::to_string(mesh_.Import.MaxFileBytes) + " bytes holds");
      if (sparse.count < 0 || static_cast<size_t>(sparse.count) > view.count)
        Fail(name + ": sparse count " + std::to_string(sparse.count) + " for " + std::to_string(view.count) +
             " elements");
      // The vector starts out as zeros, which is the value glTF gives elements of a sparse
      // accessor that has no buffer view.
      auto bytes = std::make_unique<std::vector<unsigned char>>(view.count * element);
      if (accessor.bufferView >= 0) {
        size_t stride = 0;
        const unsigned char* base =
            Range(accessor.bufferView, accessor.byteOffset, view.count, element, true, name, stride);
        for (size_t i = 0; i < view.count; ++i) std::memcpy(bytes->data() + i * element, base + i * stride, element);
      }
      const int indexType = sparse.indices.componentType;
      if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
          indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        Fail(name + ": sparse indices have the wrong component type");
      const size_t count = static_cast<size_t>(sparse.count);
      // Wrapped in a view of its own so that Component can read the indices in whichever of the
      // three widths they have. A double holds each 32-bit integer exactly, so nothing is lost on
      // the way.
      TView indices;
      indices.count = count;
      indices.components = 1;
      indices.componentType = indexType;
      indices.data = Range(sparse.indices.bufferView, static_cast<size_t>(sparse.indices.byteOffset), count,
                           static_cast<size_t>(tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(indexType))),
                           false, name + " sparse indices", indices.stride);
      size_t valueStride = 0;
      const unsigned char* values = Range(sparse.values.bufferView, static_cast<size_t>(sparse.values.byteOffset),
                                          count, element, false, name + " sparse values", valueStride);
      for (size_t i = 0; i < count; ++i) {
        const double at = Component(indices, i, 0);
        // An index equal to the count is already one past the last element and is refused, since
        // the copy below writes at that place.
        if (at >= static_cast<double>(view.count))
          Fail(name + ": sparse index " + std::to_string(static_cast<std::uint64_t>(at)) + " past its " +
               std::to_string(view.count) + " elements");
        std::memcpy(bytes->data() + static_cast<size_t>(at) * element, values + i * valueStride, element);
      }
      dense = std::move(bytes);
    }
    // The copy is packed tightly, so the stride is the element size and no longer that of the
    // buffer view.
    view.stride = element;
    view.data = dense->data();
    return view;
  }

  // `count` elements of `element` bytes from `byteOffset` in a buffer view, all inside the view
  // and the view inside its buffer; the stride is the view's where `strided` (else tight).
  const unsigned char* Range(int bufferViewIndex, size_t byteOffset, size_t count, size_t element, bool strided,
                             const std::string& name, size_t& stride) const {
    // Every access to buffer bytes that is based on an accessor or a compressed view comes through
    // here. The stride is handed back by reference, as it depends on both the view and the element
    // size.
    if (bufferViewIndex < 0 || static_cast<size_t>(bufferViewIndex) >= model_.bufferViews.size())
      Fail(name + " has no buffer view");
    const tinygltf::BufferView& bufferView = model_.bufferViews[static_cast<size_t>(bufferViewIndex)];
    if (bufferView.buffer < 0 || static_cast<size_t>(bufferView.buffer) >= model_.buffers.size())
      Fail(name + ": its buffer view names no buffer");
    const std::vector<unsigned char>& buffer = model_.buffers[static_cast<size_t>(bufferView.buffer)].data;
    // A view's stride of 0 means that the elements follow each other directly. Callers that pass
    // false for `strided`, such as those for sparse indices and values, get the tight stride
    // whatever the view says.
    stride = strided && bufferView.byteStride != 0 ? bufferView.byteStride : element;
    if (stride < element) Fail(name + ": stride smaller than an element");
    // The whole range must lie inside the view and the view inside the buffer.
    if (bufferView.byteOffset > buffer.size() || bufferView.byteLength > buffer.size() - bufferView.byteOffset)
      Fail(name + ": its buffer view reaches past its buffer");
    if (count > 0) {
      // Tests where the last element ends, with subtractions and a division so that no term can
      // overflow. With a view of 100 bytes, offset 4, elements of 12 and a stride of 16, the
      // division gives 84 / 16 = 5, so six elements fit: the sixth starts at 84 and ends at 96.
      if (byteOffset > bufferView.byteLength || element > bufferView.byteLength - byteOffset ||
          count - 1 > (bufferView.byteLength - byteOffset - element) / stride)
        Fail(name + " reaches past its buffer");
    }
    return buffer.data() + bufferView.byteOffset + byteOffset;
  }

  // Reads one number of one element as a double. The index is not tested, as View has already
  // shown the range to be inside its buffer. Values wider than a byte are copied out because the
  // data may lie at an address not aligned for their type.
  static double Component(const TView& view, size_t index, size_t component) {
    const unsigned char* p = view.data + index * view.stride;
    switch (view.componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float value;
        std::memcpy(&value, p + component * 4, 4);
        return value;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const double value = p[component];
        // Normalized integers stand for fractions: 255 becomes 1.0 and 51 becomes 0.2. Without the
        // flag the number is taken as it is, which quantized positions use together with a scale
        // on their node.
        return view.normalized ? value / 255.0 : value;
      }
      case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const double value = static_cast<signed char>(p[component]);
        // Signed types have one more negative value than positive ones: −128 / 127 would be
        // slightly below −1, so it is held at −1. The 16-bit case below does the same for −32768.
        return view.normalized ? std::max(value / 127.0, -1.0) : value;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t value;
        std::memcpy(&value, p + component * 2, 2);
        return view.normalized ? value / 65535.0 : value;
      }
      case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t value;
        std::memcpy(&value, p + component * 2, 2);
        return view.normalized ? std::max(value / 32767.0, -1.0) : value;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t value;
        std::memcpy(&value, p + component * 4, 4);
        return value;
      }
      default: return 0;
    }
  }

  // ---- Compressed meshes

  // Every primitive compressed with KHR_draco_mesh_compression gets its attributes and indices
  // decoded into a buffer of their own, with accessors of the types the primitive's accessors
  // give; the rest of the reading then sees a plain primitive. Runs before any view is made.
  void DecodeDracoPrimitives() {
    for (size_t m = 0; m < model_.meshes.size(); ++m)
      for (size_t p = 0; p < model_.meshes[m].primitives.size(); ++p) {
        // The reference stays good through the call, because DecodeDraco adds buffers, buffer
        // views and accessors to the model but no meshes or primitives.
        tinygltf::Primitive& primitive = model_.meshes[m].primitives[p];
        const auto found = primitive.extensions.find("KHR_draco_mesh_compression");
        if (found != primitive.extensions.end())
          DecodeDraco(primitive, found->second, "mesh " + std::to_string(m) + " primitive " + std::to_string(p));
      }
  }

  // Decodes one compressed primitive and points its attributes and indices at new, plain
  // accessors. Later steps then need no knowledge of the compression. A failure throws, so a half
  // replaced primitive is not used further.
  void DecodeDraco(tinygltf::Primitive& primitive, const tinygltf::Value& extension, const std::string& what) {
    const std::string label = what + " compressed";
    const tinygltf::Value& viewValue = extension.Get("bufferView");
    const tinygltf::Value& attributes = extension.Get("attributes");
    if (!viewValue.IsInt() || !attributes.IsObject()) Fail(label + ": needs a buffer view and attributes");
    size_t stride = 0;
    const int viewIndex = viewValue.Get<int>();
    const size_t length = viewIndex >= 0 && static_cast<size_t>(viewIndex) < model_.bufferViews.size()
                              ? model_.bufferViews[static_cast<size_t>(viewIndex)].byteLength
                              : 0;
    // The compressed data is one blob, so it is checked as a single element as long as the whole
    // view. For an empty or missing view the length is 0, and the index itself is still checked.
    const unsigned char* bytes = Range(viewIndex, 0, length > 0 ? 1 : 0, length, false, label, stride);
    draco::DecoderBuffer input;
    input.Init(reinterpret_cast<const char*>(bytes), length);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&input);
    if (!decoded.ok()) Fail(label + ": " + decoded.status().error_msg_string());
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
    const size_t points = mesh->num_points(), faces = mesh->num_faces();

    // One buffer of the decoded data; its views and accessors are appended to the model's.
    tinygltf::Buffer buffer;
    // Views made below name the new buffer by this index before it is in the model. It is appended
    // at the very end, so nothing in between may add a buffer, or the index would point at the
    // wrong one.
    const int bufferIndex = static_cast<int>(model_.buffers.size());
    // Appends one block of data with its view and accessor and gives the accessor's index. Blocks
    // begin at multiples of four bytes. The shape, component type and normalized flag come from
    // `like`, so the decoded values are read the way the file declared them.
    auto add = [&](const tinygltf::Accessor& like, size_t count, std::vector<unsigned char>&& data) {
      while (buffer.data.size() % 4 != 0) buffer.data.push_back(0);
      tinygltf::BufferView view;
      view.buffer = bufferIndex;
      view.byteOffset = buffer.data.size();
      view.byteLength = data.size();
      buffer.data.insert(buffer.data.end(), data.begin(), data.end());
      model_.bufferViews.push_back(view);
      tinygltf::Accessor accessor;
      accessor.bufferView = static_cast<int>(model_.bufferViews.size()) - 1;
      accessor.componentType = like.componentType;
      accessor.type = like.type;
      accessor.normalized = like.normalized;
      accessor.count = count;
      model_.accessors.push_back(accessor);
      return static_cast<int>(model_.accessors.size()) - 1;
    };
    const std::uint64_t limit = mesh_.Import.MaxFileBytes;
    for (const std::string& key : attributes.Keys()) {
      const auto named = primitive.attributes.find(key);
      const tinygltf::Value& id = attributes.Get(key);
      // Names listed by the extension that the primitive itself does not have, or whose id is not
      // an integer, are passed over.
      if (named == primitive.attributes.end() || !id.IsInt()) continue;
      const std::string name = label + " " + key;
      if (named->second < 0 || static_cast<size_t>(named->second) >= model_.accessors.size())
        Fail(name + ": accessor " + std::to_string(named->second) + " does not exist");
      // A copy and not a reference, because `add` grows the list of accessors and may move it in
      // memory.
      const tinygltf::Accessor like = model_.accessors[static_cast<size_t>(named->second)];
      const draco::PointAttribute* attribute =
          id.Get<int>() >= 0 ? mesh->GetAttributeByUniqueId(static_cast<uint32_t>(id.Get<int>())) : nullptr;
      if (attribute == nullptr)
        Fail(name + ": no attribute " + std::to_string(id.Get<int>()) + " in the compressed mesh");
      const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(like.type));
      const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(like.componentType));
      // The conversion buffers below have four elements, so a matrix type with more components has
      // to be refused before they are written.
      if (components <= 0 || components > 4 || size <= 0)
        Fail(name + ": accessor " + std::to_string(named->second) + " has the wrong type");
      const size_t element = static_cast<size_t>(components) * static_cast<size_t>(size);
      if (points > limit / element)
        Fail(name + " has more points than a file of " + std::to_string(limit) + " bytes holds");
      std::vector<unsigned char> data(points * element);
      bool ok = true;
      for (size_t i = 0; i < points && ok; ++i) {
        // The compressed mesh may store one value for several points, so a point is first mapped
        // to its value. After this step there is one full element per point, which is the layout
        // the vertex loop of AddPrimitive expects.
        const draco::AttributeValueIndex value =
            attribute->mapped_index(draco::PointIndex(static_cast<std::uint32_t>(i)));
        unsigned char* out = data.data() + i * element;
        // Remembers a failed conversion in ok, which ends the loop over the points. The values go
        // through a typed local array because the output is a plain byte vector without alignment
        // for wider types.
        const auto convert = [&](auto* typed) {
          ok = attribute->ConvertValue(value, static_cast<int8_t>(components), typed);
        };
        switch (like.componentType) {
          case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v[4]{};
            convert(v);
            std::memcpy(out, v, element);
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
            std::uint8_t v[4]{};
            convert(v);
            std::memcpy(out, v, element);
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_BYTE: {
            std::int8_t v[4]{};
            convert(v);
            std::memcpy(out, v, element);
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v[4]{};
            convert(v);
            std::memcpy(out, v, element);
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v[4]{};
            convert(v);
            std::memcpy(out, v, element);
            break;
          }
          default: Fail(name + ": accessor " + std::to_string(named->second) + " has the wrong component type");
        }
      }
      if (!ok) Fail(name + ": its values cannot be read as the accessor's type");
      // The primitive now names the decoded accessor. Other primitives that used the old one are
      // not affected, since the old accessor itself stays in the model.
      named->second = add(like, points, std::move(data));
    }
    tinygltf::Accessor indices;
    indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    indices.type = TINYGLTF_TYPE_SCALAR;
    // Twelve bytes per face: three corners of four bytes. The indices become 32-bit whatever width
    // the replaced accessor had, so no mesh size needs special care.
    std::vector<unsigned char> corners(faces * 12);
    for (size_t f = 0; f < faces; ++f) {
      const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(static_cast<std::uint32_t>(f)));
      for (size_t k = 0; k < 3; ++k) {
        const std::uint32_t index = face[k].value();
        std::memcpy(corners.data() + f * 12 + k * 4, &index, 4);
      }
    }
    primitive.indices = add(indices, faces * 3, std::move(corners));
    // Removed near the end because `extension` and the values taken from it refer to this very
    // entry; erasing it earlier would leave them dangling.
    primitive.extensions.erase("KHR_draco_mesh_compression");
    model_.buffers.push_back(std::move(buffer));
  }

  // ---- Skeleton

  void BuildSkeleton() {
    // Turns the nodes of one scene into bones, then sets two poses: the bind pose, used once to
    // place the vertices, and the rest pose, stored as frame 0. The default scene is taken when it
    // exists, otherwise the first.
    if (model_.scenes.empty()) Fail("no scene");
    const size_t scene = model_.defaultScene >= 0 && static_cast<size_t>(model_.defaultScene) < model_.scenes.size()
                             ? static_cast<size_t>(model_.defaultScene)
                             : 0;
    if (model_.nodes.size() > static_cast<size_t>(cMaxBones))
      Fail(std::to_string(model_.nodes.size()) + " nodes: more than " + std::to_string(cMaxBones));
    boneOf_.assign(model_.nodes.size(), -1);
    TSkeleton& skeleton = mesh_.MeshSkeleton();
    // Depth first, each node before its children; a node met twice is an error (glTF nodes
    // form a forest).
    struct TStep {
      int node;
      TSkeletonBoneList* parent;
      int parentBone;
      int depth;  // 1 for a root
    };
    // An explicit stack takes the place of recursion, so deep nesting in a file cannot exhaust the
    // program's own stack. Roots and children are pushed in reverse so that they come off in file
    // order: for the roots 4 and 7, node 4 becomes bone 0 and its children follow before node 7.
    std::vector<TStep> stack;
    const auto& roots = model_.scenes[scene].nodes;
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
      stack.push_back({*root, &skeleton.RootBoneList(), -1, 1});
    while (!stack.empty()) {
      const TStep step = stack.back();
      stack.pop_back();
      if (step.node < 0 || static_cast<size_t>(step.node) >= model_.nodes.size())
        Fail("node " + std::to_string(step.node) + " does not exist");
      // The node already has a bone, so it has two parents, is listed twice, or lies on a cycle.
      // Stopping here is also what guarantees that the loop ends.
      if (boneOf_[static_cast<size_t>(step.node)] >= 0)
        Fail("node " + std::to_string(step.node) + " is reached twice: the nodes do not form a tree");
      if (step.depth > cMaxBoneDepth)
        Fail("node " + std::to_string(step.node) + " is nested deeper than " + std::to_string(cMaxBoneDepth) +
             " levels");
      const tinygltf::Node& node = model_.nodes[static_cast<size_t>(step.node)];
      auto* bone = new TSkeletonBone(step.parent);  // owned by the parent list
      // The id is the current length of nodes_, so nodes_, parentBone_ and rest_ have to grow
      // together, one entry per bone. As a parent is taken off the stack before its children, its
      // id is lower than theirs, which the loop over the bind pose relies on.
      bone->Id = static_cast<int>(nodes_.size());
      bone->Name = node.name.empty() ? "node " + std::to_string(step.node) : node.name;
      boneOf_[static_cast<size_t>(step.node)] = bone->Id;
      nodes_.push_back(step.node);
      parentBone_.push_back(step.parentBone);
      rest_.push_back(RestOf(node, step.node));
      for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
        stack.push_back({*child, bone, bone->Id, step.depth + 1});
    }
    // The ids were assigned after the bones were made, so a lookup table built earlier would be
    // out of date. BoneWorld finds its bones through that table.
    skeleton.DropBoneIdCache();
    if (nodes_.empty()) Fail("the scene has no nodes");

    // The bind pose, in which the vertices are bound: each joint where its inverse bind matrix
    // puts it, other nodes at their own transforms below their parents. It is not a pose frame.
    std::vector<std::optional<TMat4>> bindWorld(nodes_.size());
    // Where a joint belongs to several skins, the first usable inverse bind matrix decides where
    // it stands. A singular matrix is passed over, and the joint then keeps its own transform. The
    // other skins are still placed properly, because AddPrimitive combines the bone's actual place
    // with the matrix of the skin in use.
    for (size_t s = 0; s < model_.skins.size(); ++s) {
      const tinygltf::Skin& skin = model_.skins[s];
      std::vector<TMat4> inverses = InverseBindMatrices(skin, static_cast<int>(s));
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int bone = BoneOfNode(skin.joints[j], "skin " + std::to_string(s));
        TMat4 world;
        if (bone >= 0 && !bindWorld[static_cast<size_t>(bone)] && Invert(inverses[j], world))
          bindWorld[static_cast<size_t>(bone)] = Multiply(ZUp(), world);
      }
    }
    std::vector<TMat4> world(nodes_.size());
    std::vector<TTRS> bindLocal(nodes_.size());
    // Parents have lower ids, so world[parent] is finished by the time a child asks for it.
    for (size_t b = 0; b < nodes_.size(); ++b) {
      const int parent = parentBone_[b];
      const TMat4 parentWorld = parent >= 0 ? world[static_cast<size_t>(parent)] : ZUp();
      if (!bindWorld[b]) {
        bindLocal[b] = rest_[b];
        world[b] = Multiply(parentWorld, Compose(rest_[b]));
        continue;
      }
      world[b] = *bindWorld[b];
      TMat4 inverse;  // a root's parent is the z-up turn, which the frame adds back
      // The place relative to the parent is the parent's inverse times the joint's own place. For
      // a root this takes out the turn to z-up that FillFrame puts back; leaving it in would turn
      // the roots twice. If the parent's matrix has no inverse, the node's own transform is used.
      bindLocal[b] = Invert(parentWorld, inverse) ? Decompose(Multiply(inverse, world[b])) : rest_[b];
    }
    bindPose_ = std::make_unique<TSkeletonFrame>();
    FillFrame(*bindPose_, bindLocal);
    // BoneWorld reads the bones' absolute matrices, so they are brought up to date here, while the
    // bind pose is set. Vertices built against another pose would be deformed as soon as the first
    // frame is applied.
    skeleton.SetCurrentPoseFrom(*bindPose_);
    skeleton.RootBoneList().UpdateAbsoluteMatrices();
    // Frame 0 is the rest pose: every node at its own transform.
    AddFrame("rest pose", rest_);
  }

  int BoneOfNode(int node, const std::string& what) const {
    // Gives −1 for a node that exists but lies outside the scene. The two callers treat that
    // differently: the bind pose leaves such a joint out, while a mesh skinned to it is refused.
    if (node < 0 || static_cast<size_t>(node) >= model_.nodes.size())
      Fail(what + ": joint node " + std::to_string(node) + " does not exist");
    return boneOf_[static_cast<size_t>(node)];
  }

  TTRS RestOf(const tinygltf::Node& node, int index) const {
    TTRS trs;
    // A matrix, where the node has one, takes the place of the three separate parts. Its last
    // column is the translation, and the lengths of its first three columns are the scales: a
    // column (0, 2, 0) means a scale of 2 along that axis.
    if (node.matrix.size() == 16) {
      TMat4 m;
      for (size_t i = 0; i < 16; ++i) m.m[i] = node.matrix[i];
      trs.t = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
      for (size_t k = 0; k < 3; ++k)
        trs.s[k] = std::hypot(m.at(0, static_cast<int>(k)), m.at(1, static_cast<int>(k)), m.at(2, static_cast<int>(k)));
      trs.r = QuaternionOf(RotationOf(m));
      return trs;
    }
    if (!node.matrix.empty()) Fail("node " + std::to_string(index) + ": a matrix needs 16 numbers");
    // A part that is missing or has the wrong number of values keeps its default, so a node with
    // just a translation is neither turned nor scaled.
    if (node.translation.size() == 3) trs.t = {node.translation[0], node.translation[1], node.translation[2]};
    if (node.rotation.size() == 4) trs.r = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
    if (node.scale.size() == 3) trs.s = {node.scale[0], node.scale[1], node.scale[2]};
    return trs;
  }

  std::vector<TMat4> InverseBindMatrices(const tinygltf::Skin& skin, int index) const {
    const std::string what = "skin " + std::to_string(index);
    // Filled with identity matrices, which is what glTF prescribes for a skin that gives none.
    // More matrices than joints are accepted and the surplus is not read; fewer are an error. The
    // file's order of the 16 numbers is that of TMat4, so they are copied straight.
    std::vector<TMat4> inverses(skin.joints.size());
    if (skin.inverseBindMatrices < 0) return inverses;
    const TView view =
        View(skin.inverseBindMatrices, what.c_str(), {TINYGLTF_TYPE_MAT4}, {TINYGLTF_COMPONENT_TYPE_FLOAT});
    if (view.count < skin.joints.size())
      Fail(what + " has " + std::to_string(skin.joints.size()) + " joints but " + std::to_string(view.count) +
           " inverse bind matrices");
    for (size_t j = 0; j < skin.joints.size(); ++j)
      for (size_t i = 0; i < 16; ++i) inverses[j].m[i] = Component(view, j, i);
    return inverses;
  }

  // A matrix as translation, rotation and scale along the rotated axes (a shear is left out;
  // a mirror turns the last axis round and gives it a negative scale).
  static TTRS Decompose(const TMat4& m) {
    TTRS trs;
    trs.t = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
    const TRotation3d r = RotationOf(m);
    // Projects each column on its axis instead of taking its length, because the projection keeps
    // the sign. The diagonal matrix (1, 1, −1) gives the scale (1, 1, −1), and composing the parts
    // again restores the mirror.
    for (size_t k = 0; k < 3; ++k) {
      double along = 0;
      for (size_t row = 0; row < 3; ++row) along += r[row][k] * m.at(static_cast<int>(row), static_cast<int>(k));
      trs.s[k] = along;
    }
    trs.r = QuaternionOf(r);
    return trs;
  }

  // A pose frame from each node's own transform relative to its parent; the roots take the
  // z-up turn. Scales go into the frame's scale list, left empty when every scale is 1.
  void FillFrame(TSkeletonFrame& frame, const std::vector<TTRS>& local) const {
    // Both BuildSkeleton, for the bind pose, and AddFrame come through here, so the vertices and
    // the frames share one convention for the roots. `local` must hold one entry per bone.
    const int count = static_cast<int>(nodes_.size());
    frame.BonePositions.SetCount(count);
    frame.BoneRotations.SetCount(count);
    const bool scaled = std::any_of(local.begin(), local.end(),
                                    [](const TTRS& trs) { return trs.s[0] != 1 || trs.s[1] != 1 || trs.s[2] != 1; });
    if (scaled) frame.BoneScales.SetCount(count);
    const TRotation3d up{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
    for (size_t b = 0; b < nodes_.size(); ++b) {
      const TTRS& trs = local[b];
      TRotation3d r = RotationFromQuaternion(trs.r[0], trs.r[1], trs.r[2], trs.r[3]);
      TVector3d t = trs.t;
      // Only roots are turned, since their children move along with them. The turn stands to the
      // left of the rotation, so the scale along the node's own axes needs no change. A root at
      // (1, 2, 3) ends up at (1, −3, 2).
      if (parentBone_[b] < 0) {
        TRotation3d turned{};
        for (size_t row = 0; row < 3; ++row)
          for (size_t column = 0; column < 3; ++column)
            for (size_t k = 0; k < 3; ++k) turned[row][column] += up[row][k] * r[k][column];
        r = turned;
        t = {trs.t[0], -trs.t[2], trs.t[1]};
      }
      const int i = static_cast<int>(b);
      frame.BonePositions[i] = {static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])};
      frame.BoneRotations[i] = RotationToPoseEuler(r);
      if (scaled)
        frame.BoneScales[i] = {static_cast<float>(trs.s[0]), static_cast<float>(trs.s[1]),
                               static_cast<float>(trs.s[2])};
    }
  }

  void AddFrame(const std::string& name, const std::vector<TTRS>& local) {
    TSkeleton& skeleton = mesh_.MeshSkeleton();
    // Counts the frames there are plus the new one, at 24 bytes a bone: three floats of position
    // and three of rotation. A hundred bones over 300 frames come to 720,000 bytes. The test
    // stands before the frame is made, so the limit is not overrun first.
    const std::uint64_t bytes = static_cast<std::uint64_t>(skeleton.PoseFrames().Count() + 1) * nodes_.size() * 24;
    if (bytes > file_.MaxFrameBytes)
      Fail("the animations need more than " + std::to_string(file_.MaxFrameBytes) + " bytes of pose frames");
    auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());  // owned by the list
    frame->Name = name;
    FillFrame(*frame, local);
  }

  // ---- Meshes

  // The morph targets of one mesh object whose weights an animation drives: the vertices at
  // weight 0 and each target's offsets, in the mesh object's vertex order.
  struct TMorphCollector {
    // The arrays grow by one entry per vertex while AddPrimitive adds that vertex to the builder.
    // Their index is therefore the vertex index in the finished mesh object, over all its
    // primitives.
    int firstChannel = -1;  // -1: the weights are not animated
    std::vector<TAffine3f> positions, normals;
    std::vector<std::vector<TAffine3f>> targetPositions, targetNormals;
  };

  // Makes one mesh object for each bone whose node carries a mesh. A mesh used by two nodes is
  // built twice, as the vertices are stored in place and not relative to a node. The skeleton has
  // to stand in its bind pose meanwhile.
  void BuildMeshes() {
    // Nodes whose weights some animation drives.
    std::set<int> animatedWeights;
    for (const tinygltf::Animation& animation : model_.animations)
      for (const tinygltf::AnimationChannel& channel : animation.channels)
        if (channel.target_path == "weights") animatedWeights.insert(channel.target_node);
    for (size_t b = 0; b < nodes_.size(); ++b) {
      const tinygltf::Node& node = model_.nodes[static_cast<size_t>(nodes_[b])];
      if (node.mesh < 0) continue;
      if (static_cast<size_t>(node.mesh) >= model_.meshes.size())
        Fail("node " + std::to_string(nodes_[b]) + ": mesh " + std::to_string(node.mesh) + " does not exist");
      const tinygltf::Mesh& gltfMesh = model_.meshes[static_cast<size_t>(node.mesh)];
      TSkinnedMeshBuilder builder(mesh_, gltfMesh.name.empty() ? "mesh " + std::to_string(node.mesh) : gltfMesh.name);
      std::vector<int> jointBones;  // skin joint -> bone id
      std::vector<TMat4> inverses;
      const bool skinned = node.skin >= 0;
      if (skinned) {
        // The indices of the skin and its joints come from the file, so they are settled here,
        // before AddPrimitive turns joint numbers into bone ids for each vertex.
        if (static_cast<size_t>(node.skin) >= model_.skins.size())
          Fail("node " + std::to_string(nodes_[b]) + ": skin " + std::to_string(node.skin) + " does not exist");
        const tinygltf::Skin& skin = model_.skins[static_cast<size_t>(node.skin)];
        inverses = InverseBindMatrices(skin, node.skin);
        for (int joint : skin.joints) {
          const int bone = BoneOfNode(joint, "skin " + std::to_string(node.skin));
          if (bone < 0)
            Fail("skin " + std::to_string(node.skin) + ": joint node " + std::to_string(joint) +
                 " is not in the scene");
          jointBones.push_back(bone);
        }
      }
      // The node's morph weights, else the mesh's; every target at 0 without either.
      const std::vector<double>& weights = !node.weights.empty() ? node.weights : gltfMesh.weights;
      // Vertex colours for the whole mesh object once a primitive has them.
      const bool coloured = std::any_of(gltfMesh.primitives.begin(), gltfMesh.primitives.end(),
                                        [](const tinygltf::Primitive& p) { return p.attributes.count("COLOR_0") > 0; });
      // Animated weights: each target gets a channel of the pose frames' morph weights.
      TMorphCollector morphs;
      size_t targetCount = 0;
      // Primitives of one mesh may list different numbers of targets. The largest decides how many
      // channels there are, and AddPrimitive fills in zero offsets where a primitive has fewer.
      for (const tinygltf::Primitive& primitive : gltfMesh.primitives)
        targetCount = std::max(targetCount, primitive.targets.size());
      if (targetCount > 0 && animatedWeights.count(nodes_[b]) > 0) {
        // Checked before anything is kept, from the accessors' counts (checked when read).
        std::uint64_t vertices = 0;
        for (const tinygltf::Primitive& primitive : gltfMesh.primitives) {
          const auto found = primitive.attributes.find("POSITION");
          if (found != primitive.attributes.end() && found->second >= 0 &&
              static_cast<size_t>(found->second) < model_.accessors.size())
            vertices += model_.accessors[static_cast<size_t>(found->second)].count;
        }
        // Each target and the unmorphed shape keep a position and a normal per vertex, together 24
        // bytes. Ten targets over 5,000 vertices need 11 × 5,000 × 24 = 1,320,000 bytes. The sum
        // runs over all meshes, so many small ones cannot slip past the limit.
        morphBytes_ += (static_cast<std::uint64_t>(targetCount) + 1) * vertices * 24;
        if (morphBytes_ > file_.MaxMorphBytes)
          Fail("the animated morph targets need more than " + std::to_string(file_.MaxMorphBytes) + " bytes");
        // The channels of one node lie next to each other, starting at the present end of
        // restMorphWeights_. With 3 channels there already and 2 targets, this node gets 3 and 4.
        morphs.firstChannel = static_cast<int>(restMorphWeights_.size());
        morphs.targetPositions.resize(targetCount);
        morphs.targetNormals.resize(targetCount);
        // A target without a weight of its own rests at 0. These values later go into frame 0 and
        // serve as the starting point of each animated frame.
        for (size_t t = 0; t < targetCount; ++t)
          restMorphWeights_.push_back(t < weights.size() ? static_cast<float>(weights[t]) : 0.0f);
        morphChannels_[nodes_[b]] = {morphs.firstChannel, targetCount};
      }
      for (size_t p = 0; p < gltfMesh.primitives.size(); ++p)
        AddPrimitive(builder, gltfMesh.primitives[p], static_cast<int>(b), jointBones, inverses,
                     "mesh " + std::to_string(node.mesh) + " primitive " + std::to_string(p), weights, coloured,
                     morphs);
      // The collected arrays are moved and not copied, as they can be large and are not needed
      // here again. The rest weight of a target is read back from the same table that fills frame
      // 0, so the two agree.
      if (morphs.firstChannel >= 0) {
        std::vector<TSkeletonMeshObject::TWeightedMorph> targets(targetCount);
        for (size_t t = 0; t < targetCount; ++t) {
          targets[t].Channel = morphs.firstChannel + static_cast<int>(t);
          targets[t].RestWeight = restMorphWeights_[static_cast<size_t>(targets[t].Channel)];
          targets[t].Positions = std::move(morphs.targetPositions[t]);
          targets[t].Normals = std::move(morphs.targetNormals[t]);
        }
        builder.Mesh().SetWeightedMorphs(std::move(morphs.positions), std::move(morphs.normals), std::move(targets));
      }
      builder.Finish();
    }
  }

  // The engine's bind-pose matrix of a bone as a glTF matrix.
  TMat4 BoneWorld(int bone) {
    const TSkeletonBone* found = mesh_.MeshSkeleton().FindBoneById(bone);  // through the id table, not the tree
    TMat4 m;
    // An unknown id gives the identity, so a vertex bound to it would stay where the file has it.
    if (found == nullptr) return m;
    const TMatrix44f& a = found->AbsoluteMatrix;  // row vectors: a.m[row][column], translation in row 3
    // Swapping row and column turns the engine's row-vector matrix into a column-vector one: the
    // translation at a.m[3][0] arrives at row 0, column 3.
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) m.at(row, column) = a.m[column][row];
    return m;
  }

  // A material as a primitive uses it: the label of its face group, its base colour factor and
  // the texture coordinate set and transform of its base colour texture.
  struct TMaterialUse {
    // The label both groups triangles and names the material in the library. For a textured
    // material it is the picture's path or a name made from the file's, not the material's own
    // name.
    std::string label;
    std::array<float, 4> colour{1, 1, 1, 1};
    int texCoord = 0;
    // u' = a u + b v + c, v' = d u + e v + f (KHR_texture_transform); the identity otherwise.
    std::array<double, 6> transform{1, 0, 0, 0, 1, 0};
  };

  // The primitive's vertex indices, checked against its `count` vertices; 0 to count - 1 when it
  // has none.
  std::vector<std::uint32_t> PrimitiveIndices(const tinygltf::Primitive& primitive, size_t count,
                                              const std::string& what) {
    std::vector<std::uint32_t> indices;
    if (primitive.indices < 0) {
      for (size_t i = 0; i < count; ++i) indices.push_back(static_cast<std::uint32_t>(i));
      return indices;
    }
    const std::string label = what + " indices";
    const TView view = View(primitive.indices, label.c_str(), {TINYGLTF_TYPE_SCALAR},
                            {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
    indices.reserve(view.count);
    for (size_t i = 0; i < view.count; ++i) {
      const double index = Component(view, i, 0);
      // An index equal to the count is refused too. The comparison is made on doubles, which hold
      // 32-bit values exactly, before the index is narrowed.
      if (index >= static_cast<double>(count))
        Fail(label + ": index " + std::to_string(static_cast<std::uint64_t>(index)) + " past the " +
             std::to_string(count) + " vertices");
      indices.push_back(static_cast<std::uint32_t>(index));
    }
    return indices;
  }

  // Adds one primitive to the mesh object: it opens and checks all the data first, then places
  // vertex after vertex in the bind pose, and adds the triangles last. Vertices that no triangle
  // uses are added as well, which keeps the file's indices valid after adding `base`.
  void AddPrimitive(TSkinnedMeshBuilder& builder, const tinygltf::Primitive& primitive, int bone,
                    const std::vector<int>& jointBones, const std::vector<TMat4>& inverses, const std::string& what,
                    const std::vector<double>& morphWeights, bool coloured, TMorphCollector& animated) {
    // The parser uses −1 for a mode the file does not give, and glTF's default is triangles.
    // Points, lines, strips and fans are left out with a warning, and the other primitives of the
    // mesh are still read.
    if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES) {
      mesh_.Import.Warn(name_ + ": " + what + " is not made of triangles and is left out");
      return;
    }
    const auto attribute = [&](const std::string& key) {
      const auto found = primitive.attributes.find(key);
      return found == primitive.attributes.end() ? -1 : found->second;
    };
    if (attribute("POSITION") < 0) Fail(what + " has no positions");
    const std::string positionWhat = what + " POSITION";
    // Floats, or the quantized integers the mesh quantization extension allows.
    const std::initializer_list<int> quantized = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
    const TView positions = View(attribute("POSITION"), positionWhat.c_str(), {TINYGLTF_TYPE_VEC3}, quantized);
    const size_t count = positions.count;
    // Per-vertex data is read with the same index as the positions, so a shorter list would be
    // read past its end. The view is passed through, which allows the check to wrap the call that
    // makes it.
    auto check = [&](const TView& view, const std::string& label) {
      if (view.count != count)
        Fail(label + " has " + std::to_string(view.count) + " entries for " + std::to_string(count) + " vertices");
      return view;
    };
    // Gives an empty view, with a null pointer, for an attribute the primitive lacks. An attribute
    // that is present has to be right in type and count, or the file fails.
    auto optional = [&](const std::string& key, std::initializer_list<int> types,
                        std::initializer_list<int> componentTypes) {
      const int index = attribute(key);
      if (index < 0) return TView{};
      const std::string label = what + " " + key;
      return check(View(index, label.c_str(), types, componentTypes), label);
    };
    // Asked for before the texture coordinates, because the material decides which set of them the
    // primitive needs.
    const TMaterialUse material = MaterialOf(primitive.material);
    const TView normals = optional("NORMAL", {TINYGLTF_TYPE_VEC3}, quantized);
    const std::string texCoordKey = "TEXCOORD_" + std::to_string(material.texCoord);
    const TView texCoords = optional(texCoordKey, {TINYGLTF_TYPE_VEC2}, quantized);
    if (texCoords.data == nullptr && material.texCoord != 0 && attribute(texCoordKey) < 0)
      mesh_.Import.Warn(name_ + ": " + what + " has no " + texCoordKey + " for its material's texture");
    const TView colours = optional(
        "COLOR_0", {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4},
        {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
    // Every influence set JOINTS_n with WEIGHTS_n, from n = 0 on.
    std::vector<std::pair<TView, TView>> influences;
    // Counting stops at the first number for which joints or weights are missing. With sets 0 and
    // 2 but no 1, just set 0 is used.
    for (int set = 0;; ++set) {
      const std::string n = std::to_string(set);
      if (attribute("JOINTS_" + n) < 0 || attribute("WEIGHTS_" + n) < 0) break;
      const TView joints = optional("JOINTS_" + n, {TINYGLTF_TYPE_VEC4},
                                    {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      const TView weights = optional("WEIGHTS_" + n, {TINYGLTF_TYPE_VEC4},
                                     {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
      influences.emplace_back(joints, weights);
    }
    // Both a skin on the node and influences on the vertices are needed. With one of them missing,
    // the vertices are bound to the node's own bone at full weight.
    const bool skinned = !jointBones.empty() && !influences.empty();
    if (!jointBones.empty() && !skinned)
      mesh_.Import.Warn(name_ + ": " + what +
                        " of a skinned node has no JOINTS_0 and WEIGHTS_0; it is bound to its node");
    // Morph targets at the node's weights: each target's position and normal offsets, weighted.
    auto targetMember = [&](size_t t, const char* key) {
      const auto& target = primitive.targets[t];
      const auto found = target.find(key);
      if (found == target.end()) return TView{};
      const std::string named = what + " target " + std::to_string(t) + " " + key;
      return check(View(found->second, named.c_str(), {TINYGLTF_TYPE_VEC3}, quantized), named);
    };
    std::vector<std::pair<double, std::pair<TView, TView>>> morphs;
    // Targets beyond the list of weights count as weight 0. Those at 0 are skipped, which saves
    // reading data that would change nothing.
    for (size_t t = 0; t < primitive.targets.size() && t < morphWeights.size(); ++t) {
      if (morphWeights[t] == 0) continue;
      morphs.push_back({morphWeights[t], {targetMember(t, "POSITION"), targetMember(t, "NORMAL")}});
    }
    // Every target, whatever its weight, where an animation drives the weights.
    std::vector<std::pair<TView, TView>> animatedTargets;
    if (animated.firstChannel >= 0)
      for (size_t t = 0; t < primitive.targets.size(); ++t)
        animatedTargets.push_back(
            {targetMember(t, "POSITION"), normals.data != nullptr ? targetMember(t, "NORMAL") : TView{}});

    // Triangles first, so that a bad index fails before any vertex is added.
    const std::vector<std::uint32_t> indices = PrimitiveIndices(primitive, count, what);
    // Half of the int range leaves room to add `base` to an index.
    if (count > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) Fail(what + " has too many vertices");

    const TMat4 nodeWorld = BoneWorld(bone);
    // The builder numbers vertices over the whole mesh object. If earlier primitives brought 100
    // vertices, index 5 of this one is vertex 105.
    const int base = builder.VertexCount();
    // Per joint: its bind-pose place as the skeleton has it times its inverse bind matrix; just
    // the z-up turn where the joint stands as its inverse bind matrix says.
    std::vector<TMat4> skinMatrices;
    // The inverse bind matrix takes a vertex from the mesh's space into the joint's, and the
    // bone's matrix takes it from there to where the joint stands in the bind pose. The table has
    // one entry per joint and is indexed by the joint number in the file, not by bone id.
    if (skinned)
      for (size_t j = 0; j < jointBones.size(); ++j)
        skinMatrices.push_back(Multiply(BoneWorld(jointBones[j]), inverses[j]));
    // Where every joint stands as its inverse bind matrix says, all the matrices are one: each
    // vertex is then placed once, not once per influence.
    const bool oneMatrix = skinned && std::all_of(skinMatrices.begin(), skinMatrices.end(),
                                                  [&](const TMat4& m) { return m.m == skinMatrices.front().m; });
    // Four bindings per influence set, so two sets give eight. At least one is kept, because a
    // vertex without a skin still needs a place for its single binding.
    std::vector<TBoneBinding> bindings(std::max<size_t>(1, 4 * influences.size()));
    std::vector<double> weightOf(bindings.size());
    std::vector<std::pair<size_t, double>> terms;  // the vertex's skin matrices and their weights
    for (size_t v = 0; v < count; ++v) {
      TVector3d p{Component(positions, v, 0), Component(positions, v, 1), Component(positions, v, 2)};
      // Without normals, a vertex gets +z in the file's space, which is then turned like any other
      // normal.
      TVector3d n = normals.data != nullptr
                        ? TVector3d{Component(normals, v, 0), Component(normals, v, 1), Component(normals, v, 2)}
                        : TVector3d{0, 0, 1};
      // Kept before the morphs are added in, as animated targets need the shape with all weights
      // at 0.
      const TVector3d unmorphedP = p, unmorphedN = n;
      terms.clear();
      // Adds each target's offset times its weight in the mesh's own space, before skinning: at
      // weight 0.5 an offset of 0.2 moves the vertex by 0.1. Normal offsets are ignored when the
      // primitive has no normals to change.
      for (const auto& [weight, target] : morphs)
        for (size_t c = 0; c < 3; ++c) {
          if (target.first.data != nullptr) p[c] += weight * Component(target.first, v, c);
          if (target.second.data != nullptr && normals.data != nullptr) n[c] += weight * Component(target.second, v, c);
        }
      TTexPoint uv;
      if (texCoords.data != nullptr) {
        const double s0 = Component(texCoords, v, 0), t0 = Component(texCoords, v, 1);
        const auto& m = material.transform;
        // The texture's transform comes first, then v is turned over, because glTF counts it from
        // the top of the picture and the engine from the bottom. Without a transform, (0.25, 0.25)
        // becomes (0.25, 0.75). Turning v over first would move an offset the wrong way.
        uv = {static_cast<float>(m[0] * s0 + m[1] * t0 + m[2]), static_cast<float>(1 - (m[3] * s0 + m[4] * t0 + m[5]))};
      }
      TVector3d position{0, 0, 0}, normal{0, 0, 0};
      // The array is reused from vertex to vertex. Slots of weight 0 are skipped below, so without
      // this they would keep the bones of the vertex before.
      std::fill(bindings.begin(), bindings.end(), TBoneBinding{});
      if (skinned) {
        double total = 0;
        // The sum runs over all sets together, since it is their total that should be 1 and not
        // that of a single set.
        for (size_t set = 0; set < influences.size(); ++set)
          for (size_t k = 0; k < 4; ++k) total += weightOf[4 * set + k] = Component(influences[set].second, v, k);
        for (size_t set = 0; set < influences.size(); ++set)
          for (size_t k = 0; k < 4; ++k) {
            // Weights that do not add up to 1 are scaled so they do; those that do are kept as stored.
            const double stored = weightOf[4 * set + k];
            // Weights 0.5, 0.25, 0.25 and 0.25 add up to 1.25 and become 0.4, 0.2, 0.2 and 0.2. If
            // all are 0, the first slot gets the full weight, so the vertex follows its first
            // joint instead of collapsing to the origin. Within the tolerance the stored values
            // pass through without rounding.
            const double weight = std::abs(total - 1) <= 1e-5 ? stored
                                  : total > 0                 ? stored / total
                                                              : (set == 0 && k == 0 ? 1 : 0);
            // Comes before the joint number is read, as unused slots often hold numbers that mean
            // nothing. They are not checked against the skin.
            if (weight == 0) continue;
            const double joint = Component(influences[set].first, v, k);
            if (joint >= static_cast<double>(jointBones.size()))
              Fail(what + " JOINTS_" + std::to_string(set) + ": vertex " + std::to_string(v) + " names joint " +
                   std::to_string(static_cast<std::uint64_t>(joint)) + " of a skin with " +
                   std::to_string(jointBones.size()));
            const size_t j = static_cast<size_t>(joint);
            // From here on the bone id counts and not the joint's place in the skin. The slot is
            // the one the file used, so gaps may remain between used bindings.
            bindings[4 * set + k] = {jointBones[j], static_cast<float>(weight)};
            terms.push_back({j, weight});
            // With one matrix for all joints the vertex is placed once after the loop. The
            // matrices were compared exactly, so those that differ by rounding take the blending
            // below, which leads to nearly the same place.
            if (oneMatrix) continue;
            const TVector3d placed = TransformPoint(skinMatrices[j], p),
                            turned = TransformDirection(skinMatrices[j], n);
            for (size_t c = 0; c < 3; ++c) {
              position[c] += weight * placed[c];
              normal[c] += weight * turned[c];
            }
          }
        if (oneMatrix) {
          position = TransformPoint(skinMatrices.front(), p);
          normal = TransformDirection(skinMatrices.front(), n);
        }
      } else {
        // Without a skin the vertex hangs on the node's own bone with weight 1, and moves with
        // that node as glTF intends.
        bindings[0] = {bone, 1};
        position = TransformPoint(nodeWorld, p);
        normal = TransformDirection(nodeWorld, n);
      }
      if (animated.firstChannel >= 0) {
        // Where the vertex stands with every target at weight 0, and each target's offset, placed
        // as the vertex is (offsets are directions).
        auto place = [&](const TVector3d& x, bool point) {
          if (!skinned) return point ? TransformPoint(nodeWorld, x) : TransformDirection(nodeWorld, x);
          if (oneMatrix)
            return point ? TransformPoint(skinMatrices.front(), x) : TransformDirection(skinMatrices.front(), x);
          TVector3d sum{0, 0, 0};
          for (const auto& [j, weight] : terms) {
            const TVector3d placed =
                point ? TransformPoint(skinMatrices[j], x) : TransformDirection(skinMatrices[j], x);
            for (size_t c = 0; c < 3; ++c) sum[c] += weight * placed[c];
          }
          return sum;
        };
        auto single = [](const TVector3d& x) {
          return TAffine3f{static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
        };
        auto offset = [&](const TView& view) {
          return view.data != nullptr ? TVector3d{Component(view, v, 0), Component(view, v, 1), Component(view, v, 2)}
                                      : TVector3d{0, 0, 0};
        };
        // One entry per vertex goes into each array, in step with AddVertex below; skipping a
        // vertex here would shift the offsets of the ones after it. The normals keep the length
        // the matrices give them, the same scale as their offsets.
        animated.positions.push_back(single(place(unmorphedP, true)));
        animated.normals.push_back(single(place(unmorphedN, false)));
        for (size_t t = 0; t < animated.targetPositions.size(); ++t) {
          // A primitive with fewer targets than the mesh's largest still adds zeros for the
          // others, so the arrays stay equally long.
          const bool has = t < animatedTargets.size();
          animated.targetPositions[t].push_back(
              single(has ? place(offset(animatedTargets[t].first), false) : TVector3d{0, 0, 0}));
          animated.targetNormals[t].push_back(
              single(has ? place(offset(animatedTargets[t].second), false) : TVector3d{0, 0, 0}));
        }
      }
      const double length = std::hypot(normal[0], normal[1], normal[2]);
      // Blending and scaled nodes change a normal's length, so it is set back to 1. A normal that
      // cancelled out to zero stays zero rather than turning into NaN.
      if (length > 0 && std::isfinite(length))
        for (double& c : normal) c /= length;
      // glTF's base colour is the factor times the vertex colour (alpha 1 where it has none).
      TVector4f colour{material.colour[0], material.colour[1], material.colour[2], material.colour[3]};
      if (colours.data != nullptr)
        for (size_t c = 0; c < colours.components; ++c) (&colour.x)[c] *= static_cast<float>(Component(colours, v, c));
      builder.AddVertex(
          {static_cast<float>(position[0]), static_cast<float>(position[1]), static_cast<float>(position[2])},
          {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])}, uv, bindings,
          coloured ? &colour : nullptr);
    }
    // Takes three indices at a time; one or two left over at the end form no triangle and are
    // dropped. The order of the corners is kept, as the turn to z-up does not mirror.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
      builder.AddTriangle(material.label, base + static_cast<int>(indices[i]), base + static_cast<int>(indices[i + 1]),
                          base + static_cast<int>(indices[i + 2]));
  }

  // Finds the label, colour and texture mapping of a primitive's material and sees to it that the
  // library knows the material. Called once per primitive, so the same label may come round many
  // times.
  TMaterialUse MaterialOf(int index) {
    TMaterialUse use;
    std::string name = "default";
    if (index >= 0 && static_cast<size_t>(index) < model_.materials.size()) {
      const tinygltf::Material& material = model_.materials[static_cast<size_t>(index)];
      name = material.name.empty() ? "material " + std::to_string(index) : material.name;
      const auto& factor = material.pbrMetallicRoughness.baseColorFactor;
      if (factor.size() == 4)
        for (size_t k = 0; k < 4; ++k) use.colour[k] = static_cast<float>(factor[k]);
      const tinygltf::TextureInfo& info = material.pbrMetallicRoughness.baseColorTexture;
      const int texture = info.index;
      if (texture >= 0 && static_cast<size_t>(texture) < model_.textures.size()) {
        // Set even if the picture turns out to be unusable, since the primitive's choice of
        // coordinates depends on the texture and not on its image.
        use.texCoord = std::max(info.texCoord, 0);
        ReadTextureTransform(info, use);
        const int source = model_.textures[static_cast<size_t>(texture)].source;
        if (source >= 0 && static_cast<size_t>(source) < model_.images.size()) {
          const tinygltf::Image& image = model_.images[static_cast<size_t>(source)];
          // An image file beside the model is named by its path, so the viewer watches it.
          use.label = !image.uri.empty() && image.uri.rfind("data:", 0) != 0
                          ? (fs::path(name_).parent_path() / image.uri).lexically_normal().string()
                          : name_ + " image " + std::to_string(source);
          // Decoded once, and only for a library that will draw it.
          TGLMaterialLibrary* library = mesh_.MaterialLibrary();
          // Without a library, the model is being read for its data and no picture is decoded. If
          // the label is known, the material stays as it is, so the first use of a picture decides
          // the colour that goes with it.
          if (library == nullptr || library->FindMaterial(use.label) != nullptr) return use;
          TBitmap picture;
          if (!image.image.empty()) {
            try {
              picture = DecodePicture(image.image);
            } catch (const std::exception& error) {
              mesh_.Import.Warn(name_ + ": image " + std::to_string(source) + " cannot be decoded: " + error.what());
            }
          }
          // Reached when the image was left empty on loading or could not be decoded now. If
          // missing textures are tolerated, the material is made with the empty picture.
          if (picture.Empty()) {
            if (!mesh_.TolerateMissingTextures)
              Fail("image " + std::to_string(source) + " (" + use.label + ") could not be read");
          }
          ProvidePictureMaterial(mesh_, use.label, std::move(picture), use.colour);
          return use;
        }
      }
    }
    // Reached without a material, without a usable texture, or when the texture names no existing
    // image. The label is then the material's name, or "default".
    use.label = name;
    ProvideColourMaterial(mesh_, name, use.colour);
    return use;
  }

  // KHR_texture_transform of a texture: its matrix translation × rotation × scale, as the
  // extension defines it, and the texture coordinate set it may name instead of the texture's.
  static void ReadTextureTransform(const tinygltf::TextureInfo& info, TMaterialUse& use) {
    const auto found = info.extensions.find("KHR_texture_transform");
    if (found == info.extensions.end() || !found->second.IsObject()) return;
    const tinygltf::Value& transform = found->second;
    auto number = [](const tinygltf::Value& value, double otherwise) {
      return value.IsNumber() ? value.GetNumberAsDouble() : otherwise;
    };
    // Reads a pair of numbers; a missing or malformed one gives the default for both. A single
    // entry that is no number gets the default alone.
    auto pair = [&](const char* key, double otherwise) {
      const tinygltf::Value& value = transform.Get(key);
      std::array<double, 2> result{otherwise, otherwise};
      if (value.IsArray() && value.ArrayLen() == 2)
        for (int k = 0; k < 2; ++k) result[static_cast<size_t>(k)] = number(value.Get(k), otherwise);
      return result;
    };
    const auto offset = pair("offset", 0), scale = pair("scale", 1);
    const double rotation = number(transform.Get("rotation"), 0);
    const double c = std::cos(rotation), s = std::sin(rotation);
    // The first three entries give u, the last three v. With offset (0.5, 0), scale (2, 2) and no
    // rotation, u becomes 2u + 0.5 and v becomes 2v. The scale acts first and the offset last, so
    // the offset itself is not scaled.
    use.transform = {c * scale[0], s * scale[1], offset[0], -s * scale[0], c * scale[1], offset[1]};
    const tinygltf::Value& texCoord = transform.Get("texCoord");
    if (texCoord.IsInt() && texCoord.Get<int>() >= 0) use.texCoord = texCoord.Get<int>();
  }

  // ---- Animations

  struct TChannel {
    // One animated property of one bone, with its keys copied out of the file's buffers as
    // doubles. The values lie flat: `width` numbers per key, or three groups of `width` for a
    // cubic spline.
    int bone;
    enum { cTranslation, cRotation, cScale, cWeights } path;
    std::vector<double> times;
    std::vector<double> values;  // components per key (x3 for cubic spline: in, value, out)
    size_t width;                // 3 or 4; for weights, the node's number of morph targets
    int interpolation;           // 0 linear, 1 step, 2 cubic spline
    int firstMorphChannel = -1;  // weights: the node's first channel of the frames' morph weights
  };

  // Samples each animation at a fixed rate into pose frames, appended behind the rest pose and the
  // frames of earlier animations. Bones without a channel hold their rest transform. A mesh that
  // is not an actor still gets the frames, but has no list to record where an animation begins and
  // ends.
  void BuildAnimations() {
    auto* actor = dynamic_cast<TGLActor*>(&mesh_);
    for (size_t a = 0; a < model_.animations.size(); ++a) {
      const tinygltf::Animation& animation = model_.animations[a];
      const std::string what = "animation " + std::to_string(a);
      std::vector<TChannel> channels;
      double duration = 0;
      for (const tinygltf::AnimationChannel& channel : animation.channels) {
        if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model_.nodes.size())
          Fail(what + ": channel target node " + std::to_string(channel.target_node) + " does not exist");
        if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size())
          Fail(what + ": sampler " + std::to_string(channel.sampler) + " does not exist");
        const int bone = boneOf_[static_cast<size_t>(channel.target_node)];
        if (bone < 0) continue;  // a node outside the scene
        TChannel sampled;
        sampled.bone = bone;
        if (channel.target_path == "translation")
          sampled.path = TChannel::cTranslation;
        else if (channel.target_path == "rotation")
          sampled.path = TChannel::cRotation;
        else if (channel.target_path == "scale")
          sampled.path = TChannel::cScale;
        else if (channel.target_path == "weights")
          sampled.path = TChannel::cWeights;
        else
          continue;
        if (sampled.path == TChannel::cWeights) {
          const auto found = morphChannels_.find(channel.target_node);
          if (found == morphChannels_.end()) continue;  // a node without morph targets
          sampled.firstMorphChannel = found->second.first;
          sampled.width = found->second.second;
        } else {
          sampled.width = sampled.path == TChannel::cRotation ? 4 : 3;
        }
        const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
        // Anything that is neither STEP nor CUBICSPLINE is taken as linear, which is also glTF's
        // default.
        sampled.interpolation = sampler.interpolation == "STEP" ? 1 : sampler.interpolation == "CUBICSPLINE" ? 2 : 0;
        const TView input =
            View(sampler.input, (what + " input").c_str(), {TINYGLTF_TYPE_SCALAR}, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        // Weights come as scalars, one per target and key.
        const int outputType = sampled.path == TChannel::cWeights ? TINYGLTF_TYPE_SCALAR
                               : sampled.width == 4               ? TINYGLTF_TYPE_VEC4
                                                                  : TINYGLTF_TYPE_VEC3;
        const TView output =
            View(sampler.output, (what + " output").c_str(), {outputType},
                 {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                  TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        // The number of elements in the output follows from the number of times. Ten keys of a
        // cubic spline for four morph weights need 10 × 3 × 4 = 120 scalars; for a translation the
        // same ten keys need 30 vectors.
        const size_t perKey = sampled.interpolation == 2 ? 3 : 1;
        const size_t elementsPerValue = sampled.path == TChannel::cWeights ? sampled.width : 1;
        if (input.count == 0) continue;
        if (output.count != input.count * perKey * elementsPerValue)
          Fail(what + ": a sampler has " + std::to_string(input.count) + " times but " + std::to_string(output.count) +
               " values");
        for (size_t k = 0; k < input.count; ++k) {
          const double time = Component(input, k, 0);
          // Equal neighbouring times are accepted and act as a jump. Falling times would break the
          // binary search in Sample. The last time is read just from the second key on, when the
          // list is no longer empty.
          if (!std::isfinite(time) || time < 0 || (k > 0 && time < sampled.times.back()))
            Fail(what + ": key times must be finite, not negative and rising");
          sampled.times.push_back(time);
        }
        if (sampled.path == TChannel::cWeights) {
          for (size_t k = 0; k < output.count; ++k) sampled.values.push_back(Component(output, k, 0));
        } else {
          for (size_t k = 0; k < output.count; ++k)
            for (size_t c = 0; c < sampled.width; ++c) sampled.values.push_back(Component(output, k, c));
        }
        // The longest channel used sets the length of the animation. Channels that end earlier
        // hold their last value.
        duration = std::max(duration, sampled.times.back());
        channels.push_back(std::move(sampled));
      }
      if (channels.empty()) continue;
      constexpr double cMaxSeconds = 3600;
      if (duration > cMaxSeconds) Fail(what + " lasts longer than an hour");
      // Counts both ends: one second at 30 frames per second gives 31 frames, numbered 0 to 30.
      // The small addition keeps a product such as 29.9999999999 from losing its last frame. What
      // lies beyond the last full step is not sampled: 1.02 seconds give 31 frames as well.
      const int frames = static_cast<int>(std::floor(duration * TGLGLTFVectorFile::cSampleRate + 1e-9)) + 1;
      // Checked before sampling, so that a long animation of many nodes costs no time either.
      const std::uint64_t frameBytes =
          (static_cast<std::uint64_t>(mesh_.MeshSkeleton().PoseFrames().Count()) + static_cast<std::uint64_t>(frames)) *
          (nodes_.size() * 24 + restMorphWeights_.size() * sizeof(float));
      // AddFrame would also stop at the limit, but after many frames had been sampled; this count
      // includes the morph weights, which it does not see.
      if (frameBytes > file_.MaxFrameBytes)
        Fail("the animations need more than " + std::to_string(file_.MaxFrameBytes) + " bytes of pose frames");
      const int first = mesh_.MeshSkeleton().PoseFrames().Count();
      const std::string name = animation.name.empty() ? what : animation.name;
      for (int f = 0; f < frames; ++f) {
        // Begins anew from the rest pose for each frame, so a value of the frame before cannot
        // linger.
        std::vector<TTRS> pose = rest_;
        std::vector<float> morphWeights = restMorphWeights_;
        const double time = static_cast<double>(f) / TGLGLTFVectorFile::cSampleRate;
        for (const TChannel& channel : channels) {
          const std::vector<double> value = Sample(channel, time);
          TTRS& trs = pose[static_cast<size_t>(channel.bone)];
          // Each channel replaces one part of the bone's transform and leaves the others. If two
          // channels drive the same part, the later one stands.
          switch (channel.path) {
            case TChannel::cTranslation: trs.t = {value[0], value[1], value[2]}; break;
            case TChannel::cRotation: trs.r = {value[0], value[1], value[2], value[3]}; break;
            case TChannel::cScale: trs.s = {value[0], value[1], value[2]}; break;
            case TChannel::cWeights:
              for (size_t t = 0; t < channel.width; ++t)
                morphWeights[static_cast<size_t>(channel.firstMorphChannel) + t] = static_cast<float>(value[t]);
              break;
          }
        }
        AddFrame(name + " " + std::to_string(f), pose);
        // AddFrame has just put the new frame at the end, so the weights go to that one. The list
        // has an entry for each channel, including those this animation does not touch.
        mesh_.MeshSkeleton().PoseFrames().Items(mesh_.MeshSkeleton().PoseFrames().Count() - 1)->MorphWeights =
            std::move(morphWeights);
      }
      if (actor != nullptr) {
        TActorAnimation& added = actor->Animations().AddAnimation();
        added.Name = name;
        added.SetReference(aarSkeleton);
        // Start and end are both included. With frame 0 as the rest pose, a first animation of 31
        // frames covers 1 to 31, and the next begins at 32.
        added.SetStartFrame(first);
        added.SetEndFrame(first + frames - 1);
      }
    }
  }

  // The channel's value at a time: its width of components.
  static std::vector<double> Sample(const TChannel& channel, double time) {
    const size_t keys = channel.times.size();
    const size_t width = channel.width;
    const bool cubic = channel.interpolation == 2;
    // The value of key k (the middle of the three for a cubic spline).
    auto value = [&](size_t k, size_t c) { return channel.values[(cubic ? 3 * k + 1 : k) * width + c]; };
    // At least three or four entries long, because the caller reads that many by fixed index,
    // whatever the width is.
    std::vector<double> result(std::max<size_t>(width, channel.path == TChannel::cRotation ? 4 : 3));
    // Finds the first key later than `time`, so a time that falls exactly on a key takes that
    // key's value. Before the first key the first value holds, and from the last key on the last
    // value does.
    const auto upper = std::upper_bound(channel.times.begin(), channel.times.end(), time);
    if (upper == channel.times.begin() || upper == channel.times.end() || keys == 1) {
      const size_t k = upper == channel.times.begin() ? 0 : keys - 1;
      for (size_t c = 0; c < width; ++c) result[c] = value(k, c);
    } else {
      // k0 is the last key at or before the time, and k1 the first after it. Where several keys
      // share a time, the last of them counts, which makes the jump take effect at once.
      const size_t k1 = static_cast<size_t>(upper - channel.times.begin()), k0 = k1 - 1;
      const double span = channel.times[k1] - channel.times[k0];
      const double t = span > 0 ? (time - channel.times[k0]) / span : 0;
      if (channel.interpolation == 1) {
        for (size_t c = 0; c < width; ++c) result[c] = value(k0, c);
      } else if (cubic) {
        const double t2 = t * t, t3 = t2 * t;
        for (size_t c = 0; c < width; ++c) {
          const double p0 = value(k0, c), p1 = value(k1, c);
          // The tangents are stored per second, so they are multiplied by the length of the
          // interval. k0 gives its outgoing tangent, the third of its group, and k1 its incoming
          // one, the first. Half way, the result is 0.5 p0 + 0.125 m0 + 0.5 p1 − 0.125 m1.
          const double m0 = span * channel.values[(3 * k0 + 2) * width + c];
          const double m1 = span * channel.values[(3 * k1) * width + c];
          result[c] = (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1;
        }
      } else if (channel.path == TChannel::cRotation) {
        // Rotations follow the arc between the two keys, because mixing the components directly
        // would give uneven speed and quaternions shorter than 1.
        const std::array<double, 4> turned = Slerp({value(k0, 0), value(k0, 1), value(k0, 2), value(k0, 3)},
                                                   {value(k1, 0), value(k1, 1), value(k1, 2), value(k1, 3)}, t);
        std::copy(turned.begin(), turned.end(), result.begin());
      } else {
        for (size_t c = 0; c < width; ++c) result[c] = value(k0, c) + t * (value(k1, c) - value(k0, c));
      }
    }
    return result;
  }

  TGLGLTFVectorFile& file_;
  TGLBaseMesh& mesh_;
  std::string name_;
  tinygltf::Model model_;
  // Initialised from mesh_, which works because mesh_ is declared, and so set up, before it. The
  // order of these members matters.
  std::uint64_t pictureBudget_ = mesh_.Import.MaxPictureBytes;  // what decoded pictures may still take
  std::vector<int> boneOf_;                                     // node -> bone id (-1: not in the scene)
  std::vector<int> nodes_;                                      // bone id -> node
  std::vector<int> parentBone_;                                 // bone id -> parent bone id (-1: a root)
  std::vector<TTRS> rest_;                                      // bone id -> the node's own transform
  std::unique_ptr<TSkeletonFrame> bindPose_;                    // the pose the vertices are bound in
  // Morph channels of the pose frames: each one's weight at rest (the node's, else the mesh's),
  // and per node whose weights are animated, its first channel and its number of targets.
  std::vector<float> restMorphWeights_;
  std::map<int, std::pair<int, size_t>> morphChannels_;
  std::uint64_t morphBytes_ = 0;  // what the animated morph targets keep so far
  mutable std::map<int, std::unique_ptr<std::vector<unsigned char>>>
      dense_;  // accessor -> its sparse elements made dense
};

}  // namespace

// The reader lives for this one call. What it built stays in the owner's mesh; the parsed model
// and the lookup tables go with it.
void TGLGLTFVectorFile::ReadModel(std::istream& stream) { TGLTFReader(*this).Read(stream); }

// ---- Writing

namespace {

// The z-up scene back to glTF's y-up: (x, y, z) -> (x, z, −y), the reader's turn undone.
TMat4 YUp() {
  // Undoes ZUp exactly: the engine's up (0, 0, 1) becomes (0, 1, 0). Locals applies it to root
  // bones, while Attributes writes the same turn out by hand for the vertices.
  TMat4 m;
  m.at(1, 1) = 0, m.at(1, 2) = 1, m.at(2, 1) = -1, m.at(2, 2) = 0;
  return m;
}

// A bone's local matrix as the engine builds it (row vectors) as a glTF matrix: the rows of
// the one are the columns of the other.
TMat4 FromEngine(const TMatrix44f& local) {
  // The array index row × 4 + column puts an engine row into a glTF column, so the translation in
  // row 3 lands in elements 12 to 14, where glTF expects it.
  TMat4 m;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) m.m[static_cast<size_t>(row * 4 + column)] = local.m[row][column];
  return m;
}

// Translation, rotation and scale of an affine matrix without shear (the engine's bones).
void Decomposed(const TMat4& m, std::array<double, 3>& t, std::array<double, 4>& r, std::array<double, 3>& s) {
  // The counterpart of the reader's Decompose. Scales are projections on the axes and so keep
  // their sign, and a mirrored bone comes out with a negative third scale.
  const TRotation3d rotation = RotationOf(m);
  for (size_t k = 0; k < 3; ++k) {
    t[k] = m.at(static_cast<int>(k), 3);
    double along = 0;
    for (size_t row = 0; row < 3; ++row) along += rotation[row][k] * m.at(static_cast<int>(row), static_cast<int>(k));
    s[k] = along;
  }
  r = QuaternionOf(rotation);
}

// Receives the encoded picture from the PNG writer and appends it, so it also works if the data
// arrives in several pieces.
void StbWrite(void* context, void* data, int size) {
  auto& out = *static_cast<std::vector<unsigned char>*>(context);
  out.insert(out.end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// Builds the whole file in memory: the JSON tree in document_ and the numbers and pictures in
// blob_. The first count_ nodes are the bones, with the bone id as node index, and joints and
// animation targets depend on that. Nodes for meshes may therefore be added only behind them.
class TGLTFWriter {
public:
  TGLTFWriter(TGLBaseMesh& mesh, std::string name) : mesh_(mesh), name_(std::move(name)) {}

  void Write(std::ostream& stream) {
    std::string extension = ExtractFileExtension(name_);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Settled before anything else, because Material stores pictures in the blob for the binary
    // form and as text for the other.
    binary_ = extension == "glb";
    document_ = {{"asset", {{"version", "2.0"}, {"generator", "tolvay"}}}, {"scene", 0}};
    // WriteNodes sets the bone count, the parents and the scene's roots. WriteMeshes needs these,
    // and completes the list of scene nodes. WriteAnimations needs the count and the parents
    // through Locals.
    WriteNodes();
    WriteMeshes();
    WriteAnimations();
    while (blob_.size() % 4 != 0) blob_.push_back(0);
    nlohmann::json buffer = {{"byteLength", blob_.size()}};
    if (!binary_) buffer["uri"] = "data:application/octet-stream;base64," + Base64(blob_);
    // A model without vertices or keys has an empty blob, and then no buffer is declared, as glTF
    // allows none of length 0.
    if (!blob_.empty()) document_["buffers"] = nlohmann::json::array({buffer});
    std::string text = document_.dump();
    if (!binary_) {
      stream << text << '\n';
      return;
    }
    while (text.size() % 4 != 0) text += ' ';
    // The header takes 12 bytes and each chunk another 8 before its content. For 400 bytes of JSON
    // and 1,000 of data the total is 12 + 8 + 400 + 8 + 1,000 = 1,428. It has to be known first,
    // since it stands in the header, and being checked here it cannot be cut off by u32.
    const std::uint64_t total = 12 + 8 + text.size() + (blob_.empty() ? 0 : 8 + blob_.size());
    if (total > 0xFFFFFFFFu) FailModel(name_, 0, "larger than the 4 GiB a .glb file can hold");
    auto u32 = [&](std::uint64_t v) {
      const auto value = static_cast<std::uint32_t>(v);
      stream.write(reinterpret_cast<const char*>(&value), 4);
    };
    // The binary layout of glTF: its magic number, version 2 and the total length, then the JSON
    // chunk with length and type, then the data chunk in the same way. The lengths are those after
    // padding to multiples of four.
    u32(0x46546C67u), u32(2), u32(total);
    u32(text.size()), u32(0x4E4F534Au);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!blob_.empty()) {
      u32(blob_.size()), u32(0x004E4942u);
      stream.write(reinterpret_cast<const char*>(blob_.data()), static_cast<std::streamsize>(blob_.size()));
    }
  }

private:
  static std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
      const size_t left = bytes.size() - i;
      // Three bytes make a 24-bit number that is cut into four digits of 6 bits; missing bytes
      // count as 0. With one byte left, two digits are real and two are "=": the byte 0x4D gives
      // 19 and 16, so "TQ==".
      const unsigned n = bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
      for (int k = 0; k < 4; ++k) text += k <= static_cast<int>(left) ? digits[(n >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
  }

  // A buffer view and an accessor over `data` (count elements of `type` and `component`).
  int Accessor(const void* data, size_t bytes, size_t count, const char* type, int component,
               const nlohmann::json& extra = nullptr) {
    while (blob_.size() % 4 != 0) blob_.push_back(0);
    // The offset is taken after the padding, so the data begins at a multiple of four, as float
    // and 32-bit accessors need. Pushing into a document entry that does not exist yet creates it
    // as an array, so files without data have no empty list.
    document_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", blob_.size()}, {"byteLength", bytes}});
    const auto* p = static_cast<const unsigned char*>(data);
    blob_.insert(blob_.end(), p, p + bytes);
    nlohmann::json accessor = {{"bufferView", document_["bufferViews"].size() - 1},
                               {"componentType", component},
                               {"count", count},
                               {"type", type}};
    // Brings in further members such as the min and max of positions and key times.
    if (extra.is_object()) accessor.update(extra);
    document_["accessors"].push_back(accessor);
    return static_cast<int>(document_["accessors"].size()) - 1;
  }

  // Every bone a node, in id order, with frame 0's transform (a root's with the turn to y-up);
  // the roots are the scene's nodes.
  void WriteNodes() {
    TSkeleton& skeleton = mesh_.MeshSkeleton();
    // The bones by id, which must number them from 0 (a node's index is its bone's id).
    count_ = skeleton.RootBoneList().CountBones() - 1;
    std::vector<TSkeletonBone*> bones;
    // Both a null result and a list error mean that the id is missing. The numbering must be
    // without gaps because an id serves directly as the index of a node and of the tables below.
    for (int id = 0; id < count_; ++id) {
      TSkeletonBone* bone = nullptr;
      try {
        bone = skeleton.FindBoneById(id);
      } catch (const EListError&) {
        bone = nullptr;  // ids that leave this one out
      }
      if (bone == nullptr)
        FailModel(name_, 0, "the bones' ids must number them 0 to " + std::to_string(count_ - 1) + " to write glTF");
      bones.push_back(bone);
    }
    parent_.assign(static_cast<size_t>(count_), -1);
    std::vector<std::vector<int>> children(static_cast<size_t>(count_));
    std::vector<int> roots;
    names_.assign(static_cast<size_t>(count_), "");
    for (const TSkeletonBone* bone : bones) {
      names_[static_cast<size_t>(bone->Id)] = bone->Name;
      // The parent list of a child bone is itself a bone, while a root hangs in a plain bone list.
      // The failed cast is what tells the roots apart.
      if (const auto* up = dynamic_cast<const TSkeletonBone*>(bone->ParentList)) {
        parent_[static_cast<size_t>(bone->Id)] = up->Id;
        children[static_cast<size_t>(up->Id)].push_back(bone->Id);
      } else {
        roots.push_back(bone->Id);
      }
    }
    // The nodes' transforms are taken from frame 0, so with bones but no frame there is nothing to
    // write.
    if (count_ > 0 && skeleton.PoseFrames().Count() == 0)
      FailModel(name_, 0, "a model with bones needs a pose frame to write glTF");
    // Stands after the loop that fills parent_, because Locals reads it to find the roots it has
    // to turn.
    std::vector<TMat4> local = Locals(0);
    rest_.assign(static_cast<size_t>(count_), TMat4{});
    for (int b = 0; b < count_; ++b) {
      const size_t i = static_cast<size_t>(b);
      rest_[i] = parent_[i] >= 0 ? Multiply(rest_[static_cast<size_t>(parent_[i])], local[i]) : local[i];
    }
    nlohmann::json nodes = nlohmann::json::array();
    for (int b = 0; b < count_; ++b) {
      const size_t i = static_cast<size_t>(b);
      nlohmann::json node = {{"name", names_[i]}};
      std::array<double, 3> t, sc;
      std::array<double, 4> r;
      Decomposed(local[i], t, r, sc);
      node["translation"] = {t[0], t[1], t[2]};
      node["rotation"] = {r[0], r[1], r[2], r[3]};
      // Left out when it is exactly 1, which is what glTF assumes for a node without a scale.
      if (sc != std::array<double, 3>{1, 1, 1}) node["scale"] = {sc[0], sc[1], sc[2]};
      if (!children[i].empty()) node["children"] = children[i];
      nodes.push_back(node);
    }
    document_["nodes"] = nodes;
    // The roots start the list of scene nodes. WriteMeshes adds its own nodes to it before the
    // list is written.
    scene_ = roots;
  }

  // Each bone's local matrix in frame `f`, glTF's y-up for the roots.
  std::vector<TMat4> Locals(int f) {
    std::vector<TMat4> local(static_cast<size_t>(count_));
    if (count_ == 0) return local;
    TSkeletonFrame& frame = *mesh_.MeshSkeleton().PoseFrames().Items(f);
    const TMatrix44f* matrices = frame.LocalMatrices();
    const int n = frame.LocalMatrixCount();
    for (int b = 0; b < count_; ++b) {
      const size_t i = static_cast<size_t>(b);
      // A frame with fewer matrices than there are bones leaves the remaining ones at the
      // identity. Only roots get the turn to y-up; their children follow through the node tree.
      local[i] = b < n ? FromEngine(matrices[b]) : TMat4{};
      if (parent_[i] < 0) local[i] = Multiply(YUp(), local[i]);
    }
    return local;
  }

  // Each mesh object a mesh, a primitive per face group with the vertices it uses; on the first
  // root bone's node when skinned by the bones (where it has bindings), else on a node of its
  // own. Positions and normals as they stand, which is frame 0.
  void WriteMeshes() {
    TMeshObjectList& objects = mesh_.MeshObjectList();
    for (int o = 0; o < objects.Count(); ++o) {
      TMeshObject& object = *objects.Items(o);
      const int vertices = object.VertexList().Count();
      if (vertices == 0 || object.FaceGroupList().Count() == 0) continue;
      const auto* skinned = dynamic_cast<const TSkeletonMeshObject*>(&object);
      // Stays 0 for a mesh that is not skinned or a model without bones. Attributes then writes no
      // joints or weights, and the mesh gets a node of its own.
      const int width = skinned != nullptr && count_ > 0 ? skinned->BindingsPerVertex() : 0;
      if (skinned != nullptr && !skinned->WeightedMorphs().empty())
        mesh_.Import.Warn(name_ + ": the morph targets of " + object.MeshName() +
                          " are written as they stand in frame 0; their animated weights are left out");
      nlohmann::json primitives = nlohmann::json::array();
      for (int g = 0; g < object.FaceGroupList().Count(); ++g) {
        TFaceGroup& group = *object.FaceGroupList().Items(g);
        auto* listed = dynamic_cast<TFGVertexIndexList*>(&group);
        // Groups that are not vertex index lists of plain triangles are left out without a
        // message.
        if (listed == nullptr || (listed->Primitive() != fgpTriangles && listed->Primitive() != fgpTrianglesAlt))
          continue;
        // The group's vertices in the order first used, and its triangles over them.
        std::vector<int> used, at(static_cast<size_t>(vertices), -1);
        std::vector<std::uint32_t> indices;
        for (int i = 0; i + 2 < listed->VertexIndexList().Count(); i += 3)
          for (int k = 0; k < 3; ++k) {
            const int index = listed->VertexIndexList()[i + k];
            // Tested before the index is used for the lookup in `at`, which has one place per
            // vertex.
            if (index < 0 || index >= vertices)
              FailModel(name_, 0,
                        "a face of mesh object " + std::to_string(o) + " names vertex " + std::to_string(index) +
                            ", which does not exist");
            // A vertex gets a new number at its first use and keeps it. The triangles 7, 3, 9 and
            // 3, 9, 4 give the vertices 7, 3, 9, 4 and the indices 0, 1, 2, 1, 2, 3. Each
            // primitive thus stores just the vertices it needs.
            int& mapped = at[static_cast<size_t>(index)];
            if (mapped < 0) {
              mapped = static_cast<int>(used.size());
              used.push_back(index);
            }
            indices.push_back(static_cast<std::uint32_t>(mapped));
          }
        // Also keeps Attributes from being called with no vertices, where it would have no first
        // position to start its bounds from.
        if (indices.empty()) continue;
        nlohmann::json primitive = {{"attributes", Attributes(object, o, used, skinned, width)},
                                    {"indices", Accessor(indices.data(), indices.size() * 4, indices.size(), "SCALAR",
                                                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)},
                                    {"material", Material(group.MaterialLabel())}};
        primitives.push_back(primitive);
      }
      if (primitives.empty()) continue;
      document_["meshes"].push_back({{"name", object.MeshName()}, {"primitives", primitives}});
      const size_t meshIndex = document_["meshes"].size() - 1;
      if (width > 0 && !scene_.empty()) {
        Skin();
        // A skinned mesh's node does not move it: the first root bone carries it.
        const size_t holder = static_cast<size_t>(FreeRoot());
        // Written through the document and not through a kept reference, since FreeRoot may have
        // added a node and moved the array.
        document_["nodes"][holder]["mesh"] = meshIndex;
        document_["nodes"][holder]["skin"] = 0;
        continue;
      }
      // The vertices are already turned to y-up and in their final place, so this node needs no
      // transform and can stand directly in the scene.
      document_["nodes"].push_back({{"name", object.MeshName()}, {"mesh", meshIndex}});
      scene_.push_back(static_cast<int>(document_["nodes"].size()) - 1);
    }
    // Comes after the loop because both the mesh nodes here and those of FreeRoot extend scene_.
    document_["scenes"] = nlohmann::json::array({{{"nodes", scene_}}});
  }

  // A root bone's node that holds no mesh yet; a new root node when every one does.
  int FreeRoot() {
    // A glTF node can hold one mesh, so a second skinned mesh needs another node. Scene nodes from
    // count_ on are not bones but nodes added for meshes, and are passed over.
    for (int root : scene_)
      if (root < count_ && !document_["nodes"][static_cast<size_t>(root)].contains("mesh")) return root;
    document_["nodes"].push_back({{"name", "skinned mesh " + std::to_string(document_["meshes"].size() - 1)}});
    scene_.push_back(static_cast<int>(document_["nodes"].size()) - 1);
    return scene_.back();
  }

  // The one skin: every bone a joint in id order, bound in frame 0, in which the vertices stand.
  void Skin() {
    // All skinned meshes share this one skin, so it is made on the first call and later calls
    // return at once.
    if (document_.contains("skins")) return;
    std::vector<float> matrices;
    // rest_ holds the bones' places in frame 0, where the vertices stand as well. With the inverse
    // as bind matrix, a bone in frame 0 leaves its vertices where they are. The inverse is stored
    // by columns, so its numbers go out in order.
    for (const TMat4& world : rest_) {
      TMat4 inverse;
      if (!Invert(world, inverse)) FailModel(name_, 0, "a bone's matrix in frame 0 cannot be inverted");
      for (double x : inverse.m) matrices.push_back(static_cast<float>(x));
    }
    const int inverses =
        Accessor(matrices.data(), matrices.size() * 4, rest_.size(), "MAT4", TINYGLTF_COMPONENT_TYPE_FLOAT);
    std::vector<int> joints(static_cast<size_t>(count_));
    for (int b = 0; b < count_; ++b) joints[static_cast<size_t>(b)] = b;
    document_["skins"] = nlohmann::json::array({{{"joints", joints}, {"inverseBindMatrices", inverses}}});
  }

  // The attributes of the vertices `used` of a mesh object, turned to y-up.
  nlohmann::json Attributes(const TMeshObject& object, int o, const std::vector<int>& used,
                            const TSkeletonMeshObject* skinned, int width) {
    const int vertices = object.VertexList().Count();
    // Normals and texture coordinates are written when there is exactly one per vertex. Lists of
    // another length cannot be read by vertex index and are left out.
    const bool withNormals = object.NormalList().Count() == vertices,
               withUV = object.TexCoordList().Count() == vertices;
    std::vector<float> positions, normals, uvs;
    for (int v : used) {
      const TAffine3f& p = object.VertexList()[v];
      // The turn to y-up, as in YUp: (1, 2, 3) becomes (1, 3, −2). The normals below take the same
      // turn, and v is turned over again to count from the top of the picture.
      positions.insert(positions.end(), {p.x, p.z, -p.y});
      if (withNormals) {
        const TAffine3f& n = object.NormalList()[v];
        normals.insert(normals.end(), {n.x, n.z, -n.y});
      }
      if (withUV) uvs.insert(uvs.end(), {object.TexCoordList()[v].x, 1 - object.TexCoordList()[v].y});
    }
    // glTF demands the bounds of the positions. They start from the first vertex and not from
    // zero, or a mesh far from the origin would have bounds reaching back to it.
    std::array<float, 3> low{positions[0], positions[1], positions[2]}, high = low;
    for (size_t k = 0; k < positions.size(); ++k) {
      low[k % 3] = std::min(low[k % 3], positions[k]);
      high[k % 3] = std::max(high[k % 3], positions[k]);
    }
    nlohmann::json attributes;
    attributes["POSITION"] = Accessor(positions.data(), positions.size() * 4, used.size(), "VEC3",
                                      TINYGLTF_COMPONENT_TYPE_FLOAT, {{"min", low}, {"max", high}});
    if (withNormals)
      attributes["NORMAL"] =
          Accessor(normals.data(), normals.size() * 4, used.size(), "VEC3", TINYGLTF_COMPONENT_TYPE_FLOAT);
    if (withUV)
      attributes["TEXCOORD_0"] =
          Accessor(uvs.data(), uvs.size() * 4, used.size(), "VEC2", TINYGLTF_COMPONENT_TYPE_FLOAT);
    // glTF takes influences in groups of four. Six bindings per vertex make two sets, and the last
    // two slots of the second are filled with bone 0 at weight 0.
    for (int set = 0; set * 4 < width; ++set) {
      std::vector<std::uint16_t> joints;
      std::vector<float> weights;
      for (int v : used)
        for (int k = set * 4; k < set * 4 + 4; ++k) {
          const TBoneBinding binding =
              k < width ? skinned->BoneBindings(v)[static_cast<size_t>(k)] : TBoneBinding{0, 0};
          // A binding of weight 0 may carry any bone id, as it has no effect. It is written as
          // joint 0, because glTF requires the joint to exist in the skin even then.
          if (binding.BoneWeight != 0 && (binding.BoneId < 0 || binding.BoneId >= count_))
            FailModel(name_, 0,
                      "vertex " + std::to_string(v) + " of mesh object " + std::to_string(o) + " is bound to bone " +
                          std::to_string(binding.BoneId) + ", which does not exist");
          joints.push_back(static_cast<std::uint16_t>(binding.BoneWeight != 0 ? binding.BoneId : 0));
          weights.push_back(binding.BoneWeight);
        }
      const std::string n = std::to_string(set);
      attributes["JOINTS_" + n] =
          Accessor(joints.data(), joints.size() * 2, used.size(), "VEC4", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
      attributes["WEIGHTS_" + n] =
          Accessor(weights.data(), weights.size() * 4, used.size(), "VEC4", TINYGLTF_COMPONENT_TYPE_FLOAT);
    }
    return attributes;
  }

  // A material by face group label: the library's picture (as PNG) or the file it names, else
  // its colour; made once per label.
  int Material(const std::string& label) {
    // Face groups that share a label share one material, so its picture is stored once.
    const auto found = materials_.find(label);
    if (found != materials_.end()) return found->second;
    nlohmann::json material = {{"name", label}};
    nlohmann::json pbr = {{"metallicFactor", 0}, {"roughnessFactor", 1}};
    std::vector<unsigned char> png;
    std::string mime = "image/png";
    TGLMaterialLibrary* library = mesh_.MaterialLibrary();
    if (TGLLibMaterial* known = library != nullptr ? library->FindMaterial(label) : nullptr) {
      const TVector4f& diffuse = known->Material.FrontProperties.Diffuse;
      pbr["baseColorFactor"] = {diffuse.x, diffuse.y, diffuse.z, diffuse.w};
      const TBitmap& picture = known->Material.Texture().Image().Picture();
      // The picture is handed to the PNG writer as four bytes per pixel with rows directly after
      // each other, so just that format is taken from the library. Another one falls through to
      // the file named by the label.
      if (!picture.Empty() && picture.Format() == TPixelFormat::RGBA8)
        stbi_write_png_to_func(&StbWrite, &png, picture.Width(), picture.Height(), 4, picture.Pixels().data(),
                               picture.Width() * 4);
    }
    if (png.empty() && !label.empty()) {
      // The picture file the label names, beside the working folder as the SMD model names it.
      try {
        const std::vector<std::uint8_t> bytes = ReadRegularFile(mesh_.Import.Resolve(label), mesh_.Import.MaxFileBytes);
        // PNG and JPEG are told by their first bytes and copied as they are, which keeps their
        // quality and size. Other formats are decoded and stored as PNG, since glTF allows just
        // these two.
        const bool jpeg = bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
        const bool isPng = bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
        if (jpeg || isPng) {
          png.assign(bytes.begin(), bytes.end());
          mime = jpeg ? "image/jpeg" : "image/png";
        } else {
          const TBitmap picture = DecodePicture(bytes);
          stbi_write_png_to_func(&StbWrite, &png, picture.Width(), picture.Height(), 4, picture.Pixels().data(),
                                 picture.Width() * 4);
        }
      } catch (const std::exception&) {
        png.clear();  // no picture: the material keeps its colour
      }
    }
    if (!png.empty()) {
      nlohmann::json image = {{"mimeType", mime}, {"name", label}};
      // In the binary form the picture lies in the blob behind a buffer view but without an
      // accessor, as it is no array of numbers. In the text form it becomes a base64 string, about
      // a third larger.
      if (binary_) {
        while (blob_.size() % 4 != 0) blob_.push_back(0);
        document_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", blob_.size()}, {"byteLength", png.size()}});
        blob_.insert(blob_.end(), png.begin(), png.end());
        image["bufferView"] = document_["bufferViews"].size() - 1;
      } else {
        image["uri"] = "data:" + mime + ";base64," + Base64(png);
      }
      document_["images"].push_back(image);
      document_["textures"].push_back({{"source", document_["images"].size() - 1}});
      pbr["baseColorTexture"] = {{"index", document_["textures"].size() - 1}};
    }
    material["pbrMetallicRoughness"] = pbr;
    document_["materials"].push_back(material);
    // The index is remembered even when no picture was found, so a missing file is not looked for
    // again for the next face group.
    return materials_[label] = static_cast<int>(document_["materials"].size()) - 1;
  }

  // Each skeleton animation of an actor: a key per frame, 1/30 s apart, for every bone's
  // translation and rotation (and scale where a frame scales), linear between keys.
  void WriteAnimations() {
    auto* actor = dynamic_cast<TGLActor*>(&mesh_);
    if (actor == nullptr || count_ == 0) return;
    const int frames = mesh_.MeshSkeleton().PoseFrames().Count();
    for (int a = 0; a < actor->Animations().Count(); ++a) {
      const TActorAnimation& animation = actor->Animations().Items(a);
      // Animations that do not use the skeleton, or whose frames lie outside the list or run
      // backwards, are passed over.
      if (animation.Reference() != aarSkeleton || animation.StartFrame() < 0 || animation.EndFrame() >= frames ||
          animation.EndFrame() < animation.StartFrame())
        continue;
      // Both ends count: frames 1 to 31 give 31 keys, at times from 0 to 1 second. Times begin at
      // 0 for each animation, wherever its frames lie in the list.
      const int first = animation.StartFrame(), keys = animation.EndFrame() - first + 1;
      std::vector<float> times;
      for (int k = 0; k < keys; ++k) times.push_back(static_cast<float>(k) / TGLGLTFVectorFile::cSampleRate);
      const int input = Accessor(times.data(), times.size() * 4, times.size(), "SCALAR", TINYGLTF_COMPONENT_TYPE_FLOAT,
                                 {{"min", {times.front()}}, {"max", {times.back()}}});
      std::vector<std::vector<float>> translations(static_cast<size_t>(count_)), rotations(static_cast<size_t>(count_)),
          scales(static_cast<size_t>(count_));
      bool scaled = false;
      for (int f = first; f <= animation.EndFrame(); ++f) {
        // Scales are collected for each frame but written only if some frame has a scale list.
        // Since they are collected from the start, there is a full list even if the first such
        // frame comes late.
        scaled = scaled || mesh_.MeshSkeleton().PoseFrames().Items(f)->BoneScales.Count() > 0;
        const std::vector<TMat4> local = Locals(f);
        for (size_t b = 0; b < local.size(); ++b) {
          std::array<double, 3> t, sc;
          std::array<double, 4> r;
          Decomposed(local[b], t, r, sc);
          // Neighbouring keys on the same side of the quaternion sphere, so that slerp takes the short way.
          if (!rotations[b].empty()) {
            const float* q = &rotations[b][rotations[b].size() - 4];
            // Both signs mean the same rotation, so the new key is flipped when it points away
            // from the one before. The comparison is with the key as written, after its own flip,
            // so the choice carries on along the whole animation.
            if (q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3] < 0)
              for (double& x : r) x = -x;
          }
          for (double x : t) translations[b].push_back(static_cast<float>(x));
          for (double x : r) rotations[b].push_back(static_cast<float>(x));
          for (double x : sc) scales[b].push_back(static_cast<float>(x));
        }
      }
      nlohmann::json samplers = nlohmann::json::array(), channels = nlohmann::json::array();
      // Adds a sampler and a channel for one property of a bone. All channels of the animation
      // share the accessor of key times, which is why `input` is made once before the loop.
      auto channel = [&](int bone, const char* path, const std::vector<float>& values, const char* type, size_t width) {
        const int output =
            Accessor(values.data(), values.size() * 4, values.size() / width, type, TINYGLTF_COMPONENT_TYPE_FLOAT);
        samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
        channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", bone}, {"path", path}}}});
      };
      // The bone id is the node index here, as WriteNodes put the bones first and in id order.
      for (int b = 0; b < count_; ++b) {
        channel(b, "translation", translations[static_cast<size_t>(b)], "VEC3", 3);
        channel(b, "rotation", rotations[static_cast<size_t>(b)], "VEC4", 4);
        if (scaled) channel(b, "scale", scales[static_cast<size_t>(b)], "VEC3", 3);
      }
      document_["animations"].push_back({{"name", animation.Name}, {"samplers", samplers}, {"channels", channels}});
    }
  }

  TGLBaseMesh& mesh_;
  std::string name_;
  bool binary_ = false;
  nlohmann::json document_;
  // The content of buffer 0, which all buffer views refer to. It is only ever appended to, so
  // offsets already written stay right.
  std::vector<unsigned char> blob_;
  int count_ = 0;                   // bones
  std::vector<int> parent_;         // bone id -> parent bone id (-1: a root)
  std::vector<std::string> names_;  // bone id -> name
  std::vector<TMat4> rest_;         // bone id -> world matrix in frame 0 (y-up)
  std::vector<int> scene_;          // the scene's nodes
  std::map<std::string, int> materials_;
};

}  // namespace

void TGLGLTFVectorFile::WriteModel(std::ostream& stream) {
  // The file is first written into a string. If the writer fails half way, for example at a bone
  // that cannot be inverted, the caller's stream has not received a partial file.
  std::ostringstream written;
  TGLTFWriter(*OwnerMesh(), SourceName).Write(written);
  stream << written.str();
}
