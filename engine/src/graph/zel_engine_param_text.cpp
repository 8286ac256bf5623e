// Parameter values as text, in both directions. Numbers are read and written in the C locale
// whatever the process locale is.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <utility>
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

// A float array's text is read where it lies, with no string made for each value: a line of
// millions of values would otherwise hold some thirty times its array while it is read. The values
// are the parts that explode cuts at ";": a ";" right after a "\" does not cut, a final ";"
// closes the last part without opening another, an empty text is one empty part. Each part is
// read as zel_graph_parse_double reads it: strtod in the C locale, of the part without its 0
// bytes (the part strings never keep one).
bool cuts_at(const char* t, uint64_t i) { return t[i] == ';' && (i == 0 || t[i - 1] != '\\'); }

uint64_t float_array_text_count(const char* t, uint64_t n) {
  if (n == 0) return 1;
  uint64_t count = cuts_at(t, n - 1) ? 0 : 1;
  for (uint64_t i = 0; i < n; i++)
    if (cuts_at(t, i)) count++;
  return count;
}

// Writes the float_array_text_count values of the text to out.
void read_float_array_text(const char* t, uint64_t n, float* out) {
  std::string part;  // the part being read; its storage serves every part
  auto value = [&]() {
    *out++ = part.empty() ? 0.0f : (float)strtod_l(part.c_str(), nullptr, c_locale());
    part.clear();
  };
  for (uint64_t i = 0; i < n; i++) {
    if (cuts_at(t, i))
      value();
    else if (t[i] != 0)
      part.push_back(t[i]);
  }
  if (n == 0 || !cuts_at(t, n - 1)) value();
}

}  // namespace

// The values are counted first, and the state's memory is asked for the array at that size
// before any of it is made; a refusal leaves the value as it was.
void zel_engine_param::set_float_array_text(const zel_string& text) {
  zel_gp<12>* p = zel_gp_cast<12>(module_param);
  const char* t = text.chars.elements;
  const uint64_t n = text.size();
  const uint64_t count = float_array_text_count(t, n);
  const uint64_t bytes = count * sizeof(float);
  // While the old array goes and the new one comes, the larger of the two stays charged.
  const uint64_t before = p->value_bytes();
  if (!p->charge_float_array(std::max(before, bytes))) return;
  std::unique_ptr<zel_array<float>> fresh;
  try {
    fresh.reset(new zel_array<float>);
    fresh->allocate(count - 1);  // exactly count elements, all used
  } catch (const std::bad_alloc&) {
    p->charge_float_array(before);
    if (module)
      module->message = zel_string("module||ERROR!! The value of parameter '") + name + "' needs " +
                        std::to_string(bytes).c_str() + " bytes, which could not be allocated";
    return;
  }
  read_float_array_text(t, n, fresh->elements);

  clean_up_module_param(p, false);
  p->check_free();
  // An array of ours that the value no longer holds goes: the charge is for this text alone.
  if (text_float_array && p->value_current[0].array != text_float_array) release_text_float_array(false, false);
  if (!p->valid) {
    // A new array of our own; the one a channel delivered belongs to its source.
    text_float_array = fresh.release();
    p->value_current[0].array = text_float_array;
    p->value_current[0].extra = 0;
  } else {
    // The module set the value itself: its array takes the text.
    zel_array<float>* a = p->value_current[0].array;
    if (!a || a->is_volatile) {
      // No array, or one whose storage is borrowed from elsewhere and not ours to replace.
      p->charge_float_array(0);
      return;
    }
    a->swap(*fresh);  // fresh goes with the old storage
  }
  p->charge_float_array(bytes);
  p->valid = true;
}

void zel_engine_param::set_string(zel_string text) {
  if (text.size() == 0 || !module_param) return;
  int type = module_param->type;
  if (type == 0 || type == 3 || type == 4 || type == 6 || type == 12 || type == 13 || type == 17) {
    set_string_index(std::move(text), 0);
    return;
  }
  std::vector<zel_string> parts;
  zel_string comma(",");
  explode(text, comma, parts, 0);
  for (size_t i = 0; i < parts.size(); i++) set_string_index(parts[i], (int)i);
}

void zel_engine_param::set_string_index(zel_string text, int index) {
  if (alias) {
    if (alias_owner && alias_owner != this) alias_owner->set_string_index(std::move(text), index);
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
    case 12: set_float_array_text(text); break;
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
