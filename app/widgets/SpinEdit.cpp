#include "SpinEdit.h"

#include <QLineEdit>

#include <limits>

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  SetLimits(0, 0);
  // The editor reports typing, also of text that is not a number yet; the spin box reports
  // what it writes into the editor itself (arrows, setValue). Each change is reported once.
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { TextChanged(); });
  connect(this, &QSpinBox::textChanged, this, [this] { TextChanged(); });
}

void TSpinEdit::SetLimits(int minValue, int maxValue) {
  FMinValue = minValue;
  FMaxValue = maxValue;
  if (minValue == maxValue)
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  else
    setRange(minValue, maxValue);
}

void TSpinEdit::TextChanged() {
  const QString text = Text();
  if (text == FLastText) return;
  FLastText = text;
  if (OnChange) OnChange();
}

QString TSpinEdit::Text() const { return lineEdit()->text(); }

void TSpinEdit::SetText(const QString& text) { lineEdit()->setText(text); }

int TSpinEdit::Value() const {
  bool ok = false;
  const int value = Text().trimmed().toInt(&ok, 10);
  return ok ? value : FMinValue;
}
