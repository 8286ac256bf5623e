// The mesh importers driven as their components drive them, reading through a file system based
// on a test folder: OBJ and robj texts in both layouts, real OBJ models against a numpy model of
// their own lines, zem files written by Python's struct, and the failure paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/zel_module_engine_info.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "module/zel_mesh.h"
#include "module_driver.h"
#include "zel_mesh_import_obj.h"
#include "zel_mesh_import_zem.h"
#include "zel_obj_reader.h"
#include "zel_module_test_support.h"
#include "zelfst/zelf.h"

// Drives the importers without an engine. The importer struct below gives a module its own file
// system on a folder under the home directory; a test writes a file there, sets its name as the
// input, runs the module once and checks the message, the loading flag and the mesh arrays. A
// refused file must leave the earlier mesh in place, so many checks depend on what the same
// importer loaded before. The last test goes below the modules and feeds the OBJ reader line by
// line, to see where it stops.
ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);

namespace {

const std::string assimp_obj = "/usr/share/assimp/models/OBJ/";

std::string home() { return std::getenv("HOME") ? std::getenv("HOME") : "/tmp"; }

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before an importer opens it. Binary mode keeps the "\r\n" of the CRLF row as written.
void write_file(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// One importer with its own file system, based on a folder of the test's.
struct importer {
  // Members are destroyed in reverse order, so the driver goes first, while the info its module
  // points to and the file system that info points to still exist. Keep the driver last.
  std::string folder;
  zelf fs;
  zel_module_engine_info info;
  std::unique_ptr<module_driver> driver;

  // The index picks the component from the library's table: 1 is OBJ, 2 zem, 3 robj. The file
  // system is put into the info, and the info into the module, before init, so init and later runs
  // find both.
  explicit importer(uint64_t index) : folder(home() + "/meshes")
  {
    // The result is ignored because the folder usually exists already. Importers made one after
    // another share it, so files written earlier stay readable, which some rows of the limits test
    // need.
    mkdir(folder.c_str(), 0755);
    fs.set_base_path(zel_string((folder + "/").c_str()));
    info.filesystem = &fs;
    driver.reset(new module_driver(zel_module_mesh_importers_cm, zel_module_mesh_importers_dm, index));
    driver->module->engine_info = &info;
    driver->module->init();
  }
  // Runs before any member is destroyed, so the module can still reach its engine info and file
  // system in on_delete.
  ~importer() { driver->module->on_delete(); }

  void set_name(const std::string& name)
  {
    // The value is set directly on the input, with no engine to notice the change, so the module's
    // update count is raised by hand afterwards. The new name takes effect only at the next run.
    driver->in_as<ZEL_PARAM_RESOURCE>("filename")->set(zel_string(name.c_str()), 0);
    driver->module->param_updates++;
  }
  void set(const std::string& param, int value)
  {
    driver->in_as<ZEL_PARAM_INT>(param)->set(value, 0);
    driver->module->param_updates++;
  }
  // Reads the input back rather than remembering what was set, because the importer itself puts
  // the old name back after refusing a suffix.
  std::string name() { return zel_test::str(driver->in_as<ZEL_PARAM_RESOURCE>("filename")->value_current[0]); }
  std::string message() { return zel_test::str(driver->module->message); }
  // Gives null while the output is not valid or holds no value, as before the first successful
  // load.
  zel_mesh<float>* published()
  {
    auto* out = driver->out_as<ZEL_PARAM_MESH>("mesh");
    return out->valid && out->value_current ? out->value_current[0] : nullptr;
  }
  // Dereferences the published mesh unchecked, so a test must have seen published() give a mesh
  // first.
  zel_mesh_data<float>& data() { return *published()->data; }
  void run() { driver->module->run(); }
};

// Flattens to plain numbers so that a whole array compares with a literal list in one check: two
// vertices become six floats, x, y, z of the first and then of the second. Only the used entries
// count.
std::vector<float> flat(const zel_array<zel_vector3<float>>& a)
{
  std::vector<float> v;
  for (uint64_t i = 0; i < a.used; ++i) v.insert(v.end(), {a.elements[i].x, a.elements[i].y, a.elements[i].z});
  return v;
}
std::vector<float> flat(const zel_array<zel_tex_coord2f>& a)
{
  std::vector<float> v;
  for (uint64_t i = 0; i < a.used; ++i) v.insert(v.end(), {a.elements[i].s, a.elements[i].t});
  return v;
}
std::vector<uint32_t> flat(const zel_array<zel_face3>& a)
{
  std::vector<uint32_t> v;
  for (uint64_t i = 0; i < a.used; ++i) v.insert(v.end(), {a.elements[i].a, a.elements[i].b, a.elements[i].c});
  return v;
}

// Every face index below the vertex count; the texture and normal arrays empty or as the layout asks.
void expect_well_formed(const zel_mesh_data<float>& m, int pairs_per_vertex = 1)
{
  // An index equal to the vertex count is already one past the end, hence strictly less.
  for (uint64_t f = 0; f < m.faces.used; ++f) {
    EXPECT_LT(m.faces.elements[f].a, m.vertices.used);
    EXPECT_LT(m.faces.elements[f].b, m.vertices.used);
    EXPECT_LT(m.faces.elements[f].c, m.vertices.used);
  }
  // An empty array is accepted, since a file may have no texture coordinates. With two pairs per
  // vertex, as robj gives when normals are present, three vertices need six pairs.
  if (m.vertex_tex_coords.used) {
    EXPECT_EQ(m.vertex_tex_coords.used, m.vertices.used * pairs_per_vertex);
  }
  if (m.vertex_normals.used) {
    EXPECT_EQ(m.vertex_normals.used, m.vertices.used);
  }
}

TEST(MeshImporters, LibraryTable)
{
  // Four components have indices 0 to 3, so index 4 is the first one outside and must give null.
  // Deleting a null module must simply return.
  EXPECT_EQ(zel_module_mesh_importers_nm(nullptr), 4u);
  EXPECT_EQ(zel_module_mesh_importers_cm(4, nullptr), nullptr);
  zel_module_mesh_importers_dm(nullptr, 1);
  struct row {
    uint64_t index;
    const char* identifier;
    const char* description;
    const char* in_spec;
    const char* out_spec;
  } rows[] = {
      {0, "mesh;importers;cal3d_importer", "",
       "filename:resource,use_thread:enum?no|yes,transforms:complex{pre_rotation:quaternion,pre_rotation_center:float3,"
       "rotation:quaternion,rotation_center:float3,post_rot_translate:float3}",
       "mesh:mesh,bones_bounding_box:mesh"},
      {1, "mesh;importers;obj_importer", "", "filename:resource,preserve_uv_coords:enum?NO|YES,center_object:enum?NO|YES",
       "mesh:mesh"},
      {2, "mesh;importers;zem_importer", "ZEM loader", "filename:resource", "mesh:mesh"},
      {3, "mesh;importers;robj_importer", "", "filename:resource,preserve_uv_coords:enum?NO|YES,center_object:enum?NO|YES",
       "mesh:mesh"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.identifier);
    zel_module* m = zel_module_mesh_importers_cm(r.index, nullptr);
    ASSERT_NE(m, nullptr);
    zel_module_info info;
    m->module_info(&info);
    // State scripts name a component by this identifier and its inputs by the names in the spec,
    // so a changed string here would break states that use it.
    EXPECT_EQ(zel_test::str(info.identifier), r.identifier);
    EXPECT_EQ(zel_test::str(info.description), r.description);
    EXPECT_EQ(zel_test::str(info.in_param_spec), r.in_spec);
    EXPECT_EQ(zel_test::str(info.out_param_spec), r.out_spec);
    EXPECT_EQ(zel_test::str(info.component_class), "mesh");
    EXPECT_TRUE(m->can_run());
    // The module goes back to the library with the index it was made with, as the delete function
    // is told which component it gets.
    zel_module_mesh_importers_dm(m, r.index);
  }
}

// Small texts through both importers and both layouts: (text, importer, per corner) -> arrays.
TEST(MeshImporters, TextTable)
{
  // Three positions that most rows share. File indices start at 1 and the mesh's at 0, so in the
  // shared layout "f 1 2 3" becomes 2, 1, 0: one less each, last corner first.
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct row {
    const char* what;
    std::string text;
    uint64_t importer;  // 1 obj, 3 robj
    // Goes into preserve_uv_coords. With 1 each face gets three vertices of its own, stored last
    // corner first: "f 1 2 3" stores positions 3, 2, 1 and the face 2, 1, 0, which leads back to
    // the file's order. A second face continues at 5, 4, 3.
    int per_corner;
    // Flattened as by flat(): three numbers a vertex, three a normal, two a texture pair. In the
    // row with "2/5/9" and "3", corners 3 and 2 come first and read zeros, and corner 1 comes last
    // with its real values.
    std::vector<float> vertices, normals, tex;
    std::vector<uint32_t> faces;
  } rows[] = {
      {"shared: file order, reversed face", tri + "f 1 2 3\n", 1, 0, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {2, 1, 0}},
      {"per corner: corners reversed, face in file order", tri + "f 1 2 3\n", 1, 1, {0, 1, 0, 1, 0, 0, 0, 0, 0}, {}, {}, {2, 1, 0}},
      {"a quad gives corners 1, 2, 3", tri + "v 1 1 0\nf 1 2 3 4\n", 1, 0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {}, {2, 1, 0}},
      {"v//n corners give normals only", tri + "vn 0 0 1\nvn 0 1 0\nf 1//1 2//2 3//1\n", 1, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0, 1}, {}, {2, 1, 0}},
      {"v/t corners give texture pairs only", tri + "vt 0.5 0.25\nvt 1 1 9\nf 1/1 2/2 3/1\n", 1, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0}, {}, {0.5f, 0.25f, 1, 1, 0.5f, 0.25f}, {2, 1, 0}},
      {"a double blank reads x as 0", "v  7 8\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, 0, {0, 7, 8, 1, 0, 0, 0, 1, 0}, {}, {}, {2, 1, 0}},
      {"CRLF like LF", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", 1, 0, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {2, 1, 0}},
      {"robj with normals: two pairs a vertex", tri + "vt 0.5 0.5\nvt2 0.25 0.75\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", 3, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1},
       {0.5f, 0.5f, 0.25f, 0.75f, 0.5f, 0.5f, 0.25f, 0.75f, 0.5f, 0.5f, 0.25f, 0.75f}, {2, 1, 0}},
      {"robj without normals: one pair a vertex", tri + "vt 0.5 0.5\nvt2 0.25 0.75\nf 1/1 2/1 3/1\n", 3, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0}, {}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {2, 1, 0}},
      {"shared: indices outside the vertices drop their faces", tri + "f 1 2 4\nf 0 1 2\nf -1 1 2\nf 3 2 1\n", 1, 0,
       {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 2}},
      {"per corner: a position not yet read drops the face", "v 0 0 0\nf 1 2 1\nv 1 0 0\nf 1 2 2\n", 1, 1,
       {1, 0, 0, 1, 0, 0, 0, 0, 0}, {}, {}, {2, 1, 0}},
      {"per corner: outside texture and normal lists read zeros", tri + "vt 1 1\nvn 1 0 0\nf 1/1/1 2/5/9 3\n", 1, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 1}, {2, 1, 0}},
      {"per corner: a face without parts still gets zero entries", tri + "vt 1 1\nf 1/1 2/1 3/1\nf 1 2 3\n", 1, 1,
       {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}, {}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, {2, 1, 0, 5, 4, 3}},
      {"an empty file", "", 1, 1, {}, {}, {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new importer for each row, so no mesh, name or message carries over, though the file on
    // disk is overwritten under the same name.
    importer im(r.importer);
    const char* file = r.importer == 3 ? "t.robj" : "t.obj";
    write_file(im.folder + "/" + file, r.text);
    im.set("preserve_uv_coords", r.per_corner);
    im.set_name(file);
    im.run();
    // Dropped faces are not an error, and neither is the empty file: it loads, and publishes a
    // mesh whose arrays are all empty.
    EXPECT_EQ(im.message(), "module||ok");
    EXPECT_TRUE(im.driver->module->loading_done);
    ASSERT_NE(im.published(), nullptr);
    const zel_mesh_data<float>& m = im.data();
    EXPECT_EQ(flat(m.vertices), r.vertices);
    EXPECT_EQ(flat(m.vertex_normals), r.normals);
    EXPECT_EQ(flat(m.vertex_tex_coords), r.tex);
    EXPECT_EQ(flat(m.faces), r.faces);
    // The two pairs a vertex appear only for a robj text that also has normals; without them the
    // layout is that of OBJ.
    expect_well_formed(m, r.importer == 3 && !r.normals.empty() ? 2 : 1);
  }
}

TEST(MeshImporters, NamesMessagesAndReloads)
{
  importer im(1);
  // The upper-case suffix is deliberate: the check must ignore case, while the name is kept as
  // given.
  write_file(im.folder + "/a.OBJ", "v 2 4 6\nv 4 8 10\nv 0 0 0\nf 1 2 3\n");
  // A fresh importer with an empty name: refused, and the state does not wait for it.
  im.run();
  EXPECT_EQ(im.message(), "module||ERROR! This is not a OBJ mesh file!");
  EXPECT_TRUE(im.driver->module->loading_done);
  EXPECT_EQ(im.published(), nullptr);

  im.set_name("a.OBJ");
  im.run();
  EXPECT_EQ(im.message(), "module||ok");
  ASSERT_NE(im.published(), nullptr);
  EXPECT_EQ(im.data().vertices.used, 3u);
  const int64_t first = im.published()->timestamp;

  // Only the end of the name counts, so ".obj" in the middle is refused.
  im.set_name("a.obj.bak");
  im.run();
  EXPECT_EQ(im.message(), "module||ERROR! This is not a OBJ mesh file!");
  EXPECT_EQ(im.name(), "a.OBJ") << "the name goes back to the last loaded one";

  // Reloads: never doubled, centred and back, each with a new timestamp (the clock stands still).
  im.set("center_object", 1);
  // The bounds are 0 to 4, 0 to 8 and 0 to 10, so their middle (2, 4, 5) is subtracted: (4, 8, 10)
  // becomes (2, 4, 5) and (2, 4, 6) becomes (0, 0, 1). The mean of the points would have z 16/3
  // instead, so this tells the two apart.
  im.run();
  // A reload that appended to the old arrays would give 6 here.
  EXPECT_EQ(im.data().vertices.used, 3u);
  // Per corner (the default): the face's corners reversed, then centred.
  EXPECT_EQ(flat(im.data().vertices), (std::vector<float>{-2, -4, -5, 2, 4, 5, 0, 0, 1}));
  EXPECT_NE(im.published()->timestamp, first);
  const int64_t second = im.published()->timestamp;
  im.set("center_object", 0);
  im.run();
  // The file's own values come back exactly, so centring leaves nothing behind in the next load.
  EXPECT_EQ(flat(im.data().vertices), (std::vector<float>{0, 0, 0, 4, 8, 10, 2, 4, 6}));
  EXPECT_NE(im.published()->timestamp, second);
  // With no pending update the run must leave the mesh as it is.
  im.driver->module->param_updates = 0;
  im.run();
  EXPECT_EQ(im.data().faces.used, 1u);

  // A file that does not open: the banner, a message, the old mesh kept, and loaded.
  testing::internal::CaptureStdout();
  im.set_name("missing.obj");
  im.run();
  const std::string out = testing::internal::GetCapturedStdout();
  // The text is matched literally, number and function name included, so a change to the banner in
  // the importer has to be made here too.
  EXPECT_NE(out.find("ERROR in plugins/src/mesh.importers/module_mesh_import_obj#94, virtual void "
                     "module_mesh_import_obj::run():    Could not open file"),
            std::string::npos)
      << out;
  EXPECT_EQ(im.message(), "module||ERROR! Could not open file");
  EXPECT_TRUE(im.driver->module->loading_done);
  EXPECT_EQ(im.data().vertices.used, 3u);

  // No x.obj is written by this test, yet the complaint is about the suffix and not about opening:
  // the name is checked before the file is touched.
  importer robj(3);
  robj.set_name("x.obj");
  robj.run();
  EXPECT_EQ(robj.message(), "module||ERROR! This is not a ROBJ mesh file!");
}

// The two real models against numpy arrays made from the files' own lines, bit for bit.
TEST(MeshImporters, RealModelsMatchTheirLines)
{
  for (const char* model : {"spider.obj", "WusonOBJ.obj", "regr01.obj", "box.obj"}) {
    for (int per_corner : {0, 1}) {
      SCOPED_TRACE(std::string(model) + (per_corner ? " per corner" : " shared"));
      importer im(1);
      std::ifstream src(assimp_obj + model, std::ios::binary);
      ASSERT_TRUE(src.good()) << "assimp-testmodels is installed by scripts/install-deps";
      // The model is copied because the importer's file system is based on the test folder, while
      // the Python model reads the installed original.
      std::ofstream(im.folder + "/" + model, std::ios::binary) << src.rdbuf();
      im.set("preserve_uv_coords", per_corner);
      im.set_name(model);
      im.run();
      ASSERT_NE(im.published(), nullptr);
      const zel_mesh_data<float>& m = im.data();
      expect_well_formed(m);
      std::vector<std::string> want = zel_test::python_model(
          std::string(ZEL_TEST_SOURCE_DIR) + "/obj_model.py " + assimp_obj + model + (per_corner ? " corner" : " shared"), "");
      // Both sides become lines of text, with floats in hex so that no decimal rounding can hide a
      // difference.
      std::vector<std::string> got;
      std::vector<std::string> faces, verts, texs, norms;
      for (uint64_t f = 0; f < m.faces.used; ++f)
        faces.push_back("f " + std::to_string(m.faces.elements[f].a) + " " + std::to_string(m.faces.elements[f].b) + " " +
                        std::to_string(m.faces.elements[f].c));
      for (uint64_t i = 0; i < m.vertices.used; ++i)
        verts.push_back("v " + zel_test::hex(m.vertices.elements[i].x) + " " + zel_test::hex(m.vertices.elements[i].y) +
                        " " + zel_test::hex(m.vertices.elements[i].z));
      for (uint64_t i = 0; i < m.vertex_tex_coords.used; ++i)
        texs.push_back("t " + zel_test::hex(m.vertex_tex_coords.elements[i].s) + " " +
                       zel_test::hex(m.vertex_tex_coords.elements[i].t));
      for (uint64_t i = 0; i < m.vertex_normals.used; ++i)
        norms.push_back("n " + zel_test::hex(m.vertex_normals.elements[i].x) + " " +
                        zel_test::hex(m.vertex_normals.elements[i].y) + " " + zel_test::hex(m.vertex_normals.elements[i].z));
      // The lines are compared by position, so the blocks must stand in the order the script
      // prints them for each layout: faces first per corner, vertices first when shared. Texture
      // pairs and normals follow in both.
      if (per_corner) {
        got = faces;
        got.insert(got.end(), verts.begin(), verts.end());
      } else {
        got = verts;
        got.insert(got.end(), faces.begin(), faces.end());
      }
      got.insert(got.end(), texs.begin(), texs.end());
      got.insert(got.end(), norms.begin(), norms.end());
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(got.size(), want.size());
      // At most three differing lines are reported, to keep a wholly wrong model readable. The
      // loop stops at the shorter list; the size check above catches the rest.
      size_t differ = 0;
      for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i] && differ++ < 3) ADD_FAILURE() << "line " << i << ": " << got[i] << " vs " << want[i];
    }
  }
}

// zem files written by Python's struct: (file, message, vertices, normals, tex pairs, faces).
TEST(MeshImporters, ZemFiles)
{
  importer im(2);
  // Writes the zem files used below into the importer's folder, with the interpreter from the
  // environment variable if set and otherwise the one fixed at build time. A failure ends the
  // test, as nothing below could load.
  ASSERT_EQ(std::system((std::string(std::getenv("ZEL_PYTHON") ? std::getenv("ZEL_PYTHON") : ZEL_PYTHON) + " " +
                         ZEL_TEST_SOURCE_DIR + "/zem_writer.py " + im.folder)
                            .c_str()),
            0);
  // An empty name equals the first loaded name: no message, and the state does not wait.
  im.run();
  // Unlike the OBJ importer, which answers an empty name with a suffix error.
  EXPECT_EQ(im.message(), "");
  EXPECT_TRUE(im.driver->module->loading_done);

  testing::internal::CaptureStdout();
  im.set_name("complete.zem");
  im.run();
  // All four numbers are byte lengths, whatever the labels say: 4 vertices and 4 normals of 12
  // bytes give 48 each, 4 texture pairs of 8 give 32, and 2 faces of 12 give 24.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "vertex bytes: 48\nnormals bytes: 48\ntexcoord count: 32\nface count: 24\n");
  ASSERT_NE(im.published(), nullptr);
  EXPECT_EQ(im.message(), "module||ok");
  EXPECT_EQ(flat(im.data().vertices), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.25f, 1e-7f}));
  EXPECT_EQ(im.data().vertex_normals.used, 4u);
  EXPECT_EQ(flat(im.data().vertex_tex_coords), (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1}));
  EXPECT_EQ(flat(im.data().faces), (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));

  struct row {
    const char* file;
    const char* message;
    // One importer goes through the rows in order, so a refused row repeats the counts of the last
    // load before it: 3, 0, 0, 1 from second.zem stay through the three refusals after it.
    // Reordering rows changes what they must expect.
    uint64_t vertices, normals, tex, faces;  // after the attempt
  } rows[] = {
      {"second.zem", "module||ok", 3, 0, 0, 1},  // a load replaces all four arrays
      {"badtag.zem", "module||ERROR reading start tag! This is not a ZEM mesh file!", 3, 0, 0, 1},
      {"count2e40.zem", "module||ERROR reading mesh data! This is not a ZEM mesh file!", 3, 0, 0, 1},
      {"face_at_count.zem", "module||ERROR reading mesh data! This is not a ZEM mesh file!", 3, 0, 0, 1},
      {"v13.zem", "module||ok", 1, 0, 0, 0},
      {"zeros.zem", "module||ok", 0, 0, 0, 0},
      {"complete.ZEM", "module||ERROR! Could not open file", 0, 0, 0, 0},
      {"complete.zem", "module||ok", 4, 4, 4, 2},
      {"x.zim", "module||ERROR in file name suffix! This is not a ZEM mesh file!", 4, 4, 4, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    testing::internal::CaptureStdout();
    // "complete.ZEM" gets past the suffix check, which ignores case, and fails only at opening,
    // because the file on disk has a lower-case suffix.
    im.set_name(r.file);
    im.run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(im.message(), r.message);
    EXPECT_TRUE(im.driver->module->loading_done);
    // Looks at the mesh the module holds, not at the output. The cast is right only because this
    // importer was made with index 2.
    const zel_mesh_data<float>& m = *static_cast<module_mesh_import_zem*>(im.driver->module)->owned_mesh()->data;
    EXPECT_EQ(m.vertices.used, r.vertices);
    EXPECT_EQ(m.vertex_normals.used, r.normals);
    EXPECT_EQ(m.vertex_tex_coords.used, r.tex);
    EXPECT_EQ(m.faces.used, r.faces);
    expect_well_formed(m);
  }
  // Cut at every byte: refused, the mesh as it was.
  im.set_name("complete.zem");
  for (int n = 0; n < 180; ++n) {
    const std::string cut = "cut_" + std::to_string(n) + ".zem";
    // Opened only to see whether the file exists; the loop ends at the first number the writer
    // made no file for.
    std::FILE* f = std::fopen((im.folder + "/" + cut).c_str(), "rb");
    if (!f) break;
    std::fclose(f);
    testing::internal::CaptureStdout();
    im.set_name(cut);
    im.run();
    testing::internal::GetCapturedStdout();
    // The wording is left open, because a cut inside the tag and one inside a block are refused
    // with different messages.
    EXPECT_NE(im.message(), "module||ok") << cut;
    // The two faces are those of complete.zem, the last file loaded in the table above; x.zim
    // after it was refused.
    EXPECT_EQ(static_cast<module_mesh_import_zem*>(im.driver->module)->owned_mesh()->data->faces.used, 2u) << cut;
  }
}

// ---- the limits ----

std::string repeated(const std::string& line, uint64_t n)
{
  // The space is reserved at once, since the longest text here is over a million lines of 8 bytes,
  // about 8 MB.
  std::string s;
  s.reserve(line.size() * n);
  for (uint64_t i = 0; i < n; ++i) s += line;
  return s;
}

// Eight bytes, lowest first, as zem block lengths are stored: 36 gives 0x24 and seven zero bytes.
std::string u64(uint64_t v)
{
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// A zem file of n vertices at the origin and nothing else.
std::string zem_of(uint64_t n) { return std::string("zem", 4) + u64(12 * n) + std::string(12 * n, '\0') + u64(0) + u64(0) + u64(0); }

// A zem file of three vertices and n faces over them.
std::string zem_faces(uint64_t n)
{
  // The length 4 takes in the literal's closing zero, which belongs to the tag. Then come
  // vertices, normals, texture pairs and faces, each after its length in bytes; one face makes 4 +
  // 8 + 36 + 8 + 8 + 8 + 12 = 84 bytes. The zero faces point at vertex 0, which exists, so only
  // their number can be refused.
  return std::string("zem", 4) + u64(36) + std::string(36, '\0') + u64(0) + u64(0) + u64(12 * n) + std::string(12 * n, '\0');
}

struct limit_row {
  const char* label;
  uint64_t index;  // 1 OBJ, 2 zem, 3 robj
  int per_corner;
  // Empty content means the file is not written, and the one left in the folder by an earlier row
  // is read again.
  std::string name, content;
  uint64_t memory_left;  // when not 0, all but this much of the state's memory is taken
  std::string message;   // the refusal's beginning, or "" when the file loads
  uint64_t vertices;     // of the mesh loaded
};

// The mesh limits apply to imported meshes: a file whose mesh would pass one is refused as it is
// read, with the message, and the mesh shown stays; a file just within loads.
TEST(MeshImporters, MeshesBeyondTheLimitsAreRefusedAsTheyAreRead)
{
  // 524288 / 3 is 174762, so that many faces need 524286 vertices and fit, while one more needs
  // 524289. That is also the limit plus one, so the same message serves the rows with too many
  // positions.
  const uint64_t limit = zel_limits::mesh_vertices.value;
  // The numbers are spelled out here, while the files are sized from zel_limits, so a changed
  // limit needs these texts changed as well.
  const std::string vertices_beyond = "module||ERROR!! The mesh's vertices asks for 524289, beyond the limit mesh_vertices (524288)";
  const uint64_t faces = zel_limits::mesh_faces.value;
  const std::string faces_beyond = "module||ERROR!! The mesh's faces asks for 1048577, beyond the limit mesh_faces (1048576)";
  const limit_row rows[] = {
      // Three vertices a face, however few positions the faces use.
      {"faces", 1, 1, "faces.obj", "v 0 0 0\n" + repeated("f 1 1 1\n", limit / 3 + 1), 0, vertices_beyond, 0},
      {"faces within", 1, 1, "faces_within.obj", "v 0 0 0\n" + repeated("f 1 1 1\n", limit / 3), 0, "",
       3 * (limit / 3)},
      {"robj faces", 3, 1, "faces.robj", "v 0 0 0\n" + repeated("f 1 1 1\n", limit / 3 + 1), 0, vertices_beyond, 0},
      // Shared vertices: one a "v" line.
      {"positions", 1, 0, "positions.obj", repeated("v 0 0 0\n", limit + 1) + "f 1 2 3\n", 0, vertices_beyond, 0},
      {"positions within", 1, 0, "positions_within.obj", repeated("v 0 0 0\n", limit) + "f 1 2 3\n", 0, "", limit},
      // Faces sharing vertices: a face a line, drawn every frame.
      {"shared faces", 1, 0, "shared_faces.obj", "v 0 0 0\n" + repeated("f 1 1 1\n", faces + 1), 0, faces_beyond, 0},
      {"shared faces within", 1, 0, "shared_faces_within.obj", "v 0 0 0\n" + repeated("f 1 1 1\n", faces), 0, "", 1},
      {"zem faces", 2, 0, "faces.zem", zem_faces(faces + 1), 0, faces_beyond, 0},
      {"a reading beyond the state's memory", 1, 0, "positions_within.obj", "", 1000000,
       "module||ERROR!! The state's memory with this mesh being read asks for ", 0},
      {"zem vertices", 2, 0, "beyond.zem", zem_of(limit + 1), 0, vertices_beyond, 0},
      {"zem vertices within", 2, 0, "within.zem", zem_of(limit), 0, "", limit},
      {"a zem beyond the state's memory", 2, 0, "within.zem", "", 1000000,
        "module||ERROR!! The state's memory with this mesh being read asks for ", 0},
  };
  for (const limit_row& r : rows) {
    SCOPED_TRACE(r.label);
    importer im(r.index);
    const std::string small = r.index == 2 ? "small.zem" : r.index == 3 ? "small.robj" : "small.obj";
    // A small mesh is loaded first, so that a refusal has something to keep. It has 3 vertices in
    // either layout, because its one face uses each position once.
    write_file(im.folder + "/" + small, r.index == 2 ? zem_of(3) : "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // The two memory rows read files that loaded in rows before them, so the refusal can come only
    // from the memory taken. Those rows must stay after the ones that write the files.
    if (!r.content.empty()) write_file(im.folder + "/" + r.name, r.content);
    // The zem importer has no such input.
    if (r.index != 2) im.set("preserve_uv_coords", r.per_corner);
    testing::internal::CaptureStdout();
    im.set_name(small);
    im.run();
    ASSERT_NE(im.published(), nullptr);
    ASSERT_EQ(im.data().vertices.used, 3u);
    const int64_t stamp = im.published()->timestamp;
    zel_state_budget* budget = im.info.budget();
    // Computed after the small mesh is loaded, so its bytes are already in bytes_used and exactly
    // memory_left remains. The 1000000 bytes left are far less than the 6291456 that 524288
    // vertices of 12 bytes need.
    const uint64_t taken = r.memory_left ? zel_limits::state_memory_bytes.value - budget->bytes_used() - r.memory_left : 0;
    ASSERT_TRUE(budget->take(taken));
    // The level to return to after a refusal: the small mesh plus what the test took.
    const uint64_t held = budget->bytes_used();

    im.set_name(r.name);
    im.run();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(im.driver->module->loading_done);
    if (!r.message.empty()) {
      // Only the beginning is compared, because the memory message goes on with an amount that
      // this table does not fix; the next check covers the part after it.
      EXPECT_EQ(im.message().substr(0, r.message.size()), r.message);
      EXPECT_NE(im.message().find(", beyond the limit "), std::string::npos);
      EXPECT_EQ(im.data().vertices.used, 3u);
      // An unchanged timestamp shows that the old mesh was not published again as if it were new.
      EXPECT_EQ(im.published()->timestamp, stamp);
      EXPECT_EQ(budget->used(zel_state_budget::vertices), 3u);
      EXPECT_EQ(budget->bytes_used(), held) << "nothing of the reading stays held";
    } else {
      EXPECT_EQ(im.message(), "module||ok");
      EXPECT_EQ(im.data().vertices.used, r.vertices);
      // The new mesh's count replaces the small one's. If the 3 old vertices stayed counted, this
      // would be r.vertices + 3.
      EXPECT_EQ(budget->used(zel_state_budget::vertices), r.vertices);
      expect_well_formed(im.data());
    }
    // Gives back the same amount that was taken, which is 0 in rows without memory_left.
    budget->give(taken);
  }
}

// A file beyond the limit stops being read at the line that passes it.
TEST(MeshImporters, AnObjFileStopsBeingReadAtTheLinePassingTheLimit)
{
  const uint64_t limit = zel_limits::mesh_vertices.value;
  // Far more faces than the limit allows, so a reader that went on to the end would be seen in the
  // line count.
  const std::string text = "v 0 0 0\n" + repeated("f 1 1 1\n", 2 * limit);
  uint64_t lines = 0;
  const zel_obj_line_source all = zel_obj_memory_lines(text);
  // Passes lines through and counts them. The call that reports the end adds 0, so only lines
  // really delivered are counted.
  const zel_obj_line_source counted = [&](std::string& line) {
    const bool more = all(line);
    lines += more;
    return more;
  };
  zel_mesh<float> mesh;
  // A vertex that is not in the text, so that the array's length shows whether a failed read
  // touched the mesh.
  mesh.data->vertices.push_back(zel_vector3<float>(1, 2, 3));
  zel_mesh_read_guard guard;
  uint64_t asked = 0;
  // The reader passes the total it is about to need, not the increase, and stops when this returns
  // false. The last total asked for is kept for the check below.
  guard.vertices = [&](uint64_t v) {
    asked = v;
    return v <= limit;
  };
  EXPECT_FALSE(zel_obj_read(counted, zel_obj_options(), *mesh.data, guard));
  // 3 * 174763 = 524289, the first multiple of three above the limit.
  EXPECT_EQ(asked, 3 * (limit / 3 + 1));
  // One "v" line and 174763 faces, 174764 of the text's 1048577 lines: the face that passes the
  // limit is the last line fetched.
  EXPECT_EQ(lines, 1 + limit / 3 + 1);
  EXPECT_EQ(mesh.data->vertices.used, 1u) << "the mesh is as it was";

  // Storage that cannot be had mid-read: the exception reaches the importer, which refuses the
  // file; the mesh is as it was.
  uint64_t left = 100;
  // Delivers 100 lines and throws on the 101st call, when left has come down to 0. It never
  // reports an end, so only the exception can stop the read.
  const zel_obj_line_source failing = [&](std::string& line) {
    if (left-- == 0) throw std::bad_alloc();
    line = "v 1 1 1\n";
    return true;
  };
  EXPECT_THROW(zel_obj_read(failing, zel_obj_options(), *mesh.data), std::bad_alloc);
  // The hundred positions read before the exception have not reached the mesh, which still holds
  // just its own vertex.
  EXPECT_EQ(mesh.data->vertices.used, 1u);
}

}  // namespace
