// libFuzzer target for the datagram decoder. A datagram is taken whole or refused whole with the
// offending part shown; every frame value must fit its byte, and a well-formed datagram of frames
// must give exactly the commands the servo port's dispatcher gives for the same bytes, with no
// bad input. (The dispatcher itself, whole and in pieces, is fuzz_servo_board's.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "ServoBoard/CommandDecoder.h"
#include "ServoBoard/ServoDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::string badShown;
  const auto datagram = DecodeDatagram(input, badShown);
  if (datagram.has_value() != badShown.empty()) std::abort();
  if (badShown.size() > 4 * 40 + 3) std::abort();
  if (datagram && !input.empty() && input[0] == cServoSync) {
    TServoDispatcher dispatcher;
    std::vector<TBoardCommand> streamed;
    dispatcher.Feed(input, streamed);
    if (streamed.size() != datagram->size() || !dispatcher.BadInput().Empty() || dispatcher.Unfinished()) std::abort();
    for (std::size_t i = 0; i < streamed.size(); ++i) {
      const TMotorCommand& command = (*datagram)[i];
      if (streamed[i] != TBoardCommand{boMotor, command.Motor, command.Value}) std::abort();
      if (command.Motor < 0 || command.Motor > 254 || command.Value < 0 || command.Value > 254) std::abort();
    }
  }
  return 0;
}
