// Plain value records carried by module parameters whose types belong to other parts of the
// system (bitmaps, particle systems, textures, the array values). Only what a parameter needs
// to hold, copy and release them lives here: each record is copied as plain memory, so the
// copies share whatever the record points to, which stays its producer's.
#ifndef ZEL_MODULE_ZEL_MODULE_VALUES_H
#define ZEL_MODULE_ZEL_MODULE_VALUES_H

#include <cstdint>

#include "foundation/zel_avector.h"
#include "module/zel_vector3.h"
#include "sequence/zel_quaternion.h"

class zel_texture;  // the texture class of the graphics library; parameters hold pointers to it

template <class T>
class zel_particle;  // one particle record, defined in module/zel_particle.h

// Bitmap value (type id 10).
struct zel_bitmap {
  int32_t bytes_per_pixel = 0;  // 4 for 8-bit RGBA, 3 for RGB, 0x8814 for float RGBA pixels
  int32_t format = 0;           // GL pixel format, such as GL_RGBA
  uint64_t width = 0;
  uint64_t height = 0;
  unsigned char* data = nullptr;  // rows top first; owned by the producer
  bool valid = false;
  int32_t timestamp = 0;  // changes when new pixels are published
};

// Particle system value (type id 11).
template <class T>
struct zel_particlesystem {
  int32_t timestamp = 0;
  zel_array<zel_particle<T>>* particles = nullptr;  // the producer's array
};

// Float array value (type id 12): readers check an index against the array's used count.
struct zel_float_array {
  zel_array<float>* array = nullptr;
  uint64_t extra = 0;  // copied with the value
};

// 3-vector array value (type id 18).
template <class T>
struct zel_vector_array {
  zel_array<zel_vector3<T>>* array = nullptr;
  uint64_t timestamp = 0;
};

// Quaternion array value (type id 19).
template <class T>
struct zel_quaternion_array {
  zel_array<zel_quaternion<T>>* array = nullptr;
  uint64_t timestamp = 0;
};

// Opaque value of three machine words (type id 15); no module declares one.
struct zel_abstract {
  void* words[3] = {nullptr, nullptr, nullptr};
};

#endif
