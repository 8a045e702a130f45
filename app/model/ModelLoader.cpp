#include "ModelLoader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/VectorFile.h"
#include "ErrorBar.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "FileFormats/Import/ModelImport.h"
#include "ModelStage.h"
#include "Motors/MotorDispatch.h"
#include "MotorMapFile.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/RegularFile.h"
#include "Skeleton/Skeleton.h"
#include "Platform/Scene.h"
#include "model/CommandBus.h"
#include "view/ModelStage.h"
#include "view/SceneViewerWidget.h"

namespace {

// What a model file, or a file it names, may take at most, as the readers limit it.
const std::uint64_t cMaxFileBytes = TImportContext{}.MaxFileBytes;

bool IsModelFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("smd") || suffix == QLatin1String("glsm") || suffix == QLatin1String("urdf") ||
         suffix == QLatin1String("xacro") || suffix == QLatin1String("gltf") || suffix == QLatin1String("glb") ||
         suffix == QLatin1String("stl") || suffix == QLatin1String("obj") || suffix == QLatin1String("dae") ||
         suffix == QLatin1String("ply");
}

bool IsMapFile(const QString& path) { return QFileInfo(path).suffix().toLower() == QLatin1String("json"); }

// Half the diagonal of the actor's box in its own units; 0 without vertices.
double ObjectRadius(const TGLActor& actor) {
  TAffine3f min, max;
  actor.ComputeExtents(min, max);
  if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z)) return 0;
  return 0.5 * std::hypot(double(max.x) - min.x, double(max.y) - min.y, double(max.z) - min.z);
}

// Reads a picture (PNG, JPEG, TGA, BMP) into `picture`: the file itself, or for a name without
// an extension (or one that is not there) the name with each picture extension in turn. Gives
// the path read, or empty.
QString LoadPicture(const QString& path, TBitmap& picture) {
  QStringList candidates{path};
  for (const char* extension : {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".PNG", ".JPG", ".TGA", ".BMP"})
    candidates << path + QLatin1String(extension);
  for (const QString& candidate : candidates) {
    // Only a regular file within the size limit: a name may lead to a device or a FIFO.
    try {
      picture = DecodePicture(ReadRegularFile(candidate.toStdString(), cMaxFileBytes));
      return candidate;
    } catch (const EFOpenError&) {
    } catch (const EInvalidGraphic&) {}
  }
  return {};
}

// The bar's warning over a model that loaded: fields read as 0, animation bones left out.
QString LoadWarningText(const TSMDReadNotes& notes) {
  QStringList parts;
  const auto firstOf = [&](TSMDReadNotes::TKind kind) -> const TSMDReadNotes::TNote* {
    for (const TSMDReadNotes::TNote& note : notes.Notes)
      if (note.Kind == kind) return &note;
    return nullptr;
  };
  if (const auto* first = firstOf(TSMDReadNotes::snBadNumber))
    parts << QStringLiteral("%1 %2 read as 0 (first at %3:%4)")
                 .arg(notes.BadNumbers)
                 .arg(notes.BadNumbers == 1 ? QStringLiteral("field") : QStringLiteral("fields"))
                 .arg(QString::fromStdString(first->FileName))
                 .arg(first->Line);
  if (const auto* first = firstOf(TSMDReadNotes::snMissingBone))
    parts << QStringLiteral("%1 animation %2 not in the model (first at %3:%4: %5)")
                 .arg(notes.MissingBones)
                 .arg(notes.MissingBones == 1 ? QStringLiteral("bone") : QStringLiteral("bones"))
                 .arg(QString::fromStdString(first->FileName))
                 .arg(first->Line)
                 .arg(QString::fromStdString(first->Message));
  return parts.join(QStringLiteral("; "));
}

// The bar's warning for textures that were not found or not read, as standard error words one.
QString MissingTexturesText(const QStringList& textures, const QList<bool>& unreadable) {
  if (textures.isEmpty()) return {};
  if (textures.size() == 1)
    return QStringLiteral("texture %1 %2; its faces are drawn untextured")
        .arg(textures.first(), unreadable.first() ? QStringLiteral("beside the model could not be read")
                                                  : QStringLiteral("not found beside the model"));
  return QStringLiteral("%1 textures not found or not read, first: %2; their faces are drawn untextured")
      .arg(textures.size())
      .arg(textures.first());
}

// The bar's warning for a robot's meshes that were not found.
QString MissingMeshesText(const QStringList& meshes) {
  if (meshes.isEmpty()) return {};
  const QString advice = QStringLiteral("; look in other folders with --package-path");
  if (meshes.size() == 1) return QStringLiteral("1 mesh not found: %1").arg(meshes.first()) + advice;
  return QStringLiteral("%1 meshes not found, first: %2").arg(meshes.size()).arg(meshes.first()) + advice;
}

}  // namespace

void TViewerActor::ConfigureReader(TVectorFile& reader) {
  TGLActor::ConfigureReader(reader);
  if (auto* smd = dynamic_cast<TGLSMDVectorFile*>(&reader)) {
    smd->Lenient = Lenient;
    smd->Notes = Notes;
  }
}

TModelLoader::TModelLoader(const TParts& parts)
    : FParts(parts),
      FErrorBar(new TErrorBar(parts.View)),
      FWatcher(new QFileSystemWatcher(this)),
      FReloadTimer(new QTimer(this)) {
  FMotorMap = BuiltInMotorMap(parts.Actor.MeshSkeleton());
  parts.Bus.AddValueListener([this](std::int32_t motor, double value, std::int64_t) {
    if (motor >= 0 && motor < cMapMotorCount) FMotorValues[static_cast<std::size_t>(motor)] = value;
  });

  FReloadTimer->setSingleShot(true);
  FReloadTimer->setInterval(cReloadDelayMs);
  connect(FReloadTimer, &QTimer::timeout, this, [this] { ReloadWhenChanged(); });
  connect(FWatcher, &QFileSystemWatcher::fileChanged, FReloadTimer, qOverload<>(&QTimer::start));
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, FReloadTimer, qOverload<>(&QTimer::start));

  auto* open = new QShortcut(QKeySequence::Open, &parts.Window);
  connect(open, &QShortcut::activated, this, [this] { OpenDialog(); });
  parts.Window.setAcceptDrops(true);
  parts.Window.installEventFilter(this);
}

TModelLoader::~TModelLoader() = default;

bool TModelLoader::Open(const TModelFiles& files) {
  ++FLoadsTried;
  // The files asked for are watched even when they fail, so that mending them loads them.
  // Their contents are taken before reading, so a change during the load is not missed.
  FFiles = files;
  FSignature = FilesSignature();
  bool loaded = true;
  const QStringList included = FIncludedFiles;
  try {
    const QStringList textures = FTextureFiles;
    LoadOrThrow(files);
    ++FLoadsDone;
    FErrorBar->Clear();
    if (!FLoadWarning.isEmpty()) FErrorBar->ShowWarning(FLoadWarning);
    if (FTextureFiles != textures) FSignature = FilesSignature();
    if (OnLoaded) OnLoaded();
  } catch (const std::exception& error) {
    const std::string message = LocatedMessage(error);
    std::fprintf(stderr, "tolvay: %s\n", message.c_str());
    FErrorBar->ShowMessage(QString::fromStdString(message));
    loaded = false;
    if (IsBuiltInFigure() && OnFigureNeeded) OnFigureNeeded();
  }
  if (FIncludedFiles != included) FSignature = FilesSignature();
  FLastLoadSucceeded = loaded;
  Watch();
  return loaded;
}

bool TModelLoader::Reload() { return Open(FFiles); }

void TModelLoader::FigureLoaded() {
  if (!IsBuiltInFigure()) return;
  FMotorMap = BuiltInMotorMap(FParts.Actor.MeshSkeleton());
  for (int motor = 0; motor < cMapMotorCount; ++motor)
    if (const auto value = FMotorValues[static_cast<std::size_t>(motor)]) FParts.Bus.Replay(FMotorMap, motor, *value);
  FParts.Scene.NotifyChange();
  if (OnLoaded) OnLoaded();
}

void TModelLoader::LoadOrThrow(const TModelFiles& files) {
  TViewerActor& actor = FParts.Actor;
  const bool newModel = files.Model != FShownModel;
  std::unique_ptr<TGLMaterialLibrary> library;
  std::vector<std::pair<std::string, std::string>> texts;  // name and bytes: the model, then the added files
  QStringList missing, textures, missingMeshes;
  QStringList leftOut;     // the readers' warnings of the trial load
  QList<bool> unreadable;  // per missing texture: the file is there but is no picture we read
  TMotorMap map;
  TSMDReadNotes notes;
  // The model and the added files are read once, into an actor of their own; the window's
  // actor takes what it read over only when everything has been read and checked.
  std::unique_ptr<TViewerActor> read;

  if (files.Model.isEmpty()) {
    // The built-in figure stays; only its map changes.
    if (!FShownModel.isEmpty()) throw Exception("The built-in figure is shown only from start-up");
    map = files.MotorMap.isEmpty() ? BuiltInMotorMap(actor.MeshSkeleton())
                                   : ReadMotorMapFile(files.MotorMap, files.MotorMap, actor.MeshSkeleton());
  } else {
    // Everything is read with relative names taken from the model's folder and named relative
    // to it, so textures are found beside the model and messages stay short.
    const QDir folder = QFileInfo(files.Model).absoluteDir();
    const auto name = [&](const QString& path) { return folder.relativeFilePath(path).toStdString(); };
    for (const QString& path : QStringList{files.Model} + files.Added) {
      MeshFileFormats().RequireReadable(name(path));
      std::vector<std::uint8_t> bytes;
      try {
        bytes = ReadRegularFile(path.toStdString(), cMaxFileBytes);
      } catch (const EFOpenError&) {
        if (!QFileInfo::exists(path)) throw Exception("File not found: \"" + name(path) + "\"");
        throw;
      }
      texts.emplace_back(name(path), std::string(bytes.begin(), bytes.end()));
    }

    // Into an actor apart, so that a failure leaves the model on screen untouched.
    library = std::make_unique<TGLMaterialLibrary>();
    read = std::make_unique<TViewerActor>();
    TViewerActor& trial = *read;
    trial.SetNormalsOrientation(actor.NormalsOrientation());
    trial.Lenient = true;
    trial.SetMaterialLibrary(library.get());
    trial.TolerateMissingTextures = true;
    trial.Notes = &notes;
    TImportContext& context = trial.Import;
    context.Folder = folder.absolutePath().toStdString();
    context.PackagePaths = PackagePaths;
    context.XacroArgs = XacroArgs;
    // A robot's meshes that are not found, each once.
    context.OnMissingMesh = [&missingMeshes](const std::string& mesh) {
      const QString name = QString::fromStdString(mesh);
      if (!missingMeshes.contains(name)) missingMeshes << name;
    };
    // What a character's reader leaves out, for the bar, and on standard error.
    context.OnWarning = [&leftOut](const std::string& message) {
      leftOut << QString::fromStdString(message);
      std::fprintf(stderr, "%s\n", message.c_str());
    };
    // The files a description includes, to be watched with the model.
    // A load that fails still watches what it read, so that mending an included file loads.
    FIncludedFiles.clear();
    context.OnFileRead = [this, &folder](const std::string& path) {
      const QString absolute = QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(path)));
      if (!FIncludedFiles.contains(absolute)) FIncludedFiles << absolute;
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::istringstream stream(texts[i].second);
      if (i == 0)
        trial.LoadModelStream(texts[i].first, stream);
      else
        trial.AddModelStream(texts[i].first, stream);
    }
    // The sinks name this load's lists: none is called after it.
    context = TImportContext{};
    trial.Notes = nullptr;

    // A texture that could not be read leaves an empty picture: its faces draw untextured.
    for (const auto& material : library->Materials) {
      if (QString::fromStdString(material->Name).compare(QLatin1String("null.bmp"), Qt::CaseInsensitive) == 0) continue;
      QString path = folder.absoluteFilePath(QString::fromStdString(material->Name));
      TGLTexture& texture = material->Material.Texture();
      // Pictures other than .bmp (PNG, JPEG, TGA) through the picture decoder, and a name without
      // an extension by the extensions tried in turn.
      if (!texture.Disabled() && texture.Image().Picture().Empty())
        if (const QString found = LoadPicture(path, texture.Image().Picture()); !found.isEmpty()) {
          path = found;
          texture.Image().NotifyChange();
        }
      textures << path;
      if (!texture.Disabled() && texture.Image().Picture().Empty()) {
        texture.SetDisabled(true);
        missing << QString::fromStdString(material->Name);
        unreadable << QFileInfo::exists(path);
      }
    }
    map = files.MotorMap.isEmpty()
              ? ModelMotorMapFor(trial.MeshSkeleton())
              : ReadMotorMapFile(files.MotorMap, QString::fromStdString(name(files.MotorMap)), trial.MeshSkeleton());
    // A user's model rests in its own first frame: motor 127 keeps a bone there.
    if (trial.MeshSkeleton().PoseFrames().Count() > 0)
      MakeRestRelative(map, *trial.MeshSkeleton().PoseFrames()[0]);
    else
      map.RestRelative = true;
    trial.SetMaterialLibrary(nullptr);
  }

  // Everything read: the new model and map take over. The window's actor takes the meshes and
  // the skeleton read, with the library their materials are in.
  if (library) {
    FParts.View.makeCurrent();  // the old library's textures belong to the view's context
    actor.Lenient = true;
    actor.TolerateMissingTextures = true;
    actor.SetMaterialLibrary(library.get());
    FLibrary = std::move(library);
    FParts.View.doneCurrent();
    actor.TakeModelFrom(*read);
    read.reset();  // with the model that was shown before
    actor.AnimationMode = aamNone;
  }
  FMotorMap = std::move(map);
  FShownModel = files.Model;
  FTextureFiles = textures;
  FMissingTextures = missing;
  FMissingMeshes = missingMeshes;
  FLoadWarning = LoadWarningText(notes);
  if (const QString meshes = MissingMeshesText(missingMeshes); !meshes.isEmpty())
    FLoadWarning = FLoadWarning.isEmpty() ? meshes : FLoadWarning + QStringLiteral("; ") + meshes;
  if (const QString pictures = MissingTexturesText(missing, unreadable); !pictures.isEmpty())
    FLoadWarning = FLoadWarning.isEmpty() ? pictures : FLoadWarning + QStringLiteral("; ") + pictures;
  if (const QString suffix = QFileInfo(files.Model).suffix().toLower();
      !leftOut.isEmpty() && (suffix == QLatin1String("gltf") || suffix == QLatin1String("glb"))) {
    QString text = QStringLiteral("left out: ") + leftOut.first();
    if (leftOut.size() > 1) text += QStringLiteral(" (and %1 more on standard error)").arg(leftOut.size() - 1);
    FLoadWarning = FLoadWarning.isEmpty() ? text : FLoadWarning + QStringLiteral("; ") + text;
  }
  FDrawsNothing = !files.Model.isEmpty() && !missingMeshes.isEmpty() && ObjectRadius(actor) <= 0;
  if (FDrawsNothing)
    std::fprintf(stderr, "tolvay: %s: nothing to draw: %s\n", qPrintable(QFileInfo(files.Model).fileName()),
                 qPrintable(MissingMeshesText(missingMeshes)));
  for (const TSMDReadNotes::TNote& note : notes.Notes)
    std::fprintf(stderr, "tolvay: %s:%d: warning: %s\n", note.FileName.c_str(), note.Line, note.Message.c_str());
  for (qsizetype i = 0; i < missing.size(); ++i)
    std::fprintf(stderr, "tolvay: texture %s %s; its faces are drawn untextured\n", qPrintable(missing[i]),
                 unreadable[i] ? "beside the model could not be read" : "not found beside the model");

  // The motor values carry over onto the new model or map.
  for (int motor = 0; motor < cMapMotorCount; ++motor)
    if (const auto value = FMotorValues[static_cast<std::size_t>(motor)]) FParts.Bus.Replay(FMotorMap, motor, *value);
  if (!files.Model.isEmpty() && newModel) FrameCamera();
  FParts.Scene.NotifyChange();
}

void TModelLoader::FrameCamera() {
  TGLActor& actor = FParts.Actor;
  // Models come in any unit: each is scaled to the figure's size, which the lights, the grid
  // and the motors' steps are made for.
  const double radius = ObjectRadius(actor);
  if (radius <= 0 || !std::isfinite(radius)) return;
  const auto scale = static_cast<float>(cFigureRadius / radius);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  actor.SetScale({scale, scale, scale});

  // The model's own lights, floor and start view.
  FParts.Stage.Show();
}

void TModelLoader::Watch() {
  if (!FWatcher->files().isEmpty()) FWatcher->removePaths(FWatcher->files());
  if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
  QStringList files = FFiles.Added;
  files << FFiles.Model << FFiles.MotorMap << FTextureFiles << FIncludedFiles;
  files.removeAll(QString());
  files.removeDuplicates();
  // Folders too: an editor that saves by renaming replaces the file the watcher followed.
  QStringList folders;
  for (const QString& file : files) folders << QFileInfo(file).absolutePath();
  folders.removeDuplicates();
  for (const QString& path : files + folders)
    if (QFileInfo::exists(path)) FWatcher->addPath(path);
}

QByteArray TModelLoader::FilesSignature() const {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  QStringList files = FFiles.Added;
  files << FFiles.Model << FFiles.MotorMap << FTextureFiles << FIncludedFiles;
  for (const QString& path : files) {
    if (path.isEmpty()) continue;
    hash.addData(path.toUtf8());
    // What a model names may be a device or a FIFO: only regular files are read.
    try {
      const TRegularFile file(path.toStdString());
      hash.addData(QByteArrayView("+", 1));
      file.ReadPieces(cMaxFileBytes, [&hash](std::span<const std::uint8_t> piece) {
        hash.addData(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
      });
    } catch (const EFOpenError&) {
      hash.addData(QByteArrayView("-", 1));
    }
  }
  return hash.result();
}

void TModelLoader::ReloadWhenChanged() {
  if (FilesSignature() != FSignature)
    Reload();
  else
    Watch();  // a file replaced by the same content is followed again
}

void TModelLoader::OpenDialog() {
  const QString path = QFileDialog::getOpenFileName(
      &FParts.Window, QStringLiteral("Open a model"), QFileInfo(FFiles.Model).absolutePath(),
      QStringLiteral("Models (*.smd *.glsm *.urdf *.xacro *.gltf *.glb *.stl *.obj *.dae *.ply);;Motor maps (*.json)"));
  if (!path.isEmpty()) OpenDropped({path});
}

void TModelLoader::OpenDropped(const QStringList& paths) {
  // The first model file is the model and further ones are added to it; a .json is the map.
  TModelFiles files = FFiles;
  bool model = false;
  for (const QString& path : paths) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (IsMapFile(path)) {
      files.MotorMap = absolute;
    } else if (IsModelFile(path) && !model) {
      model = true;
      files.Model = absolute;
      files.Added.clear();
      if (!std::any_of(paths.begin(), paths.end(), IsMapFile)) files.MotorMap.clear();  // a map belongs to its model
    } else if (IsModelFile(path)) {
      files.Added << absolute;
    }
  }
  Open(files);
}

bool TModelLoader::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == &FParts.Window && (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile() && (IsModelFile(url.toLocalFile()) || IsMapFile(url.toLocalFile())))
        paths << url.toLocalFile();
    if (paths.isEmpty()) return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop) OpenDropped(paths);
    return true;
  }
  return QObject::eventFilter(watched, event);
}
