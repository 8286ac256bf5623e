// The length check must stop the process in every build type, release builds included.
#undef NDEBUG
#include "fftreal.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

namespace {

// Does not return when ok is false: __assert_fail prints its report and aborts. Calling it
// directly, without the assert macro, lets the report name the constructor's condition instead of
// the expression tested here.
void length_must_be_power_of_two(bool ok)
{
  if (!ok)
  {
    // Same report as the assertion of the constructor would give.
    __assert_fail("(1L << _nbr_bits) == length", __FILE__, __LINE__, "FFTReal::FFTReal(long int)");
  }
}

}  // namespace

// Scales the natural logarithm to base 2, rounds it to the nearest integer, then checks the result
// by shifting back. A length of 1000 gives about 9.97, so bits becomes 10, and 1 << 10 = 1024
// differs from 1000, which stops the process.
int FFTReal::bits_of(long length)
{
  int bits = 0;
  if (length >= 1)
  {
    bits = static_cast<int>(std::floor(std::log(static_cast<double>(length)) * 1.4426950408889634 + 0.5));
  }
  // A length below 1 skips the logarithm and fails the first test. The range test must stand
  // before the shift, since a negative or too large shift count is undefined.
  const bool ok = length >= 1 && bits >= 0 && bits <= 62 && (1L << bits) == length;
  length_must_be_power_of_two(ok);
  return bits;
}

// Counts upwards in bit-reversed order, so each entry follows from the one before it. With
// nbr_bits 3 the table is 0, 4, 2, 6, 1, 5, 3, 7; with nbr_bits 0 it holds just the 0.
FFTReal::BitReversedLUT::BitReversedLUT(int nbr_bits)
{
  const long length = 1L << nbr_bits;
  _ptr = new long[length];
  long r = 0;
  _ptr[0] = 0;
  for (long i = 1; i < length; ++i)
  {
    // Add one at the highest bit of the reversed value, carrying downwards.
    long b = length >> 1;
    r ^= b;
    // A bit that flipped to 0 was set before, so the carry moves one bit down: 6 (110) clears 4,
    // clears 2 and sets 1. The loop ends because r is not yet all ones while i < length.
    while ((r & b) == 0)
    {
      b >>= 1;
      r ^= b;
    }
    _ptr[i] = r;
  }
}

FFTReal::BitReversedLUT::~BitReversedLUT()
{
  delete[] _ptr;
}

FFTReal::TrigoLUT::TrigoLUT(int nbr_bits) : _ptr(nullptr)
{
  if (nbr_bits < 4)
  {
    return;
  }
  // Level L needs 2^(L-1) floats, and the runs 4 + 8 + ... add up to this total. For nbr_bits 5
  // that is 4 + 8 = 12 = 16 - 4.
  const long total = (1L << (nbr_bits - 1)) - 4;
  _ptr = new float[total];
  for (int level = 3; level < nbr_bits; ++level)
  {
    const long run = 1L << (level - 1);
    // The shorter runs together take run - 4 floats, so level 3 starts at 0, level 4 at 4 and
    // level 5 at 12. get_ptr computes the same offset, so both must change together.
    float* const out = _ptr + run - 4;
    const double step = M_PI / static_cast<double>(1L << level);
    for (long i = 0; i < run; ++i)
    {
      out[i] = static_cast<float>(std::cos(static_cast<double>(i) * step));
    }
  }
}

FFTReal::TrigoLUT::~TrigoLUT()
{
  delete[] _ptr;
}

// bits_of runs again for each table because _nbr_bits is declared after them and is not yet set
// when they are built.
FFTReal::FFTReal(long length)
    : _bit_rev_lut(bits_of(length)),
      _trigo_lut(bits_of(length)),
      _sqrt2_2(static_cast<float>(std::sqrt(2.0) * 0.5)),
      _length(length),
      _nbr_bits(bits_of(length)),
      _buffer_ptr(nullptr)
{
  // Lengths 1, 2 and 4 are computed straight from input to output and need no scratch buffer.
  if (_nbr_bits > 2)
  {
    _buffer_ptr = new float[_length];
  }
}

FFTReal::~FFTReal()
{
  delete[] _buffer_ptr;
}

void FFTReal::do_fft(float* f, const float* x) const
{
  if (_nbr_bits > 2)
  {
    // Start in the array that makes the last pass land in f.
    float* sf;
    float* df;
    // The third pass writes sf, and each later pass swaps the arrays. With 3 bits no pass follows,
    // so sf must be f; with 4 bits one follows, so sf must be the scratch buffer.
    if (_nbr_bits & 1)
    {
      df = _buffer_ptr;
      sf = f;
    }
    else
    {
      df = f;
      sf = _buffer_ptr;
    }

    // First and second pass, reading the input in bit-reversed order.
    const long* const lut = _bit_rev_lut.get_ptr();
    // For an even bit count df is f, so f is written while x is still being read; this is why the
    // two must not overlap.
    for (long c = 0; c < _length; c += 4)
    {
      const long r0 = lut[c];
      const long r1 = lut[c + 1];
      const long r2 = lut[c + 2];
      const long r3 = lut[c + 3];
      df[c + 1] = x[r0] - x[r1];
      df[c + 3] = x[r2] - x[r3];
      const float s0 = x[r0] + x[r1];
      const float s2 = x[r2] + x[r3];
      df[c] = s0 + s2;
      df[c + 2] = s0 - s2;
    }

    // Third pass.
    for (long c = 0; c < _length; c += 8)
    {
      sf[c] = df[c] + df[c + 4];
      sf[c + 4] = df[c] - df[c + 4];
      sf[c + 2] = df[c + 2];
      sf[c + 6] = df[c + 6];
      // The angle here is pi/4, where sine and cosine are equal, so one constant replaces the
      // table.
      float v = (df[c + 5] - df[c + 7]) * _sqrt2_2;
      sf[c + 1] = df[c + 1] + v;
      sf[c + 3] = df[c + 1] - v;
      v = (df[c + 5] + df[c + 7]) * _sqrt2_2;
      sf[c + 5] = v + df[c + 3];
      sf[c + 7] = v - df[c + 3];
    }

    // Remaining passes, source sf into destination df, then the roles swap.
    for (int pass = 3; pass < _nbr_bits; ++pass)
    {
      const long n = 1L << pass;
      const long h = n >> 1;
      const float* const cos_run = _trigo_lut.get_ptr(pass);
      for (long c = 0; c < _length; c += n * 2)
      {
        const float* const s1 = sf + c;
        const float* const s2 = sf + c + n;
        float* const dr = df + c;
        float* const di = df + c + n;
        dr[0] = s1[0] + s2[0];
        di[0] = s1[0] - s2[0];
        // Index h is a quarter turn, so the values carry over unmultiplied. The loop below cannot
        // handle it, as cos_run[h] lies past the run.
        dr[h] = s1[h];
        di[h] = s2[h];
        for (long i = 1; i < h; ++i)
        {
          const float co = cos_run[i];
          // Reading the run backwards gives the sine, since cos(pi/2 - a) = sin(a). Starting i at
          // 1 keeps h - i inside the run.
          const float si = cos_run[h - i];
          const float v = s2[i] * co - s2[h + i] * si;
          dr[i] = s1[i] + v;
          // di[-i] is dr[n - i], the mirrored bin, so the lower half fills from both ends.
          di[-i] = s1[i] - v;
          const float w = s2[i] * si + s2[h + i] * co;
          di[i] = w + s1[h + i];
          di[n - i] = w - s1[h + i];
        }
      }
      float* const t = sf;
      sf = df;
      df = t;
    }
  }
  else if (_nbr_bits == 2)
  {
    f[1] = x[0] - x[2];
    f[3] = x[1] - x[3];
    const float b0 = x[0] + x[2];
    const float b2 = x[1] + x[3];
    f[0] = b0 + b2;
    f[2] = b0 - b2;
  }
  else if (_nbr_bits == 1)
  {
    f[0] = x[0] + x[1];
    f[1] = x[0] - x[1];
  }
  else
  {
    f[0] = x[0];
  }
}

// Undoes the passes of do_fft in reverse order without halving, so each one doubles the values and
// rescale is needed to get the samples back. For samples 1, 2, 3, 4 the spectrum is 10, -2, -2,
// -2, and x receives 4, 8, 12, 16.
void FFTReal::do_ifft(const float* f, float* x) const
{
  if (_nbr_bits > 2)
  {
    // The first pass reads f; the destinations alternate so that the antepenultimate pass,
    // which always writes the scratch buffer, reads what the previous pass left in x.
    float* const first = (_nbr_bits & 1) ? _buffer_ptr : x;
    float* const second = (_nbr_bits & 1) ? x : _buffer_ptr;
    const float* sf = f;
    float* df = first;

    // With 3 bits this loop does not run, and the next pass reads f directly.
    for (int pass = _nbr_bits - 1; pass >= 3; --pass)
    {
      const long n = 1L << pass;
      const long h = n >> 1;
      const float* const cos_run = _trigo_lut.get_ptr(pass);
      for (long c = 0; c < _length; c += n * 2)
      {
        const float* const sr = sf + c;
        const float* const si_ = sf + c + n;
        float* const d1 = df + c;
        float* const d2 = df + c + n;
        d1[0] = sr[0] + si_[0];
        d2[0] = sr[0] - si_[0];
        d1[h] = sr[h] * 2;
        d2[h] = si_[h] * 2;
        for (long i = 1; i < h; ++i)
        {
          // do_fft stored s1[i] + v and s1[i] - v in these two places, so their sum is 2 * s1[i]
          // and their difference, vr below, is 2 * v.
          d1[i] = sr[i] + si_[-i];
          d1[h + i] = si_[i] - si_[n - i];
          const float co = cos_run[i];
          const float si = cos_run[h - i];
          const float vr = sr[i] - si_[-i];
          const float vi = si_[i] + si_[n - i];
          // Rotates back by the same angle; as co * co + si * si is 1, twice the original pair
          // remains.
          d2[i] = vr * co + vi * si;
          d2[h + i] = vi * co - vr * si;
        }
      }
      sf = df;
      // Only x and the scratch buffer take turns as destination, so f is never written.
      df = (df == first) ? second : first;
    }

    // Antepenultimate pass, always into the scratch buffer.
    float* const d = _buffer_ptr;
    for (long c = 0; c < _length; c += 8)
    {
      const float* const s = sf + c;
      float* const o = d + c;
      o[0] = s[0] + s[4];
      o[4] = s[0] - s[4];
      o[2] = s[2] * 2;
      o[6] = s[6] * 2;
      o[1] = s[1] + s[3];
      o[3] = s[5] - s[7];
      const float vr = s[1] - s[3];
      const float vi = s[5] + s[7];
      o[5] = (vr + vi) * _sqrt2_2;
      o[7] = (vi - vr) * _sqrt2_2;
    }

    // Last two passes, writing x in bit-reversed order.
    const long* const lut = _bit_rev_lut.get_ptr();
    for (long c = 0; c < _length; c += 4)
    {
      const float* const s = d + c;
      const float b0 = s[0] + s[2];
      const float b2 = s[0] - s[2];
      const float b1 = s[1] * 2;
      const float b3 = s[3] * 2;
      // do_fft read its samples through the same table, so writing through it restores their
      // natural order.
      x[lut[c]] = b0 + b1;
      x[lut[c + 1]] = b0 - b1;
      x[lut[c + 2]] = b2 + b3;
      x[lut[c + 3]] = b2 - b3;
    }
  }
  else if (_nbr_bits == 2)
  {
    const float b0 = f[0] + f[2];
    const float b2 = f[0] - f[2];
    x[0] = b0 + f[1] * 2;
    x[2] = b0 - f[1] * 2;
    x[1] = b2 + f[3] * 2;
    x[3] = b2 - f[3] * 2;
  }
  else if (_nbr_bits == 1)
  {
    x[0] = f[0] + f[1];
    x[1] = f[0] - f[1];
  }
  else
  {
    x[0] = f[0];
  }
}

void FFTReal::rescale(float* x) const
{
  // The length is a power of two, so this reciprocal is exact in float.
  const float mul = static_cast<float>(1.0 / static_cast<double>(_length));
  for (long i = 0; i < _length; ++i)
  {
    x[i] *= mul;
  }
}
