#include "view/ViewerScene.h"

#include <QFile>

#include <cstdint>

#include "Platform/Errors.h"
#include "model/ModelLoader.h"

TViewerScene::TViewerScene() {
  TGLBaseSceneObject& root = Scene.Objects();

  Light1 = &root.AddNewChild<TGLLightSource>();
  Light1->SetPosition({100, 100, 100});
  Light1->Ambient = {1, 1, 1, 1};
  Light1->SpotCutOff = 180;

  Light2 = &root.AddNewChild<TGLLightSource>();
  Light2->SetPosition({-100, 100, 100});
  Light2->Ambient = {1, 1, 1, 1};
  Light2->SpotCutOff = 180;

  Actor = &root.AddNewChild<TViewerActor>();
  Actor->SetDirection({0, 1, 0});
  Actor->SetUp({0, 0, -1});
  Actor->SetScale({0.05f, 0.05f, 0.05f});
  Actor->FrameInterpolation = afpNone;
  Actor->AnimationMode = aamLoop;
  Actor->Interval = 100;
  Actor->SetMaterialLibrary(&MaterialLibrary);

  DummyCube = &root.AddNewChild<TGLDummyCube>();
  DummyCube->CubeSize = 1;

  Grid = &root.AddNewChild<TGLXYZGrid>();
  Grid->SetVisible(false);
  Grid->SetPosition({0, -18, 0});
  Grid->LineColor = {0.502f, 0.502f, 0.502f, 1};
  Grid->XSamplingScale = {-12, 12, 4};
  Grid->YSamplingScale = {0, 0, 1};
  Grid->ZSamplingScale = {-20, 20, 4};
  Grid->Parts = gpX | gpZ;

  Banner = &root.AddNewChild<TGLHUDSprite>();
  Banner->Width = 378;
  Banner->Height = 128;
  Banner->SetPosition({190, 66, 0});
  Banner->Material.BlendingMode = bmTransparency;
  TGLTexture& banner = Banner->Material.Texture();
  banner.SetDisabled(false);
  banner.SetTextureMode(tmReplace);
  banner.SetTextureWrap(twNone);
  banner.SetImageAlpha(tiaSuperBlackTransparent);
  // The sprite shows the picture at its own size (378 x 128 pixels), each texel's centre on a
  // pixel's, so the nearest texel is exactly what a linear filter gives and smaller mipmap levels
  // are never sampled. Nearest sampling reads one texel per pixel instead of four (about a sixth
  // of the idle viewer's CPU, for the same pixels), and no mipmaps are built at start-up.
  banner.SetMinFilter(miNearest);
  banner.SetMagFilter(maNearest);

  Camera = &root.AddNewChild<TGLCamera>();
  Camera->SetPosition({0, 10, 60});
  Camera->SetDirection({0, 0, 1});
  Camera->SetTargetObject(DummyCube);
  Camera->DepthOfView = 500;
  Camera->FocalLength = 50;

  Cadencer.Scene = &Scene;
  Cadencer.Enabled = true;
  Cadencer.Mode = cmASAP;
  Cadencer.TimeReference = cmPerformanceCounter;
}

void TViewerScene::LoadBanner() {
  QFile file(QStringLiteral(":/layout/banner.bmp"));
  if (!file.open(QIODevice::ReadOnly)) throw Exception("Resource banner not found");
  const QByteArray bytes = file.readAll();
  TGLTexture& banner = Banner->Material.Texture();
  banner.Image().Picture() = TBitmap::LoadFromMemory(
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
  banner.Image().NotifyChange();
}
