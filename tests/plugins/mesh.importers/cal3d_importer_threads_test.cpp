// The Cal3D importer's worker thread (also run under ThreadSanitizer): passes only for new inputs,
// alternating buffers whose timestamps rise by one, a prompt return to inline skinning, deletion
// during a pass, multi-submesh models publishing only faces within their vertices, and no thread
// left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "cal3d_importer_harness.h"
#include "thread_count.h"

namespace {

using cal3d_harness::importer;

const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new cal3d_harness::folder_cleanup);

// Threads of the process. The first call starts and joins one thread, so that helper threads a
// sanitizer's runtime starts at the first thread creation are already there.
int thread_count()
{
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  return module_test::thread_count();
}

int thread_count_after_join(int expected)
{
  thread_count();
  return module_test::thread_count_after_join(expected);
}

struct publication {
  zel_mesh<float>* mesh;
  int64_t timestamp;
  bool operator==(const publication& o) const { return mesh == o.mesh && timestamp == o.timestamp; }
};

publication now(importer& m) { return {m.published(), m.published()->timestamp}; }

// Runs frames until the published mesh changes (bounded; the worker needs a moment).
bool run_until_published(importer& m)
{
  const publication before = now(m);
  for (int i = 0; i < 5000; ++i) {
    m.run();
    if (!(now(m) == before)) return true;
    usleep(200);
  }
  return false;
}

void expect_faces_within(zel_mesh<float>* mesh)
{
  zel_mesh_data<float>& d = *mesh->data;
  const uint64_t n = d.vertices.size();
  EXPECT_EQ(d.vertex_tex_coords.size(), n);
  EXPECT_EQ(d.vertex_colors.size(), n);
  for (uint64_t f = 0; f < d.faces.size(); ++f) {
    ASSERT_LT(d.faces[f].a, n);
    ASSERT_LT(d.faces[f].b, n);
    ASSERT_LT(d.faces[f].c, n);
  }
}

TEST(Cal3dImporterThreads, PassesForNewInputsOnlyInAlternatingBuffers)
{
  const int threads = thread_count();
  {
    importer m;
    m.load("chain.cal");
    m.set_thread(1);
    std::map<zel_mesh<float>*, int64_t> stamps = {{m.module.skinning_mesh(0), m.module.skinning_mesh(0)->timestamp},
                                                  {m.module.skinning_mesh(1), m.module.skinning_mesh(1)->timestamp}};
    ASSERT_TRUE(run_until_published(m));
    EXPECT_TRUE(m.module.worker_running());
    EXPECT_EQ(thread_count(), threads + 1);
    zel_mesh<float>* last = m.published();
    EXPECT_EQ(last->timestamp, stamps[last] + 1);
    stamps[last] = last->timestamp;
    EXPECT_EQ(last->data->vertices.size(), 8u);

    for (int change = 0; change < 6; ++change) {
      m.set("arm_rotation", {0, 0.1f * change, 0, 1});
      ASSERT_TRUE(run_until_published(m));
      zel_mesh<float>* next = m.published();
      EXPECT_NE(next, last);
      EXPECT_EQ(next->timestamp, stamps[next] + 1);
      stamps[next] = next->timestamp;
      last = next;
    }

    // Unchanged inputs: the worker is never woken, so nothing new is published.
    const publication settled = now(m);
    for (int i = 0; i < 50; ++i) {
      m.run();
      usleep(200);
    }
    EXPECT_TRUE(now(m) == settled);

    // Back to inline: the worker is gone when run returns, and every frame publishes again.
    m.set_thread(0);
    m.run();
    EXPECT_FALSE(m.module.worker_running());
    EXPECT_EQ(thread_count_after_join(threads), threads);
    const publication a = now(m);
    m.run();
    EXPECT_FALSE(now(m) == a);
  }
  EXPECT_EQ(thread_count_after_join(threads), threads);
}

TEST(Cal3dImporterThreads, DeletedDuringAPass)
{
  const int threads = thread_count();
  for (int round = 0; round < 20; ++round) {
    importer m;
    m.load(round % 2 ? "multi5.cal" : "chain.cal");
    m.set_thread(1);
    m.run();
    m.set("rotation", {0, 0, 0.1f * round, 1});
    m.run();  // hands the new inputs over and leaves the worker in its pass
  }
  EXPECT_EQ(thread_count_after_join(threads), threads);
}

TEST(Cal3dImporterThreads, MultiSubmeshModelsPublishFacesWithinTheirVertices)
{
  const int threads = thread_count();
  for (const char* name : {"multi3.cal", "multi5.cal"}) {
    for (int threaded = 0; threaded < 2; ++threaded) {
      SCOPED_TRACE(std::string(name) + (threaded ? " threaded" : " inline"));
      importer m;
      m.load(name);
      m.set_thread(threaded);
      for (int change = 0; change < 8; ++change) {
        m.set("root_rotation", {0, 0, 0.05f * change, 1});
        ASSERT_TRUE(run_until_published(m));
        expect_faces_within(m.published());
      }
      // A new model in the same module: both buffers take its faces.
      m.load(std::string(name) == "multi3.cal" ? "multi5.cal" : "multi3.cal");
      m.set_thread(threaded);
      for (int change = 0; change < 4; ++change) {
        m.set("root_rotation", {0, 0, -0.05f * change, 1});
        ASSERT_TRUE(run_until_published(m));
        expect_faces_within(m.published());
      }
    }
  }
  EXPECT_EQ(thread_count_after_join(threads), threads);
}

TEST(Cal3dImporterThreads, WorkerNamesItself)
{
  importer m;
  m.load("chain.cal");
  m.set_thread(1);
  ASSERT_TRUE(run_until_published(m));
  bool found = false;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "cal3d::worker") found = true;
    }
    closedir(d);
  }
  EXPECT_TRUE(found);
}

}  // namespace
