/*
 * Holds three modules that turn one kind of picture data into another. The first reads a texture
 * back into a bitmap, the second lays a bitmap out as a flat sheet of particles, one a pixel, and
 * both do their work inside run(). The third adds random bits to a bitmap on a worker thread that
 * trades pixels with run() under a mutex and alternates between two output buffers. Each module
 * charges its storage to the state's budget before growing and corrects the charge when an
 * allocation fails.
 */
#include "zel_bitmap_conversions.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "core/zel_module_engine_info.h"
#include "zel_bitmap_blend.h"
#include "zel_bitmap_pictures_allowed.h"
#include "zel_texture/zel_texture.h"

namespace {

using zel_params::create;

float float_input(const zel_module_param_float* p, float fallback)
{
  return p && p->value_current ? p->value_current[0] : fallback;
}

// Counts up in unsigned arithmetic, so that passing INT32_MAX wraps to the negative end instead of
// being a signed overflow.
int32_t raised(int32_t timestamp) { return (int32_t)((uint32_t)timestamp + 1u); }

}  // namespace

// ---- texture to bitmap ----

module_texture_to_bitmap::~module_texture_to_bitmap()
{
  delete[] bitmap.data;
}

void module_texture_to_bitmap::module_info(zel_module_info* info)
{
  info->identifier = "texture;loaders;texture2bitmap";
  info->description = "transforms a texture into a bitmap (slow!)";
  info->in_param_spec = "texture_in:texture";
  info->out_param_spec = "bitmap:bitmap";
  info->component_class = "bitmap";
}

void module_texture_to_bitmap::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  // The pixels have to be freed before the descriptor is replaced, as bitmap.data is the owning
  // pointer. With data null and the sizes reset, the next run() allocates anew.
  delete[] bitmap.data;
  bitmap = zel_bitmap();
  bitmap.bytes_per_pixel = 4;
  bitmap.format = GL_RGBA;
  loading_done = true;
  texture_in = create<ZEL_PARAM_TEXTURE>(in, "texture_in");
  bitmap_out = create<ZEL_PARAM_BITMAP>(out, "bitmap");
  if (bitmap_out) bitmap_out->set(bitmap, 0);
}

// Reads level 0 back on each call with a usable input, whether or not the texture changed, and
// raises the timestamp each time. The buffer is replaced only when the size differs or there is
// none.
void module_texture_to_bitmap::run()
{
  if (!texture_in || !texture_in->valid) {
    texture = nullptr;
    return;
  }
  if (!texture_in->value_current || !texture_in->value_current[0]) return;
  texture = texture_in->value_current[0];
  // Only the input's own 2D texture is read: reading whatever GL_TEXTURE_2D holds would publish
  // another module's picture.
  if (!texture->texture_info || texture->texture_info->gl_target != GL_TEXTURE_2D) return;
  if (!texture->bind()) return;
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // The buffer has w * 4 bytes a row with no gaps. A pack alignment of 8 would pad a row of 3
  // pixels from 12 to 16 bytes and write past the end, so the picture is read only at 4, GL's
  // initial value.
  if (alignment == 4) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    unsigned char* set_aside = nullptr;
    bool ready = w > 0 && h > 0 && (uint64_t)w <= zel_blend_max_side && (uint64_t)h <= zel_blend_max_side;
    if (ready && ((uint64_t)w != bitmap.width || (uint64_t)h != bitmap.height || !bitmap.data)) {
      const uint64_t pixels = (uint64_t)w * (uint64_t)h;
      ready = zel_pictures_allowed(*this, memory_share, last_refusal, pixels, pixels * 4, "The picture's pixels",
                                   "The state's memory with this picture");
      unsigned char* fresh = ready ? new (std::nothrow) unsigned char[(size_t)w * (size_t)h * 4] : nullptr;
      // The old buffer and its descriptor give way only once the new allocation has succeeded;
      // otherwise the bitmap published earlier keeps its pixels.
      if (fresh) {
        set_aside = bitmap.data;
        bitmap.data = fresh;
        bitmap.width = (uint64_t)w;
        bitmap.height = (uint64_t)h;
      } else {
        ready = false;
      }
      // After a refusal or a failed allocation the share is set back to what the kept buffer
      // takes, or to 0 when there is none.
      if (!fresh) memory_share.hold(engine_info ? engine_info->budget() : nullptr, bitmap.data ? bitmap.width * bitmap.height * 4 : 0);
    }
    if (ready) {
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bitmap.data);
      bitmap.valid = true;
      bitmap.timestamp = raised(bitmap.timestamp);
      if (bitmap_out) bitmap_out->set(bitmap, 0);
    }
    delete[] set_aside;  // after the new descriptor is out
  }
  // Reached on each path after a successful bind, including those that read nothing, so the
  // texture does not stay bound for whatever draws next.
  texture->_bind();
}

void module_texture_to_bitmap::on_delete()
{
  delete[] bitmap.data;
  // A null pointer is enough for run() to allocate again later, even if the size is the one still
  // recorded in the bitmap.
  bitmap.data = nullptr;
  bitmap.valid = false;
  memory_share.release();
}

// ---- bitmap to particle system ----

void module_bitmap_to_particlesystem::param_set_notify(const zel_string&)
{
  // Positions are not computed here; the next run() that gets past its checks does it.
  layout_dirty = true;
}

void module_bitmap_to_particlesystem::module_info(zel_module_info* info)
{
  info->identifier = "particlesystems;generators;bitmap2particlesystem";
  info->in_param_spec = "bitmap_in:bitmap,size:float,blobsize:float,random_weight:float";
  info->out_param_spec = "particlesystem_out:particlesystem";
  info->component_class = "particlesystem";
}

void module_bitmap_to_particlesystem::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  system.timestamp = 0;
  array = zel_particle_array();
  count_share.release();
  memory_share.release();
  refused_count = 0;
  array.growth_step = 1;
  // The system points at this module's own array, so the module has to outlive the use of what it
  // publishes.
  system.particles = &array;
  loading_done = true;
  layout_dirty = true;
  recorded_param_updates = param_updates;
  bitmap_in = create<ZEL_PARAM_BITMAP>(in, "bitmap_in");
  size_in = create<ZEL_PARAM_FLOAT>(in, "size");
  if (size_in) size_in->set(5.0f, 0);
  blobsize_in = create<ZEL_PARAM_FLOAT>(in, "blobsize");
  if (blobsize_in) blobsize_in->set(0.1f, 0);
  random_weight_in = create<ZEL_PARAM_FLOAT>(in, "random_weight");
  if (random_weight_in) random_weight_in->set(0.5f, 0);
  particlesystem_out = create<ZEL_PARAM_PARTICLESYSTEM>(out, "particlesystem_out");
  if (particlesystem_out) particlesystem_out->set(system, 0);
}

namespace {

// A bitmap side as the passes use it: the width taken as int32, none beyond the largest side.
int32_t pass_side(uint64_t v)
{
  const int32_t s = (int32_t)(uint32_t)v;
  return s > 0 && (uint64_t)s <= zel_blend_max_side ? s : 0;
}

// The element p, grown to when needed; elements added by growth start zeroed.
zel_particle<float>& particle_at(zel_particle_array& a, uint64_t p)
{
  if (p >= a.used) {
    // allocate also moves used, so the old count is kept to find where the new elements begin.
    const uint64_t before = a.used;
    a.allocate(p);
    std::memset(static_cast<void*>(a.elements + before), 0, (size_t)(a.used - before) * sizeof(zel_particle<float>));
  }
  return a.elements[p];
}

// Room for n elements, exactly, when there is less: the storage is what the state is charged.
void reserve(zel_particle_array& a, uint64_t n)
{
  // allocate takes an index, not a count, hence n - 1, which cannot wrap as n is above a.allocated
  // here. used is put back afterwards: particle_at zeroes elements when it passes used, and would
  // skip that if they already counted as used.
  if (n <= a.allocated) return;
  const uint64_t used = a.used;
  a.growth_step = 1;
  a.allocate(n - 1);
  a.set_used(used);
}

}  // namespace

// One particle a pixel, and the array never shrinks: the state holds the larger of the two counts
// and storage for it. Within emitter_particles and the state's particles and memory, or refused
// (said once for each count) with nothing changed.
bool module_bitmap_to_particlesystem::particles_allowed(uint64_t n)
{
  zel_string refusal;
  if (n > zel_limits::emitter_particles.value) {
    refusal = zel_limit_refusal("The bitmap's particles", n, zel_limits::emitter_particles);
  } else {
    zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
    // A smaller bitmap does not lower the charge. After 10000 particles, a bitmap of 2500 still
    // asks for 10000.
    const uint64_t count = n > array.used ? n : array.used;
    const uint64_t bytes = (n > array.allocated ? n : array.allocated) * sizeof(zel_particle<float>);
    const uint64_t count_before = count_share.held();
    if (!count_share.hold(budget, count)) {
      refusal = count_share.refusal("The state's particles with this bitmap", count);
    } else if (!memory_share.hold(budget, bytes)) {
      refusal = memory_share.refusal("The state's memory with these particles", bytes);
      // Both shares have to succeed together, so the particle count goes back to its earlier
      // amount when the memory is refused.
      count_share.hold(budget, count_before);
    }
  }
  if (refusal.size() == 0) {
    // Forgetting the refused count after a success means that the same count, refused again later,
    // is reported again.
    refused_count = 0;
    return true;
  }
  if (n != refused_count) message = refusal;
  refused_count = n;
  return false;
}

// The shares follow what the array holds once the passes are done (or failed).
void module_bitmap_to_particlesystem::settle_shares()
{
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;
  count_share.hold(budget, array.used);
  memory_share.hold(budget, array.allocated * sizeof(zel_particle<float>));
}

// Places column i along x and row j along z, with y at 0, in row-major order so that colour_pass
// finds the same pixel at the same index.
void module_bitmap_to_particlesystem::layout_pass(const zel_bitmap& b)
{
  const int32_t W = pass_side(b.width), H = pass_side(b.height);
  if (W == 0 || H == 0) return;
  const float size = float_input(size_in, 5.0f);
  const double weight = (double)float_input(random_weight_in, 0.5f);
  // The step comes from the width and serves both axes, which keeps the bitmap's proportions. With
  // size 5 and 100 by 50 pixels it is 0.05: before the jitter x runs from -2.5 to 2.45 and z from
  // -2.5 to -0.05.
  const float step = size / (float)W;
  const float half = size * 0.5f;
  for (int32_t j = 0; j < H; j++) {
    for (int32_t i = 0; i < W; i++) {
      zel_particle<float>& q = particle_at(array, (uint64_t)j * (uint64_t)W + (uint64_t)i);
      // The random part runs from 0 to 0.999 and is centred by taking off 0.5. A weight of 0.5
      // thus shifts a particle by -0.25 to about 0.25.
      const float jx = (float)(std::rand() % 1000) * 0.001f;
      const float gx = (float)i * step - half;
      q.pos.x = (float)(((double)jx - 0.5) * weight + (double)gx);
      q.pos.y = 0.0f;
      const float jz = (float)(std::rand() % 1000) * 0.001f;
      const float gz = (float)j * step - half;
      q.pos.z = (float)(((double)jz - 0.5) * weight + (double)gz);
    }
  }
}

// Runs on each frame and leaves the positions alone, so a changing picture recolours the particles
// where layout_pass put them.
void module_bitmap_to_particlesystem::colour_pass(const zel_bitmap& b)
{
  const int32_t W = pass_side(b.width), H = pass_side(b.height);
  // 4 bytes a pixel are read; an RGB buffer would be read past its end.
  if (W == 0 || H == 0 || b.format != GL_RGBA || b.bytes_per_pixel == 3 || !b.data) return;
  const float blobsize = float_input(blobsize_in, 0.1f);
  for (int32_t j = 0; j < H; j++) {
    for (int32_t i = 0; i < W; i++) {
      const uint64_t p = (uint64_t)j * (uint64_t)W + (uint64_t)i;
      zel_particle<float>& q = particle_at(array, p);
      const unsigned char* px = b.data + p * 4;
      // The factor is 1/255, which maps a byte to the range 0 to 1. The bitmap's own alpha is not
      // used.
      q.color.b = (float)px[2] * 0.003921569f;
      q.color.g = (float)px[1] * 0.003921569f;
      q.color.r = (float)px[0] * 0.003921569f;
      q.color.a = 1.0f;
      // Near-black pixels are hidden by size, not removed, so index and pixel still match. A byte
      // of 2 gives 0.0078 and passes as dark, 3 gives 0.0118 and does not; all three colours must
      // be dark.
      if (q.color.r < 0.01f && q.color.g < 0.01f && q.color.b < 0.01f) {
        q.size = 0.0f;
      } else {
        q.orig_size = blobsize;
        q.size = blobsize;
      }
      // Speed and age are reset on each frame, so motion or ageing applied to these particles
      // elsewhere does not build up.
      q.speed.x = q.speed.y = q.speed.z = 0.0f;
      q.time = 0.0f;
      q.lifetime = 1000000000.0f;
    }
  }
}

void module_bitmap_to_particlesystem::run()
{
  if (!bitmap_in || !bitmap_in->valid) {
    seen = nullptr;
    return;
  }
  if (!bitmap_in->value_current) return;
  const zel_bitmap& b = bitmap_in->value_current[0];
  seen = &b;
  if (recorded_param_updates != param_updates) {
    recorded_param_updates = param_updates;
    layout_dirty = true;
  }
  // A bitmap with too many pixels keeps the particles shown before, and the layout still to do.
  const uint64_t n = (uint64_t)pass_side(b.width) * (uint64_t)pass_side(b.height);
  if (!particles_allowed(n)) return;
  try {
    // Space for all n is obtained before the layout flag is cleared, so when this throws the
    // layout is still due on the next frame.
    reserve(array, n);
    if (layout_dirty) {
      layout_dirty = false;
      layout_pass(b);
    }
    colour_pass(b);
  } catch (const std::bad_alloc&) {
    settle_shares();
    return;  // the array could not grow; nothing new is published
  }
  settle_shares();
  system.timestamp = 0;
  system.particles = &array;
  if (particlesystem_out) particlesystem_out->set(system, 0);
}

// ---- add noise ----

module_bitmap_add_noise::~module_bitmap_add_noise()
{
  // The worker must have ended before the buffers go, as it reads input_copy and writes the
  // buffers without holding the lock.
  stop_worker();
  release_buffers();
  memory_share.release();
}

void module_bitmap_add_noise::module_info(zel_module_info* info)
{
  info->identifier = "bitmaps;modifiers;add_noise";
  info->description = "Adds noise to the bitmap.";
  info->in_param_spec = "bitmap_in:bitmap";
  info->out_param_spec = "bitmap:bitmap";
  info->component_class = "bitmap";
}

void module_bitmap_add_noise::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  stop_worker();
  release_buffers();
  memory_share.release();
  output = zel_bitmap();
  output.bytes_per_pixel = 4;
  output.format = GL_RGBA;
  // The worker starts with seen at -1, so a counter of 0 or more already counts as a new frame.
  frame_counter.store(0);
  bitmap_in = create<ZEL_PARAM_BITMAP>(in, "bitmap_in");
  bitmap_out = create<ZEL_PARAM_BITMAP>(out, "bitmap");
}

void module_bitmap_add_noise::stop_worker()
{
  {
    // Clearing the flag under the lock closes the gap in which the worker has tested it but not
    // yet gone to sleep, where the notification would be missed. The join comes after the lock is
    // given up, because the worker needs the lock to leave its wait.
    std::lock_guard<std::mutex> hold(lock);
    running_flag.store(false);
    wake.notify_all();
  }
  if (worker_thread.joinable()) worker_thread.join();
}

// Call this only with the worker stopped, and without holding the lock, which it takes itself. The
// output's width and height stay, so run() relies on the null buffers[0] to build everything
// again.
void module_bitmap_add_noise::release_buffers()
{
  delete[] buffers[0];
  delete[] buffers[1];
  delete[] input_copy;
  buffers[0] = buffers[1] = input_copy = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  output.data = nullptr;
  output.valid = false;
  pass_requested = input_supplied = false;
}

zel_bitmap module_bitmap_add_noise::output_record()
{
  // The worker changes the data pointer and timestamp under this lock, so the copy returned holds
  // a matching pair.
  std::lock_guard<std::mutex> hold(lock);
  return output;
}

// The caller must already hold the lock; std::mutex cannot be taken twice by one thread.
void module_bitmap_add_noise::supply_input_locked(const zel_bitmap& b)
{
  const size_t bytes = (size_t)(output.width * output.height * 4);
  input_copy_rgba = b.format == GL_RGBA && (b.bytes_per_pixel == 4 || b.bytes_per_pixel == 0x8814) && b.data &&
                    b.width == output.width && b.height == output.height;
  if (input_copy_rgba) std::memcpy(input_copy, b.data, bytes);
  // Set even when the pixels could not be copied. The worker waits for this flag, and without it a
  // pass on an unsuitable input would never end.
  input_supplied = true;
  wake.notify_all();
}

void module_bitmap_add_noise::run()
{
  if (bitmap_in && bitmap_in->valid && bitmap_in->value_current) {
    input = bitmap_in->value_current[0];
    // A new size rebuilds the buffers and the worker together, because a pass takes its pixel
    // count from the output's size.
    if (input.width != output.width || input.height != output.height || !buffers[0]) {
      if (input.width == 0 || input.height == 0 || input.width > zel_blend_max_side ||
          input.height > zel_blend_max_side) {
        stop_worker();
        release_buffers();
        memory_share.release();
        if (bitmap_out) bitmap_out->valid = false;
        return;
      }
      // Two buffers and the input's copy, in place of those it has: a size the state cannot hold
      // keeps what is shown.
      if (!zel_pictures_allowed(*this, memory_share, last_refusal, input.width * input.height,
                                input.width * input.height * 4 * 3, "The picture's pixels",
                                "The state's memory with this noise"))
        return;
      // Done only after the new size has been allowed, so a refusal leaves the running worker and
      // its buffers in place.
      stop_worker();
      release_buffers();
      const size_t bytes = (size_t)(input.width * input.height * 4);
      // Zeroed: the buffers are published before the first pass has filled them.
      buffers[0] = new (std::nothrow) unsigned char[bytes]();
      buffers[1] = new (std::nothrow) unsigned char[bytes]();
      // This one need not be zeroed: the worker reads it only when input_copy_rgba says that a
      // copy has filled it.
      input_copy = new (std::nothrow) unsigned char[bytes];
      if (!buffers[0] || !buffers[1] || !input_copy) {
        release_buffers();
        memory_share.release();
        if (bitmap_out) bitmap_out->valid = false;
        return;
      }
      {
        std::lock_guard<std::mutex> hold(lock);
        output.data = buffers[0];
        output.valid = true;
        output.width = input.width;
        output.height = input.height;
        // The first pass runs at once, on this frame's pixels.
        pass_requested = true;
        supply_input_locked(input);
        // The flag has to be true before the thread starts, or the worker would find it false and
        // return at once.
        running_flag.store(true);
      }
      try {
        worker_thread = std::thread(&module_bitmap_add_noise::noise_worker, static_cast<void*>(this));
      } catch (const std::system_error&) {
        running_flag.store(false);
        release_buffers();  // the next frame tries again
        memory_share.release();
        if (bitmap_out) bitmap_out->valid = false;
        return;
      }
    }
    // The worker makes a pass only after this counter has moved, so the noise stands still when
    // run() is not called.
    frame_counter.fetch_add(1);
    zel_bitmap published;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Copies only when the worker has asked and has not been served yet. That keeps input_copy
      // untouched while a pass reads it without the lock. The newest output is taken in the same
      // locked section, so the descriptor published below no longer names the buffer that the next
      // pass will write.
      if (running_flag.load() && pass_requested && !input_supplied) supply_input_locked(input);
      published = output;
    }
    if (bitmap_out) bitmap_out->set(published, 0);
    return;
  }
  if (running_flag.load() || worker_thread.joinable()) stop_worker();
  if (bitmap_out) bitmap_out->valid = false;
}

void module_bitmap_add_noise::on_delete()
{
  if (running_flag.load() || worker_thread.joinable()) {
    if (bitmap_out) bitmap_out->valid = false;
    stop_worker();
  }
  release_buffers();
  memory_share.release();
}

int module_bitmap_add_noise::noise_worker(void* module)
{
  module_bitmap_add_noise* self = static_cast<module_bitmap_add_noise*>(module);
  int32_t seen = -1;
  // run() publishes buffers[0] first, so the first pass writes buffers[1]; the xor below then
  // alternates 0, 1, 0.
  int which = 1;
  std::unique_lock<std::mutex> hold(self->lock);
  while (self->running_flag.load()) {
    if (self->frame_counter.load() != seen) {
      self->pass_requested = true;
      // Waiting releases the lock, which lets run() supply the pixels. A stop ends the wait too,
      // hence the second test of the flag.
      self->wake.wait(hold, [self] { return self->input_supplied || !self->running_flag.load(); });
      if (!self->running_flag.load()) break;
      unsigned char* target = self->buffers[which];
      which ^= 1;
      const uint64_t n = self->output.width * self->output.height;
      const bool rgba = self->input_copy_rgba;
      const unsigned char* source = self->input_copy;
      hold.unlock();
      // With no usable copy the target keeps what it held, zeros if no pass has written it, yet it
      // is still published with a raised timestamp.
      if (rgba) {
        for (uint64_t i = 0; i < n; i++) {
          const unsigned char* s = source + i * 4;
          const uint32_t w = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24;
          const uint32_t r1 = (uint32_t)std::rand();
          const uint32_t r2 = (uint32_t)std::rand();
          // The random bits are combined with OR, so a bit set in the source stays set and no byte
          // gets smaller. A red byte of 0x0F with random 0xF0 becomes 0xFF. r2 feeds the red byte,
          // and r1 the bytes above it, alpha included.
          const uint32_t v = (r1 << 8) | (r2 & 255u) | w;
          unsigned char* t = target + i * 4;
          t[0] = (unsigned char)v;
          t[1] = (unsigned char)(v >> 8);
          t[2] = (unsigned char)(v >> 16);
          t[3] = (unsigned char)(v >> 24);
        }
      }
      hold.lock();
      // Taken at the end of the pass, so frames counted while it ran do not each cause another
      // one.
      seen = self->frame_counter.load();
      self->pass_requested = false;
      self->input_supplied = false;
      self->output.data = target;
      self->output.valid = true;
      self->output.timestamp = raised(self->output.timestamp);
      self->loading_done = true;
      self->pass_count.fetch_add(1);
    }
    // Sets the pace of the passes and gives up the lock meanwhile. A notification from
    // supply_input_locked does not cut the wait short, as the condition tests only for a stop.
    self->wake.wait_for(hold, self->pass_interval, [self] { return !self->running_flag.load(); });
  }
  return 0;
}
