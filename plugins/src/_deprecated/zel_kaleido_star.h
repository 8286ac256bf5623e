// The hidden kaleidoscope of older states: a texture mirrored over a disc (or a dome, or a bowl)
// of six rings and sixteen sectors, replayed from a display list that is built again whenever an
// input value changed.
#ifndef ZEL_KALEIDO_STAR_H
#define ZEL_KALEIDO_STAR_H

#include <GL/glew.h>

#include "module/zel_kaleido_disc.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"

class zel_module_kaleido_star : public zel_module {
 public:
  // Gives the display list back to GL (the module is deleted on the render thread).
  ~zel_module_kaleido_star() override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

  zel_module_param_float* hemispheric = nullptr;
  zel_module_param_texture* texture_a = nullptr;
  zel_module_param_render* render_out = nullptr;

  GLuint list = 0;
  bool list_built = false;

 private:
  void emit_disc();
};

#endif
