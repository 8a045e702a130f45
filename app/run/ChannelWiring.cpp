#include "run/ChannelWiring.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Errors.h"
#include "model/CommandBus.h"
#include "model/ModelLoader.h"
#include "channels/JointStateChannel.h"
#include "channels/ServoPort.h"
#include "channels/UdpChannel.h"
#include "motion/Recorder.h"
#include "widgets/MotorPanel.h"
#include "widgets/ServoPanelText.h"

TViewerChannels::TViewerChannels(const TViewerOptions& options) {
  if (options.ServoPort) {
    FServoPort = std::make_unique<TServoPort>(
        *options.ServoPort,
        [this](int motor, double value, std::int64_t milliseconds) {
          FBus->ApplyMotorValue(motor, value, milliseconds);
        },
        options.DeviceNumber, options.Board);
    std::printf("servo port: %s -> %s\n", FServoPort->Link().c_str(), FServoPort->TerminalPath().c_str());
  }
  if (options.Udp) {
    FUdp = std::make_unique<TUdpChannel>(*options.Udp,
                                         [this](int motor, int value) { FBus->ApplyMotorCommand(motor, value); });
    std::printf("udp: %s\n", FormatUdpAddress(FUdp->Address()).c_str());
  }
  if (options.JointStates) {
    FJointStates = std::make_unique<TJointStateChannel>(
        *options.JointStates,
        [this](const std::vector<TJointState>& states, TBadInput& bad) { FBus->ApplyJointStates(states, bad); });
    std::printf("joint states: %s\n", FormatUdpAddress(FJointStates->Address()).c_str());
  }
  std::fflush(stdout);
}

TViewerChannels::~TViewerChannels() = default;

void TViewerChannels::Attach(TCommandBus& bus, TModelLoader& loader, TMotorPanel& panel) {
  FBus = &bus;
  if (!FServoPort) return;
  TServoPort& port = *FServoPort;
  // The servo port reads pulse widths through each motor's calibration in the map.
  port.SetCalibration(loader.MotorMap());
  loader.OnLoaded = [&loader, &port, shown = loader.OnLoaded] {
    if (shown) shown();
    port.SetCalibration(loader.MotorMap());
  };
  // The panel shows where each motor is as a pulse width and an angle, and its target while
  // it moves; the text is made only when the panel shows it.
  auto values = std::make_shared<std::array<std::optional<double>, TServoMotion::cChannels>>();
  panel.SetServoText([&loader, &port, values](int motor) {
    const TMappedMotor* mapped = loader.MotorMap().Find(static_cast<std::uint32_t>(motor));
    if (mapped == nullptr || motor >= TServoMotion::cChannels || !(*values)[static_cast<std::size_t>(motor)])
      return QString();
    const TServoMotion& motion = port.Board().Motion();
    std::optional<double> target;
    if (motion.Position(motor) != motion.Target(motor)) target = motion.Target(motor);
    return ServoPositionText(*mapped, *(*values)[static_cast<std::size_t>(motor)], target);
  });
  bus.AddValueListener([&panel, &port, values](std::int32_t motor, double value, std::int64_t) {
    // the board follows what the figure shows, whichever channel moved it
    port.FigureTook(motor, value);
    if (motor < 0 || motor >= TServoMotion::cChannels) return;
    (*values)[static_cast<std::size_t>(motor)] = value;
    panel.ServoChanged(motor);
  });
}

std::function<std::optional<double>(int motor)> TViewerChannels::ServoTargets() const {
  if (!FServoPort) return {};
  return [&port = *FServoPort](int motor) -> std::optional<double> {
    if (motor < 0 || motor >= TServoMotion::cChannels) return std::nullopt;
    const TServoMotion& motion = port.Board().Motion();
    return motion.Calibration(motor).ValueOf(motion.Target(motor));
  };
}

TRecorder* StartRecording(TCommandBus& bus, QWidget& window, const QString& path) {
  // The reason goes to standard error, and to the window once it is shown.
  auto* recorder = new TRecorder(
      path,
      [&bus, &window](const std::string& message) {
        std::fprintf(stderr, "tolvay: %s\n", message.c_str());
        std::fflush(stderr);
        if (window.isVisible()) bus.ShowError(Exception(message));
      },
      &window);
  if (!recorder->Recording()) return nullptr;
  bus.AddValueListener([recorder](std::int32_t motor, double value, std::int64_t milliseconds) {
    recorder->Record(motor, value, milliseconds);
  });
  CloseOnTerminationSignals(window);
  return recorder;
}
