/*
 * Brings GLEW up once per process and reports which OpenGL features the current context offers. A
 * successful initialisation also lets the state cache learn the depth of GL's matrix stacks, and
 * only then is the flag set that later calls test. The capability functions do not look at that
 * flag: they read GLEW's own variables, which stay zero until glewInit has filled them, so a check
 * made too early reports every item as missing.
 */
#include "zel_gl_init/zel_gl_init.h"

#include <cstdio>

#include "foundation/zel_log.h"
#include "zel_gl_state/zel_gl_state.h"

namespace {
bool g_initialised = false;
}

bool zel_gl_init() {
  if (g_initialised) return true;
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    std::printf("zel_gl_init: glewInit failed: %s\n", reinterpret_cast<const char*>(glewGetErrorString(result)));
    std::fflush(stdout);
    return false;
  }
  // glewInit may leave a GL error behind (an enum it probes on some drivers); nobody should see it.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Has to come after glewInit with the context current, since it asks GL for its limits. A GL
  // maximum of 32 gives a limit of 31 saved matrices.
  zel_gl_state::instance.matrix_stack_limits_query();
  g_initialised = true;
  return true;
}

bool zel_gl_is_initialised() { return g_initialised; }

zel_gl_capabilities zel_gl_capabilities_get() {
  zel_gl_capabilities c;
  // Flag and entry points are tested together, because a driver can announce an extension and
  // still leave a function unresolved.
  c.framebuffer_object = GLEW_EXT_framebuffer_object && glGenFramebuffersEXT && glBindFramebufferEXT &&
                         glFramebufferTexture2DEXT && glFramebufferRenderbufferEXT && glCheckFramebufferStatusEXT &&
                         glGenRenderbuffersEXT && glBindRenderbufferEXT && glRenderbufferStorageEXT &&
                         glDeleteFramebuffersEXT && glDeleteRenderbuffersEXT;
  c.framebuffer_blit = GLEW_EXT_framebuffer_blit && glBlitFramebufferEXT;
  c.framebuffer_multisample = GLEW_EXT_framebuffer_multisample && glRenderbufferStorageMultisampleEXT;
  // Either name of the function is enough, as blend_color_set in the state cache calls whichever
  // is not null.
  c.blend_color = GLEW_EXT_blend_color && (glBlendColor || glBlendColorEXT);
  c.texture_filter_anisotropic = GLEW_EXT_texture_filter_anisotropic;
  c.texture_float = GLEW_ARB_texture_float;
  c.texture_cube_map = GLEW_VERSION_1_3 || GLEW_ARB_texture_cube_map;
  c.generate_mipmap = GLEW_VERSION_1_4 || GLEW_SGIS_generate_mipmap;
  c.vertex_shader = GLEW_ARB_vertex_shader;
  c.fragment_shader = GLEW_ARB_fragment_shader;
  c.gl_2_0 = GLEW_VERSION_2_0;
  return c;
}

bool zel_gl_check_capabilities() {
  const zel_gl_capabilities c = zel_gl_capabilities_get();
  struct item {
    bool present;
    const char* message;
  };
  const item items[] = {
      {c.framebuffer_object, "GLEW_EXT_framebuffer_object missing"},
      {c.framebuffer_blit, "GLEW_EXT_framebuffer_blit missing"},
      {c.framebuffer_multisample, "GLEW_EXT_framebuffer_multisample missing"},
      {c.blend_color, "GLEW_EXT_blend_color missing"},
      {c.texture_filter_anisotropic, "GLEW_EXT_texture_filter_anisotropic missing"},
      {c.texture_float, "GLEW_ARB_texture_float missing"},
      {c.texture_cube_map, "cube-map textures (OpenGL 1.3) missing"},
      {c.generate_mipmap, "GL_GENERATE_MIPMAP (OpenGL 1.4) missing"},
      {c.vertex_shader, "GLEW_ARB_vertex_shader missing"},
      {c.fragment_shader, "GLEW_ARB_fragment_shader missing"},
  };
  bool all = true;
  for (const item& i : items) {
    // Going on after a missing item lets one run report the whole list.
    if (i.present) continue;
    zel_error_report(i.message);
    all = false;
  }
  return all;
}
