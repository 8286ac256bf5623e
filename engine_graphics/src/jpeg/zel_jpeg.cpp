/*
 * Decodes JPEG data into packed RGB pixels and writes such pixels back out, using libjpeg. A load
 * releases the held image, then decode creates a decompressor, lets an install callback attach the
 * byte source, checks the header against the limits and the admission, and reads row by row. The
 * source routines refill one fixed buffer from the read callback whenever libjpeg runs dry. Fatal
 * libjpeg errors jump back into decode or SaveJPEG, which clean up there, so locals needed after
 * the jump are volatile.
 */
#include "jpeg/zel_jpeg.h"
#include "foundation/zel_limits.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include "jpeg/zel_jpeg_source.h"

#include <jerror.h>

namespace {

// Progressive files can repeat scans; each one walks the whole image, so a small file could keep
// the decoder busy for very long. No real encoder comes near this.
const int k_max_scans = 1000;

// libjpeg's standard error manager, except that a fatal error returns to the load or save that
// caused it instead of ending the process.
struct zel_jpeg_error
{
  // Must stay the first member: libjpeg keeps only a pointer to pub, and the error routines cast
  // it back to the whole record.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 64];
};

// libjpeg requires that this routine does not return. The text is formatted into the record before
// the jump, because the setjmp branch reads it from there after destroying the libjpeg object. The
// function that called setjmp must still be running.
void zel_jpeg_error_exit(j_common_ptr cinfo)
{
  zel_jpeg_error* error = reinterpret_cast<zel_jpeg_error*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  (*cinfo->err->format_message)(cinfo, error->message);
  longjmp(error->jump, 1);
}

// libjpeg calls this repeatedly while it works, which gives a place to stop in the middle of a
// file. Scan 1000 still passes; scan 1001 takes the same jump as a fatal error.
void zel_jpeg_progress(j_common_ptr cinfo)
{
  if (!cinfo->is_decompressor)
    return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > k_max_scans)
  {
    zel_jpeg_error* error = reinterpret_cast<zel_jpeg_error*>(cinfo->err);
    snprintf(error->message, sizeof error->message, "JPEG file has more than %d scans.", k_max_scans);
    fprintf(stderr, "%s\n", error->message);
    longjmp(error->jump, 1);
  }
}

// Source manager routines.

void source_init(j_decompress_ptr cinfo)
{
  reinterpret_cast<jpeg_zelf_source*>(cinfo->src)->at_start = TRUE;
}

// Replaces the whole buffer, so it may run only when the bytes in it are used up or being skipped.
// A short read is fine: any count above 0 is passed on as it is.
void source_refill(j_decompress_ptr cinfo)
{
  jpeg_zelf_source* src = reinterpret_cast<jpeg_zelf_source*>(cinfo->src);
  size_t count = src->source.read(src->source.context, src->buffer, k_jpeg_source_buffer);
  if (count == 0)
  {
    // An input without a single byte is a fatal error, and ERREXIT does not come back. Data that
    // ends later only causes a warning, so a truncated picture can still be decoded.
    if (src->at_start)
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A fake end-of-image marker lets libjpeg finish what it has.
    src->buffer[0] = (JOCTET)0xFF;
    src->buffer[1] = (JOCTET)JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->at_start = FALSE;
}

// TRUE tells libjpeg that data is available. FALSE would mean suspension, which this source does
// not use because a refill supplies at least the two marker bytes.
boolean source_fill(j_decompress_ptr cinfo)
{
  source_refill(cinfo);
  return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count)
{
  if (count <= 0)
    return;
  jpeg_zelf_source* src = reinterpret_cast<jpeg_zelf_source*>(cinfo->src);
  size_t left = (size_t)count;
  // Skips may reach past the buffer. With 1000 bytes buffered and a skip of 5000, left drops to
  // 4000, a full refill brings 4096, and 96 bytes remain unread. Past the end of the data each
  // refill still yields two bytes, so the loop ends.
  while (left > src->pub.bytes_in_buffer)
  {
    left -= src->pub.bytes_in_buffer;
    source_refill(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

void source_term(j_decompress_ptr)
{
  // The file is closed by whoever opened it.
}

void install_image_source(jpeg_decompress_struct* cinfo, void* argument)
{
  jpeg_image_src(cinfo, *static_cast<zel_image_source*>(argument));
}

}  // namespace

jpeg_zelf_source* jpeg_zelf_source_install(j_decompress_ptr cinfo)
{
  jpeg_zelf_source* src = reinterpret_cast<jpeg_zelf_source*>(cinfo->src);
  // The init routine serves as a type tag: only a record made here carries source_init, so another
  // kind of source manager is not cast and reused by mistake.
  if (!src || src->pub.init_source != source_init)
  {
    // Permanent pool memory survives from one image to the next and is released with the
    // decompressor, so nothing here is freed by hand.
    src = static_cast<jpeg_zelf_source*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_zelf_source)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, k_jpeg_source_buffer));
    cinfo->src = &src->pub;
  }
  src->pub.init_source = source_init;
  src->pub.fill_input_buffer = source_fill;
  src->pub.skip_input_data = source_skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = source_term;
  // An empty buffer makes libjpeg call source_fill before it reads its first byte. The source
  // member is not set here; the caller must fill it in before decoding starts.
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->handle = nullptr;
  src->filesystem = nullptr;
  src->at_start = TRUE;
  return src;
}

// The source struct is copied into the record, but what its context points to must outlive the
// decoding.
void jpeg_image_src(jpeg_decompress_struct* cinfo, zel_image_source source)
{
  jpeg_zelf_source* src = jpeg_zelf_source_install(cinfo);
  src->source = source;
}

CJPEGTest::CJPEGTest() : Pixels(nullptr), ResX(0), ResY(0)
{
}

CJPEGTest::~CJPEGTest()
{
  delete[] Pixels;
}

void CJPEGTest::release()
{
  delete[] Pixels;
  Pixels = nullptr;
  ResX = 0;
  ResY = 0;
}

// The release has to come first, since decode overwrites Pixels without freeing it. Passing the
// address of the local source is enough, as the installer copies it.
int CJPEGTest::LoadJPEGSource(zel_image_source source, zel_string& error, unsigned max_side,
                              const zel_image_admission* admission)
{
  release();
  return decode(install_image_source, &source, error, max_side, admission);
}

namespace {

// What decoding allocates for the picture: the RGB pixels, a grey row to expand, and for a
// progressive file the coefficients of the whole picture, which it keeps until the last scan
// (two bytes a coefficient, 64 a block, blocks rounded up to whole sampling units as the
// decoder rounds them).
unsigned long long decode_bytes(const jpeg_decompress_struct& cinfo)
{
  // Worked example: a progressive 100 x 100 colour file with chroma halved both ways needs 30000
  // bytes of pixels. Luma has 13 x 13 blocks, rounded up to 14 x 14, or 25088 bytes; each chroma
  // plane has 7 x 7 blocks, or 6272 bytes. The total is 67632.
  unsigned long long bytes = (unsigned long long)cinfo.output_width * cinfo.output_height * 3;
  if (cinfo.output_components == 1)
    bytes += cinfo.output_width;
  if (cinfo.progressive_mode || cinfo.buffered_image)
  {
    for (int c = 0; c < cinfo.num_components; ++c)
    {
      const jpeg_component_info& component = cinfo.comp_info[c];
      const unsigned long long h = (unsigned long long)component.h_samp_factor;
      const unsigned long long v = (unsigned long long)component.v_samp_factor;
      const unsigned long long w = h ? (component.width_in_blocks + h - 1) / h * h : component.width_in_blocks;
      const unsigned long long r = v ? (component.height_in_blocks + v - 1) / v * v : component.height_in_blocks;
      bytes += w * r * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  return bytes;
}

}  // namespace

// Shared by both loaders. Pixels must be null on entry and is set only on success; until then the
// buffers are locals that each exit path frees.
int CJPEGTest::decode(install_source install, void* argument, zel_string& error, unsigned max_side,
                      const zel_image_admission* admission)
{
  jpeg_decompress_struct cinfo;
  zel_jpeg_error jerr;
  jpeg_progress_mgr progress;
  // Set between setjmp and a possible longjmp, read after it: volatile.
  unsigned char* volatile pixels = nullptr;
  unsigned char* volatile grey_row = nullptr;
  volatile bool created = false;
  // A message of our own, chosen after setjmp; null means "take libjpeg's".
  const char* volatile failure = nullptr;

  cinfo.err = jpeg_std_error(&jerr.pub);
  // Has to follow jpeg_std_error, which fills in every routine, including the default error_exit
  // that ends the process.
  jerr.pub.error_exit = zel_jpeg_error_exit;
  jerr.message[0] = 0;

  // Reached a second time through longjmp from any libjpeg call below. The created flag keeps the
  // destroy call away from a struct that was not set up yet, and deleting a null buffer does
  // nothing.
  if (setjmp(jerr.jump))
  {
    if (created)
      jpeg_destroy_decompress(&cinfo);
    delete[] pixels;
    delete[] grey_row;
    ResX = 0;
    ResY = 0;
    error = jerr.message;
    return 0;
  }

  jpeg_create_decompress(&cinfo);
  created = true;
  progress.progress_monitor = zel_jpeg_progress;
  // Must come after the create call, which clears the struct apart from a few fields such as err.
  cinfo.progress = &progress;
  install(&cinfo, argument);

  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width > max_side || cinfo.image_height > max_side)
  {
    snprintf(jerr.message, sizeof jerr.message, "Image of %u x %u pixels exceeds the limit of %u pixels per side.",
             (unsigned)cinfo.image_width, (unsigned)cinfo.image_height, max_side);
    jpeg_destroy_decompress(&cinfo);
    error = jerr.message;
    return 0;
  }
  if ((uint64_t)cinfo.image_width * cinfo.image_height > zel_limits::picture_pixels.value)
  {
    snprintf(jerr.message, sizeof jerr.message, "Image of %u x %u pixels is beyond the limit %s (%llu).",
             (unsigned)cinfo.image_width, (unsigned)cinfo.image_height, zel_limits::picture_pixels.name,
             (unsigned long long)zel_limits::picture_pixels.value);
    jpeg_destroy_decompress(&cinfo);
    error = jerr.message;
    return 0;
  }
  // The output size and component count are known before decoding starts; refusing here
  // spares decoding a whole progressive file only to throw it away.
  jpeg_calc_output_dimensions(&cinfo);
  ResX = (int)cinfo.output_width;
  ResY = (int)cinfo.output_height;
  // Grey gives 1 component and ordinary colour 3; CMYK files come out with 4 and end here.
  if (cinfo.output_components != 1 && cinfo.output_components != 3)
  {
    jpeg_destroy_decompress(&cinfo);
    error = "Image does not have either 1 or 3 color components.";
    return 0;
  }
  if (!zel_image_admitted(admission, (unsigned)cinfo.output_width, (unsigned)cinfo.output_height,
                          decode_bytes(cinfo)))
  {
    snprintf(jerr.message, sizeof jerr.message, "Image of %u x %u pixels not admitted.",
             (unsigned)cinfo.output_width, (unsigned)cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    ResX = 0;
    ResY = 0;
    error = jerr.message;
    return 0;
  }

  // For a progressive file this call reads all the scans, so the scan limit in the progress
  // routine takes effect here.
  jpeg_start_decompress(&cinfo);
  const size_t width = cinfo.output_width;
  const size_t components = (size_t)cinfo.output_components;
  pixels = new (std::nothrow) unsigned char[width * cinfo.output_height * 3];
  if (components == 1)
    grey_row = new (std::nothrow) unsigned char[width];
  if (!pixels || (components == 1 && !grey_row))
  {
    failure = "Out of memory.";
  }
  else
  {
    unsigned char* destination = pixels;
    while (cinfo.output_scanline < cinfo.output_height)
    {
      // Colour rows are decoded straight into their final place; grey rows go through grey_row
      // because they need three times the room once expanded.
      JSAMPROW row = components == 3 ? destination : grey_row;
      JDIMENSION rows = jpeg_read_scanlines(&cinfo, &row, 1);
      if (rows == 0)
      {
        // Cannot happen with a source that never suspends; never spin on it.
        failure = "JPEG decoder returned no scanline.";
        break;
      }
      if (components == 1)
      {
        for (size_t x = 0; x < width; ++x)
        {
          destination[3 * x] = destination[3 * x + 1] = destination[3 * x + 2] = grey_row[x];
        }
      }
      destination += (size_t)rows * width * 3;
    }
  }
  delete[] grey_row;
  // Cleared because jpeg_finish_decompress can still jump to the error branch, which would
  // otherwise delete the row twice.
  grey_row = nullptr;

  if (failure)
  {
    // Destroying without finishing is deliberate: jpeg_finish_decompress raises an error while
    // rows are still unread.
    jpeg_destroy_decompress(&cinfo);
    delete[] pixels;
    ResX = 0;
    ResY = 0;
    error = failure;
    return 0;
  }

  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Ownership moves to the object only after the last libjpeg call, so an error while finishing
  // still frees the local buffer and leaves Pixels null.
  Pixels = pixels;
  return 1;
}

// Opening the file truncates an existing one of that name, and later failures remove it. The
// pixels are only read, so the held image survives any result.
int CJPEGTest::SaveJPEG(const zel_string& filename, zel_string& error, int quality)
{
  if (!Pixels)
    return 0;

  const char* path = filename.zero_add();
  FILE* volatile file = fopen(path, "wb");
  if (!file)
  {
    error = "Unable to open file for writing.";
    return 0;
  }

  jpeg_compress_struct cinfo;
  zel_jpeg_error jerr;
  volatile bool created = false;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = zel_jpeg_error_exit;
  jerr.message[0] = 0;

  if (setjmp(jerr.jump))
  {
    if (created)
      jpeg_destroy_compress(&cinfo);
    fclose(file);
    // Leave no half-written image behind.
    remove(path);
    error = jerr.message;
    return 0;
  }

  jpeg_create_compress(&cinfo);
  created = true;
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = (JDIMENSION)ResX;
  cinfo.image_height = (JDIMENSION)ResY;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantisation tables within the 8-bit range of baseline JPEG, even at very low
  // quality.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  unsigned char* source = Pixels;
  while (cinfo.next_scanline < cinfo.image_height)
  {
    JSAMPROW row = source;
    JDIMENSION rows = jpeg_write_scanlines(&cinfo, &row, 1);
    source += (size_t)rows * (size_t)ResX * 3;
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);

  // Buffered data may reach the disk only at fclose, so both the stream's error flag and the close
  // result decide whether the file counts as written.
  bool written = !ferror(file);
  if (fclose(file) != 0)
    written = false;
  if (!written)
  {
    remove(path);
    error = "Unable to write file.";
    return 0;
  }
  return 1;
}
