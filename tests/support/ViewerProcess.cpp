/*
 * Runs the viewer as a child process and polls it from outside through its output, its windows and
 * screenshots. The waits go through WaitUntil, and those on output also pump the process with
 * waitForReadyRead, as no event loop runs. FindWindow stores the main window, which the captions,
 * error boxes and screenshots then refer to; Shot looks for it itself when it is not yet known.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "support/ViewerProcess.h"
#include "support/WaitUntil.h"

#include <sstream>

namespace {

// QRgb is 0xAARRGGBB, and an RGB32 image reports its pixels with alpha 0xff, so this compares
// equal to pure blue.
constexpr QRgb Blue = 0xff0000ff;

}

QImage Screenshot(Window window) {
  QProcess import;
  import.start("import", {"-window", QString::number(window), "png:-"});
  if (!import.waitForFinished(60000) || import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
    return {};
  return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

TViewerProcess::TViewerProcess(const QStringList& arguments, const TViewerStart& start) {
  // These settings take effect when the process starts, so they come before start().
  if (start.InChild) FProcess.setChildProcessModifier(start.InChild);
  if (!start.Folder.isEmpty()) FProcess.setWorkingDirectory(start.Folder);
  if (start.ForwardOutput) FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  FProcess.start(start.Program, arguments);
  FProcess.waitForStarted(60000);
}

TViewerProcess::~TViewerProcess() {
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.terminate();
    if (!FProcess.waitForFinished(30000)) FProcess.kill();
    FProcess.waitForFinished(30000);
  }
}

std::string TViewerProcess::Output() {
  // Reading drains the process's buffer, so the text is gathered in a member and each call returns
  // everything since the start.
  FOutput += FProcess.readAllStandardOutput().toStdString();
  return FOutput;
}

std::string TViewerProcess::Errors() {
  FErrors += FProcess.readAllStandardError().toStdString();
  return FErrors;
}

bool TViewerProcess::WaitForText(const std::function<std::string()>& text, const std::string& wanted) {
  const auto holds = [&] { return text().find(wanted) != std::string::npos; };
  WaitUntil([&] {
    FProcess.waitForReadyRead(20);
    return holds() || FProcess.state() == QProcess::NotRunning;
  });
  // Asked again because the wait also ends when the viewer does; this reads what it wrote just
  // before ending.
  return holds();
}

bool TViewerProcess::WaitForOutput(const std::string& text) {
  return WaitForText([this] { return Output(); }, text);
}

bool TViewerProcess::WaitForErrors(const std::string& text) {
  return WaitForText([this] { return Errors(); }, text);
}

std::string TViewerProcess::WaitForMatch(const std::string& pattern) {
  const QRegularExpression expression(QString::fromStdString(pattern), QRegularExpression::MultilineOption);
  std::string captured;
  WaitUntil([&] {
    FProcess.waitForReadyRead(20);
    const QRegularExpressionMatch match = expression.match(QString::fromStdString(Output()));
    // The result is group 1, so the pattern needs a capturing group.
    if (match.hasMatch()) captured = match.captured(1).toStdString();
    return match.hasMatch() || FProcess.state() == QProcess::NotRunning;
  });
  return captured;
}

std::map<int, long long> TViewerProcess::Probes() {
  std::map<int, long long> probes;
  std::istringstream lines(Output());
  std::string word;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int value = 0;
    long long time = 0, count = 0;
    // A line "probe 7 1200 3" stores 3 under 7. Other lines are skipped, and a repeated value
    // keeps its latest count.
    if (fields >> word && word == "probe" && fields >> value >> time >> count) probes[value] = count;
  }
  return probes;
}

bool TViewerProcess::WaitForProbe(int value) {
  return WaitUntil([&] {
    FProcess.waitForReadyRead(20);
    return Probes().contains(value);
  });
}

bool TViewerProcess::FindWindow() {
  return WaitUntil([&] {
    const std::vector<Window> windows = FX.WindowsOf(Pid(), "TFormQMTR001");
    // With no match or several, FWindow stays as it was and the search goes on.
    if (windows.size() == 1) FWindow = windows.front();
    return windows.size() == 1;
  });
}

std::vector<Window> TViewerProcess::ErrorBoxes() const {
  std::vector<Window> boxes;
  for (Window window : FX.WindowsOf(Pid()))
    if (FX.TransientFor(window) == FWindow) boxes.push_back(window);
  return boxes;
}

void TViewerProcess::MoveAway(Window box) {
  FBoxesAway = true;
  FX.Move(box, 900, 700);
}

QImage TViewerProcess::Shot() {
  if (FWindow == 0 && !FindWindow()) return {};
  if (FBoxesAway)
    for (Window box : ErrorBoxes()) FX.Move(box, 900, 700);
  return Screenshot(FWindow);
}

QImage TViewerProcess::ShotWhen(const std::function<bool(const QImage&)>& done) {
  QImage picture;
  // A timeout fails the test without ending it, and the caller gets the last picture taken, which
  // may be null.
  EXPECT_TRUE(WaitUntil([&] {
    picture = Shot();
    return !picture.isNull() && done(picture);
  })) << "no screenshot of the viewer showed what the test waited for";
  return picture;
}

QImage TViewerProcess::SettledShot() {
  QImage previous;
  return ShotWhen([&](const QImage& picture) {
    // The size is checked first, so that pixel (400, 370) lies inside the picture. previous starts
    // as a null image, so at least two shots are needed.
    const bool settled = picture.size() == QSize(515, 418) && picture.pixel(400, 370) == Blue && picture == previous;
    previous = picture;
    return settled;
  });
}

QImage TViewerProcess::WaitForFrameRateAndShot() {
  EXPECT_TRUE(FindWindow()) << "the viewer shows no window";
  const QRegularExpression frameRate(R"(^(\d+\.\d) FPS$)");
  EXPECT_TRUE(WaitUntil([&] {
    const QRegularExpressionMatch match = frameRate.match(QString::fromStdString(Caption()));
    // "59.9 FPS" is accepted, while "0.0 FPS" keeps the wait going.
    return match.hasMatch() && match.captured(1).toDouble() > 0;
  })) << "caption: "
      << Caption();
  return SettledShot();
}
