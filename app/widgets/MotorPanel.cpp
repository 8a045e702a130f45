#include "MotorPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int Centre = 127;
}

TMotorPanel::TMotorPanel(QWidget& owner, TApply apply, TDescribe describe)
    : QWidget(&owner, Qt::Tool), FApply(std::move(apply))
{
  FValues.fill(Centre);
  setObjectName(QStringLiteral("MotorPanel"));
  setWindowTitle(QStringLiteral("Motors"));

  auto* rows = new QGridLayout;
  rows->setVerticalSpacing(2);
  for (int motor = 0; motor < cMotorCount; ++motor) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 255);
    slider->setValue(Centre);
    slider->setMinimumWidth(160);
    auto* spinBox = new QSpinBox;
    spinBox->setRange(0, 255);
    spinBox->setValue(Centre);
    // Typed digits apply when the edit is finished (Enter, focus out), not digit by digit:
    // typing 200 would apply 2, then 20, then 200, each recorded and shown.
    spinBox->setKeyboardTracking(false);
    FSliders[static_cast<std::size_t>(motor)] = slider;
    FSpinBoxes[static_cast<std::size_t>(motor)] = spinBox;
    rows->addWidget(new QLabel(QString::number(motor)), motor, 0, Qt::AlignRight);
    FDescriptions[static_cast<std::size_t>(motor)] = new QLabel;
    rows->addWidget(FDescriptions[static_cast<std::size_t>(motor)], motor, 1);
    rows->addWidget(slider, motor, 2);
    rows->addWidget(spinBox, motor, 3);
    FServo[static_cast<std::size_t>(motor)] = new QLabel;
    FServo[static_cast<std::size_t>(motor)]->setObjectName(QStringLiteral("Servo%1").arg(motor));
    rows->addWidget(FServo[static_cast<std::size_t>(motor)], motor, 4);
    connect(slider, &QSlider::valueChanged, this, [this, motor](int value) { ControlChanged(motor, value); });
    connect(spinBox, &QSpinBox::valueChanged, this, [this, motor](int value) { ControlChanged(motor, value); });
  }

  SetDescriptions(std::move(describe));

  auto* centreAll = new QPushButton(QStringLiteral("Centre all"));
  centreAll->setObjectName(QStringLiteral("CentreAll"));
  auto* copyCommand = new QPushButton(QStringLiteral("Copy command"));
  copyCommand->setObjectName(QStringLiteral("CopyCommand"));
  connect(centreAll, &QPushButton::clicked, this, [this] { CentreAll(); });
  connect(copyCommand, &QPushButton::clicked, this, [this] { CopyCommand(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(centreAll);
  buttons->addWidget(copyCommand);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows);
  layout->addLayout(buttons);
}

QString TMotorPanel::Description(int motor) const { return FDescribe(motor); }

void TMotorPanel::SetDescriptions(TDescribe describe)
{
  FDescribe = std::move(describe);
  ShowDescriptions();
}

void TMotorPanel::DescriptionsChanged()
{
  if (isVisible())
    ShowDescriptions();
}

void TMotorPanel::ShowDescriptions()
{
  for (int motor = 0; motor < cMotorCount; ++motor)
    FDescriptions[static_cast<std::size_t>(motor)]->setText(FDescribe(motor));
}

void TMotorPanel::ControlChanged(int motor, int value)
{
  // A slider dragged applies every step, so the figure moves while dragging; the command comes
  // back through Follow, which sets the row's other control.
  if (!FFollowing)
    FApply(motor, value);
}

void TMotorPanel::Follow(std::int32_t motor, std::int32_t value)
{
  if (motor < 0 || motor >= cMotorCount)
    return;
  FValues[static_cast<std::size_t>(motor)] = value;
  // Hidden, the panel only keeps the value: a flood of commands costs no widget updates.
  if (isVisible())
    ShowValue(motor);
}

void TMotorPanel::ShowValue(int motor)
{
  const auto row = static_cast<std::size_t>(motor);
  const int shown = static_cast<int>(std::clamp(FValues[row], 0, 255));
  FFollowing = true;
  FSliders[row]->setValue(shown);
  FSpinBoxes[row]->setValue(shown);
  FFollowing = false;
}

void TMotorPanel::showEvent(QShowEvent* event)
{
  for (int motor = 0; motor < cMotorCount; ++motor) {
    ShowValue(motor);
    ShowServo(motor);
  }
  ShowDescriptions();
  QWidget::showEvent(event);
}

void TMotorPanel::CentreAll()
{
  for (int motor = 0; motor < cMotorCount; ++motor)
    FApply(motor, Centre);
}

QString TMotorPanel::SendCommand() const
{
  QString line = QStringLiteral("tolvay-send");
  bool any = false;
  for (int motor = 0; motor < cMotorCount; ++motor)
    if (const std::int32_t value = FValues[static_cast<std::size_t>(motor)]; value != Centre) {
      line += QStringLiteral(" %1 %2").arg(motor).arg(value);
      any = true;
    }
  return any ? line : line + QStringLiteral(" 0 127");
}

void TMotorPanel::CopyCommand() const { QApplication::clipboard()->setText(SendCommand()); }

void TMotorPanel::SetServoText(TDescribe servoText)
{
  FServoText = std::move(servoText);
  for (int motor = 0; motor < cMotorCount; ++motor)
    ShowServo(motor);
}

void TMotorPanel::ServoChanged(int motor)
{
  if (motor >= 0 && motor < cMotorCount && isVisible())
    ShowServo(motor);
}

void TMotorPanel::ShowServo(int motor)
{
  FServo[static_cast<std::size_t>(motor)]->setText(FServoText ? FServoText(motor) : QString());
}

QString TMotorPanel::ServoShown(int motor) const { return FServo[static_cast<std::size_t>(motor)]->text(); }
