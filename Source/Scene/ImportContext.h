// What a model's readers are given besides the bytes of the model: the folder its relative
// names are read from, where packages are looked for, where warnings go and the limits on what
// a file may ask for. Each base mesh holds one (TGLBaseMesh::Import) that its readers use; the
// program sets it before a load. Nothing of it is process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The decoded pictures of one model may take at most this many bytes in all (RGBA8): 512 MiB,
// two pictures of 8192 x 8192 or 32 of 2048 x 2048.
constexpr std::uint64_t cMaxPictureBytesInAll = std::uint64_t{512} << 20;

struct TImportContext {
  // The folder relative names are read from: the model's own name, what it names (textures,
  // meshes, buffers, included files). Empty: the working directory. Messages keep the names as
  // the files give them.
  std::string Folder;
  // Folders searched for package://NAME/... paths (NAME/... below each, or ... below a folder
  // called NAME), in order. Empty: the folders above the URDF file, nearest first.
  std::vector<std::string> PackagePaths;
  // Values of the arguments of robot descriptions with xacro macros (NAME:=VALUE), replacing
  // the defaults their xacro:arg elements give.
  std::map<std::string, std::string> XacroArgs;
  // Called with "FILE:LINE: message" (or "FILE: message") for what a read leaves out while the
  // rest loads (a mesh not found, an unsupported feature). Empty: written to standard error.
  std::function<void(const std::string&)> OnWarning;
  // Called, after the warning, with the name as the file writes it of each mesh file that was
  // not found (once per place that names it). Empty: nothing more.
  std::function<void(const std::string&)> OnMissingMesh;
  // Called with the path of each further file a reader is about to read for a model (the
  // files an xacro description includes), as the reader names it. Empty: nothing.
  std::function<void(const std::string&)> OnFileRead;
  // Model files may be at most this large (the bytes of the file itself, not of what it names).
  std::uint64_t MaxFileBytes = std::uint64_t{1} << 30;
  // The decoded pictures of one model may take at most this many bytes in all; a picture past
  // it is refused from its header, before it is decoded.
  std::uint64_t MaxPictureBytes = cMaxPictureBytesInAll;

  // The name to open `name` by: an absolute name, or any name while Folder is empty, as it is;
  // a relative one below Folder.
  std::string Resolve(const std::string& name) const;
  // Passes a warning to OnWarning, or writes it to standard error.
  void Warn(const std::string& message) const;
};
