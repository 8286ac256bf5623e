// The file loaders of the texture library: PNG, JPEG, JPEG with the alpha channel taken from a
// second JPEG, and a PNG strip of six faces as a cube map. Each load decodes on a worker thread of
// its own; run polls it once a frame, publishes the bitmap when the worker is done, and the
// texture is made only when a consumer pulls the texture output.
//
// Hand-over: the worker reads only its job (file names and file system, written before it starts)
// and writes only its result record, then worker_state (release). run reads worker_state
// (acquire), joins the worker and only then moves the result into the bitmap and the message, so
// nothing the render thread or the engine reads is ever half written. Published pixels stay
// allocated until the next picture is published (or the module is deleted), then are freed once.
//
// Memory: the kept picture is held in the state's budget. A decode holds nothing until its
// picture's header is read; the worker then holds what the decoder and the conversion will
// allocate (decode_share, counted as pictures decoding), or fails with the refusal and the last
// picture stays. A decode refused while other decodes held memory waits, not loaded yet, and is
// started again once the state has room for it; when no other work holds memory any more and
// there is still no room, the refusal stands and the module has loaded. (Waiting as loading
// keeps the state's package open for the retry.) The texture's GL copy is charged as well.
#ifndef ZEL_PLUGIN_TEXTURE_LOADERS_H
#define ZEL_PLUGIN_TEXTURE_LOADERS_H

#include <atomic>
#include <thread>

#include "foundation/zel_state_budget.h"
#include "glpng/zel_image_source.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_texture/zel_texture.h"

class zelf;

// worker_state values.
enum {
  ZEL_LOADER_FAILED = -1,
  ZEL_LOADER_IDLE = 0,
  ZEL_LOADER_WORKING = 1,
  ZEL_LOADER_DONE = 2,
  ZEL_LOADER_TAKEN = 3,
};

class zel_texture_file_loader : public zel_module {
 public:
  ~zel_texture_file_loader() override;

  void run() override;
  void on_delete() override;

  int output_mode = 0;  // 0 listed as a bitmap loader, 1 as a texture loader

  // For tests and diagnostics.
  int state() const { return worker_state.load(std::memory_order_acquire); }
  bool worker_running() const { return worker_thread.joinable(); }
  const zel_bitmap& bitmap() const { return module_bitmap; }
  zel_texture* texture() const { return output_texture; }

 protected:
  enum loader_kind { png_file, png_cubemap_file, jpeg_file, jpeg_alpha_file };

  zel_texture_file_loader(loader_kind kind, int mode) : output_mode(mode), kind_(kind) {}

  // What the worker delivers. Written by the worker only, read by run after the join.
  struct load_result {
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t components = 0;          // PNG: the source picture's component count
    unsigned char* pixels = nullptr;  // malloc'd; moved into the bitmap when taken
    zel_string error;                 // the message of a failed JPEG load
    bool refused = false;             // beyond a limit: error says which, the last picture stays
    bool others_held_memory = false;  // refused by the state's memory while other work held some
                                      // of it for a while
  };

  void declare_file_params(zel_module_param_list& in, zel_module_param_list& out);
  // The worker body of the class; true with result filled, false with result.error set (JPEG).
  virtual bool decode(load_result& result) = 0;
  // Asked by the readers on the worker once a header is read: holds what the decode allocates
  // for it (bytes) and the conversion after it (extra_per_pixel bytes a pixel) on top of what
  // the job holds already; false with the refusal in result.
  struct admission_context {
    zel_texture_file_loader* loader;
    uint64_t extra_per_pixel;
  };
  static bool admit(void* context, unsigned width, unsigned height, unsigned long long bytes);
  // The first admission of a job's picture: extra_per_pixel bytes a pixel come after the decode.
  zel_image_admission admission(admission_context& context, uint64_t extra_per_pixel);
  // The texture's GL copy charged to the state: false when its memory refused the upload (the
  // message says so) and the texture keeps what it showed.
  bool upload_charged(bool cube, bool mipmaps);

  zel_module_param_resource* filename = nullptr;  // filename_rgb of the alpha loader
  zel_module_param_resource* filename_alpha = nullptr;
  zel_module_param_int* reload = nullptr;
  zel_module_param_bitmap* bitmap_out = nullptr;
  zel_module_param_texture* texture_out = nullptr;

  zel_texture* output_texture = nullptr;  // owned
  zel_string loaded_filename;
  zel_string loaded_alpha_filename;
  zel_bitmap module_bitmap;
  std::atomic<int> worker_state{ZEL_LOADER_IDLE};
  std::thread worker_thread;
  int uploaded_timestamp = 0;

  // The job of the running worker: set before it starts, untouched by the render thread until
  // it is joined.
  zel_string job_filename;
  zel_string job_alpha_filename;
  zelf* job_filesystem = nullptr;
  zel_state_budget* job_budget = nullptr;
  load_result result;
  zel_budget_share decode_share{zel_state_budget::pictures_decoding};  // the worker's while it runs

 private:
  static void worker_main(zel_texture_file_loader* loader);
  bool is_png() const { return kind_ == png_file || kind_ == png_cubemap_file; }
  void start_load();
  void take_result(int state);
  void release_all();
  uint64_t kept_bytes() const;

  loader_kind kind_;
  zel_budget_share budget_share;     // the kept picture
  bool waiting_for_memory = false;  // the last load waits for memory that other work holds for a while
};

class module_texture_load_png : public zel_texture_file_loader {
 public:
  explicit module_texture_load_png(int mode) : zel_texture_file_loader(png_file, mode) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;
  void start() override;
  void stop() override;

 protected:
  bool decode(load_result& result) override;
};

class module_texture_load_png_cubemap : public zel_texture_file_loader {
 public:
  module_texture_load_png_cubemap() : zel_texture_file_loader(png_cubemap_file, 0) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;
  void start() override;
  void stop() override;

 protected:
  bool decode(load_result& result) override;
};

class module_texture_load_jpeg : public zel_texture_file_loader {
 public:
  explicit module_texture_load_jpeg(int mode) : zel_texture_file_loader(jpeg_file, mode) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void output(zel_module_param_abs* param) override;

 protected:
  module_texture_load_jpeg(loader_kind kind, int mode) : zel_texture_file_loader(kind, mode) {}
  bool decode(load_result& result) override;
};

class module_texture_load_jpeg_alpha : public module_texture_load_jpeg {
 public:
  explicit module_texture_load_jpeg_alpha(int mode) : module_texture_load_jpeg(jpeg_alpha_file, mode) {}
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

 protected:
  bool decode(load_result& result) override;
};

#endif
