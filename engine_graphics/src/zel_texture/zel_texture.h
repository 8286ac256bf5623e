// One OpenGL texture as the system hands it around: texture parameters of modules carry a pointer
// to a zel_texture. It owns its GL objects (or a share of a cached one), so it cannot be copied.
//
// The texture cache t_glist lets textures loaded from the same file share one GL texture through a
// reference-counted entry. A texture is either "own" (in_glist false, texture_info its own record)
// or "shared" (in_glist true, texture_info the record inside a t_glist entry).
//
// A texture can also be a render target (init_*_buffer): everything drawn between
// begin_capture_to_buffer and end_capture_to_buffer lands in it.
//
// Everything here runs on the render thread with the context current; only the PNG loading thread
// of the file loaders writes pending_upload (and pti after a failed read).
#ifndef ZEL_TEXTURE_H
#define ZEL_TEXTURE_H

#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/zel_state_budget.h"
#include "foundation/zel_string.h"

class zelf;
struct zel_bitmap;
struct zel_texture_load_thread_info;  // the record of one file load, kept by the file loaders

// The description of one GL texture; a new record is empty and zero.
class zel_texture_info {
public:
  zel_string filename;
  float size_x = 0.0f;
  float size_y = 0.0f;
  int file_type = 0;   // 0 none, 1 loaded from a PNG, 2 loaded from a JPEG
  GLuint gl_name = 0;  // 0 none
  GLuint gl_target = 0;  // GL_TEXTURE_1D, GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP; 0 none
  bool uploaded = false;  // a deferred load has uploaded an image into this record's texture
};

// One entry of the texture cache. Entries never move while they exist (std::map nodes), so a
// sharing texture points straight at texture_info.
class zel_texture_glist_holder {
public:
  int64_t reference_count = 0;
  zel_texture_info texture_info;
};

// A texture transform: renderers apply the chain to GL's texture matrix before they draw.
class zel_transform_obj {
public:
  int transform_flag = 0;
  zel_transform_obj* previous_transform = nullptr;  // not owned

  virtual int is_transform() { return transform_flag; }
  // Applies the chain, oldest first: the base only passes the call down the chain.
  virtual void transform() {
    if (previous_transform) previous_transform->transform();
  }
  virtual ~zel_transform_obj() {}
};

// The identity transform every new texture carries.
class zel_transform_neutral : public zel_transform_obj {
public:
  ~zel_transform_neutral() override {}
};

// The transforms the texture modifier modules add to a chain: each applies the chain before it,
// then its own operation to the current GL matrix.
class zel_transform_translate : public zel_transform_obj {
public:
  float x = 0.0f, y = 0.0f, z = 0.0f;
  zel_transform_translate() { transform_flag = 1; }
  void transform() override;
  ~zel_transform_translate() override {}
};

class zel_transform_scale : public zel_transform_obj {
public:
  float x = 1.0f, y = 1.0f, z = 1.0f;
  zel_transform_scale() { transform_flag = 1; }
  void transform() override;
  ~zel_transform_scale() override {}
};

class zel_transform_rotate : public zel_transform_obj {
public:
  float angle = 0.0f;  // degrees
  float x = 0.0f, y = 0.0f, z = 1.0f;
  zel_transform_rotate() { transform_flag = 1; }
  void transform() override;
  ~zel_transform_rotate() override {}
};

class zel_texture {
public:
  // ---- render-to-texture buffer ----
  GLuint saved_framebuffer = 0;
  bool buffer_initialized = false;
  int buffer_type = 0;  // 1 render buffer, 2 colour buffer, 3 colour+depth buffer
  GLuint frame_buffer_handle = 0;
  GLuint color_texture_handle = 0;
  GLuint depth_texture_handle = 0;
  bool owns_depth_buffer = true;
  GLuint color_renderbuffer_handle = 0;
  GLuint depth_renderbuffer_handle = 0;
  GLuint blit_frame_buffer_handle = 0;
  float saved_matrices[3][16];
  int saved_blend = 0;
  int saved_viewport[4] = {0, 0, 0, 0};
  bool capturing = false;
  bool copy_pending = false;  // a render buffer's picture not yet copied into the texture

  // ---- contents ----
  int owns_transform = 1;
  zel_texture_load_thread_info* pti = nullptr;  // owned
  std::atomic<int64_t> pending_upload{0};      // 0 nothing due, 1 a 2-D upload, 2 a cube-map upload
  bool in_glist = false;
  zel_string filename;
  bool valid = false;
  zel_transform_obj* transform_obj;
  zel_texture_info* texture_info;

  // ---- the state's memory that the GL copy holds ----
  // An owner whose pictures come from a state's inputs sets gl_budget to the state's budget.
  // Every upload then holds its GL size (gl_bytes) in gl_share before it reaches GL; one the
  // budget refuses is not made and the texture keeps what it showed, gl_share.refused() telling
  // the size refused. The share goes back when the GL texture goes. Null: nothing is charged.
  zel_state_budget* gl_budget = nullptr;
  zel_budget_share gl_share;
  // What GL keeps of a width x height level 0 with pixels of the given size, and of the smaller
  // levels of its mipmaps when they are made.
  static uint64_t gl_bytes(uint64_t width, uint64_t height, uint64_t pixel_bytes, bool mipmaps);

  // Name -> cache entry. Built empty when the library is loaded; destroyed with it, without GL calls.
  static std::map<zel_string, zel_texture_glist_holder> t_glist;

  zel_texture();
  ~zel_texture();
  zel_texture(const zel_texture&) = delete;
  zel_texture& operator=(const zel_texture&) = delete;

  // ---- object and cache ----
  // Releases the GL contents, or the texture's share of its cache entry; a render target releases
  // its buffer and nothing else.
  void unload();
  // Performs a due upload, then binds on the active unit; false when there is nothing to bind.
  bool bind();
  // Disables the texture's target after drawing (the texture stays bound).
  void _bind();
  void texcoord2f(float s, float t);
  // Shares the cache entry of name when there is one.
  bool load_from_glist_deferred(zel_string name);
  // Enters the texture's own record into the cache under name (a name the cache does not hold).
  void add_to_glist_deferred(zel_string name);
  // Deletes the GL texture of every cache entry and clears the entries' names, so no record keeps
  // a name GL may hand out again; entries and their counts stay.
  static void unload_all_active();

  // ---- uploads ----
  void init_opengl_texture_1d();
  void init_opengl_texture_2d();
  void init_opengl_texture_cubemap();
  void upload_ram_bitmap_1d(void* data, unsigned long width, bool mipmaps, int bytes_per_pixel, int pixel_format);
  void upload_ram_bitmap_2d(void* data, unsigned long width, unsigned long height, bool mipmaps, int bytes_per_pixel,
                            int pixel_format, bool upside_down);
  void upload_ram_bitmap_2d(zel_bitmap* bitmap, bool mipmaps, bool upside_down);
  void upload_ram_bitmap_cube(void* data, unsigned long width, unsigned long height, bool mipmaps,
                              int bytes_per_pixel, int pixel_format, bool upside_down);

  // ---- render-to-texture buffers ----
  bool has_buffer_support();
  void init_render_buffer(int width, int height, bool float_texture, bool alpha, bool multisample);
  void init_color_buffer(int width, int height, bool float_texture, bool alpha);
  void init_color_depth_buffer(int width, int height, bool float_texture, bool alpha, unsigned int depth_texture);
  unsigned int get_depth_buffer_handle() { return depth_texture_handle; }
  void deinit_render_buffer();
  void deinit_color_buffer();
  void deinit_color_depth_buffer();
  void deinit_buffer();
  void reinit_render_buffer(int width, int height, bool float_texture, bool alpha, bool multisample);
  void reinit_color_buffer(int width, int height, bool float_texture, bool alpha);
  void reinit_color_depth_buffer(int width, int height, bool float_texture, bool alpha, unsigned int depth_texture);
  void begin_capture_to_buffer();
  void end_capture_to_buffer();
  // The same end of a capture, but a render buffer's picture stays in the buffer until
  // copy_captured_picture: the driver can draw it while later work is being issued, where the
  // copy would have to wait for it at once. Nothing may sample the texture before the copy.
  void end_capture_leaving_copy();
  void copy_captured_picture();
  void blit_render_buffer();

  // ---- loading from files (zel_texture_load.cpp) ----
  // The PNG loaders share a cached entry of the name when there is one; otherwise they decode
  // (now, or on a thread of their own) and enter the name; the upload happens at the next bind.
  void load_png(zel_string name, bool mipmaps, zelf* filesystem);
  void load_png_cubemap(zel_string name, bool mipmaps, zelf* filesystem);
  void load_png_thread(zel_string name, bool mipmaps, zelf* filesystem);
  // Decodes and uploads a 2-D texture now, through filesystem (a plain-file zelf when null).
  void load_jpeg(zel_string name, bool mipmaps, zelf* filesystem = nullptr);
  // Performs a due deferred upload; bind calls it first, every time.
  void bind_load_gl();
  // Ends a load record: waits for its loading thread, gives back the cache reference the load
  // held, frees pixel data, palette, file name and the record.
  static void free_load_record(zel_texture_load_thread_info* record);

private:
  // Gives a shared texture's reference back to its cache entry (the entry and its GL texture go
  // when the count reaches 0) and gives the texture a new empty record of its own.
  void release_glist_share();
  void init_opengl_texture(GLenum target);
  // Deletes whatever GL objects a buffer init made and zeroes their handles.
  void delete_buffer_objects();
  // The cache's framebuffer binding goes back to the window when it names one of this buffer's
  // framebuffers (GL unbinds a deleted framebuffer by itself; the cache must follow).
  void release_cached_framebuffer_binding();
  // Start of every init: the support test, then what the texture held before is released.
  bool begin_buffer_init(int* width, int* height);
  void finish_buffer_init(int width, int height);
};

#endif
