#include "JointStateChannel.h"

#include <string_view>
#include <utility>

TJointStateChannel::TJointStateChannel(const sockaddr_in& address, TStatesHandler onStates)
    : FOnStates(std::move(onStates)),
      FReceiver(address, "joint states on udp", cMaxJointStateDatagram, FReport,
                [this](auto datagram) { Take(datagram); }) {}

void TJointStateChannel::Take(std::span<const std::uint8_t> datagram) {
  TBadInput bad;
  const std::vector<TJointState> states =
      DecodeJointStates(std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()), bad);
  if (!states.empty()) FOnStates(states, bad);
  FReport.Add(std::move(bad));
}
