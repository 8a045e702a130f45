#include "UdpChannel.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

std::optional<sockaddr_in> ParseUdpAddress(std::string_view text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  std::string host = "127.0.0.1";
  std::string_view port = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || error != std::errc{} || end != port.data() + port.size()) return std::nullopt;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
  address.sin_port = htons(number);
  return address;
}

std::string FormatUdpAddress(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

namespace {

int BindUdpSocket(const sockaddr_in& address, sockaddr_in& bound, const std::string& what) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw TChannelSetupError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
  // A larger receive buffer rides out bursts while the window draws (the system may cap it).
  const int bufferSize = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  socklen_t length = sizeof bound;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    const std::string message =
        "cannot listen on " + what + " " + FormatUdpAddress(address) + ": " + std::strerror(errno);
    close(fd);
    throw TChannelSetupError(message);
  }
  return fd;
}

}  // namespace

TUdpReceiver::TUdpReceiver(const sockaddr_in& address, const std::string& what, std::size_t capacity,
                           TBadInputReport& report, TDatagramHandler onDatagram)
    : FBuffer(capacity), FReport(report), FOnDatagram(std::move(onDatagram)) {
  FSocket = BindUdpSocket(address, FAddress, what);
  FNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TUdpReceiver::~TUdpReceiver() {
  FNotifier.reset();
  close(FSocket);
}

void TUdpReceiver::Drain() {
  QElapsedTimer started;
  started.start();
  for (;;) {
    // MSG_TRUNC: the datagram's whole size, also when the buffer took only its start.
    const ssize_t size = recv(FSocket, FBuffer.data(), FBuffer.size(), MSG_TRUNC);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) break;  // EAGAIN: all read
    if (static_cast<std::size_t>(size) > FBuffer.size()) {
      // Never cut: a cut datagram's last command would be mangled ("3 177" read as "3 1").
      FReport.Add({1, 0, std::to_string(size) + " bytes, over " + std::to_string(FBuffer.size())});
    } else {
      FOnDatagram(std::span(FBuffer.data(), static_cast<std::size_t>(size)));
    }
    if (started.elapsed() >= 50) break;  // the notifier fires again at once; meanwhile the window gets a turn
  }
}

TUdpChannel::TUdpChannel(const sockaddr_in& address, TCommandHandler onCommand)
    : FQueue(std::move(onCommand)),
      FReceiver(address, "udp", 65536, FReport, [this](auto datagram) { Take(datagram); }) {}

void TUdpChannel::Take(std::span<const std::uint8_t> datagram) {
  auto commands = DecodeDatagram(datagram, FBadShown);
  if (commands) {
    FQueue.Pending().insert(FQueue.Pending().end(), commands->begin(), commands->end());
    FQueue.ApplyPending();
  } else {
    FReport.Add({1, 0, FBadShown});
  }
}
