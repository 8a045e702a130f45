// A small motion exported to each format, against text written out by hand, and recordings
// imported as keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ServoBoard/ServoBoard.h"
#include "Motion/MotionExport.h"
#include "Motion/MotionSampler.h"

namespace {

// Motor 1 linear then smooth, 2 a step, 3 the board's ramp of 240 µs at 1500 µs/s (16 ticks, 8
// motor steps every 20 ms, there at 160 ms). Every 20 ms its values are: motor 1 126, 190, 254,
// 234, 190, 146, 126...; motor 2 0, 0, 254...; motor 3 127, 135, 143 ... 191 from 160 on.
const char* const cMotion = "motion 1\n"
                            "key 0   1=126 2=0/step 3=127/ramp:1500\n"
                            "key 40  1=254/smooth 2=254\n"
                            "key 120 1=126\n"
                            "key 200 3=191\n";

TMotion Looped(std::int64_t start, std::int64_t end) {
  TMotion motion = ParseMotion(cMotion);
  motion.Loop = TMotionLoop{start, end};
  return motion;
}

}  // namespace

TEST(MotionExport, Recording) {
  std::string text;
  for (const TRecordedCommand& command : MotionToRecording(ParseMotion(cMotion))) text += RecordingLine(command);
  EXPECT_EQ(text, "0 1 126\n0 2 0\n0 3 127\n"
                  "20 1 190\n20 3 135\n"
                  "40 1 254\n40 2 254\n40 3 143\n"
                  "60 1 234\n60 3 151\n"
                  "80 1 190\n80 3 159\n"
                  "100 1 146\n100 3 167\n"
                  "120 1 126\n120 3 175\n"
                  "140 3 183\n"
                  "160 3 191\n");
  // A fraction is kept, its whole value rounded to even; nothing at all before the first key.
  EXPECT_EQ(MotionToRecording(ParseMotion("motion 1\nkey 30 1=0\nkey 70 1=1\n")),
            (std::vector<TRecordedCommand>{
                {30, 1, 0, std::nullopt}, {40, 1, 0, 0.25}, {60, 1, 1, 0.75}, {70, 1, 1, std::nullopt}}));
}

TEST(MotionExport, Ssc32) {
  EXPECT_EQ(MotionToSsc32(ParseMotion(cMotion)),
            "# SSC-32 group moves: TIME (ms) and the command to send then, ended by a carriage return\n"
            "0\t#1P1496#2P1024#3P1500\n"
            "0\t#3P1740S1500\n"
            "0\t#1P1976T40\n"
            "40\t#2P1976\n"
            "40\t#1P1901T20\n"
            "60\t#1P1736T20\n"
            "80\t#1P1571T20\n"
            "100\t#1P1496T20\n"
            "200\t#3P1740\n");
}

TEST(MotionExport, MaestroScript) {
  const std::string whole = "# Targets in quarter-microseconds, channel, servo; then the milliseconds to the next\n"
                            "begin\n"
                            "  5985 1 servo\n  4095 2 servo\n  6000 3 servo\n  20 delay\n"
                            "  6945 1 servo\n  6120 3 servo\n  20 delay\n"
                            "  7905 1 servo\n  7905 2 servo\n  6240 3 servo\n  20 delay\n"
                            "  7605 1 servo\n  6360 3 servo\n  20 delay\n"
                            "  6945 1 servo\n  6480 3 servo\n  20 delay\n"
                            "  6285 1 servo\n  6600 3 servo\n  20 delay\n"
                            "  5985 1 servo\n  6720 3 servo\n  20 delay\n"
                            "  6840 3 servo\n  20 delay\n"
                            "  6960 3 servo\n  20 delay\n"
                            "  20 delay\n"
                            "repeat\n";
  EXPECT_EQ(MotionToMaestroScript(ParseMotion(cMotion)), whole);
  // Up to the loop once; every target again at the loop's start, where each pass begins.
  const std::string looped = "# Targets in quarter-microseconds, channel, servo; then the milliseconds to the next\n"
                             "  5985 1 servo\n  4095 2 servo\n  6000 3 servo\n  20 delay\n"
                             "  6945 1 servo\n  6120 3 servo\n  20 delay\n"
                             "begin\n"
                             "  7905 1 servo\n  7905 2 servo\n  6240 3 servo\n  20 delay\n"
                             "  7605 1 servo\n  6360 3 servo\n  20 delay\n"
                             "  6945 1 servo\n  6480 3 servo\n  20 delay\n"
                             "  6285 1 servo\n  6600 3 servo\n  20 delay\n"
                             "repeat\n";
  EXPECT_EQ(MotionToMaestroScript(Looped(40, 120)), looped);
  // A long wait is cut into delays the board's 16-bit stack holds.
  EXPECT_EQ(MotionToMaestroScript(ParseMotion("motion 1\nkey 0 0=127/step\nkey 70000 0=127\n")),
            "# Targets in quarter-microseconds, channel, servo; then the milliseconds to the next\n"
            "begin\n  6000 0 servo\n  32767 delay\n  32767 delay\n  4466 delay\nrepeat\n");
  EXPECT_THROW(MotionToMaestroScript(ParseMotion("motion 1\nkey 0 24=1\n")), EMotionError);
}

TEST(MotionExport, ArduinoSketch) {
  EXPECT_EQ(MotionToArduinoSketch(Looped(40, 200), "walk.motion"),
            "// walk.motion for the Servo library: 3 servos, 10 frames.\n"
            "#include <Servo.h>\n\n"
            "const byte kServos = 3;\n"
            "// The pin of each servo: the motor's number; change them to match the wiring.\n"
            "const byte kPins[kServos] = {1, 2, 3};\n"
            "const int kFrames = 10;\n"
            "const int kLoopFrame = 2;  // where the motion goes on after the last frame\n"
            "// Per frame: the milliseconds to the next frame, and each servo's pulse width (µs).\n"
            "const unsigned long kDelays[kFrames] PROGMEM = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20};\n"
            "const unsigned int kPulses[kFrames][kServos] PROGMEM = {\n"
            "  {1496, 1024, 1500},\n"
            "  {1736, 1024, 1530},\n"
            "  {1976, 1976, 1560},\n"
            "  {1901, 1976, 1590},\n"
            "  {1736, 1976, 1620},\n"
            "  {1571, 1976, 1650},\n"
            "  {1496, 1976, 1680},\n"
            "  {1496, 1976, 1710},\n"
            "  {1496, 1976, 1740},\n"
            "  {1496, 1976, 1740},\n"
            "};\n\n"
            "Servo servos[kServos];\n"
            "int frame = 0;\n\n"
            "void setup() {\n"
            "  for (byte i = 0; i < kServos; ++i)\n"
            "    servos[i].attach(kPins[i]);\n"
            "}\n\n"
            "void loop() {\n"
            "  for (byte i = 0; i < kServos; ++i)\n"
            "    servos[i].writeMicroseconds(pgm_read_word(&kPulses[frame][i]));\n"
            "  delay(pgm_read_dword(&kDelays[frame]));\n"
            "  frame = frame + 1 < kFrames ? frame + 1 : kLoopFrame;\n"
            "}\n");
  EXPECT_THROW(MotionToArduinoSketch(ParseMotion("motion 1\nkey 0 70=1\n"), "x"), EMotionError);
}

TEST(MotionExport, RecordingImportedAsThinnedKeys) {
  // Motor 1 ramps a step every 10 ms, holds, then jumps; motor 2 once; motor 300 is no motor
  // of a motion; two commands at one time: the last holds.
  const std::vector<TRecordedCommand> recording = {
      {0, 1, 100, std::nullopt},   {10, 1, 101, std::nullopt}, {20, 1, 102, std::nullopt},
      {30, 1, 103, std::nullopt},  {40, 1, 104, std::nullopt}, {500, 1, 180, std::nullopt},
      {500, 1, 200, std::nullopt}, {500, 2, 50, std::nullopt}, {600, 300, 1, std::nullopt}};
  const TMotion motion = RecordingToMotion(recording, 1);
  EXPECT_EQ(WriteMotion(motion), "motion 1\nkey 0 1=100\nkey 40 1=104/step\nkey 500 1=200 2=50\n");
  // Played back, it stays within the tolerance of what each command held.
  const TMotionSampler sampler(motion);
  for (std::size_t i = 0; i + 1 < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(*sampler.Value(1, static_cast<double>(recording[i].Milliseconds)) - recording[i].Value), 1);
    EXPECT_LE(
        std::abs(*sampler.Value(1, static_cast<double>(recording[i + 1].Milliseconds) - 1e-6) - recording[i].Value), 1);
  }
  // A tighter tolerance keeps every step.
  EXPECT_EQ(RecordingToMotion(recording, 0.5).Keys.size(), 6u);
}

TEST(MotionExport, Ssc32SequencePlayedIntoTheBoardPassesThroughTheKeys) {
  // The viewer's own board runs the sequence, each line at its time; at every key's time each
  // motor is where the motion says, to the whole µs the sequence is written in (half a µs is
  // 0.134 motor steps).
  std::ifstream in(TOLVAY_SOURCE_DIR "/docs/walk.motion", std::ios::binary);
  const std::string walk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A ramp too slow to arrive by its next key, which the sequence must set at once.
  const std::string slow = "motion 1\nkey 0 1=127/ramp:100\nkey 100 1=200/ramp:5000\nkey 200 1=100\n";
  for (const std::string& text : {std::string(cMotion), walk, slow}) {
    SCOPED_TRACE(text);
    const TMotion motion = ParseMotion(text);
    const TMotionSampler sampler(motion);
    std::istringstream sequence(MotionToSsc32(motion));
    std::vector<std::pair<std::int64_t, std::string>> lines;
    for (std::string line; std::getline(sequence, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t tab = line.find('\t');
      lines.push_back({std::stoll(line.substr(0, tab)), line.substr(tab + 1) + "\r"});
    }
    TServoBoard board;
    std::vector<TMotorValue> moves;
    std::vector<std::uint8_t> replies;
    std::size_t next = 0;
    for (const TKeyframe& key : motion.Keys) {
      for (; next < lines.size() && lines[next].first <= key.Milliseconds; ++next) {
        const std::string& command = lines[next].second;
        board.Feed({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()}, lines[next].first, moves,
                   replies);
      }
      board.AdvanceTo(key.Milliseconds, moves);
      for (const TMotorSample& sample : sampler.Sample(static_cast<double>(key.Milliseconds))) {
        SCOPED_TRACE(::testing::Message() << "motor " << sample.Motor << " at " << key.Milliseconds);
        const double position = board.Motion().Calibration(sample.Motor).ValueOf(board.Motion().Position(sample.Motor));
        EXPECT_NEAR(position, sample.Value, 0.134);
      }
    }
    EXPECT_TRUE(replies.empty());
  }
}

TEST(MotionExport, FrameRecordingShowsTheMotionAtEachFrame) {
  // At 30 frames per second frame k shows the motion at floor(k × 1000 / 30) ms: 0, 33, 66, 100.
  const TMotion motion = ParseMotion("motion 1\nkey 0 1=0\nkey 100 1=100\n");
  EXPECT_EQ(
      MotionToFrameRecording(motion, 30),
      (std::vector<TRecordedCommand>{
          {0, 1, 0, std::nullopt}, {33, 1, 33, std::nullopt}, {66, 1, 66, std::nullopt}, {100, 1, 100, std::nullopt}}));
  const std::vector<TRecordedCommand> played = MotionToFrameRecording(ParseMotion(cMotion), 25);
  EXPECT_EQ(FrameCount(played, 25), 6);  // 200 ms at 40 ms a frame, and frame 0
  EXPECT_EQ(played[3], (TRecordedCommand{40, 1, 254, std::nullopt}));
}

TEST(MotionExport, Ssc32CutsMovesLongerThanTheBoardTakes) {
  // T holds at most 65535 ms: 130 s of straight line go as moves of a minute, a minute, 10 s,
  // each to the line's value at its end. A line of 65535 ms stays whole.
  EXPECT_EQ(MotionToSsc32(ParseMotion("motion 1\nkey 0 1=0\nkey 130000 1=130\n")),
            "# SSC-32 group moves: TIME (ms) and the command to send then, ended by a carriage return\n"
            "0\t#1P1024\n"
            "0\t#1P1249T60000\n"
            "60000\t#1P1474T60000\n"
            "120000\t#1P1511T10000\n");
  EXPECT_EQ(MotionToSsc32(ParseMotion("motion 1\nkey 0 1=0\nkey 65535 1=254\n")),
            "# SSC-32 group moves: TIME (ms) and the command to send then, ended by a carriage return\n"
            "0\t#1P1024\n"
            "0\t#1P1976T65535\n");
}
