// Reading and writing SMD texts in the tests: real streams through the base mesh's load, add
// and save operations, as the program uses them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "Scene/Actor.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "support/SmdCorpus.h"
#include "support/TestFiles.h"

// An actor whose SMD readers read leniently when asked (the model tool's way).
class TTestActor : public TGLActor {
public:
  bool Lenient = false;

  void ConfigureReader(TVectorFile& reader) override {
    TGLActor::ConfigureReader(reader);
    if (auto* smd = dynamic_cast<TGLSMDVectorFile*>(&reader)) smd->Lenient = Lenient;
  }
};

inline void LoadText(TGLBaseMesh& mesh, const std::string& name, const std::string& text) {
  std::istringstream stream(text);
  mesh.LoadModelStream(name, stream);
}

inline void AddText(TGLBaseMesh& mesh, const std::string& name, const std::string& text) {
  std::istringstream stream(text);
  mesh.AddModelStream(name, stream);
}

inline std::string SaveText(TGLBaseMesh& mesh, const std::string& name = "out.smd") {
  std::ostringstream stream;
  mesh.SaveModelStream(name, stream);
  return stream.str();
}

// The text read straight by the format class into a fresh actor and written again by it
// (without the base mesh's load steps around the read).
inline std::string ReadThenWrite(const std::string& text, bool lenient = false) {
  TTestActor actor;
  TGLSMDVectorFile reader(&actor);
  reader.SourceName = "model.smd";
  reader.Lenient = lenient;
  std::istringstream in(text);
  reader.ReadModel(in);
  std::ostringstream out;
  TGLSMDVectorFile(&actor).WriteModel(out);
  return out.str();
}

// The message of the error the action raises; "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Lines joined with LF.
inline std::string Text(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

inline const std::filesystem::path& AssetsDir() {
  static const std::filesystem::path dir = std::filesystem::path(TOLVAY_SOURCE_DIR) / "assets";
  return dir;
}

inline std::filesystem::path CorpusDir() { return SmdCorpusDir(); }

// The figure's own texts, or a skip when the artwork is not there yet.
#define TOLVAY_REQUIRE_FILE(path)                                                         \
  do {                                                                                    \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << (path).string() << " is missing"; \
  } while (false)
