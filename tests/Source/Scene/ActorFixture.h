// Actors with skeleton frames for the actor tests, and a journal of the actor's events.
#pragma once

#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

// Appends n pose frames for a skeleton of one root bone (id 0), which is created when absent.
// Frame k places the bone at (k, 0, 0) turned by k/10 rad about Z, so every frame differs.
inline void AddSkeletonFrames(TGLActor& actor, int n) {
  TSkeleton& skeleton = actor.MeshSkeleton();
  if (skeleton.RootBoneList().Count() == 0) {
    auto* bone = new TSkeletonBone(&skeleton.RootBoneList());
    bone->Id = 0;
  }
  for (int i = 0; i < n; ++i) {
    const int k = skeleton.PoseFrames().Count();
    auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
    frame->BonePositions.Add(static_cast<float>(k), 0, 0);
    frame->BoneRotations.Add(0, 0, static_cast<float>(k) / 10);
  }
}

// The system's start-up state: two skeleton frames, "quodril" on frame 0 and "walkhm" on frame 1,
// as the model reader leaves them (Reference first, then the frames through the setters).
inline void AddStartupAnimations(TGLActor& actor) {
  AddSkeletonFrames(actor, 2);
  int frame = 0;
  for (const char* name : {"quodril", "walkhm"}) {
    TActorAnimation& animation = actor.Animations().AddAnimation();
    animation.Name = name;
    animation.SetReference(aarSkeleton);
    animation.SetStartFrame(frame);
    animation.SetEndFrame(frame);
    ++frame;
  }
  actor.AfterModelLoaded();
}

// Records the actor's events as "frame N", "end N" and "start N" (N the current frame).
struct TActorEvents {
  explicit TActorEvents(TGLActor& actor) {
    actor.OnFrameChanged = [this, &actor](TComponent*) {
      Journal.push_back("frame " + std::to_string(actor.CurrentFrame()));
    };
    actor.OnEndFrameReached = [this, &actor](TComponent*) {
      Journal.push_back("end " + std::to_string(actor.CurrentFrame()));
    };
    actor.OnStartFrameReached = [this, &actor](TComponent*) {
      Journal.push_back("start " + std::to_string(actor.CurrentFrame()));
    };
  }
  // The events since the last call.
  std::vector<std::string> Take() { return std::exchange(Journal, {}); }

  std::vector<std::string> Journal;
};
