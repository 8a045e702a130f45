#include "ServoPort.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The link to remove when a signal ends the process, and the terminal it must still point to
// (another viewer may have taken the path over since); fixed buffers, as the handler may only
// make async-signal-safe calls.
char LinkToRemove[4096];
char LinkTarget[4096];

extern "C" void RemoveLinkAndDie(int signalNumber)
{
  if (LinkToRemove[0] != '\0') {
    char target[sizeof LinkTarget];
    const ssize_t length = readlink(LinkToRemove, target, sizeof target - 1);
    if (length >= 0) {
      target[length] = '\0';
      if (std::strcmp(target, LinkTarget) == 0)
        unlink(LinkToRemove);
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void RemoveLinkOnSignals(const std::string& link, const std::string& target)
{
  if (link.size() >= sizeof LinkToRemove || target.size() >= sizeof LinkTarget)
    return; // a path that long cannot be linked anyway
  std::memcpy(LinkTarget, target.c_str(), target.size() + 1);
  std::memcpy(LinkToRemove, link.c_str(), link.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveLinkAndDie;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void KeepLinkOnSignals()
{
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  LinkToRemove[0] = '\0';
}

// Replaces a symbolic link at `link` (or nothing) by one to `target`; refuses anything else.
void MakeLink(const std::string& link, const std::string& target)
{
  struct stat status {};
  if (lstat(link.c_str(), &status) == 0) {
    if (!S_ISLNK(status.st_mode))
      throw TChannelSetupError(link + " exists and is not a symbolic link; it is left alone");
    if (unlink(link.c_str()) != 0 && errno != ENOENT)
      throw TChannelSetupError(SystemError("cannot replace the symbolic link " + link));
  } else if (errno != ENOENT) {
    throw TChannelSetupError(SystemError("cannot use " + link));
  }
  // Fails rather than overwrites when something appeared meanwhile.
  if (symlink(target.c_str(), link.c_str()) != 0)
    throw TChannelSetupError(SystemError("cannot create the symbolic link " + link));
}

} // namespace

TServoPort::TServoPort(const std::filesystem::path& link, TCommandHandler onCommand)
    : FLink(link), FQueue(std::move(onCommand))
{
  FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FMaster < 0)
    throw TChannelSetupError(SystemError("cannot open a pseudo-terminal"));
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
    if (FTerminal >= 0)
      close(FTerminal);
    close(FMaster);
    throw TChannelSetupError(message);
  }
  cfmakeraw(&settings);
  tcsetattr(FTerminal, TCSANOW, &settings);
  try {
    MakeLink(FLink.string(), FTerminalPath);
  } catch (...) {
    close(FTerminal);
    close(FMaster);
    throw;
  }
  RemoveLinkOnSignals(FLink.string(), FTerminalPath);
  FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TServoPort::~TServoPort()
{
  FNotifier.reset();
  KeepLinkOnSignals();
  // Only our own link: another viewer may have taken the path over since.
  std::error_code error;
  if (std::filesystem::read_symlink(FLink, error) == FTerminalPath)
    std::filesystem::remove(FLink, error);
  close(FTerminal);
  close(FMaster);
}

void TServoPort::Drain()
{
  QElapsedTimer started;
  started.start();
  std::array<std::uint8_t, 4096> buffer;
  for (;;) {
    const ssize_t count = read(FMaster, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      break; // EAGAIN: all read; EIO: nobody has the port open
    FDecoder.Feed(std::span(buffer.data(), static_cast<std::size_t>(count)), FQueue.Pending());
    FQueue.ApplyPending();
    if (started.elapsed() >= 50)
      break; // the notifier fires again at once; meanwhile the window gets a turn
  }
  FReport.Add(FDecoder.TakeBadInput());
}
