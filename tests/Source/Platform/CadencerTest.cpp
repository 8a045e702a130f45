// The cadencer: each step advances the scene's objects, then raises OnProgress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Cadencer.h"
#include "Platform/Scene.h"

namespace {

struct TStepLog {
  std::vector<std::string> events;
  std::vector<double> deltas;
};

// A scene with one object and one nested object that log their steps.
struct TLoggedScene {
  TScene scene;
  TStepLog log;
  TGLCadencer cadencer;

  TLoggedScene() {
    TGLBaseSceneObject& a = scene.Objects().AddNewChild<TGLBaseSceneObject>();
    TGLBaseSceneObject& b = a.AddNewChild<TGLBaseSceneObject>();
    a.OnProgress = [this](TGLBaseSceneObject&, double delta, double) {
      log.events.push_back("a");
      log.deltas.push_back(delta);
    };
    b.OnProgress = [this](TGLBaseSceneObject&, double, double) { log.events.push_back("b"); };
    cadencer.Scene = &scene;
    cadencer.OnProgress = [this](TGLCadencer&, double delta, double newTime) {
      log.events.push_back("progress " + std::to_string(delta) + " " + std::to_string(newTime));
    };
  }
};

}  // namespace

TEST(Cadencer, StepAdvancesTheSceneThenRaisesProgress) {
  TLoggedScene s;
  s.cadencer.ProgressTo(0.03);
  s.cadencer.ProgressTo(0.08);
  const std::vector<std::string> expected{"a", "b", "progress 0.030000 0.030000",
                                          "a", "b", "progress 0.050000 0.080000"};
  EXPECT_EQ(s.log.events, expected);
  EXPECT_EQ(s.log.deltas, (std::vector<double>{0.03, 0.08 - 0.03}));
  EXPECT_EQ(s.cadencer.CurrentTime(), 0.08);
  EXPECT_EQ(s.cadencer.StepCount(), 2);
}

TEST(Cadencer, DisabledOrWithoutSceneOrReentered) {
  TLoggedScene s;
  s.cadencer.Enabled = false;
  s.cadencer.ProgressTo(1);
  EXPECT_TRUE(s.log.events.empty());
  EXPECT_EQ(s.cadencer.StepCount(), 0);

  s.cadencer.Enabled = true;
  s.cadencer.Scene = nullptr;
  s.cadencer.ProgressTo(1);
  EXPECT_EQ(s.log.events, (std::vector<std::string>{"progress 1.000000 1.000000"}));

  // A step asked for from inside a step is dropped.
  s.log.events.clear();
  s.cadencer.OnProgress = [&](TGLCadencer& sender, double, double newTime) {
    s.log.events.push_back("progress " + std::to_string(newTime));
    sender.ProgressTo(newTime + 1);
  };
  s.cadencer.ProgressTo(2);
  EXPECT_EQ(s.log.events, (std::vector<std::string>{"progress 2.000000"}));
  s.cadencer.ProgressTo(3);  // and the next step runs again
  EXPECT_EQ(s.log.events.size(), 2u);
}

// Clock steps: the first one starts the clock (delta 0), later ones never go back in time.
TEST(Cadencer, ClockStepsStartAtZeroAndNeverGoBack) {
  for (TGLCadencerTimeReference reference : {cmPerformanceCounter, cmRTC}) {
    SCOPED_TRACE(static_cast<int>(reference));
    TLoggedScene s;
    s.cadencer.TimeReference = reference;
    for (int i = 0; i < 5; ++i) s.cadencer.Progress();
    ASSERT_EQ(s.log.deltas.size(), 5u);
    EXPECT_EQ(s.log.deltas[0], 0);
    for (double delta : s.log.deltas) EXPECT_GE(delta, 0);

    s.cadencer.Reset();
    EXPECT_EQ(s.cadencer.CurrentTime(), 0);
    s.cadencer.Progress();
    EXPECT_EQ(s.log.deltas.back(), 0);
  }
}

// With an external time reference only ProgressTo moves time; Progress repeats the current.
TEST(Cadencer, ExternalTimeMovesOnlyByProgressTo) {
  TLoggedScene s;
  s.cadencer.TimeReference = cmExternal;
  s.cadencer.ProgressTo(2.5);
  s.cadencer.Progress();
  EXPECT_EQ(s.log.deltas, (std::vector<double>{2.5, 0}));
  EXPECT_EQ(s.cadencer.CurrentTime(), 2.5);
}
