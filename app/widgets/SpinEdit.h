#pragma once
// A spin edit: an integer edit with arrows. Minimum and maximum both 0 mean no limit.

#include <QSpinBox>

#include <cstdint>
#include <functional>

class TSpinEdit : public QSpinBox {
public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  // Any 32-bit value when equal (0 and 0: no limit), else that range.
  void SetLimits(int minValue, int maxValue);
  int MinValue() const { return FMinValue; }
  int MaxValue() const { return FMaxValue; }

  // The text as typed, possibly not (yet) a number ("", "-").
  QString Text() const;
  void SetText(const QString& text);
  // The text read as a decimal integer; text that is not one gives MinValue.
  int Value() const;

  // Whenever the text changes: typing, the arrows, SetText, setValue.
  std::function<void()> OnChange;

private:
  void TextChanged();

  QString FLastText;
  int FMinValue = 0;
  int FMaxValue = 0;
};
