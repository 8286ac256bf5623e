/*
 * Loads a binary mesh whenever the file name input changes and publishes it on the mesh output.
 * declare_params creates the parameters and init the mesh, and run does nothing until both exist.
 * run passes zel_zem_read callbacks that fetch bytes, print block sizes and ask the state's budget
 * for room. A read that is refused, has a bad tag or is damaged returns before the publish step.
 */
#include "zel_mesh_import_zem.h"

#include <cstdio>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_text.h"
#include "zel_mesh_import_common.h"
#include "zel_zem_reader.h"
#include "zelfst/zelf.h"

module_mesh_import_zem::~module_mesh_import_zem() { delete mesh_; }

void module_mesh_import_zem::module_info(zel_module_info* info)
{
  info->identifier = "mesh;importers;zem_importer";
  info->description = "ZEM loader";
  info->in_param_spec = "filename:resource";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_import_zem::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = false;
  filename_ = static_cast<zel_module_param_resource*>(in.create(ZEL_PARAM_RESOURCE, "filename"));
  filename_->set(zel_string(""), 0);
  loaded_name_ = zel_string("");
  mesh_out_ = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh"));
}

bool module_mesh_import_zem::init()
{
  if (!mesh_) mesh_ = new zel_mesh<float>;
  return true;
}

// Clearing the pointer keeps the destructor from deleting the mesh twice and lets a later init
// create a new one.
void module_mesh_import_zem::on_delete()
{
  delete mesh_;
  mesh_ = nullptr;
  budget_.release();
}

void module_mesh_import_zem::run()
{
  if (!filename_ || !mesh_) return;
  const zel_string name = filename_->value_current ? filename_->value_current[0] : zel_string("");
  // Every run that has nothing to load, and every attempt that ends, leave the importer loaded.
  loading_done = true;
  // Both names start empty, so a new module loads nothing until a name is set.
  if (name == loaded_name_) return;
  // A name with the wrong suffix is not recorded, so the next run checks it again and repeats the
  // message.
  if (!verify_filesuffix(name, "zem")) {
    message = "module||ERROR in file name suffix! This is not a ZEM mesh file!";
    return;
  }
  message = "module||ok";
  // Recorded before the file is opened, so a failed open or read is not tried again until the name
  // changes.
  loaded_name_ = name;
  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  zelf_handle* file = fs ? fs->f_open(loaded_name_.zero_add(), "r") : nullptr;
  if (!file) {
    message = "module||ERROR! Could not open file";
    return;
  }
  const int64_t size = fs->f_get_size(file);
  static const char* const lines[4] = {"vertex bytes: %ld\n", "normals bytes: %ld\n", "texcoord count: %ld\n",
                                       "face count: %ld\n"};
  // The block number picks the printed line, so the order of lines must match the reader's
  // numbering.
  const zel_zem_result result = zel_zem_read(
      [&](void* destination, uint64_t length) { return fs->f_read(destination, length, file); },
      size > 0 ? static_cast<uint64_t>(size) : 0, *mesh_->data,
      [](int block, uint64_t bytes) {
        std::printf(lines[block], static_cast<long>(bytes));
        std::fflush(stdout);
      },
      budget_.guard(*this));
  // Done before the result is examined, so every outcome below gives back the reading share and
  // closes the file.
  budget_.reading.release();
  fs->f_close(file);
  // The guard said why; the mesh shown stays.
  if (result == zel_zem_result::refused) return;
  if (result == zel_zem_result::bad_tag) {
    message = "module||ERROR reading start tag! This is not a ZEM mesh file!";
    return;
  }
  if (result == zel_zem_result::damaged) {
    message = "module||ERROR reading mesh data! This is not a ZEM mesh file!";
    return;
  }
  // The arrays are the blocks read, and no longer what they held before.
  const zel_mesh_data<float>& d = *mesh_->data;
  // Counts allocated elements, not used ones.
  budget_.mesh.memory.hold(engine_info ? engine_info->budget() : nullptr,
                           d.vertices.allocated * sizeof(zel_vector3<float>) +
                               d.vertex_normals.allocated * sizeof(zel_vector3<float>) +
                               d.vertex_tex_coords.allocated * sizeof(zel_tex_coord2f) +
                               d.faces.allocated * sizeof(zel_face3));
  zel_import_publish(mesh_, mesh_out_, engine_info);
}
