/*
 * Uploads a module's bitmap as a GL texture, or passes an incoming texture on with a further
 * transform or other sampling settings. declare_params creates the inputs and outputs, then run
 * reads the input and publishes a zel_texture pointer. Pixels are uploaded only by bitmap2texture:
 * on a new bitmap timestamp, when a refused upload is due again, or at start. The transform
 * modules publish an object of their own that borrows the input's GL texture, after checking the
 * transform chain for loops. tex_parameters and the dummy publish the input's own pointer.
 */
#include "zel_texture_modifiers.h"

#include <GL/glew.h>

#include "zel_texture/zel_texture_charge.h"
#include "zel_texture_common.h"

using namespace zel_texture_lib;

// ---------------------------------------------------------------------------------------------
// bitmap2texture

module_texture_load_bitmap2texture::~module_texture_load_bitmap2texture()
{
  // on_delete clears the pointer after its own delete, so this frees the texture only when
  // on_delete has not run.
  delete output_texture;
}

void module_texture_load_bitmap2texture::module_info(zel_module_info* info)
{
  info->identifier = "texture;loaders;bitmap2texture";
  info->component_class = "texture";
  info->in_param_spec = "bitmap:bitmap,mipmaps:enum?yes|no";
  info->out_param_spec = "texture:texture";
}

void module_texture_load_bitmap2texture::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  bitmap_in = create<ZEL_PARAM_BITMAP>(in, "bitmap");
  mipmaps = create<ZEL_PARAM_INT>(in, "mipmaps");
  if (mipmaps) mipmaps->set(0, 0);  // yes
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture");
  // The object is kept when the params are declared again, so a pointer already published stays
  // good. Clearing uploaded_timestamp below lets the next run upload the current picture again.
  if (!output_texture) output_texture = new zel_texture();
  output_texture->init_opengl_texture_2d();
  uploaded_timestamp = 0;
  loading_done = true;
}

// Option 0 of the enum is "yes".
bool module_texture_load_bitmap2texture::use_mipmaps() const { return int_input(mipmaps) == 0; }

void module_texture_load_bitmap2texture::run()
{
  if (!bitmap_in || !bitmap_in->valid || !bitmap_in->value_current) {
    bitmap = nullptr;
    withdraw(texture_out);
    return;
  }
  bitmap = &bitmap_in->value_current[0];
  // A picture that is not valid yet leaves the output as it was; only a missing input withdraws
  // it.
  if (!bitmap->valid) return;
  // A picture the state's memory refused is uploaded once the state has room for it.
  if (bitmap->timestamp == uploaded_timestamp && !output_texture->gl_share.retry_due()) return;
  // Recorded before the upload, so a refused picture is not tried again every frame. If the upload
  // for timestamp 7 is refused, later runs find 7 equal to 7 and return until retry_due says
  // otherwise or a new timestamp arrives.
  uploaded_timestamp = bitmap->timestamp;
  if (!upload()) return;
  publish(texture_out, output_texture);
}

bool module_texture_load_bitmap2texture::upload()
{
  // The upload is handed over as a callback, so that zel_charged_upload can refuse it for lack of
  // memory. The mipmaps input is read inside it, so a change of that option takes effect with the
  // next upload, not by itself.
  return zel_charged_upload(*this, *output_texture,
                            [&] { output_texture->upload_ram_bitmap_2d(bitmap, use_mipmaps(), true); });
}

// Uploads without comparing timestamps. stop unloads the texture but leaves uploaded_timestamp
// alone, so run by itself would take the same picture for one already uploaded and skip it.
void module_texture_load_bitmap2texture::start()
{
  if (!output_texture) return;
  output_texture->init_opengl_texture_2d();
  if (!bitmap_in || !bitmap_in->valid) {
    bitmap = nullptr;
    return;
  }
  if (!bitmap_in->value_current) return;
  bitmap = &bitmap_in->value_current[0];
  // A record that is not valid may point at pixels its producer no longer holds.
  if (!bitmap->valid) return;
  if (!upload()) return;
  publish(texture_out, output_texture);
}

void module_texture_load_bitmap2texture::stop()
{
  // Only the contents go; the object stays for start to fill again and for consumers that hold its
  // pointer.
  if (output_texture) output_texture->unload();
}

void module_texture_load_bitmap2texture::on_delete()
{
  if (!output_texture) return;
  output_texture->unload();
  delete output_texture;
  output_texture = nullptr;
}

// ---------------------------------------------------------------------------------------------
// translate, scale, rotate

zel_texture_transform_module::~zel_texture_transform_module() { release_own_texture(); }

// own_texture only borrows the input's GL texture: its name is cleared first so that destroying
// the object leaves the GL texture to its owner. The embedded transform is not the texture's.
void zel_texture_transform_module::release_own_texture()
{
  if (!own_texture) return;
  own_texture->texture_info->gl_name = 0;
  own_texture->texture_info->gl_target = 0;
  // embedded_ points at a member of the derived class, so deleting own_texture must not delete it
  // too. When this runs from the destructor that member has already been destroyed: its address
  // may be compared here, but it must not be accessed.
  if (own_texture->transform_obj == embedded_) {
    own_texture->transform_obj = nullptr;
    own_texture->owns_transform = 0;
  }
  delete own_texture;
  own_texture = nullptr;
}

void zel_texture_transform_module::on_delete() { release_own_texture(); }

void zel_texture_transform_module::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  texture_in = create<ZEL_PARAM_TEXTURE>(in, "texture_in");
  declare_operation(in);
  texture_out = create<ZEL_PARAM_TEXTURE>(out, out_name_);
  if (!own_texture) own_texture = new zel_texture();
  loading_done = true;
}

// A null first gives false. The step limit also ends a loop that never passes through embedded_: a
// chain of 4096 other transforms is accepted, and the 4097th makes the result true.
bool zel_texture_transform_module::chain_reaches_embedded(zel_transform_obj* first) const
{
  int steps = 0;
  for (zel_transform_obj* t = first; t; t = t->previous_transform) {
    if (t == embedded_ || ++steps > max_chain) return true;
  }
  return false;
}

void zel_texture_transform_module::run()
{
  bool usable = false;
  zel_texture* input = texture_input(texture_in, &usable);
  if (!usable || !input || !own_texture) {
    withdraw(texture_out);
    return;
  }
  // The graph allows cycles: a chain that already holds this module's transform would make
  // drawing recurse without end, so the output is not valid while such a loop stands.
  if (input == own_texture || chain_reaches_embedded(input->transform_obj)) {
    // With translate feeding scale and scale feeding translate, scale's chain leads back to
    // translate's transform, so translate stops here. Returning before previous_transform is
    // written keeps the loop from being linked.
    withdraw(texture_out);
    return;
  }
  // The texture info is copied by value in each run: a GL name replaced upstream is picked up, and
  // release_own_texture can clear the copy without touching the input's record.
  own_texture->valid = input->valid;
  *own_texture->texture_info = *input->texture_info;
  // The link is stored in this module's transform and the input's chain is not changed, so other
  // consumers of the same input do not get this operation. A null input transform makes this one
  // the end of the chain.
  embedded_->previous_transform = input->transform_obj;
  store_operation();
  // True until embedded_ has been installed, normally in the first run only. A transform the
  // texture already had is deleted if it owned it, and owns_transform is then 0 because embedded_
  // is not a heap object.
  if (own_texture->transform_obj != embedded_) {
    if (own_texture->transform_obj && own_texture->owns_transform) delete own_texture->transform_obj;
    own_texture->transform_obj = embedded_;
    own_texture->owns_transform = 0;
  }
  publish(texture_out, own_texture);
}

void module_texture_translate::module_info(zel_module_info* info)
{
  info->identifier = "texture;modifiers;translate";
  info->component_class = "texture";
  info->in_param_spec = "translation_vector:float3,texture_in:texture";
  info->out_param_spec = "texture_translate_out:texture";
}

void module_texture_translate::declare_operation(zel_module_param_list& in)
{
  translation_vector = create<ZEL_PARAM_FLOAT3>(in, "translation_vector");
  set_default(translation_vector, {0.0f, 0.0f, 0.0f});
}

void module_texture_translate::store_operation()
{
  transform_.x = vector_input(translation_vector, 0);
  transform_.y = vector_input(translation_vector, 1);
  transform_.z = vector_input(translation_vector, 2);
}

void module_texture_scale::module_info(zel_module_info* info)
{
  info->identifier = "texture;modifiers;scale";
  info->component_class = "texture";
  info->in_param_spec = "scale_vector:float3,texture_in:texture";
  info->out_param_spec = "texture_scale_out:texture";
}

void module_texture_scale::declare_operation(zel_module_param_list& in)
{
  scale_vector = create<ZEL_PARAM_FLOAT3>(in, "scale_vector");
  // One on each axis leaves the coordinates unchanged; zeros, as used for translate, would
  // collapse them to a point.
  set_default(scale_vector, {1.0f, 1.0f, 1.0f});
}

void module_texture_scale::store_operation()
{
  transform_.x = vector_input(scale_vector, 0);
  transform_.y = vector_input(scale_vector, 1);
  transform_.z = vector_input(scale_vector, 2);
}

void module_texture_rotate::module_info(zel_module_info* info)
{
  info->identifier = "texture;modifiers;rotate";
  info->component_class = "texture";
  info->in_param_spec = "texture_in:texture,rotation_angle:float,rotation_axis:float3";
  info->out_param_spec = "texture_rotate_out:texture";
}

void module_texture_rotate::declare_operation(zel_module_param_list& in)
{
  rotation_axis = create<ZEL_PARAM_FLOAT3>(in, "rotation_axis");
  set_default(rotation_axis, {0.0f, 0.0f, 1.0f});
  rotation_angle = create<ZEL_PARAM_FLOAT>(in, "rotation_angle");
  set_default(rotation_angle, {0.0f});
}

// rotation_angle counts turns.
void module_texture_rotate::store_operation()
{
  // The angle is stored in degrees: 0.25 turns give 90. Whole turns are not removed, so 1.5 gives
  // 540.
  transform_.angle = 360.0f * float_input(rotation_angle);
  transform_.x = vector_input(rotation_axis, 0);
  transform_.y = vector_input(rotation_axis, 1);
  transform_.z = vector_input(rotation_axis, 2);
}

// ---------------------------------------------------------------------------------------------
// tex_parameters

namespace {

// The tables are indexed by the option number, so their order must match the enum lists in
// module_info. Option 5 of min_filter, linear_mipmap_linear, picks GL_LINEAR_MIPMAP_LINEAR.
const GLint min_filters[] = {GL_NEAREST,
                             GL_LINEAR,
                             GL_NEAREST_MIPMAP_NEAREST,
                             GL_LINEAR_MIPMAP_NEAREST,
                             GL_NEAREST_MIPMAP_LINEAR,
                             GL_LINEAR_MIPMAP_LINEAR};
// OpenGL accepts just these two for magnification, as mipmaps play no part in it.
const GLint mag_filters[] = {GL_NEAREST, GL_LINEAR};
const GLint wraps[] = {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};

// Sets pname from the option's table entry; an option outside the table leaves the setting.
template <size_t n>
void set_from_table(GLenum target, GLenum pname, const GLint (&table)[n], int option)
{
  // n comes from the table itself, so a longer table needs no change here. For mag_filters n is 2,
  // and option 2 is ignored instead of reading past the end.
  if (option < 0 || (size_t)option >= n) return;
  glTexParameteri(target, pname, table[option]);
}

}  // namespace

void module_texture_parameter::module_info(zel_module_info* info)
{
  info->identifier = "texture;modifiers;tex_parameters";
  info->component_class = "texture";
  info->in_param_spec =
      "texture_in:texture,parameters:complex{wrap_s:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,"
      "wrap_t:enum?repeat|clamp|clamp_to_edge|clamp_to_border|mirrored_repeat,border_color:float4,anisotropic_"
      "filtering:enum?no|yes,min_filter:enum?nearest|linear|nearest_mipmap_nearest|linear_mipmap_nearest|nearest_"
      "mipmap_linear|linear_mipmap_linear,mag_filter:enum?nearest|linear}";
  info->out_param_spec = "texture_rotate_out:texture";
}

void module_texture_parameter::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  texture_in = create<ZEL_PARAM_TEXTURE>(in, "texture_in");
  wrap_s = create<ZEL_PARAM_INT>(in, "wrap_s");
  wrap_t = create<ZEL_PARAM_INT>(in, "wrap_t");
  min_filter = create<ZEL_PARAM_INT>(in, "min_filter");
  mag_filter = create<ZEL_PARAM_INT>(in, "mag_filter");
  anisotropic_filtering = create<ZEL_PARAM_INT>(in, "anisotropic_filtering");
  border_color = create<ZEL_PARAM_FLOAT4>(in, "border_color");
  set_default(border_color, {0.0f, 0.0f, 0.0f, 0.0f});
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture_rotate_out");
  loading_done = true;
}

// The texture must be bound by the caller, since glTexParameter acts on whatever is bound to the
// target. The settings are stored in the GL texture object and therefore last beyond this frame.
void module_texture_parameter::apply(zel_texture* texture)
{
  const GLenum target = texture->texture_info->gl_target;
  if (GLEW_EXT_texture_filter_anisotropic) {
    GLfloat maximum = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    // A value of 1 turns anisotropic filtering off; otherwise the driver's maximum is used.
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, int_input(anisotropic_filtering) != 0 ? maximum : 1.0f);
  }
  set_from_table(target, GL_TEXTURE_MIN_FILTER, min_filters, int_input(min_filter));
  set_from_table(target, GL_TEXTURE_MAG_FILTER, mag_filters, int_input(mag_filter));
  const GLfloat border[4] = {vector_input(border_color, 0), vector_input(border_color, 1),
                             vector_input(border_color, 2), vector_input(border_color, 3)};
  glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
  set_from_table(target, GL_TEXTURE_WRAP_S, wraps, int_input(wrap_s));
  set_from_table(target, GL_TEXTURE_WRAP_T, wraps, int_input(wrap_t));
}

void module_texture_parameter::run()
{
  if (!texture_in || !texture_in->valid) {
    input = nullptr;
    withdraw(texture_out);
    return;
  }
  if (!texture_in->value_current) {
    withdraw(texture_out);
    return;
  }
  input = texture_in->value_current[0];
  // Settings wait while the texture cannot be bound: the calls would change whatever is bound.
  if (param_updates != 0 && input && input->bind()) {
    apply(input);
    input->_bind();
    // Counts down only after the settings were applied, so a failed bind leaves them pending for
    // the next run. A count of 2 applies them in two runs; a negative count applies them once and
    // becomes 0.
    param_updates = param_updates > 0 ? param_updates - 1 : 0;
  }
  // Published whether or not the settings could be applied in this run.
  publish(texture_out, input);
}

// After an engine start the settings are applied again.
void module_texture_parameter::start() { param_updates++; }

// ---------------------------------------------------------------------------------------------
// dummy

void module_texture_dummy::module_info(zel_module_info* info)
{
  info->identifier = "texture;dummies;texture_dummy||dummies;texture_dummy";
  info->component_class = "texture";
  info->in_param_spec = "texture_in:texture";
  info->out_param_spec = "texture_out:texture";
}

void module_texture_dummy::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  texture_in = create<ZEL_PARAM_TEXTURE>(in, "texture_in");
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture_out");
  loading_done = true;
}

void module_texture_dummy::run()
{
  bool usable = false;
  zel_texture* texture = texture_input(texture_in, &usable);
  // An input that is not usable leaves the output as the last run set it.
  if (usable) publish(texture_out, texture);
}
