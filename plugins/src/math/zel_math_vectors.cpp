/*
 * Computes the outputs of a family of small maths modules from their float, float3 and float4
 * inputs, and holds the two colour conversions that the last two modules call. In each module,
 * module_info hands the texts and parameter specs to describe, declare_params creates the
 * parameters and keeps their pointers in members, and run reads and sets values through those
 * pointers. The pointers are null until declare_params has filled them, so it has to come before
 * run. Nothing is cached: each run computes its outputs anew.
 */
#include "zel_math_vectors.h"

#include <cmath>

using namespace zel_math;

namespace {

// A new float, float3 or float4 parameter set to 0 in every element.
template <int type_id>
typename zel_module_param_class<type_id>::type* create_zero(zel_module_param_list& list, const char* name)
{
  auto* p = create<type_id>(list, name);
  // The element count follows the type: 3 for float3, 4 for float4 and 1 for anything else. A
  // further type with more elements needs its own case, or only its element 0 is set.
  const int n = type_id == ZEL_PARAM_FLOAT3 ? 3 : type_id == ZEL_PARAM_FLOAT4 ? 4 : 1;
  for (int i = 0; i < n; i++) p->set(0.0f, i);
  return p;
}

// Sets elements 0 to n - 1. The array needs at least n floats, and n has to fit the parameter: 3
// for a float3, 4 for a float4.
template <class P>
void publish(P* p, const float* values, int n)
{
  for (int i = 0; i < n; i++) p->set(values[i], i);
}

template <class P>
void read_all(const P* p, float* values, int n)
{
  for (int i = 0; i < n; i++) values[i] = read(p, i);
}

}  // namespace

// ---- 3 floats to float3 ----

void module_3float_to_float3::module_info(zel_module_info* info)
{
  // The names in the two specs are the same as those declare_params passes to create, here and in
  // the other modules, so a rename touches both places.
  describe(info, "maths;converters;3float_to_float3", "[floata, floatb, floatc] are copied and \n"
           "converted into \n"
           "[result_float3] which is a float3\n"
           "\n"
           "This is a simple conversion module.\n"
           "Whenever possible, try to set values\n"
           "with sliders, this is only good if you\n"
           "really need to convert", "floata:float?help=`Set it to anything you like :)`,floatb:float,floatc:float", "result_float3:float3");
}
void module_3float_to_float3::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  const char* names[3] = {"floata", "floatb", "floatc"};
  // The position in names decides the element: floata becomes element 0, floatb 1 and floatc 2,
  // because run uses one index for both sides.
  for (int i = 0; i < 3; i++) floats[i] = create<ZEL_PARAM_FLOAT>(in, names[i]);
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_3float_to_float3::run()
{
  for (int i = 0; i < 3; i++) result_float3->set(read(floats[i]), i);
}

// ---- 4 floats to float4 ----

void module_4float_to_float4::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;4float_to_float4",
           "[floata, floatb, floatc, floatd] are copied\n"
           "into [result_float4], a float4",
           "floata:float,floatb:float,floatc:float,floatd:float", "result_float4:float4");
}
void module_4float_to_float4::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  const char* names[4] = {"floata", "floatb", "floatc", "floatd"};
  // Here inputs and output start at 1 instead of 0. The output (1, 1, 1, 1) is what run would
  // compute from the untouched inputs, so a reader sees the same value before and after the first
  // run.
  for (int i = 0; i < 4; i++) {
    floats[i] = create<ZEL_PARAM_FLOAT>(in, names[i]);
    floats[i]->set(1.0f, 0);
  }
  result_float4 = create<ZEL_PARAM_FLOAT4>(out, "result_float4");
  for (int i = 0; i < 4; i++) result_float4->set(1.0f, i);
}
void module_4float_to_float4::run()
{
  for (int i = 0; i < 4; i++) result_float4->set(read(floats[i]), i);
}

// ---- pass-throughs ----

void module_float3_dummy::module_info(zel_module_info* info)
{
  describe(info, "maths;dummies;float3_dummy||dummies;float3_dummy",
           "[float3_in] is copied without modification\n"
           "into [out_float3], so that many components\n"
           "can read one value",
           "float3_in:float3", "out_float3:float3");
}
void module_float3_dummy::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float3_in = create_zero<ZEL_PARAM_FLOAT3>(in, "float3_in");
  out_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "out_float3");
}
void module_float3_dummy::run()
{
  float v[3];
  read_all(float3_in, v, 3);
  publish(out_float3, v, 3);
}

void module_float4_dummy::module_info(zel_module_info* info)
{
  describe(info, "maths;dummies;float4_dummy||dummies;float4_dummy", "This is only to gather connections\n"
           " - inside a macro for instance if \n"
           "you have many components which need\n"
           "to read the same value but you don't\n"
           "want 10 aliases going out.\n", "float4_in:float4", "out_float4:float4");
}
void module_float4_dummy::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float4_in = create_zero<ZEL_PARAM_FLOAT4>(in, "float4_in");
  out_float4 = create_zero<ZEL_PARAM_FLOAT4>(out, "out_float4");
}
void module_float4_dummy::run()
{
  float v[4];
  read_all(float4_in, v, 4);
  publish(out_float4, v, 4);
}

// ---- elementwise arithmetic ----

void module_vector_add::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_add||maths;arithmetics;float3;float3_add_float3", "", "param1:float3,param2:float3",
           "result_float3:float3");
}
void module_vector_add::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT3>(in, "param2");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_add::run()
{
  // Each element is independent of the others: (1, 2, 3) and (4, 5, 6) give (5, 7, 9).
  for (int i = 0; i < 3; i++) result_float3->set(read(param1, i) + read(param2, i), i);
}

void module_vector_add_float::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_add_float||maths;arithmetics;float3;float3_add_float", "",
           "param1:float3,param2:float", "result_float3:float3");
}
void module_vector_add_float::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT>(in, "param2");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_add_float::run()
{
  const float s = read(param2);
  for (int i = 0; i < 3; i++) result_float3->set(read(param1, i) + s, i);
}

void module_vector_mul_float::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_mul_float||maths;arithmetics;float3;float3_mul_float",
           "Multiplies every element of the float3\n"
           "[param1] by the float [param2]",
           "param1:float3,param2:float", "result_float3:float3");
}
void module_vector_mul_float::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT>(in, "param2");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_mul_float::run()
{
  const float s = read(param2);
  for (int i = 0; i < 3; i++) result_float3->set(read(param1, i) * s, i);
}

void module_float_to_float3::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;float_to_float3", "float to float3 (vector) conversion\n"
           "param1 is copied into all 3 of the\n"
           "values in the float3 parameter\n"
           "\n"
           "useful for generating a uniform\n"
           "scaling vector for instance", "param1:float", "result_float3:float3");
}
void module_float_to_float3::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT>(in, "param1");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_float_to_float3::run()
{
  const float s = read(param1);
  for (int i = 0; i < 3; i++) result_float3->set(s, i);
}

void module_float4_mul_float::module_info(zel_module_info* info)
{
  describe(info, "!maths;arithmetics;vec4;float4_mul_float||maths;arithmetics;float4;float4_mul_float",
           "Multiplies all 4 elements of the float4\n"
           "[param1] by the float [param2]",
           "param1:float4,param2:float", "result_float4:float4");
}
void module_float4_mul_float::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create_zero<ZEL_PARAM_FLOAT4>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT>(in, "param2");
  result_float4 = create_zero<ZEL_PARAM_FLOAT4>(out, "result_float4");
}
void module_float4_mul_float::run()
{
  const float s = read(param2);
  // The fourth element is scaled too, so a colour loses alpha along with brightness: (1, 0.5, 0,
  // 1) and 0.5 give (0.5, 0.25, 0, 0.5).
  for (int i = 0; i < 4; i++) result_float4->set(read(param1, i) * s, i);
}

void module_float4_add::module_info(zel_module_info* info)
{
  describe(info, "!maths;arithmetics;vector;float4_add||maths;arithmetics;float4;float4_add", "Adds 2 float4 values together.", "param1:float4,param2:float4", "result_float4:float4");
}
void module_float4_add::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT4>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT4>(in, "param2");
  result_float4 = create_zero<ZEL_PARAM_FLOAT4>(out, "result_float4");
}
void module_float4_add::run()
{
  for (int i = 0; i < 4; i++) result_float4->set(read(param1, i) + read(param2, i), i);
}

void module_float3to3float::module_info(zel_module_info* info)
{
  describe(info, "maths;converters;float3to3float", "Data type conversion\n"
           "  float3 to 3 x float values.", "float3_in:float3", "a:float,b:float,c:float");
}
void module_float3to3float::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  float3_in = create<ZEL_PARAM_FLOAT3>(in, "float3_in");
  const char* names[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; i++) outputs[i] = create_zero<ZEL_PARAM_FLOAT>(out, names[i]);
}
void module_float3to3float::run()
{
  // The loop index picks both the input element and the output parameter; the 0 is the one element
  // a float has.
  for (int i = 0; i < 3; i++) outputs[i]->set(read(float3_in, i), 0);
}

// ---- vector products ----

void module_vector_normalize::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_normalize", "Normalizes the vector (length = 1.0)\n", "param1:float3", "result_float3:float3");
}
void module_vector_normalize::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_normalize::run()
{
  float a[3];
  read_all(param1, a, 3);
  // For (3, 0, 4) this is 25, k becomes 0.2 and the result is (0.6, 0, 0.8).
  const float length2 = (a[0] * a[0] + a[1] * a[1]) + a[2] * a[2];
  // Keeps the division below from being by zero. It also catches vectors so short that their
  // squares underflow: elements around 1e-30 sum to 0 in float. A NaN does not equal 0, so it
  // passes on into the result.
  if (length2 == 0.0f) {
    for (int i = 0; i < 3; i++) result_float3->set(0.0f, i);
    return;
  }
  const float k = (float)(1.0 / std::sqrt((double)length2));
  for (int i = 0; i < 3; i++) result_float3->set(a[i] * k, i);
}

void module_vector_cross_product::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_cross_product", "Vector cross product - \n"
           "Result is perpendicular to the angle formed\n"
           "by the input vectors.", "param1:float3,param2:float3", "result_float3:float3");
}
void module_vector_cross_product::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT3>(in, "param2");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_cross_product::run()
{
  float a[3], b[3];
  read_all(param1, a, 3);
  read_all(param2, b, 3);
  // Each element combines the two other axes. For (1, 0, 0) and (0, 1, 0) only element 2 is left,
  // as 1 * 1 - 0 * 0, giving (0, 0, 1). Swapping the inputs reverses the result, and its length is
  // not brought to 1.
  result_float3->set(a[1] * b[2] - a[2] * b[1], 0);
  result_float3->set(a[2] * b[0] - a[0] * b[2], 1);
  result_float3->set(a[0] * b[1] - a[1] * b[0], 2);
}

void module_vector_dot_product::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_dot_product", "Vector dot product - \n"
           "'Multiply' one vector by another", "param1:float3, param2:float3", "result_float:float");
}
void module_vector_dot_product::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT3>(in, "param2");
  result_float = create_zero<ZEL_PARAM_FLOAT>(out, "result_float");
}
void module_vector_dot_product::run()
{
  float a[3], b[3];
  read_all(param1, a, 3);
  read_all(param2, b, 3);
  // (1, 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32. The result grows with both lengths, so it is
  // the cosine of the angle only for inputs of length 1.
  result_float->set(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0);
}

void module_vector_from_points::module_info(zel_module_info* info)
{
  describe(info, "maths;arithmetics;vector;vector_from_points", "Returns a directional vector from \n"
           "a ---> b", "param1:float3,param2:float3", "result_float3:float3");
}
void module_vector_from_points::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  param1 = create<ZEL_PARAM_FLOAT3>(in, "param1");
  param2 = create<ZEL_PARAM_FLOAT3>(in, "param2");
  result_float3 = create_zero<ZEL_PARAM_FLOAT3>(out, "result_float3");
}
void module_vector_from_points::run()
{
  // param1 is the start and param2 the end: from (1, 1, 1) to (3, 1, 0) gives (2, 0, -1). The
  // length stays the distance between the points; module_vector_normalize is what makes it 1.
  for (int i = 0; i < 3; i++) result_float3->set(read(param2, i) - read(param1, i), i);
}

// ---- colours ----

void zel_math::hsv_to_rgb(float hue, float saturation, float value, float* rgb)
{
  // rgb needs room for three floats and nothing past them is written, which lets the caller keep
  // alpha in a fourth. Saturation and value are not clamped, so inputs outside 0 to 1 can give
  // channels outside it too.
  const float S = saturation, V = value;
  if (S == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = V;
    return;
  }
  // A negative hue takes the colour of its magnitude. A hue that has no remainder (not a
  // number, infinite) counts as 0, so the sector below is always one of the six.
  float hf = std::fmod(std::fabs(hue), 1.0f);
  // Written as a negated range test because every comparison with a NaN is false: testing for hf <
  // 0 or hf >= 1 instead would let a NaN through to the sector arithmetic.
  if (!(hf >= 0.0f && hf < 1.0f)) hf = 0.0f;
  // The circle is cut into six sectors: fi is the number of the sector and hx - fi the position
  // within it. A hue of 0.25 gives hx = 1.5, halfway through sector 1.
  const float hx = hf * 6.0f;
  const float fi = std::floor(hx);
  const int i = fi >= 0.0f && fi <= 5.0f ? (int)fi : 5;
  // p is the lowest channel. Across a sector q falls from V to p and t rises from p to V, so
  // neighbouring sectors meet without a jump.
  const float p = (1.0f - S) * V;
  const float q = ((fi - hx) * S + 1.0f) * V;
  const float t = (((hx - fi) - 1.0f) * S + 1.0f) * V;
  float r, g, b;
  // Even sectors ramp with t, odd ones with q. Hue 0.25 with S and V at 1 has p = 0 and q = 0.5 in
  // sector 1, which gives (0.5, 1, 0).
  switch (i) {
    case 0: r = V, g = t, b = p; break;
    case 1: r = q, g = V, b = p; break;
    case 2: r = p, g = V, b = t; break;
    case 3: r = p, g = q, b = V; break;
    case 4: r = t, g = p, b = V; break;
    default: r = V, g = p, b = q; break;
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

void zel_math::hsl_to_rgb(float hue, float saturation, float lightness, float* rgb)
{
  const float S = saturation, L = lightness;
  if (S == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = L;
    return;
  }
  // q is the highest channel and p the lowest, with L midway between them, hence p = 2L - q. S =
  // 0.5 and L = 0.25 give q = 0.375 and p = 0.125. Both forms of q agree at L = 0.5.
  const float q = L < 0.5f ? (S + 1.0f) * L : (S + L) - S * L;
  const float p = (L + L) - q;
  // A ramp spans one sixth of the circle, so the height q - p times 6 is its slope per unit of t.
  const float d = (q - p) * 6.0f;
  // The blue offset is one unit in the last place below the two thirds of the last segment.
  const float offsets[3] = {1.3333334f, 1.0f, 0.6666666f};
  // The channels follow one curve around the circle, read a third of a turn apart. Each offset
  // includes a whole turn, 1/3 + 1, 0 + 1 and -1/3 + 1, which does not change the wrapped
  // position.
  for (int c = 0; c < 3; c++) {
    float t = std::fmod(hue + offsets[c], 1.0f);
    // fmod keeps the sign of its first argument, so a sufficiently negative hue gives a negative
    // t. For green, hue -1.25 gives -0.25, and this turns it into 0.75.
    if (t < 0.0f) t = t + 1.0f;
    if (t > 1.0f) t = t - 1.0f;
    float channel;
    // Over t the curve rises from p to q in the first sixth, stays at q up to one half, falls back
    // to p by two thirds and stays there. Hue 0 with S = 1 and L = 0.5 puts red at t = 0.333, on
    // the plateau, so 1; green at 0, so 0; and blue at the very end of the falling ramp,
    // practically 0.
    if (6.0f * t < 1.0f)
      channel = d * t + p;
    else if (2.0f * t < 1.0f)
      channel = q;
    else if (3.0f * t < 2.0f)
      channel = (0.6666667f - t) * d + p;
    else
      channel = p;
    rgb[c] = channel;
  }
}

void module_4f_hsv_to_rgb_f4::module_info(zel_module_info* info)
{
  // The identifier ends in f4_rgb but the class name in rgb_f4, so a search for one does not find
  // the other.
  describe(info, "maths;color;converters;4f_hsv_to_f4_rgb", "This module converts color provided in\n"
           "HSV colorspace into RGB along with alpha.\n"
           "It takes 4 floats,\n"
           "  [H]ue (color - red/green etc.),\n"
           "  [S]aturation (vibrancy)\n"
           "  [V]alue (brightness)\n"
           "  [A]lpha\n"
           "and converts to an RedGreenBlueAlpha float4", "h:float,s:float,v:float,a:float",
           "result_float4:float4");
}
void module_4f_hsv_to_rgb_f4::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  // The defaults describe opaque red: run turns them into (1, 0, 0, 1), while the output holds
  // zeros until then.
  h = create<ZEL_PARAM_FLOAT>(in, "h");
  h->set(0.0f, 0);
  s = create<ZEL_PARAM_FLOAT>(in, "s");
  s->set(1.0f, 0);
  v = create<ZEL_PARAM_FLOAT>(in, "v");
  v->set(1.0f, 0);
  a = create<ZEL_PARAM_FLOAT>(in, "a");
  a->set(1.0f, 0);
  result_float4 = create_zero<ZEL_PARAM_FLOAT4>(out, "result_float4");
}
void module_4f_hsv_to_rgb_f4::run()
{
  float rgba[4];
  // Fills elements 0 to 2 only. Alpha has to be added before publish, or the fourth element would
  // go out uninitialized.
  hsv_to_rgb(read(h), read(s), read(v), rgba);
  rgba[3] = read(a);
  publish(result_float4, rgba, 4);
}

void module_f4_hsl_to_rgb_f4::module_info(zel_module_info* info)
{
  describe(info, "maths;color;converters;f4_hsl_to_f4_rgb", "This module converts color provided in\n"
           "HSL colorspace into RGB along with alpha.\n"
           "It takes a float4,\n"
           "  [H]ue (color - red/green etc.),\n"
           "  [S]aturation (vibrancy)\n"
           "  [L]ightness (1 = white)\n"
           "  [A]lpha\n"
           "and converts to an RedGreenBlueAlpha float4", "hsl:float4", "result_float4:float4");
}
void module_f4_hsl_to_rgb_f4::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  hsl = create<ZEL_PARAM_FLOAT4>(in, "hsl");
  result_float4 = create_zero<ZEL_PARAM_FLOAT4>(out, "result_float4");
}
void module_f4_hsl_to_rgb_f4::run()
{
  float rgba[4];
  // The float4 packs hue, saturation, lightness and alpha as elements 0 to 3; alpha bypasses the
  // conversion.
  hsl_to_rgb(read(hsl, 0), read(hsl, 1), read(hsl, 2), rgba);
  rgba[3] = read(hsl, 3);
  publish(result_float4, rgba, 4);
}
