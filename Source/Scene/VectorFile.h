// Mesh file formats: the base of every model reader/writer (TVectorFile) and the process-wide
// registry that picks one by a name's extension.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "Scene/MeshNormalsOrientation.h"
#include "Platform/FileStream.h"
#include "Platform/PersistentClasses.h"

class TGLBaseMesh;
class TVectorFile;

// A reader/writer class: makes one instance working for an owner. Each class has exactly one
// TVectorFileClass (VectorFileClassOf<T>()), so classes compare by address.
struct TVectorFileClass {
  std::unique_ptr<TVectorFile> (*Create)(TComponent* owner);
};

template <class T>
const TVectorFileClass* VectorFileClassOf() {
  static const TVectorFileClass vectorFileClass{
      [](TComponent* owner) -> std::unique_ptr<TVectorFile> { return std::make_unique<T>(owner); }};
  return &vectorFileClass;
}

// Base of every model reader/writer. One instance lives for one load, add or save call.
class TVectorFile : public TDataFile {
  TOLVAY_PERSISTENT_CLASS(TVectorFile)

public:
  // The owner must be a TGLBaseMesh ("Assertion failure" otherwise); it is not owned.
  explicit TVectorFile(TComponent* owner);

  TGLBaseMesh* OwnerMesh() const { return ownerMesh_; }

  // Copied from the base mesh before use; the registered formats do not read it.
  TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }
  virtual void SetNormalsOrientation(TMeshNormalsOrientation orientation) { normalsOrientation_ = orientation; }

  // Reads the model from the stream's current position into OwnerMesh.
  virtual void ReadModel(std::istream& stream) = 0;
  // Writes OwnerMesh's model; the base fails with the assertion
  // "Export for <class> to <stream class> not available.".
  virtual void WriteModel(std::ostream& stream);
  // Raises when OwnerMesh holds what WriteModel cannot write; a save calls it before it
  // creates the file. The base accepts everything.
  virtual void CheckWritable() const {}

  // The data-file entries lead to ReadModel and WriteModel.
  void LoadFromStream(std::istream& stream) final { ReadModel(stream); }
  void SaveToStream(std::ostream& stream) final { WriteModel(stream); }

private:
  TGLBaseMesh* ownerMesh_;
  TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
};

// One registered format.
struct TVectorFileFormat {
  const TVectorFileClass* ReaderClass = nullptr;
  std::string FileExtension;      // without the dot, lower case
  std::string FormatDescription;  // human-readable
  int DescriptionResourceId = 0;  // always 0 here
};

// The registered formats in registration order; records are only ever appended.
class TVectorFileFormatsList {
public:
  int Count() const { return static_cast<int>(formats_.size()); }
  // Index not checked; callers stay below Count().
  const TVectorFileFormat& Items(int index) const { return *formats_[static_cast<size_t>(index)]; }

  // Appends a record whose extension is lower-cased; duplicates are allowed (the later one wins).
  void AddFormat(std::string_view extension, std::string_view description, int descriptionResourceId,
                 const TVectorFileClass* readerClass);
  // The class of the last registered format whose extension equals the lower-cased one, or none.
  const TVectorFileClass* FindByExtension(std::string_view extension) const;
  // The class for the name's extension (after the last "." behind the last "\", "/" or ":");
  // EInvalidVectorFile "Unknown file extension (%s), maybe you forgot to add the support unit to
  // your uses? (GLFile%s?)" when none is registered.
  const TVectorFileClass* FindByFileName(std::string_view fileName) const;
  // The extensions read, as users are told: ".dae, .glb, ..." in alphabetical order, each once.
  std::string ReadableExtensions() const;
  // For programs to tell users, before reading: EInvalidVectorFile "FILE: not a model file
  // this program reads (it reads .dae, .glb, ...)" when no format has the name's extension.
  void RequireReadable(std::string_view fileName) const;

private:
  std::vector<std::unique_ptr<TVectorFileFormat>> formats_;
};

// The one registry, created on first use and freed at process exit. The formats of the
// TolvayFormats library register themselves while the program initialises (that library is
// linked whole, so no registration is dropped).
TVectorFileFormatsList& MeshFileFormats();

// AddFormat on MeshFileFormats with description resource id 0.
void RegisterMeshFileFormat(std::string_view extension, std::string_view description,
                            const TVectorFileClass* readerClass);
template <class T>
void RegisterMeshFileFormat(std::string_view extension, std::string_view description) {
  RegisterMeshFileFormat(extension, description, VectorFileClassOf<T>());
}

// The extension of a name as FindByFileName takes it, without the dot, letter case kept.
std::string ExtractFileExtension(std::string_view fileName);
