#pragma once
// The viewer's channels beside the window's own X11 one: the servo port, UDP commands and UDP
// joint states, opened before the window exists and connected to it once it does; the servo
// port's readings in the motor panel; the recorder of every applied command.

#include <QString>

#include <memory>

#include "run/ViewerOptions.h"

class TFormQMTR001;
class TJointStateChannel;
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

  // Sends what the channels carry to the form. The servo port takes each motor's calibration
  // from the form's motor map (and again after each load), follows the values the figure takes
  // from any channel, and the motor panel shows where each servo is. `form` outlives this.
  void Attach(TFormQMTR001& form);

private:
  TFormQMTR001* FForm = nullptr;
  std::unique_ptr<TServoPort> FServoPort;
  std::unique_ptr<TUdpChannel> FUdp;
  std::unique_ptr<TJointStateChannel> FJointStates;
};

// --record: writes every command the form applies to `path` from now on; a failure goes to
// standard error, and to the window's error box once it is shown. Returns nullptr when the file
// cannot be written (reported). The recorder is the form's child; Ctrl+C, SIGTERM and SIGHUP
// close the window then, so that what is recorded reaches the file.
TRecorder* StartRecording(TFormQMTR001& form, const QString& path);
