// Loading textures from image files. The PNG loaders decode into a load record (now, or on a
// thread of their own) and leave the GL upload to the texture's next bind: bind_load_gl, on the
// render thread, reads pending_upload (acquire) before it touches the record, uploads and ends the
// record. load_jpeg decodes and uploads at once.
//
// The cache rules the loaders keep (see zel_texture_load.h for the threads):
// - a texture gives back whatever it held (its share of another entry, its own GL texture, a
//   render target's buffer) before it loads a file that is not cached, so no share or GL name is
//   lost and no shared record is overwritten;
// - a load that ends without an image (unreadable file, refused upload, superseded load) leaves
//   the name free for a later load: its entry goes when nobody else shares it, and an entry that
//   others still share is filled by the next load of that name.
#include "zel_texture/zel_texture_load.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

#include "foundation/zel_log.h"
#include "jpeg/zel_jpeg.h"
#include "zel_texture/zel_texture.h"
#include "zelfst/zelf.h"

namespace {

typedef std::map<zel_string, zel_texture_glist_holder> glist_map;

// Cache records that a load in progress will fill. Render thread only. Built in static storage
// and never destroyed, so a texture destroyed late in the process's exit can still end its load;
// an empty set holds no heap memory, so unloading the plug-in loses none.
std::set<const zel_texture_info*>& records_being_filled() {
  typedef std::set<const zel_texture_info*> record_set;
  alignas(record_set) static unsigned char storage[sizeof(record_set)];
  static record_set* records = new (storage) record_set();
  return *records;
}

// The entry that holds record under name, or end.
glist_map::iterator entry_holding(const zel_string& name, const zel_texture_info* record) {
  glist_map& glist = zel_texture::t_glist;
  glist_map::iterator it = glist.find(name);
  if (it != glist.end() && &it->second.texture_info == record) return it;
  return glist.end();
}

// An entry without an image that no load is working on: nothing will ever fill it unless a new
// load of its name does.
bool entry_is_orphaned(const zel_texture_glist_holder& entry) {
  return !entry.texture_info.uploaded && records_being_filled().count(&entry.texture_info) == 0;
}

// The record takes a reference of the entry under name, which it is going to fill.
void hold_entry(zel_texture_load_thread_info* record, const zel_string& name) {
  glist_map::iterator it = zel_texture::t_glist.find(name);
  if (it == zel_texture::t_glist.end()) return;
  it->second.reference_count++;
  record->cache_record = &it->second.texture_info;
  records_being_filled().insert(record->cache_record);
}

// Gives the record's reference back; the entry goes (with its GL texture) when it was the last.
void release_entry(zel_texture_load_thread_info* record) {
  if (!record->cache_record) return;
  records_being_filled().erase(record->cache_record);
  glist_map::iterator it = entry_holding(record->filename, record->cache_record);
  record->cache_record = nullptr;
  if (it == zel_texture::t_glist.end()) return;
  if (--it->second.reference_count <= 0) {
    if (it->second.texture_info.gl_name != 0) glDeleteTextures(1, &it->second.texture_info.gl_name);
    zel_texture::t_glist.erase(it);
  }
}

// Ends the texture's load record, whatever its state: waits for its worker, gives back its cache
// reference and frees it. Nothing is due afterwards.
void end_load_record(zel_texture* texture) {
  if (!texture->pti) return;
  zel_texture::free_load_record(texture->pti);
  texture->pti = nullptr;
  // The worker, if any, is joined: nobody else writes the word now.
  texture->pending_upload.store(0, std::memory_order_relaxed);
}

// A name that would leave the folder of a file system with a base path is refused before any
// cache entry is made for it (the file system would refuse to open it anyway).
bool name_allowed(const zel_string& name, zelf* filesystem) {
  if (!filesystem || !filesystem->leaves_base(name)) return true;
  std::printf("zel_texture: refused to load %s: the name leaves the folder it is read from\n", name.zero_add());
  std::fflush(stdout);
  return false;
}

// The common start of the PNG loaders. Returns true when the name is cached and the texture now
// shares that entry: the call ends there, nothing is decoded. Otherwise the texture is ready for a
// decode of its own: not valid, nothing due, no earlier load left; *refill tells whether it shares
// an entry of that name that waits for an image (the decode then fills it for all its users), or
// holds an empty record of its own that the loader enters into the cache.
bool begin_png_load(zel_texture* texture, const zel_string& name, bool* refill) {
  *refill = false;
  glist_map& glist = zel_texture::t_glist;
  glist_map::iterator it = glist.find(name);
  const bool shares_it =
      it != glist.end() && texture->in_glist && texture->texture_info == &it->second.texture_info;
  // Its own entry: an earlier load of the same name is still due or has been shown.
  if (shares_it && !entry_is_orphaned(it->second)) return true;

  // Any other way starts over: an earlier load of this texture would show another image.
  end_load_record(texture);
  // That record may have held the last reference of the entry looked up.
  it = glist.find(name);
  if (it != glist.end() && !entry_is_orphaned(it->second)) {
    texture->load_from_glist_deferred(name);
    return true;
  }
  if (it != glist.end()) {
    if (!(texture->in_glist && texture->texture_info == &it->second.texture_info))
      texture->load_from_glist_deferred(name);
    *refill = true;
  } else {
    texture->unload();
  }
  texture->valid = false;
  texture->pending_upload.store(0, std::memory_order_relaxed);
  return false;
}

// Leaves a texture that could not load anything: not valid, no load, no share.
void give_up_load(zel_texture* texture) {
  end_load_record(texture);
  texture->unload();
  texture->valid = false;
}

// load_png (kind 1) and load_png_cubemap (kind 2).
void load_png_now(zel_texture* texture, zel_string name, bool mipmaps, zelf* filesystem, int64_t kind) {
  if (!name_allowed(name, filesystem)) {
    give_up_load(texture);
    return;
  }
  bool refill = false;
  if (begin_png_load(texture, name, &refill)) return;

  zel_texture_load_thread_info* record = new zel_texture_load_thread_info();
  texture->pti = record;
  if (!pngLoadRaw(name.zero_add(), &record->png_info, filesystem)) {
    zel_texture::free_load_record(record);
    texture->pti = nullptr;
    // A shared entry that waited for this image goes when nobody else waits for it.
    if (refill) texture->unload();
    return;
  }
  record->filename = name;
  record->mipmaps = mipmaps;
  record->filesystem = filesystem;
  record->read_state.store(ZEL_TEXTURE_LOAD_READ_DONE, std::memory_order_relaxed);
  if (!refill) texture->add_to_glist_deferred(name);
  hold_entry(record, name);
  texture->pending_upload.store(kind, std::memory_order_release);
}

}  // namespace

void png_worker_cleanup(zel_texture_load_thread_info* record) {
  if (!record || record->thread_created != 1 || record->thread_joined) return;
  pthread_join(record->worker_thread, nullptr);
  pthread_attr_destroy(&record->worker_attr);
  record->thread_joined = true;
}

void* png_worker(void* argument) {
  zel_texture* texture = static_cast<zel_texture*>(argument);
  // The render thread does not replace pti while this thread runs.
  zel_texture_load_thread_info* record = texture->pti;
  const bool read = pngLoadRaw(record->filename.zero_add(), &record->png_info, record->filesystem) == 1;
  if (read) {
    record->read_state.store(ZEL_TEXTURE_LOAD_READ_DONE, std::memory_order_release);
    // Publishes the filled record; the last thing this thread touches.
    texture->pending_upload.fetch_add(1, std::memory_order_acq_rel);
  } else {
    record->read_state.store(ZEL_TEXTURE_LOAD_READ_FAILED, std::memory_order_release);
  }
  return nullptr;
}

void zel_texture::free_load_record(zel_texture_load_thread_info* record) {
  if (!record) return;
  // The worker may still be reading into the record: wait for it before anything goes.
  png_worker_cleanup(record);
  release_entry(record);
  std::free(record->png_info.Data);
  std::free(record->png_info.Palette);
  delete record;
}

void zel_texture::load_png(zel_string name, bool mipmaps, zelf* filesystem) {
  load_png_now(this, name, mipmaps, filesystem, 1);
}

void zel_texture::load_png_cubemap(zel_string name, bool mipmaps, zelf* filesystem) {
  load_png_now(this, name, mipmaps, filesystem, 2);
}

void zel_texture::load_png_thread(zel_string name, bool mipmaps, zelf* filesystem) {
  if (!name_allowed(name, filesystem)) {
    give_up_load(this);
    return;
  }
  bool refill = false;
  if (begin_png_load(this, name, &refill)) return;

  zel_texture_load_thread_info* record = new zel_texture_load_thread_info();
  pti = record;
  record->filename = name;
  record->mipmaps = mipmaps;
  record->filesystem = filesystem;
  if (!refill) add_to_glist_deferred(name);
  hold_entry(record, name);

  pthread_attr_init(&record->worker_attr);
  record->thread_created = 1;
  if (pthread_create(&record->worker_thread, &record->worker_attr, png_worker, this) != 0) {
    // No thread: the load ends as a failed read would.
    record->thread_created = 0;
    pthread_attr_destroy(&record->worker_attr);
    std::printf("zel_texture: could not start a thread to load %s\n", name.zero_add());
    std::fflush(stdout);
    give_up_load(this);
  }
}

void zel_texture::bind_load_gl() {
  if (valid) return;
  // A threaded read that failed: the texture gives up the load and its share of the name.
  if (pti && pti->thread_created == 1 &&
      pti->read_state.load(std::memory_order_acquire) == ZEL_TEXTURE_LOAD_READ_FAILED) {
    give_up_load(this);
    return;
  }
  const int64_t due = pending_upload.load(std::memory_order_acquire);
  if (due == 0) {
    // Another texture has uploaded the shared image.
    if (in_glist && texture_info->uploaded) valid = true;
    return;
  }
  if (!pti) zel_error_exit("PTI is not valid!", 1);
  if (texture_info->gl_name != 0) unload();

  zel_texture_load_thread_info* record = pti;
  const pngRawInfo& png = record->png_info;
  const bool rgb = png.Components == 1 || png.Components == 3;
  const bool rgba = png.Components == 2 || png.Components == 4;
  if (due == 1) {
    init_opengl_texture_2d();
    if (rgb) upload_ram_bitmap_2d(png.Data, png.Width, png.Height, record->mipmaps, 3, GL_RGB, true);
    if (rgba) upload_ram_bitmap_2d(png.Data, png.Width, png.Height, record->mipmaps, 4, GL_RGBA, true);
  } else if (due == 2) {
    init_opengl_texture_cubemap();
    if (rgb) upload_ram_bitmap_cube(png.Data, png.Width, png.Height, record->mipmaps, 3, GL_RGB, true);
    if (rgba) upload_ram_bitmap_cube(png.Data, png.Width, png.Height, record->mipmaps, 4, GL_RGBA, true);
  }
  // Every upload sets valid when it took the image; the texture was not valid before.
  const bool shown = valid;
  filename = record->filename;
  if (shown) {
    texture_info->file_type = 1;
    texture_info->uploaded = true;
  } else if (texture_info->gl_name != 0) {
    // A refused image (an RGB or misshapen cube strip, an image GL cannot take): the empty GL
    // texture goes, so the record reads as "no image" and a later load can fill it.
    glDeleteTextures(1, &texture_info->gl_name);
    texture_info->gl_name = 0;
    texture_info->gl_target = 0;
  }
  end_load_record(this);
  if (!shown) give_up_load(this);
}

void zel_texture::load_jpeg(zel_string name, bool mipmaps, zelf* filesystem) {
  valid = false;
  // A PNG load still due or reading would replace this image at a later bind.
  end_load_record(this);
  // The JPEG becomes this texture's own image; a shared record stays the cache's.
  if (in_glist) unload();
  if (!name_allowed(name, filesystem)) return;

  zelf plain;
  CJPEGTest decoder;
  zel_string error;
  if (!decoder.LoadJPEG(name, error, filesystem ? filesystem : &plain)) return;
  if (texture_info->gl_name == 0 || texture_info->gl_target != GL_TEXTURE_2D) init_opengl_texture_2d();
  upload_ram_bitmap_2d(decoder.Pixels, (unsigned long)decoder.GetResX(), (unsigned long)decoder.GetResY(), mipmaps, 3,
                       GL_RGB, true);
  if (valid) texture_info->file_type = 2;
}
