// The window's side of motor commands, recorded, over the real figure (assets/quodril.smd in an
// actor): shared by the fuzz targets that drive the figure through the motor table or a map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Scene/Actor.h"
#include "Motors/MotorTable.h"
#include "Skeleton/Skeleton.h"

struct TFigureRecorder : TMotorTarget {
  TSkeleton& MotorSkeleton() override { return actor.MeshSkeleton(); }
  void SetActorPositionCoordinate(int axis, float coordinate) override {
    if (axis < 0 || axis > 2) std::abort();
    position[static_cast<std::size_t>(axis)] = coordinate;
  }
  std::int32_t& FaceNumber(TFaceField field) override { return face[field]; }
  void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) override {
    composed = {eye, mouth, shiftX, shiftY};
    ++compositions;
  }

  // The figure, loaded once per process (reading the model is not what is fuzzed).
  static TFigureRecorder& Loaded() {
    static TFigureRecorder& figure = *[] {
      auto* recorder = new TFigureRecorder;
      recorder->actor.LoadModelFile(TOLVAY_SOURCE_DIR "/assets/quodril.smd");
      return recorder;
    }();
    return figure;
  }

  TGLActor actor;
  std::array<float, 3> position{};
  std::array<std::int32_t, 4> face{5, 1, 0, 0};  // indexed by TFaceField
  std::array<std::int32_t, 4> composed{};
  int compositions = 0;
};
