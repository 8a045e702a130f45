// The main window at handler level: a real TFormQMTR001 with the embedded model on a real X
// server, its handlers called directly or through real Qt events.
#include "AppTest.h"
#include "FormTest.h"
#include "Image.h"
#include "ResourceStream.h"
#include "SpinEdit.h"
#include "Platform/FileFolder.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

namespace fs = std::filesystem;

// Texts of the error boxes the window has opened and not yet closed, sorted (Qt does not keep
// the order in which top-level widgets were made).
QStringList OpenErrorBoxes() {
  QStringList texts;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget);
        box != nullptr && box->objectName() == "ErrorBox" && box->isVisible())
      texts << box->text();
  texts.sort();
  return texts;
}

QStringList Sorted(QStringList texts) {
  texts.sort();
  return texts;
}

void CloseErrorBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->objectName() == "ErrorBox") box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Restores the working directory and the default locale, and closes error boxes, after a test.
class FormTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    FWorkingDirectory = fs::current_path();
  }
  void TearDown() override {
    CloseErrorBoxes();
    QLocale::setDefault(QLocale::c());
    if (!FWorkingDirectory.empty()) fs::current_path(FWorkingDirectory);
  }

  TSkeletonFrame& Pose(TFormQMTR001& form) { return form.Actor1->MeshSkeleton().CurrentPose(); }
  const TBitmap& FaceTexture(TFormQMTR001& form) {
    return form.GLMaterialLibrary1.FindMaterial("tolvay102.bmp")->Material.Texture().Image().Picture();
  }

  fs::path FWorkingDirectory;
};

struct TRect {
  int x, y, w, h;
  friend bool operator==(const TRect&, const TRect&) = default;
};
std::ostream& operator<<(std::ostream& out, const TRect& r) {
  return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
TRect RectOf(const QWidget& w) { return {w.x(), w.y(), w.width(), w.height()}; }

// The window's pixels once it has drawn a few frames after the given count.
QImage GrabAfterFrames(TFormQMTR001& form) {
  const std::int64_t frames = form.SceneViewer1->Viewer().FramesRendered();
  EXPECT_TRUE(PumpEventsUntil([&] { return form.SceneViewer1->Viewer().FramesRendered() >= frames + 2; }));
  return GrabWindowPicture(form).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// --- Layout ------------------------------------------------------------------------------------------

TEST_F(FormTest, LayoutAtTheDesignSize) {
  TFormQMTR001 form;
  EXPECT_EQ(form.windowTitle(), "FormQMTR001");
  EXPECT_EQ(form.objectName(), "FormQMTR001");
  EXPECT_EQ(form.size(), QSize(515, 418));
  EXPECT_EQ(form.pos(), QPoint(237, 105));
  EXPECT_EQ(form.font().pixelSize(), 11);

  struct TCase {
    const char* name;
    QWidget* control;
    QWidget* parent;
    TRect rect;
    bool visible;
  } const cases[] = {
      {"SceneViewer1", form.SceneViewer1, &form, {0, 0, 408, 377}, true},
      {"Panel1", form.Panel1, &form, {408, 0, 107, 377}, true},
      {"Panel2", form.Panel2, &form, {0, 377, 515, 41}, true},
      {"Label1", form.Label1, form.Panel1, {0, 0, 107, 32}, true},
      {"CheckBox1", form.CheckBox1, form.Panel1, {16, 240, 81, 17}, false},
      {"SpinEdit1", form.SpinEdit1, form.Panel1, {16, 272, 50, 24}, false},
      {"Edit2", form.Edit2, form.Panel1, {16, 136, 80, 23}, false},
      {"Edit3", form.Edit3, form.Panel1, {16, 168, 80, 23}, false},
      {"Edit4", form.Edit4, form.Panel1, {16, 200, 80, 23}, false},
      {"Button1", form.Button1, form.Panel1, {16, 328, 75, 25}, false},
      {"Image1", form.Image1, form.Panel1, {0, 0, 256, 256}, false},
      {"Image2", form.Image2, form.Panel1, {0, 0, 256, 256}, false},
      {"Image3", form.Image3, form.Panel1, {0, 0, 256, 256}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->parentWidget(), c.parent);
    EXPECT_EQ(RectOf(*c.control), c.rect);
    EXPECT_EQ(c.control->isVisibleTo(&form), c.visible);
  }

  // The labels size themselves to their captions (Label3's start-up has already set).
  for (const auto& [label, parent, position] :
       {std::tuple{form.Label2, form.Panel1, QPoint(16, 304)}, std::tuple{form.Label3, form.Panel2, QPoint(320, 16)}}) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(label->parentWidget(), parent);
    EXPECT_EQ(label->pos(), position);
    EXPECT_EQ(label->size(), label->sizeHint());
    EXPECT_FALSE(label->isVisibleTo(&form));
  }

  EXPECT_EQ(form.Panel1->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(form.Panel2->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(form.Panel1->font().family(), "Arial");
  EXPECT_EQ(form.Panel1->font().pixelSize(), 13);
  EXPECT_EQ(form.Label1->text(), "\r\nTolvay");
  EXPECT_TRUE(form.Label1->font().bold());
  EXPECT_TRUE(form.Label1->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(form.CheckBox1->text(), "Skeleton");
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_EQ(form.SpinEdit1->font().pixelSize(), 12);
  EXPECT_EQ(form.SpinEdit1->MinValue(), 0);
  EXPECT_EQ(form.SpinEdit1->MaxValue(), 0);
  EXPECT_EQ(form.SpinEdit1->Text(), "0");
  for (QLineEdit* edit : {form.Edit2, form.Edit3, form.Edit4}) {
    EXPECT_EQ(edit->text(), "Edit2");
    EXPECT_EQ(edit->font().pixelSize(), 12);
  }
  EXPECT_EQ(form.Label2->text(), "Label2");
  EXPECT_EQ(form.Button1->text(), "Button1");
  EXPECT_FALSE(form.Image1->Transparent);
  EXPECT_TRUE(form.Image2->Transparent);
  EXPECT_TRUE(form.Image3->Transparent);
}

// The spin edit has no limits: any 32-bit value can be entered.
TEST_F(FormTest, SpinEditWithoutLimits) {
  TFormQMTR001 form;
  EXPECT_EQ(form.SpinEdit1->minimum(), std::numeric_limits<int>::min());
  EXPECT_EQ(form.SpinEdit1->maximum(), std::numeric_limits<int>::max());
}

// Tab order inside the side panel: CheckBox1, SpinEdit1, Edit2, Edit4, Edit3, Button1.
TEST_F(FormTest, TabOrderOfThePanel) {
  TFormQMTR001 form;
  const QList<QWidget*> controls{form.CheckBox1, form.SpinEdit1, form.Edit2, form.Edit4, form.Edit3, form.Button1};
  QList<QWidget*> order;
  QWidget* w = form.CheckBox1;
  for (int guard = 0; guard < 100 && order.size() < controls.size(); ++guard, w = w->nextInFocusChain())
    if (controls.contains(w) && !order.contains(w)) order << w;
  EXPECT_EQ(order, controls);
}

// Resizing keeps the side panel 107 wide and the bottom strip 41 high; the viewport takes the rest.
TEST_F(FormTest, ResizingKeepsThePanelAndStripSizes) {
  TFormQMTR001 form;
  ASSERT_TRUE(ShowAndWait(form));
  for (const QSize size : {QSize(800, 600), QSize(300, 200), QSize(515, 418)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    form.resize(size);
    EXPECT_TRUE(PumpEventsUntil([&] { return form.size() == size && form.Panel2->width() == size.width(); },
                                std::chrono::seconds(10)));
    EXPECT_EQ(RectOf(*form.Panel1), (TRect{size.width() - 107, 0, 107, size.height() - 41}));
    EXPECT_EQ(RectOf(*form.Panel2), (TRect{0, size.height() - 41, size.width(), 41}));
    EXPECT_EQ(RectOf(*form.SceneViewer1), (TRect{0, 0, size.width() - 107, size.height() - 41}));
  }
}

TEST_F(FormTest, InspectOptionShowsTheInspectionControlsOnly) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  for (QWidget* control : std::initializer_list<QWidget*>{form.CheckBox1, form.SpinEdit1, form.Label2, form.Edit2,
                                                          form.Edit3, form.Edit4, form.Button1, form.Label3})
    EXPECT_TRUE(control->isVisibleTo(&form)) << control->metaObject()->className();
  for (QWidget* image : std::initializer_list<QWidget*>{form.Image1, form.Image2, form.Image3})
    EXPECT_FALSE(image->isVisibleTo(&form));
}

// --- Scene ----------------------------------------------------------------------------------------------

TEST_F(FormTest, SceneObjectsInOrderWithTheirSettings) {
  TFormQMTR001 form;
  TGLBaseSceneObject& root = form.Scene1.Objects();
  ASSERT_EQ(root.Count(), 7);
  const std::vector<TGLBaseSceneObject*> expected{form.GLLightSource1, form.GLLightSource2, form.Actor1,
                                                  form.DummyCube1,     form.XYZGrid1,       form.GLHUDSprite1,
                                                  form.GLCamera1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(&root.Children(i), expected[static_cast<size_t>(i)]) << "child " << i;

  for (TGLLightSource* light : {form.GLLightSource1, form.GLLightSource2}) {
    EXPECT_EQ(light->Position().y, 100);
    EXPECT_EQ(light->Position().z, 100);
    EXPECT_EQ(light->Ambient.x, 1);
    EXPECT_EQ(light->Diffuse.x, 1);
    EXPECT_EQ(light->Specular.x, 0);
    EXPECT_EQ(light->ConstAttenuation, 1);
    EXPECT_EQ(light->SpotCutOff, 180);
  }
  EXPECT_EQ(form.GLLightSource1->Position().x, 100);
  EXPECT_EQ(form.GLLightSource2->Position().x, -100);

  TGLActor& actor = *form.Actor1;
  EXPECT_EQ(actor.Direction().y, 1);
  EXPECT_EQ(actor.Up().z, -1);
  EXPECT_EQ(actor.Scale().x, 0.05f);
  EXPECT_EQ(actor.Scale().y, 0.05f);
  EXPECT_EQ(actor.Scale().z, 0.05f);
  EXPECT_EQ(actor.FrameInterpolation, afpNone);
  EXPECT_EQ(actor.AnimationMode, aamNone);  // set by start-up
  EXPECT_EQ(actor.Interval, 100);
  EXPECT_EQ(actor.Reference, aarMorph);
  EXPECT_EQ(actor.MaterialLibrary(), &form.GLMaterialLibrary1);

  EXPECT_EQ(form.DummyCube1->CubeSize, 1);
  EXPECT_FALSE(form.DummyCube1->VisibleAtRunTime);
  EXPECT_FALSE(form.XYZGrid1->Visible());
  EXPECT_EQ(form.XYZGrid1->Position().y, -18);
  EXPECT_EQ(form.XYZGrid1->Parts, gpX | gpZ);
  EXPECT_EQ(form.XYZGrid1->ZSamplingScale.Min, -20);

  TGLHUDSprite& sprite = *form.GLHUDSprite1;
  EXPECT_EQ(sprite.Width, 378);
  EXPECT_EQ(sprite.Height, 128);
  EXPECT_EQ(sprite.Position().x, 190);
  EXPECT_EQ(sprite.Position().y, 66);
  EXPECT_EQ(sprite.Material.BlendingMode, bmTransparency);
  TGLTexture& banner = sprite.Material.Texture();
  EXPECT_FALSE(banner.Disabled());
  EXPECT_EQ(banner.TextureMode(), tmReplace);
  EXPECT_EQ(banner.TextureWrap(), twNone);
  EXPECT_EQ(banner.ImageAlpha(), tiaSuperBlackTransparent);
  EXPECT_EQ(banner.Image().Width(), 378);
  EXPECT_EQ(banner.Image().Height(), 128);
  EXPECT_EQ(banner.Image().Picture().Format(), TPixelFormat::RGB8);

  TGLCamera& camera = *form.GLCamera1;
  EXPECT_EQ(camera.Position().y, 10);
  EXPECT_EQ(camera.Position().z, 60);
  EXPECT_EQ(camera.TargetObject(), form.DummyCube1);
  EXPECT_EQ(camera.DepthOfView, 500);
  EXPECT_EQ(camera.FocalLength, 50);
  EXPECT_EQ(form.SceneViewer1->Viewer().Camera, &camera);
  EXPECT_EQ(form.SceneViewer1->Viewer().BackgroundColor.z, 1);
  EXPECT_EQ(form.SceneViewer1->Viewer().BackgroundColor.x, 0);

  EXPECT_EQ(form.GLCadencer1.Scene, &form.Scene1);
  EXPECT_TRUE(form.GLCadencer1.Enabled);
  EXPECT_EQ(form.GLCadencer1.Mode, cmASAP);
  EXPECT_EQ(form.GLCadencer1.TimeReference, cmPerformanceCounter);
  EXPECT_EQ(form.AnimationControler1.Actor(), nullptr);
}

// --- Start-up -----------------------------------------------------------------------------------------

// Start-up from another working directory: the model, its animation, its textures and the face
// load without an error from the executable's folder, and the working directory stays.
TEST_F(FormTest, FormCreateLoadsTheEmbeddedModelFromAnyWorkingDirectory) {
  const QTemporaryDir elsewhere;
  fs::current_path(elsewhere.path().toStdString());
  TFormQMTR001 form;
  EXPECT_EQ(OpenErrorBoxes(), QStringList{});
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(elsewhere.path().toStdString()));
  EXPECT_EQ(fs::canonical(FileFolder()), fs::canonical(QCoreApplication::applicationDirPath().toStdString()));

  TGLActor& actor = *form.Actor1;
  TSkeleton& skeleton = actor.MeshSkeleton();
  EXPECT_EQ(skeleton.PoseFrames().Count(), 2);
  ASSERT_NE(skeleton.FindBoneById(26), nullptr);
  EXPECT_EQ(skeleton.FindBoneById(26)->Name, "neck_tt");
  EXPECT_EQ(skeleton.FindBoneById(19)->Name, "rt_fr_root");
  EXPECT_EQ(actor.MeshObjects().Count(), 1);
  ASSERT_EQ(actor.Animations().Count(), 2);
  EXPECT_EQ(actor.Animations()[1].Name, "walkhm");
  EXPECT_EQ(form.GLMaterialLibrary1.Materials.Count(), 2);
  ASSERT_NE(form.GLMaterialLibrary1.FindMaterial("tolvay101.bmp"), nullptr);
  EXPECT_FALSE(form.GLMaterialLibrary1.FindMaterial("tolvay101.bmp")->Material.Texture().Image().Picture().Empty());

  EXPECT_EQ(actor.AnimationMode, aamNone);
  EXPECT_EQ(form.GetHomeAnimationName(), "walkhm");
  EXPECT_EQ(form.AnimationControler1.AnimationName(), "walkhm");
  EXPECT_EQ(form.GLCadencer1.SleepLength, 30);
  EXPECT_EQ(form.GetFaceNumber(ffEyeNumber), 5);
  EXPECT_EQ(form.GetFaceNumber(ffMouthNumber), 1);
  EXPECT_EQ(form.GetFaceNumber(ffPupilShiftX), 0);
  EXPECT_EQ(form.GetFaceNumber(ffPupilShiftY), 0);
  // The face was composed once into the material's texture; the frame handler already ran.
  EXPECT_EQ(FaceTexture(form), form.FaceComposer().Image1());
  EXPECT_EQ(form.FaceComposer().Image1().Width(), 256);
  EXPECT_EQ(form.Label3->text(), "CurrentFrame = 0");
  // The check box shows checked while the overlay is off.
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_FALSE(actor.OverlaySkeleton());
}

// The embedded texts are found by name and type without regard to case.
TEST_F(FormTest, ResourcesByNameAndTypeIgnoringCase) {
  std::ifstream file(std::string(TOLVAY_SOURCE_DIR) + "/assets/quodril.smd", std::ios::binary);
  std::stringstream expected;
  expected << file.rdbuf();
  ASSERT_FALSE(expected.str().empty());
  for (const auto& [name, type] :
       {std::pair{"quodrilsmd", "smdfile"}, std::pair{"QUODRILSMD", "SMDFILE"}, std::pair{"QuodrilSmd", "SmdFile"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TResourceStream::Contents(name, type), expected.str());
  }
  TResourceStream stream("walkhmsmd", "smdfile");
  std::string firstLine;
  std::getline(stream, firstLine);
  EXPECT_EQ(firstLine.substr(0, 9), "version 1");

  struct TCase {
    const char *name, *type, *message;
  } const missing[] = {
      {"nosuchsmd", "smdfile", "Resource nosuchsmd not found"},
      {"quodrilsmd", "bitmap", "Resource quodrilsmd not found"},
      {"quodril", "smdfile", "Resource quodril not found"},
      {"", "smdfile", "Resource  not found"},
  };
  for (const TCase& c : missing) {
    SCOPED_TRACE(c.name);
    try {
      TResourceStream::Contents(c.name, c.type);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// --- Error boxes ----------------------------------------------------------------------------------------

TEST_F(FormTest, ErrorBoxAppendsAFullStopAfterLettersAndDigits) {
  struct TCase {
    const char *message, *shown;
  } const cases[] = {
      {"Cannot open file \"tolvay102z2.bmp\". No such file or directory",
       "Cannot open file \"tolvay102z2.bmp\". No such file or directory."},
      {"List index out of bounds (27)", "List index out of bounds (27)"},  // ')' sorts before '.'
      {"Resource x not found", "Resource x not found."},
      {"Ends with a full stop.", "Ends with a full stop."},
      {"Version 2", "Version 2."},
      {"Quoted \"", "Quoted \""},
      {"Path/", "Path/."},  // '/' sorts after '.'
      {"", ""},
      {"Umlaut \xc3\xa4", "Umlaut \xc3\xa4."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
  }

  TFormQMTR001 form;
  form.Guarded([] { throw EListError(3); });
  form.Guarded([] { throw Exception("Something failed"); });
  EXPECT_EQ(OpenErrorBoxes(), Sorted({"List index out of bounds (3)", "Something failed."}));
}

// --- Motor commands ------------------------------------------------------------------------------------

TEST_F(FormTest, MotorCommandsChangeTheFigure) {
  TFormQMTR001 form;
  const TAffine3f rest19 = Pose(form).BoneRotations[19];

  form.HandleMotorCommand(2, 255);
  EXPECT_EQ(Pose(form).BoneRotations[19].x, 3.1415927f);
  EXPECT_EQ(Pose(form).BoneRotations[19].y, rest19.y);
  EXPECT_EQ(Pose(form).BoneRotations[19].z, rest19.z);
  form.HandleMotorCommand(2, 127);
  EXPECT_EQ(Pose(form).BoneRotations[19].x, 0);

  // The re-skinned mesh follows each joint command at once.
  const TAffineVectorList restVertices = form.Actor1->MeshObjects().Items(0)->VertexList();
  form.HandleMotorCommand(12, 255);
  EXPECT_EQ(Pose(form).BoneRotations[13].x, -std::numbers::pi_v<float> / 2);
  const TAffineVectorList& moved = form.Actor1->MeshObjects().Items(0)->VertexList();
  int differing = 0;
  for (int i = 0; i < moved.Count(); ++i) differing += !SameBits(moved[i], restVertices[i]);
  EXPECT_GT(differing, 0);

  for (const auto& [motor, value, x] :
       {std::tuple{16, 0, -254.0f}, std::tuple{16, 255, 256.0f}, std::tuple{16, 127, 0.0f}}) {
    form.HandleMotorCommand(motor, value);
    EXPECT_EQ(form.Actor1->Position().x, x);
  }
  form.HandleMotorCommand(18, 128);
  EXPECT_EQ(form.Actor1->Position().z, 2);
  EXPECT_EQ(form.Actor1->Position().x, 0);

  // Ignored motors change nothing and raise nothing.
  const TAffineVectorList before = Pose(form).BoneRotations;
  for (int motor : {3, 26, -1}) form.HandleMotorCommand(motor, 0);
  for (int i = 0; i < before.Count(); ++i) EXPECT_TRUE(SameBits(Pose(form).BoneRotations[i], before[i]));
  EXPECT_EQ(OpenErrorBoxes(), QStringList{});
}

// A face motor recomposes the face texture only when its number changes.
TEST_F(FormTest, FaceMotorsRecomposeTheTextureWhenTheNumberChanges) {
  TFormQMTR001 form;
  const TBitmap rest = FaceTexture(form);
  form.HandleMotorCommand(25, 127);  // mouth stays 1
  EXPECT_EQ(form.GetFaceNumber(ffMouthNumber), 1);
  EXPECT_EQ(FaceTexture(form), rest);

  form.HandleMotorCommand(25, 255);
  EXPECT_EQ(form.GetFaceNumber(ffMouthNumber), 5);
  EXPECT_NE(FaceTexture(form), rest);
  EXPECT_EQ(FaceTexture(form), form.FaceComposer().Image1());

  form.HandleMotorCommand(22, 77);
  form.HandleMotorCommand(23, 177);
  form.HandleMotorCommand(24, 47);
  EXPECT_EQ(form.GetFaceNumber(ffPupilShiftX), -6);
  EXPECT_EQ(form.GetFaceNumber(ffPupilShiftY), 10);
  EXPECT_EQ(form.GetFaceNumber(ffEyeNumber), 3);
}

// A missing layer file: the error box names it, the number stays stored, the face keeps its
// picture; a later composition that finds its files updates the face.
TEST_F(FormTest, MissingFaceFileShowsTheErrorAndKeepsTheFace) {
  TFormQMTR001 form;
  const QTemporaryDir copy;
  for (const fs::directory_entry& entry : fs::directory_iterator(FileFolder()))
    if (entry.path().extension() == ".bmp" && entry.path().filename() != "tolvay102z2.bmp")
      fs::copy_file(entry.path(), fs::path(copy.path().toStdString()) / entry.path().filename());
  const TFileFolderScope pictures(copy.path().toStdString());
  const TBitmap rest = FaceTexture(form);

  form.Guarded([&] { form.HandleMotorCommand(25, 160); });  // distance 33: mouth 2
  EXPECT_EQ(OpenErrorBoxes(), QStringList{"Cannot open file \"tolvay102z2.bmp\". No such file or directory."});
  EXPECT_EQ(form.GetFaceNumber(ffMouthNumber), 2);
  EXPECT_EQ(FaceTexture(form), rest);

  form.HandleMotorCommand(25, 255);
  EXPECT_EQ(form.GetFaceNumber(ffMouthNumber), 5);
  EXPECT_NE(FaceTexture(form), rest);
  EXPECT_EQ(OpenErrorBoxes().size(), 1);
}

// --- Viewport ----------------------------------------------------------------------------------------

// Real mouse events on the viewport: press at (100, 100), drag to (110, 100): pitch 0, turn −10;
// on to (110, 90): pitch 10, turn 0. The camera ends where the same two orbit steps take it.
TEST_F(FormTest, DraggingOrbitsTheCamera) {
  TFormQMTR001 form;
  TScene reference;
  TGLDummyCube& target = reference.Objects().AddNewChild<TGLDummyCube>();
  TGLCamera& camera = reference.Objects().AddNewChild<TGLCamera>();
  camera.SetPosition({0, 10, 60});
  camera.SetTargetObject(&target);

  QWidget* viewport = form.SceneViewer1;
  const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(p), viewport->mapToGlobal(QPointF(p)), button, buttons, modifiers);
    QCoreApplication::sendEvent(viewport, &event);
  };
  const auto cameraAt = [&](const TGLCamera& c) { return c.AbsolutePosition(); };

  send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(form.GetLastMouseX(), 100);
  EXPECT_EQ(form.GetLastMouseY(), 100);
  send(QEvent::MouseMove, {110, 100}, Qt::NoButton, Qt::LeftButton);
  camera.OrbitAroundTarget(0, -10);
  EXPECT_TRUE(SameBits(cameraAt(*form.GLCamera1), cameraAt(camera)));
  send(QEvent::MouseMove, {110, 90}, Qt::NoButton, Qt::LeftButton);
  camera.OrbitAroundTarget(10, 0);
  EXPECT_TRUE(SameBits(cameraAt(*form.GLCamera1), cameraAt(camera)));
  EXPECT_EQ(form.GetLastMouseX(), 110);
  EXPECT_EQ(form.GetLastMouseY(), 90);

  // Without button or modifier nothing changes, not even the stored position.
  send(QEvent::MouseButtonRelease, {110, 90}, Qt::LeftButton, Qt::NoButton);
  send(QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(form.GetLastMouseX(), 110);
  EXPECT_TRUE(SameBits(cameraAt(*form.GLCamera1), cameraAt(camera)));
  // Holding Ctrl then orbits by the full distance from the last position.
  send(QEvent::MouseMove, {120, 95}, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
  camera.OrbitAroundTarget(-5, -10);
  EXPECT_TRUE(SameBits(cameraAt(*form.GLCamera1), cameraAt(camera)));
}

TEST_F(FormTest, ShiftStateOfModifiersAndButtons) {
  EXPECT_EQ(ShiftStateOf(Qt::NoModifier, Qt::NoButton), 0);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, Qt::NoButton),
            ssShift | ssAlt | ssCtrl);
  EXPECT_EQ(ShiftStateOf(Qt::NoModifier, Qt::LeftButton | Qt::RightButton | Qt::MiddleButton),
            ssLeft | ssRight | ssMiddle);
  EXPECT_EQ(ShiftStateOf(Qt::KeypadModifier, Qt::BackButton), 0);  // neither counts
  EXPECT_EQ(ShiftStateOf(Qt::NoModifier, Qt::NoButton, true), ssDouble);
}

// The caption shows the rate of the frames drawn since the last tick, with one decimal and the
// locale's separator; no frame gives 0.0.
TEST_F(FormTest, TimerWritesTheFrameRateIntoTheCaption) {
  TFormQMTR001 form;
  form.SceneViewer1->ResetFrameRateMeter();
  form.Timer1Timer();
  EXPECT_EQ(form.windowTitle(), "0.0 FPS");

  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  form.Timer1Timer();
  EXPECT_EQ(form.windowTitle(), "0,0 FPS");
  QLocale::setDefault(QLocale::c());

  ASSERT_TRUE(ShowAndWait(form));
  GrabAfterFrames(form);
  EXPECT_GT(form.SceneViewer1->MeasuredFrameRate(), 0);
  form.Timer1Timer();
  EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d FPS$)").match(form.windowTitle()).hasMatch())
      << form.windowTitle().toStdString();
  EXPECT_EQ(form.SceneViewer1->MeasuredFrameRate(), 0);  // reset
}

TEST_F(FormTest, CadencerStepRequestsARedraw) {
  TFormQMTR001 form;
  const int before = form.Scene1.RedrawRequestCount();
  form.GLCadencer1Progress();
  EXPECT_EQ(form.Scene1.RedrawRequestCount(), before + 1);
  // Inside an update bracket the request waits.
  form.Scene1.BeginUpdate();
  form.GLCadencer1Progress();
  EXPECT_EQ(form.Scene1.RedrawRequestCount(), before + 1);
  form.Scene1.EndUpdate();
  EXPECT_EQ(form.Scene1.RedrawRequestCount(), before + 2);
}

// At the end of an animation other than the home one the actor is sent home smoothly.
TEST_F(FormTest, EndFrameSendsTheActorBackToTheHomeAnimation) {
  TFormQMTR001 form;
  TGLActor& actor = *form.Actor1;
  actor.Reference = aarSkeleton;
  ASSERT_EQ(actor.CurrentAnimationName(), actor.Animations()[0].Name);
  ASSERT_NE(actor.CurrentAnimationName(), "walkhm");
  form.Actor1EndFrameReached();
  ASSERT_NE(actor.PendingAnimation, nullptr);
  EXPECT_EQ(actor.PendingAnimation->Name, "walkhm");

  actor.PendingAnimation = nullptr;
  actor.ApplyAnimation(actor.Animations().AnimationByName("walkhm"), false);
  EXPECT_EQ(actor.CurrentAnimationName(), "walkhm");
  form.Actor1EndFrameReached();
  EXPECT_EQ(actor.PendingAnimation, nullptr);
}

TEST_F(FormTest, FrameChangesShowInLabel3) {
  TFormQMTR001 form;
  form.Actor1->Reference = aarSkeleton;
  form.Actor1->SetCurrentFrame(1);
  EXPECT_EQ(form.Label3->text(), "CurrentFrame = 1");
}

// Two clicks on the check box: first both off, then both on.
TEST_F(FormTest, CheckBoxSwitchesTheSkeletonOverlay) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  form.CheckBox1->click();
  EXPECT_FALSE(form.CheckBox1->isChecked());
  EXPECT_FALSE(form.Actor1->OverlaySkeleton());
  form.CheckBox1->click();
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.Actor1->OverlaySkeleton());
}

// --- Inspection panel ------------------------------------------------------------------------------

TEST_F(FormTest, SpinEditShowsTheBoneAndItsAngles) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  struct TCase {
    const char* text;
    const char *name, *x, *y, *z;
  } const cases[] = {
      {"19", "rt_fr_root", "0.00", "0.00", "1.57"},
      {"2", "down_body", "1.57", "1.57", "0.00"},
      {"-", "human02", "0.00", "0.00", "0.00"},  // not a number: index 0
      {"26", "neck_tt", "-1.57", "0.00", "-1.57"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    form.SpinEdit1->SetText(c.text);
    EXPECT_EQ(form.Label2->text(), c.name);
    EXPECT_EQ(form.Edit2->text(), c.x);
    EXPECT_EQ(form.Edit3->text(), c.y);
    EXPECT_EQ(form.Edit4->text(), c.z);
  }
  // The arrows go through the same handler.
  form.SpinEdit1->SetText("18");
  form.SpinEdit1->stepUp();
  EXPECT_EQ(form.Label2->text(), "rt_fr_root");

  // The locale's decimal separator.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  form.SpinEdit1->SetText("3");
  EXPECT_EQ(form.Edit4->text(), "1,57");
  EXPECT_EQ(OpenErrorBoxes(), QStringList{});
}

// Empty text does nothing; an index outside the bone ids is refused and the texts stay.
TEST_F(FormTest, SpinEditOutsideTheBoneIds) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  form.SpinEdit1->SetText("19");
  form.SpinEdit1->SetText("");
  for (const char* text : {"27", "-1", "2147483647"}) form.SpinEdit1->SetText(text);
  EXPECT_EQ(OpenErrorBoxes(), Sorted({"List index out of bounds (27)", "List index out of bounds (-1)",
                                      "List index out of bounds (2147483647)"}));
  EXPECT_EQ(form.Label2->text(), "rt_fr_root");
  EXPECT_EQ(form.Edit4->text(), "1.57");
}

// All three angles written at once and the figure re-skinned.
TEST_F(FormTest, ButtonWritesTheEditedAngles) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  const TAffineVectorList restVertices = form.Actor1->MeshObjects().Items(0)->VertexList();
  form.SpinEdit1->SetText("13");
  form.Edit2->setText("0");
  form.Edit3->setText(" 0.5 ");
  form.Edit4->setText("-1.25e0");
  form.Button1->click();
  EXPECT_EQ(OpenErrorBoxes(), QStringList{});
  const TAffine3f r = Pose(form).BoneRotations[13];
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0.5f);
  EXPECT_EQ(r.z, -1.25f);
  const TAffineVectorList& moved = form.Actor1->MeshObjects().Items(0)->VertexList();
  int differing = 0;
  for (int i = 0; i < moved.Count(); ++i) differing += !SameBits(moved[i], restVertices[i]);
  EXPECT_GT(differing, 0);

  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  form.Edit3->setText("0,25");
  form.Edit4->setText("-1,25e0");
  form.Button1->click();
  EXPECT_EQ(OpenErrorBoxes(), QStringList{});
  EXPECT_EQ(Pose(form).BoneRotations[13].y, 0.25f);
}

// A text that is not a number, or an index outside the pose: the error box, nothing written.
TEST_F(FormTest, ButtonRefusesBadInput) {
  TFormQMTR001 form(TFormOptions{.Inspect = true});
  form.SpinEdit1->SetText("13");
  const TAffine3f before = Pose(form).BoneRotations[13];
  form.Edit2->setText("1");
  form.Edit3->setText("abc");
  form.Edit4->setText("1");
  form.Button1->click();
  form.Edit3->setText("1");
  form.Edit4->setText("1.5.2");
  form.Button1->click();
  form.Edit4->setText("1,5");  // a comma is no decimal separator in the C locale
  form.Button1->click();
  EXPECT_TRUE(SameBits(Pose(form).BoneRotations[13], before));

  form.Edit4->setText("1");
  form.SpinEdit1->SetText("40");
  form.Button1->click();
  // The index fails twice (the spin edit's change, then the button): one box counts both.
  EXPECT_EQ(OpenErrorBoxes(),
            Sorted({"'abc' is not a valid floating point value.", "'1.5.2' is not a valid floating point value.",
                    "'1,5' is not a valid floating point value.", "List index out of bounds (40) (2 times)"}));
}

// --- Drawing ----------------------------------------------------------------------------------------------

// The window draws blue around the lit figure, with the banner at the top left, and the face
// picture in the head.
TEST_F(FormTest, DrawsTheFigureOnBlueWithTheBanner) {
  TFormQMTR001 form;
  ASSERT_TRUE(ShowAndWait(form));
  const QImage picture = GrabAfterFrames(form);
  ASSERT_EQ(picture.size(), QSize(515, 418));
  const QRgb blue = qRgb(0, 0, 255);
  EXPECT_EQ(picture.pixel(400, 370), blue);  // bottom-right corner of the viewport
  EXPECT_EQ(picture.pixel(5, 370), blue);
  // The banner's picture covers part of its rectangle (1..378 x 2..129).
  int banner = 0;
  for (int y = 2; y < 130; ++y)
    for (int x = 1; x < 379; ++x) banner += picture.pixel(x, y) != blue;
  EXPECT_GT(banner, 378 * 128 / 10);
  // The figure in the middle, below the banner.
  int figure = 0;
  for (int y = 130; y < 377; ++y)
    for (int x = 0; x < 408; ++x) figure += picture.pixel(x, y) != blue;
  EXPECT_GT(figure, 1000);
  // Outside the viewport: the panels, not blue.
  EXPECT_NE(picture.pixel(460, 200), blue);
  EXPECT_NE(picture.pixel(200, 400), blue);
}

// The frames are a native window inside the form, which a plain grab of the form's widgets does
// not see: the window's picture (as --screenshot saves it) is what the X server shows, bit for bit.
TEST_F(FormTest, WindowPictureIsWhatTheScreenShows) {
  TFormQMTR001 form;
  ASSERT_TRUE(ShowAndWait(form));
  const QImage picture = GrabAfterFrames(form);
  ASSERT_EQ(picture.size(), QSize(515, 418));
  EXPECT_EQ(picture.pixel(200, 300), qRgb(0, 0, 255));  // the view's background, not the form's
  QImage screen;
  EXPECT_TRUE(PumpEventsUntil([&] {
    screen = form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return screen == picture;
  }));
  ASSERT_EQ(screen.size(), picture.size());
  int differing = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) differing += screen.pixel(x, y) != picture.pixel(x, y);
  EXPECT_EQ(differing, 0);
}
