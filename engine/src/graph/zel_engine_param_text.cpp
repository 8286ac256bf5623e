// Parameter values as text, in both directions. Numbers are read and written in the C locale
// whatever the process locale is.
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

#include "foundation/zel_text.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "graph/zel_graph_number.h"
#include "module/zel_module.h"

namespace {

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

std::string to_std(const zel_string& s) {
  std::string r;
  size_t n = s.size();
  r.reserve(n);
  for (size_t i = 0; i < n; i++) r.push_back(const_cast<zel_string&>(s)[i]);
  return r;
}

}  // namespace

double zel_graph_parse_double(const zel_string& text) {
  std::string s = to_std(text);
  return strtod_l(s.c_str(), nullptr, c_locale());
}

int zel_graph_parse_int(const zel_string& text) {
  std::string s = to_std(text);
  return (int)strtol_l(s.c_str(), nullptr, 10, c_locale());
}

// "%.20f" without a length limit, in the C locale.
zel_string zel_graph_format_double(double v) {
  // The largest finite double needs 309 integer digits; 20 decimals, sign and point come on top.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, 20);
  if (r.ec != std::errc()) return zel_string();
  *r.ptr = 0;
  return zel_string(buf);
}

zel_string zel_graph_format_int(int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = 0;
  return zel_string(buf);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Number of elements of the number types, 0 for the others.
int arity_of_type(int type) {
  switch (type) {
    case 0: case 1: case 3: case 6: return 1;
    case 2: return 3;
    case 7: case 16: return 4;
    default: return 0;
  }
}

template <int ID, typename V> void store_number(zel_module_param_abs* mp, int index, V value) {
  zel_gp<ID>* p = zel_gp_cast<ID>(mp);
  if (!p->value_current) {
    p->check_free();
    // Number arrays made here start at zero whatever the type's own first value.
    enum { N = ID == 2 ? 3 : (ID == 7 || ID == 16) ? 4 : 1 };
    for (int i = 0; i < N; i++) p->value_current[i] = p->value_suggestion[i] = p->value_default[i] = 0;
  }
  p->value_suggestion[index] = value;
  if (p->hold == 0) p->value_current[index] = value;
}

template <int ID, int N> zel_string floats_of(float* v) {
  if (!v) return zel_string();
  zel_string r = zel_graph_format_double((double)v[0]);
  for (int i = 1; i < N; i++) r += zel_string(",") + zel_graph_format_double((double)v[i]);
  return r;
}

}  // namespace

void zel_engine_param::set_string(zel_string text) {
  if (text.size() == 0 || !module_param) return;
  int type = module_param->type;
  if (type == 0 || type == 3 || type == 4 || type == 6 || type == 12 || type == 13 || type == 17) {
    set_string_index(text, 0);
    return;
  }
  std::vector<zel_string> parts;
  zel_string comma(",");
  explode(text, comma, parts, 0);
  for (size_t i = 0; i < parts.size(); i++) set_string_index(parts[i], (int)i);
}

void zel_engine_param::set_string_index(zel_string text, int index) {
  if (alias) {
    if (alias_owner && alias_owner != this) alias_owner->set_string_index(zel_string(text), index);
    return;
  }
  zel_module_param_abs* mp = module_param;
  if (!mp) return;
  int type = mp->type;
  int n = arity_of_type(type);
  // A part beyond the value's elements has no place to go and is ignored altogether.
  if ((type == 2 || type == 7 || type == 16) && (index < 0 || index >= n)) return;
  if (type == 13 && index != 0) return;
  if (module) module->param_updates++;
  mp->updates++;
  if (type > 17) return;
  switch (type) {
    case 0: store_number<0>(mp, 0, zel_graph_parse_int(text)); break;
    case 3: store_number<3>(mp, 0, zel_graph_parse_double(text)); break;
    case 6: store_number<6>(mp, 0, (float)zel_graph_parse_double(text)); break;
    case 2: store_number<2>(mp, index, (float)zel_graph_parse_double(text)); break;
    case 7: store_number<7>(mp, index, (float)zel_graph_parse_double(text)); break;
    case 16: store_number<16>(mp, index, (float)zel_graph_parse_double(text)); break;
    case 4: {
      // A text the state's memory has no room for leaves the value as it was.
      zel_gp_cast<4>(mp)->store(text, 0, true, false);
      break;
    }
    case 17: {
      zel_gp_cast<17>(mp)->store(str_replace(zel_string("//"), zel_string("/"), text, 0, -1), 0, true, false);
      break;
    }
    case 12: {
      zel_gp<12>* p = zel_gp_cast<12>(mp);
      clean_up_module_param(mp);
      p->check_free();
      if (!p->valid) {
        // A new array of our own; the one a channel delivered belongs to its source.
        if (text_float_array && p->value_current[0].array != text_float_array) release_text_float_array(false);
        text_float_array = new zel_array<float>;
        p->value_current[0].array = text_float_array;
        p->value_current[0].extra = 0;
      }
      zel_array<float>* a = p->value_current[0].array;
      if (!a) break;
      std::vector<zel_string> parts;
      zel_string semicolon(";");
      explode(text, semicolon, parts, 0);
      if (!a->is_volatile) a->clear();
      for (zel_string& part : parts) a->push_back((float)zel_graph_parse_double(part));
      p->valid = true;
      break;
    }
    case 13: {
      zel_gp<13>* p = zel_gp_cast<13>(mp);
      // A sequence input gets its value arrays before its first text.
      p->check_free();
      p->value_current[0].set_string(zel_string(text));
      break;
    }
    default: break;
  }
}

zel_string zel_engine_param::get_string() {
  if (alias) return alias_owner && alias_owner != this ? alias_owner->get_string() : zel_string();
  zel_module_param_abs* mp = module_param;
  if (!mp || mp->type > 17) return zel_string();
  switch (mp->type) {
    case 0: {
      zel_gp<0>* p = zel_gp_cast<0>(mp);
      return p->value_suggestion ? zel_graph_format_int(p->value_suggestion[0]) : zel_string();
    }
    case 3: {
      zel_gp<3>* p = zel_gp_cast<3>(mp);
      return p->value_suggestion ? zel_graph_format_double(p->value_suggestion[0]) : zel_string();
    }
    case 6: return floats_of<6, 1>(zel_gp_cast<6>(mp)->value_suggestion);
    case 2: return floats_of<2, 3>(zel_gp_cast<2>(mp)->value_suggestion);
    case 7: return floats_of<7, 4>(zel_gp_cast<7>(mp)->value_suggestion);
    case 16: return floats_of<16, 4>(zel_gp_cast<16>(mp)->value_suggestion);
    case 4: {
      zel_gp<4>* p = zel_gp_cast<4>(mp);
      return p->value_current ? p->value_current[0] : zel_string();
    }
    case 17: {
      zel_gp<17>* p = zel_gp_cast<17>(mp);
      return p->value_current ? p->value_current[0] : zel_string();
    }
    case 13: {
      zel_gp<13>* p = zel_gp_cast<13>(mp);
      return p->value_current ? p->value_current[0].get_string() : zel_string();
    }
    default: return zel_string();
  }
}

zel_string zel_engine_param::get_default_string() {
  if (alias) return alias_owner && alias_owner != this ? alias_owner->get_default_string() : zel_string();
  zel_module_param_abs* mp = module_param;
  if (!mp) return zel_string();
  switch (mp->type) {
    case 0: {
      zel_gp<0>* p = zel_gp_cast<0>(mp);
      return p->value_default ? zel_graph_format_int(p->value_default[0]) : zel_string();
    }
    case 3: {
      zel_gp<3>* p = zel_gp_cast<3>(mp);
      return p->value_default ? zel_graph_format_double(p->value_default[0]) : zel_string();
    }
    case 6: return floats_of<6, 1>(zel_gp_cast<6>(mp)->value_default);
    case 2: return floats_of<2, 3>(zel_gp_cast<2>(mp)->value_default);
    case 7: return floats_of<7, 4>(zel_gp_cast<7>(mp)->value_default);
    case 16: return floats_of<16, 4>(zel_gp_cast<16>(mp)->value_default);
    default: return zel_string();
  }
}

zel_string zel_engine_param::get_type_name() {
  if (!module_param) return zel_string();
  if (module_param->type == 6) return zel_string("float");
  if (module_param->type == 16) return zel_string("quaternion");
  return zel_string();
}
