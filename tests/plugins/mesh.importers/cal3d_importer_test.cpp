// The Cal3D importer on models written by Cal3D's CalSaver: its parameters and their start values,
// the description file's rules, damaged models left empty with a message, skinning against the same
// model built straight through Cal3D's API, and the transforms and tangents against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cal3d_importer_harness.h"
#include "foundation/zel_limits.h"
#include "foundation/zel_state_budget.h"
#include "zel_module_test_support.h"

namespace {

using cal3d_harness::importer;
using cal3d_harness::str;

// The variable exists for its initialiser, which registers the clean-up before main starts the
// tests, as GoogleTest requires. GoogleTest then owns the object and deletes it.
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new cal3d_harness::folder_cleanup);

// The order matters, since tests compare whole name lists: these seven come first and the bones of
// a model follow.
const std::vector<std::string> transform_inputs = {"filename", "pre_rotation", "pre_rotation_center", "rotation",
                                                   "rotation_center", "post_rot_translate", "use_thread"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bones stand in skeleton order, rotation before translation, and the same six names are expected
// among the inputs and the outputs.
const std::vector<std::string> chain_bones = {"root_rotation", "root_translation", "arm_rotation",
                                              "arm_translation", "hand_rotation", "hand_translation"};

// Vertex, face and texture coordinate counts of the published mesh after two frames.
struct counts {
  uint64_t vertices, faces, coords;
};
// The published mesh is dereferenced without a check, so the output has to be valid, though it may
// be empty. The two expectations give every caller the rule that normals and colours come one per
// vertex.
counts published_counts(importer& m)
{
  m.run();
  m.run();
  zel_mesh_data<float>& d = *m.published()->data;
  EXPECT_EQ(d.vertex_normals.size(), d.vertices.size());
  EXPECT_EQ(d.vertex_colors.size(), d.vertices.size());
  return {d.vertices.size(), d.faces.size(), d.vertex_tex_coords.size()};
}

TEST(Cal3dImporter, EmptyModuleDescribesItself)
{
  importer m;
  zel_module_info info;
  m.module.module_info(&info);
  EXPECT_EQ(str(info.identifier), "mesh;importers;cal3d_importer");
  EXPECT_EQ(str(info.description), "");
  EXPECT_EQ(str(info.component_class), "mesh");
  EXPECT_EQ(str(info.in_param_spec),
            "filename:resource,use_thread:enum?no|yes,transforms:complex{pre_rotation:quaternion,pre_rotation_center:"
            "float3,rotation:quaternion,rotation_center:float3,post_rot_translate:float3}");
  EXPECT_EQ(str(info.out_param_spec), "mesh:mesh,bones_bounding_box:mesh");
  EXPECT_EQ(m.names(*m.in), transform_inputs);
  EXPECT_EQ(m.names(*m.out), (std::vector<std::string>{"mesh", "bones_bounding_box"}));
  // Before a model is loaded the output is already valid and points at the first skinning mesh,
  // which is merely empty.
  EXPECT_EQ(m.published(), m.module.skinning_mesh(0));
  EXPECT_EQ(m.published()->data->vertices.size(), 0u);
  EXPECT_EQ(m.values(*m.in, "pre_rotation"), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(m.values(*m.in, "rotation"), (std::vector<float>{0, 0, 0, 1}));
  // The rotations start at the identity quaternion, but the centre has no value at all, which is
  // not the same as a centre of zeros.
  EXPECT_TRUE(m.values(*m.in, "rotation_center").empty());
  EXPECT_FALSE(m.module.loading_done);
  m.run();  // nothing to load: a state never waits for it
  EXPECT_TRUE(m.module.loading_done);
}

TEST(Cal3dImporter, ChainParametersAndStartValues)
{
  importer m;
  m.load("chain.cal");
  EXPECT_TRUE(m.module.loading_done);
  EXPECT_EQ(m.names(*m.in), with(transform_inputs, chain_bones));
  EXPECT_EQ(m.names(*m.out), with({"mesh", "bones_bounding_box"}, chain_bones));
  zel_module_info info;
  m.module.module_info(&info);
  // The text ends in two closing braces: the first closes the hand, the second the group opened by
  // "bones:complex{" or "absolutes:complex{". That lets one tail complete both specifications.
  const std::string bones =
      "root:complex{root_rotation:quaternion,root_translation:float3},arm:complex{arm_rotation:quaternion,arm_"
      "translation:float3},hand:complex{hand_rotation:quaternion,hand_translation:float3}}";
  EXPECT_EQ(str(info.in_param_spec),
            "filename:resource,use_thread:enum?no|yes,transforms:complex{pre_rotation:quaternion,pre_rotation_center:"
            "float3,rotation:quaternion,rotation_center:float3,post_rot_translate:float3},bones:complex{" +
                bones);
  EXPECT_EQ(str(info.out_param_spec), "mesh:mesh,bones_bounding_box:mesh,absolutes:complex{" + bones);

  // The load replaced the input list, so the name is found here only because the module carries it
  // into the new one.
  auto* filename = static_cast<zel_module_param_resource*>(m.find(*m.in, "filename"));
  EXPECT_EQ(str(filename->value_current[0]), "chain.cal");
  EXPECT_EQ(str(filename->value_suggestion[0]), "chain.cal");
  EXPECT_EQ(static_cast<zel_module_param_int*>(m.find(*m.in, "use_thread"))->value_current[0], 0);
  // The untouched model shows its rest pose: rotations as loaded, translations without a value.
  EXPECT_EQ(m.values(*m.in, "root_rotation"), (std::vector<float>{0, 0, 0.6f, 0.8f}));
  EXPECT_EQ(m.values(*m.in, "arm_rotation"), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(m.values(*m.in, "hand_rotation"), (std::vector<float>{0.6f, 0, 0, 0.8f}));
  EXPECT_TRUE(m.values(*m.in, "arm_translation").empty());
  EXPECT_TRUE(m.values(*m.out, "arm_rotation").empty());
  // Files are listed in the order they were read, and the description file itself is not among
  // them.
  ASSERT_EQ(m.module.resources.size(), 2u);
  EXPECT_EQ(str(m.module.resources[0]), "chain.xsf");
  EXPECT_EQ(str(m.module.resources[1]), "chain.xmf");
}

TEST(Cal3dImporter, SecondDescriptionLeavesOnlyItsBonesAndTheSameNameDoesNothing)
{
  importer m;
  m.load("chain.cal");
  m.load("single.cal");
  EXPECT_EQ(m.names(*m.in), with(transform_inputs, {"tail_rotation", "tail_translation"}));
  EXPECT_EQ(m.names(*m.out), (std::vector<std::string>{"mesh", "bones_bounding_box", "tail_rotation", "tail_translation"}));
  // The next notification repeats the name already loaded. An unchanged count afterwards shows
  // that no file was read again, and the two flags that no list needs rebuilding.
  const uint64_t read = m.module.resources.size();
  m.module.param_set_notify(zel_string("filename"));
  EXPECT_FALSE(m.module.redeclare_in);
  EXPECT_FALSE(m.module.redeclare_out);
  EXPECT_EQ(m.module.resources.size(), read);
  // A model without meshes shows nothing of the one before.
  m.load("chain.cal");
  EXPECT_EQ(published_counts(m).vertices, 8u);
  // This description has a usable skeleton but no mesh, so the eight vertices of the chain shown
  // before have to disappear.
  m.load("blanks.cal");
  EXPECT_EQ(published_counts(m).vertices, 0u);
  // Another parameter's name loads nothing either.
  static_cast<zel_module_param_resource*>(m.find(*m.in, "filename"))->set(zel_string("chain.cal"), 0);
  // The filename input now differs from the loaded description, so a load would have work to do.
  // Only the name passed here, which is not filename, keeps it from happening.
  m.module.param_set_notify(zel_string("rotation"));
  EXPECT_FALSE(m.module.redeclare_in);
}

TEST(Cal3dImporter, DescriptionFiles)
{
  const struct {
    const char* name;
    // Each bone adds two inputs to the seven fixed ones, so three bones give 7 + 2 * 3 = 13.
    size_t bones;
    // With several submeshes the last one is what is published: multi3 has 9, 4 and 6 vertices and
    // shows 6, multi5 ends with 5. A strip of n vertices has n - 2 faces, hence 4 and 3.
    uint64_t vertices, faces;
    const char* message;
    // The model files expected to be read, in order, with names taken relative to the
    // description's folder, as sub/chain.cal shows. A file that was read is listed even when its
    // mesh is not used, as bone7.xmf is, while absent.xmf and the two paths in unsafe.cal do not
    // appear.
    std::vector<std::string> read;
  } cases[] = {
      {"sub/chain.cal", 3, 8, 6, "", {"sub/chain.xsf", "sub/chain.xmf"}},
      {"missing.cal", 3, 8, 6, "", {"chain.xsf", "chain.xmf"}},
      // "skeleton = ..." and "mesh =..." have other keys than skeleton and mesh.
      {"blanks.cal", 3, 0, 0, "", {"chain.xsf"}},
      {"bone7.cal", 3, 8, 6, "", {"chain.xsf", "bone7.xmf", "chain.xmf"}},
      {"multi3.cal", 3, 6, 4, "", {"chain.xsf", "multi3.xmf"}},
      {"multi5.cal", 3, 5, 3, "", {"chain.xsf", "multi5.xmf"}},
      {"noskeleton.cal", 0, 0, 0, "module||ERROR! The model has no usable skeleton", {"chain.xmf"}},
      {"unsafe.cal", 0, 0, 0, "module||ERROR! The model has no usable skeleton", {}},
      {"deep.cal", 0, 0, 0, "module||ERROR! The model has no usable skeleton", {"deep.xsf", "chain.xmf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    importer m;
    m.load(c.name);
    EXPECT_TRUE(m.module.loading_done);
    EXPECT_EQ(m.message(), c.message);
    EXPECT_EQ(m.names(*m.in).size(), transform_inputs.size() + 2 * c.bones);
    std::vector<std::string> read;
    for (uint64_t i = 0; i < m.module.resources.size(); ++i) read.push_back(str(m.module.resources[i]));
    EXPECT_EQ(read, c.read);
    const counts n = published_counts(m);
    EXPECT_EQ(n.vertices, c.vertices);
    EXPECT_EQ(n.faces, c.faces);
    EXPECT_EQ(n.coords, c.vertices);
    zel_mesh_data<float>& d = *m.published()->data;
    for (uint64_t f = 0; f < d.faces.size(); ++f) {
      // The face indices have to belong to the submesh that is published. In multi3 the first
      // submesh has faces that name vertices up to 8, while the mesh shown has only 0 to 5.
      EXPECT_LT(d.faces[f].a, d.vertices.size());
      EXPECT_LT(d.faces[f].b, d.vertices.size());
      EXPECT_LT(d.faces[f].c, d.vertices.size());
    }
  }
}

TEST(Cal3dImporter, DescriptionThatDoesNotOpenKeepsTheModel)
{
  // A missing file, a path that climbs out of the folder and an absolute path all end in the same
  // message, and the earlier model stays.
  for (const char* name : {"absent.cal", "../chain.cal", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    importer m;
    m.load("chain.cal");
    // The chain's load has already set this flag. Clearing it by hand makes the later check prove
    // that a failed load sets it too, so a state does not wait for it.
    m.module.loading_done = false;
    m.load(name);
    EXPECT_EQ(m.message(), "module||ERROR! Could not open file");
    EXPECT_TRUE(m.module.loading_done);
    EXPECT_EQ(m.names(*m.in).size(), transform_inputs.size() + 6);
    // The input keeps the name that failed although the chain is still the model shown, so the two
    // can differ after an error.
    EXPECT_EQ(str(static_cast<zel_module_param_resource*>(m.find(*m.in, "filename"))->value_current[0]), name);
    EXPECT_EQ(published_counts(m).vertices, 8u);
  }
}

TEST(Cal3dImporter, ModelWithoutSkeletonEmptiesTheMeshesAndDropsTheBones)
{
  importer m;
  m.load("chain.cal");
  m.run();
  m.run();
  // Taken after two passes and just before the failed load, so a later difference of exactly one
  // comes from that load alone.
  const int64_t stamps[2] = {m.module.skinning_mesh(0)->timestamp, m.module.skinning_mesh(1)->timestamp};
  ASSERT_EQ(m.published()->data->vertices.size(), 8u);
  m.load("noskeleton.cal");
  EXPECT_EQ(m.message(), "module||ERROR! The model has no usable skeleton");
  EXPECT_EQ(m.module.model(), nullptr);
  EXPECT_EQ(m.names(*m.in), transform_inputs);
  EXPECT_EQ(m.names(*m.out).size(), 2u);
  // Both skinning meshes have to be emptied and stamped, not just the published one, or vertices
  // of the old model could come back when the other is shown.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.module.skinning_mesh(i)->timestamp, stamps[i] + 1);
    EXPECT_EQ(m.module.skinning_mesh(i)->data->vertices.size(), 0u);
    EXPECT_EQ(m.module.skinning_mesh(i)->data->faces.size(), 0u);
  }
  // The output stays valid and points at an empty mesh, so a reader sees no vertices instead of
  // losing its input.
  ASSERT_NE(m.published(), nullptr);
  m.run();
  EXPECT_TRUE(m.module.loading_done);
  // A good model afterwards loads as usual.
  m.load("chain.cal");
  EXPECT_EQ(published_counts(m).vertices, 8u);
}

// The importer loads no materials, so no submesh has a material map; the coordinates come from
// the submesh's own coordinate sets, and zero only when it has none.
TEST(Cal3dImporter, TextureCoordinatesComeFromTheSubmesh)
{
  const struct {
    const char* file;
    uint64_t vertices;
    // For example, vertex 3 of the chain has coordinates 0.75 and 1, while all the coordinates of
    // nomap are zero.
    bool with_map;  // the fixture's coordinates (0.25 i, 1 for odd i) or none at all
  } rows[] = {{"nomap.cal", 6, false}, {"chain.cal", 8, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    importer m;
    m.load(r.file);
    const counts n = published_counts(m);
    EXPECT_EQ(n.vertices, r.vertices);
    EXPECT_EQ(n.coords, r.vertices);
    zel_mesh_data<float>& d = *m.published()->data;
    // The tangents are kept in the red, green and blue of the vertex colours. One non-zero
    // component anywhere is enough here, since their exact values are compared with numpy further
    // down.
    bool some_tangent = false;
    for (uint64_t i = 0; i < d.vertex_tex_coords.size(); ++i) {
      EXPECT_EQ(d.vertex_tex_coords[i].s, r.with_map ? 0.25f * i : 0.0f) << i;
      EXPECT_EQ(d.vertex_tex_coords[i].t, r.with_map && i % 2 ? 1.0f : 0.0f) << i;
      const auto& c = d.vertex_colors[i];
      some_tangent = some_tangent || c.r != 0 || c.g != 0 || c.b != 0;
    }
    if (r.with_map) {
      EXPECT_TRUE(some_tangent);
    }
  }
}

// The chain built straight through Cal3D's API, posed as the importer poses it.
struct reference {
  // The core model is a member and the model built on it a raw pointer, so the destructor body
  // deletes the model while the core still exists.
  CalCoreModel core{"reference"};
  CalModel* model = nullptr;
  reference()
  {
    // The skeleton goes in before the CalModel is made, because a CalModel creates its bones from
    // the core skeleton. The mesh is the first one added, so its id is 0, the number given to
    // attachMesh.
    core.setCoreSkeleton(cal3d_fixtures::chain_skeleton());
    core.addCoreMesh(cal3d_fixtures::chain_mesh());
    model = new CalModel(&core);
    model->attachMesh(0);
    model->update(0);
  }
  ~reference() { delete model; }
  // Skins the pose the bones have at the moment of the call. calculateState derives the absolute
  // transforms from the bones' current relative ones, so rotations and translations set by hand
  // take effect without another model update. The vectors are sized at three floats per vertex
  // before the renderer fills them, and the function returns void because ASSERT needs that.
  void skin(std::vector<float>& vertices, std::vector<float>& normals)
  {
    model->getSkeleton()->calculateState();
    CalRenderer* r = model->getRenderer();
    ASSERT_TRUE(r->beginRendering());
    ASSERT_TRUE(r->selectMeshSubmesh(0, 0));
    vertices.resize(3 * r->getVertexCount());
    normals.resize(vertices.size());
    r->getVertices(vertices.data());
    r->getNormals(normals.data());
    r->endRendering();
  }
};

// Unrolls the vectors into x, y, z triples, the layout the Cal3D renderer writes, so the two sides
// can be compared as whole vectors.
std::vector<float> flat(const zel_array<zel_vector3<float>>& a)
{
  std::vector<float> v;
  for (uint64_t i = 0; i < a.size(); ++i) v.insert(v.end(), {a.elements[i].x, a.elements[i].y, a.elements[i].z});
  return v;
}

TEST(Cal3dImporter, SkinsExactlyAsCal3dAndFollowsTheBones)
{
  reference ref;
  std::vector<float> vertices, normals;
  ref.skin(vertices, normals);

  importer m;
  m.load("chain.cal");
  m.run();
  ASSERT_NE(m.published(), nullptr);
  // Compared for equality, with no tolerance: the importer has to give the very floats Cal3D's own
  // renderer gives.
  EXPECT_EQ(flat(m.published()->data->vertices), vertices);
  EXPECT_EQ(flat(m.published()->data->vertex_normals), normals);

  // A unit quaternion, as 0.36 + 0.64 = 1, so no normalisation can bring in a difference between
  // the two sides.
  const CalQuaternion turn(0, 0.6f, 0, 0.8f);
  m.set("arm_rotation", {turn.x, turn.y, turn.z, turn.w});
  m.set("hand_translation", {0.5f, -1, 0.25f});
  m.run();  // this frame's pass used the bones posed before the change
  EXPECT_EQ(flat(m.published()->data->vertices), vertices);
  m.run();

  CalBone* arm = ref.model->getSkeleton()->getBone(1);
  CalBone* hand = ref.model->getSkeleton()->getBone(2);
  arm->setRotation(turn);
  arm->setTranslation(CalVector(arm->getTranslation()));
  // A translation input is an offset from the rest position, while a rotation input replaces the
  // bone's rotation. The hand rests at (1.5, 0.25, 0), so the offset (0.5, -1, 0.25) puts it at
  // (2, -0.75, 0.25).
  const CalVector rest = hand->getTranslation();
  hand->setTranslation(CalVector(0.5f + rest.x, -1 + rest.y, 0.25f + rest.z));
  std::vector<float> posed, posed_normals;
  ref.skin(posed, posed_normals);
  // Guards the comparisons below: if the reference had not moved, an importer that ignored its
  // inputs would pass them.
  EXPECT_NE(posed, vertices);
  EXPECT_EQ(flat(m.published()->data->vertices), posed);
  EXPECT_EQ(flat(m.published()->data->vertex_normals), posed_normals);

  // The bone outputs carry absolute transforms, with the parents' included, unlike the inputs of
  // the same names, which are relative to the parent.
  for (int b = 0; b < 3; ++b) {
    CalBone* bone = ref.model->getSkeleton()->getBone(b);
    const std::string name = bone->getCoreBone()->getName();
    const CalQuaternion& r = bone->getRotationAbsolute();
    const CalVector& t = bone->getTranslationAbsolute();
    EXPECT_EQ(m.values(*m.out, name + "_rotation"), (std::vector<float>{r.x, r.y, r.z, r.w})) << name;
    EXPECT_EQ(m.values(*m.out, name + "_translation"), (std::vector<float>{t.x, t.y, t.z})) << name;
  }
}

// The published arrays of a pose with the given transforms, against numpy's transforms and
// tangents of the identity pose's arrays.
TEST(Cal3dImporter, TransformsAndTangentsAgainstNumpy)
{
  // Supplies the untransformed arrays that numpy starts from. Its transform inputs are never set,
  // so the test relies on that leaving the vertices as skinned.
  importer base;
  base.load("chain.cal");
  base.run();
  zel_mesh_data<float>& b = *base.published()->data;
  std::ostringstream arrays;
  // Nine significant digits are enough for a float to survive the trip through text unchanged.
  arrays.precision(9);
  for (uint64_t i = 0; i < b.vertices.size(); ++i) {
    const auto& v = b.vertices.elements[i];
    const auto& n = b.vertex_normals.elements[i];
    const auto& t = b.vertex_tex_coords.elements[i];
    arrays << "v " << v.x << " " << v.y << " " << v.z << " " << n.x << " " << n.y << " " << n.z << " " << t.s << " "
           << t.t << "\n";
  }
  for (uint64_t i = 0; i < b.faces.size(); ++i)
    arrays << "f " << b.faces.elements[i].a << " " << b.faces.elements[i].b << " " << b.faces.elements[i].c << "\n";

  // The sine and cosine of 45 degrees, which makes (0, 0, h, h) a quarter turn about z.
  const float h = 0.7071068f;
  const struct {
    const char* what;
    // In the order they are set below: pre-rotation and its centre, rotation and its centre, then
    // the final translation. They are sent to the script in this order as well.
    std::vector<float> q1, c1, q2, c2, t;
  } cases[] = {
      {"identity", {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
      {"centre with identity rotations", {0, 0, 0, 1}, {3, -2, 1}, {0, 0, 0, 1}, {1, 2, 0}, {0, 0, 0}},
      {"quarter turn about z around a centre", {0, 0, 0, 1}, {0, 0, 0}, {0, 0, h, h}, {1, 2, 0}, {0, 0, 0}},
      {"zero quaternions", {0, 0, 0, 0}, {1, 1, 1}, {0, 0, 0, 0}, {2, 0, 0}, {0, 0, 0}},
      {"non-unit quaternion", {0, 0, 0, 1}, {0, 0, 0}, {0, 2, 0, 2}, {0, 0, 1}, {0, 0, 0}},
      {"both rotations and a translation", {h, 0, 0, h}, {0.5f, 0, 0}, {0, 0.6f, 0, 0.8f}, {0, 1, 0}, {3, -1, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    importer m;
    m.load("chain.cal");
    m.set("pre_rotation", c.q1);
    m.set("pre_rotation_center", c.c1);
    m.set("rotation", c.q2);
    m.set("rotation_center", c.c2);
    m.set("post_rot_translate", c.t);
    m.run();
    m.run();
    std::ostringstream input;
    input.precision(9);
    // Writes 4 + 3 + 4 + 3 + 3 = 17 numbers on the first line. The mesh follows, with eight
    // numbers for a vertex and three indices for a face.
    for (const auto* v : {&c.q1, &c.c1, &c.q2, &c.c2, &c.t})
      for (float x : *v) input << x << " ";
    input << "\n" << arrays.str();
    // The script's path is built from this variable, so the test stops here with a hint when the
    // variable is not set.
    const char* root = std::getenv("ZEL_SOURCE_ROOT");
    ASSERT_NE(root, nullptr) << "run through ctest";
    const std::vector<std::string> lines = zel_test::python_model(
        std::string(root) + "/tests/plugins/mesh.importers/cal3d_skin_model.py", input.str());
    zel_mesh_data<float>& d = *m.published()->data;
    // The script has to answer with one line per vertex. Checking the count first keeps the loop
    // below from reading past the lines.
    ASSERT_EQ(lines.size(), d.vertices.size());
    for (uint64_t i = 0; i < d.vertices.size(); ++i) {
      std::istringstream s(lines[i]);
      // Ten numbers per vertex: position, normal, then the four colour components, of which the
      // first three are the tangent.
      float e[10];
      for (float& x : e) s >> x;
      const float got[10] = {d.vertices[i].x,      d.vertices[i].y,       d.vertices[i].z,       d.vertex_normals[i].x,
                             d.vertex_normals[i].y, d.vertex_normals[i].z, d.vertex_colors[i].r, d.vertex_colors[i].g,
                             d.vertex_colors[i].b, d.vertex_colors[i].a};
      // The tolerance is absolute near zero and grows with the value: 2e-6 for an expected 0, and
      // 8e-6 for an expected 3.
      for (int k = 0; k < 10; ++k) EXPECT_NEAR(got[k], e[k], 2e-6f * (1 + std::fabs(e[k]))) << "vertex " << i << " value " << k;
    }
    // The fourth colour component is also checked without a tolerance, at vertex 5, where it has
    // to be exactly 5.
    EXPECT_EQ(d.vertex_colors[5].a, 5.0f);
  }
}

// Turning about a centre c gives c + R(v - c), which is v again when R is the identity, so a
// centre alone must not move the model.
TEST(Cal3dImporter, RotationCentreWithIdentityRotationsStaysPut)
{
  importer base, m;
  base.load("chain.cal");
  base.run();
  m.load("chain.cal");
  m.set("rotation_center", {1, 2, 0});
  m.set("pre_rotation_center", {-3, 0.5f, 4});
  const std::vector<float> rest = flat(base.published()->data->vertices);
  // Several frames run so that a shift added anew in each pass would show as a growing drift. The
  // small tolerance leaves room for rounding when a centre is subtracted and added back.
  for (int frame = 0; frame < 4; ++frame) {
    m.run();
    const std::vector<float> v = flat(m.published()->data->vertices);
    ASSERT_EQ(v.size(), rest.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], rest[i], 1e-6f * (1 + std::fabs(rest[i])));
  }
}

}  // namespace

// ---- the limits ----

namespace {

// A mesh document that declares `vertices` vertices in one submesh and holds a single one.
void write_declaring(const std::string& name, uint64_t vertices)
{
  // The count stands in the NUMVERTICES attribute while the body has a single vertex, so a limit
  // can be tested on the declared number with a file of a few lines.
  cal3d_fixtures::write_text(cal3d_harness::folder() + "/" + name + ".xmf",
                             "<HEADER MAGIC=\"XMF\" VERSION=\"1200\" />\n<MESH NUMSUBMESH=\"1\">\n<SUBMESH NUMVERTICES=\"" +
                                 std::to_string(vertices) +
                                 "\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\">\n"
                                 "<VERTEX NUMINFLUENCES=\"0\"><POS>0 0 0</POS><NORM>0 1 0</NORM></VERTEX>\n"
                                 "</SUBMESH>\n</MESH>\n");
  // The skeleton is the chain's good one, so a refusal can only come from the mesh.
  cal3d_fixtures::write_text(cal3d_harness::folder() + "/" + name + ".cal",
                             "skeleton=chain.xsf\nmesh=" + name + ".xmf\n");
}

// One row of the limits test. The message is compared as a beginning only, since some refusals go
// on with a byte count that a row cannot know.
struct limit_case {
  const char* label;
  const char* description;
  uint64_t vertices_taken, memory_left;  // what the rest of the state holds (0: nothing)
  std::string message;                   // the refusal, or "" when the model loads
};

}  // namespace

// A model counts against the mesh limits and the state's memory as it is read: one beyond them
// is refused with the message, from its counts or before a file is parsed, and the model shown
// stays; one just within loads.
TEST(Cal3dImporter, ModelsBeyondTheLimitsAreRefusedAndTheModelShownStays)
{
  write_declaring("beyond", zel_limits::mesh_vertices.value + 1);
  write_declaring("within", zel_limits::mesh_vertices.value);
  // multi3 brings 9 + 4 + 6 = 19 vertices. With 1048576 - 18 already taken the total would be
  // 1048577, one too many, and with 1048576 - 19 it is exactly the limit, which is allowed. The
  // chain's eight do not count against the new model, because it would replace the chain.
  const uint64_t state_vertices = zel_limits::state_mesh_vertices.value;
  const limit_case cases[] = {
      {"the vertices of one mesh", "beyond.cal", 0, 0,
       "module||ERROR!! The mesh's vertices asks for 524289, beyond the limit mesh_vertices (524288)"},
      // Declared within: the limit lets it be read, and the reader then finds one vertex.
      {"just within them", "within.cal", 0, 0, ""},
      // multi3 has 9 + 4 + 6 vertices, all skinned every pass.
      {"the state's vertices", "multi3.cal", state_vertices - 18, 0,
       "module||ERROR!! The state's vertices with this mesh asks for 1048577, beyond the limit "
       "state_mesh_vertices (1048576)"},
      {"just within them", "multi3.cal", state_vertices - 19, 0, ""},
      {"the state's memory for a file's document", "sub/chain.cal", 0, 100,
       "module||ERROR!! The state's memory with this model file being read asks for "},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.label);
    importer m;
    zel_state_budget* budget = m.info.budget();
    m.load("chain.cal");
    ASSERT_EQ(published_counts(m).vertices, 8u);
    // The chain has to be counted first, since the amounts taken next are added to what it already
    // uses.
    ASSERT_EQ(budget->used(zel_state_budget::vertices), 8u);
    ASSERT_TRUE(budget->take(c.vertices_taken, zel_state_budget::vertices));
    // Computed after the chain has loaded, so its bytes are part of bytes_used and exactly
    // memory_left bytes stay free. With 100 left, even the small document of sub/chain.cal does
    // not fit. A row with 0 takes no memory at all.
    const uint64_t memory_taken =
        c.memory_left ? zel_limits::state_memory_bytes.value - budget->bytes_used() - c.memory_left : 0;
    ASSERT_TRUE(budget->take(memory_taken));

    // Cleared so that the text checked below can only come from the second load.
    m.module.message = zel_string("");
    m.load(c.description);
    EXPECT_TRUE(m.module.loading_done);
    if (!c.message.empty()) {
      EXPECT_EQ(m.message().substr(0, c.message.size()), c.message);
      EXPECT_NE(m.message().find(", beyond the limit "), std::string::npos);
      EXPECT_EQ(m.names(*m.in), with(transform_inputs, chain_bones));
      EXPECT_EQ(published_counts(m).vertices, 8u) << "the chain goes on being skinned";
      // The refused model must leave nothing behind in the budget: what remains is the row's own
      // share and the chain's eight vertices.
      EXPECT_EQ(budget->used(zel_state_budget::vertices), c.vertices_taken + 8);
    } else {
      EXPECT_EQ(m.message(), "");
      EXPECT_EQ(m.names(*m.in), with(transform_inputs, chain_bones));  // multi3 and within use chain.xsf
      // After a successful load the chain's eight vertices have been given back. multi3 counts all
      // 19 of its vertices although only the last submesh is published, and within.cal ends up
      // counting none.
      const uint64_t loaded = std::string(c.description) == "multi3.cal" ? 19 : 0;
      EXPECT_EQ(budget->used(zel_state_budget::vertices), c.vertices_taken + loaded);
    }
    // The row returns what it took by hand, in the same kinds and amounts, while the importer
    // whose info supplied the budget still exists.
    budget->give(c.vertices_taken, zel_state_budget::vertices);
    budget->give(memory_taken);
  }
}
