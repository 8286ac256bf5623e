// The Cal3D importer ("mesh;importers;cal3d_importer"): a skeletal model named by a small
// description file (one skeleton, any number of meshes, in Cal3D's XML formats) read through the
// engine's file system. Every bone gets a rotation and a translation input and the matching
// absolute outputs; the skinned mesh is published every pass, moved by five transform inputs and
// carrying per-vertex tangents in its colour array. Passes run inline in run() or on one worker
// thread per module, double buffered.
#ifndef ZEL_PLUGIN_MESH_IMPORTERS_CAL3D_H
#define ZEL_PLUGIN_MESH_IMPORTERS_CAL3D_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "module/zel_mesh.h"
#include "module/zel_module.h"
#include "module/zel_module_param.h"
#include "zel_cal3d_loader.h"
#include "zel_mesh_import_common.h"

class module_mesh_cal3d_import : public zel_module {
 public:
  struct bone_info {
    CalBone* bone = nullptr;
    zel_string name;
    zel_module_param_quaternion* rotation_in = nullptr;
    zel_module_param_float3* translation_in = nullptr;
    zel_module_param_quaternion* rotation_out = nullptr;
    zel_module_param_float3* translation_out = nullptr;
    float rest_x = 0, rest_y = 0, rest_z = 0;
  };

  struct worker_record {
    bool threaded = false;
    module_mesh_cal3d_import* module = nullptr;
  };

  module_mesh_cal3d_import() = default;
  ~module_mesh_cal3d_import() override;

  void param_set_notify(const zel_string& name) override;
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void redeclare_out_params(zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  // The thread body; run() also calls it with the threaded flag clear for one inline pass.
  static int worker(worker_record* record);

  // For tests and benchmarks.
  zel_mesh<float>* skinning_mesh(int i) const { return skin_[i]; }
  CalModel* model() const { return model_; }
  bool worker_running() const { return thread_running_; }

 private:
  void skinning_pass();
  void load(const zel_string& description);
  void release_model();
  void stop_worker();
  // A file of the model into a document, its text and document held in the state's memory
  // while the document lives: missing when it does not open, refused (with a message) when
  // the state cannot hold them.
  enum class read_result { missing, read, refused };
  read_result read_document(const zel_string& path, TiXmlDocument& document);
  int front_index() const { return front_ == skin_[1] ? 1 : 0; }

  zel_module_param_resource* filename_ = nullptr;
  zel_module_param_int* use_thread_ = nullptr;
  zel_module_param_float3* pre_rotation_center_in_ = nullptr;
  zel_module_param_quaternion* pre_rotation_in_ = nullptr;
  zel_module_param_float3* rotation_center_in_ = nullptr;
  zel_module_param_quaternion* rotation_in_ = nullptr;
  zel_module_param_float3* post_rot_translate_in_ = nullptr;
  zel_module_param_mesh* mesh_out_ = nullptr;
  zel_module_param_mesh* bounding_box_out_ = nullptr;

  // What a model takes: the vertices of its submeshes, what Cal3D keeps for them, and the
  // largest submesh, which the two skinning buffers take in turn.
  struct model_size {
    uint64_t vertices = 0, cal3d_bytes = 0, largest_vertices = 0, largest_faces = 0;
    void add(const zel_cal3d::submesh_request& r)
    {
      vertices += r.vertices;
      cal3d_bytes += r.bytes();
      if (r.vertices > largest_vertices) largest_vertices = r.vertices;
      if (r.faces > largest_faces) largest_faces = r.faces;
    }
    void add(const model_size& m)
    {
      vertices += m.vertices;
      cal3d_bytes += m.cal3d_bytes;
      if (m.largest_vertices > largest_vertices) largest_vertices = m.largest_vertices;
      if (m.largest_faces > largest_faces) largest_faces = m.largest_faces;
    }
    uint64_t bytes() const { return cal3d_bytes + 2 * zel_mesh_bytes(largest_vertices, largest_faces); }
  };

  zel_mesh<float>* skin_[2] = {nullptr, nullptr};
  zel_mesh<float>* bounding_box_ = nullptr;
  zel_mesh<float>* front_ = nullptr;
  zel_string description_name_;
  CalCoreModel* core_model_ = nullptr;
  zel_cal3d::core_model_record core_record_;
  CalModel* model_ = nullptr;
  std::vector<bone_info> bones_;

  std::thread worker_thread_;
  std::mutex data_mutex_;
  std::condition_variable work_condition_;
  int frames_produced_ = 0;
  int work_requested_ = 0;
  std::mutex stop_mutex_;
  int last_update_count_ = -1;
  bool thread_running_ = false;
  int stop_ = 0;
  worker_record record_;
  // A buffer whose texture coordinates and faces already belong to the loaded model.
  bool static_data_[2] = {false, false};

  float pre_rotation_[4] = {0, 0, 0, 1};
  float pre_rotation_matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float pre_rotation_center_[3] = {0, 0, 0};
  float rotation_[4] = {0, 0, 0, 1};
  float rotation_matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float rotation_center_[3] = {0, 0, 0};
  float post_rot_translate_[3] = {0, 0, 0};
  zel_import_budget budget_;  // the loaded model's vertices and storage
};

// The rotation matrix (row-major 4 x 4) of a quaternion (x, y, z, w), scaled by 2 / |q|^2 so that
// a non-unit quaternion still rotates; the identity when |q|^2 is not greater than 0.
void zel_cal3d_quaternion_matrix(const float q[4], float m[16]);

#endif
