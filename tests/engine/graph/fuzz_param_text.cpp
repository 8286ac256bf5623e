// Value texts for every parameter type, interpolation targets and specification strings: none
// may crash, hang or write past a value. Byte 0 picks the type id, byte 1 the operation and an
// element index; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "float_array_text_reference.h"
#include "graph/zel_param_spec.h"
#include "graph_test_support.h"

using namespace gt;

namespace {

test_module* make_every_type() {
  auto* m = new test_module;
  std::string in;
  for (int t = 0; t < 20; t++) in += (t ? "," : "") + ("p" + std::to_string(t)) + ":x";
  m->in_spec = zs(in);
  m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
    for (int t = 0; t < 20; t++) m->ins.push_back(in.create(t, ("p" + std::to_string(t)).c_str(), false, false));
  };
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  test_engine e;
  e.registry.factories["test;every"] = make_every_type;
  e.create("test;every", "c");
  int type = data[0] % 20;
  int op = data[1] % 4;
  int index = (int)(data[1] / 4) - 8;
  zel_string text;
  for (size_t i = 2; i < size; i++) text.push_back((char)data[i]);
  zel_engine_param* p = e.in("c", "p" + std::to_string(type));
  if (!p) return 0;
  switch (op) {
    case 0:
      p->set_string(text);
      p->set_string(text);
      break;
    case 1: {
      p->set_string_index(text, index);
      if (type == 12) {
        // A float array reads its text in place to the values its parts give.
        zel_array<float>* a = zel_gp_cast<12>(p->module_param)->value_current[0].array;
        if (!a || !same_floats(a->elements, a->size(), float_array_by_parts(text))) __builtin_trap();
      }
      break;
    }
    case 2:
      e.interpolation.set_target_value(p, text, index, 0.5f);
      e.interpolation.set_target_value(p, text, 0, 0.5f);
      for (int i = 0; i < 4; i++) e.interpolation.run(0.25f);
      break;
    default: {
      zel_string spec = process_module_param_spec(text);
      zel_single_param_spec(spec, zel_string("p1"), 0);
      zel_single_param_spec(spec, zel_string(""), 0);
      zel_single_param_spec(spec, text, index);
      // The one-pass index gives the scan's answer for every name: the text's pieces between
      // separators, each up to its first ":" and whole.
      zel_param_spec_index spec_index(spec);
      std::string all;
      for (size_t i = 0; i < spec.size(); i++) all.push_back(spec[i]);
      std::string piece;
      auto check = [&](const std::string& name) {
        zel_string z(name.c_str());
        std::string a = str(spec_index.find(z)), b = str(zel_single_param_spec(spec, z, 0));
        if (a != b) __builtin_trap();
      };
      for (size_t i = 0; i <= all.size(); i++) {
        const char c = i < all.size() ? all[i] : ',';
        if (c == ',' || c == '{' || c == '}') {
          check(piece);
          check(piece.substr(0, piece.find(':')));
          piece.clear();
        } else {
          piece.push_back(c);
        }
      }
      check("p1");
      check("");
      break;
    }
  }
  zel_string s = p->get_string();
  zel_string d = p->get_default_string();
  (void)s;
  (void)d;
  return 0;
}
