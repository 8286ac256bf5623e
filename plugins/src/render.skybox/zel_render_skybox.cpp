/*
 * Turns a panorama bitmap into six face textures and draws them as a box. Control starts in run,
 * which polls a build without blocking, publishes it when all six faces are done, and only then
 * compares timestamps to start another. Pixel buffers pass from builds_ to faces_ on publishing,
 * so each has one owner. stop drops the textures but keeps the published pixels, from which start
 * uploads them again. Workers must be joined before any buffer they use is freed.
 */
#include "zel_render_skybox.h"

#include <GL/glew.h>

#include <cstring>
#include <new>
#include <system_error>

namespace {

// Which face each output carries, in the order the outputs are made.
const char* const output_names[module_render_skybox::faces] = {"positive_x", "negative_x", "positive_y",
                                                                "negative_y", "positive_z", "negative_z"};
// Maps output order to build order: the second output, negative_x, carries face 2, whose direction
// has x = -1.
const int output_face[module_render_skybox::faces] = {0, 2, 4, 5, 3, 1};

// One face quad at z = -1000; the texture coordinates stop half a texel short of the edges.
void draw_face_quad()
{
  // Half width and distance are both 1000, so a quad spans exactly 90 degrees and six of them
  // close the box.
  glBegin(GL_QUADS);
  glTexCoord2f(0.0009765625f, 0.9990234375f);
  glVertex3f(1000.0f, 1000.0f, -1000.0f);
  glTexCoord2f(0.0009765625f, 0.0009765625f);
  glVertex3f(1000.0f, -1000.0f, -1000.0f);
  glTexCoord2f(0.9990234375f, 0.0009765625f);
  glVertex3f(-1000.0f, -1000.0f, -1000.0f);
  glTexCoord2f(0.9990234375f, 0.9990234375f);
  glVertex3f(-1000.0f, 1000.0f, -1000.0f);
  glEnd();
}

}  // namespace

module_render_skybox::module_render_skybox() = default;

// Harmless after on_delete: joined threads are no longer joinable and freed pointers are null.
module_render_skybox::~module_render_skybox()
{
  // on_delete may not have run: nothing may outlive the module that a worker still writes.
  join_workers();
  free_build_buffers();
  free_published();
}

void module_render_skybox::module_info(zel_module_info* info)
{
  info->identifier = "renderers;ostrad;skybox";
  info->in_param_spec = "bitmap:bitmap";
  info->out_param_spec =
      "render_out:render,bitmaps:complex{positive_x:bitmap,negative_x:bitmap,positive_y:bitmap,negative_y:bitmap,"
      "positive_z:bitmap,negative_z:bitmap}";
  info->component_class = "render";
}

void module_render_skybox::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  bitmap_in_ = static_cast<zel_module_param_bitmap*>(in.create(ZEL_PARAM_BITMAP, "bitmap"));
  last_timestamp_ = 0;
  for (int k = 0; k < faces; ++k)
    face_out_[output_face[k]] = static_cast<zel_module_param_bitmap*>(out.create(ZEL_PARAM_BITMAP, output_names[k]));
  render_out_ = static_cast<zel_module_param_render*>(out.create(ZEL_PARAM_RENDER, "render_out"));
  render_out_->set(0, 0);
}

void module_render_skybox::run()
{
  if (!bitmap_in_ || !bitmap_in_->valid || !bitmap_in_->value_current) return;

  // A running build is looked at first: a new one starts only when no worker runs.
  if (build_active_) {
    if (!build_finished()) return;
    join_workers();
    publish_build();
  }

  const zel_bitmap& panorama = bitmap_in_->value_current[0];
  if (panorama.valid && panorama.timestamp != last_timestamp_) {
    // Recorded before the build is tried, so a bitmap that fails is not tried again on every run.
    last_timestamp_ = panorama.timestamp;
    start_build(panorama);
  }
}

bool module_render_skybox::start_build(const zel_bitmap& panorama)
{
  const bool usable_kind = panorama.bytes_per_pixel == 4 || panorama.bytes_per_pixel == 3;
  if (!usable_kind || !panorama.data || panorama.width == 0 || panorama.height == 0 ||
      panorama.width > max_source_side || panorama.height > max_source_side) {
    // Nothing to sample: said once for this bitmap, and the state is not held up by it.
    message = "module||ERROR! The sky box needs a panorama bitmap of 3 or 4 bytes a pixel, 1 to 32768 pixels a side";
    loading_done = true;
    return false;
  }
  const size_t w = static_cast<size_t>(panorama.width), h = static_cast<size_t>(panorama.height);
  try {
    source_pixels_.resize(w * h);
    // Buffers left by a build that stop interrupted are reused; publishing leaves null pointers,
    // so new ones are allocated then.
    for (int f = 0; f < faces; ++f)
      if (!builds_[f].pixels) builds_[f].pixels = new unsigned char[zel_skybox_face_bytes];
  } catch (const std::bad_alloc&) {
    source_pixels_ = std::vector<uint32_t>();
    free_build_buffers();
    message = "module||ERROR! Not enough memory for the sky box";
    loading_done = true;
    return false;
  }
  // The workers read this copy only: the producer may publish new pixels at any time.
  if (panorama.bytes_per_pixel == 4) {
    // One copy for the whole image relies on rows being packed without padding.
    std::memcpy(source_pixels_.data(), panorama.data, w * h * 4);
  } else {
    const unsigned char* p = panorama.data;
    unsigned char* q = reinterpret_cast<unsigned char*>(source_pixels_.data());
    for (size_t n = 0; n < w * h; ++n, p += 3, q += 4) {
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      q[3] = 255;
    }
  }
  source_.pixels = source_pixels_.data();
  source_.width = static_cast<int32_t>(w);
  source_.height = static_cast<int32_t>(h);

  builds_started_++;
  build_active_ = true;
  for (int f = 0; f < faces; ++f) {
    face_build& b = builds_[f];
    // Cleared before the worker exists, so build_finished cannot take the previous build's flag
    // for this one. Relaxed order is enough because starting the thread orders this store before
    // the worker's code.
    b.done.store(0, std::memory_order_relaxed);
    auto work = [this, f] {
      if (worker_hook) worker_hook(f);
      zel_skybox_build_face(source_, f, builds_[f].pixels);
      builds_[f].done.store(1, std::memory_order_release);
    };
    try {
      // Assigning over a joinable thread would end the program, so the previous workers must have
      // been joined. The thread gets a copy of work, which leaves the original usable in the
      // handler.
      b.worker = std::thread(work);
    } catch (const std::system_error&) {
      // No thread to be had: this face is built here, so the build still completes.
      work();
    }
  }
  return true;
}

bool module_render_skybox::build_finished() const
{
  for (int f = 0; f < faces; ++f)
    if (builds_[f].done.load(std::memory_order_acquire) == 0) return false;
  return true;
}

void module_render_skybox::join_workers()
{
  for (int f = 0; f < faces; ++f)
    if (builds_[f].worker.joinable()) builds_[f].worker.join();
  build_active_ = false;
}

void module_render_skybox::publish_build()
{
  unsigned char* replaced[faces];
  for (int f = 0; f < faces; ++f) {
    // Old pixels are kept until the outputs have been set again; on the first build these pointers
    // are null and deleting them does nothing.
    replaced[f] = faces_[f].data;
    zel_bitmap& face = faces_[f];
    face.bytes_per_pixel = 4;
    face.format = GL_RGBA;
    face.width = zel_skybox_face_size;
    face.height = zel_skybox_face_size;
    face.data = builds_[f].pixels;
    face.valid = true;
    // Adding as unsigned avoids signed overflow, which is undefined, when the counter reaches its
    // maximum.
    face.timestamp = static_cast<int32_t>(static_cast<uint32_t>(face.timestamp) + 1u);
    builds_[f].pixels = nullptr;
    if (!textures_[f].valid) textures_[f].init_opengl_texture_2d();
    textures_[f].upload_ram_bitmap_2d(&face, false, true);
  }
  for (int f = 0; f < faces; ++f)
    if (face_out_[f]) face_out_[f]->set(faces_[f], 0);
  // The outputs point at the new faces now.
  for (int f = 0; f < faces; ++f) delete[] replaced[f];
  source_pixels_ = std::vector<uint32_t>();
  published_ = true;
  loading_done = true;
}

void module_render_skybox::free_build_buffers()
{
  for (int f = 0; f < faces; ++f) {
    delete[] builds_[f].pixels;
    builds_[f].pixels = nullptr;
  }
}

void module_render_skybox::free_published()
{
  for (int f = 0; f < faces; ++f) {
    delete[] faces_[f].data;
    faces_[f].data = nullptr;
    faces_[f].valid = false;
  }
}

void module_render_skybox::output(zel_module_param_abs* param)
{
  if (!render_out_) return;
  if (!published_) {
    render_out_->set(0, 0);
    return;
  }
  // The bitmap outputs were already set in publish_build, so only a render request draws.
  if (param != render_out_) return;
  draw_box();
  render_out_->set(1, 0);
}

void module_render_skybox::draw_box()
{
  auto face = [this](int f) {
    // A face that fails to bind is skipped, but the rotations outside this lambda still happen, so
    // the remaining faces keep their places.
    if (!textures_[f].bind()) return;
    draw_face_quad();
    textures_[f]._bind();
  };
  glColor3f(1.0f, 1.0f, 1.0f);
  glPushMatrix();
  // Together the two half turns equal one about the x axis: corner (1000, 1000, -1000) lands on
  // (1000, -1000, 1000).
  glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
  glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
  face(0);
  // The turns add up: face 2 is drawn 180 degrees from face 0, matching their opposite x
  // directions.
  for (int f = 1; f <= 3; ++f) {
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    face(f);
  }
  glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
  face(4);
  if (textures_[5].bind()) {
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    draw_face_quad();
    textures_[5]._bind();
  }
  glPopMatrix();
}

void module_render_skybox::stop()
{
  if (build_active_) {
    // An interrupted build is dropped; the next run after start builds again.
    join_workers();
    // Forgets the dropped panorama's timestamp, since run would otherwise see it as already
    // handled.
    last_timestamp_ = -1;
  }
  for (int f = 0; f < faces; ++f) textures_[f].unload();
}

void module_render_skybox::start()
{
  if (!loading_done) last_timestamp_ = -1;
  for (int f = 0; f < faces; ++f) {
    // Faces never published have no pixels to upload.
    if (!faces_[f].data) continue;
    textures_[f].init_opengl_texture_2d();
    textures_[f].upload_ram_bitmap_2d(&faces_[f], false, true);
  }
}

void module_render_skybox::on_delete()
{
  join_workers();
  free_build_buffers();
  for (int f = 0; f < faces; ++f) textures_[f].unload();
  free_published();
}
