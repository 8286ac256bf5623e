// Spring-mass trails: point masses pulled towards a moving centre on damped springs, each
// leaving a ring of its last 1024 positions. gravity_lines draws a bundle of such trails as
// fading line strips; gravity_strip draws one trail as a ribbon or writes it into mesh arrays.
#ifndef ZEL_GRAVITY_LINES_H
#define ZEL_GRAVITY_LINES_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_matrix.h"
#include "module/zel_mesh.h"
#include "module/zel_vector3.h"

class Mass {
 public:
  float friction = 0.07f;
  float mass = 1.0f;
  zel_vector3<float> pos;
  zel_vector3<float> speed;
  zel_vector3<float> center;

  void setCenter(const float& x, const float& y, const float& z)
  {
    center.x = x;
    center.y = y;
    center.z = z;
  }
};

namespace zel_lines {
constexpr int history_size = 1024;      // samples per trail
constexpr int bundle_lines = 40;        // lines of a bundle
constexpr int max_steps = history_size; // steps one update may take: a whole history
constexpr float step = 0.08f;           // integration step, whatever the rate
constexpr float max_dt = 0.16667f;      // largest time step one update accepts
}  // namespace zel_lines

class gravity_lines {
 public:
  bool first = true;
  int32_t num_lines = 0;
  float color0[4] = {1, 1, 1, 1};
  float color1[4] = {1, 1, 1, 1};
  float width = 0.1f;
  float time_acc = 0;
  float step_time = 0;
  float steps_per_second = 100;
  float friction = 1;
  uint64_t offset = 0;
  zel_avector<Mass> masses;
  zel_avector<zel_vector3<float>*> history;  // rings of history_size samples

  gravity_lines() = default;
  gravity_lines(const gravity_lines&) = delete;
  gravity_lines& operator=(const gravity_lines&) = delete;
  // Not virtual: the owners destroy the exact type they made.
  ~gravity_lines();

  virtual void init();
  virtual void un_init();
  virtual void reset_pos(float x, float y, float z);
  virtual void update(float dt, float x, float y, float z);
  virtual void render();

 protected:
  // One new mass of the heavier, slower kind (the first third of a bundle, every ribbon).
  static float heavy_mass();
  static float light_mass();
};

class gravity_strip final : public gravity_lines {
 public:
  float length = 1;

  void render() override;
  void init_strip();
  void generate_mesh(zel_mesh<float>& mesh, zel_face3*& faces, zel_vector3<float>*& vertices,
                     zel_vector3<float>*& normals, zel_tex_coord2f*& texcoords, const zel_matrix<float>* matrix,
                     const zel_vector3<float>* up, int32_t& vertex_count, int32_t& face_count);

  // The samples a ribbon shows for `length` (which is clamped to 0.01 .. 1 and written back).
  int sample_count();
  // The samples shown for a length, without writing anything back.
  static int samples_for(float length);
};

#endif
