/*
 * Blends two input bitmaps into one RGBA bitmap without holding up the thread that calls run().
 * That thread checks sizes and memory, copies the inputs and parameters into a job and starts the
 * worker. The worker composes the job and raises worker_state, and a later run() joins it and
 * hands the target to the output. running_flag belongs to the calling thread and bars a second
 * start until the join. The worker leaves the parameters alone, so what it needs from them has to
 * be in the job before the thread starts.
 */
#include "zel_bitmap_blend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "core/zel_module_engine_info.h"
#include "zel_bitmap_pictures_allowed.h"

// module_info indexes this table with mode_, so the order must stay that of zel_blend_mode.
const char* const zel_blend_mode_names[BLEND_MODE_COUNT] = {
    "blend_normal",      "blend_lighten",     "blend_darken",       "blend_multiply",     "blend_average",
    "blend_add",         "blend_subtract",    "blend_difference",   "blend_negation",     "blend_screen",
    "blend_exclusion",   "blend_overlay",     "blend_soft_light",   "blend_hard_light",   "blend_color_dodge",
    "blend_color_burn",  "blend_linear_dodge", "blend_linear_burn", "blend_linear_light", "blend_vivid_light",
    "blend_pin_light",   "blend_hard_mix",    "blend_reflect",      "blend_glow",         "blend_phoenix"};

namespace {

// These labels follow the order of zel_blend_mode as well. The integer in blend_type goes into the
// job as the mode with no translation, so a label out of place would select another formula.
const char* const option_names =
    "BLEND_NORMAL|BLEND_LIGHTEN|BLEND_DARKEN|BLEND_MULTIPLY|BLEND_AVERAGE|BLEND_ADD|BLEND_SUBTRACT|"
    "BLEND_DIFFERENCE|BLEND_NEGATION|BLEND_SCREEN|BLEND_EXCLUSION|BLEND_OVERLAY|BLEND_SOFT_LIGHT|"
    "BLEND_HARD_LIGHT|BLEND_COLOR_DODGE|BLEND_COLOR_BURN|BLEND_LINEAR_DODGE|BLEND_LINEAR_BURN|"
    "BLEND_LINEAR_LIGHT|BLEND_VIVID_LIGHT|BLEND_PIN_LIGHT|BLEND_HARD_MIX|BLEND_REFLECT|BLEND_GLOW|"
    "BLEND_PHOENIX";

constexpr int32_t gl_rgba = 0x1908;

using zel_params::create;

float component(const zel_module_param_float3* p, int i)
{
  // A parameter that was not created or has no value reads as 0. For target_size that means a side
  // of 0, and start_blend then refuses to start.
  return p && p->value_current ? p->value_current[i] : 0.0f;
}

// A target side: truncated toward zero, capped; 0 when below 1 or not finite.
uint64_t target_side(float v)
{
  // For example 512.9 gives 512, 0.5 gives 0 and 20000 gives 16384. Testing for finite values
  // first also keeps NaN away from the integer conversion, which is undefined for it.
  if (!std::isfinite(v) || v < 1.0f) return 0;
  if (v >= (float)zel_blend_max_side) return zel_blend_max_side;
  return (uint64_t)v;
}

// The bytes of copy_input's copy of b.
uint64_t copy_bytes(const zel_bitmap& b)
{
  // This has to stay in step with the allocation in copy_input, its extra byte included, or the
  // state is charged a wrong amount. A 640 by 480 input gives 1228801, whether it is RGB or RGBA,
  // as the copy is RGBA in both cases.
  const uint64_t w = b.width < zel_blend_max_side ? b.width : zel_blend_max_side;
  const uint64_t h = b.height < zel_blend_max_side ? b.height : zel_blend_max_side;
  return w * h * 4 + 1;
}

// A copy of the input's pixels as RGBA bytes (RGB widened with alpha 255), at most
// zel_blend_max_side a side: nothing beyond that can reach a target. Null for float pixels, a
// missing buffer or a failed allocation.
unsigned char* copy_input(const zel_bitmap& b, zel_blend_input* out)
{
  if (!b.data || (b.bytes_per_pixel != 4 && b.bytes_per_pixel != 3)) return nullptr;
  const uint64_t w = b.width < zel_blend_max_side ? b.width : zel_blend_max_side;
  const uint64_t h = b.height < zel_blend_max_side ? b.height : zel_blend_max_side;
  unsigned char* copy = new (std::nothrow) unsigned char[(size_t)(w * h * 4) + 1];
  if (!copy) return nullptr;
  // The step between source rows uses the full width, not the capped one. An RGB input 20000
  // pixels wide advances 60000 bytes a row although just 16384 pixels of it are copied; stepping
  // by w would shear the picture.
  const size_t source_row = (size_t)b.width * (size_t)b.bytes_per_pixel;
  for (uint64_t j = 0; j < h; j++) {
    const unsigned char* s = b.data + j * source_row;
    unsigned char* t = copy + j * w * 4;
    if (b.bytes_per_pixel == 4) {
      std::memcpy(t, s, (size_t)(w * 4));
    } else {
      for (uint64_t k = 0; k < w; k++) {
        t[k * 4] = s[k * 3];
        t[k * 4 + 1] = s[k * 3 + 1];
        t[k * 4 + 2] = s[k * 3 + 2];
        t[k * 4 + 3] = 255;
      }
    }
  }
  // The descriptor only borrows the buffer. The caller must take ownership of the returned pointer
  // and keep it for as long as the job is used.
  out->width = w;
  out->height = h;
  out->data = copy;
  return copy;
}

}  // namespace

module_bitmap_blend::module_bitmap_blend(int mode) : mode_(mode)
{
  result.bytes_per_pixel = 4;
  result.format = gl_rgba;
}

module_bitmap_blend::~module_bitmap_blend()
{
  // A module deleted without on_delete still ends its worker and frees what it holds.
  release_all();
}

void module_bitmap_blend::join_worker()
{
  // Nothing cancels a blend, so this blocks until compose has finished. Joining also makes the
  // thread object assignable again, as assigning to a joinable std::thread ends the program.
  if (running_flag && worker_thread.joinable()) worker_thread.join();
  running_flag = false;
}

void module_bitmap_blend::release_all()
{
  // The join has to come first: the worker reads job_in1 and job_in2 and writes through
  // job.target, which are freed below.
  join_worker();
  delete[] result.data;
  result.data = nullptr;
  job_in1.reset();
  job_in2.reset();
  job_target.reset();
  job = zel_blend_job();
  memory_share.release();
  last_refusal = zel_string();
}

void module_bitmap_blend::module_info(zel_module_info* info)
{
  const char* name = mode_ >= 0 && mode_ < BLEND_MODE_COUNT ? zel_blend_mode_names[mode_] : "";
  info->identifier = zel_string((std::string("bitmaps;filters;bitm_") + name).c_str());
  info->description = "Blends two bitmaps.\nMust be of same size!";
  info->in_param_spec = zel_string(
      (std::string("bmp1:complex{in1:bitmap,bitm1_ofs:float3},bmp2:complex{in2:bitmap,bitm2_ofs:float3,"
                   "bitm2_opacity:float},target_size:float3,blend_type:enum?") +
       option_names + ",bitmap_type:enum?integer|float")
          .c_str());
  info->out_param_spec = "bitmap:bitmap";
  info->component_class = "bitmap";
}

void module_bitmap_blend::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  release_all();
  worker_state.store(ZEL_BLEND_IDLE, std::memory_order_relaxed);
  running_flag = false;
  result.bytes_per_pixel = 4;
  result.format = gl_rgba;
  result.width = 0;
  result.height = 0;
  result.data = nullptr;
  result.valid = false;
  result.timestamp = std::rand();
  published_timestamp = result.timestamp;
  // One difference among the three recorded values is enough to start a blend, so -1 lets the
  // first frame with two valid inputs start one unless all three current values are -1 too.
  recorded_param_updates = -1;
  recorded_in1_timestamp = -1;
  recorded_in2_timestamp = -1;

  in1 = create<ZEL_PARAM_BITMAP>(in, "in1");
  in2 = create<ZEL_PARAM_BITMAP>(in, "in2");
  bitmap_out = create<ZEL_PARAM_BITMAP>(out, "bitmap");
  if (bitmap_out) bitmap_out->set(result, 0);
  target_size = create<ZEL_PARAM_FLOAT3>(in, "target_size");
  if (target_size) {
    target_size->set(512.0f, 0);
    target_size->set(512.0f, 1);
    target_size->set(0.0f, 2);
  }
  bitm1_ofs = create<ZEL_PARAM_FLOAT3>(in, "bitm1_ofs");
  bitm2_ofs = create<ZEL_PARAM_FLOAT3>(in, "bitm2_ofs");
  for (zel_module_param_float3* p : {bitm1_ofs, bitm2_ofs})
    if (p)
      for (int i = 0; i < 3; i++) p->set(0.0f, i);
  bitm2_opacity = create<ZEL_PARAM_FLOAT>(in, "bitm2_opacity");
  if (bitm2_opacity) bitm2_opacity->set(1.0f, 0);
  blend_type = create<ZEL_PARAM_INT>(in, "blend_type");
  // The mode given to the constructor is just the preset here; start_blend reads the parameter and
  // falls back to mode_ when it has no value.
  if (blend_type) blend_type->set(mode_, 0);
  bitmap_type = create<ZEL_PARAM_INT>(in, "bitmap_type");
  if (bitmap_type) bitmap_type->set(0, 0);
}

// Returns true only when a worker has been started on the new job. On a refusal the result and its
// buffer stay as they were, and the caller records nothing.
bool module_bitmap_blend::start_blend(const zel_bitmap& a, const zel_bitmap& b)
{
  const uint64_t w = target_side(component(target_size, 0));
  const uint64_t h = target_side(component(target_size, 1));
  if (w == 0 || h == 0) return false;
  for (const zel_bitmap* in : {&a, &b})
    if (!in->data || (in->bytes_per_pixel != 4 && in->bytes_per_pixel != 3)) return false;

  // Held before anything is allocated: the result shown until the publish, the new target and
  // the copies of both inputs.
  const uint64_t result_bytes = result.data ? result.width * result.height * 4 : 0;
  // With a 512 by 512 result, target and two inputs this asks for 1048576 + 1048576 + 1048577 +
  // 1048577 = 4194306 bytes.
  if (!target_allowed(w, h, result_bytes + w * h * 4 + copy_bytes(a) + copy_bytes(b))) return false;
  zel_state_budget* budget = engine_info ? engine_info->budget() : nullptr;

  zel_blend_job fresh;
  // Each allocation is tried only if the one before it succeeded, so the test of target below
  // covers all three. The unique_ptrs free whatever was obtained when the function returns early.
  std::unique_ptr<unsigned char[]> copy1(copy_input(a, &fresh.in1));
  std::unique_ptr<unsigned char[]> copy2(copy1 ? copy_input(b, &fresh.in2) : nullptr);
  std::unique_ptr<unsigned char[]> target(copy2 ? new (std::nothrow) unsigned char[(size_t)(w * h * 4)] : nullptr);
  if (!target) {
    // The share was raised for the whole blend above, so it goes back to what the shown result
    // takes.
    memory_share.hold(budget, result_bytes);
    return false;
  }

  fresh.ofs1[0] = component(bitm1_ofs, 0);
  fresh.ofs1[1] = component(bitm1_ofs, 1);
  fresh.ofs2[0] = component(bitm2_ofs, 0);
  fresh.ofs2[1] = component(bitm2_ofs, 1);
  // A missing opacity counts as 0, which leaves the target bytes under in2 unchanged.
  fresh.opacity = bitm2_opacity && bitm2_opacity->value_current ? bitm2_opacity->value_current[0] : 0.0f;
  fresh.mode = blend_type && blend_type->value_current ? blend_type->value_current[0] : mode_;
  fresh.width = w;
  fresh.height = h;
  fresh.target = target.get();

  // The job holds raw pointers into the three buffers. They stay valid through the moves below,
  // since moving a unique_ptr passes on ownership and leaves the buffer where it is.
  job = fresh;
  job_in1 = std::move(copy1);
  job_in2 = std::move(copy2);
  job_target = std::move(target);
  result.valid = false;
  // State and flag are set before the thread exists. Set afterwards, WORKING could overwrite the
  // DONE of a quick worker and its result would never be published.
  worker_state.store(ZEL_BLEND_WORKING, std::memory_order_relaxed);
  running_flag = true;
  try {
    worker_thread = std::thread(&module_bitmap_blend::worker, static_cast<void*>(this));
  } catch (const std::system_error&) {
    // Not started: nothing is recorded, so the next frame tries again.
    running_flag = false;
    worker_state.store(ZEL_BLEND_IDLE, std::memory_order_relaxed);
    job_in1.reset();
    job_in2.reset();
    job_target.reset();
    job = zel_blend_job();
    memory_share.hold(budget, result_bytes);
    return false;
  }
  started_count++;
  return true;
}

// A target within picture_pixels and, with the rest of the blend (bytes), within the state's
// memory; otherwise the refusal is said once and the result shown stays.
bool module_bitmap_blend::target_allowed(uint64_t w, uint64_t h, uint64_t bytes)
{
  return zel_pictures_allowed(*this, memory_share, last_refusal, w * h, bytes, "The blend's target pixels",
                              "The state's memory with this blend");
}

void module_bitmap_blend::publish()
{
  join_worker();
  // The result takes the target over; the buffer the output referred to goes only after the
  // new descriptor is published.
  unsigned char* set_aside = result.data;
  // result.data is a raw owning pointer, so the buffer has to leave the unique_ptr here or it
  // would be freed twice. The sizes are read from the job before it is reset below.
  result.data = job_target.release();
  result.width = job.width;
  result.height = job.height;
  job_in1.reset();
  job_in2.reset();
  job = zel_blend_job();
  published_timestamp = result.timestamp;
  if (bitmap_out) bitmap_out->set(result, 0);
  loading_done = true;
  // Leaving DONE keeps the next run() from publishing again with an empty job_target.
  worker_state.store(ZEL_BLEND_CONSUMED, std::memory_order_relaxed);
  delete[] set_aside;
  // The copies and the old buffer are gone by now, so the charge falls to the result alone:
  // 1048576 bytes for 512 by 512.
  memory_share.hold(engine_info ? engine_info->budget() : nullptr, result.width * result.height * 4);
}

void module_bitmap_blend::run()
{
  const zel_bitmap* a = in1 && in1->valid && in1->value_current ? &in1->value_current[0] : nullptr;
  const zel_bitmap* b = in2 && in2->valid && in2->value_current ? &in2->value_current[0] : nullptr;

  // A change that arrives while a blend is in flight is not lost. The recorded values still
  // describe the running job, so the comparison succeeds in the first run() after the one that
  // publishes.
  if (!running_flag && a && b && a->valid && b->valid &&
      (a->timestamp != recorded_in1_timestamp || b->timestamp != recorded_in2_timestamp ||
       param_updates != recorded_param_updates)) {
    if (start_blend(*a, *b)) {
      // Recorded only after a successful start, so a refused or failed blend is tried again on the
      // next frame.
      recorded_in1_timestamp = a->timestamp;
      recorded_in2_timestamp = b->timestamp;
      recorded_param_updates = param_updates;
    }
  }

  if (worker_state.load(std::memory_order_acquire) == ZEL_BLEND_DONE) publish();
}

void module_bitmap_blend::on_delete()
{
  release_all();
}

void module_bitmap_blend::worker(void* module)
{
  module_bitmap_blend* self = static_cast<module_bitmap_blend*>(module);
  if (self->worker_start_hook) self->worker_start_hook(self, self->worker_start_context);
  // From the start of the thread until the join, the job's buffers and result's timestamp and
  // valid flag are left to the worker; the calling thread touches them again after join_worker.
  compose(self->job);
  // Raised in unsigned arithmetic: a random first timestamp plus 1 may pass INT32_MAX.
  self->result.timestamp = (int32_t)((uint32_t)self->result.timestamp + 1u);
  self->result.valid = true;
  self->worker_state.store(ZEL_BLEND_DONE, std::memory_order_release);
}
