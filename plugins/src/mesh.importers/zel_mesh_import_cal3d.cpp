/*
 * Loads a Cal3D model from a small text description that names a skeleton and meshes, skins it,
 * and publishes a mesh and the absolute bone transforms. A changed filename makes param_set_notify
 * build the model and ask for new parameters, which the redeclare methods create from bones_. Each
 * run() publishes the last finished pass, swaps the two mesh buffers, then copies changed inputs
 * and requests another pass, so an input shows one pass later. Passes run inside run() or on a
 * worker thread; data_mutex_ keeps the worker apart from loading, redeclaring and publishing.
 */
#include "zel_mesh_import_cal3d.h"

#include <sys/prctl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_text.h"
#include "zelfst/zelf.h"

// The renderer fills whole arrays through a pointer to their first element, so the element types
// must carry no padding.
static_assert(sizeof(zel_vector3<float>) == 3 * sizeof(float), "Cal3D writes packed float triples");
static_assert(sizeof(zel_tex_coord2f) == 2 * sizeof(float), "Cal3D writes packed float pairs");
static_assert(sizeof(zel_face3) == 3 * sizeof(CalIndex), "Cal3D writes packed index triples");

namespace {

template <class T>
void size_array(zel_array<T>& array, uint64_t n)
{
  // For n == 0 the argument n - 1 would wrap to the largest uint64_t, so an empty array only gets
  // its used count set.
  if (n > 0) array.allocate(n - 1);
  array.set_used(n);
}

void empty_mesh(zel_mesh<float>* mesh)
{
  zel_mesh_data<float>& d = *mesh->data;
  d.vertices.set_used(0);
  d.vertex_normals.set_used(0);
  d.vertex_colors.set_used(0);
  d.vertex_tex_coords.set_used(0);
  d.faces.set_used(0);
}

// A value of an input, or its first value while the input holds none.
template <class P>
float input_value(const P* p, int i, float fallback)
{
  return p && p->valid && p->value_current ? p->value_current[i] : fallback;
}

// Rotation about a centre: v <- M (v - c) + c + t.
void transform(const float m[16], const float c[3], const float t[3], zel_vector3<float>& v, zel_vector3<float>& n)
{
  // With centre (1, 0, 0), no translation and a quarter turn about Z, the point (2, 0, 0) has
  // offset (1, 0, 0), which turns to (0, 1, 0) and lands on (1, 1, 0).
  const float x = v.x - c[0], y = v.y - c[1], z = v.z - c[2];
  v.x = m[0] * x + m[1] * y + m[2] * z + c[0] + t[0];
  v.y = m[4] * x + m[5] * y + m[6] * z + c[1] + t[1];
  v.z = m[8] * x + m[9] * y + m[10] * z + c[2] + t[2];
  // A normal is a direction: it is turned, but neither the centre nor the translation applies to
  // it.
  const float a = n.x, b = n.y, e = n.z;
  n.x = m[0] * a + m[1] * b + m[2] * e;
  n.y = m[4] * a + m[5] * b + m[6] * e;
  n.z = m[8] * a + m[9] * b + m[10] * e;
}

// True when every influence of every vertex of the core mesh names a bone of the skeleton.
bool influences_within(CalCoreMesh& mesh, int bone_count)
{
  for (int s = 0; s < mesh.getCoreSubmeshCount(); ++s) {
    CalCoreSubmesh* submesh = mesh.getCoreSubmesh(s);
    if (!submesh) return false;
    for (const CalCoreSubmesh::Vertex& v : submesh->getVectorVertex())
      for (const CalCoreSubmesh::Influence& influence : v.vectorInfluence)
        if (influence.boneId < 0 || influence.boneId >= bone_count) return false;
  }
  return true;
}

// Whether the submesh holds a first texture coordinate set for its n vertices. Cal3D reads map 0
// of the selected submesh from the core submesh's sets, with or without a material; the
// renderer's map count counts material maps, and the importer loads no materials.
bool has_coordinates(CalModel& model, int mesh, int submesh, int n)
{
  std::vector<CalMesh*>& meshes = model.getVectorMesh();
  if (mesh < 0 || static_cast<size_t>(mesh) >= meshes.size() || !meshes[mesh]) return false;
  CalSubmesh* selected = meshes[mesh]->getSubmesh(submesh);
  CalCoreSubmesh* core = selected ? selected->getCoreSubmesh() : nullptr;
  if (!core) return false;
  const std::vector<std::vector<CalCoreSubmesh::TextureCoordinate>>& sets = core->getVectorVectorTextureCoordinate();
  // A set shorter than n counts as none, so the caller writes zeros instead of copying n pairs
  // from it.
  return !sets.empty() && sets[0].size() >= static_cast<size_t>(n);
}

}  // namespace

// Writes a row-major rotation matrix for a quaternion of any length above zero. Dividing by the
// squared length n replaces normalising: (0, 0, 2, 2) has n = 8 and s = 0.25, which gives m[0] =
// 0, m[1] = -1 and m[4] = 1, the same quarter turn about Z as the unit quaternion.
void zel_cal3d_quaternion_matrix(const float q[4], float m[16])
{
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float n = x * x + y * y + z * z + w * w;
  // Indices 0, 5, 10 and 15 are the diagonal. The last row and column keep these identity values.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  // Written as a negation so that NaN is caught along with zero; both leave the identity.
  if (!(n > 0)) return;
  const float s = 2.0f / n;
  m[0] = 1 - s * (y * y + z * z);
  m[1] = s * (x * y - w * z);
  m[2] = s * (x * z + w * y);
  m[4] = s * (x * y + w * z);
  m[5] = 1 - s * (x * x + z * z);
  m[6] = s * (y * z - w * x);
  m[8] = s * (x * z - w * y);
  m[9] = s * (y * z + w * x);
  m[10] = 1 - s * (x * x + y * y);
}

// on_delete may have run before: it leaves the model, mesh and box pointers null, and deleting
// null does nothing.
module_mesh_cal3d_import::~module_mesh_cal3d_import() { on_delete(); }

void module_mesh_cal3d_import::module_info(zel_module_info* info)
{
  info->identifier = "mesh;importers;cal3d_importer";
  info->description = "";
  info->component_class = "mesh";
  zel_string in =
      "filename:resource,use_thread:enum?no|yes,transforms:complex{pre_rotation:quaternion,pre_rotation_center:float3,"
      "rotation:quaternion,rotation_center:float3,post_rot_translate:float3}";
  zel_string out = "mesh:mesh,bones_bounding_box:mesh";
  if (!bones_.empty()) {
    in += ",bones:complex{";
    out += ",absolutes:complex{";
    // A bone called arm adds arm:complex{arm_rotation:quaternion,arm_translation:float3} to both
    // specs, with a comma before every group but the first. The suffixes must match the names that
    // the redeclare methods create.
    for (size_t i = 0; i < bones_.size(); ++i) {
      zel_string group = i ? zel_string(",") : zel_string("");
      group += bones_[i].name;
      group += ":complex{";
      group += bones_[i].name;
      group += "_rotation:quaternion,";
      group += bones_[i].name;
      group += "_translation:float3}";
      in += group;
      out += group;
    }
    in += "}";
    out += "}";
  }
  info->in_param_spec = in;
  info->out_param_spec = out;
}

// Prepares the state that the redeclare calls read: the mesh buffers must exist before
// redeclare_out_params publishes front_, and description_name_ must be cleared before
// redeclare_in_params writes it into the filename input. The null tests let a repeated call keep
// the meshes it already has.
void module_mesh_cal3d_import::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  for (int i = 0; i < 2; ++i) {
    if (!skin_[i]) skin_[i] = new zel_mesh<float>;
    skin_[i]->timestamp = std::rand();
  }
  if (!bounding_box_) bounding_box_ = new zel_mesh<float>;
  bounding_box_->timestamp = std::rand();
  front_ = skin_[0];
  loading_done = false;
  description_name_ = zel_string("");
  redeclare_in_params(in);
  redeclare_out_params(out);
  record_.module = this;
}

void module_mesh_cal3d_import::redeclare_in_params(zel_module_param_list& in)
{
  std::lock_guard<std::mutex> lock(data_mutex_);
  filename_ = static_cast<zel_module_param_resource*>(in.create(ZEL_PARAM_RESOURCE, "filename"));
  // The new input starts with the description already loaded, so a notification carrying that same
  // value is no reason to load again.
  filename_->set(description_name_, 0);
  pre_rotation_in_ = static_cast<zel_module_param_quaternion*>(in.create(ZEL_PARAM_QUATERNION, "pre_rotation"));
  const float identity[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) pre_rotation_in_->set(identity[i], i);
  pre_rotation_center_in_ = static_cast<zel_module_param_float3*>(in.create(ZEL_PARAM_FLOAT3, "pre_rotation_center"));
  rotation_in_ = static_cast<zel_module_param_quaternion*>(in.create(ZEL_PARAM_QUATERNION, "rotation"));
  for (int i = 0; i < 4; ++i) rotation_in_->set(identity[i], i);
  rotation_center_in_ = static_cast<zel_module_param_float3*>(in.create(ZEL_PARAM_FLOAT3, "rotation_center"));
  post_rot_translate_in_ = static_cast<zel_module_param_float3*>(in.create(ZEL_PARAM_FLOAT3, "post_rot_translate"));
  use_thread_ = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "use_thread"));
  use_thread_->set(0, 0);
  for (bone_info& b : bones_) {
    zel_string rotation_name = b.name;
    rotation_name += "_rotation";
    zel_string translation_name = b.name;
    translation_name += "_translation";
    b.rotation_in = static_cast<zel_module_param_quaternion*>(in.create(ZEL_PARAM_QUATERNION, rotation_name.zero_add()));
    float q[4] = {0, 0, 0, 1};
    // The rotation input replaces the bone's rotation, so it must start at the current one or the
    // bone would jump. The translation input is an offset that run() adds to the rest position, so
    // it needs no such start value.
    if (b.bone) {
      const CalQuaternion& r = b.bone->getRotation();
      q[0] = r.x, q[1] = r.y, q[2] = r.z, q[3] = r.w;
    }
    for (int i = 0; i < 4; ++i) b.rotation_in->set(q[i], i);
    b.translation_in = static_cast<zel_module_param_float3*>(in.create(ZEL_PARAM_FLOAT3, translation_name.zero_add()));
  }
}

void module_mesh_cal3d_import::redeclare_out_params(zel_module_param_list& out)
{
  std::lock_guard<std::mutex> lock(data_mutex_);
  mesh_out_ = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh"));
  // Publishes the current buffer at once, so the new output has a mesh before the next pass is
  // done. The bone outputs get their values in run().
  mesh_out_->set(front_, 0);
  bounding_box_out_ = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "bones_bounding_box"));
  for (bone_info& b : bones_) {
    zel_string rotation_name = b.name;
    rotation_name += "_rotation";
    zel_string translation_name = b.name;
    translation_name += "_translation";
    b.rotation_out = static_cast<zel_module_param_quaternion*>(out.create(ZEL_PARAM_QUATERNION, rotation_name.zero_add()));
    b.translation_out = static_cast<zel_module_param_float3*>(out.create(ZEL_PARAM_FLOAT3, translation_name.zero_add()));
  }
}

bool module_mesh_cal3d_import::init() { return true; }

// Loads a model when the filename changes. The lock is held for the whole load, so the worker
// cannot skin a model that is being replaced.
void module_mesh_cal3d_import::param_set_notify(const zel_string& name)
{
  std::lock_guard<std::mutex> lock(data_mutex_);
  if (!(name == zel_string("filename")) || !filename_) return;
  const zel_string value = filename_->value_current ? filename_->value_current[0] : zel_string("");
  if (value == description_name_) return;
  // Stored before the attempt, so a description that fails is not tried again until the name
  // changes.
  description_name_ = value;
  try {
    load(value);
  } catch (...) {
    // Out of memory or a throwing Cal3D call: nothing half-built stays.
    release_model();
    // An exception also drops the model that was shown, unlike a refusal inside load(), so its
    // share of the budget goes back. bones_ is now empty, hence the redeclaration of both
    // parameter lists.
    budget_.mesh.vertices.release();
    redeclare_in = redeclare_out = true;
    message = "module||ERROR! The model could not be loaded";
  }
  // Also after a failed attempt, so a state switch never waits for this module.
  loading_done = true;
}

// Frees the model and what depends on it; callers hold data_mutex_. model_ goes first because it
// was built on core_model_, and bones_ is cleared because its records point at bones of the
// deleted model.
void module_mesh_cal3d_import::release_model()
{
  delete model_;
  model_ = nullptr;
  delete core_model_;
  core_model_ = nullptr;
  core_record_ = zel_cal3d::core_model_record();
  bones_.clear();
}

// Reads one XML file into document while the memory it needs is held in budget_.reading. The
// result read does not promise content: text that could not be fetched or is nested too deeply
// leaves the document empty. The caller releases the hold, since the document outlives this call.
module_mesh_cal3d_import::read_result module_mesh_cal3d_import::read_document(const zel_string& path,
                                                                              TiXmlDocument& document)
{
  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  if (!fs || !zelf::is_safe_name(path)) return read_result::missing;
  zelf_handle* file = fs->f_open(path.zero_add(), "r");
  if (!file) return read_result::missing;
  resources.push_back(path);
  // The text is held twice while it is copied, then once beside its document.
  zel_state_budget* budget = engine_info->budget();
  const int64_t size = fs->f_get_size(file);
  // A negative size counts as zero, because the cast alone would turn it into a huge request.
  const uint64_t text_bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  if (!budget_.reading.hold(budget, 2 * text_bytes)) {
    message = budget_.reading.refusal("The state's memory with this model file being read", 2 * text_bytes);
    fs->f_close(file);
    return read_result::refused;
  }
  char* text = fs->f_gets_entire(file);
  fs->f_close(file);
  if (!text) return read_result::read;
  const std::string copy(text);
  std::free(text);
  // TinyXML recurses once per nesting level: deep text would overflow the stack.
  if (!zel_cal3d::xml_nesting_ok(copy)) return read_result::read;
  // The file size is no longer used here: the hold is now the copied text plus the estimate for
  // its parsed tree.
  const uint64_t parsed = copy.size() + zel_cal3d::xml_document_bytes(copy);
  if (!budget_.reading.hold(budget, parsed)) {
    message = budget_.reading.refusal("The state's memory with this model file being read", parsed);
    return read_result::refused;
  }
  document.Parse(copy.c_str());
  return read_result::read;
}

// Reads the description line by line, builds a new core model and makes it current only after all
// budget checks have passed. Runs under the lock taken by param_set_notify, which also handles
// what it throws.
void module_mesh_cal3d_import::load(const zel_string& description)
{
  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  zelf_handle* file = fs && zelf::is_safe_name(description) ? fs->f_open(description.zero_add(), "r") : nullptr;
  if (!file) {
    message = "module||ERROR! Could not open file";
    return;
  }
  zel_avector<zel_string> parts;
  explode(description, zel_string("/"), parts);
  zel_string directory("");
  if (parts.size() > 1) {
    zel_avector<zel_string> folders;
    // Dropping the last part leaves the folder of the description, to which the file names in it
    // are relative: models/cat/cat.txt gives models/cat/, and cat.txt alone gives an empty
    // directory.
    for (uint64_t i = 0; i + 1 < parts.size(); ++i) folders.push_back(parts[i]);
    directory = implode(folders, zel_string("/"));
    directory += "/";
  }

  // The new model is built beside the one shown, which stays when the new one is refused.
  std::unique_ptr<CalCoreModel> core(new CalCoreModel("core"));
  zel_cal3d::core_model_record record;
  std::vector<int> mesh_ids;
  std::map<int, model_size> sizes;
  model_size reading, read_before;  // the mesh being read, and those read before it
  bool refused = false;
  // Every submesh counts with those read before it: all of them are skinned every pass.
  const zel_cal3d::submesh_allowance allow = [&](const zel_cal3d::submesh_request& r) {
    reading.add(r);
    model_size all = reading;
    all.add(read_before);
    refused = !budget_.fits(*this, all.vertices, all.bytes());
    return !refused;
  };
  char line[1024];
  try {
    while (!refused && fs->f_gets(line, sizeof line, file)) {
      size_t n = std::strlen(line);
      // Strips the newline first and then a carriage return, so lines ending in either style give
      // the same value.
      if (n && line[n - 1] == '\n') line[--n] = 0;
      if (n && line[n - 1] == '\r') line[--n] = 0;
      if (!n) continue;
      zel_avector<zel_string> fields;
      explode(zel_string(line), zel_string("="), fields);
      if (fields.size() < 1) continue;
      const zel_string key = fields[0];
      // Only the text between the first and second equals sign is used: mesh=a=b names the file a.
      const zel_string value = fields.size() > 1 ? fields[1] : zel_string("");
      const bool skeleton = key == zel_string("skeleton");
      if (!skeleton && !(key == zel_string("mesh"))) continue;
      if (!zelf::is_safe_name(value)) continue;
      TiXmlDocument document;
      const read_result got = read_document(directory + value, document);
      refused = got == read_result::refused;
      // A missing file skips its line only. A refusal also gets here, and the loop condition then
      // ends the reading.
      if (got != read_result::read) continue;
      if (skeleton) {
        zel_cal3d::loadCoreSkeleton(*core, record, document);
      } else {
        // The allowance adds every submesh of this mesh to reading, so it must start from zero. It
        // joins read_before only if the mesh was loaded, so a failed mesh does not count against
        // later ones.
        reading = model_size();
        const int id = zel_cal3d::loadCoreMesh(*core, record, document, allow);
        if (id != -1) {
          mesh_ids.push_back(id);
          sizes[id] = reading;
          read_before.add(reading);
        }
      }
      // The document is gone with this line.
      budget_.reading.release();
    }
  } catch (...) {
    // Gives back the hold and the file, then lets param_set_notify deal with the exception.
    budget_.reading.release();
    fs->f_close(file);
    throw;
  }
  // Needed besides the release in the loop: a refused document leaves through continue and may
  // still have its first hold.
  budget_.reading.release();
  fs->f_close(file);
  // The message names the limit; the model shown stays.
  if (refused) return;

  // Cal3D indexes the skeleton with influence bone ids unchecked: a mesh naming a bone the
  // skeleton lacks is not attached, and not counted.
  const bool usable = zel_cal3d::has_usable_skeleton(*core, record);
  std::vector<int> attach;
  model_size attached;
  if (usable) {
    const int bone_count = static_cast<int>(core->getCoreSkeleton()->getVectorCoreBone().size());
    for (int id : mesh_ids) {
      CalCoreMesh* mesh = core->getCoreMesh(id);
      if (!mesh || !influences_within(*mesh, bone_count)) continue;
      attach.push_back(id);
      attached.add(sizes[id]);
    }
  }
  // One submesh is shown at a time.
  if (!zel_import_budget::faces_fit(*this, attached.largest_faces)) return;
  // The last point at which the new model can be turned down. Until here the old model is
  // untouched; from the next statement on it is gone.
  if (!zel_mesh_allowed_bytes(*this, budget_.mesh, attached.vertices, attached.bytes())) return;

  release_model();
  // Ownership passes from the unique_ptr to the raw member, which release_model deletes.
  core_model_ = core.release();
  core_record_ = record;

  // Nothing of the old model stays in the buffers, also when the new one has no mesh.
  for (zel_mesh<float>* m : skin_) empty_mesh(m);
  // Each of the two buffers needs its own copy of the new faces and texture coordinates, so both
  // flags are reset.
  static_data_[0] = static_data_[1] = false;
  // A pass of the old model that was not yet published must not go out as one of the new model.
  frames_produced_ = 0;
  // No longer the count last copied, so the next run() copies the inputs and requests a pass.
  last_update_count_ = -1;
  redeclare_in = redeclare_out = true;

  if (!usable) {
    // Cal3D cannot build a model without a skeleton: leave the module empty and say so.
    release_model();
    // The mesh budget was charged for the new model above, and that model has just been released.
    budget_.mesh.vertices.release();
    for (zel_mesh<float>* m : skin_) m->timestamp++;
    if (mesh_out_) mesh_out_->set(front_, 0);
    message = "module||ERROR! The model has no usable skeleton";
    return;
  }

  CalCoreSkeleton* core_skeleton = core_model_->getCoreSkeleton();
  model_ = new CalModel(core_model_);
  for (int id : attach) model_->attachMesh(id);
  model_->update(0);

  CalSkeleton* skeleton = model_->getSkeleton();
  std::vector<CalCoreBone*>& core_bones = core_skeleton->getVectorCoreBone();
  // The index i serves both the core bones and the model's bones, so each record pairs a name with
  // its own bone.
  for (size_t i = 0; i < core_bones.size(); ++i) {
    bone_info b;
    b.bone = skeleton->getBone(static_cast<int>(i));
    b.name = zel_string(core_bones[i]->getName().c_str());
    if (b.bone) {
      const CalVector& t = b.bone->getTranslation();
      // Keeps the position after update(0) as the rest position. run() adds the input offset to it
      // each time, so offsets do not pile up.
      b.rest_x = t.x, b.rest_y = t.y, b.rest_z = t.z;
    }
    bones_.push_back(b);
  }
}

// Makes one frame in front_: skins the submeshes, applies the two rotations and derives a tangent
// for each vertex. The worker thread calls it under data_mutex_; an inline call comes only while
// no worker thread runs.
void module_mesh_cal3d_import::skinning_pass()
{
  if (!model_ || !front_) return;
  const int index = front_index();
  zel_mesh_data<float>& d = *front_->data;
  const bool copy_static = !static_data_[index];

  // run() only sets rotations and translations relative to the parent. This call derives the
  // absolute ones, which the renderer needs and run() later publishes.
  model_->getSkeleton()->calculateState();
  CalRenderer* renderer = model_->getRenderer();
  if (renderer->beginRendering()) {
    for (int j = 0; j < renderer->getMeshCount(); ++j) {
      for (int k = 0; k < renderer->getSubmeshCount(j); ++k) {
        if (!renderer->selectMeshSubmesh(j, k)) continue;
        // The count is converted to an unsigned size, so a negative one must become zero first.
        const int n = std::max(0, renderer->getVertexCount());
        // Each submesh writes the arrays from their start, so the last one selected is what
        // remains after the loops.
        size_array(d.vertices, n);
        size_array(d.vertex_normals, n);
        if (n) {
          renderer->getVertices(&d.vertices[0].x);
          renderer->getNormals(&d.vertex_normals[0].x);
        }
        if (!copy_static) continue;
        // Texture coordinates and faces always come from the submesh the vertices came from.
        size_array(d.vertex_tex_coords, n);
        if (n) {
          if (has_coordinates(*model_, j, k, n)) {
            renderer->getTextureCoordinates(0, &d.vertex_tex_coords[0].s);
          } else {
            // Zeros stand in for missing coordinates. In the tangent loop they make the divisor 0
            // and r infinite, so those faces are skipped.
            std::memset(static_cast<void*>(&d.vertex_tex_coords[0]), 0, n * sizeof(zel_tex_coord2f));
          }
        }
        const int f = std::max(0, renderer->getFaceCount());
        size_array(d.faces, f);
        if (f) renderer->getFaces(reinterpret_cast<CalIndex*>(&d.faces[0]));
      }
    }
    renderer->endRendering();
  }
  // Set only after the loops: if an allocation throws halfway, the flag stays false and the next
  // pass on this buffer copies faces and coordinates again.
  if (copy_static) static_data_[index] = true;

  zel_cal3d_quaternion_matrix(pre_rotation_, pre_rotation_matrix_);
  zel_cal3d_quaternion_matrix(rotation_, rotation_matrix_);
  const float none[3] = {0, 0, 0};
  const uint64_t vertex_count = d.vertices.size();
  for (uint64_t i = 0; i < vertex_count; ++i) {
    zel_vector3<float>& v = d.vertices[i];
    zel_vector3<float>& nv = d.vertex_normals[i];
    // The order matters: the pre-rotation turns about its own centre first, and the main rotation
    // then works on that result. The translation belongs to the second step only, so neither
    // rotation turns it.
    transform(pre_rotation_matrix_, pre_rotation_center_, none, v, nv);
    transform(rotation_matrix_, rotation_center_, post_rot_translate_, v, nv);
  }

  size_array(d.vertex_colors, vertex_count);
  // The colours carry no colour: r, g and b collect a tangent and a the vertex number. They are
  // sums, so they must start from zero in every pass.
  for (uint64_t i = 0; i < vertex_count; ++i) d.vertex_colors[i] = {0, 0, 0, 0};
  const bool have_uv = d.vertex_tex_coords.size() >= vertex_count;
  for (uint64_t i = 0; have_uv && i < d.faces.size(); ++i) {
    const zel_face3 face = d.faces[i];
    // Faces are used as they came from the mesh, so an index past the vertices skips the face
    // instead of reading outside the arrays.
    if (face.a >= vertex_count || face.b >= vertex_count || face.c >= vertex_count) continue;
    const zel_vector3<float>& pa = d.vertices[face.a];
    const zel_vector3<float>& pb = d.vertices[face.b];
    const zel_vector3<float>& pc = d.vertices[face.c];
    const zel_tex_coord2f ta = d.vertex_tex_coords[face.a];
    const zel_tex_coord2f tb = d.vertex_tex_coords[face.b];
    const zel_tex_coord2f tc = d.vertex_tex_coords[face.c];
    const float s1 = tb.s - ta.s, t1 = tb.t - ta.t, s2 = tc.s - ta.s, t2 = tc.t - ta.t;
    // Solves the two edges, written in texture steps, for the direction in which s grows. Corners
    // (0,0,0), (1,0,0), (0,1,0) with coordinates (0,0), (1,0), (0,1) give s1 = 1, t1 = 0, s2 = 0,
    // t2 = 1, so r = 1 and the tangent is (1, 0, 0).
    const float r = 1.0f / (s1 * t2 - s2 * t1);
    // Texture coordinates that span no area give no direction.
    if (!std::isfinite(r)) continue;
    const float x = ((pb.x - pa.x) * t2 - (pc.x - pa.x) * t1) * r;
    const float y = ((pb.y - pa.y) * t2 - (pc.y - pa.y) * t1) * r;
    const float z = ((pb.z - pa.z) * t2 - (pc.z - pa.z) * t1) * r;
    // Added to all three corners, so a vertex shared by several faces ends with the sum of their
    // tangents.
    for (uint32_t m : {face.a, face.b, face.c}) {
      zel_color<float>& c = d.vertex_colors[m];
      c.r += x;
      c.g += y;
      c.b += z;
    }
  }
  for (uint64_t m = 0; m < vertex_count; ++m) {
    zel_color<float>& c = d.vertex_colors[m];
    const zel_vector3<float>& n = d.vertex_normals[m];
    const float dot = n.x * c.r + n.y * c.g + n.z * c.b;
    // Takes out the part of the sum that lies along the normal, which leaves the tangent
    // perpendicular to a normal of unit length.
    const float x = c.r - n.x * dot, y = c.g - n.y * dot, z = c.b - n.z * dot;
    // The added 1 keeps the divisor at 1 or more, so a vertex without a tangent stays at zero.
    // Other results are shorter than unit length: (3, 0, 0) is divided by 3.162 and gives 0.949.
    const double divisor = std::sqrt(static_cast<double>(x * x + y * y + z * z) + 1.0);
    c.r = static_cast<float>(x / divisor);
    c.g = static_cast<float>(y / divisor);
    c.b = static_cast<float>(z / divisor);
    c.a = static_cast<float>(m);
  }
  frames_produced_++;
}

// Runs one pass in the caller's thread, or loops as the body of the worker thread, depending on
// record->threaded. An inline pass lets exceptions through to run(); the thread must catch them,
// since one that leaves a thread function ends the process.
int module_mesh_cal3d_import::worker(worker_record* record)
{
  module_mesh_cal3d_import* self = record->module;
  if (!record->threaded) {
    self->skinning_pass();
    return 0;
  }
  // Linux keeps at most 15 characters of a thread name; this one has 13.
  prctl(PR_SET_NAME, "cal3d::worker", 0, 0, 0);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(self->data_mutex_);
      // The wait gives up the lock, then holds it again for the whole pass. The flag also covers a
      // request made before the wait began and wake-ups without a request.
      self->work_condition_.wait(lock, [self] { return self->work_requested_ != 0; });
      self->work_requested_ = 0;
      try {
        self->skinning_pass();
      } catch (...) {
        // Out of memory mid-pass: this pass is lost, the next one may succeed.
      }
    }
    std::lock_guard<std::mutex> lock(self->stop_mutex_);
    // Looked at only after a pass, which is why stop_worker requests one as well. Clearing the
    // flag lets a later thread start fresh.
    if (self->stop_) {
      self->stop_ = 0;
      return 0;
    }
  }
}

// Ends the worker thread and waits for it. Must not be called with data_mutex_ held: the worker
// needs that mutex to finish, and join() would never return.
void module_mesh_cal3d_import::stop_worker()
{
  if (!thread_running_) return;
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    // Set before the work request below. The other way round, the worker could finish the pass,
    // see no stop, and wait again while join() blocks.
    stop_ = 1;
  }
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    work_requested_ = 1;
    work_condition_.notify_one();
  }
  worker_thread_.join();
  thread_running_ = false;
  record_.threaded = false;
}

// Called for each frame: sees that a pass is made, publishes a finished one and hands over new
// inputs. It follows changes of use_thread by starting or stopping the worker first.
void module_mesh_cal3d_import::run()
{
  if (!model_ || bones_.empty()) {
    loading_done = true;
    return;
  }
  const bool threaded = use_thread_ && use_thread_->valid && use_thread_->value_current && use_thread_->value_current[0] != 0;
  try {
    bool inline_pass = false;
    if (thread_running_) {
      if (!threaded) {
        // Joins the thread before the inline pass, which takes no lock and so must not meet a
        // running worker.
        stop_worker();
        inline_pass = true;
      }
    } else if (threaded) {
      // Must be set before the thread starts, because the worker reads it first to choose between
      // one pass and the loop.
      record_.threaded = true;
      try {
        worker_thread_ = std::thread(worker, &record_);
        thread_running_ = true;
      } catch (const std::system_error&) {
        // No thread to be had: skin inline until one can be made.
        record_.threaded = false;
        inline_pass = true;
      }
    } else {
      inline_pass = true;
    }
    if (inline_pass) {
      record_.threaded = false;
      worker(&record_);
    }
  } catch (...) {
    // Out of memory in an inline pass: publish what the last pass made.
  }

  // Taken only now, since stop_worker and the inline pass above must run without it. If the worker
  // is in the middle of a pass, this waits for its end.
  std::unique_lock<std::mutex> lock(data_mutex_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return;
  }
  // Nonzero when a pass has finished since the last publication; without one, the mesh published
  // earlier stays in place.
  if (frames_produced_ != 0) {
    frames_produced_ = 0;
    model_->getSkeleton()->calculateBoundingBoxes();
    // While a redeclaration is pending, the bone outputs are about to be replaced, so they are not
    // written.
    if (!redeclare_out) {
      for (bone_info& b : bones_) {
        if (!b.bone || !b.rotation_out || !b.translation_out) continue;
        const CalQuaternion& r = b.bone->getRotationAbsolute();
        const CalVector& t = b.bone->getTranslationAbsolute();
        b.rotation_out->set(r.x, 0);
        b.rotation_out->set(r.y, 1);
        b.rotation_out->set(r.z, 2);
        b.rotation_out->set(r.w, 3);
        b.translation_out->set(t.x, 0);
        b.translation_out->set(t.y, 1);
        b.translation_out->set(t.z, 2);
      }
    }
    front_->timestamp++;
    if (mesh_out_) mesh_out_->set(front_, 0);
    // The buffer just published is left alone and the next pass fills the other one. front_ is
    // therefore the buffer being written, until this method publishes it.
    front_ = front_ == skin_[0] ? skin_[1] : skin_[0];
  }
  // Unchanged inputs request nothing, so the worker thread sleeps; inline passes run on every call
  // regardless.
  if (param_updates != last_update_count_) {
    {
      // Records of a new model get their inputs when the engine redeclares them.
      for (bone_info& b : bones_) {
        if (!b.bone || !b.rotation_in || !b.translation_in) continue;
        const CalQuaternion& rest = b.bone->getRotation();
        b.bone->setRotation(CalQuaternion(input_value(b.rotation_in, 0, rest.x), input_value(b.rotation_in, 1, rest.y),
                                          input_value(b.rotation_in, 2, rest.z), input_value(b.rotation_in, 3, rest.w)));
        // The input is an offset: a rest position of (1, 5, 0) with the input (0, 2, 0) gives (1,
        // 7, 0).
        b.bone->setTranslation(CalVector(input_value(b.translation_in, 0, 0.0f) + b.rest_x,
                                         input_value(b.translation_in, 1, 0.0f) + b.rest_y,
                                         input_value(b.translation_in, 2, 0.0f) + b.rest_z));
      }
    }
    const float identity[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
      // Copied into members under the lock, so a pass on the worker thread never reads the
      // parameter objects, which the engine may be changing.
      pre_rotation_[i] = input_value(pre_rotation_in_, i, identity[i]);
      rotation_[i] = input_value(rotation_in_, i, identity[i]);
    }
    for (int i = 0; i < 3; ++i) {
      pre_rotation_center_[i] = input_value(pre_rotation_center_in_, i, 0.0f);
      rotation_center_[i] = input_value(rotation_center_in_, i, 0.0f);
      post_rot_translate_[i] = input_value(post_rot_translate_in_, i, 0.0f);
    }
    last_update_count_ = param_updates;
    // Set under data_mutex_, so the worker sees all the copied values or none. Without a worker
    // the request simply stays set, and the first thread started later takes it up.
    work_requested_ = 1;
    work_condition_.notify_one();
  }
}

// Frees everything the module owns. The worker is stopped before the lock is taken, because it
// needs the same mutex to finish, and before the model and buffers it works on are deleted.
void module_mesh_cal3d_import::on_delete()
{
  stop_worker();
  std::lock_guard<std::mutex> lock(data_mutex_);
  release_model();
  delete skin_[0];
  delete skin_[1];
  delete bounding_box_;
  // The null pointers make a second call, such as the one from the destructor, free nothing twice.
  skin_[0] = skin_[1] = bounding_box_ = front_ = nullptr;
  budget_.release();
}
