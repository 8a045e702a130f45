#include "OffscreenView.h"

#include <QOpenGLFramebufferObject>

#include "Platform/GLExtensions.h"
#include "Unit1.h"

namespace {

// The picture as the window shows it: the colours as drawn, whatever alpha the drawing left.
QImage Opaque(QImage picture) {
  const bool rgbaOrder =
      picture.format() == QImage::Format_RGBA8888 || picture.format() == QImage::Format_RGBA8888_Premultiplied;
  picture.reinterpretAsFormat(rgbaOrder ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
  return picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TOffscreenView::TOffscreenView(const TSceneViewer& viewer, QSize size) : FSize(size), FViewer(viewer) {
  FSurface.create();
  if (!FContext.create() || !FContext.makeCurrent(&FSurface)) {
    FError = QStringLiteral("cannot create an OpenGL context");
    return;
  }
  LoadGLExtensions(
      [this](const char* name) { return reinterpret_cast<TGLProcAddress>(FContext.getProcAddress(name)); });
  QOpenGLFramebufferObjectFormat bufferFormat;
  bufferFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
  FBuffer = std::make_unique<QOpenGLFramebufferObject>(size, bufferFormat);
  if (!FBuffer->isValid() || !FBuffer->bind())
    FError = QStringLiteral("cannot draw offscreen at %1x%2").arg(size.width()).arg(size.height());
}

TOffscreenView::~TOffscreenView() {
  if (!FContext.isValid() || !FContext.makeCurrent(&FSurface)) return;
  if (FError.isEmpty()) FViewer.ReleaseGLResources();
  if (FBuffer) FBuffer->release();
  FBuffer.reset();
  FContext.doneCurrent();
}

QImage TOffscreenView::Draw() {
  if (!FError.isEmpty()) return {};
  // Another context (the window's) may have been made current since the last frame.
  FContext.makeCurrent(&FSurface);
  FBuffer->bind();
  FViewer.Render(FSize.width(), FSize.height());
  return Opaque(FBuffer->toImage());
}

QImage DrawViewOffscreen(TFormQMTR001& form, QSize size, QString& error) {
  TSceneViewerWidget& view = *form.SceneViewer1;
  view.makeCurrent();
  view.Viewer().ReleaseGLResources();
  view.doneCurrent();
  QImage frame;
  {
    TOffscreenView offscreen(view.Viewer(), size);
    error = offscreen.Error();
    frame = offscreen.Draw();
  }
  view.RequestFrame();
  return frame;
}
