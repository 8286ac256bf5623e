// GL feedback capture for tests that check the exact vertices a module sends: the primitives
// drawn by a function, with window coordinates and RGBA colours, nothing rasterised.
#ifndef ZEL_GL_FEEDBACK_H
#define ZEL_GL_FEEDBACK_H

#include <GL/glew.h>

#include <cstddef>
#include <vector>

// One vertex as GL feedback reports it (window coordinates, RGBA colour).
struct fb_vertex {
  float x, y, z;
  float color[4];
};
struct fb_primitive {
  GLenum token;
  std::vector<fb_vertex> v;
};

// Runs draw in GL_FEEDBACK mode with GL_3D_COLOR records.
template <class F>
std::vector<fb_primitive> feedback(F draw, size_t capacity = 1 << 16)
{
  std::vector<GLfloat> buffer(capacity);
  glFeedbackBuffer((GLsizei)capacity, GL_3D_COLOR, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint n = glRenderMode(GL_RENDER);
  std::vector<fb_primitive> out;
  GLint i = 0;
  auto vertex = [&]() {
    fb_vertex v;
    v.x = buffer[i];
    v.y = buffer[i + 1];
    v.z = buffer[i + 2];
    for (int k = 0; k < 4; k++) v.color[k] = buffer[i + 3 + k];
    i += 7;
    return v;
  };
  while (i < n) {
    const GLenum token = (GLenum)buffer[i++];
    fb_primitive p{token, {}};
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      p.v.push_back(vertex());
      p.v.push_back(vertex());
    } else if (token == GL_POLYGON_TOKEN) {
      const int count = (int)buffer[i++];
      for (int k = 0; k < count; k++) p.v.push_back(vertex());
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
               token == GL_COPY_PIXEL_TOKEN) {
      p.v.push_back(vertex());
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i++;
    }
    out.push_back(p);
  }
  return out;
}

#endif
