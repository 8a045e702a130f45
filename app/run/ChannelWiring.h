#pragma once
// The viewer's channels beside the window's own X11 one: the servo port, UDP commands and UDP
// joint states, opened before the window exists and connected to it once it does; the servo
// port's readings in the motor panel; the recorder of every applied command.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "run/ViewerOptions.h"

class QWidget;
class TCommandBus;
class TJointStateChannel;
class TModelLoader;
class TMotorPanel;
class TRecorder;
class TServoPort;
class TUdpChannel;

class TViewerChannels {
public:
  // Opens the channels the options ask for and prints where each one is ("servo port: LINK ->
  // /dev/pts/N", "udp: ADDRESS:PORT", "joint states: ADDRESS:PORT"). Throws TChannelSetupError
  // when one cannot be opened. What arrives is read only once the event loop runs, after
  // Attach.
  explicit TViewerChannels(const TViewerOptions& options);
  ~TViewerChannels();
  TViewerChannels(const TViewerChannels&) = delete;
  TViewerChannels& operator=(const TViewerChannels&) = delete;

  // Sends what the channels carry to the bus. The servo port takes each motor's calibration
  // from the motor map of the model `loader` shows (and again after each load), follows the
  // values the figure takes from any channel, and `panel` shows where each servo is. All three
  // outlive this.
  void Attach(TCommandBus& bus, TModelLoader& loader, TMotorPanel& panel);
  // The servo board's target of a motor (as a motor value), for the motion editor's live
  // curves; empty without a servo port.
  std::function<std::optional<double>(int motor)> ServoTargets() const;

private:
  TCommandBus* FBus = nullptr;
  std::unique_ptr<TServoPort> FServoPort;
  std::unique_ptr<TUdpChannel> FUdp;
  std::unique_ptr<TJointStateChannel> FJointStates;
};

// --record: writes every command the bus applies to `path` from now on; a failure goes to
// standard error, and is shown as a command's once `window` is shown. Returns nullptr when the
// file cannot be written (reported). The recorder is the window's child; Ctrl+C, SIGTERM and
// SIGHUP close the window then, so that what is recorded reaches the file.
TRecorder* StartRecording(TCommandBus& bus, QWidget& window, const QString& path);
