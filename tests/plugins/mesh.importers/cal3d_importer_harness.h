// One Cal3D importer driven as the engine drives it: its own file system over the fixture folder,
// its parameter lists rebuilt whenever it asks to be redeclared, inputs set with the update count
// raised as the input channels do.
#ifndef ZEL_TESTS_CAL3D_IMPORTER_HARNESS_H
#define ZEL_TESTS_CAL3D_IMPORTER_HARNESS_H

#include <memory>
#include <string>
#include <vector>

#include "cal3d_fixtures.h"
#include "core/zel_module_engine_info.h"
#include "module/zel_module_param.h"
#include "zel_mesh_import_cal3d.h"
#include "zelfst/zelf.h"

namespace cal3d_harness {

// The characters of an empty zel_string may be null, which std::string must not be given, so a
// literal takes their place. The length comes from size(), not from a terminator.
inline std::string str(const zel_string& s) { return std::string(s.chars.elements ? s.chars.elements : "", s.size()); }

// The fixture folder, written once per program and removed at its end.
inline const std::string& folder()
{
  // The lambda runs on the first call only, and later calls return the same path. mkdtemp rewrites
  // the X characters in place, so the pattern has to be a writable array. If it fails the path
  // stays empty and no fixtures are written.
  static const std::string dir = [] {
    char pattern[] = "/tmp/zel-cal3d-import-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string d = made ? made : "";
    if (!d.empty()) cal3d_fixtures::write_all(d);
    return d;
  }();
  return dir;
}

class folder_cleanup : public ::testing::Environment {
 public:
  void TearDown() override
  {
    // The check keeps remove_all away from an empty path. If no test has asked for the folder yet,
    // this call creates it first and then removes it.
    if (!folder().empty()) std::filesystem::remove_all(folder());
  }
};

// Members are destroyed in reverse order, so the file system and the engine info, declared first,
// outlive the module that points to them. The destructor calls on_delete while both parameter
// lists still exist.
struct importer {
  zelf fs;
  zel_module_engine_info info;
  module_mesh_cal3d_import module;
  std::unique_ptr<zel_module_param_list> in{new zel_module_param_list}, out{new zel_module_param_list};

  importer()
  {
    // File names are resolved against this base, hence the closing slash. The module gets its
    // engine info before it declares parameters or starts.
    fs.set_base_path(zel_string((folder() + "/").c_str()));
    info.filesystem = &fs;
    module.engine_info = &info;
    module.declare_params(*in, *out);
    module.init();
  }
  ~importer() { module.on_delete(); }

  zel_module_param_abs* find(zel_module_param_list& list, const std::string& name)
  {
    for (uint64_t i = 0; i < list.params.size(); ++i)
      if (str(list.params[i]->name) == name) return list.params[i];
    return nullptr;
  }
  std::vector<std::string> names(zel_module_param_list& list)
  {
    std::vector<std::string> n;
    for (uint64_t i = 0; i < list.params.size(); ++i) n.push_back(str(list.params[i]->name));
    return n;
  }
  // A requested rebuild replaces the whole list, so a pointer obtained from find before this call
  // must not be used after it. Each flag is cleared by hand once its list is filled.
  void redeclare()
  {
    if (module.redeclare_in) {
      in.reset(new zel_module_param_list);
      module.redeclare_in_params(*in);
      module.redeclare_in = false;
    }
    if (module.redeclare_out) {
      out.reset(new zel_module_param_list);
      module.redeclare_out_params(*out);
      module.redeclare_out = false;
    }
  }
  // The value has to be in place before the notification, because param_set_notify is what reads
  // the model, without waiting for a run. The lists are rebuilt last, when the bones are known.
  void load(const std::string& name)
  {
    static_cast<zel_module_param_resource*>(find(*in, "filename"))->set(zel_string(name.c_str()), 0);
    module.param_updates++;
    module.param_set_notify(zel_string("filename"));
    redeclare();
  }
  // Writes one component per value, so {0.5, -1, 0.25} fills indices 0 to 2 of a float3. Only
  // quaternion and float3 inputs are written, and no notification is sent: the raised count is the
  // only signal.
  void set(const std::string& name, std::vector<float> values)
  {
    zel_module_param_abs* p = find(*in, name);
    ASSERT_NE(p, nullptr) << name;
    for (size_t i = 0; i < values.size(); ++i) {
      if (p->type == ZEL_PARAM_QUATERNION) static_cast<zel_module_param_quaternion*>(p)->set(values[i], (int)i);
      if (p->type == ZEL_PARAM_FLOAT3) static_cast<zel_module_param_float3*>(p)->set(values[i], (int)i);
    }
    module.param_updates++;
  }
  void set_thread(int yes)
  {
    static_cast<zel_module_param_int*>(find(*in, "use_thread"))->set(yes, 0);
    module.param_updates++;
  }
  // An empty result means the parameter is missing or has no current value, which tests can tell
  // apart from a value of zeros.
  std::vector<float> values(zel_module_param_list& list, const std::string& name)
  {
    zel_module_param_abs* p = find(list, name);
    std::vector<float> v;
    if (!p) return v;
    if (p->type == ZEL_PARAM_QUATERNION) {
      auto* q = static_cast<zel_module_param_quaternion*>(p);
      if (q->value_current) v.assign(q->value_current, q->value_current + 4);
    }
    if (p->type == ZEL_PARAM_FLOAT3) {
      auto* q = static_cast<zel_module_param_float3*>(p);
      if (q->value_current) v.assign(q->value_current, q->value_current + 3);
    }
    return v;
  }
  // Ask again after each run instead of keeping the pointer, since the module has two skinning
  // meshes and the output may change between them. Null means there is no valid mesh output.
  zel_mesh<float>* published()
  {
    auto* m = static_cast<zel_module_param_mesh*>(find(*out, "mesh"));
    return m && m->valid && m->value_current ? m->value_current[0] : nullptr;
  }
  std::string message() { return str(module.message); }
  void run() { module.run(); }
};

}  // namespace cal3d_harness

#endif
