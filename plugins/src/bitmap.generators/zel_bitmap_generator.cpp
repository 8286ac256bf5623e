#include "zel_bitmap_generator.h"

#include <cstdlib>
#include <system_error>

#include "core/zel_module_engine_info.h"

namespace {

size_t pixel_bytes(int kind) { return kind == 1 ? 16 : 4; }

}  // namespace

zel_bitmap_generator::~zel_bitmap_generator()
{
  // Modules deleted without on_delete (never declared, or dropped by the registry) still end
  // their worker and free what they hold.
  release_buffers();
}

void zel_bitmap_generator::join_worker()
{
  if (worker_running && worker_thread.joinable()) worker_thread.join();
  worker_running = false;
}

void zel_bitmap_generator::release_buffers()
{
  join_worker();
  if (bitmap.data != published_buffer && bitmap.data != spare_buffer) delete[] bitmap.data;
  if (spare_buffer != published_buffer) delete[] spare_buffer;
  delete[] published_buffer;
  bitmap.data = nullptr;
  spare_buffer = nullptr;
  published_buffer = nullptr;
  buffer_share.release();
  refused_bytes = 0;
}

// The buffers the module holds now: the published one at its own size and kind, the spare and
// the one being filled at the current ones.
uint64_t zel_bitmap_generator::buffers_bytes() const
{
  const uint64_t current = (uint64_t)bitmap_size * (uint64_t)bitmap_size * pixel_bytes(bitmap_kind_current);
  uint64_t bytes = 0;
  if (published_buffer) bytes += (uint64_t)published_size * (uint64_t)published_size * pixel_bytes(published_kind);
  if (spare_buffer && spare_buffer != published_buffer) bytes += current;
  if (bitmap.data && bitmap.data != published_buffer && bitmap.data != spare_buffer) bytes += current;
  return bytes;
}

void zel_bitmap_generator::settle_share()
{
  buffer_share.hold(engine_info ? engine_info->budget() : nullptr, buffers_bytes());
}

void zel_bitmap_generator::declare_common(zel_module_param_list& out, bool random_timestamp)
{
  release_buffers();
  bitmap_out = zel_bitmap_gen::create<ZEL_PARAM_BITMAP>(out, "bitmap");
  bitmap.width = 0;
  bitmap.height = 0;
  bitmap.data = nullptr;
  bitmap.valid = false;
  if (bitmap_out) bitmap_out->set(bitmap, 0);
  bitmap.bytes_per_pixel = 4;
  bitmap.format = 0x1908;  // GL_RGBA
  if (random_timestamp) bitmap.timestamp = std::rand();
  published_timestamp = bitmap.timestamp;
  worker_state.store(ZEL_GENERATOR_IDLE, std::memory_order_relaxed);
  worker_running = false;
  last_param_updates = -1;
  bitmap_size = 0;
  bitmap_kind_current = 0;
}

void zel_bitmap_generator::run()
{
  if (consume_first_) {
    consume_step();
    start_step();
  } else {
    start_step();
    consume_step();
  }
}

void zel_bitmap_generator::start_step()
{
  if (worker_running || param_updates == last_param_updates) return;
  const int n = 8 << zel_bitmap_gen::option_input(size_in, last_size_);
  const int kind = wanted_kind();
  // Held before the buffer is made: the published picture stays until the new one is out, and
  // the buffer to fill is the spare one, or a new one when the size or kind changes. Refused,
  // nothing changes: the picture shown stays and a later frame asks again.
  {
    const uint64_t wanted = (uint64_t)n * (uint64_t)n * pixel_bytes(kind);
    uint64_t bytes = wanted;
    if (published_buffer) bytes += (uint64_t)published_size * (uint64_t)published_size * pixel_bytes(published_kind);
    if (!buffer_share.hold(engine_info ? engine_info->budget() : nullptr, bytes)) {
      if (bytes != refused_bytes) message = buffer_share.refusal("The state's memory with this picture", bytes);
      refused_bytes = bytes;
      return;
    }
    refused_bytes = 0;
  }
  if (n != bitmap_size || kind != bitmap_kind_current) {
    bitmap_size = n;
    bitmap_kind_current = kind;
    bitmap.bytes_per_pixel = kind == 1 ? 0x8814 : 4;  // GL_RGBA32F for float pixels
    delete[] spare_buffer;
    spare_buffer = nullptr;
    bitmap.width = (uint64_t)n;
    bitmap.height = (uint64_t)n;
  }
  if (!spare_buffer) spare_buffer = new unsigned char[(size_t)n * (size_t)n * pixel_bytes(kind)];
  bitmap.data = spare_buffer;
  spare_buffer = nullptr;
  const int32_t previous_updates = last_param_updates;
  last_param_updates = param_updates;
  bitmap.valid = false;
  take_snapshot();
  worker_state.store(ZEL_GENERATOR_STARTED, std::memory_order_relaxed);
  worker_running = true;
  try {
    if (thread_start_refused_hook && thread_start_refused_hook(this))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker_thread = std::thread(&zel_bitmap_generator::worker, static_cast<void*>(this));
    started_count++;
  } catch (const std::system_error&) {
    // Never joined: the buffer goes back to spare, and the next frame tries again.
    worker_running = false;
    worker_state.store(ZEL_GENERATOR_IDLE, std::memory_order_relaxed);
    spare_buffer = bitmap.data;
    bitmap.data = nullptr;
    last_param_updates = previous_updates;
  }
}

void zel_bitmap_generator::consume_step()
{
  if (worker_state.load(std::memory_order_acquire) != ZEL_GENERATOR_FINISHED) return;
  // The worker has made its last store; joining here ends the thread before anything is
  // published, whatever the record says.
  join_worker();
  if (bitmap.valid && bitmap.timestamp != published_timestamp) {
    published_timestamp = bitmap.timestamp;
    published();
    if (bitmap_out) bitmap_out->set(bitmap, 0);
    if (loading_at_publish_) loading_done = true;
    if (published_buffer) {
      if (published_size == bitmap_size && published_kind == bitmap_kind_current && !spare_buffer)
        spare_buffer = published_buffer;
      else
        delete[] published_buffer;
    }
    published_buffer = bitmap.data;
    published_size = bitmap_size;
    published_kind = bitmap_kind_current;
  } else if (!spare_buffer && bitmap.data != published_buffer) {
    spare_buffer = bitmap.data;  // nothing new to show; the buffer is reused
    bitmap.data = published_buffer;
  }
  settle_share();
  worker_state.store(ZEL_GENERATOR_CONSUMED, std::memory_order_relaxed);
}

void zel_bitmap_generator::on_delete()
{
  release_buffers();
}

void zel_bitmap_generator::worker(void* module)
{
  zel_bitmap_generator* self = static_cast<zel_bitmap_generator*>(module);
  if (self->worker_start_hook) self->worker_start_hook(self, self->worker_start_context);
  self->fill();
  // Raised in unsigned arithmetic: a random first timestamp plus 1 may pass INT32_MAX.
  self->bitmap.timestamp = (int32_t)((uint32_t)self->bitmap.timestamp + 1u);
  self->bitmap.valid = true;
  self->worker_state.store(ZEL_GENERATOR_FINISHED, std::memory_order_release);
}
