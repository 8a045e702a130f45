#pragma once
// A bar across the top of a view that shows a failure's message without stopping anything
// (unlike an error box): the view stays usable and keeps drawing beneath it.

#include <QLabel>

class TErrorBar : public QLabel {
public:
  // Lies over `view`, following its width; hidden until ShowMessage.
  explicit TErrorBar(QWidget& view);

  void ShowMessage(const QString& message);
  // A warning over a view that shows what was asked for: the same bar in amber, dark text.
  void ShowWarning(const QString& message);
  // Whether the message shown is a warning.
  bool IsWarning() const { return FWarning; }
  void Clear();
  // The message shown, or empty while hidden.
  QString Message() const { return isHidden() ? QString() : text(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FitToView();

  void SetColours(bool warning);

  QWidget& FView;
  bool FWarning = false;
};
