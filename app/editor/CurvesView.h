#pragma once
// The motion editor's curves: the chosen motors' values over the motion's time (from the
// sampler, as they play) with their keys as points and the playhead; or, while values reach
// the model from elsewhere (a host on any channel), live: each motor's commanded target
// (dashed) against the value the model took (solid) over the last seconds.

#include <QWidget>

#include <memory>
#include <vector>

#include "Motion/Motion.h"
#include "Motion/MotionSampler.h"

class TLiveCurves;

class TCurvesView : public QWidget {
public:
  explicit TCurvesView(QWidget* parent = nullptr);
  ~TCurvesView() override;

  void SetMotion(const TMotion* motion);  // must live while set; MotionChanged after a change
  void MotionChanged();
  void SetMotors(std::vector<int> motors);
  const std::vector<int>& Motors() const { return FMotors; }
  void SetTime(double milliseconds);
  // The live history (it must live while set).
  void SetLive(const TLiveCurves* live) { FLive = live; }
  // Whether the live plot is shown: a value arrived from elsewhere within the history's span.
  bool ShowsLive() const;

  QSize sizeHint() const override { return {320, 200}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect PlotArea() const;
  const TMotion* FMotion = nullptr;
  std::unique_ptr<TMotionSampler> FSampler;
  std::vector<int> FMotors;
  double FTime = 0;
  const TLiveCurves* FLive = nullptr;
};

// The colour the curves and the timeline give a motor.
QColor MotorColour(int motor);
