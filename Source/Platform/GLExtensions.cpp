#include "Platform/GLExtensions.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TGLExtensions& Detected() {
  static TGLExtensions extensions;
  return extensions;
}

template <class F>
F Resolve(const TGLProcResolver& resolve, const char* name) {
  return reinterpret_cast<F>(resolve(name));
}

// The extension names of the current context, space-separated. Compatibility contexts answer
// glGetString(GL_EXTENSIONS); core contexts only list them one by one.
std::string ExtensionList(const TGLProcResolver& resolve) {
  if (const auto* all = glGetString(GL_EXTENSIONS)) return reinterpret_cast<const char*>(all);
  glGetError();  // the GL_INVALID_ENUM of a core context
  std::string list;
  auto getStringi = Resolve<PFNGLGETSTRINGIPROC>(resolve, "glGetStringi");
  if (!getStringi) return list;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    if (const auto* name = getStringi(GL_EXTENSIONS, static_cast<GLuint>(i))) {
      list += reinterpret_cast<const char*>(name);
      list += ' ';
    }
  }
  return list;
}

}  // namespace

const TGLExtensions& GLExtensions() { return Detected(); }

TGLExtensions ReplaceGLExtensions(const TGLExtensions& extensions) {
  TGLExtensions previous = Detected();
  Detected() = extensions;
  return previous;
}

bool ExtensionListHas(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    const bool startsWord = at == 0 || list[at - 1] == ' ';
    const std::size_t end = at + name.size();
    const bool endsWord = end == list.size() || list[end] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

void LoadGLExtensions(const TGLProcResolver& resolve) {
  TGLExtensions found;
  const std::string list = ExtensionList(resolve);

  if (ExtensionListHas(list, "GL_ARB_multitexture")) {
    found.ActiveTextureARB = Resolve<PFNGLACTIVETEXTUREARBPROC>(resolve, "glActiveTextureARB");
    found.ClientActiveTextureARB = Resolve<PFNGLCLIENTACTIVETEXTUREARBPROC>(resolve, "glClientActiveTextureARB");
    found.MultiTexCoord2fvARB = Resolve<PFNGLMULTITEXCOORD2FVARBPROC>(resolve, "glMultiTexCoord2fvARB");
    found.ARB_multitexture = found.ActiveTextureARB && found.ClientActiveTextureARB && found.MultiTexCoord2fvARB;
    if (found.ARB_multitexture) {
      GLint units = 1;
      glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
      found.MaxTextureUnits = units > 1 ? units : 1;
    }
  }
  if (ExtensionListHas(list, "GL_EXT_compiled_vertex_array")) {
    found.LockArraysEXT = Resolve<PFNGLLOCKARRAYSEXTPROC>(resolve, "glLockArraysEXT");
    found.UnlockArraysEXT = Resolve<PFNGLUNLOCKARRAYSEXTPROC>(resolve, "glUnlockArraysEXT");
    found.EXT_compiled_vertex_array = found.LockArraysEXT && found.UnlockArraysEXT;
  }

  // glGenerateMipmap is core from 3.0; older contexts may offer it through the extension.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0;
  if (version) std::from_chars(version, version + std::strlen(version), major);
  if (major >= 3 || ExtensionListHas(list, "GL_ARB_framebuffer_object"))
    found.GenerateMipmap = Resolve<PFNGLGENERATEMIPMAPPROC>(resolve, "glGenerateMipmap");

  if (!found.ARB_multitexture) {
    found.ActiveTextureARB = nullptr;
    found.ClientActiveTextureARB = nullptr;
    found.MultiTexCoord2fvARB = nullptr;
  }
  if (!found.EXT_compiled_vertex_array) {
    found.LockArraysEXT = nullptr;
    found.UnlockArraysEXT = nullptr;
  }
  Detected() = found;
}
