// The bone overlay: the skeleton's bones drawn over the mesh with OpenGL immediate mode, in the
// mesh's model space under whatever modelling transform the caller has set.
#pragma once

class TSkeletonBone;
class TSkeletonRootBoneList;
struct TRenderContextInfo;

// Every bone of the list: lighting and colour material off, white, the enable state restored.
void DrawOverlay(TSkeletonRootBoneList& bones, TRenderContextInfo& rci);
// A five-pixel point at the bone's origin in its display colour, a line from its parent bone's
// origin (none under the root list), then its children in order.
void DrawOverlay(TSkeletonBone& bone, TRenderContextInfo& rci);
