// The OpenGL extensions the drawing code uses when the context reports them, with their entry
// points resolved at run time. Code that needs an absent extension skips that path.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string_view>

// Resolves an OpenGL entry point of the current context by name (eglGetProcAddress, Qt's
// QOpenGLContext::getProcAddress, ...); null when unknown.
using TGLProcAddress = void (*)();
using TGLProcResolver = std::function<TGLProcAddress(const char* name)>;

struct TGLExtensions {
  // GL_ARB_multitexture: reported and all four entry points resolved.
  bool ARB_multitexture = false;
  PFNGLACTIVETEXTUREARBPROC ActiveTextureARB = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB = nullptr;
  PFNGLMULTITEXCOORD2FVARBPROC MultiTexCoord2fvARB = nullptr;
  // Texture units usable through the extension (1 without it).
  int MaxTextureUnits = 1;

  // GL_EXT_compiled_vertex_array: reported and both entry points resolved.
  bool EXT_compiled_vertex_array = false;
  PFNGLLOCKARRAYSEXTPROC LockArraysEXT = nullptr;
  PFNGLUNLOCKARRAYSEXTPROC UnlockArraysEXT = nullptr;

  // glGenerateMipmap (OpenGL 3.0 or GL_ARB_framebuffer_object); without it textures keep
  // only their base level.
  PFNGLGENERATEMIPMAPPROC GenerateMipmap = nullptr;
};

// The set detected by the last LoadGLExtensions (nothing available before).
const TGLExtensions& GLExtensions();

// Detects the extensions of the current context and resolves their entry points. Every
// context of the process is expected to come from the same driver.
void LoadGLExtensions(const TGLProcResolver& resolve);

// Replaces the detected set and returns the previous one, so drawing code can be run as if an
// extension were missing.
TGLExtensions ReplaceGLExtensions(const TGLExtensions& extensions);

// True when the space-separated extension list holds the name as a whole word.
bool ExtensionListHas(std::string_view list, std::string_view name);
