#include "ServoPort.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The link to remove when a signal ends the process, and the terminal it must still point to
// (another viewer may have taken the path over since); fixed buffers, as the handler may only
// make async-signal-safe calls.
char LinkToRemove[4096];
char LinkTarget[4096];

extern "C" void RemoveLinkAndDie(int signalNumber) {
  if (LinkToRemove[0] != '\0') {
    char target[sizeof LinkTarget];
    const ssize_t length = readlink(LinkToRemove, target, sizeof target - 1);
    if (length >= 0) {
      target[length] = '\0';
      if (std::strcmp(target, LinkTarget) == 0) unlink(LinkToRemove);
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void RemoveLinkOnSignals(const std::string& link, const std::string& target) {
  if (link.size() >= sizeof LinkToRemove || target.size() >= sizeof LinkTarget)
    return;  // a path that long cannot be linked anyway
  std::memcpy(LinkTarget, target.c_str(), target.size() + 1);
  std::memcpy(LinkToRemove, link.c_str(), link.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveLinkAndDie;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void KeepLinkOnSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  LinkToRemove[0] = '\0';
}

// The process id of another running viewer (a process of this program) holding the master side
// of pseudo-terminal `terminal` (/dev/pts/N) open; 0 when there is none. A pseudo-terminal
// master's fdinfo names its terminal ("tty-index: N").
pid_t ViewerHoldingTerminal(const std::string& terminal) {
  constexpr std::string_view prefix = "/dev/pts/";
  if (terminal.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string index = terminal.substr(prefix.size());
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return 0;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid == getpid()) continue;
    std::error_code ignored;
    if (std::filesystem::read_symlink(process.path() / "exe", ignored).filename() != self.filename()) continue;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
      const std::filesystem::path opened = std::filesystem::read_symlink(fd.path(), ignored);
      if (opened != "/dev/ptmx" && opened != "/dev/pts/ptmx") continue;
      std::ifstream info(process.path() / "fdinfo" / fd.path().filename());
      for (std::string line; std::getline(info, line);) {
        if (line.rfind("tty-index:", 0) != 0) continue;
        const std::size_t start = line.find_first_not_of(" \t", 10);
        if (start != std::string::npos && line.substr(start) == index) return pid;
      }
    }
  }
  return 0;
}

// Whether a link (its lstat) was made before `terminal` came to be: the terminal's number was
// given out again after the viewer that made the link had gone, maybe to another viewer, whose
// own link is elsewhere. A viewer makes its terminal first and its link after.
bool LinkOlderThanTerminal(const struct stat& link, const std::string& terminal) {
  struct stat device {};
  if (stat(terminal.c_str(), &device) != 0) return false;
  return std::tie(link.st_ctim.tv_sec, link.st_ctim.tv_nsec) < std::tie(device.st_ctim.tv_sec, device.st_ctim.tv_nsec);
}

// Replaces a symbolic link at `link` (or nothing) by one to `target`; refuses anything else,
// and a link that leads to another running viewer's port.
void MakeLink(const std::string& link, const std::string& target) {
  struct stat status {};
  if (lstat(link.c_str(), &status) == 0) {
    if (!S_ISLNK(status.st_mode))
      throw TChannelSetupError(link + " exists and is not a symbolic link; it is left alone");
    std::error_code error;
    const std::string current = std::filesystem::read_symlink(link, error).string();
    if (const pid_t viewer = LinkOlderThanTerminal(status, current) ? 0 : ViewerHoldingTerminal(current); viewer != 0)
      throw TChannelSetupError(link + " leads to " + current + ", the servo port of the running viewer (process " +
                               std::to_string(viewer) + "); it is left alone");
    if (unlink(link.c_str()) != 0 && errno != ENOENT)
      throw TChannelSetupError(SystemError("cannot replace the symbolic link " + link));
  } else if (errno != ENOENT) {
    throw TChannelSetupError(SystemError("cannot use " + link));
  }
  // Fails rather than overwrites when something appeared meanwhile.
  if (symlink(target.c_str(), link.c_str()) != 0)
    throw TChannelSetupError(SystemError("cannot create the symbolic link " + link));
}

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TServoPort::TServoPort(const std::filesystem::path& link, TValueHandler onValue, int deviceNumber, TBoardKind kind)
    : FLink(link), FBoard(deviceNumber), FKind(kind), FOnValue(std::move(onValue)) {
  FBoard.Dispatcher().Reset(FirstProtocol());
  FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FMaster < 0) throw TChannelSetupError(SystemError("cannot open a pseudo-terminal"));
  const char* name = nullptr;
  if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 || (name = ptsname(FMaster)) == nullptr) {
    const std::string message = SystemError("cannot set up the pseudo-terminal");
    close(FMaster);
    throw TChannelSetupError(message);
  }
  FTerminalPath = name;
  // Held open so the master never sees a hangup between a controller's close and reopen.
  FTerminal = open(FTerminalPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (FTerminal < 0 || tcgetattr(FTerminal, &settings) != 0) {
    const std::string message = SystemError("cannot open " + FTerminalPath);
    if (FTerminal >= 0) close(FTerminal);
    close(FMaster);
    throw TChannelSetupError(message);
  }
  cfmakeraw(&settings);
  tcsetattr(FTerminal, TCSANOW, &settings);
  // Only this user's programs may open the port, whatever mode the system's devpts mount
  // gives new terminals (0620 with group tty on a usual desktop).
  if (fchmod(FTerminal, S_IRUSR | S_IWUSR) != 0) {
    const std::string message = SystemError("cannot set the mode of " + FTerminalPath);
    close(FTerminal);
    close(FMaster);
    throw TChannelSetupError(message);
  }
  try {
    MakeLink(FLink.string(), FTerminalPath);
  } catch (...) {
    close(FTerminal);
    close(FMaster);
    throw;
  }
  RemoveLinkOnSignals(FLink.string(), FTerminalPath);
  // The master side sees no close while the viewer holds the terminal side: the opens and
  // closes of the terminal's device file tell when controllers come and go.
  FWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FWatch >= 0 &&
      inotify_add_watch(FWatch, FTerminalPath.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(FWatch);
    FWatch = -1;
  }
  FReader = std::make_unique<TPortReader>(FMaster, FWatch);
  FNotifier = std::make_unique<QSocketNotifier>(FReader->WakeDescriptor(), QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
  FResumeTimer.setSingleShot(true);
  QObject::connect(&FResumeTimer, &QTimer::timeout, [this] { Drain(); });
  FTickTimer.setSingleShot(true);
  FTickTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTickTimer, &QTimer::timeout, [this] { Tick(); });
  FIdleTimer.setSingleShot(true);
  FIdleTimer.setInterval(1000);
  QObject::connect(&FIdleTimer, &QTimer::timeout, [this] {
    FBoard.Dispatcher().DropUnfinished();
    FReport.Add(FBoard.Dispatcher().TakeBadInput());
  });
  FAnnounceTimer.setSingleShot(true);
  FAnnounceTimer.setInterval(cFirmataStartMilliseconds);
  QObject::connect(&FAnnounceTimer, &QTimer::timeout, [this] { Announce(); });
}

void TServoPort::Announce() {
  // Only to a host still there that has said nothing: one that has spoken is not waiting.
  if (FControllers == 0 || FReadSinceClosed) return;
  const std::vector<std::uint8_t> announcement = TServoBoard::FirmataAnnouncement();
  FReplies.insert(FReplies.end(), announcement.begin(), announcement.end());
  WriteReplies();
}

void TServoPort::SetCalibration(const TMotorMap& map) {
  for (int motor = 0; motor < TServoMotion::cChannels; ++motor)
    FBoard.Motion().SetCalibration(motor, map[motor].Calibration);
}

TServoPort::~TServoPort() {
  FNotifier.reset();
  FReader.reset();
  if (FWatch >= 0) close(FWatch);
  KeepLinkOnSignals();
  // Only our own link: another viewer may have taken the path over since.
  std::error_code error;
  if (std::filesystem::read_symlink(FLink, error) == FTerminalPath) std::filesystem::remove(FLink, error);
  close(FTerminal);
  close(FMaster);
}

void TServoPort::Drain() {
  QElapsedTimer started;
  started.start();
  for (TPortInput& input : FReader->Take()) FInputs.push_back(std::move(input));
  bool read = false;
  while (!FInputs.empty()) {
    // Taken off the queue first: applying a value may open a modal box whose event loop comes
    // back here.
    const TPortInput input = std::move(FInputs.front());
    FInputs.pop_front();
    switch (input.Kind) {
      case TPortInput::ikBytes:
        read = true;
        FReadSinceClosed = true;
        FBoard.Feed(input.Bytes, NowMilliseconds(), FPending, FReplies);
        WriteReplies();
        Apply();
        break;
      case TPortInput::ikOpen: Opened(); break;
      case TPortInput::ikClose: Closed(); break;
    }
    if (started.elapsed() >= 50 && !FInputs.empty()) {
      FResumeTimer.start(0);  // the rest after the window has had a turn
      break;
    }
  }
  if (read) {
    if (FBoard.Dispatcher().Unfinished())
      FIdleTimer.start();
    else
      FIdleTimer.stop();
  }
  AfterInput();
}

void TServoPort::WriteReplies() {
  if (FReplies.empty()) return;
  std::size_t written = 0;
  while (written < FReplies.size()) {
    const ssize_t count = write(FMaster, FReplies.data() + written, FReplies.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the controller reads none of it and the terminal's queue is full: dropped
    written += static_cast<std::size_t>(count);
  }
  FReplies.clear();
}

void TServoPort::Apply() {
  ++FDepth;
  while (FNext < FPending.size()) {
    const TMotorValue value = FPending[FNext++];
    const TMotorValue* outer = std::exchange(FApplying, &value);
    FOnValue(value.Motor, value.Value, value.Milliseconds);
    FApplying = outer;
  }
  if (--FDepth == 0) {
    FPending.clear();
    FNext = 0;
  }
}

void TServoPort::FigureTook(int motor, double value) {
  if (FApplying != nullptr && FApplying->Motor == motor && FApplying->Value == value) return;
  FBoard.SetByOtherChannel(motor, value);
  AfterInput();
}

void TServoPort::AfterInput() {
  FReport.Add(FBoard.Dispatcher().TakeBadInput());
  if (!FBoard.Moving()) {
    FTickTimer.stop();
    return;
  }
  const std::int64_t wait = FBoard.NextTick() - NowMilliseconds();
  FTickTimer.start(static_cast<int>(std::max<std::int64_t>(wait, 0)));
}

void TServoPort::Tick() {
  FBoard.AdvanceTo(NowMilliseconds(), FPending);
  Apply();
  AfterInput();
}

void TServoPort::Opened() {
  // A Firmata board restarts when its port is opened and then announces itself. A controller
  // that has spoken already (while another held the port) is not waiting for it.
  if (++FControllers == 1 && FKind == bkFirmata && !FReadSinceClosed) FAnnounceTimer.start();
}

void TServoPort::Closed() {
  FControllers = std::max(FControllers - 1, 0);
  if (FControllers > 0) return;
  // The last controller is gone: what it left half written is dropped, and what it left unread
  // is not for the next one. Every byte it wrote came before this.
  FBoard.Dispatcher().Reset(FirstProtocol());
  FIdleTimer.stop();
  FAnnounceTimer.stop();
  FReport.Add(FBoard.Dispatcher().TakeBadInput());
  tcflush(FTerminal, TCIFLUSH);
  FReadSinceClosed = false;
}
