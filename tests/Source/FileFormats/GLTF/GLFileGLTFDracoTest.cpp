// glTF primitives compressed with draco (KHR_draco_mesh_compression): the test compresses a
// small skinned strip with draco's own encoder, losslessly, and the compressed document must
// load to exactly the vertices, bindings and poses of the same document written plainly.
#include <gtest/gtest.h>

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "FileFormats/GLTF/GLFileGLTF.h"
#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/EncodedBytes.h"
#include "support/Tolerance.h"

namespace {

// A strip of 6 vertices along y over two joints (the second at y = 1, turned by the animation).
const float cPositions[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0.5f}, {1, 2, 0.25f}};
// Slots past a vertex's real influences name joint 0 with weight 0. Vertex 0 follows joint 0
// alone, vertices 1 and 2 blend both joints, and vertices 3 to 5 follow joint 1 alone, so turning
// the second joint moves the upper half and bends the strip between.
const std::uint8_t cJoints[6][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
const float cWeights[6][4] = {{1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.5f, 0.5f, 0, 0},
                              {1, 0, 0, 0}, {1, 0, 0, 0},         {1, 0, 0, 0}};
// Indices are 32-bit to match component type 5125 of the index accessor; 4 triangles of 3 corners
// give its count of 12.
const std::uint32_t cTriangles[4][3] = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}};

// Zero padding goes in before the data, so each block starts on a multiple of 4, as glTF needs for
// float and 32-bit accessors. After a 5-byte block, 3 zeros follow and the next block starts at 8.
// The caller finds the start as blob.size() - size, which skips the padding.
void Append(std::vector<unsigned char>& blob, const void* data, size_t size) {
  while (blob.size() % 4 != 0) blob.push_back(0);
  const auto* bytes = static_cast<const unsigned char*>(data);
  blob.insert(blob.end(), bytes, bytes + size);
}

// The strip compressed by draco: positions, joints and weights with no quantization.
std::vector<unsigned char> Compressed(int& positionId, int& jointsId, int& weightsId) {
  // The three ids are outputs: Document writes them into the extension, where the reader looks up
  // each attribute by them.
  draco::Mesh mesh;
  mesh.set_num_points(6);
  auto attribute = [&](draco::GeometryAttribute::Type type, int components, draco::DataType dataType, size_t size,
                       const void* values) {
    draco::GeometryAttribute geometry;
    geometry.Init(type, nullptr, static_cast<std::uint8_t>(components), dataType, false,
                  static_cast<std::int64_t>(size * static_cast<size_t>(components)), 0);
    // The identity mapping (true) gives point i the value i, so the 6 points need no separate
    // index table. The value buffer is allocated here and filled by the loop below.
    const int id = mesh.AddAttribute(geometry, true, 6);
    for (int i = 0; i < 6; ++i)
      mesh.attribute(id)->SetAttributeValue(
          draco::AttributeValueIndex(static_cast<std::uint32_t>(i)),
          static_cast<const unsigned char*>(values) + static_cast<size_t>(i * components) * size);
    // The extension refers to draco's unique id, which is stored in the compressed data, not to
    // the attribute's position in this mesh.
    return static_cast<int>(mesh.attribute(id)->unique_id());
  };
  positionId = attribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32, 4, cPositions);
  jointsId = attribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_UINT8, 1, cJoints);
  weightsId = attribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_FLOAT32, 4, cWeights);
  for (const auto& t : cTriangles)
    mesh.AddFace({draco::PointIndex(t[0]), draco::PointIndex(t[1]), draco::PointIndex(t[2])});
  draco::Encoder encoder;
  // Sequential encoding keeps points and faces in their given order. The edgebreaker method may
  // renumber them, and the tests compare vertex by vertex and index by index.
  encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
  draco::EncoderBuffer out;
  const draco::Status status = encoder.EncodeMeshToBuffer(mesh, &out);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(status.ok()) << status.error_msg_string();
  return {out.data(), out.data() + out.size()};
}

// The document, plain or compressed. Accessors 0..2 are positions, joints, weights (no buffer
// view when compressed), 3 the indices, 4 the inverse bind matrices, 5 and 6 the animation.
std::string Document(bool compressed) {
  // Every view call must come before the JSON is put together at the end, since the buffer's
  // byteLength and its base64 text are taken from the finished blob.
  std::vector<unsigned char> blob;
  std::string views, primitive;
  auto view = [&](const void* data, size_t size) {
    Append(blob, data, size);
    if (!views.empty()) views += ", ";
    views += R"({"buffer": 0, "byteOffset": )" + std::to_string(blob.size() - size) + R"(, "byteLength": )" +
             std::to_string(size) + "}";
  };
  int positionId = 0, jointsId = 0, weightsId = 0;
  // Matrices are column by column, so the translation sits in elements 12 to 14. The second one
  // moves y by -1, undoing the upper joint's offset of (0, 1, 0), and the rest pose leaves the
  // vertices where they are.
  const float inverses[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                              1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  const float times[2] = {0, 1};
  // Quaternions in x, y, z, w order: no turn at time 0, a quarter turn about z at time 1.
  const float turns[8] = {0, 0, 0, 1, 0, 0, 0.70710678f, 0.70710678f};
  if (compressed) {
    // This call also fills the three ids, so it has to run before the extension text below is
    // built.
    const std::vector<unsigned char> draco = Compressed(positionId, jointsId, weightsId);
    view(draco.data(), draco.size());  // view 0
  } else {
    view(cPositions, sizeof cPositions);  // views 0..2
    view(cJoints, sizeof cJoints);
    view(cWeights, sizeof cWeights);
  }
  // Index of the triangles' view; the inverse matrices, times and turns follow it. Plain they are
  // views 3 to 6, compressed 1 to 4. The triangles are stored in both cases to keep that order,
  // though the compressed index accessor names no view.
  const int first = compressed ? 1 : 3;
  view(cTriangles, sizeof cTriangles);
  view(inverses, sizeof inverses);
  view(times, sizeof times);
  view(turns, sizeof turns);
  auto at = [](int v) { return std::to_string(v); };
  const std::string plainViews = compressed ? "" : R"("bufferView": )";
  // Compressed accessors keep their type and count but lose the bufferView, so their data can come
  // only from the draco block.
  std::string accessors = "{" + (compressed ? std::string() : plainViews + "0, ") +
                          R"("componentType": 5126, "count": 6, "type": "VEC3"},
      {)" + (compressed ? std::string() : plainViews + "1, ") +
                          R"("componentType": 5121, "count": 6, "type": "VEC4"},
      {)" + (compressed ? std::string() : plainViews + "2, ") +
                          R"("componentType": 5126, "count": 6, "type": "VEC4"},
      {)" + (compressed ? std::string() : plainViews + at(first) + ", ") +
                          R"("componentType": 5125, "count": 12, "type": "SCALAR"},
      {"bufferView": )" + at(first + 1) +
                          R"(, "componentType": 5126, "count": 2, "type": "MAT4"},
      {"bufferView": )" + at(first + 2) +
                          R"(, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
      {"bufferView": )" + at(first + 3) +
                          R"(, "componentType": 5126, "count": 2, "type": "VEC4"})";
  const std::string extension =
      compressed
          ? R"(, "extensions": {"KHR_draco_mesh_compression": {"bufferView": 0, "attributes": {"POSITION": )" +
                at(positionId) + R"(, "JOINTS_0": )" + at(jointsId) + R"(, "WEIGHTS_0": )" + at(weightsId) + "}}}"
          : "";
  const std::string used =
      compressed
          ? R"("extensionsUsed": ["KHR_draco_mesh_compression"], "extensionsRequired": ["KHR_draco_mesh_compression"],)"
          : "";
  // Skin joints 0 and 1 are nodes 0 and 1, so the numbers in cJoints match the node numbers. The
  // animation turns only node 1, the upper joint.
  return R"({"asset": {"version": "2.0"}, )" + used + R"( "scene": 0, "scenes": [{"nodes": [0, 2]}],
 "nodes": [{"name": "lower", "children": [1]}, {"name": "upper", "translation": [0, 1, 0]}, {"name": "strip", "mesh": 0, "skin": 0}],
 "skins": [{"joints": [0, 1], "inverseBindMatrices": 4}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}, "indices": 3)" +
         extension + R"(}]}],
 "animations": [{"channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}], "samplers": [{"input": 5, "output": 6}]}],
 "buffers": [{"byteLength": )" +
         at(static_cast<int>(blob.size())) + R"(, "uri": "data:application/octet-stream;base64,)" + Base64(blob) +
         R"("}],
 "bufferViews": [)" +
         views + R"(],
 "accessors": [)" +
         accessors + "]}";
}

void Load(TGLActor& actor, const std::string& text) {
  // The name's extension picks the reader, and the name also starts the reader's error messages,
  // which the last test relies on.
  std::istringstream stream(text);
  actor.LoadModelStream("strip.gltf", stream);
}

TEST(GLTFDraco, ACompressedPrimitiveReadsAsTheSamePlainOne) {
  TGLActor plain, compressed;
  Load(plain, Document(false));
  Load(compressed, Document(true));
  ASSERT_EQ(compressed.MeshObjectList().Count(), 1);
  const auto& a = dynamic_cast<const TSkeletonMeshObject&>(*plain.MeshObjectList().Items(0));
  const auto& b = dynamic_cast<const TSkeletonMeshObject&>(*compressed.MeshObjectList().Items(0));
  ASSERT_EQ(b.VertexList().Count(), 6);
  // Equal widths are asserted first so that the loop over k stays inside both binding rows.
  ASSERT_EQ(b.BindingsPerVertex(), a.BindingsPerVertex());
  for (int v = 0; v < 6; ++v)
    for (size_t k = 0; k < static_cast<size_t>(a.BindingsPerVertex()); ++k) {
      EXPECT_EQ(b.BoneBindings(v)[k].BoneId, a.BoneBindings(v)[k].BoneId) << v;
      EXPECT_TRUE(BitsEqual(b.BoneBindings(v)[k].BoneWeight, a.BoneBindings(v)[k].BoneWeight)) << v;
    }
  const auto& triangles = dynamic_cast<const TFGVertexIndexList&>(*b.FaceGroupList().Items(0)).VertexIndexList();
  ASSERT_EQ(triangles.Count(), 12);
  // Index i is corner i % 3 of triangle i / 3: i = 7 is corner 1 of triangle 2, vertex 3.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<std::uint32_t>(triangles[i]), cTriangles[i / 3][i % 3]) << i;
  // Every frame, rest pose and animation, puts every vertex on the same bits.
  ASSERT_EQ(compressed.MeshSkeleton().PoseFrames().Count(), plain.MeshSkeleton().PoseFrames().Count());
  for (int frame : {0, 16, 31}) {
    SCOPED_TRACE(frame);
    // Posing rewrites each actor's own vertex list, so both must be posed at the same frame before
    // a and b are compared.
    for (TGLActor* actor : {&plain, &compressed}) {
      actor->MeshSkeleton().SetCurrentPoseFrom(*actor->MeshSkeleton().PoseFrames().Items(frame));
      actor->MeshSkeleton().ApplyPoseToMeshes(true);
    }
    for (int v = 0; v < 6; ++v) EXPECT_TRUE(BitsEqual(b.VertexList()[v], a.VertexList()[v])) << v;
  }
  // The rest pose shows the file's positions (turned to z-up).
  plain.MeshSkeleton().SetCurrentPoseFrom(*plain.MeshSkeleton().PoseFrames().Items(0));
  plain.MeshSkeleton().ApplyPoseToMeshes(true);
  // Turning y-up to z-up maps (x, y, z) to (x, -z, y): vertex 4 at (0, 2, 0.5) lands at (0, -0.5,
  // 2).
  EXPECT_TRUE(Near(a.VertexList()[4], TAffine3f{0, -0.5f, 2}, 1e-6f));
}

// The same compressed document in the binary container reads the same.
TEST(GLTFDraco, TheBinaryContainerReadsTheSame) {
  std::string json = Document(true);
  while (json.size() % 4 != 0) json += ' ';
  // A 12-byte file header (magic, version, total length) and an 8-byte chunk header (length, type)
  // make the 20. Both lengths include the padding spaces, so the padding must be done first. There
  // is no binary chunk: the buffer stays a data URI inside the JSON.
  const std::uint32_t header[5] = {0x46546C67u, 2, static_cast<std::uint32_t>(20 + json.size()),
                                   static_cast<std::uint32_t>(json.size()), 0x4E4F534Au};
  std::string glb(reinterpret_cast<const char*>(header), sizeof header);
  glb += json;
  TGLActor text, binary;
  Load(text, Document(true));
  std::istringstream stream(glb);
  binary.LoadModelStream("strip.glb", stream);
  const TMeshObject& a = *text.MeshObjectList().Items(0);
  const TMeshObject& b = *binary.MeshObjectList().Items(0);
  ASSERT_EQ(b.VertexList().Count(), 6);
  for (int v = 0; v < 6; ++v) EXPECT_TRUE(BitsEqual(b.VertexList()[v], a.VertexList()[v])) << v;
}

// fixtures/gltf/draco-strip.gltf is the compressed document as written once (the reader's
// fuzzing starts from it too): it reads as the plain one.
TEST(GLTFDraco, TheCompressedFixtureReadsAsThePlainDocument) {
  TGLActor plain, fixture;
  Load(plain, Document(false));
  // The stored file does not follow the constants above: after a change to the strip it has to be
  // written again, or the comparison below fails.
  fixture.LoadModelFile("fixtures/gltf/draco-strip.gltf");
  const TMeshObject& a = *plain.MeshObjectList().Items(0);
  const TMeshObject& b = *fixture.MeshObjectList().Items(0);
  ASSERT_EQ(b.VertexList().Count(), 6);
  for (int v = 0; v < 6; ++v) EXPECT_TRUE(BitsEqual(b.VertexList()[v], a.VertexList()[v])) << v;
}

TEST(GLTFDraco, BrokenCompressedDataIsAClearError) {
  std::string text = Document(true);
  // The compressed bytes start the buffer: spoil their header.
  const size_t data = text.find("base64,") + 7;
  // Eight base64 characters stand for 6 bytes, enough to cover draco's leading magic string. The
  // length stays the same, so the JSON and the buffer's byteLength remain valid and only the draco
  // decoding can fail.
  text.replace(data, 8, "AAAAAAAA");
  TGLActor actor;
  try {
    Load(actor, text);
    FAIL() << "no error";
  } catch (const EInvalidVectorFile& error) {
    // rfind with position 0 tests for a prefix: the message must name the file, mesh and
    // primitive, while the decoder's own text after it is left open.
    EXPECT_EQ(std::string(error.what()).rfind("strip.gltf: mesh 0 primitive 0 compressed: ", 0), 0u) << error.what();
  }
}

}  // namespace
