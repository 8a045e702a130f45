#include "MotorMapFile.h"
#include "ModelLoader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <vector>

#include "Scene/Actor.h"
#include "Platform/RegularFile.h"
#include "ResourceStream.h"
#include "Skeleton/Skeleton.h"

namespace {

[[noreturn]] void Fail(const std::string& fileName, const std::string& what, int line = 0) {
  EMotorMapError error(line > 0 ? what : fileName + ": " + what);
  error.FileName = fileName;
  error.Line = line;
  throw error;
}

TMapValue ValueOf(const QJsonValue& json) {
  TMapValue value;
  if (json.isString()) {
    value.Kind = TMapValue::mvText;
    value.Text = json.toString().toStdString();
  } else if (json.isDouble()) {
    value.Kind = TMapValue::mvNumber;
    value.Number = json.toDouble();
  }
  return value;
}

}  // namespace

TMotorMap ReadMotorMapFile(const QString& path, const QString& name, TSkeleton& skeleton) {
  const std::string fileName = name.toStdString();
  // Only a regular file, read no further than the cap, so a huge file costs nothing and a
  // device or a FIFO neither blocks nor runs on.
  QByteArray text;
  try {
    const TRegularFile file(path.toStdString());
    if (file.Size() > static_cast<std::uint64_t>(cMaxMotorMapBytes))
      Fail(fileName,
           "the motor map is over 1 MiB (" + std::to_string(cMaxMotorMapBytes) + " bytes); a real one is a few kB");
    const std::vector<std::uint8_t> bytes = file.ReadAll(static_cast<std::uint64_t>(cMaxMotorMapBytes));
    text = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  } catch (const EFOpenError& error) {
    Fail(fileName, "cannot read the motor map: " + error.Message());
  }

  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // The parser gives a byte offset; people read lines.
    const int line = static_cast<int>(text.left(parseError.offset).count('\n')) + 1;
    Fail(fileName, parseError.errorString().toStdString(), line);
  }
  const QJsonValue motors = document.object().value(QStringLiteral("motors"));
  if (!document.isObject() || !motors.isArray()) Fail(fileName, "a motor map is an object with a list \"motors\"");

  std::vector<TMapRow> rows;
  const QJsonArray entries = motors.toArray();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (!entries[i].isObject()) Fail(fileName, "entry " + std::to_string(i + 1) + ": not an object");
    const QJsonObject object = entries[i].toObject();
    TMapRow& row = rows.emplace_back();
    for (auto field = object.begin(); field != object.end(); ++field)
      row.push_back({field.key().toStdString(), ValueOf(field.value())});
  }
  return ResolveMotorMap(fileName, rows, skeleton);
}

std::string StarterMotorMapJson(const QString& path, const std::vector<std::string>& packagePaths,
                                const std::map<std::string, std::string>& xacroArgs) {
  TViewerActor model;
  model.Lenient = true;
  model.Import.PackagePaths = packagePaths;
  model.Import.XacroArgs = xacroArgs;
  model.LoadModelFile(path.toStdString());
  const TSkeleton& skeleton = model.MeshSkeleton();
  return MotorMapJson(ModelMotorMapFor(skeleton));
}

std::string BuiltInMotorMapJson() {
  TGLActor figure;
  TResourceStream stream("quodrilsmd", "smdfile");
  figure.LoadModelStream("quodril.smd", stream);
  return MotorMapJson(BuiltInMotorMap(figure.MeshSkeleton()));
}
