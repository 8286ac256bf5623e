// The shader module: draws the chain connected to render_in through a GLSL program whose uniforms
// and attributes are inputs of the component. The program comes from a shader file (index 1 and
// up) or, for the generic loader (index 0), from a built-in per-vertex lighting program.
#ifndef ZEL_RENDER_GLSL_MODULE_H
#define ZEL_RENDER_GLSL_MODULE_H

#include <cstdint>

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_glsl/zel_glsl.h"

extern const char* const zel_glsl_loader_vertex_program;
extern const char* const zel_glsl_loader_fragment_program;

class zel_module_glsl : public zel_module {
 public:
  zel_module_param_render* render_in = nullptr;
  zel_module_param_string* vertex_program = nullptr;
  zel_module_param_string* fragment_program = nullptr;
  zel_module_param_render* render_out = nullptr;
  zel_glsl program;
  uint64_t index = 0;

  explicit zel_module_glsl(uint64_t module_index) : index(module_index) {}

  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  bool init() override;
  bool activate_offscreen() override;
  void deactivate_offscreen() override;
  void run() override;
};

#endif
