// Test modules for the graph and engine tests: one that draws a quad and records the GL state
// it drew in, one that counts frames as a float and an int, one that offers a 1 x 1 texture; and
// the table of the libraries these tests register (opengl, render.opengl and these).
#ifndef ZEL_TEST_RENDER_OPENGL_TEST_MODULES_H
#define ZEL_TEST_RENDER_OPENGL_TEST_MODULES_H

#include <string>
#include <vector>

#include "module/zel_module_list.h"
#include "render_opengl_test.h"
#include "zel_texture/zel_texture.h"

// What a drawing component saw of GL when it drew.
struct sighting {
  std::string who;
  float line_width;
  GLint depth_func;
  GLint texture;
};
extern std::vector<sighting> sightings;

// "test;draw": draws a quad over clip space in the current colour at every pull of render_out.
class test_draw : public zel_module {
 public:
  zel_module_param_render* render_out = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;draw";
    info->out_param_spec = "render_out:render";
    info->component_class = "render";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    loading_done = true;
    render_out = static_cast<zel_module_param_render*>(out.create(ZEL_PARAM_RENDER, "render_out"));
  }
  void output(zel_module_param_abs*) override
  {
    sightings.push_back(sighting{identifier.zero_add(), zel_gl_get_floats(GL_LINE_WIDTH, 1)[0],
                                 zel_gl_get_int(GL_DEPTH_FUNC), zel_gl_get_int(GL_TEXTURE_BINDING_2D)});
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    render_out->set(1, 0);
  }
};

// "test;count": a float and an int output that go 1, 2, 3, ... one step a frame.
class test_count : public zel_module {
 public:
  zel_module_param_float* as_float = nullptr;
  zel_module_param_int* as_int = nullptr;
  int frame = 0;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;count";
    info->out_param_spec = "f:float,i:int";
    info->component_class = "parameters";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    loading_done = true;
    as_float = static_cast<zel_module_param_float*>(out.create(ZEL_PARAM_FLOAT, "f"));
    as_int = static_cast<zel_module_param_int*>(out.create(ZEL_PARAM_INT, "i"));
  }
  void run() override
  {
    frame++;
    as_float->set((float)frame, 0);
    as_int->set(frame, 0);
  }
};

// "test;texture": a 1 x 1 texture, made at its first run.
class test_texture : public zel_module {
 public:
  zel_module_param_texture* out_texture = nullptr;
  zel_texture texture;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;texture";
    info->out_param_spec = "texture:texture";
    info->component_class = "texture";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    loading_done = true;
    out_texture = static_cast<zel_module_param_texture*>(out.create(ZEL_PARAM_TEXTURE, "texture"));
  }
  void run() override
  {
    if (!texture.valid) {
      texture.init_opengl_texture_2d();
      const unsigned char white[4] = {255, 255, 255, 255};
      texture.upload_ram_bitmap_2d((void*)white, 1, 1, false, 4, GL_RGBA, false);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
    }
    out_texture->set(&texture, 0);
  }
};

inline zel_module* test_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new test_draw();
    case 1: return new test_count();
    case 2: return new test_texture();
    default: return nullptr;
  }
}
inline void test_dm(zel_module* m, uint64_t) { delete m; }
inline uint64_t test_nm(zel_engine_environment*) { return 3; }

const zel_module_library test_libraries[] = {
    {"opengl", zel_module_opengl_cm, zel_module_opengl_dm, zel_module_opengl_nm},
    {"render.opengl", zel_module_render_opengl_cm, zel_module_render_opengl_dm, zel_module_render_opengl_nm},
    {"test", test_cm, test_dm, test_nm},
};

#endif
