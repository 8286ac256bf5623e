// The importers in a real engine: a state script loads spider.obj from the data folder and from a
// state package with identical meshes, states naming a missing file or none finish loading, and
// states naming a file outside the data folder or a FIFO open nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/zel_engine.h"
#include "data_folder_names.h"
#include "library_engine_rig.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);

namespace {

const zel_module_library library = {"mesh.importers", zel_module_mesh_importers_cm, zel_module_mesh_importers_dm,
                                    zel_module_mesh_importers_nm};

// The user's data folder (under the test's own HOME), made when it is not there yet.
std::string data_path()
{
  const std::string data = zel_test::library_engine_rig::str(zel_data_path::instance.data_path);
  if (!data.empty()) {
    EXPECT_EQ(std::system(("mkdir -p '" + data + "meshes' '" + data + "states'").c_str()), 0);
  }
  return data;
}

void copy(const std::string& from, const std::string& to)
{
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// Loads a state and renders frames until it has loaded (bounded); false when it never does.
bool load(zel_test::library_engine_rig& rig, const std::string& state)
{
  if (rig.engine->load_state(zel_string(state.c_str()), nullptr) > 0) return false;
  for (int i = 0; i < 200; ++i) {
    rig.run({});
    rig.frame();
    if (rig.engine->get_modules_left_to_load() == 0 && rig.engine->get_commands_internal_count()) return true;
  }
  return false;
}

zel_mesh<float>* mesh_of(zel_test::library_engine_rig& rig, const std::string& component)
{
  zel_module_param_abs* p = rig.out_param(component, "mesh");
  if (!p || p->type != ZEL_PARAM_MESH) return nullptr;
  auto* m = static_cast<zel_module_param_mesh*>(p);
  return m->valid && m->value_current ? m->value_current[0] : nullptr;
}

std::string arrays(const zel_mesh<float>* m)
{
  const zel_mesh_data<float>& d = *m->data;
  std::string s;
  s.append(reinterpret_cast<const char*>(d.vertices.elements), d.vertices.used * 12);
  s.append(reinterpret_cast<const char*>(d.vertex_normals.elements), d.vertex_normals.used * 12);
  s.append(reinterpret_cast<const char*>(d.vertex_tex_coords.elements), d.vertex_tex_coords.used * 8);
  s.append(reinterpret_cast<const char*>(d.faces.elements), d.faces.used * 12);
  return s;
}

const char* script =
    "component_create mesh;importers;obj_importer spider 1 0\n"
    "param_set spider filename meshes/spider.obj\n"
    "component_create test;mesh_probe probe 2 0\n"
    "param_connect probe mesh spider mesh\n";

TEST(MeshImportersEngine, SpiderFromTheDataFolderAndFromAPackage)
{
  const std::string data = data_path();
  ASSERT_FALSE(data.empty());
  copy("/usr/share/assimp/models/OBJ/spider.obj", data + "meshes/spider.obj");
  std::ofstream(data + "states/spider.state") << script;
  {
    zelf archive;
    archive.archive_create((data + "states/spider.zel").c_str());
    ASSERT_EQ(archive.archive_add_file(zel_string("_states/_default"), nullptr, 0,
                                       zel_string((data + "states/spider.state").c_str())),
              0);
    ASSERT_EQ(archive.archive_add_file(zel_string("meshes/spider.obj"), nullptr, 0,
                                       zel_string((data + "meshes/spider.obj").c_str())),
              0);
    archive.archive_close();
  }

  std::string from_folder, from_package;
  {
    zel_test::library_engine_rig rig(library);
    ASSERT_TRUE(load(rig, data + "states/spider.state"));
    zel_mesh<float>* m = mesh_of(rig, "spider");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data->faces.used, 1368u);
    from_folder = arrays(m);
  }
  {
    zel_test::library_engine_rig rig(library);
    ASSERT_TRUE(load(rig, data + "states/spider.zel"));
    zel_mesh<float>* m = mesh_of(rig, "spider");
    ASSERT_NE(m, nullptr);
    from_package = arrays(m);
  }
  EXPECT_EQ(from_folder.size(), from_package.size());
  EXPECT_TRUE(from_folder == from_package);
}

TEST(MeshImportersEngine, StatesNamingAMissingFileOrNoneFinishLoading)
{
  const std::string data = data_path();
  const char* states[] = {
      "component_create mesh;importers;obj_importer a 1 0\nparam_set a filename meshes/none.obj\n",
      "component_create mesh;importers;robj_importer a 1 0\n",
      "component_create mesh;importers;zem_importer a 1 0\n",
      "component_create mesh;importers;zem_importer a 1 0\nparam_set a filename gone.zem\n",
      "component_create mesh;importers;obj_importer a 1 0\nparam_set a filename picture.png\n",
  };
  for (const char* s : states) {
    SCOPED_TRACE(s);
    std::ofstream(data + "states/x.state") << s << "component_create test;mesh_probe probe 2 0\nparam_connect probe mesh a mesh\n";
    zel_test::library_engine_rig rig(library);
    EXPECT_TRUE(load(rig, data + "states/x.state"));
  }
}

// One triangle as each importer reads it.
std::string triangle_file(const std::string& suffix)
{
  if (suffix != "zem") return "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  auto block = [](const std::string& bytes) {
    std::string length;
    for (int i = 0; i < 8; ++i) length.push_back(static_cast<char>((bytes.size() >> (8 * i)) & 0xff));
    return length + bytes;
  };
  const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint32_t faces[3] = {0, 1, 2};  // little-endian, as the machine is
  return std::string("zem\0", 4) + block(std::string(reinterpret_cast<const char*>(vertices), sizeof vertices)) +
         block("") + block("") + block(std::string(reinterpret_cast<const char*>(faces), sizeof faces));
}

// A plain state may read only files inside its data folder, and only regular files: a real mesh
// named from outside ("../", an absolute name, even one that points into the folder) is not
// opened and the importer reports its own failure, a FIFO is refused at once (a blocking open
// would hold the state's load until the test's time limit), and the same file named inside loads.
TEST(MeshImportersEngine, OnlyRegularFilesInsideTheDataFolderAreOpened)
{
  const std::string data = data_path();
  ASSERT_FALSE(data.empty());
  const std::string outside = std::string(getenv("HOME")) + "/outside/";
  ASSERT_EQ(std::system(("mkdir -p '" + outside + "'").c_str()), 0);

  struct importer {
    const char* identifier;
    const char* suffix;
  } importers[] = {{"mesh;importers;obj_importer", "obj"},
                   {"mesh;importers;robj_importer", "robj"},
                   {"mesh;importers;zem_importer", "zem"}};
  for (const importer& im : importers) {
    const std::string file = std::string("tri.") + im.suffix;
    std::ofstream(data + "meshes/" + file, std::ios::binary) << triangle_file(im.suffix);
    std::ofstream(outside + file, std::ios::binary) << triangle_file(im.suffix);
    const std::vector<zel_test::state_file_name> rows =
        zel_test::data_folder_names(data, "meshes", file, outside, file, im.suffix);
    ASSERT_FALSE(rows.empty());
    for (const zel_test::state_file_name& r : rows) {
      SCOPED_TRACE(std::string(im.identifier) + " " + r.name);
      std::ofstream(data + "states/reads.state")
          << "component_create " << im.identifier << " a 1 0\nparam_set a filename " << r.name
          << "\ncomponent_create test;mesh_probe probe 2 0\nparam_connect probe mesh a mesh\n";
      zel_test::library_engine_rig rig(library);
      testing::internal::CaptureStdout();
      const bool loaded = load(rig, data + "states/reads.state");
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(loaded);
      zel_mesh<float>* m = mesh_of(rig, "a");
      const std::string message = zel_test::library_engine_rig::str(rig.engine->get_module_by_name(zel_string("a"))->message);
      if (r.read) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->data->faces.used, 1u);
        EXPECT_EQ(message, "module||ok");
      } else {
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(message, "module||ERROR! Could not open file");
      }
    }
  }
}

}  // namespace
