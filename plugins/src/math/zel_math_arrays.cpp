/*
 * Reads float arrays that other modules publish, and publishes one of its own. Pick and average
 * fetch their input through array_of and element_count, and return without setting the result when
 * there is nothing valid to read. The memory buffer owns its storage: restart sizes and clears the
 * ring, run writes one entry and moves the position on. Its output refers to the ring itself, so
 * the module has to outlive the use of that array.
 */
#include "zel_math_arrays.h"

#include <cstring>

using namespace zel_math;

namespace {

// The array a float-array input holds, or null while it holds none.
zel_array<float>* array_of(const zel_module_param_float_array* p)
{
  // The tests run from the outside in: parameter, valid flag, value, array, elements. Callers can
  // index the elements of a non-null result, within element_count.
  if (!p || !p->valid || !p->value_current) return nullptr;
  zel_array<float>* a = p->value_current[0].array;
  return (a && a->elements) ? a : nullptr;
}

// Only elements below both counts exist.
uint64_t element_count(const zel_array<float>* a)
{
  return a->used < a->allocated ? a->used : a->allocated;
}

}  // namespace

// ---- pick ----

void module_float_array_pick::module_info(zel_module_info* info)
{
  describe(info, "maths;array;float_array_pick",
           "picks the value from the array/list\n"
           "and delivers it as out parameter",
           "float_in:float_array,which:float", "result_float:float");
}

void module_float_array_pick::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float_in = create<ZEL_PARAM_FLOAT_ARRAY>(in, "float_in");
  which = create<ZEL_PARAM_FLOAT>(in, "which");
  which->set(0.0f, 0);
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_array_pick::run()
{
  zel_array<float>* a = array_of(float_in);
  if (!a) return;
  const float w = read(which);
  // Compared as floating point first, so that only an index inside the array is converted.
  if (!(w >= 0.0f) || !((double)w < (double)element_count(a))) return;
  // With four elements, which = 3.9 picks element 3 and 4.0 has already been turned away. So has
  // -0.5, although truncation would make it 0.
  result_float->set(a->elements[(uint64_t)w], 0);
}

// ---- average ----

void module_float_array_average::module_info(zel_module_info* info)
{
  describe(info, "maths;array;float_array_average",
           "Calculates the average of all\n"
           "values in the array",
           "float_in:float_array,start:float,end:float", "result_float:float");
}

void module_float_array_average::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float_in = create<ZEL_PARAM_FLOAT_ARRAY>(in, "float_in");
  start = create<ZEL_PARAM_FLOAT>(in, "start");
  start->set(0.0f, 0);
  end = create<ZEL_PARAM_FLOAT>(in, "end");
  end->set(0.0f, 0);
  result_float = create<ZEL_PARAM_FLOAT>(out, "result_float");
  result_float->set(0.0f, 0);
}

void module_float_array_average::run()
{
  zel_array<float>* a = array_of(float_in);
  if (!a) return;
  const double from = read(start);
  const double to = read(end);
  // Both inputs default to 0, so nothing is published until a state gives a real range. A reversed
  // range ends here too.
  if (!(to > from)) return;  // also not-a-number
  const double count = (double)element_count(a);
  // Cutting the range to the array also copes with infinite ends. For an empty array hi is at most
  // 0, so the test below returns before an element is read.
  const double lo = from > 0.0 ? from : 0.0;
  const double hi = to < count ? to : count;
  if (!(hi > lo)) return;
  // lo and hi lie inside 0 .. count now, so both conversions are in range.
  const uint64_t first = (uint64_t)std::floor(lo);
  const uint64_t last = (uint64_t)std::ceil(hi);
  double sum = 0.0, weight = 0.0;
  // A range of 0.5 to 2.5 visits elements 0, 1 and 2 with weights 0.5, 1 and 0.5. For the values
  // 2, 4 and 6 that is (1 + 4 + 3) / 2 = 4.
  for (uint64_t i = first; i < last; i++) {
    const double left = (double)i > lo ? (double)i : lo;
    const double right = (double)(i + 1) < hi ? (double)(i + 1) : hi;
    const double w = right - left;
    if (w <= 0.0) continue;
    sum += w * (double)a->elements[i];
    weight += w;
  }
  if (!(weight > 0.0)) return;
  result_float->set((float)(sum / weight), 0);
}

// ---- memory buffer ----

module_float_array_memory_buffer::~module_float_array_memory_buffer()
{
  ring.clear();
}

void module_float_array_memory_buffer::module_info(zel_module_info* info)
{
  describe(info, "maths;array;float_array_memory_buffer",
           "Maintains an internal buffer with\n"
           "variable size.\n"
           "\n"
           "Adds one value to this buffer per frame.\n"
           "Can be used to display an oscilloscope-like\n"
           "log of values.",
           "float_in:float,size:enum?2|4|8|16|32|64|128|256|512|1024|2048|4096",
           "result_array:float_array,cur_index:float");
}

// Discards the recorded history. The index has to be within 0 .. largest_size_index already; run
// clamps it before calling.
void module_float_array_memory_buffer::restart(int index)
{
  size_index = index;
  // Index 0 gives 2 entries, 5 gives 64 and 11 gives 4096, in step with the options of the size
  // enum.
  ring_size = (uint64_t)1 << (index + 1);
  ring.set_used(0);
  ring.allocate(ring_size);
  // Clears by the allocated count, not by ring_size, so that the element past the ring is zeroed
  // as well.
  std::memset(ring.elements, 0, ring.allocated * sizeof(float));
  write_position = 0;
}

void module_float_array_memory_buffer::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  published.array = &ring;
  published.extra = 0;
  // Has to come before the output is set below, so that the published array already has storage.
  // Index 5 equals the default given to size, so a first run with that default does not restart
  // the ring.
  restart(5);
  float_in = create<ZEL_PARAM_FLOAT>(in, "float_in");
  size = create<ZEL_PARAM_INT>(in, "size");
  size->set(5, 0);
  result_array = create<ZEL_PARAM_FLOAT_ARRAY>(out, "result_array");
  result_array->set(published, 0);
  cur_index = create<ZEL_PARAM_FLOAT>(out, "cur_index");
  cur_index->set(0.0f, 0);
}

void module_float_array_memory_buffer::run()
{
  // The size comes from state files: only the twelve options are sizes.
  int index = read(size);
  if (index < 0) index = 0;
  if (index > largest_size_index) index = largest_size_index;
  // Restarting only on a change keeps the history; the clamped index is compared, so a size of 50
  // restarts once for index 11 and not on each run.
  if (index != size_index) restart(index);
  ring.elements[write_position] = read(float_in);
  write_position++;
  if (write_position >= ring_size) write_position = 0;
  // This is the position of the next write, not of the newest value. Once the ring has filled, it
  // is also the oldest entry, where a reader starts to get the values in time order.
  cur_index->set((float)write_position, 0);
  result_array->set(published, 0);
}
