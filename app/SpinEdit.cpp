#include "SpinEdit.h"

#include <QLineEdit>

#include <limits>

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
  SetLimits(0, 0);
  // The editor's own signal: it also reports text that is not a number yet.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
    if (OnChange)
      OnChange();
  });
}

void TSpinEdit::SetLimits(int minValue, int maxValue)
{
  FMinValue = minValue;
  FMaxValue = maxValue;
  if (minValue == maxValue)
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  else
    setRange(minValue, maxValue);
}

QString TSpinEdit::Text() const { return lineEdit()->text(); }

void TSpinEdit::SetText(const QString& text) { lineEdit()->setText(text); }

int TSpinEdit::Value() const
{
  bool ok = false;
  const int value = Text().trimmed().toInt(&ok, 10);
  return ok ? value : FMinValue;
}
