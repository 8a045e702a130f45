// Joint states by name over UDP: tolvay-send --joints (a second process) sets a robot's joints
// within their limits with their mimics, a model's bones by NAME.x|y|z, the motor panel follows,
// motor commands and joint states mixed keep the last one, and the real viewer sums up names
// it does not know once a second on standard error.
#include "AppTest.h"
#include "FormTest.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "JointStateChannel.h"
#include "MotorPanel.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "UdpChannel.h"

namespace {

const QString cArm =
    QStringLiteral(TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures/robots/arm_description/urdf/arm.urdf");

const TSkeletonJoint& Joint(TFormQMTR001& form, const std::string& name) {
  for (const TSkeletonJoint& joint : form.Actor1->MeshSkeleton().Joints)
    if (joint.Name == name) return joint;
  throw std::runtime_error("no joint " + name);
}

int Send(const QString& port, const QStringList& states) {
  return QProcess::execute(TOLVAY_SEND_PATH, QStringList{"--udp", "127.0.0.1:" + port, "--joints"} + states);
}

TEST(JointStateChannel, SetsJointsAndBonesByNameAndThePanelFollows) {
  TOLVAY_REQUIRE_X_DISPLAY();
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({cArm, {}, {}}));
  int received = 0;
  TBadInput lastBad;
  TJointStateChannel channel(*ParseUdpAddress("127.0.0.1:0"),
                             [&](const std::vector<TJointState>& states, TBadInput& bad) {
                               form.ApplyJointStates(states, bad);
                               lastBad = bad;
                               ++received;
                             });
  const QString port = QString::number(ntohs(channel.Address().sin_port));
  const auto deliver = [&](const QStringList& states) {
    const int before = received;
    ASSERT_EQ(Send(port, states), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return received > before; }, std::chrono::seconds(20)));
  };

  // Motor 0 drives the shoulder on the robot's starter map: 127 at zero, 2/127 rad a step.
  const TMappedMotor& shoulder = form.ModelLoader().MotorMap()[0];
  ASSERT_EQ(shoulder.JointName, "shoulder");
  deliver({"shoulder=0.5", "slide=0.5", "grip=0.25", "upper_link.y=-0.25"});
  EXPECT_EQ(Joint(form, "shoulder").Value, 0.5);
  EXPECT_EQ(Joint(form, "slide").Value, 0.1);  // its upper limit
  EXPECT_EQ(Joint(form, "grip_mirror").Value, -1 * 0.25 + 0.1);
  const TSkeletonBone* upper = form.Actor1->MeshSkeleton().RootBoneList().FindBoneByName("upper_link");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[upper->Id].y, -0.25f);
  EXPECT_EQ(lastBad.Lines, 0);
  EXPECT_EQ(form.MotorPanel->Values()[0], static_cast<int>(std::lround(127 + 0.5 / shoulder.JointStep)));
  // The value kept for a reload puts the joint back where the state put it.
  EXPECT_NEAR(127 + 0.5 / shoulder.JointStep, *form.ModelLoader().MotorValues()[0], 1e-9);

  // A motor command after it wins, and a joint state after that.
  form.ApplyMotorCommand(0, 200);
  EXPECT_EQ(Joint(form, "shoulder").Value, shoulder.JointStep * 73);
  deliver({"shoulder=-0.125"});
  EXPECT_EQ(Joint(form, "shoulder").Value, -0.125);

  // Names the model lacks are counted; the others still apply.
  deliver({"elbow=1", "shoulder=0.25"});
  EXPECT_EQ(Joint(form, "shoulder").Value, 0.25);
  EXPECT_EQ(lastBad.Lines, 1);
  EXPECT_EQ(lastBad.Last, "unknown name elbow");
}

// The viewer itself: --joint-states prints its address, takes the ROS JSON form, and sums up
// unknown names on standard error.
TEST(JointStateChannel, TheViewerTakesJsonAndSumsUpUnknownNames) {
  TOLVAY_REQUIRE_X_DISPLAY();
  QProcess viewer;
  viewer.start(TOLVAY_PATH, {"--model", cArm, "--joint-states", "0", "--quit-after", "20"});
  ASSERT_TRUE(viewer.waitForStarted(60000));
  QString port;
  ASSERT_TRUE(WaitUntil([&] {
    viewer.waitForReadyRead(20);
    while (viewer.canReadLine()) {
      const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^joint states: 127\\.0\\.0\\.1:(\\d+)"))
                                                .match(QString::fromUtf8(viewer.readLine()));
      if (match.hasMatch()) port = match.captured(1);
    }
    return !port.isEmpty() || viewer.state() == QProcess::NotRunning;
  }));
  ASSERT_FALSE(port.isEmpty()) << viewer.readAllStandardError().toStdString();
  const QString json = QStringLiteral(R"({"name": ["shoulder", "wrist"], "position": [0.5, 1]})");
  ASSERT_EQ(QProcess::execute(QStringLiteral("python3"),
                              {"-c",
                               "import socket,sys; socket.socket(socket.AF_INET, "
                               "socket.SOCK_DGRAM).sendto(sys.argv[1].encode(), ('127.0.0.1', int(sys.argv[2])))",
                               json, port}),
            0);
  QByteArray errors;
  ASSERT_TRUE(WaitUntil([&] {
    viewer.waitForReadyRead(20);
    errors += viewer.readAllStandardError();
    return errors.contains("joint states:");
  }));
  EXPECT_TRUE(errors.contains("joint states: 1 bad item skipped, last: \"unknown name wrist\"\n"))
      << errors.toStdString();
  viewer.terminate();
  viewer.waitForFinished(30000);
}

}  // namespace

namespace {

// tolvay-send checks every NAME=VALUE before it sends anything.
TEST(JointStateChannel, TolvaySendRefusesWhatIsNoJointState) {
  const struct {
    QStringList arguments;
    const char* message;
  } rows[] = {
      {{"--joints", "shoulder=1"}, "tolvay-send: --joints needs --udp HOST:PORT (the port of tolvay --joint-states)\n"},
      {{"--udp", "127.0.0.1:9", "--joints"}, "tolvay-send: --joints needs NAME=VALUE arguments\n"},
      {{"--udp", "127.0.0.1:9", "--joints", "a=1", "shoulder"},
       "tolvay-send: 'shoulder' is not NAME=VALUE (a joint or BONE.x|y|z, a number)\n"},
      {{"--udp", "127.0.0.1:9", "--joints", "=1"},
       "tolvay-send: '=1' is not NAME=VALUE (a joint or BONE.x|y|z, a number)\n"},
      {{"--udp", "127.0.0.1:9", "--joints", "a=inf"},
       "tolvay-send: 'a=inf' is not NAME=VALUE (a joint or BONE.x|y|z, a number)\n"},
      {{"--udp", "127.0.0.1:9", "--joints", "a=0.5x"},
       "tolvay-send: 'a=0.5x' is not NAME=VALUE (a joint or BONE.x|y|z, a number)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    QProcess send;
    send.start(TOLVAY_SEND_PATH, row.arguments);
    ASSERT_TRUE(send.waitForFinished(30000));
    EXPECT_EQ(send.exitCode(), 2);
    EXPECT_EQ(send.readAllStandardError().toStdString(), row.message);
  }
}

}  // namespace
