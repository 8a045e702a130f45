// The drawing of mesh objects and their face groups with OpenGL 1.x: the vertex arrays declared
// once per mesh object, glDrawElements for the plain index lists, immediate mode for the kinds
// that index each attribute on their own, the face groups' materials applied by runs or by
// groups, and lightmaps on texture unit 1. The OpenGL context must be current. The mesh objects
// and face groups are data (Mesh/); what drawing needs to remember of them during one drawing
// is their TMeshDrawState.
#pragma once

class TFaceGroup;
class TFGIndexTexCoordList;
class TFGVertexIndexList;
class TFGVertexNormalTexIndexList;
class TGLTexture;
class TMeshObject;
class TMeshObjectList;
struct TRenderContextInfo;

class TMeshDrawing {
public:
  virtual ~TMeshDrawing() = default;

  // Act on the visible mesh objects in list order.
  void PrepareForDrawing(TMeshObjectList& list, TRenderContextInfo& rc);
  void Draw(TMeshObjectList& list, TRenderContextInfo& rc);

  // Asks the resolved materials of the face groups to prepare (face-group mode with a library).
  void PrepareForDrawing(TMeshObject& mesh, TRenderContextInfo& rc);
  // Draws the mesh object by DrawMode. Leaves the arrays unbound, the lightmap unit off and the
  // attributes it pushed popped, also when a face group fails.
  void Draw(TMeshObject& mesh, TRenderContextInfo& rc);

  // One face group by its kind, from its owning mesh object's lists. Every index is checked
  // before anything of the group is drawn ("List index out of bounds (%d)").
  virtual void Draw(TFaceGroup& group, TRenderContextInfo& rc);

  // Declares the mesh object's vertex arrays to OpenGL (once per drawing unless forced).
  void BindVertexArrays(TMeshObject& mesh, TRenderContextInfo& rc, bool force);
  void UnbindVertexArrays(TMeshObject& mesh, TRenderContextInfo& rc);
  void EnableLightmapUnit(TMeshObject& mesh, TRenderContextInfo& rc);
  void DisableLightmapUnit(TMeshObject& mesh);
  // Binds the group's lightmap on texture unit 1 when it differs from the mesh object's.
  void SelectLightmap(TFaceGroup& group, TRenderContextInfo& rc);
  void BindLightmapTexture(const TGLTexture& texture, TRenderContextInfo& rc);

private:
  void DrawVertices(TMeshObject& mesh, TRenderContextInfo& rc);
  void DrawFaceGroupsByMaterialRuns(TMeshObject& mesh, TRenderContextInfo& rc);
  void DrawFaceGroupsByMaterialGroups(TMeshObject& mesh, TRenderContextInfo& rc);
  void DrawIndexed(TFGVertexIndexList& group, TRenderContextInfo& rc);
  // The corners in immediate mode, with each vertex's colour where `colours`.
  void DrawCorners(TFGVertexNormalTexIndexList& group, TRenderContextInfo& rc, bool colours);
  void DrawCornerTexCoords(TFGIndexTexCoordList& group, TRenderContextInfo& rc);
};
