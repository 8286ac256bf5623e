/*
 * Uploads a mesh to GL buffer objects and draws it with one glDrawElements call for each copy
 * wanted. output() builds and draws: it checks the mesh, gets buffers that fit it, sets texture
 * and colour state, and picks a draw path that undoes that state at its end. run() only rewrites
 * existing buffers in place, so it uploads nothing until output() has built them. Both start with
 * mesh_check(), which stores the mesh pointer the other methods use without testing it. The
 * recorded counts link the two: equal counts permit writing in place, different ones make output()
 * rebuild.
 */
#include "zel_mesh_render_basic.h"

#include <climits>
#include <cmath>

#include "zel_texture/zel_texture.h"

using namespace zel_mesh_render;

namespace {

// GLEW leaves an entry point null when the driver lacks it, so the extension flag and each buffer
// function called here are tested before use.
bool have_buffer_objects()
{
  return GLEW_ARB_vertex_buffer_object && glGenBuffersARB && glBindBufferARB && glIsBufferARB &&
         glBufferDataARB && glBufferSubDataARB && glGetBufferParameterivARB && glDeleteBuffersARB;
}

// While a buffer is bound, the gl*Pointer calls take their pointer argument as a byte offset into
// it, hence the cast.
const void* at(uint64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

}  // namespace

module_mesh_render::~module_mesh_render()
{
  // A component deleted without stop still owns GL objects; the render thread deletes it with
  // the context current.
  delete_buffers();
}

void module_mesh_render::module_info(zel_module_info* info)
{
  info->identifier = "renderers;mesh;mesh_basic_render";
  info->in_param_spec =
      "tex_a:texture,mesh_in:mesh,particles:particlesystem,particle_cloud:mesh,options:complex{vertex_colors:enum?no|"
      "yes,use_display_list:enum?no|yes,use_vertex_colors:enum?no|yes,particles_size_center:enum?no|yes,particles_"
      "size_from_color:enum?no|yes,ignore_uvs_in_vbo_updates:enum?no|yes}";
  info->out_param_spec = "render_out:render";
  info->component_class = "render";
}

void module_mesh_render::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = true;
  tex_a = create<ZEL_PARAM_TEXTURE>(in, "tex_a");
  mesh_in = create<ZEL_PARAM_MESH>(in, "mesh_in");
  particle_cloud = create<ZEL_PARAM_MESH>(in, "particle_cloud");
  // Two switches with similar names: vertex_colors turns on GL_COLOR_MATERIAL around the drawing,
  // while use_vertex_colors decides whether the mesh's colour region is fed to GL as an array.
  vertex_colors = create<ZEL_PARAM_INT>(in, "vertex_colors");
  vertex_colors->set(0, 0);
  use_vertex_colors = create<ZEL_PARAM_INT>(in, "use_vertex_colors");
  use_vertex_colors->set(1, 0);
  use_display_list = create<ZEL_PARAM_INT>(in, "use_display_list");
  use_display_list->set(0, 0);
  particles_size_center = create<ZEL_PARAM_INT>(in, "particles_size_center");
  particles_size_center->set(0, 0);
  particles_size_from_color = create<ZEL_PARAM_INT>(in, "particles_size_from_color");
  particles_size_from_color->set(0, 0);
  ignore_uvs_in_vbo_updates = create<ZEL_PARAM_INT>(in, "ignore_uvs_in_vbo_updates");
  ignore_uvs_in_vbo_updates->set(0, 0);
  particles_in = create<ZEL_PARAM_PARTICLESYSTEM>(in, "particles");
  render_out = create<ZEL_PARAM_RENDER>(out, "render_out");
  render_out->set(0, 0);

  cloud = mesh = nullptr;
  texture = nullptr;
  normal_array = tex_coord_array = color_array = false;
  timestamp = 16777215;
  normal_offset = vertex_offset = tex_coord_offset = color_offset = 0;
  vertex_buffer = element_buffer = 0;
  vertex_count = face_count = normal_count = tex_coord_count = color_count = 0;
  refresh_count = 0;
}

// Sets the mesh member as a side effect, and a true result guarantees that mesh and mesh->data are
// not null. On success render_out is left alone; the draw path sets it later.
bool module_mesh_render::mesh_check()
{
  mesh = mesh_input(mesh_in);
  if (!mesh) {
    message = "module||Can not render: mesh is not set";
    set_render(render_out, 0);
    return false;
  }
  if (!mesh->data) {
    message = "module||Can not render: Mesh data is not set";
    set_render(render_out, 0);
    return false;
  }
  if (readable(mesh->data->faces) == 0) {
    message = "module||Can not render: Mesh has no faces";
    set_render(render_out, 0);
    return false;
  }
  message = "module||ok";
  return true;
}

// Needs a mesh that passed mesh_check(). Equal counts mean that the region offsets and sizes from
// the last build still hold, so writes in place stay inside the store.
bool module_mesh_render::counts_match() const
{
  const zel_mesh_data<float>& d = *mesh->data;
  return readable(d.vertices) == vertex_count && readable(d.faces) == face_count &&
         readable(d.vertex_normals) == normal_count && readable(d.vertex_tex_coords) == tex_coord_count &&
         readable(d.vertex_colors) == color_count;
}

void module_mesh_render::run()
{
  if (!mesh_check()) return;
  // When the counts differ, the stored timestamp stays as it was and output() rebuilds; a later
  // run() then still sees a new stamp and uploads once more.
  if (mesh->timestamp == timestamp || vertex_buffer == 0 || !counts_match() || !have_buffer_objects()) return;
  const zel_mesh_data<float>& d = *mesh->data;
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer);
  if (usage == GL_DYNAMIC_DRAW_ARB) {
    // Normals are the first region laid out, so their offset is the literal 0.
    if (normal_count) glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, normal_count * 12, d.vertex_normals.elements);
    // The counter is tested before it is incremented, so the first 101 refreshes still send
    // texture coordinates, and skipping starts with the 102nd.
    const bool skip_uvs = int_input(ignore_uvs_in_vbo_updates) == 1 && refresh_count > 100;
    if (tex_coord_count && !skip_uvs)
      glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, tex_coord_offset, tex_coord_count * 8, d.vertex_tex_coords.elements);
    if (int_input(use_vertex_colors) != 0 && color_count)
      glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, color_offset, color_count * 16, d.vertex_colors.elements);
    if (vertex_count) glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, vertex_offset, vertex_count * 12, d.vertices.elements);
    // Counted for the texture-coordinate rule only; it stops growing where an int ends.
    if (refresh_count < INT32_MAX) refresh_count++;
    // take_faces() also updates the kept copy, and the upload happens only if something in it
    // changed. counts_match() held above, so that copy has exactly face_count entries.
    if (element_buffer && take_faces(d)) {
      glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, element_buffer);
      glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, (GLsizeiptrARB)(face_count * 12), uploaded_faces.data());
      glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
  }
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  timestamp = mesh->timestamp;
}

bool module_mesh_render::build_buffers(GLenum usage_hint)
{
  // An existing buffer is kept as it is, so a caller that wants a rebuild must delete it first, as
  // prepare_buffers() does.
  if (vertex_buffer) return true;
  const zel_mesh_data<float>& d = *mesh->data;
  usage = usage_hint;
  normal_offset = vertex_offset = tex_coord_offset = color_offset = 0;
  glGenBuffersARB(1, &vertex_buffer);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer);
  // A generated name becomes a buffer object only once it is bound, so this test has to follow the
  // bind.
  if (!glIsBufferARB(vertex_buffer)) {
    // Given up for this frame; the next output asks for a new name.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB(1, &vertex_buffer);
    vertex_buffer = 0;
    return false;
  }
  const uint64_t nn = readable(d.vertex_normals), tn = readable(d.vertex_tex_coords), cn = readable(d.vertex_colors),
                 vn = readable(d.vertices);
  // Bytes per element are 12 for three floats, 8 for two and 16 for four. With 4 normals, 4
  // texture coordinates, no colours and 4 vertices, the regions start at 0, 48 and 80, and the
  // size is 48 + 32 + 0 + 48 + 10 = 138.
  const uint64_t size = nn * 12 + tn * 8 + cn * 16 + vn * 12 + 10;
  glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)size, nullptr, usage_hint);
  uint64_t offset = 0;
  if (nn) {
    normal_offset = offset;
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, nn * 12, d.vertex_normals.elements);
    offset += nn * 12;
  }
  if (tn) {
    tex_coord_offset = offset;
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, tn * 8, d.vertex_tex_coords.elements);
    offset += tn * 8;
  }
  if (cn) {
    color_offset = offset;
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, cn * 16, d.vertex_colors.elements);
    offset += cn * 16;
  }
  if (vn) {
    vertex_offset = offset;
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, vn * 12, d.vertices.elements);
  }
  vertex_count = vn;
  normal_count = nn;
  tex_coord_count = tn;
  color_count = cn;
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  // A face naming a vertex the mesh lacks would make GL read past the vertex region: such a
  // face goes up as (0, 0, 0), which draws nothing.
  const uint64_t fn = readable(d.faces);
  // The result is ignored because the whole element store is written below in any case.
  take_faces(d);
  const zel_face3* faces = uploaded_faces.data();
  if (!element_buffer) glGenBuffersARB(1, &element_buffer);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, element_buffer);
  glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(fn * 12), faces, GL_STATIC_DRAW_ARB);
  // The size is read back to learn whether GL really allocated the store: 2 faces must give 24
  // bytes. On a mismatch the name is deleted and zeroed, which output() takes as the sign to draw
  // nothing.
  GLint stored = 0;
  glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &stored);
  if ((uint64_t)(int64_t)stored != fn * 12) {
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB(1, &element_buffer);
    element_buffer = 0;
  }
  // A static buffer is never refreshed: its copy is not needed.
  if (usage_hint != GL_DYNAMIC_DRAW_ARB) std::vector<zel_face3>().swap(uploaded_faces);
  // Recorded even if the element buffer was given up, so the counts still match and the build is
  // not retried until a count or the usage changes, or the buffers are deleted.
  face_count = fn;
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  return true;
}

bool module_mesh_render::take_faces(const zel_mesh_data<float>& d)
{
  const uint64_t fn = readable(d.faces), vn = readable(d.vertices);
  const zel_face3* faces = d.faces.elements;
  // A different length counts as a change by itself, even if the faces common to both are equal.
  bool changed = uploaded_faces.size() != fn;
  uploaded_faces.resize(fn);
  for (uint64_t i = 0; i < fn; i++) {
    zel_face3 f = faces[i];
    // With 4 vertices the valid indices are 0 to 3, so (1, 2, 4) is replaced. The comparison below
    // uses the replaced face: going from (1, 2, 9) to (1, 2, 7) is no change, as both are kept as
    // (0, 0, 0).
    if (f.a >= vn || f.b >= vn || f.c >= vn) f = zel_face3{0, 0, 0};
    zel_face3& kept = uploaded_faces[i];
    if (kept.a != f.a || kept.b != f.b || kept.c != f.c) {
      kept = f;
      changed = true;
    }
  }
  return changed;
}

bool module_mesh_render::prepare_buffers(GLenum usage_hint)
{
  // The usage is compared too, so switching use_display_list forces a rebuild even for an
  // unchanged mesh.
  if (vertex_buffer && counts_match() && usage == usage_hint) return true;
  if (vertex_buffer) delete_buffers();
  return build_buffers(usage_hint);
}

void module_mesh_render::delete_buffers()
{
  // The function pointer is tested because the destructor can come here when GLEW never loaded it.
  // Zeroing both names afterwards makes a second call harmless, for instance stop() followed by
  // the destructor.
  if ((element_buffer || vertex_buffer) && glDeleteBuffersARB) {
    if (element_buffer) glDeleteBuffersARB(1, &element_buffer);
    if (vertex_buffer) glDeleteBuffersARB(1, &vertex_buffer);
  }
  element_buffer = 0;
  vertex_buffer = 0;
}

bool module_mesh_render::enable_arrays()
{
  // These flags record which optional arrays get enabled, so that disable_arrays() turns off just
  // those.
  normal_array = tex_coord_array = color_array = false;
  // Each gl*Pointer call captures the array buffer bound at that moment, so this bind must come
  // before them.
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex_buffer);
  // An optional array is read for every vertex, so it takes part only when it has one for each.
  const uint64_t n = vertex_count;
  if (int_input(use_vertex_colors) != 0 && color_count && color_count >= n) {
    glColorPointer(4, GL_FLOAT, 0, at(color_offset));
    color_array = true;
  }
  if (normal_count && normal_count >= n) {
    glNormalPointer(GL_FLOAT, 0, at(normal_offset));
    normal_array = true;
  }
  // For 4 vertices, 4 pairs are read as two components each and 8 pairs as four. With 5 to 7 pairs
  // two components are read and the surplus is ignored; with fewer than 4 the array stays off.
  if (tex_coord_count && tex_coord_count >= n) {
    // Two pairs for every vertex are read as one four-component coordinate.
    glTexCoordPointer(tex_coord_count == 2 * n ? 4 : 2, GL_FLOAT, 0, at(tex_coord_offset));
    tex_coord_array = true;
  }
  glVertexPointer(3, GL_FLOAT, 0, at(vertex_offset));
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, element_buffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (color_array) glEnableClientState(GL_COLOR_ARRAY);
  if (normal_array) glEnableClientState(GL_NORMAL_ARRAY);
  if (tex_coord_array) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  return true;
}

// Mirrors the set-up in output() and relies on the same texture pointer and the same vertex_colors
// value, which is read again here. The matrix pop must match the push made there.
void module_mesh_render::undo_setup()
{
  if (texture) {
    texture->_bind();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
  }
  if (int_input(vertex_colors) != 0) glDisable(GL_COLOR_MATERIAL);
}

// Ends every path that called enable_arrays(), and is where render_out is set to 1.
void module_mesh_render::disable_arrays()
{
  glDisableClientState(GL_VERTEX_ARRAY);
  if (normal_array) glDisableClientState(GL_NORMAL_ARRAY);
  if (tex_coord_array) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (color_array) glDisableClientState(GL_COLOR_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  undo_setup();
  set_render(render_out, 1);
}

void module_mesh_render::draw_faces()
{
  // With the element buffer bound, the null pointer means byte offset 0. The count is in indices,
  // so 2 faces give 6.
  glDrawElements(GL_TRIANGLES, (GLsizei)(3 * face_count), GL_UNSIGNED_INT, nullptr);
}

void module_mesh_render::draw_cloud()
{
  enable_arrays();
  glMatrixMode(GL_MODELVIEW);
  const zel_mesh_data<float>* d = cloud->data;
  // A cloud without data gives zero copies; the arrays are still switched off and render_out still
  // becomes 1.
  const uint64_t n = d ? readable(d->vertices) : 0;
  const uint64_t colors = d ? readable(d->vertex_colors) : 0;
  const bool size_from_color = int_input(particles_size_from_color) != 0;
  for (uint64_t j = 0; j < n; j++) {
    const zel_vector3<float>& v = d->vertices.elements[j];
    glPushMatrix();
    // Translating before scaling keeps the cloud position itself unscaled.
    glTranslatef(v.x, v.y, v.z);
    // Red, green and blue serve as x, y and z scale factors, so (2, 1, 1) doubles the width only.
    // Points beyond the last colour are drawn at the mesh's own size.
    if (size_from_color && j < colors) {
      const zel_color<float>& c = d->vertex_colors.elements[j];
      glScalef(c.r, c.g, c.b);
    }
    draw_faces();
    glPopMatrix();
  }
  disable_arrays();
}

void module_mesh_render::draw_particles()
{
  // The arrays are not enabled yet at this point, so only the set-up from output() is undone.
  if (!particles->particles) {
    set_render(render_out, 0);
    undo_setup();
    return;
  }
  enable_arrays();
  glMatrixMode(GL_MODELVIEW);
  zel_array<zel_particle<float>>& all = *particles->particles;
  const uint64_t n = readable(all);
  const bool size_center = int_input(particles_size_center) != 0;
  for (uint64_t i = 0; i < n; i++) {
    zel_particle<float>& p = all.elements[i];
    // Falls from 1 at birth to 0 at the end of life: time 1 of lifetime 4 gives 0.75. It is
    // written back into the particle system's own colour as alpha.
    const float f = 1.0f - p.time / p.lifetime;
    p.color.a = f;
    // Sets the current colour, which GL overrides with the colour array when that one is enabled.
    glColor4f(p.color.r, p.color.g, p.color.b, f);
    glPushMatrix();
    const zel_matrix<float> r = p.rotation.matrix();
    for (int k = 0; k < 16; k++) rotation[k] = r.m[k];
    // Here the copy stays at the particle's origin and is scaled by the distance travelled: a move
    // of (3, 4, 0) gives 5, and an unmoved particle shrinks to nothing. The particle's size and
    // age do not affect the scale.
    if (size_center) {
      glTranslatef(p.orig_pos.x, p.orig_pos.y, p.orig_pos.z);
      glMultMatrixf(rotation);
      const float dx = p.pos.x - p.orig_pos.x, dy = p.pos.y - p.orig_pos.y, dz = p.pos.z - p.orig_pos.z;
      const float s = std::sqrt(dx * dx + dy * dy + dz * dz);
      glScalef(s, s, s);
    } else {
      glTranslatef(p.pos.x, p.pos.y, p.pos.z);
      // The copy shrinks with age: size 2 at f = 0.75 is drawn at scale 1.5.
      const float s = p.size * f;
      glScalef(s, s, s);
      glMultMatrixf(rotation);
    }
    draw_faces();
    glPopMatrix();
  }
  disable_arrays();
}

void module_mesh_render::output(zel_module_param_abs*)
{
  if (!mesh_check()) return;
  // Without buffer objects, or without a vertex for any face to name, there is nothing to draw.
  if (!have_buffer_objects() || readable(mesh->data->vertices) == 0) {
    set_render(render_out, 0);
    return;
  }
  // No display list is compiled: use_display_list selects a static buffer, which run() does not
  // rewrite, instead of a dynamic one.
  if (!prepare_buffers(int_input(use_display_list) != 0 ? GL_STATIC_DRAW_ARB : GL_DYNAMIC_DRAW_ARB)) return;
  if (!element_buffer) {
    // GL could not hold the faces: drawing at offset 0 would read client memory.
    set_render(render_out, 0);
    return;
  }

  texture = texture_input(tex_a);
  if (texture) {
    // The texture's transform goes on a pushed texture matrix so that undo_setup() can restore the
    // previous one.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    if (texture->transform_obj) texture->transform_obj->transform();
    texture->bind();
  }
  if (int_input(vertex_colors) != 0) glEnable(GL_COLOR_MATERIAL);

  // A cloud takes precedence: the particle input is not even read when a cloud mesh is present.
  cloud = mesh_input(particle_cloud);
  particles = cloud ? nullptr : particles_input(particles_in);
  if (cloud) {
    draw_cloud();
  } else if (particles) {
    draw_particles();
  } else {
    enable_arrays();
    draw_faces();
    disable_arrays();
  }
}

void module_mesh_render::stop()
{
  // Testing the vertex buffer alone is enough, since an element buffer is created only after it. A
  // later output() finds no buffer and builds anew.
  if (vertex_buffer) delete_buffers();
}
