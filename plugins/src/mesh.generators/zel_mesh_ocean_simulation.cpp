/*
 * Simulates a 64 x 64 patch of sea that repeats in both directions. calculate_ho makes a random
 * starting spectrum from the wind and must have run before display, which moves that spectrum to
 * time t, transforms it into heights and sideways shifts, and derives normals. prep_loop then lays
 * out 65 x 65 positions and normals for the mesh builders. The starting spectrum is kept between
 * frames, while the working arrays are overwritten.
 */
#include "zel_mesh_ocean_simulation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

double ranf()
{
  return std::rand() * (1.0 / 2147483647.0);
}

// Polar method: a random point inside the unit circle becomes two independent normal values with
// mean 0 and variance 1. The point (0.5, 0.5) gives w = 0.5, f = 1.665 and 0.833 for both outputs.
void gauss(double* out)
{
  double x1, x2, w;
  do {
    x1 = 2.0 * ranf() - 1.0;
    x2 = 2.0 * ranf() - 1.0;
    w = x1 * x1 + x2 * x2;
  } while (w >= 1.0);  // never 0: 2 * ranf() - 1 cannot be exactly 0
  const double f = std::sqrt((-2.0 * std::log(w)) / w);
  out[0] = x1 * f;
  out[1] = x2 * f;
}

// Transforms n = 2^m values in place. dir 1 uses the negative exponent and divides by n, other
// values the positive one without scaling, so one pass each way gives the input back.
int FFT(int dir, int m, double* x, double* y)
{
  long n = 1;
  for (int i = 0; i < m; i++) n *= 2;

  // Bit reversal.
  const long i2 = n >> 1;
  long j = 0;
  // j is i with its bits reversed: for n = 8, i = 1 pairs with j = 4, and i < j swaps a pair once.
  // The loop must stop before n - 1, where j has its bits all set and the inner loop would bring k
  // to 0 and never end.
  for (long i = 0; i < n - 1; i++) {
    if (i < j) {
      const double tx = x[i], ty = y[i];
      x[i] = x[j];
      y[i] = y[j];
      x[j] = tx;
      y[j] = ty;
    }
    long k = i2;
    while (k <= j) {
      j -= k;
      k >>= 1;
    }
    j += k;
  }

  // Butterflies; the twiddle factor of each pass comes from the half-angle recurrence.
  double c1 = -1.0, c2 = 0.0;
  long l2 = 1;
  for (int l = 0; l < m; l++) {
    const long l1 = l2;
    l2 <<= 1;
    double u1 = 1.0, u2 = 0.0;
    for (long jj = 0; jj < l1; jj++) {
      for (long i = jj; i < n; i += l2) {
        const long i1 = i + l1;
        const double t1 = u1 * x[i1] - u2 * y[i1];
        const double t2 = u1 * y[i1] + u2 * x[i1];
        x[i1] = x[i] - t1;
        y[i1] = y[i] - t2;
        x[i] += t1;
        y[i] += t2;
      }
      const double z = u1 * c1 - u2 * c2;
      u2 = u1 * c2 + u2 * c1;
      u1 = z;
    }
    // Halves the angle for the next pass: pi, pi / 2, pi / 4 and so on. c2 has to come first
    // because it needs the old c1.
    c2 = std::sqrt((1.0 - c1) / 2.0);
    if (dir == 1) c2 = -c2;
    c1 = std::sqrt((1.0 + c1) / 2.0);
  }

  if (dir == 1) {
    for (long i = 0; i < n; i++) {
      x[i] /= (double)n;
      y[i] /= (double)n;
    }
  }
  return 1;
}

int Powerof2(int n, int* m, int* twopm)
{
  if (n <= 1) {
    *m = 0;
    *twopm = 1;
    return n == 1;
  }
  int e = 1, p = 2;
  // The bound on e keeps p from overflowing an int. For n = 60 the loop ends at e = 6 and p = 64,
  // and the result is 0 since 64 is not 60.
  while (p < n && e < 30) {
    p *= 2;
    e++;
  }
  *m = e;
  *twopm = p;
  return p == n;
}

// Transforms along the first index, then along the second. Returns 0 for a side that is not a
// power of two or exceeds 64; a bad ny is noticed after the first direction has already been
// changed.
int FFT2D(COMPLEX (*c)[64], int nx, int ny, int dir)
{
  // The grid's rows hold 64 cells, and the work rows are sized to match.
  double real[64], imag[64];
  int m, twopm;
  if (!Powerof2(nx, &m, &twopm) || nx > 64) return 0;
  for (int j = 0; j < ny && j < 64; j++) {
    for (int i = 0; i < nx; i++) {
      real[i] = c[i][j].real;
      imag[i] = c[i][j].imag;
    }
    FFT(dir, m, real, imag);
    for (int i = 0; i < nx; i++) {
      c[i][j].real = real[i];
      c[i][j].imag = imag[i];
    }
  }
  if (!Powerof2(ny, &m, &twopm) || ny > 64) return 0;
  for (int i = 0; i < nx; i++) {
    for (int j = 0; j < ny; j++) {
      real[j] = c[i][j].real;
      imag[j] = c[i][j].imag;
    }
    FFT(dir, m, real, imag);
    for (int j = 0; j < ny; j++) {
      c[i][j].real = real[j];
      c[i][j].imag = imag[j];
    }
  }
  return 1;
}

void normalize(double* v)
{
  double d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (d == 0.0) d = 1.0;
  v[0] /= d;
  v[1] /= d;
  v[2] /= d;
}

// out must not be a or b, whose components are still read after out[0] is written.
void cross_prod(double* a, double* b, double* out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  normalize(out);
}

float Alaska::neg1Pow(int n)
{
  return (float)std::pow(-1.0, (double)n);
}

double Alaska::phillips(double amplitude, double* k, double* w)
{
  const double k2 = k[0] * k[0] + k[1] * k[1];
  if (k2 == 0.0) return 0.0;
  const double w2 = w[0] * w[0] + w[1] * w[1];
  // No wind, no waves: the formula would divide zero by zero.
  if (w2 == 0.0) return 0.0;
  // The Phillips spectrum: L is the scale of the largest waves the wind raises, the squared cosine
  // between wave and wind removes waves running across it, and the last factor damps short ones.
  const double L = w2 / (double)g;
  const double along = k[0] * w[0] + k[1] * w[1];
  return amplitude * std::exp(-1.0 / (k2 * L * L)) * ((along * along) / (k2 * w2)) / (k2 * k2) *
         std::exp(-std::sqrt(k2));
}

void Alaska::calculate_ho()
{
  const double step = 0.09817477042468103;  // pi / 32
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      wave_vector& w = kvec[i][j];
      // Index 32 is wave number 0, so kx runs from -pi to 31 * pi / 32. This centring is why the
      // transformed values are later multiplied by neg1Pow(i + j).
      w.kx = (i - 32) * step;
      w.ky = (j - 32) * step;
      w.k2 = w.kx * w.kx + w.ky * w.ky;
      w.k = std::sqrt(w.k2);
      double r[2];
      gauss(r);
      double k[2] = {w.kx, w.ky};
      const double root = std::sqrt(phillips(A, k, wind));
      h0[i][j].real = r[0] * root * 0.7071067811865475;
      h0[i][j].imag = r[1] * root * 0.7071067811865475;
    }
  }
}

namespace {

// The evolved cell from h0 at (i, j) and its mirror (a, b) and (c, d).
inline void evolve(const COMPLEX& h, const COMPLEX& mirror, double theta, double& re, double& im)
{
  const double a = h.real, b = h.imag, c = mirror.real, d = mirror.imag;
  const double cs = std::cos(theta), sn = std::sin(theta);
  re = (a + c) * cs + (b - d) * sn;
  im = (a - c) * sn + (b - d) * cs;
}

}  // namespace

void Alaska::evolve_spectrum()
{
  const double gd = (double)g, td = (double)t;
  for (int i = 0; i < size / 2; i++) {
    for (int j = 0; j < size; j++) {
      double re, im;
      // sqrt(g * k) is the deep-water dispersion relation: four times the wave number turns twice
      // as fast.
      evolve(h0[i][j], h0[63 - i][63 - j], std::sqrt(gd * kvec[i][j].k) * td, re, im);
      spectrum[i][j].real = re;
      spectrum[i][j].imag = im;
      spectrum[63 - i][63 - j].real = im;
      spectrum[63 - i][63 - j].imag = re;
    }
  }
  // Row 32 was already written as the mirror of row 31, so this loop has to come second to replace
  // it.
  for (int j = 0; j < size; j++) {
    double re, im;
    evolve(h0[32][j], h0[31][63 - j], std::sqrt(gd * kvec[32][j].k) * td, re, im);
    spectrum[32][j].real = re;
    spectrum[32][j].imag = im;
  }
}

void Alaska::display()
{
  evolve_spectrum();
  // Has to run before the transform below, which overwrites the spectrum with heights.
  pre_choppy();
  FFT2D(spectrum, size, size, -1);

  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      spectrum[i][j].real = spectrum[i][j].real * neg1Pow(i + j);
      displaced[i][j][0] = i + dx[i][j].imag;
      displaced[i][j][1] = j + dy[i][j].imag;
    }
  }
  make_normals(spectrum);
  prep_loop();
}

void Alaska::pre_choppy()
{
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      const double kx = kvec[i][j].kx, ky = kvec[i][j].ky;
      const double kappa = std::sqrt(kx * kx + ky * ky);
      dx[i][j].real = 0.0;
      dy[i][j].real = 0.0;
      // Wave number 0 has no direction, and dividing by it would spread not-a-number values over
      // the transformed grid.
      if (kappa != 0.0) {
        dx[i][j].imag = -(kx / kappa) * spectrum[i][j].imag;
        dy[i][j].imag = -(ky / kappa) * spectrum[i][j].imag;
      } else {
        dx[i][j].imag = 0.0;
        dy[i][j].imag = 0.0;
      }
    }
  }
  if (FFT2D(dx, size, size, -1) == 0) {
    std::printf("false on DXFFT!\n");
    std::fflush(stdout);
  }
  if (FFT2D(dy, size, size, -1) == 0) {
    std::printf("false on DYFFT!\n");
    std::fflush(stdout);
  }
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      const double s = neg1Pow(i + j) * lambda;
      dx[i][j].real *= s;
      dx[i][j].imag *= s;
      dy[i][j].real *= s;
      dy[i][j].imag *= s;
    }
  }
}

void Alaska::make_normals(COMPLEX (*c)[64])
{
  const double s = height_scale;
  for (int i = 0; i < size - 1; i++) {
    for (int j = 0; j < size - 1; j++) {
      // u and v lead to the next cell along each axis, and their product points up. A scaled rise
      // of 1 along i and none along j gives (-1, 0, 1), normalized to (-0.707, 0, 0.707).
      double u[3] = {1.0, 0.0, s * (c[i + 1][j].real - c[i][j].real)};
      double v[3] = {0.0, 1.0, s * (c[i][j + 1].real - c[i][j].real)};
      cross_prod(u, v, normal_table[i][j]);
    }
  }
  // The last row and column have no next cell and take over the normals of row and column 0.
  for (int k = 0; k < size; k++) {
    for (int e = 0; e < 3; e++) normal_table[k][63][e] = normal_table[k][0][e];
    for (int e = 0; e < 3; e++) normal_table[63][k][e] = normal_table[0][k][e];
  }
}

void Alaska::prep_loop()
{
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      double* p = positions[i][j];
      if (normals_only) {
        p[0] = i;
        p[1] = j;
      } else {
        p[0] = displaced[i][j][0];
        p[1] = displaced[i][j][1];
      }
      p[2] = spectrum[i][j].real;
      for (int e = 0; e < 3; e++) normals[i][j][e] = normal_table[i][j][e];
    }
  }
  // Repeats row and column 0 as row and column 64, shifted by 64 along their own axis, so that
  // neighbouring tiles join without a gap.
  for (int k = 0; k < size; k++) {
    positions[64][k][0] = positions[0][k][0] + 64.0;
    positions[64][k][1] = positions[0][k][1];
    positions[64][k][2] = positions[0][k][2];
    positions[k][64][0] = positions[k][0][0];
    positions[k][64][1] = positions[k][0][1] + 64.0;
    positions[k][64][2] = positions[k][0][2];
    for (int e = 0; e < 3; e++) {
      normals[64][k][e] = normals[0][k][e];
      normals[k][64][e] = normals[k][0][e];
    }
  }
  // The far corner is out of the loop's reach and needs both shifts.
  positions[64][64][0] = positions[0][0][0] + 64.0;
  positions[64][64][1] = positions[0][0][1] + 64.0;
  positions[64][64][2] = positions[0][0][2];
  for (int e = 0; e < 3; e++) normals[64][64][e] = normals[0][0][e];
}
