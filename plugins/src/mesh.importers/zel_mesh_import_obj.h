// The Wavefront OBJ importer ("mesh;importers;obj_importer") and the robj importer
// ("mesh;importers;robj_importer"), which also reads a second texture set from "vt2" lines. Both
// load when the file name or another input changed, through the engine's file system, and publish
// one mesh they own.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_OBJ_H
#define ZEL_PLUGIN_MESH_IMPORTERS_OBJ_H

#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_mesh_import_common.h"

class module_mesh_import_obj : public zel_module {
 public:
  module_mesh_import_obj() = default;
  ~module_mesh_import_obj() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  zel_mesh<float>* owned_mesh() const { return mesh_; }

 protected:
  // What tells the two importers apart.
  virtual bool robj() const { return false; }

 private:
  zel_module_param_resource* filename_ = nullptr;
  zel_module_param_int* preserve_uv_coords_ = nullptr;
  zel_module_param_int* center_object_ = nullptr;
  zel_module_param_mesh* mesh_out_ = nullptr;
  zel_mesh<float>* mesh_ = nullptr;
  zel_string loaded_name_;
  zel_import_budget budget_;
};

class module_mesh_import_robj : public module_mesh_import_obj {
 public:
  void module_info(zel_module_info* info) override;

 protected:
  bool robj() const override { return true; }
};

#endif
