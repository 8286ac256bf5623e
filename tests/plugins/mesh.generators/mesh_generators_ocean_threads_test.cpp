// The two ocean modules with their workers: the hand-over of the two meshes, the counts, the
// time input, stopping the worker at any point, and no thread left behind.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/zel_module_engine_info.h"
#include "mesh_generators_test_support.h"
#include "thread_count.h"
#include "zel_mesh_ocean.h"

using namespace mesh_test;

namespace {

constexpr uint64_t ocean_slot = 21;
constexpr uint64_t tunnel_slot = 22;

struct ocean {
  zel_module_engine_info info;
  std::unique_ptr<driven_module> m;

  explicit ocean(uint64_t slot) : m(generator(slot)) { m->module->engine_info = &info; }
  module_mesh_ocean_worker_base* worker() { return static_cast<module_mesh_ocean_worker_base*>(m->module); }

  int finished()
  {
    pthread_mutex_lock(&worker()->job_lock);
    const int n = worker()->finished;
    pthread_mutex_unlock(&worker()->job_lock);
    return n;
  }
  // Waits (with a generous guard against a hang) until the worker has finished n surfaces.
  bool wait_finished(int n)
  {
    for (int i = 0; i < 20000; i++) {
      if (finished() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int posted = 0;  // jobs posted so far: the first run and every run that publishes post one
  void frame(float dt = 0.02f)
  {
    info.real_dtime = dt;
    info.real_vtime += dt;
    zel_mesh<float>* before = published(*m);
    const int64_t stamp = before ? before->timestamp : 0;
    m->module->run();
    zel_mesh<float>* after = published(*m);
    if (!worker()->worker_started) return;
    if (posted == 0 || after != before || (after && after->timestamp != stamp)) posted++;
  }
  // Waits until every posted job is done.
  bool settle() { return wait_finished(posted); }
  // Runs frames until a mesh is published.
  zel_mesh<float>* first_mesh()
  {
    frame();
    EXPECT_EQ(published(*m), nullptr);  // the first run only starts the worker
    if (!settle()) return nullptr;
    frame();
    return published(*m);
  }
};

struct snapshot {
  int64_t timestamp;
  std::vector<char> bytes;
};

template <class T>
void append(std::vector<char>& out, const zel_array<T>& a)
{
  const char* p = reinterpret_cast<const char*>(a.elements);
  out.insert(out.end(), p, p + a.used * sizeof(T));
  const uint64_t n = a.used;
  const char* q = reinterpret_cast<const char*>(&n);
  out.insert(out.end(), q, q + sizeof n);
}

snapshot take(const zel_mesh<float>* mesh)
{
  snapshot s{mesh->timestamp, {}};
  append(s.bytes, mesh->data->vertices);
  append(s.bytes, mesh->data->vertex_normals);
  append(s.bytes, mesh->data->vertex_tex_coords);
  append(s.bytes, mesh->data->faces);
  return s;
}

}  // namespace

TEST(ocean_threads, counts_after_a_first_silent_run)
{
  struct expected {
    uint64_t slot, vertices, faces, tex_coords;
  };
  for (const expected& e : {expected{ocean_slot, 74880, 73728, 0}, expected{tunnel_slot, 38016, 36864, 38016}}) {
    SCOPED_TRACE(e.slot);
    ocean o(e.slot);
    EXPECT_FALSE(o.m->module->loading_done);
    zel_mesh<float>* mesh = o.first_mesh();
    EXPECT_TRUE(o.m->module->loading_done);
    ASSERT_NE(mesh, nullptr);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(mesh->data->vertices.used, e.vertices);
      EXPECT_EQ(mesh->data->vertex_normals.used, e.vertices);
      EXPECT_EQ(mesh->data->vertex_tex_coords.used, e.tex_coords);
      EXPECT_EQ(mesh->data->vertex_colors.used, 0u);
      EXPECT_EQ(mesh->data->faces.used, e.faces);
      EXPECT_TRUE(well_formed(mesh));
      ASSERT_TRUE(o.settle());
      o.frame();
      mesh = published(*o.m);
    }
    // Strips: the faces of each strip join its consecutive vertices.
    const zel_face3& f = mesh->data->faces.elements[0];
    EXPECT_EQ(f.a, 0u);
    EXPECT_EQ(f.b, 1u);
    EXPECT_EQ(f.c, 2u);
    const uint32_t strip = e.slot == ocean_slot ? 130 : 66;
    const zel_face3& g = mesh->data->faces.elements[strip - 2];  // the second strip's first face
    EXPECT_EQ(g.a, strip);
  }
}

TEST(ocean_threads, the_published_mesh_stays_unchanged_while_the_other_fills)
{
  for (uint64_t slot : {ocean_slot, tunnel_slot}) {
    SCOPED_TRACE(slot);
    ocean o(slot);
    zel_mesh<float>* first = o.first_mesh();
    ASSERT_NE(first, nullptr);
    const snapshot before = take(first);
    // The run that published posted the next job: the worker fills the other mesh meanwhile.
    ASSERT_TRUE(o.settle());
    EXPECT_EQ(o.worker()->back_mesh == first, false);
    const snapshot after = take(first);
    EXPECT_EQ(after.timestamp, before.timestamp);
    EXPECT_TRUE(after.bytes == before.bytes);
    const int64_t other_stamp = o.worker()->back_mesh->timestamp;
    o.frame();
    zel_mesh<float>* second = published(*o.m);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->timestamp, other_stamp + 1);
    EXPECT_FALSE(take(second).bytes == before.bytes);  // a later frame of a moving sea
  }
}

TEST(ocean_threads, stopping_prints_nothing_whenever_it_happens)
{
  for (uint64_t slot : {ocean_slot, tunnel_slot}) {
    SCOPED_TRACE(slot);
    const int threads = module_test::thread_count();
    testing::internal::CaptureStdout();
    {
      // The registry's throwaway instance: created and destroyed without parameters.
      zel_module* bare = zel_module_mesh_generators_cm(slot, nullptr);
      zel_module_mesh_generators_dm(bare, slot);
    }
    { ocean before_first_run(slot); }
    {
      ocean during_a_job(slot);
      during_a_job.frame();
      EXPECT_EQ(module_test::thread_count(), threads + 1);
    }
    {
      ocean after_jobs(slot);
      ASSERT_NE(after_jobs.first_mesh(), nullptr);
      after_jobs.frame();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(module_test::thread_count_after_join(threads), threads);
  }
}

// Under the sanitizers each job costs ten times as much and every run waits for one: fewer
// frames take the same paths.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int frames = 200;
#else
constexpr int frames = 2000;
#endif

TEST(ocean_threads, many_frames_with_changes_keep_one_worker)
{
  const int threads = module_test::thread_count();
  {
    ocean sea(ocean_slot), tube(tunnel_slot);
    ASSERT_NE(sea.first_mesh(), nullptr);
    ASSERT_NE(tube.first_mesh(), nullptr);
    for (int i = 0; i < frames; i++) {
      if (i % 7 == 0) sea.m->set_float("time_speed", {1.0f + 0.001f * (float)i});
      if (i % 100 == 50) sea.m->set_float("wind_speed_x", {10.0f + (float)(i / 100)});
      if (i % 13 == 0) tube.m->set_float("time_speed", {0.2f + 0.0001f * (float)i});
      if (i == 1000) sea.m->set_int("normals_only", 1);
      sea.frame(0.001f);
      tube.frame(0.001f);
      if (i == 10) {
        EXPECT_EQ(module_test::thread_count(), threads + 2);
      }
    }
    EXPECT_EQ(module_test::thread_count(), threads + 2);
    ASSERT_NE(published(*sea.m), nullptr);
    ASSERT_NE(published(*tube.m), nullptr);
    EXPECT_TRUE(well_formed(published(*sea.m)));
    EXPECT_TRUE(well_formed(published(*tube.m)));
  }
  EXPECT_EQ(module_test::thread_count_after_join(threads), threads);
}

TEST(ocean_threads, time_speed_zero_freezes_the_tunnel)
{
  ocean o(tunnel_slot);
  o.m->set_float("time_speed", {0.0f});
  ASSERT_NE(o.first_mesh(), nullptr);
  const std::vector<char> frozen = take(published(*o.m)).bytes;
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(o.settle());
    o.frame(0.5f);
    EXPECT_TRUE(take(published(*o.m)).bytes == frozen) << i;
  }
}

TEST(ocean_threads, time_speed_zero_gives_the_ocean_its_first_frame)
{
  for (int normals_only : {0, 1}) {
    SCOPED_TRACE(normals_only);
    const unsigned seed = 321;
    std::srand(seed);
    ocean o(ocean_slot);  // declares: one spectrum drawn
    o.m->set_float("time_speed", {0.0f});
    if (normals_only) o.m->set_int("normals_only", 1);
    o.info.real_vtime = 12.5f;
    zel_mesh<float>* mesh = o.first_mesh();  // the first job draws again: parameters changed
    ASSERT_NE(mesh, nullptr);

    std::unique_ptr<Alaska> want(new Alaska());
    std::srand(seed);
    std::rand();  // the timestamps of the two meshes
    std::rand();
    want->calculate_ho();
    want->calculate_ho();
    want->t = 0.0f;
    want->normals_only = normals_only != 0;
    want->display();
    // The middle tile: x offset 0 (strips 192 on), y offset 0 (the second strip of each row).
    const zel_vector3<float>* v = mesh->data->vertices.elements;
    const zel_vector3<float>* n = mesh->data->vertex_normals.elements;
    for (int r = 0; r < 64; r++)
      for (int c = 0; c <= 64; c++)
        for (int row = r; row <= r + 1; row++) {
          const uint64_t k = ((uint64_t)(64 + r) * 3 + 1) * 130 + (uint64_t)c * 2 + (uint64_t)(row - r);
          const double* p = want->positions[row][c];
          ASSERT_EQ(v[k].x, (float)p[0]) << r << " " << c;
          ASSERT_EQ(v[k].y, (float)p[1]) << r << " " << c;
          ASSERT_EQ(v[k].z, (float)(0.25 * p[2])) << r << " " << c;
          ASSERT_EQ(n[k].x, (float)want->normals[row][c][0]);
          if (normals_only) {
            ASSERT_EQ(v[k].x, (float)row);
            ASSERT_EQ(v[k].y, (float)c);
          }
        }
    // A later frame at another real time is the same frame.
    const std::vector<char> first = take(mesh).bytes;
    ASSERT_TRUE(o.settle());
    o.info.real_vtime = 40.0f;
    o.frame();
    ASSERT_TRUE(o.settle());
    o.frame();
    EXPECT_TRUE(take(published(*o.m)).bytes == first);
  }
}

TEST(ocean_threads, a_new_wind_draws_a_new_pattern)
{
  ocean o(ocean_slot);
  ASSERT_NE(o.first_mesh(), nullptr);
  ASSERT_TRUE(o.settle());
  o.m->set_float("wind_speed_x", {0.0f});
  o.m->set_float("wind_speed_y", {0.0f});
  // The job posted by this run reads the change; the one after it is published by the next run.
  o.frame();
  ASSERT_TRUE(o.settle());
  o.frame();
  zel_mesh<float>* calm = published(*o.m);
  ASSERT_TRUE(well_formed(calm));
  for (uint64_t k = 0; k < calm->data->vertices.used; k++) ASSERT_EQ(calm->data->vertices.elements[k].z, 0.0f) << k;
}
