/*
 * Draws textured squares that face the viewer. beginBlobs combines the rotations of matrices 0 and
 * 1 and stores two half diagonals in globals, which drawBlob scales and adds to each centre. Call
 * beginBlobs again whenever either matrix changes.
 */
#include "zel_particle_blobs.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "zel_gl_state/zel_gl_state.h"

float blobMat[16];
float blobVec0[3];
float blobVec1[3];

namespace {

// Only the rotation (and scale) part counts: translation and perspective row go, and the three
// axes become unit vectors. A zero axis stays zero rather than turning into NaN.
void reduce(const float* in, float* out)
{
  std::memcpy(out, in, 16 * sizeof(float));
  out[3] = out[7] = out[11] = 0.0f;
  out[12] = out[13] = out[14] = 0.0f;
  out[15] = 1.0f;
  for (int c = 0; c < 3; c++) {
    float* col = out + 4 * c;
    const float length = std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
    if (!(length > 0.0f)) continue;
    col[0] /= length;
    col[1] /= length;
    col[2] /= length;
  }
}

}  // namespace

void beginBlobs(zel_gl_state* state)
{
  std::memcpy(blobMat, state->current_matrix[1], sizeof(blobMat));
  state->matrix_mode(0);
  state->matrix_push();
  float reduced[16];
  reduce(state->current_matrix[0], reduced);
  state->matrix_load_identity();
  state->matrix_mult_f(reduced);
  reduce(blobMat, reduced);
  state->matrix_mult_f(reduced);
  // Copied before the pop, which brings matrix 0 back to its value on entry.
  std::memcpy(blobMat, state->current_matrix[0], sizeof(blobMat));
  state->matrix_pop();
  state->matrix_mode(1);

  const float* m = blobMat;
  // An identity product gives the half diagonals (-0.5, 0.5, 0) and (0.5, 0.5, 0).
  blobVec0[0] = -0.5f * m[0] + 0.5f * m[1] + m[3];
  blobVec0[1] = -0.5f * m[4] + 0.5f * m[5] + m[7];
  blobVec0[2] = -0.5f * m[8] + 0.5f * m[9] + m[11];
  blobVec1[0] = 0.5f * m[0] + 0.5f * m[1] + m[3];
  blobVec1[1] = 0.5f * m[4] + 0.5f * m[5] + m[7];
  blobVec1[2] = 0.5f * m[8] + 0.5f * m[9] + m[11];
}

// Emits the four corners of one square, so it belongs between the caller's glBegin and glEnd. s is
// the side length: with an identity product, s = 2 reaches from -1 to 1 around the centre.
void drawBlob(float x, float y, float z, float s)
{
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(x + s * blobVec0[0], y + s * blobVec0[1], z + s * blobVec0[2]);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(x - s * blobVec1[0], y - s * blobVec1[1], z - s * blobVec1[2]);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(x - s * blobVec0[0], y - s * blobVec0[1], z - s * blobVec0[2]);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(x + s * blobVec1[0], y + s * blobVec1[1], z + s * blobVec1[2]);
}
