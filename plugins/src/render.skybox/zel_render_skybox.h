// The sky box ("renderers;ostrad;skybox"): a box around the viewer textured with six faces that
// six worker threads sample from one latitude-longitude panorama bitmap. The state waits in its
// loading phase until the first six faces are uploaded; the faces are also published as bitmaps.
//
// Threads: a build copies the panorama (widened to 4 bytes a pixel) when it starts, so the workers
// never read the producer's pixels; each worker writes only its own face buffer and then raises
// that face's done flag (release), which the render thread reads (acquire). A build starts only
// when no worker of the previous one runs; a finished build's buffers replace the published ones,
// which are freed once the outputs point at the new ones.
#ifndef ZEL_PLUGIN_RENDER_SKYBOX_H
#define ZEL_PLUGIN_RENDER_SKYBOX_H

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "module/zel_module_values.h"
#include "zel_skybox_faces.h"
#include "zel_texture/zel_texture.h"

class module_render_skybox : public zel_module {
 public:
  static constexpr int faces = 6;
  // A side longer than this is not a panorama this module samples.
  static constexpr uint64_t max_source_side = 32768;

  module_render_skybox();
  ~module_render_skybox() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void run() override;
  void output(zel_module_param_abs* param) override;
  void stop() override;
  void start() override;
  void on_delete() override;

  // For tests: a hook each worker calls before it builds its face (null in use), and the count of
  // builds started so far.
  std::function<void(int face)> worker_hook;
  int builds_started() const { return builds_started_; }
  bool build_running() const { return build_active_; }
  zel_texture& texture(int face) { return textures_[face]; }

 private:
  struct face_build {
    unsigned char* pixels = nullptr;  // the face being built, owned until it is published
    std::atomic<int> done{0};         // raised by its worker with release ordering
    std::thread worker;
  };

  zel_module_param_bitmap* bitmap_in_ = nullptr;
  zel_module_param_render* render_out_ = nullptr;
  zel_module_param_bitmap* face_out_[faces] = {};  // in face order 0 .. 5

  int32_t last_timestamp_ = 0;
  bool build_active_ = false;  // a build's workers were started and not yet joined
  bool published_ = false;     // a build has been uploaded and published: the box is drawn
  int builds_started_ = 0;
  std::vector<uint32_t> source_pixels_;  // the build's copy of the panorama
  zel_skybox_source source_;
  face_build builds_[faces];
  zel_bitmap faces_[faces];  // the published faces; their pixels are owned here
  zel_texture textures_[faces];

  bool start_build(const zel_bitmap& panorama);
  bool build_finished() const;
  void join_workers();
  void publish_build();
  void free_build_buffers();
  void free_published();
  void draw_box();
};

#endif
