/*
 * Pins down the byte layout in which mesh objects, morph targets and face groups are saved. A
 * family of small writers builds the expected archive of an empty object by hand, each calling the
 * writer of its base class first, so the bytes nest as the classes derive. The tests compare these
 * bytes with SaveToString, or feed them to LoadFromString with an older, unknown or malformed
 * part. A separate test fills a list with every kind of object, saves it, reads it into another
 * list and checks the bytes, the content and the owner links.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Mesh/MeshObject.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"

namespace {

// The archive layout of each class, written field by field in the documented order. Each
// helper writes an empty object of its class with the given version of its own part.
void ObjectPart(TArchiveWriter& w) { w.WriteInteger(0); }
// A list nested in an object carries its own base part and version before the count, unlike the
// plain vector and index lists, for which the helpers write a bare count.
void EmptyListPart(TArchiveWriter& w) {
  ObjectPart(w);
  w.WriteInteger(0);  // list version
  w.WriteInteger(0);  // count
}
// The current version is 1, which ends with the visibility flag. Version 0 stops after the
// normals, so a reader must not look for the flag there.
void BaseMeshPart(TArchiveWriter& w, int version = 1) {
  ObjectPart(w);
  w.WriteInteger(version);
  w.WriteString("");  // MeshName
  w.WriteInteger(0);  // VertexList
  w.WriteInteger(0);  // NormalList
  if (version >= 1) w.WriteBoolean(true);
}
// An empty mesh object saves as version 0. Version 1 differs only in the lightmap coordinates,
// which sit between the texture coordinates and the colors.
void MeshObjectPart(TArchiveWriter& w, int version = 0, int optionSetSize = 1) {
  BaseMeshPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);                 // TexCoordList
  if (version == 1) w.WriteInteger(0);  // LightmapCoordList
  w.WriteInteger(0);                 // ColorList
  EmptyListPart(w);                  // FaceGroupList
  w.WriteInteger(0);                 // DrawMode
  w.WriteInteger(optionSetSize);
  // The size goes out as given, but at most 8 bytes of set data follow it. With size 0 no data
  // follows at all.
  for (int i = 0; i < optionSetSize && i < 8; ++i) w.WriteBytes("\0", 1);
}
void MorphablePart(TArchiveWriter& w, int version = 0) {
  MeshObjectPart(w);
  w.WriteInteger(version);
  EmptyListPart(w);  // MorphTargetList
}
void SkeletonMeshPart(TArchiveWriter& w, int version = 0) {
  MorphablePart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // BoundVertexCount
  w.WriteInteger(0);  // BindingsPerVertex
}
void MorphTargetPart(TArchiveWriter& w, int version = 0) {
  BaseMeshPart(w);
  w.WriteInteger(version);
}
// The slot exists only in version 1. The value 3 is fixed here, so a group compared with these
// bytes must have its lightmap slot set to 3.
void FaceGroupPart(TArchiveWriter& w, int version = 0) {
  ObjectPart(w);
  w.WriteInteger(version);
  w.WriteString("");  // MaterialLabel
  if (version == 1) w.WriteInteger(3);  // LightmapSlot
}
// Two versions are involved: faceGroupVersion belongs to the base part, which comes first, and
// version to the index list part after it. Tests can spoil either one separately.
void VertexIndexPart(TArchiveWriter& w, int version = 0, int faceGroupVersion = 0) {
  FaceGroupPart(w, faceGroupVersion);
  w.WriteInteger(version);
  w.WriteInteger(0);  // VertexIndexList
  w.WriteInteger(0);  // Primitive
}
void NormalTexPart(TArchiveWriter& w, int version = 0) {
  VertexIndexPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // NormalIndexList
  w.WriteInteger(0);  // TexCoordIndexList
}
void IndexTexCoordPart(TArchiveWriter& w, int version = 0) {
  VertexIndexPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // CornerTexCoords
}

std::string Bytes(const std::function<void(TArchiveWriter&)>& write) {
  TArchiveWriter writer;
  write(writer);
  return writer.Bytes();
}

// A list holding every class with every kind of face group, all fields set.
void FillEverything(TMeshObjectList& list) {
  auto* plain = new TMeshObject(list);
  plain->SetMeshName("plain");
  plain->SetDrawMode(mdmFaceGroups);
  plain->SetRenderOptions({mroGroupByMaterial});
  for (int i = 0; i < 4; ++i) {
    const float f = static_cast<float>(i);
    // Odd items get a negative zero in z, which an ordinary comparison can't tell from zero; only
    // a bitwise check shows that the sign survived the archive.
    plain->VertexList().Add(f, -f, 0.5f * f);
    plain->NormalList().Add(0, 0, i % 2 == 0 ? 1.0f : -0.0f);
    plain->TexCoordList().Add(f / 4, 1 - f / 4, 0);
    // Filling this list forces version 1 of the mesh object part, as version 0 has no place for
    // it.
    plain->LightmapCoordList().Add(f / 8, f / 16);
    plain->ColorList().Add(TVector4f{f / 3, 0.25f, 1, 0.5f});
  }
  auto* byVertex = new TFGVertexIndexList(plain->FaceGroupList());
  byVertex->SetMaterialLabel("Skin");
  byVertex->SetLightmapSlot(3);
  byVertex->SetPrimitive(fgpQuads);
  for (int i : {0, 1, 2, 3}) byVertex->AddVertexIndex(i);
  auto* byCorner = new TFGVertexNormalTexIndexList(plain->FaceGroupList());
  byCorner->SetMaterialLabel("tolvay101.bmp");
  byCorner->AddCorner(0, 1, 2);
  byCorner->AddCorner(3, 2, 1);
  byCorner->AddCorner(1, 1, 1);
  auto* cornerTex = new TFGIndexTexCoordList(plain->FaceGroupList());
  cornerTex->SetPrimitive(fgpTriangleFan);
  for (int i : {2, 1, 0}) {
    cornerTex->AddVertexIndex(i);
    cornerTex->CornerTexCoords().Add(0.1f * static_cast<float>(i), 0.2f, 0.3f);
  }

  auto* morphable = new TMorphableMeshObject(list);
  morphable->SetMeshName("morph");
  morphable->SetIsVisible(false);
  morphable->SetDrawMode(mdmTriangleStrip);
  morphable->VertexList().Add(1, 2, 3);
  auto* target = new TMeshMorphTarget(morphable->MorphTargetList());
  target->SetMeshName("smile");
  target->VertexList().Add(4, 5, 6);
  target->NormalList().Add(0, 1, 0);

  auto* skin = new TSkeletonMeshObject(list);
  skin->SetMeshName("skin");
  skin->SetDrawMode(mdmFaceGroups);
  // The two weights add up to 1. The second bound vertex uses a single bone, so the object holds
  // vertices with different numbers of bindings.
  const TBoneBinding pair[] = {{4, 0.25f}, {9, 0.75f}};
  skin->FindOrAddBoundVertex(pair, {1, 1, 1}, {0, 0, 1});
  skin->FindOrAddBoundVertex(2, {2, 2, 2}, {0, 1, 0});
  auto* skinGroup = new TFGVertexNormalTexIndexList(skin->FaceGroupList());
  skinGroup->SetMaterialLabel("tolvay102.bmp");
  for (int i : {0, 1, 0}) skinGroup->AddVertexIndex(i);
}

}  // namespace

// The documented field order, checked on empty objects of every class.
TEST(MeshArchive, LayoutOfEveryClass) {
  struct Case {
    const char* className;
    std::function<void(TArchiveWriter&)> layout;
  };
  const Case cases[] = {
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w); }},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w); }},
      {"TMorphableMeshObject", [](TArchiveWriter& w) { MorphablePart(w); }},
      {"TSkeletonMeshObject", [](TArchiveWriter& w) { SkeletonMeshPart(w); }},
      {"TMeshMorphTarget", [](TArchiveWriter& w) { MorphTargetPart(w); }},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w); }},
      {"TFGVertexNormalTexIndexList", [](TArchiveWriter& w) { NormalTexPart(w); }},
      {"TFGIndexTexCoordList", [](TArchiveWriter& w) { IndexTexCoordPart(w); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    // Objects are made by class name, as a reader has to make them from the names in an archive.
    // Whole strings are compared, so an extra field, a missing one or a changed default fails too.
    EXPECT_EQ(CreatePersistentObject(c.className)->SaveToString(), Bytes(c.layout));
  }
}

TEST(MeshArchive, ListWithEveryKindReadsBackEqual) {
  TMeshObjectList written;
  FillEverything(written);
  const std::string bytes = written.SaveToString();

  TMeshObjectList read;
  new TMeshObject(read);  // replaced by the read
  read.LoadFromString(bytes);
  // Saving the copy again compares every stored field at once, including those that the checks
  // below leave out.
  EXPECT_EQ(read.SaveToString(), bytes);
  ASSERT_EQ(read.Count(), 3);

  // Spot checks of the content and every owner link restored.
  auto* plain = read.Items(0);
  // The class name shows that the reader made the stored class; the later items are checked by a
  // dynamic_cast to their derived type.
  EXPECT_EQ(plain->ClassName(), "TMeshObject");
  EXPECT_EQ(plain->MeshName(), "plain");
  EXPECT_EQ(plain->DrawMode(), mdmFaceGroups);
  EXPECT_TRUE(plain->RenderOptions().Contains(mroGroupByMaterial));
  EXPECT_TRUE(BitsEqual(plain->NormalList()[1], TAffine3f{0, 0, -0.0f}));
  EXPECT_EQ(plain->LightmapCoordList().Count(), 4);
  ASSERT_EQ(plain->FaceGroupList().Count(), 3);
  EXPECT_EQ(plain->OwnerList(), &read);
  EXPECT_EQ(plain->FaceGroupList().OwnerMeshObject(), plain);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain->FaceGroupList().Items(i)->OwnerGroups(), &plain->FaceGroupList());
  auto* byVertex = dynamic_cast<TFGVertexIndexList*>(plain->FaceGroupList().Items(0));
  ASSERT_NE(byVertex, nullptr);
  EXPECT_EQ(byVertex->MaterialLabel(), "Skin");
  EXPECT_EQ(byVertex->LightmapSlot(), 3);
  EXPECT_EQ(byVertex->Primitive(), fgpQuads);
  auto* byCorner = dynamic_cast<TFGVertexNormalTexIndexList*>(plain->FaceGroupList().Items(1));
  ASSERT_NE(byCorner, nullptr);
  // No slot was set on this group, so it was written as version 0 and must come back with -1, the
  // value for no slot.
  EXPECT_EQ(byCorner->LightmapSlot(), -1);
  EXPECT_EQ(byCorner->TexCoordIndexList()[1], 1);
  auto* cornerTex = dynamic_cast<TFGIndexTexCoordList*>(plain->FaceGroupList().Items(2));
  ASSERT_NE(cornerTex, nullptr);
  EXPECT_EQ(cornerTex->CornerTexCoords().Count(), 3);

  auto* morphable = dynamic_cast<TMorphableMeshObject*>(read.Items(1));
  ASSERT_NE(morphable, nullptr);
  EXPECT_FALSE(morphable->IsVisible());
  ASSERT_EQ(morphable->MorphTargetList().Count(), 1);
  EXPECT_EQ(morphable->MorphTargetList().Items(0)->OwnerTargetList(), &morphable->MorphTargetList());
  EXPECT_EQ(morphable->MorphTargetList().Items(0)->MeshName(), "smile");

  auto* skin = dynamic_cast<TSkeletonMeshObject*>(read.Items(2));
  ASSERT_NE(skin, nullptr);
  // The vertex with the most bones sets the number for the whole object: the pair gives 2,
  // although the second vertex was added with one bone.
  EXPECT_EQ(skin->BindingsPerVertex(), 2);
  EXPECT_EQ(skin->BoneBindings(0)[1].BoneId, 9);
  // The list prepared the bind space; without a base mesh no bone exists, so it is the identity.
  ASSERT_EQ(skin->BindSpaceMeshCount(), 2);
  EXPECT_TRUE(BitsEqual(skin->BindSpaceMesh(1).VertexList()[1], TAffine3f{2, 2, 2}));
}

TEST(MeshArchive, OlderVersions) {
  TBaseMeshObject base;
  // The flag is cleared first so that the load has something to change: an archive without the
  // flag must make the object visible again, not leave the old value.
  base.SetIsVisible(false);
  base.LoadFromString(Bytes([](TArchiveWriter& w) { BaseMeshPart(w, 0); }));
  EXPECT_TRUE(base.IsVisible());

  TMeshObject mesh;
  // As with the flag, a leftover coordinate must vanish when the archive has no lightmap list.
  mesh.LightmapCoordList().Add(1, 1);
  mesh.LoadFromString(Bytes([](TArchiveWriter& w) { MeshObjectPart(w, 0); }));
  EXPECT_EQ(mesh.LightmapCoordList().Count(), 0);

  // The face group's version follows its lightmap slot.
  TFGVertexIndexList group;
  group.SetLightmapSlot(3);
  EXPECT_EQ(group.SaveToString(), Bytes([](TArchiveWriter& w) { VertexIndexPart(w, 0, 1); }));
  TFGVertexIndexList read;
  read.LoadFromString(group.SaveToString());
  EXPECT_EQ(read.LightmapSlot(), 3);
  group.SetLightmapSlot(-1);
  EXPECT_EQ(group.SaveToString(), Bytes([](TArchiveWriter& w) { VertexIndexPart(w, 0, 0); }));
  // The reader still holds slot 3 from the load before. A version 0 archive has no slot, so the
  // load itself must put -1 back.
  read.LoadFromString(group.SaveToString());
  EXPECT_EQ(read.LightmapSlot(), -1);
}

TEST(MeshArchive, UnknownVersionsGiveTheirExactMessage) {
  struct Case {
    const char* className;
    std::function<void(TArchiveWriter&)> layout;
    const char* message;
  };
  // Each row spoils one version and leaves the parts before it valid, so the reader gets as far as
  // that part. Values above the known range and negative ones are both refused. For a face group
  // the message names the class being read even when the bad version is in the base part, as the
  // rows with faceGroupVersion 2 and -1 show.
  const Case cases[] = {
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w, 2); }, "TBaseMeshObject : unknown archive version 2"},
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w, -1); }, "TBaseMeshObject : unknown archive version -1"},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w, 2); }, "TMeshObject : unknown archive version 2"},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w, -3); }, "TMeshObject : unknown archive version -3"},
      {"TMorphableMeshObject", [](TArchiveWriter& w) { MorphablePart(w, 1); },
       "TMorphableMeshObject : unknown archive version 1"},
      {"TSkeletonMeshObject", [](TArchiveWriter& w) { SkeletonMeshPart(w, 1); },
       "TSkeletonMeshObject : unknown archive version 1"},
      {"TMeshMorphTarget", [](TArchiveWriter& w) { MorphTargetPart(w, -1); },
       "TMeshMorphTarget : unknown archive version -1"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 0, 2); },
       "TFGVertexIndexList : unknown archive version 2"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 0, -1); },
       "TFGVertexIndexList : unknown archive version -1"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 1); },
       "TFGVertexIndexList : unknown archive version 1"},
      {"TFGVertexNormalTexIndexList", [](TArchiveWriter& w) { NormalTexPart(w, 1); },
       "TFGVertexNormalTexIndexList : unknown archive version 1"},
      {"TFGIndexTexCoordList", [](TArchiveWriter& w) { IndexTexCoordPart(w, 7); },
       "TFGIndexTexCoordList : unknown archive version 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto object = CreatePersistentObject(c.className);
    try {
      // The object is new in each row, so nothing from an aborted load reaches the next one.
      object->LoadFromString(Bytes(c.layout));
      FAIL();
    } catch (const EFilerException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(MeshArchive, OptionSetOfAnotherSizeIsAnAssertionFailure) {
  TMeshObject mesh;
  // The valid layout stores the render options in 1 byte. The sizes just below and just above are
  // refused with an assertion failure, not with the EFilerException used for versions.
  for (int size : {0, 2}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(mesh.LoadFromString(Bytes([size](TArchiveWriter& w) { MeshObjectPart(w, 0, size); })),
                 EAssertionFailed);
  }
}
