// The four modules in a graph on a real GL context: stepping once per frame time, the strips that
// follow particles and mesh vertices, the mesh they publish.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "gl_module_test.h"
#include "graph/zel_comp.h"
#include "module/zel_particle.h"
#include "zel_lines_modules.h"
#include "zel_module_test_support.h"

namespace {

// "test;screen": evaluated every frame, pulls whatever render output is connected to it.
class screen : public zel_module {
 public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;screen";
    info->in_param_spec = "render:render";
    info->component_class = "screen";
    // Set in the two modules that are evaluated every frame; the sources below leave it alone and
    // are reached through what is connected to them.
    info->output = 1;
  }
  // There is no run here: the test needs only the connected input, so the parameter's pointer is
  // not kept either.
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    in.create(ZEL_PARAM_RENDER, "render");
    loading_done = true;
  }
};

// "test;mesh_sink": evaluated every frame, records the mesh it was given.
class mesh_sink : public zel_module {
 public:
  zel_module_param_mesh* mesh = nullptr;
  // One entry per run, null when no mesh came, so the size also tells how often the sink ran.
  std::vector<zel_mesh<float>*> seen;
  // Copied at each run, because the ribbon module publishes the same mesh object again and a
  // stored pointer would show only the latest timestamp.
  std::vector<int64_t> stamps;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;mesh_sink";
    info->in_param_spec = "mesh:mesh";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    mesh = static_cast<zel_module_param_mesh*>(in.create(ZEL_PARAM_MESH, "mesh"));
    loading_done = true;
  }
  void run() override
  {
    // The input may be invalid or have no value yet, so both are checked before the first element
    // is read.
    zel_mesh<float>* m = mesh->valid && mesh->value_current ? mesh->value_current[0] : nullptr;
    seen.push_back(m);
    stamps.push_back(m ? m->timestamp : 0);
  }
};

// "test;particles": publishes the particle array the test fills.
class particle_source : public zel_module {
 public:
  // Static because the graph creates the module through test_cm, which has no way to hand it the
  // fixture's array. All instances share it.
  static zel_particle_array* array;
  zel_module_param_particlesystem* out_ps = nullptr;
  int32_t stamp = 0;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;particles";
    info->out_param_spec = "particlesystem:particlesystem";
    info->component_class = "particlesystem";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    out_ps = static_cast<zel_module_param_particlesystem*>(out.create(ZEL_PARAM_PARTICLESYSTEM, "particlesystem"));
    loading_done = true;
  }
  void run() override
  {
    zel_particlesystem<float> v;
    // Counted up before use, so the first run publishes 1 and each later run a different stamp.
    v.timestamp = ++stamp;
    // Only the pointer is published: what set_particles changes is seen at the next run without a
    // copy.
    v.particles = array;
    out_ps->set(v, 0);
  }
};
zel_particle_array* particle_source::array = nullptr;

// "test;mesh_source": publishes the mesh the test fills.
class mesh_source : public zel_module {
 public:
  static zel_mesh<float>* source;
  zel_module_param_mesh* out_mesh = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;mesh_source";
    info->out_param_spec = "mesh:mesh";
    info->component_class = "mesh";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    out_mesh = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh"));
    loading_done = true;
  }
  // The same pointer goes out on each run, and the source leaves the mesh's timestamp as it is.
  void run() override { out_mesh->set(source, 0); }
};
zel_mesh<float>* mesh_source::source = nullptr;

// The index has to stay below the count test_nm returns for a module to be found; beyond the four
// cases the answer is null.
zel_module* test_cm(uint64_t index, void*)
{
  switch (index) {
    case 0: return new screen;
    case 1: return new mesh_sink;
    case 2: return new particle_source;
    case 3: return new mesh_source;
    default: return nullptr;
  }
}
void test_dm(zel_module* m, uint64_t) { delete m; }
uint64_t test_nm(zel_engine_environment*) { return 4; }

const zel_module_library libraries[] = {
    {"lines", zel_module_lines_cm, zel_module_lines_dm, zel_module_lines_nm},
    {"test", test_cm, test_dm, test_nm},
};

class lines_graph : public zel_test::registry_graph {
 public:
  zel_module_engine_info info;
  // The 2 is the number of entries in libraries and has to grow with that array.
  lines_graph() : zel_test::registry_graph(libraries, 2) {}
  template <class M>
  M* make(const std::string& id, const std::string& name)
  {
    zel_comp* c = create(id, name);
    // Null means either that the graph could not create the module or, from the cast below, that
    // it has another class. Callers test for null once and catch both.
    if (!c || !c->module) return nullptr;
    // Only modules made here get the engine info. The ribbon modules need it for the frame time
    // and the budget; the screens and sources are made with plain create.
    c->module->engine_info = &info;
    return dynamic_cast<M*>(c->module);
  }
  // Time and delta are set separately and before the frame runs, so a test can repeat a time with
  // a delta that is not zero and see which of the two decides about stepping.
  void frame_at(float time, float delta)
  {
    info.vtime = time;
    info.dtime = delta;
    frame();
  }
};

class lines_modules : public gl_module_test {
 protected:
  void SetUp() override
  {
    gl_module_test::SetUp();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The sources read the fixture's own members through these statics. TearDown clears them,
    // since the members are gone after the test while the statics stay.
    particle_source::array = &particles;
    mesh_source::source = &mesh;
  }
  void TearDown() override
  {
    particle_source::array = nullptr;
    mesh_source::source = nullptr;
    gl_module_test::TearDown();
  }
  void set_particles(uint64_t n)
  {
    // The argument is the last index to be written, not the count: 100 particles ask for 99. With
    // n = 0 the unsigned n - 1 would wrap to the largest number, so nothing is allocated then.
    if (n) particles.allocate(n - 1);
    particles.used = n;
    for (uint64_t i = 0; i < n; i++) {
      zel_particle<float>& p = particles.elements[i];
      // Elements are used again by later calls, so each is first set back to its defaults and
      // loses what a test wrote into it.
      p = zel_particle<float>();
      p.pos = zel_vector3<float>((float)i * 0.1f, 1.0f, -2.0f);
      // Half of the lifetime has passed, which gives the age factor 0.5 that the colour check
      // relies on.
      p.time = 1.0f;
      p.lifetime = 2.0f;
    }
  }
  // Needs n of at least 1, because n - 1 is the last index. Vertex i lies at (i, 2i, 1), so the x
  // of a ribbon's target tells which vertex it follows.
  void set_vertices(int n)
  {
    mesh.data->vertices.allocate(n - 1);
    mesh.data->vertices.used = n;
    for (int i = 0; i < n; i++) mesh.data->vertices.elements[i] = zel_vector3<float>((float)i, 2.0f * i, 1.0f);
  }
  zel_particle_array particles;
  zel_mesh<float> mesh;
};

TEST_F(lines_modules, gravity_lines_step_once_per_frame_time)
{
  lines_graph g;
  auto* m = g.make<zel_module_render_gravity_lines>("renderers;ostrad;gravity_lines", "lines");
  ASSERT_NE(m, nullptr);
  // Two screens pull the same output, so the module is asked to draw twice in each frame.
  ASSERT_TRUE(g.create("test;screen", "s1"));
  ASSERT_TRUE(g.create("test;screen", "s2"));
  ASSERT_GE(g.connect("s1", "render", "lines", "render_out"), 0);
  ASSERT_GE(g.connect("s2", "render", "lines", "render_out"), 0);
  ASSERT_TRUE(g.set("lines", "pos", "1,2,3"));
  g.frame_at(0.0f, 0.0f);
  EXPECT_FALSE(m->lines.first) << "the first frame pre-runs the trail";
  EXPECT_EQ(m->render_out->value_current[0], 1);
  // Removes what the pre-run left in the clocks, so that the next frame's steps follow from its
  // delta alone: 0.05 s at 100 steps a second, from the default step_length of 10, are 5 steps.
  m->lines.time_acc = m->lines.step_time = 0;
  g.frame_at(0.05f, 0.05f);
  EXPECT_EQ(m->lines.offset, 5u) << "two outputs in one frame step once";
  EXPECT_FLOAT_EQ(m->lines.time_acc, 0.05f);
  // The delta is 0.05 again but the time is not new. Had the module looked at the delta, offset
  // would be 10 and time_acc 0.1.
  g.frame_at(0.05f, 0.05f);
  EXPECT_EQ(m->lines.offset, 5u) << "a frame time that stays does not step";
  EXPECT_FLOAT_EQ(m->lines.time_acc, 0.05f);
  // The y of "1,2,3" has reached the first mass as its target.
  EXPECT_EQ(m->lines.masses.elements[0].center.y, 2.0f);
}

TEST_F(lines_modules, gravity_ribbon_steps_once_and_takes_its_settings)
{
  lines_graph g;
  auto* m = g.make<zel_module_render_gravity_ribbon>("renderers;ostrad;gravity_ribbon", "ribbon");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(g.create("test;screen", "s1"));
  ASSERT_TRUE(g.create("test;screen", "s2"));
  ASSERT_GE(g.connect("s1", "render", "ribbon", "render_out"), 0);
  ASSERT_GE(g.connect("s2", "render", "ribbon", "render_out"), 0);
  ASSERT_TRUE(g.set("ribbon", "length", "3"));
  ASSERT_TRUE(g.set("ribbon", "step_length", "20"));
  g.frame_at(0.0f, 0.0f);
  EXPECT_EQ(m->strip.num_lines, 1);
  // The parameter was set to 3, and the strip holds the clamped value once a frame has drawn it.
  EXPECT_EQ(m->strip.length, 1.0f) << "clamped when drawn";
  // Ten steps a second for each unit of step_length: 20 gives 200, so the 0.05 s below make 10
  // steps.
  EXPECT_EQ(m->strip.steps_per_second, 200.0f);
  m->strip.time_acc = m->strip.step_time = 0;
  g.frame_at(0.05f, 0.05f);
  EXPECT_EQ(m->strip.offset, 10u);
  g.frame_at(0.05f, 0.0f);
  EXPECT_EQ(m->strip.offset, 10u);
  // A frame time that is not a number counts as unchanged.
  g.frame_at(NAN, 0.1f);
  // NaN is unequal to every number, so a plain "time differs" test would have stepped here: 0.1 s
  // at 200 a second would move offset from 10 to 30.
  EXPECT_EQ(m->strip.offset, 10u);
}

TEST_F(lines_modules, particle_ribbons_follow_the_particle_count)
{
  lines_graph g;
  auto* m = g.make<zel_module_render_gravity_ribbon_particles>("renderers;particlesystems;render_particle_ribbon",
                                                               "ribbons");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(g.create("test;particles", "ps"));
  ASSERT_TRUE(g.create("test;screen", "s"));
  ASSERT_GE(g.connect("ribbons", "in_particlesystem", "ps", "particlesystem"), 0);
  ASSERT_GE(g.connect("s", "render", "ribbons", "render_out"), 0);

  set_particles(100);
  g.frame_at(0.0f, 0.02f);
  ASSERT_EQ(m->set.count, 100u);
  // Keeps the pointers, not the strips, to show later that shrinking and growing the count leaves
  // the same objects in place.
  std::vector<gravity_strip*> first(m->set.strips.elements, m->set.strips.elements + 100);
  EXPECT_EQ(m->set.strips.elements[0]->color0[3], 0.5f * 0.3f) << "age factor times color0";

  set_particles(50);
  g.frame_at(0.02f, 0.02f);
  EXPECT_EQ(m->set.count, 50u);
  // Strip 90 is idle from this frame on and strip 10 stays in use. Both positions are noted after
  // the shrink, so the next frame shows only its own movement.
  const uint64_t idle_offset = m->set.strips.elements[90]->offset;
  const uint64_t kept_offset = m->set.strips.elements[10]->offset;
  EXPECT_EQ(m->set.strips.used, 100u) << "the strips above the count stay";

  // Strips 50 to 79 come back from idle. They must start afresh at their new particles instead of
  // drawing a line from where their old trail ended.
  set_particles(80);
  g.frame_at(0.04f, 0.02f);
  EXPECT_EQ(m->set.count, 80u);
  for (int i = 0; i < 50; i++) EXPECT_EQ(m->set.strips.elements[i], first[i]) << i;
  // 0.02 s at 100 steps a second are 2 steps, and the position wraps at the ring's 1024 entries.
  EXPECT_EQ(m->set.strips.elements[10]->offset, (kept_offset + 2) % 1024) << "a kept trail goes on";
  for (int i = 50; i < 80; i++) EXPECT_EQ(m->set.strips.elements[i]->offset, 0u) << "fresh: just pre-run";
  EXPECT_EQ(m->set.strips.elements[90]->offset, idle_offset) << "idle strips do not move";
  EXPECT_EQ(m->render_out->value_current[0], 1);
}

TEST_F(lines_modules, particle_ribbon_edge_cases)
{
  lines_graph g;
  auto* m = g.make<zel_module_render_gravity_ribbon_particles>("renderers;particlesystems;render_particle_ribbon",
                                                               "ribbons");
  ASSERT_TRUE(g.create("test;particles", "ps"));
  ASSERT_TRUE(g.create("test;screen", "s"));
  ASSERT_GE(g.connect("ribbons", "in_particlesystem", "ps", "particlesystem"), 0);
  ASSERT_GE(g.connect("s", "render", "ribbons", "render_out"), 0);

  // An empty array still has to go through the whole frame: the count becomes 0 and the output is
  // set.
  set_particles(0);
  g.frame_at(0.0f, 0.02f);
  EXPECT_EQ(m->set.count, 0u);
  EXPECT_EQ(m->render_out->value_current[0], 1) << "no particles: nothing drawn, the output still set";

  set_particles(3);
  // Time and lifetime are both 0, so dividing them would give NaN; the ribbon must get zero in all
  // four colour parts instead.
  particles.elements[0].lifetime = 0;
  particles.elements[0].time = 0;
  particles.elements[1].time = 5;  // past its lifetime
  // The results match time / lifetime held between 0 and 1: 5 / 2 = 2.5 becomes 1 and keeps the
  // 0.3, while -1 / 2 = -0.5 becomes 0.
  particles.elements[2].time = -1;
  g.frame_at(0.02f, 0.02f);
  for (int i = 0; i < 4; i++) EXPECT_EQ(m->set.strips.elements[0]->color0[i], 0.0f) << "lifetime 0";
  EXPECT_EQ(m->set.strips.elements[1]->color0[3], 0.3f) << "a dead particle draws in full color0";
  EXPECT_EQ(m->set.strips.elements[2]->color0[3], 0.0f);

  set_particles(5000);
  g.frame_at(0.04f, 0.02f);
  EXPECT_EQ(m->set.count, zel_lines::max_strips) << "huge counts are capped";
  EXPECT_EQ(m->set.strips.used, zel_lines::max_strips);
}

// A ribbon draws up to 2048 vertices a frame, so one module keeps at most ribbon_strips: a count
// beyond the limit is cut to it and said once, until a count within the limit comes again. Short
// ribbons, since thousands are drawn.
TEST_F(lines_modules, ribbons_beyond_the_strip_limit_are_cut_to_it_and_said_once)
{
  const uint64_t limit = zel_limits::ribbon_strips.value;
  const std::string said = "module||ERROR!! The ribbon module's strips asks for ";
  const std::string beyond = ", beyond the limit ribbon_strips (" + std::to_string(limit) + ")";
  struct step {
    uint64_t asked;
    uint64_t kept;
    // The exact text expected after the frame; empty means that nothing may be said.
    std::string message;
  };
  // Walks through the said-once rule: exactly at the limit is allowed, the first count beyond it
  // is reported, further ones stay silent even when larger, and 10 arms the report again for the
  // last row.
  const step steps[] = {
      {limit, limit, ""},
      {limit + 1, limit, said + std::to_string(limit + 1) + beyond},
      {limit + 1, limit, ""},
      {5 * limit, limit, ""},
      {10, 10, ""},
      {limit + 1, limit, said + std::to_string(limit + 1) + beyond},
  };
  for (const bool particles_kind : {true, false}) {
    SCOPED_TRACE(particles_kind ? "particle ribbon" : "mesh ribbon");
    // A new graph for each kind, so the second module has not reported anything yet when the steps
    // begin again.
    lines_graph g;
    zel_module* m = nullptr;
    zel_lines_strip_set* set = nullptr;
    if (particles_kind) {
      auto* r = g.make<zel_module_render_gravity_ribbon_particles>("renderers;particlesystems;render_particle_ribbon",
                                                                   "ribbons");
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(g.create("test;particles", "src"));
      ASSERT_GE(g.connect("ribbons", "in_particlesystem", "src", "particlesystem"), 0);
      m = r;
      // Points into the module, which the graph holds, so it is good only within this round of the
      // loop.
      set = &r->set;
    } else {
      auto* r = g.make<zel_module_render_gravity_ribbon_mesh>("renderers;mesh;render_mesh_ribbon", "ribbons");
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(g.create("test;mesh_source", "src"));
      ASSERT_GE(g.connect("ribbons", "in_mesh", "src", "mesh"), 0);
      // Six vertices are enough for thousands of ribbons: here the number comes from mesh_id_count
      // and the vertices are used round and round. The particle kind takes its number from the
      // array.
      set_vertices(6);
      m = r;
      set = &r->set;
    }
    ASSERT_TRUE(g.create("test;screen", "s"));
    ASSERT_GE(g.connect("s", "render", "ribbons", "render_out"), 0);
    ASSERT_TRUE(g.set("ribbons", "length", "0.01"));
    float t = 0.0f;
    for (const step& st : steps) {
      SCOPED_TRACE(st.asked);
      if (particles_kind)
        set_particles(st.asked);
      else
        ASSERT_TRUE(g.set("ribbons", "mesh_id_count", std::to_string(st.asked)));
      // Emptied before each frame, so a text found afterwards was said in that frame and is not
      // left from an earlier step.
      m->message = zel_string();
      // The time moves on with each step, since a frame at an unchanged time would not count as a
      // new one.
      g.frame_at(t += 0.02f, 0.02f);
      EXPECT_EQ(set->count, st.kept);
      // used includes idle strips, so this holds the limit for what is kept, also after the count
      // has gone down to 10.
      EXPECT_LE(set->strips.used, limit);
      EXPECT_EQ(std::string(m->message.zero_add(), m->message.size()), st.message);
    }
  }
}

// Every strip a ribbon module holds, idle ones too, is charged to the state's memory before it
// is made: a count the memory cannot give keeps the strips held, says so once, and the rest are
// made once the memory is given back.
TEST_F(lines_modules, ribbons_hold_the_state_memory_of_their_strips_and_grow_once_it_has_room)
{
  const uint64_t each = zel_lines::strip_bytes, memory = zel_limits::state_memory_bytes.value;
  {
    lines_graph g;
    // The same budget the module charges, because make gave it this graph's info.
    zel_state_budget* budget = g.info.budget();
    auto* r = g.make<zel_module_render_gravity_ribbon_particles>("renderers;particlesystems;render_particle_ribbon",
                                                                 "ribbons");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(g.create("test;particles", "src"));
    ASSERT_GE(g.connect("ribbons", "in_particlesystem", "src", "particlesystem"), 0);
    ASSERT_TRUE(g.create("test;screen", "s"));
    ASSERT_GE(g.connect("s", "render", "ribbons", "render_out"), 0);
    set_particles(10);
    g.frame_at(0.0f, 0.02f);
    ASSERT_EQ(r->set.count, 10u);
    EXPECT_EQ(budget->bytes_used(), 10 * each);

    // The module already holds 10 strips. Taking all but 30 leaves 20 free: memory - 30 + 10 =
    // memory - 20, counted in strips.
    const uint64_t others = memory - 30 * each;  // room for 20 strips more
    ASSERT_TRUE(budget->take(others));
    // 50 ribbons need 40 more strips where 20 fit. Growth is all or nothing: the count stays at 10
    // and does not stop at 30.
    set_particles(50);
    // The message names the total that would have been in use, not the shortfall: others + 50
    // strips, which is 20 strips beyond the memory.
    const std::string said = "module||ERROR!! The state's memory with these ribbons asks for " +
                             std::to_string(others + 50 * each) + ", beyond the limit state_memory_bytes (" +
                             std::to_string(memory) + ")";
    // The second frame asks for the same 50 and is refused again, but silently, and neither
    // refusal leaves a charge behind.
    for (int f = 1; f <= 2; f++) {
      r->message = zel_string();
      g.frame_at(0.02f * f, 0.02f);
      EXPECT_EQ(r->set.count, 10u);
      EXPECT_EQ(std::string(r->message.zero_add(), r->message.size()), f == 1 ? said : "") << f;
      EXPECT_EQ(budget->bytes_used(), others + 10 * each);
    }
    // Fits to the byte: others and 30 strips make exactly the memory, so reaching the limit is
    // still allowed.
    set_particles(30);
    g.frame_at(0.06f, 0.02f);
    EXPECT_EQ(r->set.count, 30u);
    // Has to come before the next request, which is the same 50 that was refused above.
    budget->give(others);
    set_particles(50);
    g.frame_at(0.08f, 0.02f);
    EXPECT_EQ(r->set.count, 50u);
    // Lowering the count gives nothing back to the budget; the 30 strips now idle stay charged,
    // ready to be used again.
    set_particles(20);
    g.frame_at(0.1f, 0.02f);
    EXPECT_EQ(r->set.count, 20u);
    EXPECT_EQ(budget->bytes_used(), 50 * each) << "idle strips stay held";
  }
}

// A graph with a mesh ribbon module fed by six vertices, but with nothing that pulls it. A test
// calls pull_render, pull_mesh or both before its first frame, and that choice decides which
// outputs are evaluated and how often the ribbons step.
class lines_mesh_graph : public lines_modules {
 protected:
  void SetUp() override
  {
    lines_modules::SetUp();
    m = g.make<zel_module_render_gravity_ribbon_mesh>("renderers;mesh;render_mesh_ribbon", "ribbons");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(g.create("test;mesh_source", "src"));
    ASSERT_GE(g.connect("ribbons", "in_mesh", "src", "mesh"), 0);
    set_vertices(6);
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on with
  // its own checks.
  void pull_render()
  {
    ASSERT_TRUE(g.create("test;screen", "s"));
    ASSERT_GE(g.connect("s", "render", "ribbons", "render_out"), 0);
  }
  mesh_sink* pull_mesh()
  {
    // Made with make to get the typed pointer; the graph keeps the module. EXPECT is used here
    // because ASSERT needs a function that returns nothing.
    mesh_sink* sink = g.make<mesh_sink>("test;mesh_sink", "sink");
    EXPECT_GE(g.connect("sink", "mesh", "ribbons", "mesh_out"), 0);
    return sink;
  }
  lines_graph g;
  zel_module_render_gravity_ribbon_mesh* m = nullptr;
};

TEST_F(lines_mesh_graph, ribbons_follow_vertices_from_the_start_index_round_the_mesh)
{
  pull_render();
  ASSERT_TRUE(g.set("ribbons", "mesh_id_start", "5"));
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "3"));
  g.frame_at(0.0f, 0.02f);
  ASSERT_EQ(m->set.count, 3u);
  // Starting at 5 with six vertices, the ribbons take 5, then 6 modulo 6 = 0, then 1.
  const int follows[3] = {5, 0, 1};
  for (int j = 0; j < 3; j++) {
    // The centre of a ribbon's first mass is its target, so its x and y show the vertex it was
    // given.
    const zel_vector3<float>& c = m->set.strips.elements[j]->masses.elements[0].center;
    EXPECT_EQ(c.x, (float)follows[j]) << j;
    EXPECT_EQ(c.y, 2.0f * follows[j]) << j;
  }
  // A negative start wraps as an unsigned number: -1 is 2^64 - 1, which is 3 modulo 6.
  ASSERT_TRUE(g.set("ribbons", "mesh_id_start", "-1"));
  m->set.strips.elements[0]->time_acc = m->set.strips.elements[0]->step_time = 0;  // let it step
  g.frame_at(0.02f, 0.02f);
  EXPECT_EQ(m->set.strips.elements[0]->masses.elements[0].center.x, 3.0f);
  // Values that have no sensible integer form must still give a usable index and count. Only the
  // count is checked here, as the start has no defined vertex to compare with.
  ASSERT_TRUE(g.set("ribbons", "mesh_id_start", "nan"));
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "1e30"));
  g.frame_at(0.04f, 0.02f);
  EXPECT_EQ(m->set.count, zel_lines::max_strips) << "huge counts are capped";
}

TEST_F(lines_mesh_graph, count_zero_publishes_an_empty_mesh)
{
  // mesh_id_count is left at its default, which means no ribbons.
  mesh_sink* sink = pull_mesh();
  g.frame_at(0.0f, 0.02f);
  ASSERT_EQ(sink->seen.size(), 1u);
  // The module's own mesh is published even when empty, so a consumer gets a mesh with zero
  // entries and not null.
  ASSERT_EQ(sink->seen[0], m->output_mesh);
  EXPECT_EQ(m->output_mesh->data->vertices.used, 0u);
  EXPECT_EQ(m->output_mesh->data->faces.used, 0u);
  EXPECT_EQ(m->output_mesh->data->vertex_normals.used, 0u);
  EXPECT_EQ(m->output_mesh->data->vertex_tex_coords.used, 0u);
}

TEST_F(lines_mesh_graph, mesh_out_holds_the_ribbons_with_a_new_timestamp_each_time)
{
  mesh_sink* sink = pull_mesh();
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "4"));
  // Half the length uses 512 of the 1024 ring positions in each ribbon.
  ASSERT_TRUE(g.set("ribbons", "length", "0.5"));
  for (int f = 0; f < 3; f++) g.frame_at(0.02f * f, 0.02f);
  ASSERT_EQ(sink->seen.size(), 3u);
  EXPECT_NE(sink->stamps[0], sink->stamps[1]);
  EXPECT_NE(sink->stamps[1], sink->stamps[2]);
  const zel_mesh_data<float>& d = *m->output_mesh->data;
  EXPECT_GT(d.vertices.used, 0u);
  // Two vertices for each of 512 positions in 4 ribbons, 4096 at most; fewer are fine, since a
  // ribbon may leave positions out.
  EXPECT_LE(d.vertices.used, 2u * 512 * 4);
  // The reservation may be twice that, 8192, which is room for 4 ribbons at full length.
  EXPECT_LE(d.vertices.allocated, 2u * 2 * 512 * 4) << "reserves what the strips can write";
  EXPECT_EQ(d.vertex_normals.used, d.vertices.used);
  EXPECT_EQ(d.vertex_tex_coords.used, d.vertices.used);
  // All ribbons share one vertex array, so each ribbon's faces have to be shifted by the vertices
  // written before it. A wrong shift shows as an index past the end.
  for (uint64_t i = 0; i < d.faces.used; i++) {
    ASSERT_LT(d.faces.elements[i].a, d.vertices.used);
    ASSERT_LT(d.faces.elements[i].b, d.vertices.used);
    ASSERT_LT(d.faces.elements[i].c, d.vertices.used);
  }
  // A side direction worked out from a segment without length could turn into NaN, which would
  // show here.
  for (uint64_t i = 0; i < d.vertices.used; i++) ASSERT_TRUE(std::isfinite(d.vertices.elements[i].x));
}

// The mesh the ribbons are written into is a generated mesh of the state, charged before its
// arrays grow: a size beyond mesh_vertices keeps the ribbons its arrays were given.
TEST_F(lines_mesh_graph, mesh_out_is_a_generated_mesh_within_the_vertex_limit)
{
  mesh_sink* sink = pull_mesh();
  // A ribbon can write two vertices for each position of its history, and this full size is what
  // gets charged, whatever length is drawn.
  const uint64_t limit = zel_limits::mesh_vertices.value, per_strip = 2 * zel_lines::history_size;
  zel_state_budget* budget = g.info.budget();
  struct step {
    uint64_t strips;
    uint64_t written;  // the ribbons the mesh has room for
    std::string message;
  } steps[] = {
      {limit / per_strip, limit / per_strip, ""},
      {limit / per_strip + 1, limit / per_strip,
       "module||ERROR!! The mesh's vertices asks for " + std::to_string(limit + per_strip) +
           ", beyond the limit mesh_vertices (" + std::to_string(limit) + ")"},
      {3, 3, ""},
  };
  float t = 0.0f;
  for (const step& st : steps) {
    SCOPED_TRACE(st.strips);
    m->message = zel_string();
    ASSERT_TRUE(g.set("ribbons", "mesh_id_count", std::to_string(st.strips)));
    g.frame_at(t += 0.02f, 0.02f);
    ASSERT_EQ(sink->seen.back(), m->output_mesh);
    EXPECT_EQ(std::string(m->message.zero_add(), m->message.size()), st.message);
    // An upper bound only, since ribbons may write less than was reserved for them; the charge
    // below has to match exactly.
    EXPECT_LE(m->output_mesh->data->vertices.used, st.written * per_strip);
    // Unlike the memory of idle strips, this charge goes down with the request: the last step
    // leaves just 3 ribbons' worth.
    EXPECT_EQ(budget->used(zel_state_budget::vertices), st.written * per_strip);
  }
}

TEST_F(lines_mesh_graph, reset_pos_collapses_the_ribbons)
{
  mesh_sink* sink = pull_mesh();
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "2"));
  g.frame_at(0.0f, 0.02f);
  // The pre-run of the first frame already gives a visible ribbon, so the empty mesh after the
  // reset is really the reset's doing.
  EXPECT_GT(m->output_mesh->data->vertices.used, 0u);
  ASSERT_TRUE(g.set("ribbons", "reset_pos", "1"));
  g.frame_at(0.02f, 0.02f);
  EXPECT_EQ(m->output_mesh->data->vertices.used, 0u) << "collapsed onto the vertices: nothing written";
  // The second ribbon follows vertex 1 at (1, 2, 1). Position 77 stands for any place in the
  // history, as a reset moves the whole trail and not just its newest point.
  const zel_vector3<float>& p = m->set.strips.elements[1]->history.elements[0][77];
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  ASSERT_TRUE(g.set("ribbons", "reset_pos", "-1"));
  // Clears both ribbons' clocks, so the 0.05 s of the next frame give each of them five steps away
  // from the collapsed state.
  m->set.strips.elements[0]->time_acc = m->set.strips.elements[0]->step_time = 0;
  m->set.strips.elements[1]->time_acc = m->set.strips.elements[1]->step_time = 0;
  g.frame_at(0.04f, 0.05f);
  EXPECT_GT(m->output_mesh->data->vertices.used, 0u) << "the ribbons grow again";
  // The sink ran in all three frames, so the empty mesh was published as well.
  EXPECT_EQ(sink->seen.size(), 3u);
}

TEST_F(lines_mesh_graph, both_outputs_pulled_step_twice)
{
  pull_render();
  pull_mesh();
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "2"));
  g.frame_at(0.0f, 0.02f);
  gravity_strip* s = m->set.strips.elements[0];
  s->time_acc = s->step_time = 0;
  g.frame_at(0.02f, 0.05f);
  // This module does not hold stepping to once per frame time as the lines module does: 0.05 s at
  // 100 a second are 5 steps, done once for the render output and once for the mesh.
  EXPECT_EQ(s->offset, 10u) << "five steps for each of the two outputs";
}

TEST_F(lines_mesh_graph, the_up_vector_goes_through_the_given_matrix)
{
  pull_mesh();
  ASSERT_TRUE(g.set("ribbons", "mesh_id_count", "1"));
  // Without a matrix the module reads GL's model view; a translation there moves the up point.
  glMatrixMode(GL_MODELVIEW);
  // Starts from identity, so the matrix the module reads holds nothing but the translation.
  glLoadIdentity();
  glTranslatef(0, 0, 7);
  g.frame_at(0.0f, 0.02f);
  // GL stores matrices by column, so the z part of a translation is element 14. Finding the 7
  // there shows that the module took GL's matrix while its own parameter had no value.
  EXPECT_EQ(m->fallback_matrix.m[14], 7.0f);
  // Puts the model view back, so that the translation does not stay in the context.
  glLoadIdentity();
}

}  // namespace
