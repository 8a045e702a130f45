#include "ErrorBar.h"

#include <QEvent>

TErrorBar::TErrorBar(QWidget& view) : QLabel(&view), FView(view)
{
  setObjectName(QStringLiteral("ErrorBar"));
  // A window of its own: the view's frames are a native window, which would cover a plain widget.
  setAttribute(Qt::WA_NativeWindow);
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setAutoFillBackground(true);
  setMargin(4);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(160, 0, 0));
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  hide();
  view.installEventFilter(this);
}

void TErrorBar::ShowMessage(const QString& message)
{
  setText(message);
  FitToView();
  show();
  raise();
}

void TErrorBar::Clear()
{
  hide();
  clear();
}

bool TErrorBar::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == &FView && event->type() == QEvent::Resize)
    FitToView();
  return QLabel::eventFilter(watched, event);
}

void TErrorBar::FitToView()
{
  const int width = FView.width();
  setGeometry(0, 0, width, heightForWidth(width));
}
