// The texture selector: hands on the texture of the input nearest to "index" (Snap), or renders
// the two inputs around it into a render target of its own with a small blend program (Linear,
// Sequence), each weighted by a crossfade curve, so that a state can fade between visuals.
//
// Inputs that are not connected stand for the blank texture: one pixel of "clear_color". Every
// operation that touches textures or the program runs on the render thread with the context
// current, declare_params included.
#ifndef ZEL_TEXTURE_SELECTOR_H
#define ZEL_TEXTURE_SELECTOR_H

#include <cstdint>
#include <vector>

#include "module/zel_module_values.h"
#include "sequence/zel_sequence.h"
#include "zel_glsl/zel_glsl.h"
#include "zel_selector.h"
#include "zel_texture/zel_texture.h"

// Binds the texture, gives its 2D image one level, linear filters and edge clamping, and
// releases it again. The active unit's binding and enable are left as they were.
void texture_set_linear_clamp(zel_texture* texture);

struct zel_selector_texture_traits {
  static constexpr int type_id = ZEL_PARAM_TEXTURE;
  static constexpr const char* identifier = "selectors;texture_selector";
  static constexpr const char* component_class = "texture";
  static constexpr const char* group = "texture_x";
  static constexpr const char* prefix = "texture_";
  static constexpr const char* suffix = ":texture";
  static constexpr const char* out_spec = "result:texture";
  static constexpr const char* description_tail = "A variety of blend options\nare available in [options]\n\n";
  // The module writes its blank texture into new inputs right after they are made.
  static void fresh(zel_module_param_texture* p) { p->set(nullptr, 0); }
};

enum { ZEL_TEXTURE_SELECTOR_SNAP = 0, ZEL_TEXTURE_SELECTOR_LINEAR = 1, ZEL_TEXTURE_SELECTOR_SEQUENCE = 2 };

// One crossfade curve: its default, the working copy of its parameter, the sampled table.
struct zel_selector_curve {
  zel_sequence default_sequence;
  zel_sequence working;
  std::vector<float> table;  // 8192 entries once sampled
  int64_t table_index = 0;
  int reverse_setting = 0;
  bool table_stale = true;  // the table does not hold the parameter's curve
  zel_module_param_sequence* sequence = nullptr;
  zel_module_param_int* reverse = nullptr;
  zel_module_param_int* reset = nullptr;

  // Samples the parameter's curve again when it reports an update or the table is stale.
  void refresh();
  float at_index() const { return table.empty() ? 0.0f : table[(size_t)table_index]; }
};

class module_texture_selector : public zel_selector<zel_selector_texture_traits> {
 public:
  typedef zel_selector<zel_selector_texture_traits> base;

  int low = 0;   // L
  int high = 1;  // H
  int low_input = 0;    // the input read for L, -1 for the blank texture
  int high_input = 1;   // the input read for H, -1 for the blank texture
  int snap_choice = -1;  // the input Snap chose last, -1 for the blank texture
  int blend_mode = ZEL_TEXTURE_SELECTOR_LINEAR;
  float a_level = 1.0f;
  float b_level = 0.0f;
  zel_selector_curve main_curve, a_curve, b_curve;

  zel_texture* render_target = nullptr;  // owned
  zel_texture* blank = nullptr;          // owned
  zel_bitmap bitmap;
  unsigned char pixel[4] = {0, 0, 0, 255};
  float applied_clear_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int applied_blend_size = 5;
  zel_glsl program;
  GLint a_tex_location = -1, b_tex_location = -1, a_mix_location = -1, b_mix_location = -1;

  zel_module_param_int* wrap = nullptr;
  zel_module_param_int* blend_type = nullptr;
  zel_module_param_int* blend_size = nullptr;
  zel_module_param_float4* clear_color = nullptr;
  zel_module_param_texture* result = nullptr;

  ~module_texture_selector() override;

  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void run() override;
  void start() override;
  void stop() override;
  void on_delete() override;

  // The A and B levels for a position between low and high.
  void CalculateMixLevels(float position, int low_index, int high_index);
  // The curve's reset button: "ok" puts the default back. True when it did.
  bool ResetSequence(zel_sequence& working, const zel_sequence& fallback, zel_module_param_sequence* sequence_param,
                     zel_module_param_int* reset_param);

  // The render size of a blend_size value (8 << value, the value kept to 0 ... 8).
  static int render_size(int blend_size_value);

 protected:
  const char* options_spec() const override
  {
    return "options:complex{wrap:enum?None_Zero|None_Freeze|Wrap,blend_type:enum?Snap|Linear|Sequence,blend_options:"
           "complex{blend_size:enum?8x8|16x16|32x32|64x64|128x128|256x256|512x512|1024x1024|2048x2048,A_crossfade:"
           "complex{A_sequence:sequence,A_reverse:enum?Off|On,A_reset_seq_to_default:enum?ok?nc=1},B_crossfade:"
           "complex{B_sequence:sequence,B_reverse:enum?Off|On,B_reset_seq_to_default:enum?ok?nc=1},clear_color:"
           "float4?default_controller=controller_col},sequence:sequence,reverse:enum?Off|On,reset_seq_to_default:"
           "enum?ok?nc=1}";
  }

 private:
  void create_options(zel_module_param_list& in);
  void blank_inputs();
  void link_program();
  void delete_program();
  void make_render_target();
  void make_blank();
  void release(zel_texture*& texture);
  void apply_clear_color();
  void apply_blend_size();
  void snap();
  // The texture of input k for drawing: the blank texture for an outer neighbour or an input that
  // is not connected; false when a connected input has no usable texture.
  bool source(int k, zel_texture** texture) const;
  void draw(zel_texture* a, zel_texture* b);
};

#endif
