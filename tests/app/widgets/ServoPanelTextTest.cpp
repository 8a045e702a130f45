// The servo position the motor panel shows beside a motor's value.
#include "ServoPanelText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(ServoPositionText, PulseWidthAndAngleAndTheTargetWhileMoving) {
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  TMappedMotor joint;
  joint.Row = {maJoint, 20, 2, 2};
  TMappedMotor position;
  position.Row = {maPosition, 0, 0, 0};
  TMappedMotor own;
  own.Row = {maJoint, 1, 0, -1};
  own.Calibration = {1400, 500, 900, 2100};
  const struct {
    const char* Name;
    const TMappedMotor& Motor;
    double Value;
    std::optional<double> Target;
    QString Text;
  } cases[] = {
      {"at rest", joint, 127, std::nullopt, "1500 µs 0.0°"},
      {"a whole step of 3.75 us; factor 2", joint, 191, std::nullopt, "1740 µs 90.0°"},
      {"moving toward a target", joint, 143.25, 1980.0, "1560.94 µs 22.9° → 1980 µs 180.0°"},
      {"no joint: no angle", position, 135, 1600.0, "1530 µs → 1600 µs"},
      {"the motor's own calibration; factor -1", own, 254, std::nullopt, "1900 µs -89.3°"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ServoPositionText(row.Motor, row.Value, row.Target), row.Text);
  }
  QLocale::setDefault(saved);
}

}  // namespace
