// Smooth interpolation of float, float3, float4 and quaternion parameters, against a numpy
// float32 emulation of the same steps and an independent numpy slerp.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "graph_test_support.h"

using namespace gt;

namespace {

// Builds the module under test with one input per type. The number given to create has to agree
// with the type in in_spec: 6 is float, 2 float3, 7 float4, 16 quaternion, 0 enum and 5 texture.
// The last two are there for the test that they get no interpolator.
test_module* make_targets() {
  auto* m = new test_module;
  m->in_spec = zel_string("f:float,v:float3,w:float4,q:quaternion,i:enum,t:texture");
  m->declare = [](test_module* m, zel_module_param_list& in, zel_module_param_list&) {
    m->ins.push_back(in.create(6, "f", false, false));
    m->ins.push_back(in.create(2, "v", false, false));
    m->ins.push_back(in.create(7, "w", false, false));
    m->ins.push_back(in.create(16, "q", false, false));
    m->ins.push_back(in.create(0, "i", false, false));
    m->ins.push_back(in.create(5, "t", false, false));
  };
  return m;
}

class Interp : public ::testing::Test {
protected:
  test_engine e;
  // A reference into e, so e has to stay declared before it.
  zel_module_param_interpolation_list& list = e.interpolation;
  void SetUp() override {
    // The factory has to be registered before create asks for it by name. The component name "c"
    // is the one p() looks up.
    e.registry.factories["test;targets"] = make_targets;
    e.create("test;targets", "c");
  }
  zel_engine_param* p(const char* n) { return e.in("c", n); }
  // Reads the suggestion rather than the current value, because a held parameter moves only the
  // former. The default branch casts to quaternion, so call this only for f, v, w and q, not for
  // the enum or the texture.
  float* sugg(const char* n) {
    zel_module_param_abs* mp = p(n)->module_param;
    switch (mp->type) {
      case 6: return zel_gp_cast<6>(mp)->value_suggestion;
      case 2: return zel_gp_cast<2>(mp)->value_suggestion;
      case 7: return zel_gp_cast<7>(mp)->value_suggestion;
      default: return zel_gp_cast<16>(mp)->value_suggestion;
    }
  }
  // Sets the target from a ","-text as the command does, one part per element.
  void target(const char* n, const std::string& text, float speed) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, ',');) parts.push_back(part);
    // The position of a part is its element index: "1,2" sets elements 0 and 1 and leaves the
    // others without an explicit target. An empty text makes no call at all.
    for (size_t i = 0; i < parts.size(); i++) list.set_target_value(p(n), zs(parts[i]), (int)i, speed);
  }
};

std::vector<float> floats_of(const std::string& out) {
  std::vector<float> r;
  std::istringstream in(out);
  // The scripts print repr of a double, which has enough digits for strtof to give back the
  // identical float32. The exact comparisons below depend on that.
  for (std::string l; in >> l;) r.push_back(std::strtof(l.c_str(), nullptr));
  return r;
}

TEST_F(Interp, FloatStepsMatchTheFloat32Emulation) {
  target("f", "1", 1.0f);
  std::vector<float> ours;
  int steps = 0;
  // The interpolator outlives its last step and goes in the following run. That run produces no
  // new value, so the loop breaks before recording it, which keeps one entry per step as in the
  // reference. The bound of 10000 only stops a loop that would not end.
  while (!list.interpolators.empty() && steps < 10000) {
    list.run(0.1f);
    if (list.interpolators.empty()) break;
    ours.push_back(sugg("f")[0]);
    steps++;
  }
  // The precision of each operation matters here: speed times time is rounded to float32, the
  // blend is done in double, and only the stored result is rounded again. The end test uses the
  // unrounded v, and its limit is float32 1e-5 written out as a double.
  std::vector<float> ref = floats_of(python(
      "import numpy as np\n"
      "s=np.float32(0); t=np.float32(1); sp=np.float32(1); dt=np.float32(0.1)\n"
      "n=0\n"
      "while True:\n"
      "  a=min(float(np.float32(dt*sp)),1.0)\n"
      "  v=(1.0-a)*float(s)+a*float(t)\n"
      "  s=np.float32(v); n+=1\n"
      "  print(repr(float(s)))\n"
      "  if n>5000 or not abs(float(t)-v)>=9.999999747378752e-06: break\n"));
  ASSERT_FALSE(ref.empty());
  ASSERT_EQ(ref.size(), ours.size());
  for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(ref[i], ours[i]) << "step " << i;
  // With a fraction of 0.1 each step keeps 0.9 of the old value and adds 0.1: 0.1, then 0.09 + 0.1
  // = 0.19, then 0.171 + 0.1 = 0.271.
  EXPECT_NEAR(0.1f, ours[0], 1e-7);
  EXPECT_NEAR(0.19f, ours[1], 1e-7);
  EXPECT_NEAR(0.271f, ours[2], 1e-7);
  EXPECT_TRUE(list.interpolator_map.empty());
}

// The fraction 10 * 0.5 = 5 is limited to 1, so a single run lands exactly on 2 instead of
// overshooting.
TEST_F(Interp, OneStepWhenSpeedTimesTimeReachesOne) {
  zel_module* m = e.mod("c");
  target("f", "2", 10.0f);
  // Both counters are read after the target is set and before the run, so the comparison covers
  // the step alone: it writes the values without counting as a parameter update.
  int pu = m->param_updates;
  uint64_t u = p("f")->module_param->updates;
  list.run(0.5f);
  EXPECT_EQ(2.0f, sugg("f")[0]);
  EXPECT_EQ(2.0f, zel_gp_cast<6>(p("f")->module_param)->value_current[0]);
  EXPECT_EQ(pu, m->param_updates);
  EXPECT_EQ(u, p("f")->module_param->updates);
  // Reaching the target only queues the interpolator. It is still listed until the next run takes
  // it out.
  EXPECT_EQ(1u, list.interpolators.size());
  EXPECT_EQ(1u, list.remove_list.size());
  list.run(0.5f);
  EXPECT_TRUE(list.interpolators.empty());
}

// The fraction is 1e-9, so the value stays far from 1 and only the step limit can end it. The
// limit trips once the count exceeds 5000, at step 5001, and run 5002 removes the interpolator.
// The loop bound of 6000 lies above that, so it cannot hide a wrong count.
TEST_F(Interp, FloatStopsAfterFiveThousandSteps) {
  target("f", "1", 1e-6f);
  int n = 0;
  while (!list.interpolators.empty() && n < 6000) {
    list.run(0.001f);
    n++;
  }
  EXPECT_EQ(5002, n);
}

TEST_F(Interp, Float3AndFloat4StepsMatchTheFloat32Emulation) {
  p("v")->set_string(zs("0.5,-1,2"));
  target("v", "1,2,3", 2.0f);
  target("w", "1,-2,3,4", 0.7f);
  std::vector<float> ours;
  // Neither vector arrives within 40 steps: v still has 0.9^40, about 1.5%, of its way to go, and
  // w about 24%. Both therefore move in each run, and the order v then w matches the line the
  // script prints.
  for (int i = 0; i < 40; i++) {
    list.run(0.05f);
    for (int k = 0; k < 3; k++) ours.push_back(sugg("v")[k]);
    for (int k = 0; k < 4; k++) ours.push_back(sugg("w")[k]);
  }
  // Unlike the scalar float, the vector blend stays in float32 throughout, including 1 - a. Doing
  // it in double would change last bits and break the exact comparison. The fractions are 0.1 for
  // v and 0.035 for w, so the first element of v goes from 0.5 to 0.55.
  std::vector<float> ref = floats_of(python(
      "import numpy as np\n"
      "f=np.float32\n"
      "v=[f(0.5),f(-1),f(2)]; tv=[f(1),f(2),f(3)]\n"
      "w=[f(0),f(0),f(0),f(0)]; tw=[f(1),f(-2),f(3),f(4)]\n"
      "def step(s,t,a):\n"
      "  return [x*(f(1)-a)+y*a for x,y in zip(s,t)]\n"
      "for i in range(40):\n"
      "  av=min(f(f(0.05)*f(2.0)),f(1)); aw=min(f(f(0.05)*f(0.7)),f(1))\n"
      "  v=step(v,tv,av); w=step(w,tw,aw)\n"
      "  print(' '.join(repr(float(x)) for x in v+w))\n"));
  ASSERT_EQ(ref.size(), ours.size());
  for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(ref[i], ours[i]) << "value " << i;
}

// Each run covers half of what is left (5 * 0.1), so elements at different distances get close at
// different times. Checking all three afterwards shows that the interpolator did not stop when the
// first one arrived.
TEST_F(Interp, Float3EndsWhenEveryElementIsWithinTheThreshold) {
  target("v", "1,2,3", 5.0f);
  int n = 0;
  while (!list.interpolators.empty() && n < 10000) {
    list.run(0.1f);
    n++;
  }
  EXPECT_LT(n, 10000);
  for (int k = 0; k < 3; k++) EXPECT_NEAR((float)(k + 1), sugg("v")[k], 1e-6);
}

TEST_F(Interp, UntouchedTargetElementsStartFromTheCurrentValue) {
  p("v")->set_string(zs("4,5,6"));
  // Only element 0 gets a target. The other two targets are filled from the current 5 and 6, so a
  // full step leaves them there instead of pulling them to zero.
  target("v", "1", 100.0f);
  list.run(1.0f);
  EXPECT_EQ(1.0f, sugg("v")[0]);
  EXPECT_EQ(5.0f, sugg("v")[1]);
  EXPECT_EQ(6.0f, sugg("v")[2]);
  // Parts beyond the elements are ignored.
  target("w", "1,2,3,4,5,6", 100.0f);
  list.run(1.0f);
  EXPECT_EQ(4.0f, sugg("w")[3]);
}

TEST_F(Interp, HoldMovesOnlyTheSuggestion) {
  // Hold has to be set before the run: the step then writes the suggestion and leaves the current
  // value at 0.
  p("f")->module_param->hold = 1;
  target("f", "1", 100.0f);
  list.run(1.0f);
  EXPECT_EQ(1.0f, sugg("f")[0]);
  EXPECT_EQ(0.0f, zel_gp_cast<6>(p("f")->module_param)->value_current[0]);
}

TEST_F(Interp, QuaternionMatchesAnIndependentSlerp) {
  p("q")->set_string(zs("0,0,0,1"));
  // A quarter turn about z, approached with a quarter of the way per step.
  target("q", "0,0,0.70710678,0.70710678", 0.25f);
  std::vector<float> ours;
  // Each run takes a quarter of the remaining angle, not of the original one: the rotation is 22.5
  // degrees after the first run and 22.5 + 67.5 / 4 = 39.375 after the second.
  for (int i = 0; i < 6; i++) {
    list.run(1.0f);
    for (int k = 0; k < 4; k++) ours.push_back(sugg("q")[k]);
  }
  std::vector<float> ref = floats_of(python(
      "import numpy as np\n"
      "def slerp(q0,q1,t):\n"
      "  q0=q0/np.linalg.norm(q0); q1=q1/np.linalg.norm(q1)\n"
      "  d=np.dot(q0,q1)\n"
      "  if d<0: q1=-q1; d=-d\n"
      "  th=np.arccos(min(d,1.0))\n"
      "  if th<1e-9: return q0\n"
      "  r=(np.sin((1-t)*th)*q0+np.sin(t*th)*q1)/np.sin(th)\n"
      "  return r/np.linalg.norm(r)\n"
      "q=np.array([0,0,0,1.0]); t=np.array([0,0,0.70710678,0.70710678])\n"
      "for i in range(6):\n"
      "  q=slerp(q,t,0.25)\n"
      "  print(' '.join(repr(float(x)) for x in q))\n"));
  ASSERT_EQ(ref.size(), ours.size());
  // The reference works in double with its own formula, so the results agree closely but not bit
  // for bit.
  for (size_t i = 0; i < ref.size(); i++) EXPECT_NEAR(ref[i], ours[i], 2e-6) << "value " << i;
}

// The dot product of start and target is -0.98, so the target is negated before blending. The
// result is (0, 0, 0.2, 0.98), which is the same rotation as the target given, with all signs
// reversed.
TEST_F(Interp, QuaternionTakesTheShorterWayAndEndsAtTheNegatedTarget) {
  p("q")->set_string(zs("0,0,0,1"));
  target("q", "0,0,-0.2,-0.9797959", 50.0f);
  int n = 0;
  while (!list.interpolators.empty() && n < 1000) {
    list.run(1.0f);
    n++;
  }
  EXPECT_LT(n, 1000);
  EXPECT_NEAR(0.2f, sugg("q")[2], 1e-6);
  EXPECT_NEAR(0.9797959f, sugg("q")[3], 1e-6);
}

TEST_F(Interp, NearlyEqualQuaternionsBlendLinearly) {
  p("q")->set_string(zs("0,0,0,1"));
  target("q", "0,0,0.001,1", 0.5f);
  list.run(1.0f);
  // Halfway between the two is z = 0.0005 and w = 1, and the blend is then scaled back to unit
  // length.
  float z = 0.0005f, w = 1.0f;
  float len = std::sqrt(z * z + w * w);
  EXPECT_NEAR(z / len, sugg("q")[2], 1e-7);
  EXPECT_NEAR(w / len, sugg("q")[3], 1e-7);
}

TEST_F(Interp, OtherTypesCreateNothing) {
  list.set_target_value(p("i"), zs("1"), 0, 1.0f);
  list.set_target_value(p("t"), zs("1"), 0, 1.0f);
  EXPECT_TRUE(list.interpolators.empty());
  EXPECT_EQ(nullptr, list.add(p("i")));
  list.run(1.0f);
  // For a parameter without an interpolator both removal calls return 1, and the scheduled one
  // queues nothing.
  EXPECT_EQ(1, list.remove(p("i")));
  EXPECT_EQ(1, list.schedule_remove(p("i")));
  EXPECT_TRUE(list.remove_list.empty());
}

// The second target replaces the first on the same interpolator. A scheduled removal is carried
// out before stepping, so the suggestion stays at 0 rather than moving to 0.3.
TEST_F(Interp, RetargetingKeepsOneInterpolatorAndScheduledRemoval) {
  target("f", "1", 1.0f);
  target("f", "3", 1.0f);
  EXPECT_EQ(1u, list.interpolators.size());
  list.schedule_remove(p("f"));
  list.run(0.1f);
  EXPECT_TRUE(list.interpolators.empty());
  EXPECT_EQ(0.0f, sugg("f")[0]);
}

TEST_F(Interp, DeletingTheComponentEndsItsInterpolations) {
  target("f", "1", 1.0f);
  target("q", "0,0,1,0", 1.0f);
  list.run(0.1f);
  // The parameters go away with their component, so their interpolators have to leave both the
  // list and the map. The run afterwards would otherwise step values that no longer exist.
  e.remove(zs("c"));
  EXPECT_TRUE(list.interpolators.empty());
  EXPECT_TRUE(list.interpolator_map.empty());
  list.run(0.1f);
}

TEST_F(Interp, RedeclaringInputsEndsTheirInterpolations) {
  target("f", "1", 1.0f);
  target("v", "1,2,3", 1.0f);
  list.run(0.1f);
  // Re-declaring replaces the parameter objects, so an interpolation is dropped and not carried
  // over to a new input of the same name.
  e.get("c")->re_init_in_params();
  EXPECT_TRUE(list.interpolators.empty());
  EXPECT_TRUE(list.remove_list.empty());
  list.run(0.1f);
}

}  // namespace
