// The viewer never changes the process's working directory: the figure's pictures and a
// model's textures are read by path from their folders, and a relative path the user gives
// later still means the folder the program was started in.
#include "AppTest.h"
#include "FormTest.h"
#include "ModelLoader.h"
#include "Unit1.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

TEST(WorkingDirectory, TheFigureAndAModelWithTexturesLoadWithoutChangingIt) {
  TOLVAY_REQUIRE_X_DISPLAY();
  const QString before = QDir::currentPath();
  TFormQMTR001 form(NoChannel);
  EXPECT_EQ(QDir::currentPath(), before);
  EXPECT_FALSE(form.FaceComposer().Image1().Empty()) << "the face pictures were read from the program's folder";

  // A model whose texture lies beside it, named relative to it.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(folder.filePath("skin.bmp")));
  QFile model(folder.filePath("box.smd"));
  ASSERT_TRUE(model.open(QIODevice::WriteOnly));
  model.write("version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n"
              "skin.bmp\n0 0 0 0 0 0 1 0 0\n0 10 0 0 0 0 1 1 0\n0 0 10 0 0 0 1 0 1\nend\n");
  model.close();
  ASSERT_TRUE(form.ModelLoader().Open({folder.filePath("box.smd"), {}, {}}));
  EXPECT_TRUE(form.ModelLoader().MissingTextures().isEmpty())
      << form.ModelLoader().MissingTextures().join(", ").toStdString();
  EXPECT_EQ(QDir::currentPath(), before);
}
