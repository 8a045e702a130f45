#include "ErrorBar.h"

#include <QEvent>

TErrorBar::TErrorBar(QWidget& view) : QLabel(&view), FView(view) {
  setObjectName(QStringLiteral("ErrorBar"));
  // A window of its own: the view's frames are a native window, which would cover a plain widget.
  setAttribute(Qt::WA_NativeWindow);
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setAutoFillBackground(true);
  setMargin(4);
  SetColours(false);
  hide();
  view.installEventFilter(this);
}

void TErrorBar::SetColours(bool warning) {
  FWarning = warning;
  QPalette colours = palette();
  colours.setColor(QPalette::Window, warning ? QColor(255, 200, 60) : QColor(160, 0, 0));
  colours.setColor(QPalette::WindowText, warning ? Qt::black : Qt::white);
  setPalette(colours);
}

void TErrorBar::ShowWarning(const QString& message) {
  ShowMessage(message);
  SetColours(true);
}

void TErrorBar::ShowMessage(const QString& message) {
  SetColours(false);
  setText(message);
  FitToView();
  show();
  raise();
}

void TErrorBar::Clear() {
  hide();
  clear();
}

bool TErrorBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FView && event->type() == QEvent::Resize) FitToView();
  return QLabel::eventFilter(watched, event);
}

void TErrorBar::FitToView() {
  const int width = FView.width();
  setGeometry(0, 0, width, heightForWidth(width));
}
