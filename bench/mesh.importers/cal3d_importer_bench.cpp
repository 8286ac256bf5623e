// The Cal3D importer's skinning pass on a 20,000-vertex model skinned to three bones: one inline
// pass beside Cal3D's own getVertices and getNormals of the same model (same run), run()'s cost on
// the render thread threaded beside inline, and heap allocations per pass after the first two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "module/zel_module_param.h"
#include "zel_mesh_import_cal3d.h"
#include "zelfst/zelf.h"

// Every malloc and realloc of the program (the mesh arrays grow with realloc, not new).
static std::atomic<long> g_allocs{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n)
{
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n)
{
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}

namespace {

constexpr int vertex_count = 20000;

CalCoreSkeleton* skeleton()
{
  CalCoreSkeleton* s = new CalCoreSkeleton();
  const char* names[3] = {"root", "arm", "hand"};
  for (int i = 0; i < 3; ++i) {
    CalCoreBone* bone = new CalCoreBone(names[i]);
    bone->setParentId(i - 1);
    if (i < 2) bone->addChildId(i + 1);
    bone->setTranslation(CalVector(i ? 2.0f : 0.0f, 0, 0));
    bone->setRotation(CalQuaternion(0, 0, 0, 1));
    bone->setTranslationBoneSpace(CalVector(-2.0f * i, 0, 0));
    bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
    bone->setCoreSkeleton(s);
    s->addCoreBone(bone);
  }
  return s;
}

CalCoreMesh* mesh()
{
  CalCoreMesh* m = new CalCoreMesh();
  CalCoreSubmesh* sub = new CalCoreSubmesh();
  sub->setCoreMaterialThreadId(0);
  sub->setLodCount(0);
  sub->reserve(vertex_count, 1, vertex_count - 2, 0);
  for (int i = 0; i < vertex_count; ++i) {
    CalCoreSubmesh::Vertex v;
    v.position = CalVector(0.001f * i, (i % 2) ? 1.0f : 0.0f, 0.0001f * (i % 97));
    v.normal = CalVector(0, 0, 1);
    v.collapseId = -1;
    v.faceCollapseCount = 0;
    v.vectorInfluence = {{0, 0.5f}, {1, 0.25f}, {2, 0.25f}};
    sub->setVertex(i, v);
    sub->setTextureCoordinate(i, 0, {0.001f * i, (i % 2) ? 1.0f : 0.0f});
  }
  for (int f = 0; f < vertex_count - 2; ++f) {
    CalCoreSubmesh::Face face;
    face.vertexId[0] = f, face.vertexId[1] = f + 1, face.vertexId[2] = f + 2;
    sub->setFace(f, face);
  }
  m->addCoreSubmesh(sub);
  return m;
}

const std::string& folder()
{
  static const std::string dir = [] {
    char pattern[] = "/tmp/zel-cal3d-bench-XXXXXX";
    std::string d = mkdtemp(pattern) ? pattern : "/tmp";
    CalCoreSkeletonPtr s = skeleton();
    CalCoreMeshPtr m = mesh();
    CalSaver::saveCoreSkeleton(d + "/big.xsf", s.get());
    CalSaver::saveCoreMesh(d + "/big.xmf", m.get());
    std::ofstream(d + "/big.cal") << "skeleton=big.xsf\nmesh=big.xmf\n";
    return d;
  }();
  return dir;
}

struct importer {
  zelf fs;
  zel_module_engine_info info;
  module_mesh_cal3d_import module;
  zel_module_param_list in, out, in2, out2;
  zel_module_param_int* use_thread = nullptr;

  explicit importer(int threaded)
  {
    fs.set_base_path(zel_string((folder() + "/").c_str()));
    info.filesystem = &fs;
    module.engine_info = &info;
    module.declare_params(in, out);
    static_cast<zel_module_param_resource*>(in.params[0])->set(zel_string("big.cal"), 0);
    module.param_set_notify(zel_string("filename"));
    module.redeclare_in_params(in2);
    module.redeclare_out_params(out2);
    module.redeclare_in = module.redeclare_out = false;
    for (uint64_t i = 0; i < in2.params.size(); ++i)
      if (in2.params[i]->type == ZEL_PARAM_INT) use_thread = static_cast<zel_module_param_int*>(in2.params[i]);
    use_thread->set(threaded, 0);
  }
  ~importer() { module.on_delete(); }
  void frame()
  {
    module.param_updates++;
    module.run();
  }
};

void BM_InlinePass(benchmark::State& state)
{
  importer m(0);
  m.frame();
  m.frame();
  const long before = g_allocs.load();
  long passes = 0;
  for (auto _ : state) {
    m.frame();
    ++passes;
  }
  state.counters["allocs_per_pass"] = passes ? double(g_allocs.load() - before) / double(passes) : 0;
}
BENCHMARK(BM_InlinePass)->Unit(benchmark::kMicrosecond);

void BM_Cal3dVerticesAndNormals(benchmark::State& state)
{
  CalCoreModel core("reference");
  core.setCoreSkeleton(skeleton());
  core.addCoreMesh(mesh());
  CalModel model(&core);
  model.attachMesh(0);
  model.update(0);
  std::vector<float> v(3 * vertex_count), n(3 * vertex_count);
  for (auto _ : state) {
    model.getSkeleton()->calculateState();
    CalRenderer* r = model.getRenderer();
    r->beginRendering();
    r->selectMeshSubmesh(0, 0);
    r->getVertices(v.data());
    r->getNormals(n.data());
    r->endRendering();
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_Cal3dVerticesAndNormals)->Unit(benchmark::kMicrosecond);

// run() on the render thread with new inputs every frame: inline it makes the pass itself;
// threaded it waits only for a pass still running from the frame before.
void BM_RunRenderThreadCost(benchmark::State& state)
{
  importer m(static_cast<int>(state.range(0)));
  m.frame();
  m.frame();
  for (auto _ : state) m.frame();
}
BENCHMARK(BM_RunRenderThreadCost)->Arg(0)->Arg(1)->ArgName("threaded")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
