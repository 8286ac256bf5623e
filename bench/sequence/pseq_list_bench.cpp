// One frame of an engine's parameter sequence list with 1,000 float and 200 quaternion
// sequences (eight rows each, every interpolation kind): the list parses each segment's two
// value texts again at every step. Beside it, in the same run, the same playback over the same
// rows with their values parsed once up front. The figure that matters is the run's share of a
// 16.7 ms display frame ("share_of_16.7ms", 1.0 = the whole frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../../tests/engine/sequence/pseq_test_support.h"
#include "sequence/zel_param_sequence_list.h"
#include "sequence/zel_quaternion.h"
#include "sequence/zel_sequence.h"

using namespace pseq_test;

namespace {

const int components = 200;  // five float inputs and one quaternion input each
const char* const float_inputs[] = {"f", "g", "angle", "fov", "param_x"};
const int rows = 8;
const float frame_step = 1.0f / 60.0f;
const double frame_seconds = 1.0 / 60.0;

// The rows of sequence i, as the list holds them and as numbers.
struct number_row {
  // For a float row only value[0] is filled in and the other three stay unset; a quaternion row
  // uses all four as x, y, z, w.
  float delay;
  int kind;
  float value[4];
  float h1x, h1y, h2x, h2y;
};

// Everything follows from i and k, so the list and the pre-parsed players get the same rows in
// every run. Delays lie between 0.4 and 0.7 s.
std::vector<number_row> rows_for(int i, bool quaternion)
{
  std::vector<number_row> r;
  for (int k = 0; k < rows; ++k) {
    number_row row;
    row.delay = 0.4f + 0.05f * static_cast<float>((i + k) % 7);
    // The kind moves on by one per row and starts at a place set by i, so in a given frame
    // different sequences are in different kinds. Quaternion rows have no kind 4.
    const int float_kinds[] = {1, 2, 4, 0};
    const int quat_kinds[] = {1, 2, 0};
    row.kind = quaternion ? quat_kinds[(i + k) % 3] : float_kinds[(i + k) % 4];
    // The value runs from 0 to 2.2 in steps of 0.1. For i = 1 and k = 2, (7 + 6) % 23 = 13 gives
    // 1.3, which a float row stores as 0.3.
    const float a = 0.1f * static_cast<float>((i * 7 + k * 3) % 23);
    if (quaternion) {
      // Dividing (a, 0, 0, 1) by its length gives a unit quaternion, a turn about x. With a = 1
      // the length is 1.414 and the row holds (0.707, 0, 0, 0.707).
      const float n = std::sqrt(1.0f + a * a);
      row.value[0] = a / n;
      row.value[1] = 0.0f;
      row.value[2] = 0.0f;
      row.value[3] = 1.0f / n;
    } else {
      row.value[0] = a - 1.0f;
    }
    row.h1x = 0.3f;
    row.h1y = 0.1f;
    row.h2x = 0.7f;
    row.h2y = -0.1f;
    r.push_back(row);
  }
  return r;
}

zel_string value_text(const number_row& row, bool quaternion)
{
  // The quaternion's four numbers lie within -1 to 1, so each takes at most 11 characters and the
  // text fits the buffer with plenty to spare.
  char buf[160];
  if (quaternion)
    std::snprintf(buf, sizeof buf, "%.8f,%.8f,%.8f,%.8f", static_cast<double>(row.value[0]),
                  static_cast<double>(row.value[1]), static_cast<double>(row.value[2]),
                  static_cast<double>(row.value[3]));
  else
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(row.value[0]));
  return zel_string(buf);
}

struct scene {
  engine_fixture fx;
  std::vector<zel_engine_param*> params;
  std::vector<bool> quaternion;
  std::vector<std::vector<number_row>> numbers;

  // The three vectors run in parallel: index i means the same sequence in params, quaternion and
  // numbers. The first loop fills params and quaternion, which the second needs complete.
  scene()
  {
    fx.engine->start();
    for (int c = 0; c < components; ++c) {
      zel_comp* comp = fx.add("c" + std::to_string(c));
      for (const char* name : float_inputs) {
        params.push_back(in_param(comp, name));
        quaternion.push_back(false);
      }
      params.push_back(in_param(comp, "q"));
      quaternion.push_back(true);
    }
    for (size_t i = 0; i < params.size(); ++i) {
      numbers.push_back(rows_for(static_cast<int>(i), quaternion[i]));
      fx.list->add_param_sequence(params[i], params[i]->component());
      zel_param_sequence* s = fx.list->get_param_sequence(params[i]);
      // Clearing first makes the list play exactly the eight rows held in numbers, whatever a new
      // sequence starts with.
      s->items.clear();
      for (const number_row& n : numbers[i]) {
        zel_param_sequence_item item;
        item.delay = n.delay;
        item.interpolation = n.kind;
        item.value = value_text(n, quaternion[i]);
        item.handle1 = zel_vector3<float>(n.h1x, n.h1y, 0);
        item.handle2 = zel_vector3<float>(n.h2x, n.h2y, 0);
        s->items.push_back(item);
      }
      // Playback is reset only after the rows have been replaced, so it starts from the new ones.
      s->reset_playback();
    }
  }
};

// Forward for 10 s, back for 10 s, so that the frames stay inside the rows.
float step_of(int64_t frame) { return (frame / 600) % 2 ? -frame_step : frame_step; }

// The share of a 16.7 ms display frame that one run took, measured over the whole loop.
void report(benchmark::State& state, std::chrono::steady_clock::time_point started)
{
  // The clock is read after the loop, so the whole loop counts, and the division gives the mean
  // per iteration. A run of 1.67 ms would show as a share of about 0.1.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Five float inputs and one quaternion input per component make 1,200 sequences; this factor has
  // to follow float_inputs if that list changes.
  state.counters["sequences"] = components * 6;
  state.counters["share_of_16.7ms"] = seconds / static_cast<double>(state.iterations()) / frame_seconds;
}

void list_frame(benchmark::State& state)
{
  // The scene is built before the clock starts, so creating components and formatting texts is not
  // measured.
  scene sc;
  int64_t frame = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) sc.fx.list->run(step_of(frame++), 1.0f);
  report(state, started);
}

// The same playback with numbers instead of texts.
struct number_player {
  // This points into the scene's numbers, which must outlive the player and not be resized while
  // it is in use.
  const std::vector<number_row>* rows;
  float time_in_row = 0.0f;
  int row = 0;
};

void pre_parsed_frame(benchmark::State& state)
{
  scene sc;
  std::vector<number_player> players(sc.params.size());
  for (size_t i = 0; i < players.size(); ++i) players[i].rows = &sc.numbers[i];
  int64_t frame = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const float step = step_of(frame++);
    for (size_t i = 0; i < players.size(); ++i) {
      number_player& p = players[i];
      const std::vector<number_row>& r = *p.rows;
      const int n = static_cast<int>(r.size());
      p.time_in_row += step;
      while (p.time_in_row < 0.0f && p.row > 0) p.time_in_row += r[static_cast<size_t>(--p.row)].delay;
      // Going forward, the time past a row's end is carried into the next, so no time is lost. The
      // loop stops at the last row, whose delay is never used up.
      while (p.row < n - 1 && p.time_in_row > r[static_cast<size_t>(p.row)].delay)
        p.time_in_row -= r[static_cast<size_t>(p.row++)].delay;
      const number_row& a = r[static_cast<size_t>(p.row)];
      // On the last row b is the same row as a and f is 0, so its own value is held however long
      // playback stays there.
      const number_row& b = r[static_cast<size_t>(p.row < n - 1 ? p.row + 1 : p.row)];
      const float f = p.row < n - 1 ? p.time_in_row / a.delay : 0.0f;
      if (!sc.quaternion[i]) {
        float v;
        switch (a.kind) {
          case 1: v = a.value[0] + f * (b.value[0] - a.value[0]); break;
          case 2: {
            // A cosine ease that is slow at both ends: f = 0.25 gives a weight of about 0.146, f =
            // 0.5 gives 0.5, and the row values themselves are still met at 0 and 1.
            const float m = static_cast<float>((1.0 - std::cos(static_cast<double>(f * 3.1415927f))) * 0.5);
            v = a.value[0] * (1.0f - m) + b.value[0] * m;
            break;
          }
          case 4:
            // The handles' x values are fractions of the segment and their y values are offsets
            // from the value at their own end. From 0.3 to 0.6 the control points are (0.3, 0.4)
            // and (0.7, 0.5). bez_calc is shared by all players, so the points are set again
            // before each reading.
            bez_calc.set_points(0.0f, a.value[0], a.h1x, a.value[0] + a.h1y, a.h2x, b.value[0] + a.h2y, 1.0f,
                                b.value[0]);
            v = bez_calc.get_value(f);
            break;
          default: v = a.value[0]; break;
        }
        zel_module_param_float* fp = float_of(sc.params[i]);
        fp->value_suggestion[0] = v;
        // The suggestion is written in every case, but a held parameter keeps its current value.
        if (fp->hold == 0) fp->value_current[0] = v;
      } else {
        zel_quaternion<float> q0(a.value[0], a.value[1], a.value[2], a.value[3]);
        zel_quaternion<float> q1(b.value[0], b.value[1], b.value[2], b.value[3]);
        q0.normalize();
        q1.normalize();
        zel_quaternion<float> out;
        // Kind 2 means something else for quaternions: a quarter sine that starts fast and slows
        // down, so f = 1/3 already gives t = 0.5. Kind 1 uses f as it is.
        const float t = a.kind == 2 ? static_cast<float>(std::sin(static_cast<double>(f) * 1.5707963267948966)) : f;
        if (a.kind == 0)
          out = q0;
        else
          out.slerp(q0, q1, t);
        zel_module_param_quaternion* qp = quat_of(sc.params[i]);
        qp->set_internal(out.x, 0);
        qp->set_internal(out.y, 1);
        qp->set_internal(out.z, 2);
        qp->set_internal(out.w, 3);
      }
    }
    // The results are only stored in parameters, so this tells the compiler that memory is
    // observed and the stores must be carried out.
    benchmark::ClobberMemory();
  }
  report(state, started);
}

}  // namespace

BENCHMARK(list_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(pre_parsed_frame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
