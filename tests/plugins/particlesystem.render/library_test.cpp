// The library's entry functions, the slots that are not built yet, what the simple renderer says
// of itself, its inputs in the order they are made, and its lifespan tables.
#include <gtest/gtest.h>

#include <cmath>

#include "render_test_support.h"
#include "zel_particle_lifespan.h"

using namespace render_test;

namespace {

// Valid slots are 0 to 3, so index 4 is the first one past the end and yields null rather than a
// module.
TEST(particlesystem_render_library, counts_four_and_creates_nothing_past_them)
{
  EXPECT_EQ(zel_module_particlesystem_render_nm(nullptr), 4u);
  EXPECT_EQ(zel_module_particlesystem_render_cm(4, nullptr), nullptr);
  zel_module* m = zel_module_particlesystem_render_cm(2, nullptr);
  ASSERT_NE(m, nullptr);
  zel_module_particlesystem_render_dm(m, 4);  // out of range: left alone
  zel_module_particlesystem_render_dm(nullptr, 2);
  // The call that really destroys the module. It is only valid because the out-of-range call above
  // left the module alive.
  zel_module_particlesystem_render_dm(m, 2);
}

struct slot_description {
  uint64_t index;
  const char* identifier;
  const char* in_spec;
};

// The texts are compared whole, because a parameter's name, type and place in the list are all
// part of the description. Slot 0 is not in the table; its longer description has a test of its
// own.
TEST(particlesystem_render_library, every_slot_describes_itself_and_runs)
{
  const slot_description table[] = {
      {1, "renderers;particlesystems;render_particle_center",
       "particlesystem:particlesystem,texture:texture,position:float3,alpha:float,size:float"},
      {2, "renderers;particlesystems;sparks",
       "particlesystem:particlesystem,float_array_in:float_array,proximity_level:float,color:float4"},
      {3, "renderers;particlesystems;render_particlesystem_ext",
       "particlesystem:particlesystem,texture:texture,options:complex{size_lifespan_sequence:sequence,alpha_lifespan_"
       "sequence:sequence,r_lifespan_sequence:sequence,g_lifespan_sequence:sequence,b_lifespan_sequence:sequence,"
       "ignore_particles_at_center:enum?no|yes},vertex_program:string,fragment_program:string"},
  };
  for (const slot_description& d : table) {
    SCOPED_TRACE(d.identifier);
    zel_module* m = zel_module_particlesystem_render_cm(d.index, nullptr);
    ASSERT_NE(m, nullptr);
    zel_module_info info;
    m->module_info(&info);
    EXPECT_EQ(str(info.identifier), d.identifier);
    EXPECT_EQ(str(info.in_param_spec), d.in_spec);
    EXPECT_EQ(str(info.out_param_spec), "render_out:render");
    EXPECT_EQ(str(info.component_class), "render");
    EXPECT_TRUE(m->can_run());
    // The index must be the one the module was created with, as it tells the library which module
    // to destroy.
    zel_module_particlesystem_render_dm(m, d.index);
  }
  // For slot 0 only the run and init answers are checked here, on a module whose parameters were
  // never declared.
  zel_module* simple = zel_module_particlesystem_render_cm(0, nullptr);
  EXPECT_TRUE(simple->can_run());
  EXPECT_TRUE(simple->init());
  zel_module_particlesystem_render_dm(simple, 0);
}

// Returns the parameter names in list order, so that one vector comparison covers the names, their
// number and their order.
std::vector<std::string> names_of(const zel_module_param_list& list)
{
  std::vector<std::string> names;
  for (uint64_t i = 0; i < list.params.size(); i++) names.push_back(str(list.params.elements[i]->name));
  return names;
}

TEST(particlesystem_render_library, centre_and_sparks_declare_their_inputs_in_order)
{
  {
    zel_module* m = zel_module_particlesystem_render_cm(1, nullptr);
    zel_module_param_list in, out;
    // The module appends its parameters to these two lists, and tests then reach them by position.
    m->declare_params(in, out);
    // The names are compared before the casts below, which pick parameters by position and would
    // read the wrong type if the order changed.
    EXPECT_EQ(names_of(in), (std::vector<std::string>{"particlesystem", "texture", "position", "alpha", "size"}));
    // Position is one parameter with three components, and its default is (0, 1, 0).
    const float* position = static_cast<zel_module_param_float3*>(in.params[2])->value_current;
    EXPECT_EQ(position[0], 0.0f);
    EXPECT_EQ(position[1], 1.0f);
    EXPECT_EQ(position[2], 0.0f);
    EXPECT_EQ(static_cast<zel_module_param_float*>(in.params[3])->value_current[0], 1.0f);
    EXPECT_EQ(static_cast<zel_module_param_float*>(in.params[4])->value_current[0], 1.0f);
    EXPECT_EQ(names_of(out), (std::vector<std::string>{"render_out"}));
    EXPECT_TRUE(m->loading_done);
    zel_module_particlesystem_render_dm(m, 1);
  }
  {
    zel_module* m = zel_module_particlesystem_render_cm(2, nullptr);
    zel_module_param_list in, out;
    m->declare_params(in, out);
    // The declared order is not that of the description: proximity_level comes before
    // float_array_in here and after it in the text. Code that indexes the list must follow the
    // declared order.
    EXPECT_EQ(names_of(in),
              (std::vector<std::string>{"particlesystem", "proximity_level", "float_array_in", "color"}));
    EXPECT_FALSE(in.params[1]->valid);  // no default: an unset value counts as 0
    for (int i = 0; i < 4; i++) EXPECT_EQ(static_cast<zel_module_param_float4*>(in.params[3])->value_current[i], 1.0f);
    EXPECT_EQ(names_of(out), (std::vector<std::string>{"render_out"}));
    zel_module_particlesystem_render_dm(m, 2);
  }
}

TEST(particlesystem_render_simple, describes_itself_with_the_program_group_closed)
{
  renderer r;
  zel_module_info info;
  r.m->module_info(&info);
  // The description can be asked for before any program is linked; the uniforms and attributes
  // groups appear in it only after a link.
  EXPECT_EQ(str(info.identifier), "renderers;particlesystems;simple");
  // Not linked yet: nothing of the program between its texts and the closing brace.
  EXPECT_EQ(str(info.in_param_spec),
            "particlesystem:particlesystem,texture:texture,options:complex{render_type:enum?quads|point_sprites,"
            "size_lifespan_type:enum?normal|sequence,size_lifespan_sequence:sequence,alpha_lifespan_sequence:"
            "sequence,color_lifespan_type:enum?normal|sequence,r_lifespan_sequence:sequence,g_lifespan_sequence:"
            "sequence,b_lifespan_sequence:sequence,ignore_particles_at_center:enum?no|yes},shader_params:complex{"
            "vertex_program:string,fragment_program:string}");
  EXPECT_EQ(str(info.out_param_spec), "render_out:render");
  EXPECT_EQ(str(info.component_class), "render");
}

TEST(particlesystem_render_simple, declares_its_inputs_in_order)
{
  renderer r;
  // Here too the order differs from the description: the enums come before the sequences, and
  // fragment_program before vertex_program.
  const std::vector<std::string> expected = {
      "particlesystem",          "texture",
      "render_type",             "size_lifespan_type",
      "color_lifespan_type",     "ignore_particles_at_center",
      "size_lifespan_sequence",  "alpha_lifespan_sequence",
      "r_lifespan_sequence",     "g_lifespan_sequence",
      "b_lifespan_sequence",     "fragment_program",
      "vertex_program"};
  EXPECT_EQ(r.input_names(), expected);
  // Runs parallel to the names above, entry for entry, so a new input needs a line in both lists.
  const int types[] = {ZEL_PARAM_PARTICLESYSTEM, ZEL_PARAM_TEXTURE, ZEL_PARAM_INT,      ZEL_PARAM_INT,
                       ZEL_PARAM_INT,            ZEL_PARAM_INT,     ZEL_PARAM_SEQUENCE, ZEL_PARAM_SEQUENCE,
                       ZEL_PARAM_SEQUENCE,       ZEL_PARAM_SEQUENCE, ZEL_PARAM_SEQUENCE, ZEL_PARAM_STRING,
                       ZEL_PARAM_STRING};
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(r.in->params[i]->type, types[i]) << expected[i];
  // Both flags are set on the two inputs without which the renderer draws nothing.
  EXPECT_TRUE(r.m->particlesystem->required && r.m->particlesystem->critical);
  EXPECT_TRUE(r.m->texture->required && r.m->texture->critical);
  EXPECT_TRUE(r.m->loading_done);
  ASSERT_EQ(r.out.params.size(), 1u);
  EXPECT_EQ(str(r.out.params[0]->name), "render_out");
  // Declaring the parameters must not already report a frame as drawn.
  EXPECT_EQ(r.render_out(), 0);
  // The built-in programs are what the text inputs hold, and they ask for GLSL 1.20.
  EXPECT_EQ(str(r.m->vertex_program->value_current[0]), zel_particle_sprite_vertex_program);
  EXPECT_EQ(str(r.m->fragment_program->value_current[0]), zel_particle_sprite_fragment_program);
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this line.
  EXPECT_EQ(std::string(zel_particle_sprite_vertex_program).rfind("#version 120\n", 0), 0u);
  EXPECT_EQ(std::string(zel_particle_sprite_fragment_program).rfind("#version 120\n", 0), 0u);
}

// The tables have to be usable before any edit: the default sequences are sampled during the
// declaration and give a factor of 1 at every age, which leaves sizes and colours as they are.
TEST(particlesystem_render_simple, default_sequences_fill_every_table_with_one)
{
  renderer r;
  const float* tables[] = {r.m->size_table, r.m->alpha_table, r.m->red_table, r.m->green_table, r.m->blue_table};
  // A step of 511 looks at 17 of the 8192 entries, the last one being 8176.
  for (const float* t : tables)
    for (int i = 0; i < zel_particle_lifespan::table_size; i += 511) EXPECT_EQ(t[i], 1.0f);
  // The counter is back at 0, so the first frame does not sample the defaults again.
  EXPECT_EQ(r.m->size_lifespan_sequence->updates, 0u);
}

// Entry i holds the sequence's value at (i + 1) / 8192 rather than i / 8192. Entry 0 is therefore
// 1/8192 and not 0, and entry 8191 is the value at the very end of life.
TEST(particlesystem_render_simple, a_ramp_gives_each_entry_the_value_one_step_later)
{
  renderer r;
  // set_sequence stores the new value and raises the input's update counter, which is what makes
  // the next calc call sample it.
  r.set_sequence(r.m->size_lifespan_sequence, ramp());
  r.set_sequence(r.m->g_lifespan_sequence, ramp(1.0f, 0.0f));
  r.m->calc_sizes();
  r.m->calc_colors();
  // calc_sizes and calc_colors take the counters back to 0 once the tables are filled.
  EXPECT_EQ(r.m->size_lifespan_sequence->updates, 0u);
  EXPECT_EQ(r.m->r_lifespan_sequence->updates, 0u);
  for (int i = 0; i < zel_particle_lifespan::table_size; i += 97) {
    const float t = (float)(i + 1) / 8192.0f;
    EXPECT_NEAR(r.m->size_table[i], t, 1e-4f) << i;
    EXPECT_NEAR(r.m->green_table[i], 1.0f - t, 1e-4f) << i;
    // Only green was edited, so red keeps the 1 of its default sequence.
    EXPECT_EQ(r.m->red_table[i], 1.0f);
  }
  EXPECT_NEAR(r.m->size_table[8191], 1.0f, 1e-4f);
  // Without a raised counter nothing is sampled again.
  r.m->size_lifespan_sequence->value_current[0] = constant(5.0f);
  // The constant 5 was written past set_sequence, so the counter is still 0 and entry 100 keeps
  // the ramp's 101 / 8192, about 0.0123.
  r.m->calc_sizes();
  EXPECT_NEAR(r.m->size_table[100], 101.0f / 8192.0f, 1e-4f);
}

// A redeclaration makes the inputs anew. If they went back to the default sequences, input and
// table would disagree until the next edit, so the edited sequence has to come back with them.
TEST(particlesystem_render_simple, a_redeclaration_starts_from_the_sequences_that_filled_the_tables)
{
  renderer r;
  r.set_sequence(r.m->alpha_lifespan_sequence, constant(0.25f));
  r.m->calc_alphas();
  // The flag is raised by hand here; in use a successful link raises it, and redeclare_if_asked
  // answers it.
  r.m->redeclare_in = true;
  r.redeclare_if_asked();
  // The input is read through the module again, since a pointer taken before the redeclaration may
  // be stale.
  EXPECT_EQ(r.m->alpha_lifespan_sequence->value_current[0].execute(0.1f), 0.25f);
  EXPECT_EQ(r.m->alpha_table[4000], 0.25f);
}

// One particle age and the table entry it must select.
struct age_case {
  const char* name;
  float time, lifetime;
  int index;
};

TEST(particlesystem_render_simple, the_age_picks_the_table_entry)
{
  const age_case cases[] = {
      {"time 0", 0.0f, 2.0f, 0},     {"half", 1.0f, 2.0f, 4095},          {"equal", 2.0f, 2.0f, 8191},
      {"past", 3.0f, 2.0f, 8191},    {"0 / 0", 0.0f, 0.0f, 0},            {"negative lifetime", 1.0f, -2.0f, 0},
      {"lifetime 0", 1.0f, 0.0f, 8191}, {"not a number", NAN, 1.0f, 0},
  };
  // 1 / 0 counts as infinitely old and picks the last entry, while 0 / 0 has no value and picks
  // the first.
  for (const age_case& c : cases)
    EXPECT_EQ(zel_particle_lifespan::table_index(c.time, c.lifetime), c.index) << c.name;
}

}  // namespace
