#pragma once
// A bar across the top of a view that shows a failure's message without stopping anything
// (unlike an error box): the view stays usable and keeps drawing beneath it.

#include <QLabel>

class TErrorBar : public QLabel {
public:
  // Lies over `view`, following its width; hidden until ShowMessage.
  explicit TErrorBar(QWidget& view);

  void ShowMessage(const QString& message);
  void Clear();
  // The message shown, or empty while hidden.
  QString Message() const { return isHidden() ? QString() : text(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FitToView();

  QWidget& FView;
};
