#pragma once
// Motor commands in UDP datagrams: servo-board frames or "MOTOR VALUE" lines
// (docs/motor-channel.md). There is no authentication: whoever reaches the port moves the figure.

#include <QSocketNotifier>

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ChannelSupport.h"
#include "ServoPort.h"  // TChannelSetupError

// "[ADDRESS:]PORT" with a dotted IPv4 address (127.0.0.1 when none is given) and a port
// 0..65535; nothing when the text is not that.
std::optional<sockaddr_in> ParseUdpAddress(std::string_view text);

// "ADDRESS:PORT" of an IPv4 socket address.
std::string FormatUdpAddress(const sockaddr_in& address);

// A non-blocking UDP socket bound to the address (port 0: a free port), read on the UI thread
// whenever datagrams are ready: all that are ready at once, for at most 50 ms before the event
// loop gets a turn. Each datagram goes whole to onDatagram; one larger than `capacity` bytes is
// dropped whole (never cut) and added to `report` as one bad datagram.
class TUdpReceiver {
public:
  using TDatagramHandler = std::function<void(std::span<const std::uint8_t> datagram)>;

  // Throws TChannelSetupError "cannot listen on WHAT ADDRESS:PORT: reason" when the socket
  // cannot be bound. `report` must outlive the receiver.
  TUdpReceiver(const sockaddr_in& address, const std::string& what, std::size_t capacity, TBadInputReport& report,
               TDatagramHandler onDatagram);
  ~TUdpReceiver();
  TUdpReceiver(const TUdpReceiver&) = delete;
  TUdpReceiver& operator=(const TUdpReceiver&) = delete;

  // The address bound, with the port the system picked for port 0.
  const sockaddr_in& Address() const { return FAddress; }

private:
  void Drain();

  int FSocket = -1;
  sockaddr_in FAddress{};
  std::vector<std::uint8_t> FBuffer;
  TBadInputReport& FReport;
  TDatagramHandler FOnDatagram;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

// Binds a UDP socket to the address (port 0: a free port) and reads its datagrams on the UI
// thread whenever some are ready, all that are ready at once (for at most 50 ms before the
// event loop gets a turn). A well-formed datagram's commands go to onCommand in order; a
// malformed one, or one larger than the 64 KiB buffer, is dropped whole (never cut) and
// reported on standard error at most once a second.
class TUdpChannel {
public:
  using TCommandHandler = TCommandQueue::TCommandHandler;

  // Throws TChannelSetupError when the socket cannot be bound.
  TUdpChannel(const sockaddr_in& address, TCommandHandler onCommand);

  // The address bound, with the port the system picked for port 0.
  const sockaddr_in& Address() const { return FReceiver.Address(); }

private:
  void Take(std::span<const std::uint8_t> datagram);

  TCommandQueue FQueue;
  TBadInputReport FReport{"udp", "datagrams"};
  std::string FBadShown;
  TUdpReceiver FReceiver;  // last: it calls Take, which uses the members above
};
