#pragma once
// The window's scene as its stored layout makes it, apart from the widgets: two lights, the
// actor that shows the figure (or a user's model) with its material library, the dummy cube
// the camera aims at, a hidden floor grid, the banner sprite, the camera, the cadencer that
// steps the scene and the animation controller.

#include "Platform/Cadencer.h"
#include "Platform/Camera.h"
#include "Platform/DummyCube.h"
#include "Platform/HUDSprite.h"
#include "Platform/LightSource.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/Scene.h"
#include "Platform/XYZGrid.h"
#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Scene/AnimationControler.h"

class TViewerScene {
public:
  // Every object made and set, in the layout's order; the banner's picture is not loaded yet.
  TViewerScene();
  TViewerScene(const TViewerScene&) = delete;
  TViewerScene& operator=(const TViewerScene&) = delete;

  // Reads the banner's picture, embedded with the layout; Exception "Resource banner not found"
  // when it is not there.
  void LoadBanner();

  TScene Scene;
  TGLMaterialLibrary MaterialLibrary;
  TGLCadencer Cadencer;
  TGLAnimationControler AnimationControler;
  TGLLightSource* Light1;
  TGLLightSource* Light2;
  TGLActor* Actor;  // a TViewerActor
  TGLDummyCube* DummyCube;
  TGLXYZGrid* Grid;
  TGLHUDSprite* Banner;
  TGLCamera* Camera;
};
