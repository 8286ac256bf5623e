/*
 * Checks FFTReal against numpy, against its own inverse and against results known in closed form,
 * for powers of two from 1 to 1024. The tests rely on one packed layout of N floats: entries 0 to
 * N/2 hold the real parts, and entry N/2 + k holds the sine part of bin k for k from 1 to N/2 - 1.
 * The numpy test writes its blocks to a file, runs a Python script on it and reads the expected
 * values back in the same order. Further tests look at the lookup tables directly and at the
 * assertion that rejects other lengths.
 */
#include "fftreal/fftreal.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

const long lengths[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

struct fft_case
{
  std::string name;
  std::vector<float> x;
};

// Builds the same blocks on every run because the generator has a fixed seed, so a failure named
// by its case can be repeated.
std::vector<fft_case> make_cases()
{
  std::vector<fft_case> cases;
  std::mt19937 rng(20261221);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  for (long n : lengths)
  {
    const std::string tag = " N=" + std::to_string(n);
    fft_case random{"random" + tag, std::vector<float>(n)};
    for (float& v : random.x)
    {
      v = uni(rng);
    }
    cases.push_back(random);
    fft_case impulse{"impulse" + tag, std::vector<float>(n, 0.0f)};
    impulse.x[0] = 1.0f;
    cases.push_back(impulse);
    fft_case shifted{"shifted impulse" + tag, std::vector<float>(n, 0.0f)};
    // The modulo keeps the index valid for the shortest blocks: N=1 and N=2 both give 0, while N=8
    // gives 5.
    shifted.x[(n / 2 + 1) % n] = -0.75f;
    cases.push_back(shifted);
    cases.push_back(fft_case{"constant" + tag, std::vector<float>(n, 0.5f)});
    for (long k0 : {1L, 3L, n / 2 - 1})
    {
      // Only bins strictly between 0 and N/2 have both a real and a sine part. N=1 and N=2
      // therefore get no waves, N=16 gets bins 1, 3 and 7, and N=8 gets bin 3 twice because N/2 -
      // 1 is also 3.
      if (k0 <= 0 || k0 >= n / 2)
      {
        continue;
      }
      fft_case s{"sine k0=" + std::to_string(k0) + tag, std::vector<float>(n)};
      fft_case c{"cosine k0=" + std::to_string(k0) + tag, std::vector<float>(n)};
      for (long i = 0; i < n; ++i)
      {
        const double a = 2.0 * M_PI * static_cast<double>(k0 * i) / static_cast<double>(n);
        s.x[i] = static_cast<float>(std::sin(a));
        c.x[i] = static_cast<float>(std::cos(a));
      }
      cases.push_back(s);
      cases.push_back(c);
    }
  }
  return cases;
}

double max_abs(const double* v, std::size_t n)
{
  double m = 0.0;
  for (std::size_t i = 0; i < n; ++i)
  {
    m = std::max(m, std::fabs(v[i]));
  }
  return m;
}

}  // namespace

// Every length and kind of block against numpy's FFT, within 1e-6 of the largest magnitude.
TEST(FFTReal, MatchesNumpy)
{
  const std::vector<fft_case> cases = make_cases();
  std::vector<char> in;
  std::vector<std::vector<float>> results;
  for (const fft_case& c : cases)
  {
    const long n = static_cast<long>(c.x.size());
    FFTReal fft(n);
    std::vector<float> x = c.x;
    // The odd fill value exposes entries that do_fft fails to write.
    std::vector<float> f(n, 12345.0f);
    fft.do_fft(f.data(), x.data());
    EXPECT_EQ(x, c.x) << c.name << ": the input must stay unchanged";
    results.push_back(f);
    // Each case is stored as a 32-bit length followed by its samples, so the script can split the
    // file without knowing the cases. Changing this order means changing fft_reference.py as well.
    zel_test::append<std::int32_t>(in, static_cast<std::int32_t>(n));
    zel_test::append(in, c.x.data(), c.x.size());
  }
  const std::string in_path = zel_test::temp_path("fft_in.bin");
  const std::string out_path = zel_test::temp_path("fft_out.bin");
  zel_test::write_bytes(in_path, in);
  ASSERT_EQ(zel_test::run_reference("fft_reference.py", in_path, out_path), 0);
  const std::vector<double> ref = zel_test::as_values<double>(zel_test::read_bytes(out_path));

  std::size_t pos = 0;
  for (std::size_t ci = 0; ci < cases.size(); ++ci)
  {
    const std::size_t n = cases[ci].x.size();
    // The reference has no separators, only N doubles per case, so pos must advance by exactly N.
    // Stopping here prevents a read past the end when the script returned too little.
    ASSERT_LE(pos + n, ref.size());
    // The tolerance grows with the block's largest magnitude, but never drops below 1e-6. A sine
    // with N=512 peaks at 256 and may be off by 2.56e-4, while the shifted impulse peaks at 0.75
    // and is still measured against 1.
    const double scale = std::max(max_abs(&ref[pos], n), 1.0);
    for (std::size_t k = 0; k < n; ++k)
    {
      EXPECT_NEAR(results[ci][k], ref[pos + k], 1e-6 * scale) << cases[ci].name << " entry " << k;
    }
    pos += n;
  }
  // Leftover values would mean that the script and this test disagree about the cases.
  EXPECT_EQ(pos, ref.size());
}

// The inverse of the forward transform gives N times the input; rescaled, the input itself.
TEST(FFTReal, InverseRoundTrip)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  for (long n : lengths)
  {
    FFTReal fft(n);
    std::vector<float> x(n);
    for (float& v : x)
    {
      v = uni(rng);
    }
    std::vector<float> f(n);
    std::vector<float> back(n, 999.0f);
    fft.do_fft(f.data(), x.data());
    // This copy is taken before do_ifft so that the check below can show the inverse does not use
    // its input as working space.
    const std::vector<float> spectrum = f;
    fft.do_ifft(f.data(), back.data());
    EXPECT_EQ(f, spectrum) << "N=" << n << ": the spectrum must stay unchanged";
    for (long i = 0; i < n; ++i)
    {
      EXPECT_NEAR(back[i], static_cast<float>(n) * x[i], 1e-6 * static_cast<double>(n)) << "N=" << n << " i=" << i;
    }
    fft.rescale(back.data());
    for (long i = 0; i < n; ++i)
    {
      EXPECT_NEAR(back[i], x[i], 1e-6) << "N=" << n << " i=" << i;
    }
  }
}

TEST(FFTReal, ImpulseOfEight)
{
  FFTReal fft(8);
  const float x[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  float f[8];
  fft.do_fft(f, x);
  // An impulse at 0 has real part 1 in every bin, which fills entries 0 to 4. Entries 5 to 7 are
  // the sine parts of bins 1 to 3 and are zero.
  const float expected[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  for (int k = 0; k < 8; ++k)
  {
    EXPECT_EQ(f[k], expected[k]) << k;
  }
}

TEST(FFTReal, ConstantGivesOnlyDc)
{
  for (long n : lengths)
  {
    FFTReal fft(n);
    std::vector<float> x(n, 1.0f);
    std::vector<float> f(n);
    fft.do_fft(f.data(), x.data());
    EXPECT_EQ(f[0], static_cast<float>(n));
    for (long k = 1; k < n; ++k)
    {
      // Exact zero is expected, without a tolerance, since equal inputs cancel completely in the
      // differences.
      EXPECT_EQ(f[k], 0.0f) << "N=" << n << " k=" << k;
    }
  }
}

// The sine part of bin k0 is positive for a sine, the real part carries a cosine.
TEST(FFTReal, SineAndCosineSigns)
{
  const long n = 512;
  FFTReal fft(n);
  for (long k0 : {1L, 12L, 100L, 255L})
  {
    std::vector<float> s(n);
    std::vector<float> c(n);
    for (long i = 0; i < n; ++i)
    {
      const double a = 2.0 * M_PI * static_cast<double>(k0 * i) / static_cast<double>(n);
      s[i] = static_cast<float>(std::sin(a));
      c[i] = static_cast<float>(std::cos(a));
    }
    std::vector<float> fs(n);
    std::vector<float> fc(n);
    fft.do_fft(fs.data(), s.data());
    fft.do_fft(fc.data(), c.data());
    // For k0=12 the sine lands in entry 268 with value +256. The sign is opposite to the imaginary
    // part numpy gives for a sine, so swapping the convention would fail here. The largest bin,
    // 255, uses the last entry, 511.
    EXPECT_NEAR(fs[n / 2 + k0], n / 2, 1e-3) << k0;
    EXPECT_NEAR(fs[k0], 0.0, 1e-3) << k0;
    EXPECT_NEAR(fc[k0], n / 2, 1e-3) << k0;
    EXPECT_NEAR(fc[n / 2 + k0], 0.0, 1e-3) << k0;
  }
}

TEST(FFTReal, TablesOnlyWhereNeeded)
{
  struct row
  {
    long n;
    int bits;
    bool trigo;
    bool scratch;
  };
  // The rows sit on both sides of each threshold: the scratch buffer first appears at N=8 and the
  // cosine table at N=16.
  const row rows[] = {{1, 0, false, false}, {2, 1, false, false}, {4, 2, false, false},
                      {8, 3, false, true},  {16, 4, true, true},  {512, 9, true, true}};
  for (const row& r : rows)
  {
    FFTReal fft(r.n);
    EXPECT_EQ(fft.nbr_bits(), r.bits) << r.n;
    EXPECT_EQ(fft.has_trigo_table(), r.trigo) << r.n;
    EXPECT_EQ(fft.has_scratch_buffer(), r.scratch) << r.n;
  }
}

TEST(FFTReal, BitReversalTable)
{
  for (int bits = 0; bits <= 10; ++bits)
  {
    FFTReal::BitReversedLUT lut(bits);
    const long n = 1L << bits;
    for (long i = 0; i < n; ++i)
    {
      // The expected index is built bit by bit, independently of the table. With bits=3, i=6
      // (binary 110) gives 3 (binary 011); with bits=0 the single entry is 0.
      long r = 0;
      for (int b = 0; b < bits; ++b)
      {
        if (i & (1L << b))
        {
          r |= 1L << (bits - 1 - b);
        }
      }
      ASSERT_EQ(lut.get_ptr()[i], r) << "bits=" << bits << " i=" << i;
    }
  }
}

TEST(FFTReal, CosineRuns)
{
  FFTReal::TrigoLUT lut(10);
  for (int level = 3; level < 10; ++level)
  {
    // The run for a level has 2^(level-1) cosines in steps of pi/2^level, covering the angles from
    // 0 up to but not including pi/2. Level 3 has four: 0, pi/8, pi/4 and 3pi/8.
    const long run = 1L << (level - 1);
    for (long i = 0; i < run; ++i)
    {
      EXPECT_EQ(lut.get_ptr(level)[i], static_cast<float>(std::cos(static_cast<double>(i) * M_PI / (1L << level))));
    }
  }
}

TEST(FFTRealDeathTest, LengthNotAPowerOfTwoStops)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (long n : {3L, 6L, 0L, -8L, 1000L})
  {
    // The pattern quotes the assert expression itself, so renaming _nbr_bits or building with
    // NDEBUG makes this test fail.
    EXPECT_DEATH({ FFTReal fft(n); }, "Assertion `\\(1L << _nbr_bits\\) == length' failed") << n;
  }
}
