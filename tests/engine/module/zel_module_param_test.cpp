// The twenty parameter classes: one table over the type ids (class, first values, module and
// engine writes under the hold word, defaults and how they are copied, ownership), then the
// parameter list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

#include "module/zel_module.h"
#include "module/zel_module_param.h"

namespace {

// Storage that pointer-valued parameters point at; never owned by a parameter.
char dummy_storage[64];
// Gives a distinct address inside dummy_storage, i bytes from its start, so i must stay below 64.
// The address is not aligned for T and no T lives there: the tests compare such pointers and never
// read through them.
template <class T>
T* dummy(int i)
{
  return reinterpret_cast<T*>(dummy_storage + i);
}

bool same(int a, int b) { return a == b; }
// Compares the bytes, not the numbers: 0.0f and -0.0f count as different, and a NaN equals a copy
// of itself. A value must therefore come through a parameter bit for bit.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const zel_string& a, const zel_string& b) { return a == b; }
template <class P>
bool same(P* a, P* b)
{
  return a == b;
}
bool same(const zel_matrix<float>& a, const zel_matrix<float>& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }
// The pixels are compared by address, not by content, because a bitmap parameter is expected to
// share the pointer rather than duplicate the buffer.
bool same(const zel_bitmap& a, const zel_bitmap& b)
{
  return a.bytes_per_pixel == b.bytes_per_pixel && a.format == b.format && a.width == b.width &&
         a.height == b.height && a.data == b.data && a.valid == b.valid && a.timestamp == b.timestamp;
}
bool same(const zel_particlesystem<float>& a, const zel_particlesystem<float>& b)
{
  return a.timestamp == b.timestamp && a.particles == b.particles;
}
bool same(const zel_float_array& a, const zel_float_array& b) { return a.array == b.array && a.extra == b.extra; }
bool same(const zel_vector_array<float>& a, const zel_vector_array<float>& b)
{
  return a.array == b.array && a.timestamp == b.timestamp;
}
bool same(const zel_quaternion_array<float>& a, const zel_quaternion_array<float>& b)
{
  return a.array == b.array && a.timestamp == b.timestamp;
}
bool same(const zel_abstract& a, const zel_abstract& b) { return std::memcmp(a.words, b.words, sizeof a.words) == 0; }
// Sequences are compared through their text, so two with separate row storage are equal when they
// print the same. This overload takes non-const references, and a caller holding const samples has
// to copy them first.
bool same(zel_sequence& a, zel_sequence& b) { return a.get_string() == b.get_string(); }
// Compares the storage pointers and used counts of both arrays. Both are needed: in every_type_id,
// grid_a and grid_c share their vertices and differ only in their faces.
bool same(const zel_2dgrid_mesh& a, const zel_2dgrid_mesh& b)
{
  return a.vertices.elements == b.vertices.elements && a.vertices.used == b.vertices.used &&
         a.faces.elements == b.faces.elements && a.faces.used == b.faces.used;
}

// Fills the 16 elements with consecutive numbers, so an element that is lost or moved shows up:
// matrix_of(20) holds 20 to 35.
zel_matrix<float> matrix_of(float base)
{
  zel_matrix<float> m;
  for (int i = 0; i < 16; ++i) m.m[i] = base + i;
  return m;
}

zel_sequence sequence_of(float value, int rows)
{
  zel_sequence s;
  // Emptied first so that the result has exactly `rows` rows, whatever a new sequence starts with.
  // The values then count upwards: sequence_of(2, 5) holds 2, 3, 4, 5 and 6.
  s.items.clear();
  for (int i = 0; i < rows; ++i) {
    zel_sequence_item row;
    row.value = value + i;
    row.delay = 0.25f;
    row.interpolation = 1;
    s.items.push_back(row);
  }
  return s;
}

// Three distinct values (a, b, c) of each element type, and the first value of the type.
template <class T>
struct samples {
  T initial, a, b, c;
};

// Takes one parameter through its life: no storage, first storage, module write, default, held and
// free engine writes, restore. Each phase checks against the values the previous one left, so the
// order matters. Sample a becomes the module value and the default, b the held suggestion, c the
// last engine value; a, b and c must differ or a missed write would go unnoticed.
template <int id, int arity, class T>
void check_type(const samples<T>& s_in, const char* word)
{
  typedef typename zel_module_param_class<id>::type param_t;
  SCOPED_TRACE(std::string("type id ") + std::to_string(id) + " (" + word + ")");
  // A mutable copy, since same() for sequences does not accept const objects.
  samples<T> s = s_in;

  zel_module_param_list list;
  zel_module_param_abs* base = list.create(id, word, false, false);
  // A failed ASSERT leaves only this function, so every_type_id still goes on to the remaining
  // type ids.
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(list.params.size(), 1u);
  EXPECT_EQ(base->type, id);
  EXPECT_TRUE(base->name == zel_string(word));
  // The static_cast below is not checked at run time, so this comparison of the dynamic type is
  // what shows that create picked the class belonging to the id.
  EXPECT_EQ(typeid(*base), typeid(param_t));
  param_t* p = static_cast<param_t*>(base);

  // Born without storage, flags clear.
  EXPECT_EQ(p->hold, 0u);
  EXPECT_EQ(p->updates, 0u);
  EXPECT_FALSE(p->connected || p->valid || p->locally_set || p->required || p->critical ||
               p->run_activate_offscreen);
  EXPECT_EQ(p->value_current, nullptr);
  EXPECT_EQ(p->value_suggestion, nullptr);
  EXPECT_EQ(p->value_default, nullptr);
  EXPECT_FALSE(p->default_set);

  // No value yet: no default, and restoring it does nothing.
  p->set_current_as_default();
  EXPECT_FALSE(p->default_set);
  p->set_default();
  EXPECT_EQ(p->value_current, nullptr);

  // First use: all three arrays with the type's first value; a second check_free keeps them.
  p->check_free();
  ASSERT_NE(p->value_current, nullptr);
  ASSERT_NE(p->value_suggestion, nullptr);
  ASSERT_NE(p->value_default, nullptr);
  // The arrays must be separate storage; if two were one, a held write to the suggestion would
  // also change the current value or the default.
  EXPECT_NE(p->value_current, p->value_default);
  EXPECT_NE(p->value_current, p->value_suggestion);
  for (int i = 0; i < arity; ++i) {
    EXPECT_TRUE(same(p->value_current[i], s.initial)) << "current " << i;
    EXPECT_TRUE(same(p->value_suggestion[i], s.initial)) << "suggestion " << i;
    EXPECT_TRUE(same(p->value_default[i], s.initial)) << "default " << i;
  }
  // A marker value and the old address together show that the second check_free neither allocates
  // again nor writes the first value over what is there.
  T* before = p->value_current;
  p->value_current[0] = s.c;
  p->check_free();
  EXPECT_EQ(p->value_current, before);
  EXPECT_TRUE(same(p->value_current[0], s.c));
  EXPECT_FALSE(p->valid);

  // Module write: current and suggestion, valid and locally set; hold and updates untouched.
  p->hold = 3;
  for (int i = 0; i < arity; ++i) p->set(s.a, i);
  p->hold = 0;
  for (int i = 0; i < arity; ++i) {
    EXPECT_TRUE(same(p->value_current[i], s.a));
    EXPECT_TRUE(same(p->value_suggestion[i], s.a));
  }
  EXPECT_TRUE(p->valid);
  EXPECT_TRUE(p->locally_set);
  EXPECT_EQ(p->updates, 0u);

  // The default is taken from the current value.
  p->set_current_as_default();
  EXPECT_TRUE(p->default_set);
  for (int i = 0; i < arity; ++i) EXPECT_TRUE(same(p->value_default[i], s.a));

  // Engine writes: with hold set only the suggestion, with hold 0 both.
  p->valid = false;
  p->locally_set = false;
  p->hold = 1;
  for (int i = 0; i < arity; ++i) p->set_internal(s.b, i);
  for (int i = 0; i < arity; ++i) {
    EXPECT_TRUE(same(p->value_current[i], s.a));
    EXPECT_TRUE(same(p->value_suggestion[i], s.b));
  }
  // Lowering hold is a plain assignment and moves nothing: b waits in the suggestion until the
  // next set_internal writes c to both arrays.
  p->hold = 0;
  for (int i = 0; i < arity; ++i) p->set_internal(s.c, i);
  for (int i = 0; i < arity; ++i) {
    EXPECT_TRUE(same(p->value_current[i], s.c));
    EXPECT_TRUE(same(p->value_suggestion[i], s.c));
  }
  EXPECT_FALSE(p->valid);
  EXPECT_FALSE(p->locally_set);
  EXPECT_EQ(p->updates, 0u);

  // Restoring the default ignores the hold word and leaves the flags.
  p->hold = 7;
  // For type id 6 the samples are 2.5, 7.0 and -3.0: current and suggestion stand at -3.0 here,
  // the default at 2.5, and after the call all three are 2.5 although hold is 7.
  p->set_default();
  for (int i = 0; i < arity; ++i) {
    EXPECT_TRUE(same(p->value_current[i], s.a));
    EXPECT_TRUE(same(p->value_suggestion[i], s.a));
    EXPECT_TRUE(same(p->value_default[i], s.a));
  }
  EXPECT_FALSE(p->valid);
  EXPECT_EQ(p->hold, 7u);
}

}  // namespace

// Each check_type call builds and destroys its own list, but the meshes, pixels, arrays and grids
// behind the pointer values are locals of this test, so they outlive every parameter that refers
// to them.
TEST(zel_module_param, every_type_id)
{
  check_type<0, 1, int>({0, 5, -7, 11}, "int");
  check_type<1, 1, int>({0, 1, 2, 3}, "render");
  check_type<2, 3, float>({0.0f, 2.5f, -1.25f, 8.0f}, "float3");
  // 1e300 does not fit a float, so a double that passed through float on its way would come back
  // as something else.
  check_type<3, 1, double>({0.0, 2.5, -1.25, 1e300}, "double");
  check_type<4, 1, zel_string>({zel_string(), zel_string("alpha"), zel_string("beta"), zel_string("gamma")},
                               "string");
  check_type<5, 1, zel_texture*>({nullptr, dummy<zel_texture>(0), dummy<zel_texture>(8), dummy<zel_texture>(16)},
                                 "texture");
  check_type<6, 1, float>({0.0f, 2.5f, 7.0f, -3.0f}, "float");
  check_type<7, 4, float>({0.0f, 0.5f, 1.5f, -2.5f}, "float4");
  check_type<8, 1, zel_matrix<float>>({zel_matrix<float>(), matrix_of(1), matrix_of(20), matrix_of(-5)}, "matrix");

  zel_mesh<float> mesh_a, mesh_b, mesh_c;
  check_type<9, 1, zel_mesh<float>*>({nullptr, &mesh_a, &mesh_b, &mesh_c}, "mesh");

  // Each buffer has room for the largest bitmap below: 4 bytes per pixel times 2 by 2, or times 4
  // by 1, is 16. The record's own valid flag is part of the value, and the third sample carries
  // false to see that copied too.
  unsigned char pixels[3][16] = {};
  zel_bitmap bitmap_a{4, 0x1908, 2, 2, pixels[0], true, 11};
  zel_bitmap bitmap_b{3, 0x1907, 1, 1, pixels[1], true, 12};
  zel_bitmap bitmap_c{4, 0x1908, 4, 1, pixels[2], false, 13};
  check_type<10, 1, zel_bitmap>({zel_bitmap(), bitmap_a, bitmap_b, bitmap_c}, "bitmap");

  typedef zel_array<zel_particle<float>> particle_array;
  // The third sample has a null pointer like the first value and differs from it by its timestamp
  // alone, so the timestamp has to be copied as well.
  check_type<11, 1, zel_particlesystem<float>>(
      {zel_particlesystem<float>(), {1, dummy<particle_array>(0)}, {2, dummy<particle_array>(8)}, {3, nullptr}},
      "particlesystem");

  zel_array<float> floats_a, floats_b;
  check_type<12, 1, zel_float_array>({zel_float_array(), {&floats_a, 1}, {&floats_b, 2}, {nullptr, 3}},
                                     "float_array");

  // The samples have 1, 5 and 3 rows, so the successive assignments must both grow and shrink the
  // row storage of the same value.
  check_type<13, 1, zel_sequence>({zel_sequence(), sequence_of(1, 1), sequence_of(2, 5), sequence_of(-3, 3)},
                                  "sequence");

  zel_2dgrid_mesh grid_a, grid_b;
  grid_a.vertices[1][2].coord = zel_vector3<float>(1, 2, 3);
  grid_b.faces[0].a_row = 4;
  // The copy takes over grid_a's vertex pointers, while writing a face on the next line gives
  // grid_c face storage of its own. This split decides what has to be released at the end of the
  // test.
  zel_2dgrid_mesh grid_c = grid_a;
  grid_c.faces[3].b_col = 1;
  check_type<14, 1, zel_2dgrid_mesh>({zel_2dgrid_mesh(), grid_a, grid_b, grid_c}, "segment_mesh");

  zel_abstract abstract_a, abstract_b, abstract_c;
  // Each sample fills a different word, so a copy that dropped one of these three words would be
  // caught.
  abstract_a.words[0] = dummy<void>(1);
  abstract_b.words[1] = dummy<void>(2);
  abstract_c.words[2] = dummy<void>(3);
  check_type<15, 1, zel_abstract>({zel_abstract(), abstract_a, abstract_b, abstract_c}, "abstract");

  // Not the identity rotation: the component gives an unset quaternion input its own value.
  check_type<16, 4, float>({0.0f, 0.25f, -0.5f, 1.0f}, "quaternion");
  check_type<17, 1, zel_string>({zel_string(), zel_string("a.png"), zel_string("b.png"), zel_string("")},
                                "resource");

  zel_array<zel_vector3<float>> vectors;
  // The first and third samples point to the same array and differ only in the timestamp, 1
  // against 3.
  check_type<18, 1, zel_vector_array<float>>({zel_vector_array<float>(), {&vectors, 1}, {nullptr, 2}, {&vectors, 3}},
                                             "float3_array");
  zel_array<zel_quaternion<float>> quaternions;
  check_type<19, 1, zel_quaternion_array<float>>(
      {zel_quaternion_array<float>(), {&quaternions, 5}, {nullptr, 6}, {&quaternions, 7}}, "quaternion_array");

  // The segment mesh storage belongs to its producer, here the test.
  for (uint64_t r = 0; r < grid_a.vertices.used; ++r) grid_a.vertices.elements[r].clear();
  grid_a.vertices.clear();
  grid_a.faces.clear();
  grid_b.faces.clear();
  grid_c.faces.clear();  // its own; its rows are grid_a's and went with them
}

// Each pair has the same element type, so check_type's value comparisons alone could not tell its
// two classes apart; only the type identity does.
TEST(zel_module_param, pairs_sharing_element_type_are_distinct_classes)
{
  EXPECT_NE(typeid(zel_module_param_int), typeid(zel_module_param_render));
  EXPECT_NE(typeid(zel_module_param_float4), typeid(zel_module_param_quaternion));
  EXPECT_NE(typeid(zel_module_param_string), typeid(zel_module_param_resource));
}

TEST(zel_module_param, matrix_starts_as_identity_and_quaternion_as_zero)
{
  zel_module_param_list list;
  auto* m = static_cast<zel_module_param_matrix*>(list.create(ZEL_PARAM_MATRIX, "m", false, false));
  // The value arrays are null until the first use, so check_free has to come before any element is
  // read.
  m->check_free();
  for (int i = 0; i < 16; ++i) {
    // 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix stored as 16 consecutive floats.
    const float expected = (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f;
    EXPECT_EQ(m->value_current[0].m[i], expected);
    EXPECT_EQ(m->value_suggestion[0].m[i], expected);
    EXPECT_EQ(m->value_default[0].m[i], expected);
  }
  auto* q = static_cast<zel_module_param_quaternion*>(list.create(ZEL_PARAM_QUATERNION, "q", false, false));
  q->check_free();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q->value_current[i] + q->value_suggestion[i] + q->value_default[i], 0.0f);
}

TEST(zel_module_param, default_copy_kinds)
{
  zel_module_param_list list;

  // Strings: the default is a copy of its own.
  auto* s = static_cast<zel_module_param_string*>(list.create(ZEL_PARAM_STRING, "s", false, false));
  // set allocates the storage itself when there is none, which is why no check_free comes first
  // here.
  s->set(zel_string("first"), 0);
  s->set_current_as_default();
  // Changes the current value in place, past set. If the default shared its characters, it would
  // now read "first-changed".
  s->value_current[0] += "-changed";
  EXPECT_TRUE(s->value_default[0] == zel_string("first"));
  EXPECT_NE(s->value_default[0].chars.elements, s->value_current[0].chars.elements);

  // Records: pointers inside are shared, never duplicated.
  unsigned char pixels[8] = {};
  auto* b = static_cast<zel_module_param_bitmap*>(list.create(ZEL_PARAM_BITMAP, "b", false, false));
  zel_bitmap bitmap{4, 0x1908, 1, 2, pixels, true, 5};
  b->set(bitmap, 0);
  b->set_current_as_default();
  EXPECT_EQ(b->value_default[0].data, pixels);
  EXPECT_EQ(b->value_current[0].data, b->value_default[0].data);

  zel_2dgrid_mesh grid;
  grid.vertices[0][0].coord = zel_vector3<float>(1, 1, 1);
  auto* g = static_cast<zel_module_param_segment_mesh*>(list.create(ZEL_PARAM_SEGMENT_MESH, "g", false, false));
  g->set(grid, 0);
  g->set_current_as_default();
  // Sharing goes down both levels: the outer array of rows and the elements of the first row are
  // the grid's own.
  EXPECT_EQ(g->value_default[0].vertices.elements, grid.vertices.elements);
  EXPECT_EQ(g->value_default[0].vertices.elements[0].elements, grid.vertices.elements[0].elements);

  // Only an address is needed: the pixel buffer is never read as an array of particles.
  zel_array<zel_particle<float>>* particles = reinterpret_cast<zel_array<zel_particle<float>>*>(pixels);
  auto* ps = static_cast<zel_module_param_particlesystem*>(list.create(ZEL_PARAM_PARTICLESYSTEM, "p", false, false));
  ps->set(zel_particlesystem<float>{9, particles}, 0);
  ps->set_current_as_default();
  EXPECT_EQ(ps->value_default[0].particles, particles);

  // Sequences: assignment makes the default's rows exactly the current's rows.
  auto* q = static_cast<zel_module_param_sequence*>(list.create(ZEL_PARAM_SEQUENCE, "q", false, false));
  // The next line writes into value_current directly instead of going through set, so the storage
  // must exist already.
  q->check_free();
  q->value_current[0].set_string("1;1;Mi4wMDAwMDA=|1;1;My4wMDAwMDA=|1;1;NC4wMDAwMDA=");
  q->set_current_as_default();
  EXPECT_EQ(q->value_default[0].items.size(), 3u);
  EXPECT_NE(q->value_default[0].items.elements, q->value_current[0].items.elements);
  // Empties the current rows behind the default's back; the default must keep its three, and
  // set_default must then bring three back to both current and suggestion.
  q->value_current[0].items.clear();
  EXPECT_EQ(q->value_default[0].items.size(), 3u);
  q->set_default();
  EXPECT_EQ(q->value_current[0].items.size(), 3u);
  EXPECT_EQ(q->value_suggestion[0].items.size(), 3u);

  // The worked example: 2.5 as default, 7.0 set, default restored.
  auto* f = static_cast<zel_module_param_float*>(list.create(ZEL_PARAM_FLOAT, "f", false, false));
  f->set(2.5f, 0);
  f->set_current_as_default();
  f->set(7.0f, 0);
  f->set_default();
  EXPECT_EQ(f->value_current[0], 2.5f);
  EXPECT_EQ(f->value_suggestion[0], 2.5f);

  // The parameter g still holds these pointers when the list is destroyed at the end of the scope,
  // so a parameter that released its rows would free them a second time.
  for (uint64_t r = 0; r < grid.vertices.used; ++r) grid.vertices.elements[r].clear();
  grid.vertices.clear();
}

TEST(zel_module_param, parameters_never_release_what_their_values_point_to)
{
  zel_mesh<float>* mesh = new zel_mesh<float>();
  zel_array<float>* floats = new zel_array<float>();
  floats->push_back(1.0f);
  {
    // The inner scope destroys the list before the checks below. By then the current, suggestion
    // and default values have all held the same pointer, three chances to release it wrongly.
    zel_module_param_list list;
    auto* m = static_cast<zel_module_param_mesh*>(list.create(ZEL_PARAM_MESH, "mesh", false, false));
    m->set(mesh, 0);
    m->set_current_as_default();
    auto* a = static_cast<zel_module_param_float_array*>(list.create(ZEL_PARAM_FLOAT_ARRAY, "a", false, false));
    a->set(zel_float_array{floats, 0}, 0);
    a->set_current_as_default();
  }
  // Still alive and intact after the list is gone (AddressSanitizer would report a reuse).
  EXPECT_EQ(floats->elements[0], 1.0f);
  EXPECT_NE(mesh->data, nullptr);
  delete floats;
  delete mesh;
}

TEST(zel_module_param_list, create)
{
  zel_module_param_list list;
  // A null name is accepted and becomes an empty one, the same result as passing "".
  zel_module_param_abs* unnamed = list.create(ZEL_PARAM_FLOAT, nullptr, false, false);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->name.size(), 0u);
  zel_module_param_abs* empty = list.create(ZEL_PARAM_FLOAT, "", false, false);
  EXPECT_EQ(empty->name.size(), 0u);

  // Names need not be unique: both twins are created, with different types, and stand in the list
  // in the order of creation.
  zel_module_param_abs* first = list.create(ZEL_PARAM_INT, "twin", false, false);
  zel_module_param_abs* second = list.create(ZEL_PARAM_TEXTURE, "twin", true, true);
  ASSERT_EQ(list.params.size(), 4u);
  EXPECT_EQ(list.params.elements[2], first);
  EXPECT_EQ(list.params.elements[3], second);
  EXPECT_FALSE(first->required);
  EXPECT_TRUE(second->required);
  EXPECT_TRUE(second->critical);

  // Ids outside the table create nothing.
  EXPECT_EQ(list.create(-1, "x", false, false), nullptr);
  // Valid ids run from 0 to 19, so 20 is the first one past the end. A refused id must not leave
  // an entry in the list either.
  EXPECT_EQ(list.create(20, "x", false, false), nullptr);
  EXPECT_EQ(list.create(1000, "x", false, false), nullptr);
  EXPECT_EQ(list.params.size(), 4u);
}

TEST(zel_module_param_list, owns_every_parameter_and_its_values)
{
  zel_module_param_list* list = new zel_module_param_list();
  for (int round = 0; round < 3; ++round)
    for (int id = 0; id < ZEL_PARAM_TYPE_COUNT; ++id) {
      zel_module_param_abs* p = list->create(id, "p", false, false);
      ASSERT_NE(p, nullptr);
      // The first round leaves its value arrays null, so deleting the list also covers parameters
      // that were never used.
      if (round == 0) continue;  // some never get storage
      // Give every parameter its storage through its own class.
      switch (id) {
#define ZEL_FILL(n) \
  case n:           \
    static_cast<zel_module_param_class<n>::type*>(p)->check_free(); \
    break;
        ZEL_FILL(0) ZEL_FILL(1) ZEL_FILL(2) ZEL_FILL(3) ZEL_FILL(4) ZEL_FILL(5) ZEL_FILL(6) ZEL_FILL(7)
        ZEL_FILL(8) ZEL_FILL(9) ZEL_FILL(10) ZEL_FILL(11) ZEL_FILL(12) ZEL_FILL(13) ZEL_FILL(14)
        ZEL_FILL(15) ZEL_FILL(16) ZEL_FILL(17) ZEL_FILL(18) ZEL_FILL(19)
#undef ZEL_FILL
      }
      if (id == ZEL_PARAM_STRING) static_cast<zel_module_param_string*>(p)->set(zel_string("some text"), 0);
      if (id == ZEL_PARAM_SEQUENCE) static_cast<zel_module_param_sequence*>(p)->set_current_as_default();
    }
  // Three rounds of twenty types.
  EXPECT_EQ(list->params.size(), 60u);
  delete list;  // LeakSanitizer checks that every array, string and sequence went with it

  zel_module_param_list empty;  // no parameters: only its own storage
  EXPECT_EQ(empty.params.size(), 0u);
}

namespace {

// An empty string may have no character storage at all, and the null pointer is then replaced by
// "". The length comes from size(), not from a terminator.
std::string text_of(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

}  // namespace

// A parameter's texts are charged to its state however they are written, at what the current,
// suggestion and default values hold together; a write the state has no room for keeps every
// value as it was and tells the module once; the memory comes back when the parameter goes.
template <int type>
void check_texts_charged()
{
  const uint64_t limit = zel_limits::state_memory_bytes.value;
  {
    SCOPED_TRACE(type);
    zel_state_budget budget;
    zel_module module;
    // Created with new so that it can be deleted while the budget is still there to show that
    // everything was given back.
    auto* list = new zel_module_param_list();
    list->owner.budget = &budget;
    list->owner.module = &module;
    auto* p = static_cast<typename zel_module_param_class<type>::type*>(list->create(type, "text", false, false));
    const zel_string ten("0123456789");
    ASSERT_TRUE(p->set(ten, 0));
    EXPECT_EQ(budget.bytes_used(), 20u);  // current and suggestion
    p->set_current_as_default();
    EXPECT_EQ(budget.bytes_used(), 30u);
    p->hold = 1;
    ASSERT_TRUE(p->set_internal(zel_string("abc"), 0));  // the suggestion only
    // Current 10, suggestion 3 and default 10 make 23: replacing a text gives back the difference.
    EXPECT_EQ(budget.bytes_used(), 23u);
    p->hold = 0;
    p->set_default();
    EXPECT_EQ(budget.bytes_used(), 30u);

    // The state has room for 5 bytes more: a text of 16 in two values is refused.
    ASSERT_TRUE(budget.take(limit - 30 - 5));
    const zel_string sixteen("sixteen_chars_16");
    // The texts would grow from 30 to 16 + 16 + 10 = 42 bytes, 12 more than now, and limit - 5 +
    // 12 is the limit + 7 that the message names.
    EXPECT_FALSE(p->set(sixteen, 0));
    EXPECT_EQ(text_of(p->value_current[0]), "0123456789");
    EXPECT_EQ(text_of(p->value_suggestion[0]), "0123456789");
    EXPECT_EQ(text_of(module.message), "module||ERROR!! The value of parameter 'text' asks for " +
                                           std::to_string(limit + 7) + ", beyond the limit state_memory_bytes (536870912)");
    // The same refusal again (a connection copies every frame) is not told again.
    module.message = zel_string();
    EXPECT_FALSE(p->set_internal(sixteen, 0));
    EXPECT_EQ(module.message.size(), 0u);
    EXPECT_EQ(budget.bytes_used(), limit - 5);
    // Shorter texts fit.
    EXPECT_TRUE(p->set(zel_string("ab"), 0));
    // Two texts of 2 bytes and the default of 10 make 14, beside the limit - 35 taken by hand.
    EXPECT_EQ(budget.bytes_used(), limit - 35 + 14);

    // Returns only what the test took itself, so the 14 bytes left are the parameter's and must go
    // when the list is deleted.
    budget.give(limit - 30 - 5);
    delete list;
    EXPECT_EQ(budget.bytes_used(), 0u);
  }
}

// Both classes hold zel_string values, so the same figures apply to each.
TEST(zel_module_param, texts_are_charged_to_the_state_refused_past_it_and_given_back)
{
  check_texts_charged<ZEL_PARAM_STRING>();
  check_texts_charged<ZEL_PARAM_RESOURCE>();
}
