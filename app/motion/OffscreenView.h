#pragma once
// A scene drawn offscreen, as `--play` draws its frames: an OpenGL context and a framebuffer of
// its own at a chosen size, with a viewer's settings and camera (the window's). The
// window's own frames round a few edge pixels differently (SceneViewerWidget.cpp), so a frame
// meant to equal a rendered one is drawn here.

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSize>
#include <QString>

#include <memory>

#include "Platform/SceneViewer.h"

class QOpenGLFramebufferObject;
class TFormQMTR001;

class TOffscreenView {
public:
  // Draws what `viewer` (a copy is kept) shows: its settings, camera and scene.
  TOffscreenView(const TSceneViewer& viewer, QSize size);
  // Releases what the scene made in this context, so the next context builds its own.
  ~TOffscreenView();
  TOffscreenView(const TOffscreenView&) = delete;
  TOffscreenView& operator=(const TOffscreenView&) = delete;

  // Empty when frames can be drawn, else why not ("cannot create an OpenGL context").
  const QString& Error() const { return FError; }
  // The frame of the scene as it is now, opaque.
  QImage Draw();

private:
  QSize FSize;
  QOffscreenSurface FSurface;
  QOpenGLContext FContext;
  std::unique_ptr<QOpenGLFramebufferObject> FBuffer;
  TSceneViewer FViewer;
  QString FError;
};

// One frame of the form's view drawn offscreen at `size`, in a program whose window may be on
// screen: the window's textures and lists are released first (they belong to its context) and
// made again at its next frame. Empty, with the reason in `error`, when it cannot be drawn.
QImage DrawViewOffscreen(TFormQMTR001& form, QSize size, QString& error);
