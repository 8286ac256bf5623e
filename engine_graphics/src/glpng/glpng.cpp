#include "glpng/glpng.h"
#include "foundation/zel_limits.h"

#include <png.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// The path the generic messages name.
const char k_source_path[] = "engine_graphics/src/glpng";

// Screen gamma shared by every decode; loads run on several threads at once.
std::atomic<double> g_screen_gamma(2.2);
std::atomic<bool> g_bad_gamma_reported(false);

// libpng sizes a chunk's buffer by the length the file declares, before it has read the data,
// and only warns when that length is absurd; a few bytes could claim gigabytes. Its legitimate
// blocks (chunk buffers up to its 8 MB chunk limit, row buffers of a 16384-pixel row) stay far
// below this.
const png_alloc_size_t k_max_libpng_block = 16u << 20;

png_voidp png_capped_malloc(png_structp, png_alloc_size_t size)
{
  if (size > k_max_libpng_block)
    return nullptr;  // libpng turns this into its out-of-memory error or skips the chunk
  return malloc(size);
}

void png_plain_free(png_structp, png_voidp block)
{
  free(block);
}

// libpng's fixed-point form of "no gAMA chunk": 1/2.2.
const png_fixed_point k_default_file_gamma = 45455;

// Everything that the error path must release. Written between setjmp and a possible longjmp,
// hence volatile.
struct png_reader_state
{
  zel_image_source source;
  png_bytep volatile data;
  png_bytepp volatile rows;
  png_bytep volatile palette;
};

void png_read_callback(png_structp png, png_bytep out, size_t length)
{
  png_reader_state* state = static_cast<png_reader_state*>(png_get_io_ptr(png));
  size_t got = state->source.read(state->source.context, out, length);
  if (got != length)
  {
    printf("Error reading png file. 'Check'' is not equal to 'length' in glpng line %d", 104);
    // The rest of the buffer holds no file data: stop here rather than decode it.
    png_error(png, "unexpected end of file");
  }
}

// VIEWING_GAMMA read in the C locale whatever the host's locale is.
bool parse_viewing_gamma(const char* text, double* value)
{
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (!c_locale)
    return false;
  char* end = nullptr;
  double v = strtod_l(text, &end, c_locale);
  if (end == text || !std::isfinite(v))
    return false;
  // Outside this range libpng either refuses the screen gamma or reads it as a fixed-point
  // number; neither is a viewing gamma anybody means.
  if (v < 0.02 || v > 100.0)
    return false;
  *value = v;
  return true;
}

void update_screen_gamma()
{
  const char* text = getenv("VIEWING_GAMMA");
  if (!text)
    return;
  double viewing = 0.0;
  if (parse_viewing_gamma(text, &viewing))
  {
    g_screen_gamma.store(2.2 / viewing);
  }
  else if (!g_bad_gamma_reported.exchange(true))
  {
    printf("error in png loader: VIEWING_GAMMA value \"%s\" is not a usable gamma, ignored\n", text);
  }
}

void release(png_structp* png, png_infop* info, png_infop* end_info, png_reader_state* state)
{
  free(state->rows);
  state->rows = nullptr;
  free(state->data);
  state->data = nullptr;
  free(state->palette);
  state->palette = nullptr;
  png_destroy_read_struct(png, info, end_info);
}

}  // namespace

namespace {

// Everything after the long-jump point; returns 1 when the record was filled. Kept out of
// pngLoadRawSource so that no local of the function that called setjmp changes after it.
int zel_png_decode(png_structp png, png_infop info, png_infop end_info, png_reader_state* state, const char* name,
               pngRawInfo* pinfo, unsigned max_side, const zel_image_admission* admission)
{
  png_set_read_fn(png, state, png_read_callback);
  png_set_sig_bytes(png, 8);

  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  pinfo->Width = width;
  pinfo->Height = height;
  pinfo->Depth = bit_depth;

  if (width > max_side || height > max_side)
  {
    printf("error in png loader when loading %s: %u x %u pixels exceed the limit of %u pixels per side\n", name,
           (unsigned)width, (unsigned)height, max_side);
    return 0;
  }
  if ((uint64_t)width * height > zel_limits::picture_pixels.value)
  {
    printf("error in png loader when loading %s: %u x %u pixels are beyond the limit %s (%llu)\n", name,
           (unsigned)width, (unsigned)height, zel_limits::picture_pixels.name,
           (unsigned long long)zel_limits::picture_pixels.value);
    return 0;
  }

  // What the rows hold after the transformations below.
  unsigned components = 0, alpha = 0, pixel_bytes = 0;
  switch (color_type)
  {
  case PNG_COLOR_TYPE_GRAY:
    png_set_gray_to_rgb(png);
    components = 1, alpha = 0, pixel_bytes = 3;
    break;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    png_set_gray_to_rgb(png);
    components = 2, alpha = 8, pixel_bytes = 4;
    break;
  case PNG_COLOR_TYPE_PALETTE:
    // Expansion turns a transparency chunk into an alpha byte per pixel: say so.
    png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
      components = 4, alpha = 8, pixel_bytes = 4;
    else
      components = 1, alpha = 0, pixel_bytes = 3;
    break;
  case PNG_COLOR_TYPE_RGB:
    components = 3, alpha = 0, pixel_bytes = 3;
    break;
  case PNG_COLOR_TYPE_RGB_ALPHA:
    components = 4, alpha = 8, pixel_bytes = 4;
    break;
  default:
    break;
  }
  // Consumers read 8-bit samples only.
  if (bit_depth == 16)
    png_set_strip_16(png);
  png_set_interlace_handling(png);

  update_screen_gamma();
  double screen_gamma = g_screen_gamma.load();
  png_fixed_point file_gamma = 0;
  if (!png_get_gAMA_fixed(png, info, &file_gamma) || file_gamma <= 0)
    file_gamma = k_default_file_gamma;
  png_set_gamma_fixed(png, (png_fixed_point)std::floor(screen_gamma * PNG_FP_1 + 0.5), file_gamma);

  png_read_update_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  if (pixel_bytes == 0 || png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != pixel_bytes ||
      row_bytes != (size_t)width * pixel_bytes)
  {
    printf("error in png loader when loading %s: unexpected row layout\n", name);
    return 0;
  }

  // Both factors are capped, so the product fits comfortably in a size_t.
  size_t data_bytes = row_bytes * (size_t)height;
  if (!zel_image_admitted(admission, (unsigned)width, (unsigned)height,
                          (unsigned long long)data_bytes + sizeof(png_bytep) * (unsigned long long)height))
  {
    printf("error in png loader when loading %s: %u x %u pixels not admitted\n", name, (unsigned)width,
           (unsigned)height);
    return 0;
  }
  state->data = static_cast<png_bytep>(malloc(data_bytes ? data_bytes : 1));
  state->rows = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * (height ? height : 1)));
  if (!state->data || !state->rows)
  {
    printf("error in png loader when loading %s: out of memory\n", name);
    return 0;
  }
  for (png_uint_32 i = 0; i < height; ++i)
    state->rows[i] = state->data + i * row_bytes;
  png_read_image(png, state->rows);
  free(state->rows);
  state->rows = nullptr;

  if (color_type == PNG_COLOR_TYPE_PALETTE)
  {
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &entries, &count) || count <= 0 || count > PNG_MAX_PALETTE_LENGTH)
    {
      printf("error in png loader when loading %s: palette missing\n", name);
      return 0;
    }
    state->palette = static_cast<png_bytep>(malloc(3 * (size_t)count));
    if (!state->palette)
    {
      printf("error in png loader when loading %s: out of memory\n", name);
      return 0;
    }
    for (int i = 0; i < count; ++i)
    {
      state->palette[3 * i] = entries[i].red;
      state->palette[3 * i + 1] = entries[i].green;
      state->palette[3 * i + 2] = entries[i].blue;
    }
  }

  png_read_end(png, end_info);

  pinfo->Components = components;
  pinfo->Alpha = alpha;
  pinfo->Data = state->data;
  pinfo->Palette = state->palette;
  state->data = nullptr;
  state->palette = nullptr;
  return 1;
}

}  // namespace

int pngLoadRawSource(const char* name, pngRawInfo* pinfo, zel_image_source source, unsigned max_side,
                     const zel_image_admission* admission)
{
  if (!pinfo)
  {
    printf("error in png loader: pinfo is NULL %d\n", 128);
    return 0;
  }

  // Bytes that were not read stay zero and never match the signature.
  png_byte signature[8] = { 0 };
  size_t got = source.read(source.context, signature, sizeof signature);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
  {
    printf("error in %s on line %d\n", k_source_path, 140);
    return 0;
  }

  // libpng's own error and warning output; only its allocations are bounded.
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                             png_capped_malloc, png_plain_free);
  if (!png)
  {
    printf("error in %s on line %d\n", k_source_path, 146);
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_read_struct(&png, nullptr, nullptr);
    printf("error in %s on line %d\n", k_source_path, 153);
    return 0;
  }
  png_infop end_info = png_create_info_struct(png);
  if (!end_info)
  {
    png_destroy_read_struct(&png, &info, nullptr);
    printf("error in %s on line %d\n", k_source_path, 160);
    return 0;
  }

  png_reader_state state;
  state.source = source;
  state.data = nullptr;
  state.rows = nullptr;
  state.palette = nullptr;

  if (setjmp(png_jmpbuf(png)))
  {
    printf("error in png_jmpbuf %s on line %d\n", k_source_path, 166);
    release(&png, &info, &end_info, &state);
    return 0;
  }
  int result = zel_png_decode(png, info, end_info, &state, name ? name : "", pinfo, max_side, admission);
  release(&png, &info, &end_info, &state);
  return result;
}
