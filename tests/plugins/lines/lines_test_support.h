// What the trail tests share: the numpy model of the simulation and a strip or bundle put into a
// known state.
#ifndef ZEL_LINES_TEST_SUPPORT_H
#define ZEL_LINES_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "zel_gravity_lines.h"
#include "zel_module_test_support.h"

namespace lines_test {

using zel_test::from_hex;
using zel_test::hex;
using zel_test::split;

inline std::string model_script() { return std::string(ZEL_TEST_SOURCE_DIR) + "/gravity_model.py"; }

// The model's "lines" command for the masses of a simulation.
inline std::string lines_command(const gravity_lines& g)
{
  std::ostringstream s;
  s << "lines " << g.num_lines;
  for (int32_t i = 0; i < g.num_lines; i++) s << " " << hex(g.masses.elements[i].mass);
  s << "\n";
  return s.str();
}

inline std::string update_command(float dt, float x, float y, float z, float friction, float rate)
{
  return "update " + hex(dt) + " " + hex(x) + " " + hex(y) + " " + hex(z) + " " + hex(friction) + " " + hex(rate) +
         "\n";
}

// Where a walked ribbon's target is after step s: a slow loop around the point (1, 0.5, 2).
inline void target_at(int s, float* x, float* y, float* z)
{
  const float t = 0.05f * (float)s;
  *x = 1.0f + 3.0f * std::cos(t);
  *y = 0.5f + 2.0f * std::sin(t);
  *z = 2.0f + 0.5f * std::sin(2.0f * t);
}

// A ribbon after its first update and then single steps towards a moving target until its ring
// position is `offset`; every call goes into the model's commands as well.
inline void walk_strip(gravity_strip& s, uint64_t offset, std::string* commands)
{
  s.init();
  s.init_strip();
  s.friction = 1;
  s.width = 0.2f;
  for (int i = 0; i < 4; i++) s.color0[i] = 0.25f * (float)(i + 1);
  *commands += lines_command(s);
  // A first push sideways: a mass that starts at rest at the origin moves on a line through it,
  // where a ribbon has no side direction.
  s.masses.elements[0].speed = zel_vector3<float>(0.3f, -0.2f, 0.4f);
  *commands += "kick " + hex(0.3f) + " " + hex(-0.2f) + " " + hex(0.4f) + "\n";
  float x, y, z;
  target_at(0, &x, &y, &z);
  s.update(0.02f, x, y, z);
  *commands += update_command(0.02f, x, y, z, 1, 100);
  for (int step = 1; s.offset != offset && step < 4096; step++) {
    s.time_acc = s.step_time = 0;
    *commands += "clock 00000000 00000000\n";
    target_at(step, &x, &y, &z);
    s.update(0.01f, x, y, z);
    *commands += update_command(0.01f, x, y, z, 1, 100);
  }
}

// The model's answer lines that begin with `tag`.
inline std::vector<std::vector<std::string>> tagged(const std::vector<std::string>& lines, const std::string& tag)
{
  std::vector<std::vector<std::string>> out;
  for (const std::string& l : lines) {
    std::vector<std::string> w = split(l);
    if (!w.empty() && w[0] == tag) out.push_back(w);
  }
  return out;
}

}  // namespace lines_test

#endif
