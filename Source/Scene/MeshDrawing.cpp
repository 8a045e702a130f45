/*
 * Draws mesh objects by walking from a list to its visible mesh objects, then to their face
 * groups, then to the OpenGL calls that suit each group's kind. A drawing starts by marking the
 * vertex arrays as undeclared; the first step that needs them declares them, later groups reuse
 * them, and a scope guard releases them at the end. Materials wrap the groups that share them and
 * may ask for further passes over the same groups. Indices are checked before a primitive begins.
 */
#include "Scene/MeshDrawing.h"

#include <GL/gl.h>

#include <algorithm>

#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "Platform/GLExtensions.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/RenderContext.h"

namespace {

// The material-grouping pass number: a fresh value per grouped drawing marks what it has drawn.
int materialGroupingPass = 1;

// The immediate-mode primitive of the kinds that draw corner by corner (quads are not allowed).
GLenum ImmediatePrimitive(TFaceGroupPrimitive primitive) {
  switch (primitive) {
    case fgpTriangles:
    case fgpTrianglesAlt: return GL_TRIANGLES;
    case fgpTriangleStrip: return GL_TRIANGLE_STRIP;
    case fgpTriangleFan: return GL_TRIANGLE_FAN;
    default: break;
  }
  TOLVAY_ASSERT(false);
  return GL_TRIANGLES;
}

}  // namespace

// ---- Mesh object lists

void TMeshDrawing::PrepareForDrawing(TMeshObjectList& list, TRenderContextInfo& rc) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Items(i)->IsVisible()) PrepareForDrawing(*list.Items(i), rc);
  }
}

void TMeshDrawing::Draw(TMeshObjectList& list, TRenderContextInfo& rc) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Items(i)->IsVisible()) Draw(*list.Items(i), rc);
  }
}

// ---- Mesh objects

void TMeshDrawing::PrepareForDrawing(TMeshObject& mesh, TRenderContextInfo& rc) {
  // Draw applies no materials in the other modes or without a library. A material shared by
  // several groups is asked once per group.
  if (mesh.DrawMode() != mdmFaceGroups || rc.ActiveMaterialLibrary == nullptr) return;
  TFaceGroups& groups = mesh.FaceGroupList();
  for (int i = 0; i < groups.Count(); ++i) {
    if (TGLLibMaterial* material = groups.Items(i)->ResolvedMaterial()) material->PrepareMaterial();
  }
}

void TMeshDrawing::Draw(TMeshObject& mesh, TRenderContextInfo& rc) {
  // The lists may have changed since the last drawing, so the first step of this drawing that
  // needs the arrays declares them again.
  mesh.DrawState().ArraysBound = false;
  // Colour material is turned on for one colour per vertex: 8 vertices with 8 colours qualify, 8
  // with 5 do not. Two empty lists also compare equal.
  const bool useColours = mesh.VertexList().Count() == mesh.ColorList().Count();
  if (useColours) {
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // With colour material on, glColor writes the ambient and diffuse material colours behind the
    // state cache, so colours it remembers can no longer be relied on.
    rc.StateCache.ResetMaterialColors();
  }
  // Leaves OpenGL as it was found also when a face group fails: attributes popped (the cache
  // then forgets what the pop changed behind its back) and the arrays released.
  struct TDrawExit {
    TMeshDrawing& drawing;
    TMeshObject& mesh;
    TRenderContextInfo& rc;
    bool popAttributes;
    // glPushAttrib does not cover client-side arrays, so these are released in a step of their
    // own, which returns at once when none were declared.
    ~TDrawExit() {
      if (popAttributes) {
        glPopAttrib();
        rc.StateCache.Invalidate();
      }
      drawing.UnbindVertexArrays(mesh, rc);
    }
  } exit{*this, mesh, rc, useColours};

  TFaceGroups& groups = mesh.FaceGroupList();
  switch (mesh.DrawMode()) {
    case mdmTriangles:
    case mdmTriangleStrip: DrawVertices(mesh, rc); break;
    case mdmFaceGroups:
      if (rc.ActiveMaterialLibrary == nullptr) {
        for (int i = 0; i < groups.Count(); ++i) Draw(*groups.Items(i), rc);
        break;
      }
      if (mesh.RenderOptions().Contains(mroGroupByMaterial)) {
        DrawFaceGroupsByMaterialGroups(mesh, rc);
      } else {
        DrawFaceGroupsByMaterialRuns(mesh, rc);
      }
      // Materials may have changed culling: back to the viewer's setting.
      if (rc.StateCache.IsEnabled(stCullFace)) {
        if (!rc.BufferFaceCulling) rc.StateCache.Disable(stCullFace);
      } else if (rc.BufferFaceCulling) {
        rc.StateCache.Enable(stCullFace);
      }
      break;
    default: TOLVAY_ASSERT(false);
  }
}

// Sends the vertices in list order without indices: 6 vertices give 2 separate triangles, or 4 as
// a strip. An attribute is sent when its list is as long as the vertex list; 4 texture coordinates
// for 6 vertices are left out.
void TMeshDrawing::DrawVertices(TMeshObject& mesh, TRenderContextInfo& rc) {
  const TAffineVectorList& vertices = mesh.VertexList();
  const TAffineVectorList& normals = mesh.NormalList();
  const TAffineVectorList& texCoords = mesh.TexCoordList();
  const TVectorList& colours = mesh.ColorList();
  const int count = vertices.Count();
  if (count == 0) return;
  BindVertexArrays(mesh, rc, false);
  const bool withNormals = count == normals.Count();
  const bool withTex = count == texCoords.Count();
  const bool withColours = count == colours.Count();
  glBegin(mesh.DrawMode() == mdmTriangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
  for (int i = 0; i < count; ++i) {
    if (withNormals) glNormal3fv(&normals[i].x);
    if (withTex) rc.TexCoordRouter.TexCoord2fv(&texCoords[i].x);
    if (withColours) glColor4fv(&colours[i].x);
    glVertex3fv(&vertices[i].x);
  }
  glEnd();
}

// Keeps the list order and applies a material once per run of neighbours that share it. Materials
// A, A, B, A make three runs, groups 0-1, 2 and 3, so A is applied twice.
void TMeshDrawing::DrawFaceGroupsByMaterialRuns(TMeshObject& mesh, TRenderContextInfo& rc) {
  TFaceGroups& groups = mesh.FaceGroupList();
  const int n = groups.Count();
  int i = 0;
  while (i < n) {
    TGLLibMaterial* material = groups.Items(i)->ResolvedMaterial();
    if (material == nullptr) {
      Draw(*groups.Items(i), rc);
      ++i;
      continue;
    }
    material->ApplyMaterial(rc);
    int j = i;
    try {
      do {
        // A true result from UnapplyMaterial asks for another pass, so j returns to the start of
        // the run. After the last pass it stands just past the run, where the outer loop goes on.
        j = i;
        while (j < n && groups.Items(j)->ResolvedMaterial() == material) {
          Draw(*groups.Items(j), rc);
          ++j;
        }
      } while (material->UnapplyMaterial(rc));
    } catch (...) {
      material->UnapplyMaterial(rc);
      throw;
    }
    i = j;
  }
}

// Gathers the groups of one material from the whole list, so the drawing order can differ from the
// list order. Materials A, B, A draw groups 0 and 2, then 1; at index 2 the mark shows that the
// group is done. Groups without a material are gathered likewise, in a single pass.
void TMeshDrawing::DrawFaceGroupsByMaterialGroups(TMeshObject& mesh, TRenderContextInfo& rc) {
  TFaceGroups& groups = mesh.FaceGroupList();
  // A new number makes marks left by earlier drawings differ from this one, so they need no
  // clearing.
  const int pass = materialGroupingPass++;
  const int n = groups.Count();
  for (int i = 0; i < n; ++i) {
    if (groups.Items(i)->DrawnInPass() == pass) continue;
    TGLLibMaterial* material = groups.Items(i)->ResolvedMaterial();
    auto inStep = [&](int j) {
      const TFaceGroup* group = groups.Items(j);
      return group->DrawnInPass() != pass && group->ResolvedMaterial() == material;
    };
    if (material != nullptr) material->ApplyMaterial(rc);
    try {
      do {
        for (int j = i; j < n; ++j) {
          if (inStep(j)) Draw(*groups.Items(j), rc);
        }
      } while (material != nullptr && material->UnapplyMaterial(rc));
    } catch (...) {
      if (material != nullptr) material->UnapplyMaterial(rc);
      throw;
    }
    // The marks are set after the last pass; set while drawing, they would make inStep reject the
    // groups on a second pass of the material.
    for (int j = i; j < n; ++j) {
      if (inStep(j)) groups.Items(j)->SetDrawnInPass(pass);
    }
  }
}

// Points OpenGL at the mesh object's own lists, so these must not change size or move until
// UnbindVertexArrays. With SkipMaterials only positions are declared. An empty vertex list
// switches its array off, so that a pointer left from elsewhere is not read.
void TMeshDrawing::BindVertexArrays(TMeshObject& mesh, TRenderContextInfo& rc, bool force) {
  TMeshDrawState& state = mesh.DrawState();
  if (!force && state.ArraysBound) return;
  const TGLExtensions& gl = GLExtensions();
  const TAffineVectorList& vertices = mesh.VertexList();
  const TAffineVectorList& normals = mesh.NormalList();
  const TAffineVectorList& texCoords = mesh.TexCoordList();
  const TVectorList& colours = mesh.ColorList();
  const TTexPointList& lightmapCoords = mesh.LightmapCoordList();
  if (vertices.Count() > 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices.List());
  } else {
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  if (!rc.SkipMaterials) {
    if (normals.Count() > 0) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, normals.List());
    } else {
      glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (colours.Count() > 0) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, 0, colours.List());
    } else {
      glDisableClientState(GL_COLOR_ARRAY);
    }
    if (texCoords.Count() > 0) {
      // x and y of each 12-byte entry are s and t.
      rc.TexCoordRouter.EnableTexCoordArray();
      rc.TexCoordRouter.TexCoordPointer(2, GL_FLOAT, sizeof(TAffine3f), texCoords.List());
    } else {
      rc.TexCoordRouter.DisableTexCoordArray();
    }
    if (gl.ARB_multitexture && lightmapCoords.Count() > 0) {
      // glTexCoordPointer and the client state act on the client's active texture unit, so unit 1
      // is selected around them and unit 0 restored for the ordinary texture coordinates.
      gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
      glTexCoordPointer(2, GL_FLOAT, sizeof(TTexPoint), lightmapCoords.List());
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    rc.TexCoordRouter.DisableTexCoordArray();
  }
  // Locking an empty range is an OpenGL error: only lock when there is something to lock.
  state.ArraysLocked = gl.EXT_compiled_vertex_array && lightmapCoords.Count() == 0 && vertices.Count() > 0;
  if (state.ArraysLocked) gl.LockArraysEXT(0, vertices.Count());
  state.CurrentLightmapIndex = -1;
  state.ArraysBound = true;
  state.LightmapUnitOn = false;
}

// Undoes BindVertexArrays by testing the same list counts and SkipMaterials again, so neither may
// change in between. Returns at once when nothing was declared.
void TMeshDrawing::UnbindVertexArrays(TMeshObject& mesh, TRenderContextInfo& rc) {
  TMeshDrawState& state = mesh.DrawState();
  if (!state.ArraysBound) return;
  const TGLExtensions& gl = GLExtensions();
  DisableLightmapUnit(mesh);
  if (state.ArraysLocked) gl.UnlockArraysEXT();
  state.ArraysLocked = false;
  if (mesh.VertexList().Count() > 0) glDisableClientState(GL_VERTEX_ARRAY);
  if (!rc.SkipMaterials) {
    if (mesh.NormalList().Count() > 0) glDisableClientState(GL_NORMAL_ARRAY);
    if (mesh.ColorList().Count() > 0) glDisableClientState(GL_COLOR_ARRAY);
    if (mesh.TexCoordList().Count() > 0) rc.TexCoordRouter.DisableTexCoordArray();
    if (gl.ARB_multitexture && mesh.LightmapCoordList().Count() > 0) {
      gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  state.ArraysBound = false;
}

void TMeshDrawing::EnableLightmapUnit(TMeshObject& mesh, TRenderContextInfo& rc) {
  TMeshDrawState& state = mesh.DrawState();
  const TGLExtensions& gl = GLExtensions();
  if (!gl.ARB_multitexture || rc.SkipMaterials) return;
  // BindVertexArrays clears LightmapUnitOn, so turning the unit on before it would lose the record
  // that it must be turned off again.
  TOLVAY_ASSERT(state.ArraysBound);
  if (state.LightmapUnitOn) return;
  gl.ActiveTextureARB(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  gl.ActiveTextureARB(GL_TEXTURE0_ARB);
  state.LightmapUnitOn = true;
}

void TMeshDrawing::DisableLightmapUnit(TMeshObject& mesh) {
  TMeshDrawState& state = mesh.DrawState();
  const TGLExtensions& gl = GLExtensions();
  if (!gl.ARB_multitexture || !state.LightmapUnitOn) return;
  gl.ActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  gl.ActiveTextureARB(GL_TEXTURE0_ARB);
  state.LightmapUnitOn = false;
}

// ---- Face groups

void TMeshDrawing::Draw(TFaceGroup& group, TRenderContextInfo& rc) {
  // Most derived kind first: each kind below derives from TFGVertexIndexList.
  if (auto* corners = dynamic_cast<TFGIndexTexCoordList*>(&group)) {
    DrawCornerTexCoords(*corners, rc);
  } else if (auto* coloured = dynamic_cast<TFGVertexColourNormalTexIndexList*>(&group)) {
    const TMeshObject& owner = RequireOwner(*coloured);
    // This is the condition that turns colour material on for the mesh object. It also keeps a
    // valid vertex index within the colour list, which DrawCorners does not check separately.
    DrawCorners(*coloured, rc, owner.ColorList().Count() == owner.VertexList().Count());
  } else if (auto* separate = dynamic_cast<TFGVertexNormalTexIndexList*>(&group)) {
    DrawCorners(*separate, rc, false);
  } else if (auto* indexed = dynamic_cast<TFGVertexIndexList*>(&group)) {
    DrawIndexed(*indexed, rc);
  } else {
    TOLVAY_ASSERT(false);  // a kind this drawing does not know
  }
}

void TMeshDrawing::SelectLightmap(TFaceGroup& group, TRenderContextInfo& rc) {
  if (!GLExtensions().ARB_multitexture || rc.SkipMaterials || rc.ActiveLightmapLibrary == nullptr) return;
  TMeshObject& owner = RequireOwner(group);
  const int slot = group.LightmapSlot();
  // Neighbouring groups with one slot share the binding: slots 2, 2, -1 bind the texture of
  // library entry 2 once, skip the second group and turn the unit off for the third.
  if (owner.CurrentLightmapIndex() == slot) return;
  owner.SetCurrentLightmapIndex(slot);
  if (slot < 0) {
    DisableLightmapUnit(owner);
    return;
  }
  TOLVAY_ASSERT(slot < rc.ActiveLightmapLibrary->Materials.Count());
  BindLightmapTexture(rc.ActiveLightmapLibrary->Materials[slot].Material.Texture(), rc);
  EnableLightmapUnit(owner, rc);
}

void TMeshDrawing::BindLightmapTexture(const TGLTexture& texture, TRenderContextInfo& rc) {
  const TGLExtensions& gl = GLExtensions();
  if (!gl.ARB_multitexture) return;
  TOLVAY_ASSERT(texture.Target() == GL_TEXTURE_2D);
  gl.ActiveTextureARB(GL_TEXTURE1_ARB);
  rc.StateCache.SetTextureBinding(1, GL_TEXTURE_2D, texture.Handle());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.ActiveTextureARB(GL_TEXTURE0_ARB);
}

void TMeshDrawing::DrawIndexed(TFGVertexIndexList& group, TRenderContextInfo& rc) {
  const TIntegerList& indices = group.VertexIndexList();
  const int count = indices.Count();
  if (count == 0) return;
  TMeshObject& owner = RequireOwner(group);
  GLenum mode = GL_TRIANGLES;
  switch (group.Primitive()) {
    case fgpTriangles:
    case fgpTrianglesAlt: mode = GL_TRIANGLES; break;
    case fgpTriangleStrip: mode = GL_TRIANGLE_STRIP; break;
    case fgpTriangleFan: mode = GL_TRIANGLE_FAN; break;
    case fgpQuads: mode = GL_QUADS; break;
    default: TOLVAY_ASSERT(false);
  }
  // OpenGL reads every array that BindVertexArrays enables at each index: all must hold it.
  int limit = owner.VertexList().Count();
  if (!rc.SkipMaterials) {
    auto narrow = [&limit](int listCount) {
      // An empty list has its array switched off and sets no limit. With 100 vertices, 80 normals
      // and no texture coordinates the limit is 80, so index 79 passes and 80 is refused.
      if (listCount > 0) limit = std::min(limit, listCount);
    };
    narrow(owner.NormalList().Count());
    narrow(owner.ColorList().Count());
    narrow(owner.TexCoordList().Count());
    if (GLExtensions().ARB_multitexture) narrow(owner.LightmapCoordList().Count());
  }
  CheckIndices(indices, count, limit);

  // The arrays come first: declaring them resets the current lightmap, and EnableLightmapUnit
  // requires them to be declared.
  BindVertexArrays(owner, rc, false);
  SelectLightmap(group, rc);
  glDrawElements(mode, count, GL_UNSIGNED_INT, indices.List());
}

void TMeshDrawing::DrawCorners(TFGVertexNormalTexIndexList& group, TRenderContextInfo& rc, bool colours) {
  const TIntegerList& vertexIndices = group.VertexIndexList();
  const TIntegerList& normalIndexList = group.NormalIndexList();
  const TIntegerList& texCoordIndexList = group.TexCoordIndexList();
  const int count = vertexIndices.Count();
  TOLVAY_ASSERT(texCoordIndexList.Count() == 0 || texCoordIndexList.Count() >= count);
  TOLVAY_ASSERT(normalIndexList.Count() == 0 || normalIndexList.Count() >= count);
  // Asked before the shortcut below, so quads are refused there as well, although DrawIndexed can
  // draw them.
  const GLenum mode = ImmediatePrimitive(group.Primitive());
  const TMeshObject& owner = RequireOwner(group);
  // Corners that take every attribute by the vertex index are what the plain index list
  // draws from the mesh's arrays in one call, instead of one call per attribute and corner,
  // when the mesh has no colours or lightmap coordinates, which this kind never sends.
  if (normalIndexList.Count() == 0 && texCoordIndexList.Count() == 0 && owner.ColorList().Count() == 0 &&
      owner.LightmapCoordList().Count() == 0) {
    DrawIndexed(group, rc);
    return;
  }
  // An empty index list falls back to the vertex indices. With vertex indices 4, 5, 6, normal
  // indices 0, 0, 0 and no texture indices, the second corner takes position 5, normal 0 and
  // texture coordinate 5.
  const TIntegerList& normalIndices = normalIndexList.Count() > 0 ? normalIndexList : vertexIndices;
  const TIntegerList& texIndices = texCoordIndexList.Count() > 0 ? texCoordIndexList : vertexIndices;
  const TAffineVectorList& vertices = owner.VertexList();
  const TAffineVectorList& normals = owner.NormalList();
  const TAffineVectorList& texCoords = owner.TexCoordList();
  // A mesh object without normals sends none, as one without texture coordinates sends none.
  const bool withNormals = normals.Count() > 0;
  const bool withTex = texCoords.Count() > 0;
  // The checks stand before glBegin because an exception between glBegin and glEnd would leave
  // OpenGL inside a primitive, where the glPopAttrib of the scope guard is an error.
  CheckIndices(vertexIndices, count, vertices.Count());
  if (withNormals) CheckIndices(normalIndices, count, normals.Count());
  if (withTex) CheckIndices(texIndices, count, texCoords.Count());

  glBegin(mode);
  for (int k = 0; k < count; ++k) {
    if (colours) glColor4fv(&owner.ColorList()[vertexIndices[k]].x);
    if (withNormals) glNormal3fv(&normals[normalIndices[k]].x);
    if (withTex) rc.TexCoordRouter.TexCoord2fv(&texCoords[texIndices[k]].x);
    glVertex3fv(&vertices[vertexIndices[k]].x);
  }
  glEnd();
}

// Texture coordinates go by corner and the other attributes by vertex, so a vertex on a texture
// seam can have several. If corners 0 and 3 both name vertex 7, they share its position but take
// coordinates 0 and 3.
void TMeshDrawing::DrawCornerTexCoords(TFGIndexTexCoordList& group, TRenderContextInfo& rc) {
  const TIntegerList& indices = group.VertexIndexList();
  const TAffineVectorList& cornerTexCoords = group.CornerTexCoords();
  const int count = indices.Count();
  TOLVAY_ASSERT(count == cornerTexCoords.Count());
  const GLenum mode = ImmediatePrimitive(group.Primitive());
  const TMeshObject& owner = RequireOwner(group);
  const TAffineVectorList& vertices = owner.VertexList();
  // Equal counts let the one index check against the vertex list cover the colours and normals
  // too.
  const bool withColours = vertices.Count() == owner.ColorList().Count();
  const bool withNormals = owner.NormalList().Count() == vertices.Count();
  CheckIndices(indices, count, vertices.Count());

  glBegin(mode);
  for (int k = 0; k < count; ++k) {
    const int v = indices[k];
    rc.TexCoordRouter.TexCoord2fv(&cornerTexCoords[k].x);
    if (withColours) glColor4fv(&owner.ColorList()[v].x);
    if (withNormals) glNormal3fv(&owner.NormalList()[v].x);
    glVertex3fv(&vertices[v].x);
  }
  glEnd();
}
