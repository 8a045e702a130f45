#include "MotorPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int Centre = 127;
}

TMotorPanel::TMotorPanel(QWidget& owner, TApply apply, TDescribe describe)
    : QWidget(&owner, Qt::Tool), FApply(std::move(apply)) {
  FValues.fill(Centre);
  FRowShown.fill(true);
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
    FNumbers[static_cast<std::size_t>(motor)] = new QLabel(QString::number(motor));
    rows->addWidget(FNumbers[static_cast<std::size_t>(motor)], motor, 0, Qt::AlignRight);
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

  // The rows scroll when the panel is shorter than they are.
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addLayout(rows);
  listLayout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("MotorRows"));
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);

  FRows = scroll;
  FRows->setMinimumWidth(list->sizeHint().width() + 20);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addLayout(buttons);
}

void TMotorPanel::SetRowShown(int motor, bool shown) {
  const auto row = static_cast<std::size_t>(motor);
  FRowShown[row] = shown;
  for (QWidget* part :
       std::initializer_list<QWidget*>{FNumbers[row], FDescriptions[row], FSliders[row], FSpinBoxes[row], FServo[row]})
    part->setVisible(shown);
}

void TMotorPanel::SetRowRange(int motor, int low, int high) {
  const auto row = static_cast<std::size_t>(motor);
  low = std::clamp(low, 0, 255);
  high = std::clamp(high, low, 255);
  FFollowing = true;  // a narrower range moves no motor
  FSliders[row]->setRange(low, high);
  FSpinBoxes[row]->setRange(low, high);
  FFollowing = false;
  ShowValue(motor);
}

void TMotorPanel::SetDocked(bool docked) {
  if (docked == FDocked) return;
  FDocked = docked;
  const bool shown = isVisible();
  // A window is as wide as its rows; docked, the rows scroll sideways in the room they get.
  FRows->setMinimumWidth(docked ? 0 : FRows->widget()->sizeHint().width() + 20);
  setWindowFlags(docked ? Qt::Widget : Qt::Tool);
  setVisible(shown);
}

QString TMotorPanel::Description(int motor) const { return FDescribe(motor); }

void TMotorPanel::SetDescriptions(TDescribe describe) {
  FDescribe = std::move(describe);
  ShowDescriptions();
}

void TMotorPanel::DescriptionsChanged() {
  if (isVisible()) ShowDescriptions();
}

void TMotorPanel::ShowDescriptions() {
  for (int motor = 0; motor < cMotorCount; ++motor)
    FDescriptions[static_cast<std::size_t>(motor)]->setText(FDescribe(motor));
}

void TMotorPanel::ControlChanged(int motor, int value) {
  // A slider dragged applies every step, so the figure moves while dragging; the command comes
  // back through Follow, which sets the row's other control.
  if (!FFollowing) FApply(motor, value);
}

void TMotorPanel::Follow(std::int32_t motor, std::int32_t value) {
  if (motor < 0 || motor >= cMotorCount) return;
  FValues[static_cast<std::size_t>(motor)] = value;
  // Hidden, the panel only keeps the value: a flood of commands costs no widget updates.
  if (isVisible()) ShowValue(motor);
}

void TMotorPanel::ShowValue(int motor) {
  const auto row = static_cast<std::size_t>(motor);
  const int shown = static_cast<int>(std::clamp(FValues[row], 0, 255));
  FFollowing = true;
  FSliders[row]->setValue(shown);
  FSpinBoxes[row]->setValue(shown);
  FFollowing = false;
}

void TMotorPanel::showEvent(QShowEvent* event) {
  for (int motor = 0; motor < cMotorCount; ++motor) {
    ShowValue(motor);
    ShowServo(motor);
  }
  ShowDescriptions();
  QWidget::showEvent(event);
}

void TMotorPanel::CentreAll() {
  for (int motor = 0; motor < cMotorCount; ++motor) FApply(motor, Centre);
}

QString TMotorPanel::SendCommand() const {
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

void TMotorPanel::SetServoText(TDescribe servoText) {
  FServoText = std::move(servoText);
  for (int motor = 0; motor < cMotorCount; ++motor) ShowServo(motor);
}

void TMotorPanel::ServoChanged(int motor) {
  if (motor >= 0 && motor < cMotorCount && isVisible()) ShowServo(motor);
}

void TMotorPanel::ShowServo(int motor) {
  FServo[static_cast<std::size_t>(motor)]->setText(FServoText ? FServoText(motor) : QString());
}

QString TMotorPanel::ServoShown(int motor) const { return FServo[static_cast<std::size_t>(motor)]->text(); }
