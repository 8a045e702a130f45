#include "ServoPanelText.h"

#include <QLocale>

namespace {

QString Pulse(double pulse) {
  return QLocale().toString(pulse, 'f', pulse == static_cast<long long>(pulse) ? 0 : 2) + " µs";
}

QString Angle(const TMappedMotor& motor, double value) {
  const double degrees = (value - 127) / 128 * 90 * motor.Row.Factor;
  return QLocale().toString(degrees, 'f', 1) + "°";
}

}  // namespace

QString ServoPositionText(const TMappedMotor& motor, double value, std::optional<double> targetPulse) {
  const bool joint = motor.Row.Action == maJoint;
  QString text = Pulse(motor.Calibration.PulseOf(value));
  if (joint) text += " " + Angle(motor, value);
  if (targetPulse) {
    text += " → " + Pulse(*targetPulse);
    if (joint) text += " " + Angle(motor, motor.Calibration.ValueOf(*targetPulse));
  }
  return text;
}
