// A periodic ocean patch on a 64 x 64 grid by the Fourier method: random amplitudes shaped by the
// Phillips spectrum, evolved with the deep-water dispersion relation and transformed into
// heights, choppy horizontal displacements and normals. The outputs are 65 x 65 grids whose last
// row and column repeat the first ones one period on, so copies tile without seams.
//
// An object owns no thread; one thread at a time uses it. A frame allocates nothing.
#ifndef ZEL_MESH_OCEAN_SIMULATION_H
#define ZEL_MESH_OCEAN_SIMULATION_H

struct COMPLEX {
  double real;
  double imag;
};

// rand() scaled to [0, 1].
double ranf();
// Two independent standard normal numbers (polar Box-Muller) into out[0] and out[1].
void gauss(double* out);
// In-place radix-2 transform of 2^m points: dir 1 forward scaled by 1/n, dir -1 inverse unscaled.
int FFT(int dir, int m, double* x, double* y);
// In-place transform of an nx x ny grid (rows of 64); 0 when a size is not a power of two or
// does not fit the rows.
int FFT2D(COMPLEX (*c)[64], int nx, int ny, int dir);
// Whether n is a power of two; m receives log2 n (rounded up) and twopm 2^m.
int Powerof2(int n, int* m, int* twopm);
void normalize(double* v);
// out = a x b, normalised.
void cross_prod(double* a, double* b, double* out);

class Alaska {
 public:
  static constexpr int size = 64;

  struct wave_vector {
    double kx, ky, k, k2;
  };

  bool normals_only = false;
  float g = 30.81f;
  wave_vector kvec[size][size] = {};
  double positions[size + 1][size + 1][3] = {};
  COMPLEX spectrum[size][size] = {};
  COMPLEX h0[size][size] = {};
  COMPLEX dx[size][size] = {};
  COMPLEX dy[size][size] = {};
  double displaced[size][size][2] = {};
  double A = (double)0.0008f;
  double wind[2] = {20.0, 30.0};
  double height_scale = 0.25;
  double normal_table[size][size][3] = {};
  double normals[size + 1][size + 1][3] = {};
  float t = 0.0f;
  double lambda = 0.29;

  void calculate_ho();
  double phillips(double A, double* k, double* wind);
  void display();
  // The first steps of display: the spectrum at time t from the amplitudes.
  void evolve_spectrum();
  void pre_choppy();
  void make_normals(COMPLEX (*c)[64]);
  void prep_loop();
  float neg1Pow(int n);
};

#endif
