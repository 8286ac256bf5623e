// Typed module parameters. A module creates its inputs and outputs in two parameter lists
// with zel_module_param_list::create(type id, name, ...) and keeps the returned pointers; the
// parameter holds the value storage itself (current, suggestion and default arrays of arity
// elements, made together on first use by check_free()).
//
// Module-side writes (set) store current and suggestion and mark the value valid and set by
// the module. Engine-side writes (set_internal) always store the suggestion and store the
// current value only while the hold word is 0.
//
// Type ids (the engine refers to types only by these numbers):
//   0 int  1 render  2 float3  3 double  4 string  5 texture  6 float  7 float4  8 matrix
//   9 mesh  10 bitmap  11 particlesystem  12 float_array  13 sequence  14 segment_mesh
//   15 abstract  16 quaternion  17 resource  18 float3_array  19 quaternion_array
#ifndef ZEL_MODULE_ZEL_MODULE_PARAM_H
#define ZEL_MODULE_ZEL_MODULE_PARAM_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"
#include "module/zel_2dgrid_mesh.h"
#include "module/zel_matrix.h"
#include "module/zel_mesh.h"
#include "module/zel_module_values.h"
#include "sequence/zel_sequence.h"

enum {
  ZEL_PARAM_INT = 0,
  ZEL_PARAM_RENDER = 1,
  ZEL_PARAM_FLOAT3 = 2,
  ZEL_PARAM_DOUBLE = 3,
  ZEL_PARAM_STRING = 4,
  ZEL_PARAM_TEXTURE = 5,
  ZEL_PARAM_FLOAT = 6,
  ZEL_PARAM_FLOAT4 = 7,
  ZEL_PARAM_MATRIX = 8,
  ZEL_PARAM_MESH = 9,
  ZEL_PARAM_BITMAP = 10,
  ZEL_PARAM_PARTICLESYSTEM = 11,
  ZEL_PARAM_FLOAT_ARRAY = 12,
  ZEL_PARAM_SEQUENCE = 13,
  ZEL_PARAM_SEGMENT_MESH = 14,
  ZEL_PARAM_ABSTRACT = 15,
  ZEL_PARAM_QUATERNION = 16,
  ZEL_PARAM_RESOURCE = 17,
  ZEL_PARAM_FLOAT3_ARRAY = 18,
  ZEL_PARAM_QUATERNION_ARRAY = 19,
  ZEL_PARAM_TYPE_COUNT = 20
};

class zel_module;

// Where a module's parameters charge what their values hold: the budget of its state, and the
// module told when a value is refused. Null members: a parameter used without a state is
// bounded only by the limits of single requests.
struct zel_param_owner {
  zel_state_budget* budget = nullptr;
  zel_module* module = nullptr;
};

class zel_module_param_abs {
 public:
  uint64_t hold = 0;  // non-zero: engine-side writes leave the current value alone
  int32_t type = 0;
  zel_string name;
  uint64_t updates = 0;  // raised by the engine-side writers when they store a value
  bool connected = false;
  bool valid = false;
  bool locally_set = false;  // stored through set()
  bool required = false;
  bool critical = false;
  bool run_activate_offscreen = false;
  const zel_param_owner* owner = nullptr;  // set by the list that creates the parameter

  zel_module_param_abs() = default;
  zel_module_param_abs(const zel_module_param_abs&) = delete;
  zel_module_param_abs& operator=(const zel_module_param_abs&) = delete;

  // Takes the current value as the default (nothing when there is no value yet).
  virtual void set_current_as_default() = 0;
  // Puts the default back into the current and suggestion values, whatever the hold word.
  virtual void set_default() = 0;
  virtual ~zel_module_param_abs() = default;

  // What the values (current, suggestion and default together) hold of the state's memory.
  uint64_t value_bytes() const { return value_share.held(); }

  // A float array's values hold nothing of their own, but the array the engine makes for one
  // from text is held here: bytes of the state's memory from now on (0 gives them back), refused
  // and told as a text is.
  bool charge_float_array(uint64_t bytes) { return charge_values(bytes); }

 protected:
  // Holds bytes of the state's memory for the values from now on; false when the state cannot
  // give them, and then the module is told why (once for each amount asked).
  bool charge_values(uint64_t bytes);

 private:
  zel_budget_share value_share;
};

// What a value holds beyond the parameter itself: strings their characters. Numbers, pointers
// and records hold nothing of their own (an array record shares its producer's array).
template <class T>
struct zel_param_value_bytes {
  static constexpr bool charged = false;
  static uint64_t held(const T&) { return 0; }
  static uint64_t copied(const T&) { return 0; }
};
template <>
struct zel_param_value_bytes<zel_string> {
  static constexpr bool charged = true;
  static uint64_t held(const zel_string& s) { return s.chars.allocated; }
  // A copy is sized exactly.
  static uint64_t copied(const zel_string& s) { return s.size(); }
};

// The first value of a type's three arrays: zero numbers, null pointers, and for the classes
// their default construction (the identity matrix, a new two-row sequence, empty strings and
// records with no lists).
template <class T>
struct zel_param_initial {
  static T value() { return T(); }
};
template <>
struct zel_param_initial<int> {
  static int value() { return 0; }
};
template <>
struct zel_param_initial<float> {
  static float value() { return 0.0f; }
};
template <>
struct zel_param_initial<double> {
  static double value() { return 0.0; }
};
template <class P>
struct zel_param_initial<P*> {
  static P* value() { return nullptr; }
};

// variant: tells apart the classes that share element type and arity (render beside int,
// quaternion beside float4, resource beside string). numeric: 1 for int, float and double.
template <int variant, class T, int arity, int numeric>
class zel_module_param : public zel_module_param_abs {
 public:
  T* value_current = nullptr;
  T* value_suggestion = nullptr;
  T* value_default = nullptr;
  bool default_set = false;

  ~zel_module_param() override
  {
    delete[] value_suggestion;
    delete[] value_default;
    delete[] value_current;
  }

  // Makes the three arrays with the type's first value when they do not exist yet.
  void check_free()
  {
    if (value_current) return;
    T* current = new T[arity];
    T* fresh_default = nullptr;
    T* suggestion = nullptr;
    try {
      fresh_default = new T[arity];
      suggestion = new T[arity];
    } catch (...) {
      delete[] fresh_default;
      delete[] current;
      throw;
    }
    for (int i = 0; i < arity; ++i) {
      current[i] = zel_param_initial<T>::value();
      fresh_default[i] = zel_param_initial<T>::value();
      suggestion[i] = zel_param_initial<T>::value();
    }
    value_current = current;
    value_default = fresh_default;
    value_suggestion = suggestion;
  }

  // Stores value into element index (0 .. arity - 1) of the current value, the suggestion and
  // the default, as asked, once the state's memory has room for what the values then hold;
  // false when it has not, and then every value stays as it was.
  bool store(const T& value, int index, bool current, bool suggestion, bool fallback = false)
  {
    check_free();
    if (!charge_for(value, index, current, suggestion, fallback)) return false;
    if (current) value_current[index] = value;
    if (suggestion) value_suggestion[index] = value;
    if (fallback) value_default[index] = value;
    return true;
  }

  // The module's own write of element index (0 .. arity - 1); false when refused.
  bool set(const T& value, int index)
  {
    if (!store(value, index, true, true)) return false;
    valid = true;
    locally_set = true;
    return true;
  }

  // The engine's write of element index; the current value only while hold is 0. False when
  // refused.
  bool set_internal(const T& value, int index) { return store(value, index, hold == 0, true); }

  void set_current_as_default() override
  {
    if (!value_current) return;
    for (int i = 0; i < arity; ++i) store(value_current[i], i, false, false, true);
    default_set = true;
  }

  void set_default() override
  {
    if (!default_set || !value_current) return;
    for (int i = 0; i < arity; ++i) store(value_default[i], i, true, true);
  }

 private:
  // Charges what the three arrays hold once element index of those asked is value.
  bool charge_for(const T& value, int index, bool current, bool suggestion, bool fallback)
  {
    typedef zel_param_value_bytes<T> bytes;
    if constexpr (!bytes::charged) {
      return true;
    } else {
      uint64_t total = 0;
      for (int i = 0; i < arity; ++i) {
        const bool here = i == index;
        total += here && current ? bytes::copied(value) : bytes::held(value_current[i]);
        total += here && suggestion ? bytes::copied(value) : bytes::held(value_suggestion[i]);
        total += here && fallback ? bytes::copied(value) : bytes::held(value_default[i]);
      }
      return charge_values(total);
    }
  }
};

// The class of each type id.
template <int type_id>
struct zel_module_param_class;
#define ZEL_PARAM_CLASS(id, ...)           \
  template <>                              \
  struct zel_module_param_class<id> {      \
    typedef zel_module_param<__VA_ARGS__> type; \
  }
ZEL_PARAM_CLASS(0, 0, int, 1, 1);
ZEL_PARAM_CLASS(1, 1, int, 1, 1);
ZEL_PARAM_CLASS(2, 0, float, 3, 1);
ZEL_PARAM_CLASS(3, 0, double, 1, 1);
ZEL_PARAM_CLASS(4, 0, zel_string, 1, 0);
ZEL_PARAM_CLASS(5, 0, zel_texture*, 1, 0);
ZEL_PARAM_CLASS(6, 0, float, 1, 1);
ZEL_PARAM_CLASS(7, 0, float, 4, 1);
ZEL_PARAM_CLASS(8, 0, zel_matrix<float>, 1, 0);
ZEL_PARAM_CLASS(9, 0, zel_mesh<float>*, 1, 0);
ZEL_PARAM_CLASS(10, 0, zel_bitmap, 1, 0);
ZEL_PARAM_CLASS(11, 0, zel_particlesystem<float>, 1, 0);
ZEL_PARAM_CLASS(12, 0, zel_float_array, 1, 0);
ZEL_PARAM_CLASS(13, 0, zel_sequence, 1, 0);
ZEL_PARAM_CLASS(14, 0, zel_2dgrid_mesh, 1, 0);
ZEL_PARAM_CLASS(15, 0, zel_abstract, 1, 0);
ZEL_PARAM_CLASS(16, 1, float, 4, 1);
ZEL_PARAM_CLASS(17, 1, zel_string, 1, 0);
ZEL_PARAM_CLASS(18, 0, zel_vector_array<float>, 1, 0);
ZEL_PARAM_CLASS(19, 0, zel_quaternion_array<float>, 1, 0);
#undef ZEL_PARAM_CLASS

typedef zel_module_param_class<ZEL_PARAM_INT>::type zel_module_param_int;
typedef zel_module_param_class<ZEL_PARAM_RENDER>::type zel_module_param_render;
typedef zel_module_param_class<ZEL_PARAM_FLOAT3>::type zel_module_param_float3;
typedef zel_module_param_class<ZEL_PARAM_DOUBLE>::type zel_module_param_double;
typedef zel_module_param_class<ZEL_PARAM_STRING>::type zel_module_param_string;
typedef zel_module_param_class<ZEL_PARAM_TEXTURE>::type zel_module_param_texture;
typedef zel_module_param_class<ZEL_PARAM_FLOAT>::type zel_module_param_float;
typedef zel_module_param_class<ZEL_PARAM_FLOAT4>::type zel_module_param_float4;
typedef zel_module_param_class<ZEL_PARAM_MATRIX>::type zel_module_param_matrix;
typedef zel_module_param_class<ZEL_PARAM_MESH>::type zel_module_param_mesh;
typedef zel_module_param_class<ZEL_PARAM_BITMAP>::type zel_module_param_bitmap;
typedef zel_module_param_class<ZEL_PARAM_PARTICLESYSTEM>::type zel_module_param_particlesystem;
typedef zel_module_param_class<ZEL_PARAM_FLOAT_ARRAY>::type zel_module_param_float_array;
typedef zel_module_param_class<ZEL_PARAM_SEQUENCE>::type zel_module_param_sequence;
typedef zel_module_param_class<ZEL_PARAM_SEGMENT_MESH>::type zel_module_param_segment_mesh;
typedef zel_module_param_class<ZEL_PARAM_ABSTRACT>::type zel_module_param_abstract;
typedef zel_module_param_class<ZEL_PARAM_QUATERNION>::type zel_module_param_quaternion;
typedef zel_module_param_class<ZEL_PARAM_RESOURCE>::type zel_module_param_resource;
typedef zel_module_param_class<ZEL_PARAM_FLOAT3_ARRAY>::type zel_module_param_float3_array;
typedef zel_module_param_class<ZEL_PARAM_QUATERNION_ARRAY>::type zel_module_param_quaternion_array;

// A module's list of input or output parameters; owns them.
class zel_module_param_list {
 public:
  zel_avector<zel_module_param_abs*> params;  // creation order
  // Where the parameters created from now on charge their values.
  zel_param_owner owner;

  zel_module_param_list() = default;
  zel_module_param_list(const zel_module_param_list&) = delete;
  zel_module_param_list& operator=(const zel_module_param_list&) = delete;
  ~zel_module_param_list();

  // A new parameter of the class that type names, appended and returned; names are not
  // checked for repeats. A type outside 0 .. 19 creates nothing and returns null.
  zel_module_param_abs* create(int type, const char* name, bool required = false,
                               bool critical = false);
};

namespace zel_params {

// A new parameter of the class that type_id names, returned as that class (null for a type
// outside 0 .. 19): what every module's declare_params writes.
template <int type_id>
typename zel_module_param_class<type_id>::type* create(zel_module_param_list& list, const char* name,
                                                       bool required = false, bool critical = false)
{
  return static_cast<typename zel_module_param_class<type_id>::type*>(list.create(type_id, name, required, critical));
}

}  // namespace zel_params

#endif
