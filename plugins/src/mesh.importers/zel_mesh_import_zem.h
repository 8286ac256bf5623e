// The zem importer ("mesh;importers;zem_importer"): a binary mesh of four raw arrays, loaded when
// the file name changes, through the engine's file system, into one mesh it owns and publishes.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_ZEM_H
#define ZEL_PLUGIN_MESH_IMPORTERS_ZEM_H

#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_mesh_import_common.h"

class module_mesh_import_zem : public zel_module {
 public:
  module_mesh_import_zem() = default;
  ~module_mesh_import_zem() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  zel_mesh<float>* owned_mesh() const { return mesh_; }

 private:
  zel_module_param_resource* filename_ = nullptr;
  zel_module_param_mesh* mesh_out_ = nullptr;
  zel_mesh<float>* mesh_ = nullptr;
  zel_string loaded_name_;
  zel_import_budget budget_;
};

#endif
