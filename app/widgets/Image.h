#pragma once
// A picture control: shows a picture kept elsewhere (the face composer's work pictures).

#include <QWidget>

class TBitmap;

class TImage : public QWidget {
public:
  explicit TImage(QWidget* parent = nullptr);

  // The picture shown, not owned; none shows nothing. Must outlive the control or be reset.
  void SetPicture(const TBitmap* picture);
  const TBitmap* Picture() const { return FPicture; }
  // Kept for the layout; the control draws its picture opaque either way.
  bool Transparent = false;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TBitmap* FPicture = nullptr;
};
