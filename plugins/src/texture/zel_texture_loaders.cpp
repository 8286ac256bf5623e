/*
 * Loads PNG and JPEG pictures on a worker thread and offers them as a bitmap and, once the texture
 * output is asked for, as an OpenGL texture. run notices a new name and calls start_load, the
 * thread runs the decode of the concrete class, and a later run joins it in take_result and
 * publishes the bitmap. Until that join, result, decode_share and the job_ fields belong to the
 * worker, and worker_state tells run when it is done. The bitmap's timestamp, compared with
 * uploaded_timestamp, decides whether output has to upload. Memory is reserved in decode_share
 * while decoding and passes to budget_share for the picture that is kept.
 */
#include "zel_texture_loaders.h"

#include <GL/glew.h>

#include <cstdlib>
#include <new>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_log.h"
#include "foundation/zel_text.h"
#include "glpng/glpng.h"
#include "jpeg/zel_jpeg.h"
#include "zel_texture/zel_texture_charge.h"
#include "zel_texture_common.h"

using namespace zel_texture_lib;

namespace {

const char* const png_refused = "module||ERROR! This is not a PNG image file!";
const char* const jpg_refused = "module||ERROR! This is not a JPG image file!";

// Timestamps only need to change; wrapping is fine, overflow is not.
int32_t next_timestamp(int32_t t) { return (int32_t)((uint32_t)t + 1u); }

// An empty name never has the suffix, so clearing the input after a load counts as a refused name
// and run puts the old one back.
bool has_suffix(const zel_string& name, const char* suffix)
{
  return name.size() > 0 && verify_filesuffix(name, suffix);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The shared load protocol

zel_texture_file_loader::~zel_texture_file_loader() { release_all(); }

// Frees everything the loader owns and nulls each pointer, so that it can run from on_delete and
// again from the destructor.
void zel_texture_file_loader::release_all()
{
  // The worker writes result and decode_share, so it must have ended before either is touched.
  // Destroying a std::thread that is still joinable would also terminate the program.
  if (worker_thread.joinable()) worker_thread.join();
  decode_share.release();
  budget_share.release();
  std::free(result.pixels);
  result.pixels = nullptr;
  std::free(module_bitmap.data);
  module_bitmap.data = nullptr;
  module_bitmap.valid = false;
  if (output_texture) {
    output_texture->unload();
    delete output_texture;
    output_texture = nullptr;
  }
}

void zel_texture_file_loader::on_delete() { release_all(); }

// filename_alpha and reload are created only for the kinds that have them and are tested for null
// wherever they are used.
void zel_texture_file_loader::declare_file_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = false;
  if (kind_ == jpeg_alpha_file) {
    filename = create<ZEL_PARAM_RESOURCE>(in, "filename_rgb");
    filename_alpha = create<ZEL_PARAM_RESOURCE>(in, "filename_alpha");
    filename_alpha->set(zel_string(), 0);
  } else {
    filename = create<ZEL_PARAM_RESOURCE>(in, "filename");
  }
  filename->set(zel_string(), 0);
  if (is_png()) reload = create<ZEL_PARAM_INT>(in, "reload");
  bitmap_out = create<ZEL_PARAM_BITMAP>(out, "bitmap");
  publish(bitmap_out, module_bitmap);
  texture_out = create<ZEL_PARAM_TEXTURE>(out, "texture");
  worker_state.store(ZEL_LOADER_IDLE);
  // For PNG the two timestamps start equal, so output does nothing until a first picture raises
  // one of them. JPEG starts at -1, and its output tests the bitmap's valid flag as well.
  uploaded_timestamp = is_png() ? module_bitmap.timestamp : -1;
}

// Runs on the worker thread. The release store pairs with the acquire loads in run: once run sees
// DONE or FAILED, everything decode wrote to result is visible to it. Nothing of the loader may be
// touched after the store.
void zel_texture_file_loader::worker_main(zel_texture_file_loader* loader)
{
  const bool ok = loader->decode(loader->result);
  loader->worker_state.store(ok ? ZEL_LOADER_DONE : ZEL_LOADER_FAILED, std::memory_order_release);
}

// Works in two halves: first it decides whether a load has to start, be retried or be given up,
// then it collects a finished one. It does not wait for a decode, except when a new load replaces
// one still running.
void zel_texture_file_loader::run()
{
  const zel_string name = text_input(filename);
  const bool reload_asked = reload && int_input(reload) == 1;
  if (name != loaded_filename || reload_asked) {
    // Reset at once so that one request gives one load instead of one in every frame.
    if (reload) reload->set(0, 0);
    // A refused name changes nothing else: a running load goes on, a finished one stays.
    if (!has_suffix(name, is_png() ? "png" : "jpg")) {
      // Putting the accepted name back makes the next comparison equal, so the refusal is handled
      // once.
      filename->set(loaded_filename, 0);
      message = is_png() ? png_refused : jpg_refused;
      // While a worker is running, take_result decides when loading is done.
      if (!worker_thread.joinable()) loading_done = true;
    } else {
      start_load();
    }
  } else if (waiting_for_memory && !worker_thread.joinable()) {
    zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
    if (decode_share.retry_due()) {
      // The memory that other work held when this picture was refused has been given back.
      start_load();
    } else if (!budget || budget->held_for_a_while() == 0) {
      // Nothing holds memory for a while any more: the refusal stands.
      waiting_for_memory = false;
      loading_done = true;
    }
  } else if (!worker_thread.joinable() && worker_state.load(std::memory_order_acquire) == ZEL_LOADER_IDLE) {
    // Nothing to load (no name yet): no state waits for this module.
    loading_done = true;
  }

  const int state = worker_state.load(std::memory_order_acquire);
  // The joinable test keeps a result from being taken twice, as the state stays FAILED after a
  // failure, and skips the case where no thread could be started.
  if ((state == ZEL_LOADER_DONE || state == ZEL_LOADER_FAILED) && worker_thread.joinable()) take_result(state);
}

// A 1024 x 768 RGB picture keeps 1024 * 768 * 3 = 2359296 bytes; without a picture it is 0.
uint64_t zel_texture_file_loader::kept_bytes() const
{
  if (!module_bitmap.data) return 0;
  return module_bitmap.width * module_bitmap.height * (uint64_t)module_bitmap.bytes_per_pixel;
}

// Called on the worker thread by the image reader, with the picture's size and the bytes it wants.
// False refuses the picture, with the reason left in result.
bool zel_texture_file_loader::admit(void* context, unsigned width, unsigned height, unsigned long long bytes)
{
  const admission_context* c = static_cast<const admission_context*>(context);
  zel_texture_file_loader* self = c->loader;
  // The share is asked for a new total, not an increase. If nothing is held yet and the reader
  // wants 3000000 bytes for a 1000 x 1000 JPEG, an extra of 4 per pixel makes it 7000000.
  const uint64_t wanted = self->decode_share.held() + bytes + (uint64_t)width * height * c->extra_per_pixel;
  if (self->decode_share.hold(self->job_budget, wanted)) return true;
  self->result.error = self->decode_share.refusal("The state's memory with this picture decoding", wanted);
  self->result.refused = true;
  // If more is held for a while than this loader's own part, other work holds the difference and
  // may give it back. take_result then keeps the load waiting instead of ending it.
  self->result.others_held_memory =
      self->job_budget && self->job_budget->held_for_a_while() > self->decode_share.held();
  return false;
}

// The returned value points at context, so the caller's context must live until the reader has
// returned. extra_per_pixel covers memory that decode itself allocates beside the reader's.
zel_image_admission zel_texture_file_loader::admission(admission_context& context, uint64_t extra_per_pixel)
{
  context.loader = this;
  context.extra_per_pixel = extra_per_pixel;
  return zel_image_admission{admit, &context};
}

void zel_texture_file_loader::start_load()
{
  // A result run has not taken yet is dropped, and what its decode held with it.
  if (worker_thread.joinable()) worker_thread.join();
  decode_share.release();
  std::free(result.pixels);
  // Also clears the pixel pointer just freed, so it cannot be freed again.
  result = load_result();
  worker_state.store(ZEL_LOADER_IDLE);
  waiting_for_memory = false;

  message = "module||ok";
  loaded_filename = text_input(filename);
  if (filename_alpha) loaded_alpha_filename = text_input(filename_alpha);
  // The worker reads these copies and not the inputs, which may change while it decodes. They are
  // written only here, after the join and before the new thread starts.
  job_filename = loaded_filename;
  job_alpha_filename = loaded_alpha_filename;
  job_filesystem = engine_info ? engine_info->filesystem : nullptr;
  job_budget = engine_info ? engine_info->budget() : nullptr;
  loading_done = false;
  // Must precede the thread: stored afterwards, it could overwrite the DONE of a quick decode, and
  // the result would never be collected.
  worker_state.store(ZEL_LOADER_WORKING);
  try {
    worker_thread = std::thread(worker_main, this);
  } catch (...) {
    // There is no thread to join here, so take_result will not run and loading_done has to be set
    // on the spot. The name stays recorded, so the attempt is not repeated every frame.
    worker_state.store(ZEL_LOADER_FAILED);
    message = "module||ERROR! Cannot start the loading thread.";
    loading_done = true;
  }
}

void zel_texture_file_loader::take_result(int state)
{
  // Comes before any use of result. The worker has already stored its final state, so the wait is
  // short.
  worker_thread.join();
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  if (state == ZEL_LOADER_FAILED) {
    decode_share.release();
    waiting_for_memory = result.others_held_memory;
    // A PNG failure only marks the bitmap not valid (its message stays ok) and is logged with the
    // file, so a state author can find it; a JPEG failure says why in the message. A picture
    // beyond a limit or refused by the state's memory leaves the last one shown and says why.
    if (result.refused) {
      message = result.error;
    } else if (is_png()) {
      module_bitmap.valid = false;
      log(zel_string("PNG picture not loaded: ") + loaded_filename, 1, engine_info ? engine_info->state_named() : zel_string());
    } else {
      message = result.error;
    }
    // No pixels are lost here, because the decode methods store the pointer only on success.
    result = load_result();
    // While the load waits for memory it does not count as done; run either retries it or ends the
    // wait.
    loading_done = !waiting_for_memory;
    return;
  }
  if (is_png()) {
    // One component is described as RGB and two as RGBA, so the reader's buffer must already hold
    // 3 or 4 bytes per pixel in those cases.
    if (result.components == 1 || result.components == 3) {
      module_bitmap.bytes_per_pixel = 3;
      module_bitmap.format = GL_RGB;
    } else if (result.components == 2 || result.components == 4) {
      module_bitmap.bytes_per_pixel = 4;
      module_bitmap.format = GL_RGBA;
    }
  } else {
    module_bitmap.bytes_per_pixel = 4;
    module_bitmap.format = GL_RGBA;
  }
  // Remembered rather than freed now, because the published record still points at these pixels.
  unsigned char* previous = module_bitmap.data;
  module_bitmap.width = result.width;
  module_bitmap.height = result.height;
  module_bitmap.data = result.pixels;
  module_bitmap.valid = true;
  // The changed value is what makes the next output call upload the new picture.
  module_bitmap.timestamp = next_timestamp(module_bitmap.timestamp);
  // The bitmap owns the pixels from here on; a pointer left in result would be freed a second time
  // by the next load.
  result.pixels = nullptr;
  worker_state.store(ZEL_LOADER_TAKEN);
  loading_done = true;
  publish(bitmap_out, module_bitmap);
  // The old picture goes only now that the new one is published. What the decode held for the
  // new picture becomes the module's without ever being free for another request to take.
  std::free(previous);
  // For the 1000 x 1000 JPEG that held 7000000 bytes while decoding, 4000000 are kept as RGBA.
  // That part is handed over first, and the remainder is released last.
  const uint64_t kept = kept_bytes();
  decode_share.hand_over(budget_share, kept);
  budget_share.hold(budget, kept);
  decode_share.release();
}

// Needs an existing output_texture. On false the callers leave the timestamps unequal, so a later
// output call repeats the upload.
bool zel_texture_file_loader::upload_charged(bool cube, bool mipmaps)
{
  return zel_charged_upload(*this, *output_texture, [&] {
    if (cube) {
      output_texture->upload_ram_bitmap_cube(module_bitmap.data, (unsigned long)module_bitmap.width,
                                             (unsigned long)module_bitmap.height, mipmaps,
                                             module_bitmap.bytes_per_pixel, module_bitmap.format, true);
    } else {
      output_texture->upload_ram_bitmap_2d(&module_bitmap, mipmaps, true);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// PNG

namespace {

// On success the caller owns *pixels and must free it. On failure the outputs are untouched and
// *refusal says whether a limit was the cause; it stays empty for a file that simply could not be
// read.
bool decode_png(const zel_string& name, zelf* filesystem, const zel_image_admission& admission, uint64_t* width,
                uint64_t* height, uint32_t* components, unsigned char** pixels, zel_string* refusal)
{
  pngRawInfo raw = {0, 0, 0, 0, 0, nullptr, nullptr};
  if (!pngLoadRaw(name.zero_add(), &raw, filesystem, &admission)) {
    // The reader fills in the size from the header before it refuses a picture.
    const uint64_t pixel_count = (uint64_t)raw.Width * raw.Height;
    // refusal is the same string that admit fills in, so a message already there came from the
    // memory check and is kept.
    if (refusal->size() == 0 && pixel_count > zel_limits::picture_pixels.value)
      *refusal = zel_limit_refusal("The picture's pixels", pixel_count, zel_limits::picture_pixels) + "\n" + name;
    return false;
  }
  std::free(raw.Palette);
  *width = raw.Width;
  *height = raw.Height;
  *components = raw.Components;
  *pixels = raw.Data;
  return true;
}

}  // namespace

void module_texture_load_png::module_info(zel_module_info* info)
{
  info->identifier = output_mode ? "texture;loaders;png_tex_load" : "bitmaps;loaders;png_bitm_load";
  info->component_class = output_mode ? "texture" : "bitmap";
  info->description =
      "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
      "used.\nThis is to preserve memory.";
  info->in_param_spec = "filename:resource,reload:enum?no|yes";
  info->out_param_spec = "texture:texture,bitmap:bitmap";
}

void module_texture_load_png::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  declare_file_params(in, out);
}

bool module_texture_load_png::decode(load_result& r)
{
  admission_context context;
  const bool ok = decode_png(job_filename, job_filesystem, admission(context, 0), &r.width, &r.height, &r.components,
                             &r.pixels, &r.error);
  // The text tells the two failures apart: with one, take_result shows the message and leaves the
  // last picture valid; without one, it marks the bitmap not valid and logs the file.
  r.refused = !ok && r.error.size() > 0;
  return ok;
}

// The upload is put off until someone asks for the texture, so a module used only for its bitmap
// takes no texture memory.
void module_texture_load_png::output(zel_module_param_abs* param)
{
  if (param != texture_out || module_bitmap.timestamp == uploaded_timestamp) return;
  if (!output_texture) {
    output_texture = new zel_texture();
    output_texture->init_opengl_texture_2d();
    output_texture->valid = false;
  }
  // Refused by the state's memory: the texture shows what it showed, and a later pull tries again.
  if (!upload_charged(false, true)) return;
  output_texture->valid = true;
  publish(texture_out, output_texture);
  // Recorded only after a successful upload; set earlier, it would stop the retry after a refusal.
  uploaded_timestamp = module_bitmap.timestamp;
}

// Rebuilds the texture that stop unloaded from the pixels still in memory, without decoding the
// file again. If the texture was never asked for, there is nothing to rebuild.
void module_texture_load_png::start()
{
  if (!output_texture || !module_bitmap.data) return;
  output_texture->init_opengl_texture_2d();
  if (!upload_charged(false, true)) {
    // Flipping every bit can never give the same number: 5 becomes -6.
    uploaded_timestamp = ~module_bitmap.timestamp;  // any other value: the next pull tries again
    return;
  }
  output_texture->valid = true;
  publish(texture_out, output_texture);
}

// Only the texture goes; module_bitmap keeps its pixels, which start depends on.
void module_texture_load_png::stop()
{
  if (output_texture) output_texture->unload();
}

// ---------------------------------------------------------------------------------------------
// PNG cube map

void module_texture_load_png_cubemap::module_info(zel_module_info* info)
{
  info->identifier = "texture;loaders;png_cubemap_load";
  info->component_class = "texture";
  info->description =
      "Loads a PNG image from\ndisk and outputs a \n - ZELu bitmap \n   and\n - texture.\nTexture is only loaded "
      "when used.\nThis is to preserve memory.";
  info->in_param_spec = "filename:resource,reload:enum?no|yes";
  info->out_param_spec = "texture:texture";
}

void module_texture_load_png_cubemap::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  declare_file_params(in, out);
}

bool module_texture_load_png_cubemap::decode(load_result& r)
{
  admission_context context;
  const bool ok = decode_png(job_filename, job_filesystem, admission(context, 0), &r.width, &r.height, &r.components,
                             &r.pixels, &r.error);
  r.refused = !ok && r.error.size() > 0;
  return ok;
}

// Follows the PNG texture's output, but uploads the strip as cube faces and without mipmaps.
void module_texture_load_png_cubemap::output(zel_module_param_abs* param)
{
  if (param != texture_out || module_bitmap.timestamp == uploaded_timestamp) return;
  if (!output_texture) {
    output_texture = new zel_texture();
    output_texture->init_opengl_texture_cubemap();
  }
  // The upload checks the 6:1 strip and the pixel size itself and says what is wrong.
  if (!upload_charged(true, false)) return;
  publish(texture_out, output_texture);
  uploaded_timestamp = module_bitmap.timestamp;
}

void module_texture_load_png_cubemap::start()
{
  if (!output_texture || !module_bitmap.data) return;
  output_texture->init_opengl_texture_cubemap();
  if (!upload_charged(true, false)) {
    uploaded_timestamp = ~module_bitmap.timestamp;  // any other value: the next pull tries again
    return;
  }
  publish(texture_out, output_texture);
}

void module_texture_load_png_cubemap::stop()
{
  if (output_texture) output_texture->unload();
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace {

// The decoded picture as RGBA bytes with alpha 255, or false with the message set.
bool decode_jpeg(CJPEGTest& jpeg, const zel_string& name, zelf* filesystem, const zel_image_admission& admission,
                 zel_string* message)
{
  // Kept apart from message, which admit may already have filled during the call, so that the
  // reader's own text does not replace the refusal.
  zel_string error;
  if (jpeg.LoadJPEG(name, error, filesystem, &admission)) return true;
  // A refusal by the state's memory has its message already.
  if (message->size() == 0) *message = "module||" + error + "\n" + name;
  return false;
}

// Returns null if the byte count overflows or the allocation fails. A picture of zero size still
// gets one byte, so null always means failure. The memory comes from malloc because the loader
// releases it with std::free.
unsigned char* rgba_buffer(uint64_t width, uint64_t height)
{
  size_t bytes = 0;
  if (__builtin_mul_overflow((size_t)width, (size_t)height, &bytes) || __builtin_mul_overflow(bytes, (size_t)4, &bytes))
    return nullptr;
  return static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
}

}  // namespace

void module_texture_load_jpeg::module_info(zel_module_info* info)
{
  info->identifier = output_mode ? "texture;loaders;jpeg_tex_load" : "bitmaps;loaders;jpeg_bitm_load";
  info->component_class = output_mode ? "texture" : "bitmap";
  info->description =
      "Loads a JPEG image from\ndisk and outputs a \n- ZELu bitmap \n and\n - texture.\nTexture is only loaded when "
      "used.\nThis is to preserve memory.";
  info->in_param_spec = "filename:resource";
  info->out_param_spec = "texture:texture,bitmap:bitmap";
}

void module_texture_load_jpeg::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  declare_file_params(in, out);
  // JPEG creates its texture object here rather than at the first request; output only tests that
  // it exists.
  if (!output_texture) output_texture = new zel_texture();
  output_texture->init_opengl_texture_2d();
}

bool module_texture_load_jpeg::decode(load_result& r)
{
  CJPEGTest jpeg;
  // The RGBA copy, 4 bytes a pixel, is made while the decoded RGB is still held.
  admission_context context;
  if (!decode_jpeg(jpeg, job_filename, job_filesystem, admission(context, 4), &r.error)) return false;
  const uint64_t width = (uint64_t)jpeg.GetResX(), height = (uint64_t)jpeg.GetResY();
  unsigned char* pixels = rgba_buffer(width, height);
  if (!pixels) {
    r.error = "module||ERROR! Out of memory.\n" + job_filename;
    return false;
  }
  const unsigned char* rgb = jpeg.Pixels;
  // Each 3-byte pixel becomes 4 bytes: pixel 2 is read from bytes 6 to 8 and written to 8 to 10,
  // with its alpha in byte 11.
  for (uint64_t i = 0; i < width * height; ++i) {
    pixels[i * 4 + 0] = rgb[i * 3 + 0];
    pixels[i * 4 + 1] = rgb[i * 3 + 1];
    pixels[i * 4 + 2] = rgb[i * 3 + 2];
    pixels[i * 4 + 3] = 255;
  }
  // Filled in only when nothing can fail any more. components is left alone, since take_result
  // treats every JPEG result as RGBA.
  r.width = width;
  r.height = height;
  r.pixels = pixels;
  return true;
}

void module_texture_load_jpeg::output(zel_module_param_abs* param)
{
  // The valid test is needed because uploaded_timestamp starts at -1, which may differ from the
  // bitmap's timestamp before any picture has loaded.
  if (param != texture_out || !module_bitmap.valid || module_bitmap.timestamp == uploaded_timestamp) return;
  if (!output_texture) return;
  if (!upload_charged(false, true)) return;
  output_texture->valid = true;
  publish(texture_out, output_texture);
  uploaded_timestamp = module_bitmap.timestamp;
}

// ---------------------------------------------------------------------------------------------
// JPEG with alpha from a second JPEG

void module_texture_load_jpeg_alpha::module_info(zel_module_info* info)
{
  info->identifier = output_mode ? "texture;loaders;jpeg_tex_load_alpha" : "bitmaps;loaders;jpeg_bitm_load_alpha";
  info->component_class = output_mode ? "texture" : "bitmap";
  info->description =
      "Loads 2 JPEGs from\ndisk and outputs a \n - ZELu bitmap with alpha\nand\n- texture\nAlpha channel from 2nd "
      "jpeg\nsince jpeg's don't have alpha chan.\nTexture is only loaded when used.\nThis is to preserve memory.";
  info->in_param_spec = "filename_rgb:resource,filename_alpha:resource";
  info->out_param_spec = "texture:texture,bitmap:bitmap";
}

void module_texture_load_jpeg_alpha::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  module_texture_load_jpeg::declare_params(in, out);
}

bool module_texture_load_jpeg_alpha::decode(load_result& r)
{
  // Without an alpha file the picture is loaded as a plain JPEG, opaque throughout.
  if (job_alpha_filename.size() == 0) return module_texture_load_jpeg::decode(r);
  CJPEGTest colour, alpha;
  admission_context colour_context, alpha_context;
  if (!decode_jpeg(colour, job_filename, job_filesystem, admission(colour_context, 4), &r.error)) return false;
  // The request adds to what the colour picture already holds, so both decoded pictures and the
  // RGBA copy are counted together. The extra is 0 because that one copy was counted with the
  // colour picture.
  if (!decode_jpeg(alpha, job_alpha_filename, job_filesystem, admission(alpha_context, 0), &r.error)) return false;
  const uint64_t width = (uint64_t)colour.GetResX(), height = (uint64_t)colour.GetResY();
  unsigned char* pixels = rgba_buffer(width, height);
  if (!pixels) {
    r.error = "module||ERROR! Out of memory.\n" + job_filename;
    return false;
  }
  // Both pictures are walked in step; past the end of a smaller alpha picture alpha is 255.
  const uint64_t alpha_count = (uint64_t)alpha.GetResX() * (uint64_t)alpha.GetResY();
  const unsigned char* rgb = colour.Pixels;
  const unsigned char* a = alpha.Pixels;
  // The index runs over pixels and not over rows and columns, so the pictures line up only if
  // their widths match. With a 4 x 2 colour and a 2 x 2 alpha picture, the four alpha values cover
  // the first colour row and the second row gets 255.
  for (uint64_t i = 0; i < width * height; ++i) {
    pixels[i * 4 + 0] = rgb[i * 3 + 0];
    pixels[i * 4 + 1] = rgb[i * 3 + 1];
    pixels[i * 4 + 2] = rgb[i * 3 + 2];
    // Only the first of the three channels is used, which is enough for a grey picture.
    pixels[i * 4 + 3] = i < alpha_count ? a[i * 3] : 255;
  }
  r.width = width;
  r.height = height;
  r.pixels = pixels;
  return true;
}
