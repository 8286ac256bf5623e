#ifndef ZEL_SOUND_FFTREAL_H
#define ZEL_SOUND_FFTREAL_H

// Real-valued FFT for power-of-two lengths. The bit-reversal order and every cosine are
// tabulated at construction, so a transform neither allocates nor calls a trigonometric
// function. The passes ping-pong between the output array and one scratch buffer, which makes
// an object usable by one thread at a time only.
//
// Spectrum layout of do_fft (N >= 2), with X[k] = sum_n x[n] * exp(-2*pi*i*k*n/N):
//   f[k]       = Re X[k]            for k = 0 .. N/2
//   f[N/2 + k] = -Im X[k]           for k = 1 .. N/2 - 1
class FFTReal
{
public:
  class BitReversedLUT
  {
  public:
    explicit BitReversedLUT(int nbr_bits);
    ~BitReversedLUT();
    BitReversedLUT(const BitReversedLUT&) = delete;
    BitReversedLUT& operator=(const BitReversedLUT&) = delete;
    const long* get_ptr() const { return _ptr; }

  private:
    long* _ptr;
  };

  class TrigoLUT
  {
  public:
    explicit TrigoLUT(int nbr_bits);
    ~TrigoLUT();
    TrigoLUT(const TrigoLUT&) = delete;
    TrigoLUT& operator=(const TrigoLUT&) = delete;
    // The run of level L (cos(i * pi / 2^L), i = 0 .. 2^(L-1) - 1), for L >= 3.
    const float* get_ptr(int level) const { return _ptr + (1L << (level - 1)) - 4; }
    bool empty() const { return _ptr == nullptr; }

  private:
    float* _ptr;
  };

  explicit FFTReal(long length);
  ~FFTReal();
  FFTReal(const FFTReal&) = delete;
  FFTReal& operator=(const FFTReal&) = delete;

  // x: N samples (read only); f: N floats in the layout above. f and x must not overlap.
  void do_fft(float* f, const float* x) const;
  // f: N floats in the layout above (read only); x receives N times the inverse transform.
  void do_ifft(const float* f, float* x) const;
  // Multiplies the N entries of x by 1/N.
  void rescale(float* x) const;

  long length() const { return _length; }
  int nbr_bits() const { return _nbr_bits; }
  // For tests: whether the cosine table and the scratch buffer were allocated.
  bool has_trigo_table() const { return !_trigo_lut.empty(); }
  bool has_scratch_buffer() const { return _buffer_ptr != nullptr; }

private:
  // log2 of the length; stops the process when the length is not a power of two, before
  // anything is sized from it.
  static int bits_of(long length);

  BitReversedLUT _bit_rev_lut;
  TrigoLUT _trigo_lut;
  const float _sqrt2_2;
  const long _length;
  const int _nbr_bits;
  float* _buffer_ptr;
};

#endif
