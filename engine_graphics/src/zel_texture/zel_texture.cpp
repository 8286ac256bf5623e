#include "zel_texture/zel_texture.h"

#include <cstring>

std::map<zel_string, zel_texture_glist_holder> zel_texture::t_glist;

zel_texture::zel_texture() {
  for (int m = 0; m < 3; m++)
    for (int i = 0; i < 16; i++) saved_matrices[m][i] = (i % 5 == 0) ? 1.0f : 0.0f;
  transform_obj = new zel_transform_neutral();
  texture_info = new zel_texture_info();
}

zel_texture::~zel_texture() {
  unload();
  if (!in_glist) delete texture_info;
  texture_info = nullptr;
  if (owns_transform && transform_obj) delete transform_obj;
  transform_obj = nullptr;
  if (pti) {
    free_load_record(pti);
    pti = nullptr;
  }
}

void zel_texture::release_glist_share() {
  auto it = t_glist.find(filename);
  // Only the entry whose record this texture points at is counted down. A record that is not
  // (or no longer) an entry's is left alone: it is not this texture's to change or free.
  if (filename.size() > 0 && it != t_glist.end() && &it->second.texture_info == texture_info) {
    if (--it->second.reference_count <= 0) {
      if (it->second.texture_info.gl_name != 0) glDeleteTextures(1, &it->second.texture_info.gl_name);
      t_glist.erase(it);
    }
  }
  texture_info = new zel_texture_info();
  in_glist = false;
}

void zel_texture::unload() {
  gl_share.release();
  if (buffer_initialized) {
    deinit_buffer();
    return;
  }
  valid = false;
  if (in_glist) {
    release_glist_share();
    return;
  }
  if (texture_info->gl_name != 0) glDeleteTextures(1, &texture_info->gl_name);
  texture_info->gl_name = 0;
  texture_info->gl_target = 0;
}

bool zel_texture::bind() {
  bind_load_gl();
  if (!valid) return false;
  if (texture_info->gl_name == 0) return false;
  glEnable(texture_info->gl_target);
  glBindTexture(texture_info->gl_target, texture_info->gl_name);
  return true;
}

void zel_texture::_bind() {
  if (valid && texture_info->gl_name != 0) glDisable(texture_info->gl_target);
}

void zel_texture::texcoord2f(float s, float t) {
  if (texture_info->gl_target == GL_TEXTURE_RECTANGLE) {
    glTexCoord2i((int)(s * texture_info->size_x), (int)(t * texture_info->size_y));
  } else {
    glTexCoord2f(s, t);
  }
}

bool zel_texture::load_from_glist_deferred(zel_string name) {
  auto it = t_glist.find(name);
  if (it == t_glist.end()) return false;
  if (in_glist && &it->second.texture_info == texture_info) return true;  // already sharing this entry
  // Whatever the texture held is given back first, so neither a GL name nor a reference to
  // another entry is lost: a render target's buffer, its own texture, its share of another entry.
  if (buffer_initialized) deinit_buffer();
  if (in_glist) {
    release_glist_share();
  } else if (texture_info->gl_name != 0) {
    glDeleteTextures(1, &texture_info->gl_name);
  }
  gl_share.release();
  delete texture_info;
  // The share above may have been the last of another entry; the entry looked up stays.
  it = t_glist.find(name);
  texture_info = &it->second.texture_info;
  it->second.reference_count++;
  filename = name;
  in_glist = true;
  return true;
}

void zel_texture::add_to_glist_deferred(zel_string name) {
  if (t_glist.count(name)) {
    // The name is cached already: share that entry instead of overwriting the record that its
    // other users point at.
    load_from_glist_deferred(name);
    return;
  }
  // A render target's colour texture is not an image of a file: the buffer goes first.
  if (buffer_initialized) deinit_buffer();
  if (in_glist) release_glist_share();
  zel_texture_glist_holder& entry = t_glist[name];
  entry.reference_count = 0;
  zel_texture_info& shared = entry.texture_info;
  shared.filename = texture_info->filename;
  shared.size_x = texture_info->size_x;
  shared.size_y = texture_info->size_y;
  shared.file_type = texture_info->file_type;
  shared.gl_name = texture_info->gl_name;
  shared.gl_target = texture_info->gl_target;
  shared.uploaded = texture_info->uploaded;
  shared.filename = name;
  delete texture_info;
  texture_info = &shared;
  in_glist = true;
  entry.reference_count++;
  // The key under which unload gives the reference back.
  filename = name;
}

void zel_texture::unload_all_active() {
  for (auto& entry : t_glist) {
    zel_texture_info& info = entry.second.texture_info;
    if (info.gl_name != 0) glDeleteTextures(1, &info.gl_name);
    info.gl_name = 0;
    info.gl_target = 0;
    info.uploaded = false;
  }
}

// A new name replaces what the record held: a name of the texture's own is deleted, a share of a
// cache entry that already has a GL texture is given back, a render target's buffer is released.
// So re-initialising never leaks a GL texture nor renames a texture that other users show. A
// shared record without a name yet (the first upload of a deferred load) gets the new name.
void zel_texture::init_opengl_texture(GLenum target) {
  gl_share.release();
  if (buffer_initialized) deinit_buffer();
  if (texture_info->gl_name != 0) {
    if (in_glist) {
      release_glist_share();
    } else {
      glDeleteTextures(1, &texture_info->gl_name);
      texture_info->gl_name = 0;
    }
  }
  glGenTextures(1, &texture_info->gl_name);
  texture_info->gl_target = target;
}

void zel_texture::init_opengl_texture_1d() { init_opengl_texture(GL_TEXTURE_1D); }
void zel_texture::init_opengl_texture_2d() { init_opengl_texture(GL_TEXTURE_2D); }
void zel_texture::init_opengl_texture_cubemap() { init_opengl_texture(GL_TEXTURE_CUBE_MAP); }
