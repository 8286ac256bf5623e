// The Cal3D importer in a real engine: a state loads the chain from the data folder and from a state
// package and poses a bone with param_set; states naming damaged models finish loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cal3d_fixtures.h"
#include "core/zel_engine.h"
#include "library_engine_rig.h"
#include "zelfst/zel_data_path.h"
#include "zelfst/zelf.h"

ZEL_MODULE_LIBRARY_DECLARE(mesh_importers);

namespace {

// The three tests below build their rigs from this one record, so they run the importer under the
// same library name and entry points.
const zel_module_library library = {"mesh.importers", zel_module_mesh_importers_cm, zel_module_mesh_importers_dm,
                                    zel_module_mesh_importers_nm};

// The user's data folder (under the test's own HOME) with the fixtures in its "models" folder.
std::string data_path()
{
  // Callers append "states/" and "models/" straight to this value, so it has to end in a
  // separator. When it is empty nothing is written, and the caller's own check has to stop the
  // test. An ASSERT that fails inside write_all only leaves write_all: the test is marked failed,
  // but the path is still returned.
  const std::string data = zel_test::library_engine_rig::str(zel_data_path::instance.data_path);
  if (!data.empty()) {
    std::filesystem::create_directories(data + "states");
    cal3d_fixtures::write_all(data + "models");
  }
  return data;
}

// Returns false when load_state gives a positive result, or when 200 rounds pass without the state
// finishing, so a stuck load fails the test instead of hanging it. Having no modules left to load
// is not enough on its own: the count of internal commands must be non-zero as well.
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

// Gives three floats per vertex of the mesh man publishes, so the eight-vertex chain yields 24. A
// missing output, another parameter type, an invalid value and a null mesh all give an empty
// vector, the same as a mesh without vertices.
std::vector<float> vertices_of(zel_test::library_engine_rig& rig)
{
  std::vector<float> v;
  zel_module_param_abs* p = rig.out_param("man", "mesh");
  if (!p || p->type != ZEL_PARAM_MESH) return v;
  auto* m = static_cast<zel_module_param_mesh*>(p);
  if (!m->valid || !m->value_current || !m->value_current[0]) return v;
  const zel_array<zel_vector3<float>>& a = m->value_current[0]->data->vertices;
  for (uint64_t i = 0; i < a.used; ++i) v.insert(v.end(), {a.elements[i].x, a.elements[i].y, a.elements[i].z});
  return v;
}

// The extra text is pasted between two commands, so it has to end in its own newline. It follows
// the filename line because the bone inputs it may set are declared only once the model has been
// read.
std::string state(const std::string& model, const std::string& extra)
{
  return "component_create mesh;importers;cal3d_importer man 1 0\n"
         "param_set man filename " +
         model + "\n" + extra +
         "component_create test;mesh_probe probe 2 0\n"
         "param_connect probe mesh man mesh\n";
}

TEST(Cal3dImporterEngine, ChainFromTheDataFolderAndFromAPackagePosedByParamSet)
{
  const std::string data = data_path();
  ASSERT_FALSE(data.empty());
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before an
  // engine opens the state.
  std::ofstream(data + "states/rest.state") << state("models/chain.cal", "");
  std::ofstream(data + "states/posed.state") << state("models/chain.cal", "param_set man arm_rotation 0,0.6,0,0.8\n");
  {
    // The package holds the posed state as _states/_default and the model files under the same
    // relative names as in the data folder, so one state text serves both sources.
    zelf archive;
    archive.archive_create((data + "states/posed.zel").c_str());
    ASSERT_EQ(archive.archive_add_file(zel_string("_states/_default"), nullptr, 0,
                                       zel_string((data + "states/posed.state").c_str())),
              0);
    for (const char* f : {"models/chain.cal", "models/chain.xsf", "models/chain.xmf"})
      ASSERT_EQ(archive.archive_add_file(zel_string(f), nullptr, 0, zel_string((data + f).c_str())), 0);
    archive.archive_close();
  }
  std::vector<float> rest, from_folder, from_package;
  for (auto [name, into] : {std::pair{"rest.state", &rest}, std::pair{"posed.state", &from_folder},
                            std::pair{"posed.zel", &from_package}}) {
    SCOPED_TRACE(name);
    zel_test::library_engine_rig rig(library);
    ASSERT_TRUE(load(rig, data + "states/" + name));
    // A changed bone reaches the published mesh one pass late, so a few more frames run before the
    // vertices are read.
    for (int i = 0; i < 3; ++i) rig.frame();
    auto* arm = static_cast<zel_module_param_quaternion*>(rig.in_param("man", "arm_rotation"));
    ASSERT_NE(arm, nullptr);
    *into = vertices_of(rig);
    EXPECT_EQ(into->size(), 24u);
  }
  // Without this check the next one would also hold if both sources ignored the param_set and
  // showed the rest pose.
  EXPECT_NE(rest, from_folder);
  EXPECT_EQ(from_folder, from_package);
}

TEST(Cal3dImporterEngine, DamagedModelsFinishLoading)
{
  const std::string data = data_path();
  const struct {
    const char* model;
    // Expected floats in the published mesh. 24 means the eight-vertex chain is still shown: in
    // bone7.cal it follows a mesh tied to a bone the skeleton lacks, and in missing.cal it comes
    // before a mesh file that does not exist. The last row names an existing file, but through a
    // path that climbs out, and gives nothing.
    size_t values;
  } cases[] = {{"models/noskeleton.cal", 0}, {"models/bone7.cal", 24}, {"models/missing.cal", 24},
               {"models/deep.cal", 0},       {"models/absent.cal", 0}, {"../models/chain.cal", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::ofstream(data + "states/x.state") << state(c.model, "");
    zel_test::library_engine_rig rig(library);
    EXPECT_TRUE(load(rig, data + "states/x.state"));
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_EQ(vertices_of(rig).size(), c.values);
  }
}

// A skeleton of 4,000 sibling bones (the first three skin the chain's mesh) loads like any model:
// every bone gets its inputs and outputs with their parameter-string items, and the mesh is posed.
TEST(Cal3dImporterEngine, FourThousandBonesLoad)
{
  const std::string data = data_path();
  ASSERT_FALSE(data.empty());
  constexpr int bones = 4000;
  {
    CalCoreSkeletonPtr s = new CalCoreSkeleton();
    for (int i = 0; i < bones; ++i) {
      CalCoreBone* bone = new CalCoreBone("b" + std::to_string(i));
      // No bone has a parent, so all 4,000 are roots. The chain's mesh names bones 0, 1 and 2,
      // which exist here as b0 to b2.
      bone->setParentId(-1);
      bone->setTranslation(CalVector(0.25f * static_cast<float>(i % 7), 0, 0));
      bone->setRotation(CalQuaternion(0, 0, 0, 1));
      bone->setTranslationBoneSpace(CalVector(0, 0, 0));
      bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
      bone->setCoreSkeleton(s.get());
      s->addCoreBone(bone);
    }
    ASSERT_TRUE(CalSaver::saveCoreSkeleton(data + "models/many.xsf", s.get()));
  }
  cal3d_fixtures::write_text(data + "models/many.cal", "skeleton=many.xsf\nmesh=chain.xmf\n");
  // The command addresses the last bone, so it can only take effect when the whole list of inputs
  // has been declared.
  std::ofstream(data + "states/many.state")
      << state("models/many.cal", "param_set man b3999_translation 1,2,3\n");
  zel_test::library_engine_rig rig(library);
  ASSERT_TRUE(load(rig, data + "states/many.state"));
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_EQ(vertices_of(rig).size(), 24u);
  for (const char* name : {"b0_rotation", "b1234_translation", "b3999_rotation", "b3999_translation"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(rig.in_param("man", name), nullptr);
    EXPECT_NE(rig.out_param("man", name), nullptr);
  }
  zel_comp* man = rig.engine->get_component_by_name(zel_string("man"));
  ASSERT_NE(man, nullptr);
  zel_engine_param* last = man->in_parameters->get_by_name(zel_string("b3999_translation"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(zel_test::library_engine_rig::str(last->spec), "float3");
  auto* t = static_cast<zel_module_param_float3*>(rig.in_param("man", "b3999_translation"));
  ASSERT_TRUE(t && t->value_current);
  // Index 1 is the y of "1,2,3", which shows that the value from the state reached the last bone's
  // input.
  EXPECT_EQ(t->value_current[1], 2.0f);
}

}  // namespace
