#pragma once
// Joint states by name in UDP datagrams (Motors/JointStates.h): `NAME VALUE` lines or a JSON
// JointState object, as robot programs send them. There is no authentication: whoever reaches
// the port moves the model.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ChannelSupport.h"
#include "Motors/JointStates.h"
#include "UdpChannel.h"

// Binds a UDP socket to the address (port 0: a free port) and reads its datagrams on the UI
// thread whenever some are ready, all that are ready at once (for at most 50 ms before the event
// loop gets a turn). Each datagram's states go to onStates in order; bad entries and names the
// model lacks (which onStates counts) are summed up on standard error at most once a second.
class TJointStateChannel {
public:
  using TStatesHandler = std::function<void(const std::vector<TJointState>& states, TBadInput& bad)>;

  // Throws TChannelSetupError when the socket cannot be bound.
  TJointStateChannel(const sockaddr_in& address, TStatesHandler onStates);

  // The address bound, with the port the system picked for port 0.
  const sockaddr_in& Address() const { return FReceiver.Address(); }

private:
  void Take(std::span<const std::uint8_t> datagram);

  TStatesHandler FOnStates;
  TBadInputReport FReport{"joint states", "items"};
  TUdpReceiver FReceiver;  // last: it calls Take, which uses the members above
};
