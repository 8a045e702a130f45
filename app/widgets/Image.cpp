#include "Image.h"

#include <QImage>
#include <QPainter>

#include "Platform/Bitmap.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const TBitmap* picture) {
  FPicture = picture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (FPicture == nullptr || FPicture->Empty()) return;
  const QImage::Format format =
      FPicture->Format() == TPixelFormat::RGBA8 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  // Wraps the picture's rows without copying; painted before the picture can change.
  const QImage image(FPicture->Pixels().data(), FPicture->Width(), FPicture->Height(),
                     static_cast<qsizetype>(FPicture->Width()) * FPicture->BytesPerPixel(), format);
  QPainter(this).drawImage(0, 0, image);
}
