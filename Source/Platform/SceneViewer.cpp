#include "Platform/SceneViewer.h"

#include <GL/gl.h>

#include <chrono>

#include "Platform/Camera.h"
#include "Platform/LightSource.h"
#include "Platform/RenderContext.h"
#include "Platform/Scene.h"

namespace {

template <class F>
void ForEachObject(TGLBaseSceneObject& object, F&& action) {
  for (int i = 0; i < object.Count(); ++i) {
    action(object.Children(i));
    ForEachObject(object.Children(i), action);
  }
}

// Switches on the shining light sources of visible branches, as many as OpenGL has, and off
// the remaining OpenGL lights.
void SetupLights(TGLBaseSceneObject& object, int& next, int maxLights) {
  for (int i = 0; i < object.Count(); ++i) {
    TGLBaseSceneObject& child = object.Children(i);
    if (!child.Visible()) continue;
    if (auto* light = dynamic_cast<TGLLightSource*>(&child); light != nullptr && light->Shining && next < maxLights)
      light->SetupLight(GL_LIGHT0 + static_cast<GLenum>(next++));
    SetupLights(child, next, maxLights);
  }
}

// A quad over the whole viewport, the bottom edge in `bottom` and the top in `top`, behind
// everything (no depth written), with the matrices and switches left as they were.
void DrawGradient(const TVector4f& bottom, const TVector4f& top) {
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(GL_FALSE);
  glShadeModel(GL_SMOOTH);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glBegin(GL_QUADS);
  glColor4f(bottom.x, bottom.y, bottom.z, bottom.w);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glColor4f(top.x, top.y, top.z, top.w);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

}  // namespace

void TFrameRateMeter::FrameStarted(std::int64_t now) {
  if (started_) return;
  started_ = true;
  firstTime_ = now;
}

void TFrameRateMeter::FrameFinished(std::int64_t now) {
  ++frames_;
  if (started_ && now != firstTime_)
    rate_ = static_cast<double>(frames_) * frequency_ / static_cast<double>(now - firstTime_);
}

void TFrameRateMeter::Reset() {
  rate_ = 0;
  frames_ = 0;
  firstTime_ = 0;
  started_ = false;
}

std::int64_t TSceneViewer::Now() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSceneViewer::Render(int width, int height) {
  meter_.FrameStarted(Now());

  glViewport(0, 0, width, height);
  glClearColor(BackgroundColor.x, BackgroundColor.y, BackgroundColor.z, BackgroundColor.w);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (BackgroundGradient) DrawGradient(BackgroundColor, BackgroundTopColor);

  TScene* scene = Camera != nullptr ? Camera->Scene() : nullptr;
  if (scene != nullptr) {
    TRenderContextInfo rc;
    rc.ViewportWidth = width;
    rc.ViewportHeight = height;
    rc.BufferFaceCulling = FaceCulling;

    Camera->ApplyPerspective(width, height, RenderDPI);
    const TMatrix44f view = Camera->ViewMatrix();
    glLoadMatrixf(&view.m[0][0]);

    rc.GLStates.SetEnabled(stDepthTest, DepthTest);
    glDepthFunc(GL_LESS);
    rc.GLStates.SetEnabled(stLighting, Lighting);
    // Scaled objects would scale their normals too; lighting wants unit normals.
    rc.GLStates.Enable(stNormalize);
    rc.GLStates.SetFrontFace(fwCounterClockWise);
    glCullFace(GL_BACK);

    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    int lights = 0;
    if (Lighting) SetupLights(scene->Objects(), lights, maxLights);
    for (int i = lights; i < maxLights; ++i) glDisable(GL_LIGHT0 + static_cast<GLenum>(i));

    scene->RenderScene(rc);
  }

  ++framesRendered_;
  meter_.FrameFinished(Now());
}

void TSceneViewer::ReleaseGLResources() {
  TScene* scene = Camera != nullptr ? Camera->Scene() : nullptr;
  if (scene == nullptr) return;
  ForEachObject(scene->Objects(), [](TGLBaseSceneObject& object) { object.ReleaseGLResources(); });
}
