// libFuzzer target for the servo port's protocols together (Mini SSC, text lines, Maestro
// compact and Pololu, SSC-32, Firmata) and the motion they start. The input is fed to one board
// in one write and to another cut into pieces at points the input's first byte chooses, at the
// same time; both must decode the same commands, write the same
// replies, report the same motor values and tally the same bad input. Motor values must be
// finite, and a board left alone must stop moving.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ServoBoard/ServoBoard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 11 + 1;
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  TServoBoard whole, pieces;
  std::vector<TMotorValue> wholeMoves, pieceMoves;
  std::vector<std::uint8_t> wholeReplies, pieceReplies;
  whole.Feed(input, 0, wholeMoves, wholeReplies);
  TServoDispatcher dispatcher;
  std::vector<TBoardCommand> wholeCommands, pieceCommands;
  dispatcher.Feed(input, wholeCommands);
  TServoDispatcher pieceDispatcher;
  for (std::size_t i = 0; i < input.size(); i += step) {
    const auto piece = input.subspan(i, std::min(step, input.size() - i));
    pieces.Feed(piece, 0, pieceMoves, pieceReplies);
    pieceDispatcher.Feed(piece, pieceCommands);
  }
  if (wholeCommands != pieceCommands || wholeReplies != pieceReplies || wholeMoves != pieceMoves) std::abort();
  const TBadInput& a = dispatcher.BadInput();
  const TBadInput& b = pieceDispatcher.BadInput();
  if (a.Lines != b.Lines || a.Bytes != b.Bytes || a.Last.size() > 4 * 40 + 3) std::abort();
  for (const TMotorValue& move : wholeMoves)
    if (!std::isfinite(move.Value)) std::abort();

  // Left alone, every move ends: the slowest is an SSC-32 move at 1 µs per second across the
  // whole 500..2500 µs range, 2000 s.
  std::vector<TMotorValue> later;
  whole.AdvanceTo(20'000'000, later);
  for (const TMotorValue& move : later)
    if (!std::isfinite(move.Value)) std::abort();
  if (whole.Moving()) std::abort();
  whole.Dispatcher().Reset();
  if (whole.Dispatcher().Unfinished()) std::abort();
  return 0;
}
