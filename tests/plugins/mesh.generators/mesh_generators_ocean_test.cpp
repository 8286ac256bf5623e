// The ocean patch: the transforms against numpy, the amplitudes and frames against a numpy model
// that draws from the same C library generator, the seams, the sign pattern and a calm sea.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "mesh_generators_test_support.h"
#include "zel_mesh_ocean_simulation.h"

using namespace mesh_test;

namespace {

// Hexadecimal floating-point text can carry a double without rounding, and strtod reads that form
// as well as decimals.
double from_hex_double(const std::string& s)
{
  return std::strtod(s.c_str(), nullptr);
}

// The model's lines split into words, kept by their first word.
std::map<std::string, std::vector<std::vector<std::string>>> model_lines(const std::string& input)
{
  std::map<std::string, std::vector<std::vector<std::string>>> by_tag;
  for (const std::string& line : python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/ocean_model.py", input)) {
    std::vector<std::string> w = split(line);
    // Blank lines are dropped because they have no first word to file them under. A tag the model
    // never wrote reads as an empty list, which the size checks in the tests then catch.
    if (!w.empty()) by_tag[w[0]].push_back(w);
  }
  return by_tag;
}

// The wrapper lets one new allocate the whole 64 by 64 array and one memcpy copy it, while c still
// passes as a two-dimensional array.
struct grid64 {
  COMPLEX c[64][64];
};

}  // namespace

TEST(ocean_fft, two_dimensional_transforms_equal_numpy)
{
  for (int seed : {1, 2}) {
    auto lines = model_lines("fft " + std::to_string(seed) + "\n");
    ASSERT_EQ(lines["g"].size(), 4096u);
    std::unique_ptr<grid64> input(new grid64), inverse(new grid64), forward(new grid64);
    for (const auto& w : lines["g"]) {
      COMPLEX& c = input->c[std::stoi(w[1])][std::stoi(w[2])];
      c.real = from_hex_double(w[3]);
      c.imag = from_hex_double(w[4]);
    }
    // FFT2D overwrites its input, so each direction gets a copy of its own.
    std::memcpy(inverse.get(), input.get(), sizeof(grid64));
    std::memcpy(forward.get(), input.get(), sizeof(grid64));
    ASSERT_EQ(FFT2D(inverse->c, 64, 64, -1), 1);
    ASSERT_EQ(FFT2D(forward->c, 64, 64, 1), 1);
    for (const auto& [tag, grid] : {std::make_pair(std::string("i"), inverse.get()), std::make_pair(std::string("f"), forward.get())}) {
      SCOPED_TRACE(tag);
      ASSERT_EQ(lines[tag].size(), 4096u);
      double largest = 0.0, worst = 0.0;
      for (const auto& w : lines[tag]) {
        const COMPLEX& c = grid->c[std::stoi(w[1])][std::stoi(w[2])];
        const double re = from_hex_double(w[3]), im = from_hex_double(w[4]);
        largest = std::max({largest, std::fabs(re), std::fabs(im)});
        worst = std::max({worst, std::fabs(c.real - re), std::fabs(c.imag - im)});
      }
      // The error allowed is relative to the largest number in the expected grid, so the check
      // doesn't depend on the scale of the data.
      EXPECT_LE(worst, 1e-12 * largest);
    }
  }
}

TEST(ocean_fft, sizes_that_are_not_powers_of_two_fail)
{
  std::unique_ptr<grid64> g(new grid64());
  // Each side is checked by itself: 48, 63 and 0 are refused whichever place they stand in. A
  // smaller power of two, such as 32 by 16, is accepted even though the array is larger.
  EXPECT_EQ(FFT2D(g->c, 48, 64, -1), 0);
  EXPECT_EQ(FFT2D(g->c, 64, 63, -1), 0);
  EXPECT_EQ(FFT2D(g->c, 0, 64, 1), 0);
  EXPECT_EQ(FFT2D(g->c, 32, 16, 1), 1);
  int m = 0, p = 0;
  EXPECT_TRUE(Powerof2(64, &m, &p));
  EXPECT_EQ(m, 6);
  EXPECT_EQ(p, 64);
  // For a size that is no power of two, p is left at the next one above it: 65 gives 128.
  EXPECT_FALSE(Powerof2(65, &m, &p));
  EXPECT_EQ(p, 128);
}

TEST(ocean_fft, one_dimensional_transform_of_an_impulse)
{
  // Forward of a unit impulse at 1: e^(-2 pi i k / n) / n; the inverse undoes it.
  double x[8] = {0, 1, 0, 0, 0, 0, 0, 0}, y[8] = {};
  // The 3 is the exponent, for 2 to the power of 3 = 8 points. At k = 2 the angle is -pi / 2, so x
  // becomes 0 and y becomes -0.125.
  ASSERT_EQ(FFT(1, 3, x, y), 1);
  for (int k = 0; k < 8; k++) {
    EXPECT_NEAR(x[k], std::cos(-2 * M_PI * k / 8) / 8, 1e-15) << k;
    EXPECT_NEAR(y[k], std::sin(-2 * M_PI * k / 8) / 8, 1e-15) << k;
  }
  // Only the forward direction divides by n. If the inverse did so too, the impulse would come
  // back as 1/8.
  FFT(-1, 3, x, y);
  for (int k = 0; k < 8; k++) {
    EXPECT_NEAR(x[k], k == 1 ? 1.0 : 0.0, 1e-15);
    EXPECT_NEAR(y[k], 0.0, 1e-15);
  }
}

TEST(ocean_simulation, initial_values)
{
  std::unique_ptr<Alaska> a(new Alaska());
  EXPECT_FALSE(a->normals_only);
  EXPECT_EQ(a->g, 30.81f);
  EXPECT_EQ(a->A, 0.0007999999797903001);
  EXPECT_EQ(a->wind[0], 20.0);
  EXPECT_EQ(a->wind[1], 30.0);
  EXPECT_EQ(a->height_scale, 0.25);
  EXPECT_EQ(a->lambda, 0.29);
}

TEST(ocean_simulation, draws_and_frames_equal_the_model)
{
  const unsigned seed = 4711;
  const float t = 1.7f;
  auto lines = model_lines("alaska " + std::to_string(seed) + hexes({t, 20.0f, 30.0f}) + "\n");
  ASSERT_EQ(lines["h"].size(), 4096u);
  std::unique_ptr<Alaska> a(new Alaska());
  // Seeded after construction and right before calculate_ho, so its draws begin at the same place
  // in the sequence as the model's.
  std::srand(seed);
  a->calculate_ho();

  double largest = 0.0, worst = 0.0;
  for (const auto& w : lines["h"]) {
    const COMPLEX& c = a->h0[std::stoi(w[1])][std::stoi(w[2])];
    const double re = from_hex_double(w[3]), im = from_hex_double(w[4]);
    largest = std::max({largest, std::fabs(re), std::fabs(im)});
    worst = std::max({worst, std::fabs(c.real - re), std::fabs(c.imag - im)});
  }
  // If all amplitudes were zero, the tolerance below would be zero too and two empty seas would
  // agree.
  EXPECT_GT(largest, 0.0);
  EXPECT_LE(worst, 1e-13 * largest);
  // The middle cell must be exactly zero, which the relative tolerance above would not prove.
  EXPECT_EQ(a->h0[32][32].real, 0.0);
  EXPECT_EQ(a->h0[32][32].imag, 0.0);

  for (int flag = 0; flag < 2; flag++) {
    SCOPED_TRACE(flag ? "normals only" : "displaced");
    a->normals_only = flag != 0;
    a->t = t;
    a->display();
    double p_largest = 0.0, p_worst = 0.0, n_worst = 0.0;
    size_t seen = 0;
    for (const auto& w : lines["p"]) {
      // The model writes both modes into one list and the second word tells them apart, so each
      // pass takes only its own lines.
      if (std::stoi(w[1]) != flag) continue;
      const double* p = a->positions[std::stoi(w[2])][std::stoi(w[3])];
      for (int k = 0; k < 3; k++) {
        const double want = from_hex_double(w[4 + k]);
        p_largest = std::max(p_largest, std::fabs(want));
        p_worst = std::max(p_worst, std::fabs(p[k] - want));
      }
      seen++;
    }
    for (const auto& w : lines["n"]) {
      if (std::stoi(w[1]) != flag) continue;
      const double* n = a->normals[std::stoi(w[2])][std::stoi(w[3])];
      for (int k = 0; k < 3; k++) n_worst = std::max(n_worst, std::fabs(n[k] - from_hex_double(w[4 + k])));
    }
    // The patch has 65 points a side because the seam repeats the first row and column. The count
    // also shows that the loop above really compared something.
    EXPECT_EQ(seen, 65u * 65u);
    EXPECT_LE(p_worst, 1e-12 * p_largest);
    EXPECT_LE(n_worst, 1e-12);
    // With normals only, the points are not moved sideways: x and y stay exactly on the grid
    // indices.
    if (flag) {
      for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
          ASSERT_EQ(a->positions[i][j][0], (double)i);
          ASSERT_EQ(a->positions[i][j][1], (double)j);
        }
    }
  }
}

TEST(ocean_simulation, the_spectrum_at_time_zero)
{
  std::unique_ptr<Alaska> a(new Alaska());
  std::srand(99);
  a->calculate_ho();
  a->t = 0.0f;
  a->evolve_spectrum();
  // Half the rows are enough, since cell [i][j] is paired with [63 - i][63 - j]. With h = (1, 2)
  // and m = (3, 5) the cell holds (4, -3) and its partner (-3, 4).
  for (int i = 0; i < 32; i++)
    for (int j = 0; j < 64; j++) {
      const COMPLEX& h = a->h0[i][j];
      const COMPLEX& m = a->h0[63 - i][63 - j];
      ASSERT_EQ(a->spectrum[i][j].real, h.real + m.real) << i << " " << j;
      ASSERT_EQ(a->spectrum[i][j].imag, h.imag - m.imag) << i << " " << j;
      // The mirrored cell holds the same two numbers in swapped order (row 32 is redone).
      if (63 - i != 32) {
        ASSERT_EQ(a->spectrum[63 - i][63 - j].real, h.imag - m.imag);
        ASSERT_EQ(a->spectrum[63 - i][63 - j].imag, h.real + m.real);
      }
    }
  // Row 32 is the partner of row 31 but holds the plain sum and difference, not the swapped pair,
  // so it is checked on its own.
  for (int j = 0; j < 64; j++) {
    const COMPLEX& h = a->h0[32][j];
    const COMPLEX& m = a->h0[31][63 - j];
    EXPECT_EQ(a->spectrum[32][j].real, h.real + m.real);
    EXPECT_EQ(a->spectrum[32][j].imag, h.imag - m.imag);
  }
}

TEST(ocean_simulation, seams_repeat_the_first_row_and_column)
{
  std::unique_ptr<Alaska> a(new Alaska());
  std::srand(5);
  a->calculate_ho();
  a->t = 3.25f;
  a->display();
  for (int k = 0; k <= 64; k++) {
    // Index 64 lies on the seam and stands for index 0 of the next patch.
    const int e = k == 64 ? 0 : k;
    for (int c = 0; c < 3; c++) {
      // The seam is the first row moved 64 along x, so that patches laid side by side meet. At the
      // corner k = 64 both shifts apply: the point is positions[0][0] plus 64 in x and 64 in y.
      ASSERT_EQ(a->positions[64][k][c], a->positions[0][e][c] + (c == 0 ? 64.0 : 0.0) + (c == 1 && k == 64 ? 64.0 : 0.0));
      ASSERT_EQ(a->positions[k][64][c], a->positions[e][0][c] + (c == 1 ? 64.0 : 0.0) + (c == 0 && k == 64 ? 64.0 : 0.0));
      // Normals are directions, so they repeat without a shift.
      ASSERT_EQ(a->normals[64][k][c], a->normals[0][e][c]);
      ASSERT_EQ(a->normals[k][64][c], a->normals[e][0][c]);
    }
  }
  // The normal table itself wraps its last row and column onto the first.
  for (int k = 0; k < 64; k++)
    for (int c = 0; c < 3; c++) {
      // Here the copy sits at index 63, inside the 64 entries, and not at an extra index 64 as in
      // positions.
      ASSERT_EQ(a->normal_table[k][63][c], a->normal_table[k][0][c]);
      ASSERT_EQ(a->normal_table[63][k][c], a->normal_table[0][k][c]);
    }
}

TEST(ocean_simulation, sign_pattern_is_a_checkerboard)
{
  Alaska* a = new Alaska();
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 64; j++) ASSERT_EQ(a->neg1Pow(i + j), (i + j) % 2 == 0 ? 1.0f : -1.0f) << i << " " << j;
  delete a;
}

TEST(ocean_simulation, uniform_and_gaussian_draws)
{
  // A fixed seed gives the same draws on each run with the same C library, so the bounds below
  // can't fail by chance now and then.
  std::srand(17);
  double sum = 0.0, sum2 = 0.0;
  for (int i = 0; i < 2000; i++) {
    const double r = ranf();
    ASSERT_GE(r, 0.0);
    ASSERT_LE(r, 1.0);
    double g[2];
    gauss(g);
    ASSERT_TRUE(std::isfinite(g[0]) && std::isfinite(g[1]));
    sum += g[0] + g[1];
    sum2 += g[0] * g[0] + g[1] * g[1];
  }
  // The 2000 rounds give 4000 numbers. For a standard normal the mean then strays by about 0.016
  // and the mean square by about 0.022, well within 0.1.
  EXPECT_NEAR(sum / 4000, 0.0, 0.1);
  EXPECT_NEAR(sum2 / 4000, 1.0, 0.1);
}

TEST(ocean_simulation, no_wind_is_a_calm_flat_sea)
{
  std::unique_ptr<Alaska> a(new Alaska());
  a->wind[0] = 0.0;
  a->wind[1] = 0.0;
  double k[2] = {0.5, 0.25};
  // Without wind, a formula that divides by a length taken from the wind could yield NaN. NaN
  // equals nothing, so this check would fail on it.
  EXPECT_EQ(a->phillips(a->A, k, a->wind), 0.0);
  // No seed is needed: with zero spectrum the amplitudes vanish whatever is drawn.
  a->calculate_ho();
  a->t = 2.0f;
  a->display();
  for (int i = 0; i <= 64; i++)
    for (int j = 0; j <= 64; j++) {
      ASSERT_EQ(a->positions[i][j][2], 0.0);
      ASSERT_EQ(a->positions[i][j][0], (double)i);
      ASSERT_EQ(a->positions[i][j][1], (double)j);
      ASSERT_EQ(a->normals[i][j][2], 1.0);
    }
}

TEST(ocean_simulation, cross_product_is_normalised_and_zero_stays_zero)
{
  // The raw product is (-0.5, 0.25, 1), so the length to divide by is the root of 1.3125.
  double a[3] = {1, 0, 0.5}, b[3] = {0, 1, -0.25}, out[3];
  cross_prod(a, b, out);
  const double len = std::sqrt(0.25 + 0.0625 + 1.0);
  EXPECT_DOUBLE_EQ(out[0], -0.5 / len);
  EXPECT_DOUBLE_EQ(out[1], 0.25 / len);
  EXPECT_DOUBLE_EQ(out[2], 1.0 / len);
  // Dividing by a length of zero would give NaN, so normalize has to leave this vector as it is.
  double z[3] = {0, 0, 0};
  normalize(z);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[2], 0.0);
}
