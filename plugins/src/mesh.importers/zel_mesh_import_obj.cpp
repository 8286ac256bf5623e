#include "zel_mesh_import_obj.h"

#include <cstring>
#include <new>
#include <string>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_log.h"
#include "foundation/zel_text.h"
#include "zel_mesh_import_common.h"
#include "zel_obj_reader.h"
#include "zelfst/zelf.h"

module_mesh_import_obj::~module_mesh_import_obj() { delete mesh_; }

void module_mesh_import_obj::module_info(zel_module_info* info)
{
  info->identifier = "mesh;importers;obj_importer";
  info->in_param_spec = "filename:resource,preserve_uv_coords:enum?NO|YES,center_object:enum?NO|YES";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_import_robj::module_info(zel_module_info* info)
{
  module_mesh_import_obj::module_info(info);
  info->identifier = "mesh;importers;robj_importer";
}

void module_mesh_import_obj::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  loading_done = false;
  filename_ = static_cast<zel_module_param_resource*>(in.create(ZEL_PARAM_RESOURCE, "filename"));
  filename_->set(zel_string(""), 0);
  loaded_name_ = zel_string("");
  preserve_uv_coords_ = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "preserve_uv_coords"));
  preserve_uv_coords_->set(1, 0);
  center_object_ = static_cast<zel_module_param_int*>(in.create(ZEL_PARAM_INT, "center_object"));
  center_object_->set(0, 0);
  mesh_out_ = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh"));
}

bool module_mesh_import_obj::init()
{
  if (!mesh_) mesh_ = new zel_mesh<float>;
  return true;
}

void module_mesh_import_obj::on_delete()
{
  delete mesh_;
  mesh_ = nullptr;
  budget_.release();
}

void module_mesh_import_obj::run()
{
  if (!filename_ || !mesh_) return;
  const zel_string name = filename_->value_current ? filename_->value_current[0] : zel_string("");
  if (name == loaded_name_ && param_updates == 0) {
    // Nothing to load: a state never waits for this importer.
    loading_done = true;
    return;
  }
  param_updates = 0;
  // Every attempt that ends, failed or not, leaves the importer loaded.
  loading_done = true;

  if (!verify_filesuffix(name, robj() ? "robj" : "obj")) {
    filename_->set(loaded_name_, 0);
    message = robj() ? "module||ERROR! This is not a ROBJ mesh file!" : "module||ERROR! This is not a OBJ mesh file!";
    return;
  }
  message = "module||ok";
  loaded_name_ = name;

  zelf* fs = engine_info ? engine_info->filesystem : nullptr;
  zelf_handle* file = fs ? fs->f_open(loaded_name_.zero_add(), "r") : nullptr;
  if (!file) {
    if (robj())
      zel_error_report_at("plugins/src/mesh.importers/module_mesh_import_robj", 94,
                          "virtual void module_mesh_import_robj::run()", "Could not open file");
    else
      zel_error_report_at("plugins/src/mesh.importers/module_mesh_import_obj", 94,
                          "virtual void module_mesh_import_obj::run()", "Could not open file");
    message = "module||ERROR! Could not open file";
    return;
  }

  // Lines as the file system hands them: a line longer than the buffer arrives in pieces.
  std::string buffer(65535, '\0');
  zel_obj_line_source lines = [&](std::string& line) {
    if (!fs->f_gets(&buffer[0], buffer.size(), file)) return false;
    line.assign(buffer.c_str());
    return true;
  };
  zel_obj_options options;
  options.per_corner = preserve_uv_coords_->value_current && preserve_uv_coords_->value_current[0] == 1;
  options.robj = robj();
  options.center = center_object_->value_current && center_object_->value_current[0] == 1;
  // A file beyond the limits stops being read where it passes one; the mesh shown stays.
  bool read = false;
  try {
    read = zel_obj_read(lines, options, *mesh_->data, budget_.guard(*this));
  } catch (const std::bad_alloc&) {
    // The process has no memory for it, within the state's budget or not: refused like a file
    // beyond a limit, and the mesh, which may have been emptied, shown again.
    message = "module||ERROR! The mesh could not be loaded";
    budget_.mesh.vertices.hold(engine_info ? engine_info->budget() : nullptr, mesh_->data->vertices.used);
    read = true;
  }
  budget_.reading.release();
  fs->f_close(file);
  if (read) zel_import_publish(mesh_, mesh_out_, engine_info);
}
