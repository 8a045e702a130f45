// What the servo-board decoders deliver: one decoded command of any of the protocols the
// virtual servo board speaks (docs/motor-channel.md), still in the protocol's own units.
// TServoBoard carries them out against the channels' motion model and writes the replies.
#pragma once

#include <cstdint>

// Which protocol wins a byte that two of them share (0xFF, 0x90..0x9F): the one the host
// spoke last since it opened the port.
enum TBoardProtocol : std::uint8_t { bpMaestro, bpFirmata };

enum TBoardOp : std::uint8_t {
  boMotor,            // Mini SSC frame or text line: A motor, B value (applied at once)
  boTarget,           // Maestro set target: A channel, B quarter-microseconds (0: pulses off)
  boSpeed,            // Maestro: A channel, B speed (0.25 µs per 10 ms, 0: no limit)
  boAcceleration,     // Maestro: A channel, B acceleration (0.25 µs per 10 ms per 80 ms)
  boGetPosition,      // Maestro: A channel; reply 2 bytes, low first, quarter-microseconds
  boGetMoving,        // Maestro: reply 1 byte, 1 while a channel moves
  boGetErrors,        // Maestro: reply 2 bytes, low first; clears the errors
  boGoHome,           // Maestro: every channel to its home position
  boGetScriptStatus,  // Maestro: reply 1 byte, 0x01: no script running
  boScriptOrPwm,      // Maestro stop script, restart script (with or without a parameter), set
                      // PWM: A the command byte; taken, nothing moves
  boProtocolError,    // a malformed Maestro command: sets the serial-protocol error bit
  boGroupTarget,      // SSC-32: A channel, B pulse width in µs (0: pulses off), C speed in µs per second (0: none)
  boGroupEnd,         // SSC-32: the group above ends; A its time in ms (0: none)
  boSscQueryMoving,   // SSC-32 Q: reply '.' when every move is done, '+' otherwise
  boSscQueryPulse,    // SSC-32 QP: A channel; reply 1 byte, pulse width / 10
  boSscVersion,       // SSC-32 VER: reply a version line
  boSscStop,          // SSC-32 STOP: A channel stops where it is
  boSscDigitalInput,  // SSC-32 A..D (B 0) or AL..DL (B 1): A the input 0..3; reply '0' or '1'
  boSscAnalogInput,   // SSC-32 VA..VH: A the input 0..7; reply 1 byte, 0..255 for 0..5 V
  boSscPulseOffset,   // SSC-32 #<ch>PO<offset>: A channel, B offset in µs (-100..100)
  boSscOutput,        // SSC-32 #<ch>H / #<ch>L: A channel, B 1 high or 0 low
  boFirmataVersion,   // REPORT_VERSION request
  boFirmataFirmware,  // REPORT_FIRMWARE query
  boFirmataCapabilities,   // CAPABILITY_QUERY
  boFirmataAnalogMapping,  // ANALOG_MAPPING_QUERY
  boFirmataPinState,       // PIN_STATE_QUERY: A pin
  boFirmataPinMode,        // SET_PIN_MODE: A pin, B mode
  boFirmataServoConfig,    // SERVO_CONFIG: A pin, B minimum pulse, C maximum pulse (µs)
  boFirmataWrite,          // ANALOG_MESSAGE or EXTENDED_ANALOG: A pin, B value (degrees or µs)
  boFirmataReset           // SYSTEM_RESET
};

struct TBoardCommand {
  TBoardOp Op = boMotor;
  std::int32_t A = 0;
  std::int32_t B = 0;
  std::int32_t C = 0;
  bool operator==(const TBoardCommand&) const = default;
};

// How a protocol decoder took one more byte of the message it is reading.
enum TFeedResult : std::uint8_t {
  frMore,   // taken; the message goes on
  frDone,   // taken; the message is complete
  frEnded,  // not taken: the message ended before it (nothing bad); read the byte afresh
  frBroken  // not taken: the message is malformed and dropped; read the byte afresh
};
