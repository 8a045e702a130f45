// Every way a motor command reaches the viewer, on every kind of model: X11 (tolvay-send in a
// second process), the servo port in each protocol (a real pseudo-terminal), UDP (a real
// socket), the motor panel and --play's renderer, each with a whole and a fractional value where
// the channel carries fractions, on a motor below and one above 25. The pose afterwards is
// compared with what the map says, computed here from the map's formulas: exactly for whole
// values, within a stated tolerance for fractional ones; one row per model kind also compares
// the picture with that of the pose set by hand.
#include "AppTest.h"
#include "FormTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ErrorBar.h"
#include "MotionRenderer.h"
#include "MotorPanel.h"
#include "Motors/MotorDispatch.h"
#include "ServoPort.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "UdpChannel.h"

namespace {

// The pulse widths of the cells: the default calibration (neutral 1500 µs, range 476.25 µs)
// turns 1740 µs into exactly 191, and 1900 µs (1900.25 in quarter-microseconds) into a value
// with a fraction.
constexpr double cNeutral = 1500, cRange = 476.25;
double ValueOfPulse(double microseconds) { return 127 + 127 * (microseconds - cNeutral) / cRange; }

// A fractional value reaches the pose through single-precision angles and a pulse width turned
// into a value by the board: 2e-6 rad (or m) is a few units in the last place of the angles here.
constexpr double cFractionTolerance = 2e-6;

enum TSource { sX11, sMiniSsc, sMaestro, sPololu, sSsc32, sFirmata, sPortLine, sUdp, sPanel, sPlay };
const char* SourceName(TSource source) {
  static const char* names[] = {"X11",     "Mini SSC",       "Maestro", "Pololu", "SSC-32",
                                "Firmata", "port text line", "UDP",     "panel",  "--play"};
  return names[source];
}
// Firmata comes last on the port: after it, 0xFF would be its system reset, not a Mini SSC frame.
constexpr TSource cSources[] = {sX11, sMiniSsc, sMaestro, sPololu, sSsc32, sPortLine, sFirmata, sUdp, sPanel, sPlay};

// Which channels carry a value with a fraction, and which motors they reach.
bool CarriesFractions(TSource source) {
  return source == sMaestro || source == sPololu || source == sSsc32 || source == sFirmata || source == sPlay;
}
// The panel has a row for each of the figure's motors; SSC-32 boards and Firmata have 32 channels.
bool Reaches(TSource source, int motor) {
  if (source == sPanel) return motor < cMotorCount;
  return motor < 32 || (source != sSsc32 && source != sFirmata);
}

// The value a source delivers for a cell: whole (191) or fractional (from 1900 µs, or 1900.25
// where the protocol counts quarter-microseconds; 143.25 for --play, as a recorded step).
double CellValue(TSource source, bool fractional) {
  if (!fractional) return 191;
  if (source == sMaestro || source == sPololu) return ValueOfPulse(7601 / 4.0);
  if (source == sPlay) return 143.25;
  return ValueOfPulse(1900);
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// What the map says a motor does, computed here: a bone's component set to its base (0 for the
// figure's outright angles, the rest angle for a user's model) plus the turn, or a robot's joint
// (and the joints that mimic it) at the joint value within its limits.
struct TExpectation {
  std::string Bone;  // a bone's name, or empty
  int Component = 0;
  int Factor = 1;
  bool RestRelative = false;
  std::string Joint;  // a joint's name, or empty
  double Step = 0;    // the joint's travel per step (its factor included)
};

struct TModelKind {
  const char* Name;
  std::function<TModelFiles(const QDir& folder)> Files;
  // Motor number → what it does; at least one below and one above 25.
  std::vector<std::pair<int, TExpectation>> Motors;
  int PictureMotor;  // the row whose picture is compared
};

void WriteText(const QString& path, const std::string& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

// A user's model of 16 bones in a chain, each resting turned about all three axes, with a box
// on each: its starter map reaches motor 47.
std::string ChainModel() {
  std::string text = "version 1\nnodes\n";
  for (int bone = 0; bone < 16; ++bone)
    text += std::to_string(bone) + " \"b" + std::to_string(bone) + "\" " + std::to_string(bone - 1) + "\n";
  text += "end\nskeleton\ntime 0\n";
  for (int bone = 0; bone < 16; ++bone)
    text += std::to_string(bone) + (bone == 0 ? " 0 0 0" : " 3 0 0") + " 0.05 " + std::to_string(0.1 - 0.01 * bone) +
            " " + std::to_string(0.02 * bone) + "\n";
  text += "end\ntriangles\n";
  for (int bone = 0; bone < 16; ++bone) {
    const float h = 1.2f;
    const float c[8][3] = {{0, -h, -h}, {3, -h, -h}, {3, h, -h}, {0, h, -h},
                           {0, -h, h},  {3, -h, h},  {3, h, h},  {0, h, h}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    // The box in model space: the chain's bones are placed by the rest pose when the model is
    // read, so the corners are given around the origin and bound to the bone.
    for (const auto& face : faces) {
      text += "grey\n";
      for (int corner : face)
        text += std::to_string(bone) + " " + std::to_string(c[corner][0] + 3.0f * static_cast<float>(bone)) + " " +
                std::to_string(c[corner][1]) + " " + std::to_string(c[corner][2]) + " 0 0 1 0 0\n";
    }
  }
  return text + "end\n";
}

const std::string cFixtures = TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures";
const double cRadiansPerStep = std::numbers::pi / 2 / 128;

const std::vector<TModelKind>& ModelKinds() {
  static const std::vector<TModelKind> kinds = {
      {"the figure, with a map of its bones",
       [](const QDir& folder) {
         const QString map = folder.filePath("figure.json");
         WriteText(map, R"({"motors": [{"motor": 1, "bone": "rt_fr_up_leg", "axis": "z", "factor": 2},
                                        {"motor": 30, "bone": "lf_fr_root", "axis": "x", "factor": -1}]})");
         return TModelFiles{{}, {}, map};
       },
       {{1, {"rt_fr_up_leg", 2, 2, false, {}, 0}}, {30, {"lf_fr_root", 0, -1, false, {}, 0}}},
       30},
      {"a user's SMD model with its starter map",
       [](const QDir& folder) {
         const QString model = folder.filePath("chain.smd");
         WriteText(model, ChainModel());
         return TModelFiles{model, {}, {}};
       },
       {{4, {"b1", 1, 1, true, {}, 0}}, {28, {"b9", 1, 1, true, {}, 0}}, {45, {"b15", 0, 1, true, {}, 0}}},
       45},
      {"a URDF robot with revolute, prismatic and mimic joints",
       [](const QDir& folder) {
         const QString map = folder.filePath("arm.json");
         WriteText(map, R"({"motors": [{"motor": 1, "joint": "shoulder"}, {"motor": 30, "joint": "grip", "factor": 0.5},
                                        {"motor": 40, "joint": "slide"}]})");
         return TModelFiles{QString::fromStdString(cFixtures + "/robots/arm_description/urdf/arm.urdf"), {}, map};
       },
       {{1, {{}, 0, 1, false, "shoulder", cRadiansPerStep}},
        {30, {{}, 0, 1, false, "grip", cRadiansPerStep * 0.5}},
        {40, {{}, 0, 1, false, "slide", 0.1 / 128}}},
       1},
      {"a skinned glTF character",
       [](const QDir& folder) {
         const QString map = folder.filePath("character.json");
         WriteText(
             map,
             R"({"motors": [{"motor": 3, "bone": "lower", "axis": "z"}, {"motor": 30, "bone": "root", "axis": "x", "factor": 2}]})");
         return TModelFiles{QString::fromStdString(cFixtures + "/gltf/arm.gltf"), {}, map};
       },
       // The root rests turned by 90 degrees about x (y-up to z-up).
       {{3, {"lower", 2, 1, true, {}, 0}}, {30, {"root", 0, 2, true, {}, 0}}},
       30},
  };
  return kinds;
}

int BoneEntry(TSkeleton& skeleton, const std::string& name) {
  const TSkeletonBone* bone = skeleton.RootBoneList().FindBoneByName(name);
  return bone != nullptr ? bone->Id : -1;
}

int JointIndex(const TSkeleton& skeleton, const std::string& name) {
  for (std::size_t j = 0; j < skeleton.Joints.size(); ++j)
    if (skeleton.Joints[j].Name == name) return static_cast<int>(j);
  return -1;
}

// The angle the map gives a bone, in the map's own single-precision steps.
float ExpectedAngle(const TExpectation& e, float rest, double value) {
  float turn = static_cast<float>((value - 127) / 128.0 * (std::numbers::pi / 2));
  if (e.Factor < 0) turn = -turn;
  if (e.Factor == 2 || e.Factor == -2) turn = turn * 2.0f;
  if (!e.RestRelative) return turn;
  return turn == 0 ? rest : rest + turn;
}

// Every pose quantity the motor decides, as the map says and as the form has it.
struct TPoseCheck {
  std::string What;
  double Expected, Actual;
};
std::vector<TPoseCheck> Checks(TFormQMTR001& form, const TExpectation& e, double value) {
  TSkeleton& skeleton = form.Actor1->MeshSkeleton();
  std::vector<TPoseCheck> checks;
  if (!e.Bone.empty()) {
    const int entry = BoneEntry(skeleton, e.Bone);
    const float rest = skeleton.PoseFrames()[0]->BoneRotations[entry][e.Component];
    checks.push_back(
        {"bone " + e.Bone, ExpectedAngle(e, rest, value), skeleton.CurrentPose().BoneRotations[entry][e.Component]});
    return checks;
  }
  const int index = JointIndex(skeleton, e.Joint);
  const TSkeletonJoint& joint = skeleton.Joints[static_cast<std::size_t>(index)];
  const double wanted = std::clamp(e.Step * (value - 127), joint.Lower, joint.Upper);
  checks.push_back({"joint " + e.Joint, wanted, joint.Value});
  for (const TSkeletonJoint& follower : skeleton.Joints)
    if (follower.Mimic == index)
      checks.push_back(
          {"mimic " + follower.Name,
           std::clamp(follower.MimicMultiplier * wanted + follower.MimicOffset, follower.Lower, follower.Upper),
           follower.Value});
  return checks;
}

class MotorMatrix : public testing::TestWithParam<int> {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    ASSERT_TRUE(FFolder.isValid());
  }
  QTemporaryDir FFolder;
};

// The bytes each servo protocol sends to put motor `motor` at a pulse width (µs, in quarters
// where the protocol counts them); Mini SSC frames and text lines carry the value itself.
std::string PortBytes(TSource source, int motor, int quarters) {
  const int microseconds = quarters / 4;
  const int value = static_cast<int>(ValueOfPulse(microseconds));
  switch (source) {
    case sMiniSsc: return Bytes({0xFF, motor, value});
    case sMaestro: return Bytes({0x84, motor, quarters & 0x7F, (quarters >> 7) & 0x7F});
    case sPololu: return Bytes({0xAA, 12, 0x04, motor, quarters & 0x7F, (quarters >> 7) & 0x7F});
    case sSsc32: return "#" + std::to_string(motor) + "P" + std::to_string(microseconds) + "\r";
    case sFirmata:
      // EXTENDED_ANALOG: pin, then the value 7 bits at a time, low first (µs above the pin's minimum).
      return Bytes({0xF0, 0x6F, motor, microseconds & 0x7F, (microseconds >> 7) & 0x7F, 0xF7});
    case sPortLine: return std::to_string(motor) + " " + std::to_string(value) + "\n";
    default: return {};
  }
}
bool IsPortSource(TSource source) { return source >= sMiniSsc && source <= sPortLine; }

TEST_P(MotorMatrix, EverySourceMovesTheModelAsTheMapSays) {
  const TModelKind& kind = ModelKinds()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(kind.Name);
  const QDir folder(FFolder.path());
  const TModelFiles files = kind.Files(folder);

  TFormQMTR001 form;  // with its X11 channel
  ASSERT_TRUE(form.ModelLoader().Open(files)) << form.ModelLoader().ErrorBar().Message().toStdString();
  ASSERT_TRUE(ShowAndWait(form));

  // Every value the form applies, as the value listeners hear it.
  int received = 0;
  form.AddValueListener([&](std::int32_t, double, std::int64_t) { ++received; });
  const auto deliveredAfter = [&](int before) {
    return PumpEventsUntil([&] { return received > before; }, std::chrono::seconds(20));
  };

  const std::string link = FFolder.filePath("servo").toStdString();
  TServoPort port(link, [&](int motor, double value, std::int64_t ms) { form.ApplyMotorValue(motor, value, ms); });
  port.SetCalibration(form.ModelLoader().MotorMap());
  const int terminal = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);

  TUdpChannel udp(*ParseUdpAddress("127.0.0.1:0"), [&](int motor, int value) { form.ApplyMotorCommand(motor, value); });
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);

  const QImage rest = ViewPicture(form);
  int cells = 0;
  for (TSource source : cSources)
    for (const auto& [motor, expectation] : kind.Motors)
      for (bool fractional : {false, true}) {
        if ((fractional && !CarriesFractions(source)) || !Reaches(source, motor)) continue;
        SCOPED_TRACE(testing::Message() << SourceName(source) << ", motor " << motor
                                        << (fractional ? ", fractional" : ", whole"));
        ++cells;
        const double value = CellValue(source, fractional);
        // Back to rest first, so that a command that did not arrive cannot pass for one that did;
        // on the port through the board, which passes on only a target that changes.
        if (IsPortSource(source)) {
          const std::string bytes = PortBytes(source, motor, 1500 * 4);
          const int before = received;
          ASSERT_EQ(::write(terminal, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
          ASSERT_TRUE(deliveredAfter(before));
        }
        form.ApplyMotorCommand(motor, 127);
        for (const TPoseCheck& check : Checks(form, expectation, 127))
          ASSERT_EQ(check.Actual, check.Expected) << check.What << " at rest";

        TFormQMTR001* checked = &form;
        std::unique_ptr<TFormQMTR001> player;
        const int before = received;
        switch (source) {
          case sX11:
            ASSERT_EQ(QProcess::execute(TOLVAY_SEND_PATH, {QString::number(motor), QString::number(value)}), 0);
            ASSERT_TRUE(deliveredAfter(before));
            break;
          case sUdp: {
            const std::string datagram = std::to_string(motor) + " " + std::to_string(static_cast<int>(value)) + "\n";
            const sockaddr_in& address = udp.Address();
            ASSERT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                               sizeof address),
                      static_cast<ssize_t>(datagram.size()));
            ASSERT_TRUE(deliveredAfter(before));
            break;
          }
          case sPanel:
            form.MotorPanel->SpinBox(motor)->setValue(static_cast<int>(value));
            ASSERT_EQ(received, before + 1);
            break;
          case sPlay: {
            // The renderer of --play, on a form of its own that is never shown.
            player = std::make_unique<TFormQMTR001>(NoChannel);
            ASSERT_TRUE(player->ModelLoader().Open(files));
            TRecordedCommand command{0, motor, 0, std::nullopt};
            if (fractional)
              command.Fraction = value;
            else
              command.Value = static_cast<std::int32_t>(value);
            TMotionOutput output;
            output.Size = {64, 64};
            output.FramesFolder = folder.filePath(QStringLiteral("frames-%1-%2").arg(motor).arg(fractional));
            ASSERT_EQ(RenderMotion(player->CommandBus(), player->SceneViewer1->Viewer(), {command}, output), 0);
            checked = player.get();
            break;
          }
          default: {
            const std::string bytes = PortBytes(
                source, motor, fractional ? (source == sMaestro || source == sPololu ? 7601 : 1900 * 4) : 1740 * 4);
            ASSERT_EQ(::write(terminal, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ASSERT_TRUE(deliveredAfter(before));
            break;
          }
        }
        const std::vector<TPoseCheck> atRest = Checks(*checked, expectation, 127);
        const std::vector<TPoseCheck> moved = Checks(*checked, expectation, value);
        for (std::size_t i = 0; i < moved.size(); ++i) {
          SCOPED_TRACE(moved[i].What);
          if (fractional)
            EXPECT_NEAR(moved[i].Actual, moved[i].Expected, cFractionTolerance);
          else
            EXPECT_EQ(moved[i].Actual, moved[i].Expected);
          EXPECT_NE(moved[i].Actual, atRest[i].Expected) << "nothing moved";
        }

        // The picture of the fractional Maestro row is that of the pose the map says, set by hand.
        if (source == sMaestro && fractional && motor == kind.PictureMotor) {
          const QImage picture = ViewPicture(form);
          EXPECT_GT(DifferingPixels(picture, rest), 50);
          TSkeleton& skeleton = form.Actor1->MeshSkeleton();
          form.ApplyMotorCommand(motor, 127);
          if (!expectation.Bone.empty()) {
            const int entry = BoneEntry(skeleton, expectation.Bone);
            skeleton.CurrentPose().BoneRotations[entry][expectation.Component] =
                static_cast<float>(Checks(form, expectation, value).front().Expected);
            skeleton.CurrentPose().InvalidateLocalMatrices();
            skeleton.ApplyPoseToMeshes(true);
          } else {
            SetJointValue(skeleton, JointIndex(skeleton, expectation.Joint),
                          Checks(form, expectation, value).front().Expected);
          }
          form.Scene1.NotifyChange();
          EXPECT_EQ(DifferingPixels(ViewPicture(form), picture), 0);
        }
      }
  // Per motor: 6 whole-value channels, 5 fractional ones, the panel below 26.
  EXPECT_GE(cells, 2 * 10);
  ::close(sender);
  ::close(terminal);
}

std::string KindName(const testing::TestParamInfo<int>& info) {
  static const char* names[] = {"Figure", "UserSmd", "Urdf", "Gltf"};
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(ModelKinds, MotorMatrix, testing::Range(0, 4), KindName);

}  // namespace
