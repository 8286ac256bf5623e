/*
 * Multiplies a chain of transforms onto OpenGL's current matrix, recursing to the oldest link
 * first, so vertices undergo the newest link's effect first.
 */
#include <GL/glew.h>

#include "zel_texture/zel_texture.h"

void zel_transform_translate::transform() {
  if (previous_transform) previous_transform->transform();
  glTranslatef(x, y, z);
}

void zel_transform_scale::transform() {
  if (previous_transform) previous_transform->transform();
  glScalef(x, y, z);
}

void zel_transform_rotate::transform() {
  if (previous_transform) previous_transform->transform();
  glRotatef(angle, x, y, z);
}
