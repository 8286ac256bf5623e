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
#ifndef ZEL_PLUGIN_TEXTURE_LOADERS_H
#define ZEL_PLUGIN_TEXTURE_LOADERS_H

#include <atomic>
#include <thread>

#include "foundation/zel_limits.h"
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
  };

  void declare_file_params(zel_module_param_list& in, zel_module_param_list& out);
  // The worker body of the class; true with result filled, false with result.error set (JPEG).
  virtual bool decode(load_result& result) = 0;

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
  load_result result;

 private:
  static void worker_main(zel_texture_file_loader* loader);
  bool is_png() const { return kind_ == png_file || kind_ == png_cubemap_file; }
  // False when the load waits for the state's memory (run asks again next frame).
  bool start_load();
  void take_result(int state);
  void release_all();
  // Bytes a decode of this kind may need at most: the pixels as decoded and as kept.
  uint64_t worst_case_bytes() const;
  uint64_t kept_bytes() const;
  void end_provisional();

  loader_kind kind_;
  // The kept picture, and while a worker runs the worst case of its decode too.
  zel_budget_share budget_share;
  zel_state_budget* provisional_budget = nullptr;  // set while this loader's decode holds its worst case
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
