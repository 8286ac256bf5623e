// Camera-facing quads for particle renderers. beginBlobs reads the camera from the state cache and
// leaves two half-diagonals of a quad of edge 1 that lies in the view plane; drawBlob emits one
// such quad around a point. The globals are shared by every renderer and valid only right after
// beginBlobs, within the same output call (render thread only).
#ifndef ZEL_PARTICLE_BLOBS_H
#define ZEL_PARTICLE_BLOBS_H

class zel_gl_state;

extern float blobMat[16];
extern float blobVec0[3];
extern float blobVec1[3];

// Leaves the matrix mode at model view (in the cache and in GL) and every matrix as it was.
void beginBlobs(zel_gl_state* state);
// The four corners with their texture coordinates, inside a GL_QUADS primitive the caller opened.
void drawBlob(float x, float y, float z, float size);

#endif
