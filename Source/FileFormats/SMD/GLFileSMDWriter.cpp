// Writing SMD text: nodes, frames and the triangle section, built in memory first.
#include "FileFormats/SMD/GLFileSMD.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Errors.h"
#include "FileFormats/SMD/SMDTextHelpers.h"
#include "Scene/BaseMesh.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

using namespace SMDTextHelpers;

namespace {

// ---- Writing

void AppendNodes(std::string& out, const TSkeletonRootBoneList& roots) {
  // Depth first, each bone before its children; an explicit stack keeps deep trees safe.
  struct TStep {
    const TSkeletonBoneList* list;
    int next;
  };
  std::vector<TStep> stack{{&roots, 0}};
  while (!stack.empty()) {
    TStep& step = stack.back();
    if (step.next >= step.list->Count()) {
      stack.pop_back();
      continue;
    }
    const TSkeletonBone* bone = step.list->Items(step.next++);
    const auto* parent = dynamic_cast<const TSkeletonBone*>(step.list);
    AppendInt(out, bone->Id, 3);
    out += " \"";
    // Quotes in a name are doubled, so the name reads back whole.
    for (char c : bone->Name) {
      out += c;
      if (c == '"') out += '"';
    }
    out += "\" ";
    if (parent == nullptr)
      AppendInt(out, -1, 3);
    else if (parent->Id == -1)
      out += "-01";  // "-1" would read as a root bone
    else
      AppendInt(out, parent->Id, 3);
    out += cCRLF;
    stack.push_back({bone, 0});
  }
  out += "end";
  out += cCRLF;
}

void AppendFrames(std::string& out, const TSkeletonFrameList& frames) {
  // Written even without frames: the reader requires the section.
  out += "skeleton";
  out += cCRLF;
  for (int i = 0; i < frames.Count(); ++i) {
    const TSkeletonFrame& frame = *frames[i];
    out += "time ";
    AppendInt(out, i, 0);
    out += cCRLF;
    for (int j = 0; j < frame.BonePositions.Count(); ++j) {
      const TAffine3f& position = frame.BonePositions[j];
      // A frame with fewer rotations than positions is written with zero rotations.
      const TAffine3f rotation = j < frame.BoneRotations.Count() ? frame.BoneRotations[j] : TAffine3f{};
      AppendInt(out, j, 3);
      for (float value : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z}) {
        out += ' ';
        SMDText::AppendFixed(out, value, 6);
      }
      out += cCRLF;
    }
  }
  out += "end";
  out += cCRLF;
}

// Entry `i` of an index list of a group; an empty list means the vertex index serves.
int CornerIndex(const TIntegerList& indices, int i, int vertex) {
  if (indices.Count() == 0) return vertex;
  if (i >= indices.Count()) throw EListError(i);
  return indices[i];
}

template <class List>
const auto& Checked(const List& list, int index) {
  if (index < 0 || index >= list.Count()) throw EListError(index);
  return list[index];
}

// Calls visit(group) for every face group of the skin that the triangle section writes.
template <class Visit>
void ForEachWrittenGroupOf(const TSkeletonMeshObject& skin, Visit visit) {
  const TFaceGroups& groups = skin.FaceGroupList();
  for (int g = 0; g < groups.Count(); ++g)
    // Only the corner kind the reader builds carries what a vertex line needs.
    if (const auto* group = dynamic_cast<const TFGVertexNormalTexIndexList*>(groups.Items(g))) visit(*group);
}

// Calls visit(skin, group) for every face group that the triangle section writes.
template <class Visit>
void ForEachWrittenGroup(const TMeshObjectList& meshObjects, Visit visit) {
  for (int m = 0; m < meshObjects.Count(); ++m) {
    if (const auto* skin = dynamic_cast<const TSkeletonMeshObject*>(meshObjects.Items(m)))
      ForEachWrittenGroupOf(*skin, [&](const TFGVertexNormalTexIndexList& group) { visit(*skin, group); });
  }
}

// A material line is read back whole up to its line break, and "end" closes the section.
void RefuseUnreadableMaterial(const std::string& name) {
  if (name == "end") throw Exception("SMD cannot hold the material name \"end\": it would end the triangles");
  if (name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return;
  std::string shown;
  for (char c : name) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\0' ? "\\0" : std::string(1, c);
  throw Exception("SMD cannot hold a material name with a line break or NUL byte: \"" + shown + "\"");
}

// One corner as the triangle section writes it: its vertex's place, texture coordinates and
// binding row (empty for a vertex without one, which is written with bone 0, what an unwritten
// entry holds).
struct TWrittenCorner {
  const TAffine3f& position;
  const TAffine3f& normal;
  const TAffine3f& texCoord;
  std::span<const TBoneBinding> row;
  int Bone() const { return row.empty() ? 0 : row[0].BoneId; }
};

// Calls visit(corner index, corner) for every corner of the group, three per triangle.
template <class Visit>
void ForEachWrittenCorner(const TSkeletonMeshObject& skin, const TFGVertexNormalTexIndexList& group, Visit visit) {
  const TIntegerList& vertexIndices = group.VertexIndexList();
  const bool bound = skin.BindingsPerVertex() > 0;
  for (int i = 0; i < vertexIndices.Count() / 3 * 3; ++i) {
    const int v = vertexIndices[i];
    visit(i, TWrittenCorner{
                 Checked(skin.VertexList(), v), Checked(skin.NormalList(), CornerIndex(group.NormalIndexList(), i, v)),
                 Checked(skin.TexCoordList(), CornerIndex(group.TexCoordIndexList(), i, v)),
                 bound && v < skin.BoundVertexCount() ? skin.BoneBindings(v) : std::span<const TBoneBinding>()});
  }
}

// The start of a vertex line: its bone and place (position and normal), by which the line is
// read back.
void AppendPlace(std::string& out, const TWrittenCorner& corner) {
  AppendInt(out, corner.Bone(), 3);
  for (float value :
       {corner.position.x, corner.position.y, corner.position.z, corner.normal.x, corner.normal.y, corner.normal.z}) {
    out += ' ';
    SMDText::AppendFixed(out, value, 4);
  }
}

// How a vertex's bindings are written: the entries up to the last one with a weight (at
// least one, so the bone stays), or at least two where the mesh skins by weights
// (more than one binding per vertex) and no row lists two, so it reads back skinned the same.
// A row of one entry of weight 1 is written as the one-bone line, except at a place that
// also has a weighted line: a one-bone line reads back as the first vertex of its place and
// bone whatever that vertex's weights, so there every line is weighted and compared whole.
// A weighted line reads back as the first vertex of its place whose row begins with the
// line's links: where weighted lines of one place differ, each is written with every entry of
// the row, so that none reads back as another with more entries.
struct TBindingForm {
  int width;     // the mesh's BindingsPerVertex
  int minLinks;  // 1, or 2 (see above)
  std::unordered_set<std::string> weightedPlaces;
  std::unordered_set<std::string> wholePlaces;  // places of weighted lines that differ

  explicit TBindingForm(const TSkeletonMeshObject& skin) : width(skin.BindingsPerVertex()), minLinks(1) {
    if (width >= 2) {
      minLinks = 2;
      for (int v = 0; v < skin.BoundVertexCount(); ++v) {
        if (UsedEntries(skin.BoneBindings(v)) >= 2) {
          minLinks = 1;
          break;
        }
      }
    }
    if (width >= 2) {
      std::unordered_map<std::string, std::span<const TBoneBinding>> firstRows;
      ForEachWrittenGroupOf(skin, [&](const TFGVertexNormalTexIndexList& group) {
        ForEachWrittenCorner(skin, group, [&](int, const TWrittenCorner& corner) {
          if (BaseLinks(corner.row) == 0) return;
          std::string place;
          AppendPlace(place, corner);
          const auto [first, added] = firstRows.try_emplace(place, corner.row);
          if (!added && !SameRow(first->second, corner.row)) wholePlaces.insert(std::move(place));
        });
      });
    }
    // Places matter only where both kinds of line occur.
    bool oneBone = skin.BoundVertexCount() < skin.VertexList().Count() || width == 0, weighted = false;
    for (int v = 0; v < skin.BoundVertexCount() && width > 0; ++v)
      (BaseLinks(skin.BoneBindings(v)) > 0 ? weighted : oneBone) = true;
    if (!oneBone || !weighted) return;
    ForEachWrittenGroupOf(skin, [&](const TFGVertexNormalTexIndexList& group) {
      ForEachWrittenCorner(skin, group, [&](int, const TWrittenCorner& corner) {
        if (BaseLinks(corner.row) > 0) {
          std::string place;
          AppendPlace(place, corner);
          weightedPlaces.insert(std::move(place));
        }
      });
    });
  }
  static int UsedEntries(std::span<const TBoneBinding> row) {
    int used = static_cast<int>(row.size());
    while (used > 0 && row[static_cast<size_t>(used) - 1].BoneWeight == 0) --used;
    return used;
  }
  // The number of links of the corner's weighted line, or 0 for the one-bone line. `place`: the
  // start of the corner's line (AppendPlace).
  int Links(const TWrittenCorner& corner, std::string_view place) const {
    const int links = BaseLinks(corner.row);
    if (links > 0 && !wholePlaces.empty() && wholePlaces.contains(std::string(place))) return width;
    if (links > 0 || weightedPlaces.empty() || !weightedPlaces.contains(std::string(place))) return links;
    return corner.row.empty() ? 1 : std::min(width, std::max(UsedEntries(corner.row), minLinks));
  }

private:
  static bool SameRow(std::span<const TBoneBinding> a, std::span<const TBoneBinding> b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k].BoneId != b[k].BoneId || !(a[k].BoneWeight == b[k].BoneWeight)) return false;
    return true;
  }
  // Without regard to places: 0 for a row of one entry of weight 1, or none.
  int BaseLinks(std::span<const TBoneBinding> row) const {
    if (row.empty()) return 0;
    const int links = std::min(width, std::max(UsedEntries(row), minLinks));
    return links == 1 && row[0].BoneWeight == 1 ? 0 : links;
  }
};

void AppendWeight(std::string& out, float weight) {
  if (std::isinf(weight)) {
    SMDText::AppendFixed(out, weight, 6);
    return;
  }
  // Nine significant digits name the single exactly, far from any rounding midpoint.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(weight), std::chars_format::general, 9);
  out.append(buffer, result.ptr);
}

void AppendTriangles(std::string& out, const TMeshObjectList& meshObjects) {
  if (meshObjects.Count() == 0) return;
  ForEachWrittenGroup(meshObjects, [](const TSkeletonMeshObject&, const TFGVertexNormalTexIndexList& group) {
    RefuseUnreadableMaterial(group.MaterialLabel());
  });
  out += "triangles";
  out += cCRLF;
  const TSkeletonMeshObject* formOf = nullptr;
  std::optional<TBindingForm> form;
  ForEachWrittenGroup(meshObjects, [&](const TSkeletonMeshObject& skin, const TFGVertexNormalTexIndexList& group) {
    if (formOf != &skin) {
      form.emplace(skin);
      formOf = &skin;
    }
    ForEachWrittenCorner(skin, group, [&](int i, const TWrittenCorner& corner) {
      if (i % 3 == 0) {
        out += group.MaterialLabel();
        out += cCRLF;
      }
      const size_t lineStart = out.size();
      AppendPlace(out, corner);
      const int links = form->Links(corner, std::string_view(out).substr(lineStart));
      for (float value : {corner.texCoord.x, corner.texCoord.y}) {
        out += ' ';
        SMDText::AppendFixed(out, value, 4);
      }
      // More than one binding, or a weight other than 1: the weighted form.
      if (links > 0) {
        out += ' ';
        AppendInt(out, links, 0);
        for (int k = 0; k < links; ++k) {
          // A vertex without a row: bone 0 with weight 1, as its one-bone line reads back.
          const TBoneBinding binding = corner.row.empty() ? TBoneBinding{0, 1.0f} : corner.row[static_cast<size_t>(k)];
          out += ' ';
          AppendInt(out, binding.BoneId, 0);
          out += ' ';
          AppendWeight(out, binding.BoneWeight);
        }
      }
      out += cCRLF;
    });
  });
  out += "end";
  out += cCRLF;
}

}  // namespace

void TGLSMDVectorFile::CheckWritable() const {
  ForEachWrittenGroup(OwnerMesh()->MeshObjectList(),
                      [](const TSkeletonMeshObject&, const TFGVertexNormalTexIndexList& group) {
                        RefuseUnreadableMaterial(group.MaterialLabel());
                      });
}

void TGLSMDVectorFile::WriteModel(std::ostream& stream) {
  const TGLBaseMesh& mesh = *OwnerMesh();
  std::string text;
  text += "version 1\r\nnodes\r\n";
  AppendNodes(text, mesh.MeshSkeleton().RootBoneList());
  AppendFrames(text, mesh.MeshSkeleton().PoseFrames());
  AppendTriangles(text, mesh.MeshObjectList());
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}
