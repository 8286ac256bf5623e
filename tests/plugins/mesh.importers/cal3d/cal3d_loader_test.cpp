// The Cal3D XML loader against Cal3D itself: objects built with Cal3D's API and written by its
// CalSaver come back field for field; damaged documents fail with the right code and free what
// they built (run under AddressSanitizer's leak check in CI); the reading quirks hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zel_cal3d_loader.h"

namespace {

using zel_cal3d::CalLoader;

// Sine and cosine of 45 degrees as a float, so CalQuaternion(c, 0, 0, c) is a quarter turn about
// the x axis. The loading-mode tests compare it with EXPECT_EQ against what the loader returns, so
// these digits must give exactly the float that the loader works with.
constexpr float c = 0.70710677f;

// One scratch folder for the program, removed when the tests end.
const std::string& temp_dir() {
  // The lambda runs on the first call and its result is kept in the static, so mkdtemp makes one
  // folder per process and later calls return the same path.
  static const std::string dir = [] {
    // mkdtemp writes the chosen name over the six X characters in place, so this has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/zel-cal3d-XXXXXX";
    const char* made = mkdtemp(pattern);
    // mkdtemp gives null on failure. That becomes an empty string, which TearDown tests for before
    // it removes anything.
    return std::string(made ? made : "");
  }();
  return dir;
}

// GoogleTest calls TearDown of a registered environment once, after all the tests have run, so
// files that one test wrote stay readable for the whole run.
class temp_dir_cleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    // The test for an empty path keeps remove_all from being called without a folder. If no test
    // has asked for the folder yet, this call makes it and then removes it again.
    if (!temp_dir().empty()) std::filesystem::remove_all(temp_dir());
  }
};
// The registration happens while this variable is initialised, before main starts the tests.
// GoogleTest takes ownership of the environment and deletes it itself, so nothing here may delete
// it.
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new temp_dir_cleanup);

// All tests share one folder, so each file name must stay unique to its test. missing.xsf and
// absent.XMF are names that must never be written, because their tests expect a missing file.
std::string temp_path(const std::string& name) { return temp_dir() + "/" + name; }

void write_file(const std::string& path, const std::string& text) {
  // Binary mode writes the text byte for byte. The stream closes when the function returns, so a
  // loader called afterwards sees the whole file.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Copies the whole file through a string stream. A file that cannot be opened gives an empty
// string and no test failure here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A sentinel in the last-error record, to see that a call raised nothing.
void set_sentinel() { CalError::setLastError(CalError::INVALID_MIXER_TYPE, "sentinel", 1, "sentinel"); }
// Both the code and the text must still be the sentinel's. Cal3D keeps one global last-error
// record and reading it does not clear it, so one set_sentinel can cover a run of calls, and a
// single check at the end shows that all of them stayed silent.
bool sentinel_kept() {
  return CalError::getLastErrorCode() == CalError::INVALID_MIXER_TYPE && CalError::getLastErrorText() == "sentinel";
}

// Must return void, because the ASSERT macros leave the function with a plain return. A failure
// here ends this helper and marks the test as failed, but the calling test carries on with its
// next line.
void parse(TiXmlDocument& document, const std::string& text) {
  // The nesting check comes before Parse because TinyXML recurses once per nesting level, so
  // deeply nested text has to be stopped before the parser sees it.
  ASSERT_TRUE(zel_cal3d::xml_nesting_ok(text));
  document.Parse(text.c_str());
  ASSERT_FALSE(document.Error()) << document.ErrorDesc() << "\n" << text;
}

// Animations keep their tracks past Cal3D's destructor; free them before letting go.
struct animation_holder {
  // The holder's reference keeps the animation alive until after the destructor body has run, so
  // the tracks are freed while the animation still exists.
  CalCoreAnimationPtr animation;
  explicit animation_holder(CalCoreAnimationPtr a) : animation(a) {}
  ~animation_holder() {
    // A failed read gives a null pointer. With this test the result of any read can be put in a
    // holder first and checked afterwards.
    if (animation) zel_cal3d::free_core_tracks(*animation);
  }
};

// Exact float comparison with no tolerance: a number written as text has to come back as the same
// float. The checks are non-fatal, so one run reports all the components that differ.
void expect_vector(const CalVector& a, const CalVector& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}
// Also exact, and by component. A quaternion and its negation describe the same rotation but count
// as different here, so a reader that flipped the signs would fail.
void expect_quaternion(const CalQuaternion& a, const CalQuaternion& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.w, b.w);
}

// The loading mode is static state in CalLoader and outlives a test. The fixture puts it back to 0
// on both sides, so a test that ends in mode 3, or leaves early through an ASSERT, does not change
// how later tests read their documents.
class Cal3dLoader : public ::testing::Test {
 protected:
  void SetUp() override { CalLoader::setLoadingMode(0); }
  void TearDown() override { CalLoader::setLoadingMode(0); }
};

// ---------------------------------------------------------------------------------------------
// Round trips through CalSaver.

CalCoreSkeletonPtr make_skeleton() {
  // Builds a four-bone tree in memory with Cal3D's own calls. It is the reference for the skeleton
  // round trip and also supplies the files for the suffix test.
  CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
  struct spec {
    const char* name;
    int parent;
    std::vector<int> children;
    // t and r go to setTranslation and setRotation, lt and lr to the bone-space setters. The
    // values differ between the two sets, so a reader that mixed them up would be caught.
    CalVector t, lt;
    CalQuaternion r, lr;
  };
  // A bone's place in this array is its id, and parent and children refer to those ids: pelvis is
  // 0 and lists 1 and 2, spine is 1 and lists 3, and head, which is 3, names 1 as its parent. The
  // two directions are stored separately, so a change to the tree means editing both. Magnitudes
  // run from 1e-05 to 2e+06, so the text form is tried on very small and very large numbers.
  const spec bones[] = {
      {"pelvis", -1, {1, 2}, CalVector(1.5f, -2.25f, 3.125f), CalVector(-0.5f, 0.25f, 12.75f),
       CalQuaternion(0.1f, 0.2f, 0.3f, 0.927362f), CalQuaternion(-0.5f, 0.5f, -0.5f, 0.5f)},
      {"spine", 0, {3}, CalVector(0, 10.5f, -0.001f), CalVector(123.456f, -654.321f, 0.5f),
       CalQuaternion(0, 0.707107f, 0, 0.707107f), CalQuaternion(0.25f, -0.125f, 0.0625f, 0.958315f)},
      {"left leg", 0, {}, CalVector(-7.25f, 0, 0), CalVector(1, 1, 1), CalQuaternion(0, 0, 0, 1),
       CalQuaternion(1, 0, 0, 0)},
      {"head", 1, {}, CalVector(0.333333f, 0.666667f, 99999.9f), CalVector(-1e-05f, 2e+06f, 3),
       CalQuaternion(0.5f, 0.5f, 0.5f, 0.5f), CalQuaternion(0, 0, 1, 0)},
  };
  for (const spec& s : bones) {
    CalCoreBone* bone = new CalCoreBone(s.name);
    // The parent has to be set before addCoreBone, which looks at it to decide whether the bone
    // joins the skeleton's list of roots. A parent of -1 marks a root.
    bone->setParentId(s.parent);
    for (int child : s.children) bone->addChildId(child);
    bone->setTranslation(s.t);
    bone->setRotation(s.r);
    bone->setTranslationBoneSpace(s.lt);
    bone->setRotationBoneSpace(s.lr);
    // A plain back pointer from the bone to its skeleton. expect_same_skeleton checks that the
    // reader sets it too.
    bone->setCoreSkeleton(skeleton.get());
    // The bone now belongs to the skeleton, so nothing here deletes it. Bones are added in array
    // order, which is what makes the index in the table the bone's id.
    skeleton->addCoreBone(bone);
  }
  return skeleton;
}

void expect_same_skeleton(CalCoreSkeleton& a, CalCoreSkeleton& b) {
  // Fatal, because the loop uses one index for both vectors and would run past the end of b if it
  // held fewer bones.
  ASSERT_EQ(a.getVectorCoreBone().size(), b.getVectorCoreBone().size());
  for (std::size_t i = 0; i < a.getVectorCoreBone().size(); ++i) {
    SCOPED_TRACE(i);
    CalCoreBone* x = a.getVectorCoreBone()[i];
    CalCoreBone* y = b.getVectorCoreBone()[i];
    EXPECT_EQ(x->getName(), y->getName());
    EXPECT_EQ(x->getParentId(), y->getParentId());
    // Compares the child ids as a list, so their order counts as well as their values.
    EXPECT_EQ(x->getListChildId(), y->getListChildId());
    expect_vector(x->getTranslation(), y->getTranslation());
    expect_quaternion(x->getRotation(), y->getRotation());
    expect_vector(x->getTranslationBoneSpace(), y->getTranslationBoneSpace());
    expect_quaternion(x->getRotationBoneSpace(), y->getRotationBoneSpace());
    // Checked against b and not against the bone from a: each bone must point to the skeleton that
    // holds it, so the two pointers are bound to differ.
    EXPECT_EQ(y->getCoreSkeleton(), &b);
  }
  // The root list is not set directly by make_skeleton. It follows from the parent ids as bones
  // are added, so this shows that the reader added its bones with their parents already known.
  EXPECT_EQ(a.getVectorRootCoreBoneId(), b.getVectorRootCoreBoneId());
}

CalCoreAnimationPtr make_animation() {
  // Returned without a holder. The callers put it into an animation_holder at once, since its
  // tracks have to be freed separately.
  CalCoreAnimationPtr animation = new CalCoreAnimation();
  animation->setDuration(2.5f);
  // The ids have gaps and refer to no skeleton. Reading in mode 0 without a skeleton must still
  // keep them as they are.
  const int bone_ids[] = {0, 3, 17};
  for (int t = 0; t < 3; ++t) {
    CalCoreTrack* track = new CalCoreTrack();
    track->setCoreBoneId(bone_ids[t]);
    // Track t gets t + 1 keyframes, so the tracks hold 1, 2 and 3 and a mix-up of counts shows.
    // For t = 2 and k = 1 the time is 1.25, the translation (0, 12.125, -1.75) and the rotation
    // (0.1, -0.4, 0.3, 0.927362). The last time, 1.25 * 2, equals the duration of 2.5.
    for (int k = 0; k <= t; ++k) {
      CalCoreKeyframe* keyframe = new CalCoreKeyframe();
      keyframe->setTime(1.25f * k);
      keyframe->setTranslation(CalVector(0.5f * t - k, 12.125f * k, -3.75f + t));
      keyframe->setRotation(CalQuaternion(0.1f * k, -0.2f * t, 0.3f, 0.927362f));
      track->addCoreKeyframe(keyframe);
    }
    animation->addCoreTrack(track);
  }
  return animation;
}

void expect_same_animation(CalCoreAnimation& a, CalCoreAnimation& b) {
  EXPECT_EQ(a.getDuration(), b.getDuration());
  // Fatal, because the loop below advances both list iterators but tests just the first one for
  // its end.
  ASSERT_EQ(a.getTrackCount(), b.getTrackCount());
  auto x = a.getListCoreTrack().begin();
  auto y = b.getListCoreTrack().begin();
  for (; x != a.getListCoreTrack().end(); ++x, ++y) {
    EXPECT_EQ((*x)->getCoreBoneId(), (*y)->getCoreBoneId());
    // Equal counts are needed before the inner loop, which takes its bound from the first track
    // and indexes both.
    ASSERT_EQ((*x)->getCoreKeyframeCount(), (*y)->getCoreKeyframeCount());
    for (int k = 0; k < (*x)->getCoreKeyframeCount(); ++k) {
      CalCoreKeyframe* p = (*x)->getCoreKeyframe(k);
      CalCoreKeyframe* q = (*y)->getCoreKeyframe(k);
      EXPECT_EQ(p->getTime(), q->getTime());
      expect_vector(p->getTranslation(), q->getTranslation());
      expect_quaternion(p->getRotation(), q->getRotation());
    }
  }
}

CalCoreMaterialPtr make_material() {
  CalCoreMaterialPtr material = new CalCoreMaterial();
  material->setAmbientColor({255, 128, 0, 255});
  material->setDiffuseColor({1, 2, 3, 4});
  material->setSpecularColor({200, 0, 17, 99});
  material->setShininess(0.123456f);
  // reserve sets the number of map slots and setMap then fills them by index, so it has to come
  // first.
  material->reserve(3);
  // One name holds a folder separator and a space, so the reader has to keep the text of a map
  // element whole and not stop at the first blank.
  const char* names[] = {"skin.png", "maps/normal map.tga", "c.jpg"};
  // The second member is the map's user data. It is left null, as a pointer has no meaning in a
  // file.
  for (int i = 0; i < 3; ++i) material->setMap(i, {names[i], nullptr});
  return material;
}

void expect_color(const CalCoreMaterial::Color& a, const CalCoreMaterial::Color& b) {
  EXPECT_EQ(a.red, b.red);
  EXPECT_EQ(a.green, b.green);
  EXPECT_EQ(a.blue, b.blue);
  EXPECT_EQ(a.alpha, b.alpha);
}

void expect_same_material(CalCoreMaterial& a, CalCoreMaterial& b) {
  expect_color(a.getAmbientColor(), b.getAmbientColor());
  expect_color(a.getDiffuseColor(), b.getDiffuseColor());
  expect_color(a.getSpecularColor(), b.getSpecularColor());
  EXPECT_EQ(a.getShininess(), b.getShininess());
  ASSERT_EQ(a.getMapCount(), b.getMapCount());
  for (int i = 0; i < a.getMapCount(); ++i) {
    EXPECT_EQ(a.getMapFilename(i), b.getMapFilename(i));
    // Not compared with the original but required to be null, so a map that was read never carries
    // a leftover pointer.
    EXPECT_EQ(b.getMapUserData(i), nullptr);
  }
}

// Two submeshes: one with springs, physique, collapse data and two texture sets, one without.
CalCoreMeshPtr make_mesh() {
  // Between them the two submeshes cover the optional parts of the format being present and being
  // absent, and having two also exercises the submesh count.
  CalCoreMeshPtr mesh = new CalCoreMesh();
  {
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    submesh->setCoreMaterialThreadId(3);
    submesh->setLodCount(2);
    // The arguments are the numbers of vertices, texture coordinate sets, faces and springs. The
    // setters below write by index into the storage made here, so it has to be sized before they
    // run.
    submesh->reserve(4, 2, 2, 2);
    for (int i = 0; i < 4; ++i) {
      CalCoreSubmesh::Vertex v;
      v.position = CalVector(1.5f * i, -2.25f, 100.125f - i);
      v.normal = CalVector(0, 0.6f, 0.8f);
      // Gives 1, 2, 3, 0 for the four vertices, so each vertex has its own id and all of them lie
      // inside the submesh.
      v.collapseId = (i + 1) % 4;
      v.faceCollapseCount = i;
      // Vertex i gets i % 3 + 1 influences: 1, 2, 3 and 1. Vertex 2 ends up with bones 0, 2 and 4
      // at weights 0.25, 0.5 and 0.75. These add up to 1.5, so a reader that normalised the
      // weights would fail the comparison.
      for (int k = 0; k <= i % 3; ++k) v.vectorInfluence.push_back({k * 2, 0.25f * (k + 1)});
      submesh->setVertex(i, v);
      submesh->setTextureCoordinate(i, 0, {0.125f * i, 0.75f});
      // The second texture set lies outside the range 0 to 1 on purpose of coverage: negative and
      // larger coordinates have to come back without clamping or wrapping.
      submesh->setTextureCoordinate(i, 1, {-1.5f, 2.0f + i});
      submesh->setPhysicalProperty(i, {0.5f + i});
    }
    // The two vertex ids come first, then the spring coefficient and the idle length.
    submesh->setSpring(0, {{0, 1}, 0.5f, 2.25f});
    submesh->setSpring(1, {{3, 2}, 0.125f, 7.5f});
    CalCoreSubmesh::Face f0, f1;
    f0.vertexId[0] = 0, f0.vertexId[1] = 1, f0.vertexId[2] = 2;
    f1.vertexId[0] = 3, f1.vertexId[1] = 2, f1.vertexId[2] = 1;
    submesh->setFace(0, f0);
    submesh->setFace(1, f1);
    mesh->addCoreSubmesh(submesh);
  }
  {
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    submesh->setCoreMaterialThreadId(0);
    submesh->setLodCount(0);
    // No springs and one texture set. The loop below therefore sets no physical properties, and
    // expect_same_mesh leaves their weights out for this submesh.
    submesh->reserve(3, 1, 1, 0);
    for (int i = 0; i < 3; ++i) {
      CalCoreSubmesh::Vertex v;
      v.position = CalVector(i, i * i, -i);
      v.normal = CalVector(1, 0, 0);
      // -1 with a collapse count of 0 is also what the reader fills in for a vertex that has no
      // collapse elements.
      v.collapseId = -1;
      v.faceCollapseCount = 0;
      v.vectorInfluence.push_back({1, 1.0f});
      submesh->setVertex(i, v);
      submesh->setTextureCoordinate(i, 0, {0.5f, 0.25f * i});
    }
    CalCoreSubmesh::Face f;
    f.vertexId[0] = 2, f.vertexId[1] = 0, f.vertexId[2] = 1;
    submesh->setFace(0, f);
    mesh->addCoreSubmesh(submesh);
  }
  return mesh;
}

void expect_same_mesh(CalCoreMesh& a, CalCoreMesh& b) {
  ASSERT_EQ(a.getCoreSubmeshCount(), b.getCoreSubmeshCount());
  for (int s = 0; s < a.getCoreSubmeshCount(); ++s) {
    SCOPED_TRACE(s);
    CalCoreSubmesh* x = a.getCoreSubmesh(s);
    CalCoreSubmesh* y = b.getCoreSubmesh(s);
    EXPECT_EQ(x->getCoreMaterialThreadId(), y->getCoreMaterialThreadId());
    EXPECT_EQ(x->getLodCount(), y->getLodCount());
    // The counts of vertices, influences, texture sets, springs and faces are all asserted before
    // their loops, because each loop takes its bound from x and indexes y with it.
    ASSERT_EQ(x->getVertexCount(), y->getVertexCount());
    for (int i = 0; i < x->getVertexCount(); ++i) {
      const CalCoreSubmesh::Vertex& p = x->getVectorVertex()[i];
      const CalCoreSubmesh::Vertex& q = y->getVectorVertex()[i];
      expect_vector(p.position, q.position);
      expect_vector(p.normal, q.normal);
      EXPECT_EQ(p.collapseId, q.collapseId);
      EXPECT_EQ(p.faceCollapseCount, q.faceCollapseCount);
      ASSERT_EQ(p.vectorInfluence.size(), q.vectorInfluence.size());
      for (std::size_t k = 0; k < p.vectorInfluence.size(); ++k) {
        EXPECT_EQ(p.vectorInfluence[k].boneId, q.vectorInfluence[k].boneId);
        EXPECT_EQ(p.vectorInfluence[k].weight, q.vectorInfluence[k].weight);
      }
    }
    const auto& tx = x->getVectorVectorTextureCoordinate();
    const auto& ty = y->getVectorVectorTextureCoordinate();
    ASSERT_EQ(tx.size(), ty.size());
    for (std::size_t t = 0; t < tx.size(); ++t) {
      ASSERT_EQ(tx[t].size(), ty[t].size());
      for (std::size_t i = 0; i < tx[t].size(); ++i) {
        EXPECT_EQ(tx[t][i].u, ty[t][i].u);
        EXPECT_EQ(tx[t][i].v, ty[t][i].v);
      }
    }
    ASSERT_EQ(x->getVectorPhysicalProperty().size(), y->getVectorPhysicalProperty().size());
    // Weights are compared when the submesh has springs. Without springs the reader ignores
    // physique values, so just the size of the array, checked above, has to agree.
    if (x->getSpringCount() > 0) {
      for (std::size_t i = 0; i < x->getVectorPhysicalProperty().size(); ++i)
        EXPECT_EQ(x->getVectorPhysicalProperty()[i].weight, y->getVectorPhysicalProperty()[i].weight);
    }
    ASSERT_EQ(x->getSpringCount(), y->getSpringCount());
    for (int j = 0; j < x->getSpringCount(); ++j) {
      const CalCoreSubmesh::Spring& p = x->getVectorSpring()[j];
      const CalCoreSubmesh::Spring& q = y->getVectorSpring()[j];
      EXPECT_EQ(p.vertexId[0], q.vertexId[0]);
      EXPECT_EQ(p.vertexId[1], q.vertexId[1]);
      EXPECT_EQ(p.springCoefficient, q.springCoefficient);
      EXPECT_EQ(p.idleLength, q.idleLength);
    }
    ASSERT_EQ(x->getFaceCount(), y->getFaceCount());
    for (int k = 0; k < x->getFaceCount(); ++k)
      for (int v = 0; v < 3; ++v) EXPECT_EQ(x->getVectorFace()[k].vertexId[v], y->getVectorFace()[k].vertexId[v]);
  }
}

TEST_F(Cal3dLoader, SkeletonRoundTrip) {
  CalCoreSkeletonPtr original = make_skeleton();
  // The saved file is read twice below, once by file name and once as a parsed document, so both
  // entry points are held to the same result.
  const std::string path = temp_path("round.xsf");
  ASSERT_TRUE(CalSaver::saveCoreSkeleton(path, original.get()));

  CalCoreSkeletonPtr by_name = CalLoader::loadXmlCoreSkeleton(path);
  ASSERT_TRUE(by_name);
  expect_same_skeleton(*original, *by_name);

  TiXmlDocument document;
  parse(document, read_file(path));
  CalCoreSkeletonPtr by_document = CalLoader::loadXmlCoreSkeleton_xml(document);
  ASSERT_TRUE(by_document);
  expect_same_skeleton(*original, *by_document);
  // A successful read uses up the document and leaves it without children. A second read needs a
  // fresh parse, which is why other tests parse again inside their loops.
  EXPECT_EQ(document.FirstChild(), nullptr);
}

TEST_F(Cal3dLoader, AnimationRoundTrip) {
  // The original is held too: its tracks need freeing just as those of the animations that were
  // read.
  animation_holder original(make_animation());
  const std::string path = temp_path("round.xaf");
  ASSERT_TRUE(CalSaver::saveCoreAnimation(path, original.animation.get()));

  animation_holder by_name(CalLoader::loadXmlCoreAnimation(path));
  ASSERT_TRUE(by_name.animation);
  expect_same_animation(*original.animation, *by_name.animation);

  TiXmlDocument document;
  parse(document, read_file(path));
  // A null skeleton is accepted. The skeleton serves to find root bones for the turn in loading
  // mode 1, and the mode here is 0.
  animation_holder by_document(CalLoader::loadXmlCoreAnimation_xml(document, nullptr));
  ASSERT_TRUE(by_document.animation);
  expect_same_animation(*original.animation, *by_document.animation);
  EXPECT_EQ(document.FirstChild(), nullptr);
}

TEST_F(Cal3dLoader, MaterialRoundTrip) {
  CalCoreMaterialPtr original = make_material();
  const std::string path = temp_path("round.xrf");
  ASSERT_TRUE(CalSaver::saveCoreMaterial(path, original.get()));

  CalCoreMaterialPtr by_name = CalLoader::loadXmlCoreMaterial(path);
  ASSERT_TRUE(by_name);
  expect_same_material(*original, *by_name);

  TiXmlDocument document;
  parse(document, read_file(path));
  CalCoreMaterialPtr by_document = CalLoader::loadXmlCoreMaterial_xml(document);
  ASSERT_TRUE(by_document);
  expect_same_material(*original, *by_document);
}

TEST_F(Cal3dLoader, MeshRoundTrip) {
  CalCoreMeshPtr original = make_mesh();
  const std::string path = temp_path("round.xmf");
  ASSERT_TRUE(CalSaver::saveCoreMesh(path, original.get()));

  CalCoreMeshPtr by_name = CalLoader::loadXmlCoreMesh(path);
  ASSERT_TRUE(by_name);
  expect_same_mesh(*original, *by_name);

  TiXmlDocument document;
  parse(document, read_file(path));
  CalCoreMeshPtr by_document = CalLoader::loadXmlCoreMesh_xml(document);
  ASSERT_TRUE(by_document);
  expect_same_mesh(*original, *by_document);
}

// Cal3D sorts a track's keyframes by time as they are added: keyframes written out of order are
// all kept, each once, earliest first (the reader once freed a keyframe the track still held).
TEST_F(Cal3dLoader, KeyframesOutOfTimeOrderAreKeptSorted) {
  TiXmlDocument document;
  parse(document,
        "<ANIMATION VERSION=\"1100\" NUMTRACKS=\"1\" DURATION=\"3\">\n"
        " <TRACK BONEID=\"0\" NUMKEYFRAMES=\"3\">\n"
        "  <KEYFRAME TIME=\"2\"><TRANSLATION>2 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME>\n"
        "  <KEYFRAME TIME=\"1\"><TRANSLATION>1 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME>\n"
        "  <KEYFRAME TIME=\"0\"><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME>\n"
        " </TRACK>\n"
        "</ANIMATION>\n");
  animation_holder read(CalLoader::loadXmlCoreAnimation_xml(document, nullptr));
  ASSERT_TRUE(read.animation);
  ASSERT_EQ(read.animation->getTrackCount(), 1);
  CalCoreTrack* track = read.animation->getListCoreTrack().front();
  ASSERT_EQ(track->getCoreKeyframeCount(), 3);
  // In the text each keyframe's x equals its time, so checking both against k shows that the sort
  // moved whole keyframes and did not pair one's time with another's translation.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(track->getCoreKeyframe(k)->getTime(), static_cast<float>(k));
    EXPECT_EQ(track->getCoreKeyframe(k)->getTranslation().x, static_cast<float>(k));
  }
}

// Numbers are read in the C locale whatever the process locale says.
TEST_F(Cal3dLoader, NumbersIgnoreTheProcessLocale) {
  // setlocale returns null when the locale is not installed, and the test is then skipped. German
  // numbers use a comma as decimal sign, so a parser that followed the process locale would stop
  // at the dot and read 0.75 as 0.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale here";
  const std::string text =
      "<MATERIAL><AMBIENT>1 2 3 4</AMBIENT><DIFFUSE>1 2 3 4</DIFFUSE><SPECULAR>1 2 3 4</SPECULAR>"
      "<SHININESS>0.75</SHININESS></MATERIAL>";
  TiXmlDocument document;
  document.Parse(text.c_str());
  CalCoreMaterialPtr material = CalLoader::loadXmlCoreMaterial_xml(document);
  // Restored before the first ASSERT. A failing ASSERT leaves the test at once, and the comma
  // locale would then stay in force for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->getShininess(), 0.75f);
}

// ---------------------------------------------------------------------------------------------
// Damaged documents.

enum kind { skeleton, animation, material, mesh };

// Base text for the skeleton rows of the table. mutate searches it for exact fragments, so any
// change of wording or spacing here must be matched in the rows. The header says 900 and the root
// 1000, which lets a row aim at one of the two versions.
const char* const valid_skeleton =
    "<HEADER MAGIC=\"XSF\" VERSION=\"900\"/>\n"
    "<SKELETON MAGIC=\"XSF\" VERSION=\"1000\">\n"
    " <BONE NAME=\"root\">\n"
    "  <TRANSLATION>1 2 3</TRANSLATION><ROTATION>0 0 0 1</ROTATION>\n"
    "  <LOCALTRANSLATION>4 5 6</LOCALTRANSLATION><LOCALROTATION>0 1 0 0</LOCALROTATION>\n"
    "  <PARENTID>-1</PARENTID><CHILDID>1</CHILDID>\n"
    " </BONE>\n"
    " <!-- comments between elements are skipped -->\n"
    " <BONE NAME=\"kid\">\n"
    "  <TRANSLATION>7 8 9</TRANSLATION><ROTATION>1 0 0 0</ROTATION>\n"
    "  <LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>\n"
    "  <PARENTID>0</PARENTID>\n"
    " </BONE>\n"
    "</SKELETON>\n";

// The declared counts match the elements exactly: one track with two keyframes. Raising a count by
// one therefore makes the reader run short, and lowering the keyframe count to 1 leaves an extra
// keyframe behind.
const char* const valid_animation =
    "<HEADER MAGIC=\"XAF\" VERSION=\"900\"/>\n"
    "<ANIMATION MAGIC=\"XAF\" VERSION=\"1000\" NUMTRACKS=\"1\" DURATION=\"2\">\n"
    " <TRACK BONEID=\"0\" NUMKEYFRAMES=\"2\">\n"
    "  <KEYFRAME TIME=\"0\"><TRANSLATION>1 2 3</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME>\n"
    "  <KEYFRAME TIME=\"1\"><TRANSLATION>4 5 6</TRANSLATION><ROTATION>0 0 1 0</ROTATION></KEYFRAME>\n"
    " </TRACK>\n"
    "</ANIMATION>\n";

// Twelve different colour numbers and two maps. Having two lets a row damage the second map after
// a good first one, when part of the material is already built.
const char* const valid_material =
    "<HEADER MAGIC=\"XRF\" VERSION=\"900\"/>\n"
    "<MATERIAL MAGIC=\"XRF\" VERSION=\"1000\">\n"
    " <AMBIENT>1 2 3 4</AMBIENT><DIFFUSE>5 6 7 8</DIFFUSE><SPECULAR>9 10 11 12</SPECULAR>\n"
    " <SHININESS>0.5</SHININESS><MAP>a.png</MAP><MAP>b.png</MAP>\n"
    "</MATERIAL>\n";

// Three vertices, so ids 0 to 2 are valid and 3 is the first one outside. The first vertex has
// collapse elements and the other two have none, so one document covers both forms.
const char* const valid_mesh =
    "<HEADER MAGIC=\"XMF\" VERSION=\"900\"/>\n"
    "<MESH MAGIC=\"XMF\" VERSION=\"1000\" NUMSUBMESH=\"1\">\n"
    " <SUBMESH MATERIAL=\"0\" NUMVERTICES=\"3\" NUMFACES=\"1\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"1\" "
    "NUMTEXCOORDS=\"1\">\n"
    "  <VERTEX NUMINFLUENCES=\"1\"><POS>0 0 0</POS><NORM>0 0 1</NORM><COLLAPSEID>1</COLLAPSEID>"
    "<COLLAPSECOUNT>2</COLLAPSECOUNT><TEXCOORD>0 0</TEXCOORD><INFLUENCE ID=\"0\">1</INFLUENCE>"
    "<PHYSIQUE>0.5</PHYSIQUE></VERTEX>\n"
    "  <VERTEX NUMINFLUENCES=\"1\"><POS>1 0 0</POS><NORM>0 0 1</NORM><TEXCOORD>1 0</TEXCOORD>"
    "<INFLUENCE ID=\"0\">1</INFLUENCE><PHYSIQUE>0.5</PHYSIQUE></VERTEX>\n"
    "  <VERTEX NUMINFLUENCES=\"1\"><POS>0 1 0</POS><NORM>0 0 1</NORM><TEXCOORD>0 1</TEXCOORD>"
    "<INFLUENCE ID=\"0\">1</INFLUENCE><PHYSIQUE>0.5</PHYSIQUE></VERTEX>\n"
    "  <SPRING VERTEXID=\"0 1\" COEF=\"0.5\" LENGTH=\"1\"/>\n"
    "  <FACE VERTEXID=\"0 1 2\"/>\n"
    " </SUBMESH>\n"
    "</MESH>\n";

const char* valid_text(kind k) {
  switch (k) {
    case skeleton: return valid_skeleton;
    case animation: return valid_animation;
    case material: return valid_material;
    // mesh goes through the default, which gives every path a return value.
    default: return valid_mesh;
  }
}

constexpr int none = -1;  // the read fails and raises nothing
constexpr int ok = 0;     // the read succeeds

// The first occurrence of from becomes to (and of from2, to2); an empty from replaces the whole
// text; from "rename:TAG" renames every TAG element to TAGX.
struct mutation {
  // Picks both the base text that is changed and the reader that is run on the result.
  kind which;
  std::string from, to;
  // Either none, ok or the positive number that getLastErrorCode must give afterwards.
  int code;
  // A short label for the row. mutation_name builds the test's name from it.
  const char* what;
  // Optional second replacement, made on the text that the first one has already changed. It is
  // needed where two places must change together, such as the start and end tag of the root.
  std::string from2 = {}, to2 = {};
};

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again without end. from must not be empty, since an empty string is found at every
// position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string mutate(const mutation& m) {
  std::string text = valid_text(m.which);
  if (m.from.empty()) return m.to;
  // rfind with position 0 can match just at the start, so this tests for the prefix. The 7 below
  // is the length of "rename:".
  if (m.from.rfind("rename:", 0) == 0) {
    const std::string tag = m.from.substr(7);
    // The three patterns are a start tag with attributes, one without, and the end tag, so the
    // renamed document stays well formed. The leading bracket keeps longer names out: renaming
    // MESH turns "<MESH " into "<MESHX " and leaves "<SUBMESH " as it was.
    replace_all(text, "<" + tag + " ", "<" + tag + "X ");
    replace_all(text, "<" + tag + ">", "<" + tag + "X>");
    replace_all(text, "</" + tag + ">", "</" + tag + "X>");
    return text;
  }
  // Goes through the two pairs in order and skips an empty one, which is the usual state of the
  // second.
  for (const auto& [from, to] : {std::pair{m.from, m.to}, std::pair{m.from2, m.to2}}) {
    if (from.empty()) continue;
    const std::size_t at = text.find(from);
    // A row whose fragment no longer occurs gives a marker naming that fragment, so the reader is
    // not run on the undamaged base text in its place.
    if (at == std::string::npos) return "<not found: " + from + ">";
    text.replace(at, from.size(), to);
  }
  return text;
}

// The reader of a kind on a document; true when it gave an object.
bool run_reader(kind k, TiXmlDocument& document, CalCoreSkeleton* skel = nullptr) {
  switch (k) {
    case skeleton: return bool(CalLoader::loadXmlCoreSkeleton_xml(document));
    case animation: {
      // The holder frees the tracks as soon as the answer is known. The other kinds return smart
      // pointers, and their objects are released at the end of the return expression.
      animation_holder held(CalLoader::loadXmlCoreAnimation_xml(document, skel));
      return bool(held.animation);
    }
    case material: return bool(CalLoader::loadXmlCoreMaterial_xml(document));
    default: return bool(CalLoader::loadXmlCoreMesh_xml(document));
  }
}

// Fits in a signed 32-bit int, whose largest value is 2147483647, so the count is read as a plain
// large number. The rows that use it expect an ordinary failure for missing elements, so the
// reader cannot reserve room for that many up front. It must stay above the table, which uses it
// during its own initialisation.
const std::string huge = "2000000000";

// Each row gives the kind, the text to find, its replacement, the expected outcome, a label and
// sometimes a second replacement. Just the first occurrence changes, so VERSION="900" hits the
// header, a bare <ROTATION> fragment hits the first bone, and root attributes are reached by
// including their magic. Pairs of rows pin limits: header version 698 is refused and 699 is read.
const mutation mutations[] = {
    // Shared header and root rules; the skeleton's raise nothing.
    {skeleton, "", "", none, "no element"},
    {skeleton, "", "<!-- only a comment -->", none, "only a comment"},
    {skeleton, "MAGIC=\"XSF\" VERSION=\"900\"", "MAGIC=\"XMF\" VERSION=\"900\"", none, "header magic"},
    {skeleton, "MAGIC=\"XSF\" VERSION=\"900\"", "MAGIC=\"xsf\" VERSION=\"900\"", ok, "magic ignores case"},
    {skeleton, "VERSION=\"900\"", "VERSION=\"698\"", none, "header version 698"},
    {skeleton, "VERSION=\"900\"", "VERSION=\"699\"", ok, "header version 699"},
    {skeleton, "<HEADER MAGIC=\"XSF\" VERSION=\"900\"/>", "<HEADER VERSION=\"900\"/>", 5, "header without magic"},
    {skeleton, "<HEADER MAGIC=\"XSF\" VERSION=\"900\"/>", "<HEADER MAGIC=\"XSF\"/>", 5, "header without version"},
    {skeleton, "<HEADER MAGIC=\"XSF\" VERSION=\"900\"/>", "", ok, "no header"},
    {skeleton, "<SKELETON MAGIC=\"XSF\" VERSION=\"1000\">", "<skeleton>", ok, "bare root, names ignore case", "</SKELETON>", "</skeleton>"},
    {skeleton, "", "<HEADER MAGIC=\"XSF\" VERSION=\"900\"/>", none, "nothing after the header"},
    {skeleton, "<SKELETON MAGIC=\"XSF\" VERSION=\"1000\">", "<SKELETON MAGIC=\"XAF\">", none, "root magic"},
    {skeleton, "<SKELETON MAGIC=\"XSF\" VERSION=\"1000\">", "<SKELETON VERSION=\"12\">", none, "root version"},
    {skeleton, "rename:SKELETON", "", none, "other root"},
    // Bones.
    {skeleton, "<BONE NAME=\"kid\">", "<BONE NAME=\"kid\"><OTHER/>", none, "bone child out of place"},
    {skeleton, " <!--", "<OTHER/><!--", none, "element between bones"},
    {skeleton, "<BONE NAME=\"root\">", "<BONE>", 5, "bone without name"},
    {skeleton, "<TRANSLATION>1 2 3</TRANSLATION>", "", none, "translation removed"},
    {skeleton, "<TRANSLATION>1 2 3</TRANSLATION>", "<TRANSLATIONS>1 2 3</TRANSLATIONS>", none, "translation renamed"},
    {skeleton, "<TRANSLATION>1 2 3</TRANSLATION>", "<TRANSLATION/>", none, "translation empty"},
    {skeleton, "<TRANSLATION>1 2 3</TRANSLATION>", "<TRANSLATION><X/></TRANSLATION>", none, "translation element"},
    {skeleton, "<ROTATION>0 0 0 1</ROTATION>", "", none, "rotation removed"},
    {skeleton, "<ROTATION>0 0 0 1</ROTATION>", "<ROTATION><X/></ROTATION>", none, "rotation element"},
    {skeleton, "<LOCALTRANSLATION>4 5 6</LOCALTRANSLATION>", "<LOCALTRANSLATION/>", none, "local translation empty"},
    {skeleton, "<LOCALTRANSLATION>4 5 6</LOCALTRANSLATION>", "<LOCALTRANSLATION><X/></LOCALTRANSLATION>", none,
     "local translation element"},
    {skeleton, "<LOCALROTATION>0 1 0 0</LOCALROTATION>", "", none, "local rotation removed"},
    {skeleton, "<LOCALROTATION>0 1 0 0</LOCALROTATION>", "<LOCALROTATION/>", none, "local rotation empty"},
    {skeleton, "<LOCALROTATION>0 1 0 0</LOCALROTATION>", "<LOCALROTATION><X/></LOCALROTATION>", 5,
     "local rotation element"},
    {skeleton, "<PARENTID>-1</PARENTID>", "", 5, "parent removed"},
    {skeleton, "<PARENTID>-1</PARENTID>", "<PARENT>-1</PARENT>", 5, "parent renamed"},
    {skeleton, "<PARENTID>-1</PARENTID>", "<PARENTID/>", 5, "parent empty"},
    {skeleton, "<PARENTID>-1</PARENTID>", "<PARENTID><X/></PARENTID>", 5, "parent element"},
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILD>1</CHILD>", 5, "child renamed"},
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILDID/>", 5, "child empty"},
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILDID><X/></CHILDID>", 5, "child element"},
    // Ids that calculateState would follow out of the skeleton or round a loop.
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILDID>2</CHILDID>", 5, "child id outside"},
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILDID>-1</CHILDID>", 5, "negative child id"},
    {skeleton, "<PARENTID>0</PARENTID>", "<PARENTID>5</PARENTID>", 5, "parent id outside"},
    {skeleton, "<PARENTID>0</PARENTID>", "<PARENTID>-2</PARENTID>", 5, "parent id below -1"},
    {skeleton, "<PARENTID>0</PARENTID>", "<PARENTID>0</PARENTID><CHILDID>0</CHILDID>", 5, "child cycle"},
    {skeleton, "<PARENTID>0</PARENTID>", "<PARENTID>0</PARENTID><CHILDID>1</CHILDID>", 5, "child of itself"},
    {skeleton, "<CHILDID>1</CHILDID>", "<CHILDID>1</CHILDID><CHILDID>1</CHILDID>", 5, "child twice"},
    {skeleton, "<PARENTID>-1</PARENTID><CHILDID>1</CHILDID>", "<PARENTID>1</PARENTID><CHILDID>1</CHILDID>", ok,
     "an unreachable loop is never followed"},

    // Animations.
    {animation, "", "", 5, "no element"},
    {animation, "MAGIC=\"XAF\" VERSION=\"900\"", "MAGIC=\"XSF\" VERSION=\"900\"", 5, "header magic"},
    {animation, "VERSION=\"900\"", "VERSION=\"698\"", 16, "header version 698"},
    {animation, "VERSION=\"900\"", "VERSION=\"699\"", ok, "header version 699"},
    {animation, "<HEADER MAGIC=\"XAF\" VERSION=\"900\"/>", "<HEADER MAGIC=\"XAF\"/>", 5, "header without version"},
    {animation, "", "<HEADER MAGIC=\"XAF\" VERSION=\"900\"/>", 5, "nothing after the header"},
    {animation, "MAGIC=\"XAF\" VERSION=\"1000\"", "MAGIC=\"XRF\" VERSION=\"1000\"", 5, "root magic"},
    {animation, "MAGIC=\"XAF\" VERSION=\"1000\"", "MAGIC=\"XAF\" VERSION=\"698\"", 16, "root version"},
    {animation, "rename:ANIMATION", "", 5, "root renamed"},
    {animation, "NUMTRACKS=\"1\" ", "", 5, "no track count"},
    {animation, "DURATION=\"2\"", "", 5, "no duration"},
    {animation, "DURATION=\"2\"", "DURATION=\"0\"", 9, "zero duration"},
    {animation, "DURATION=\"2\"", "DURATION=\"-1\"", 9, "negative duration"},
    {animation, "DURATION=\"2\"", "DURATION=\"long\"", 9, "duration not a number"},
    {animation, "DURATION=\"2\"", "DURATION=\"nan\"", ok, "a NaN duration passes the ordered test"},
    {animation, "NUMTRACKS=\"1\"", "NUMTRACKS=\"2\"", 5, "short of tracks"},
    {animation, "NUMTRACKS=\"1\"", "NUMTRACKS=\"" + huge + "\"", 5, "huge track count"},
    {animation, "rename:TRACK", "", 5, "track renamed"},
    {animation, "BONEID=\"0\" ", "", 5, "track without bone id"},
    {animation, "NUMKEYFRAMES=\"2\"", "", 5, "no keyframe count"},
    {animation, "NUMKEYFRAMES=\"2\"", "NUMKEYFRAMES=\"0\"", 5, "zero keyframes"},
    {animation, "NUMKEYFRAMES=\"2\"", "NUMKEYFRAMES=\"-4\"", 5, "negative keyframes"},
    {animation, "NUMKEYFRAMES=\"2\"", "NUMKEYFRAMES=\"3\"", 5, "short of keyframes"},
    {animation, "NUMKEYFRAMES=\"2\"", "NUMKEYFRAMES=\"" + huge + "\"", 5, "huge keyframe count"},
    {animation, "NUMKEYFRAMES=\"2\"", "NUMKEYFRAMES=\"1\"", ok, "extra keyframes ignored"},
    {animation, "rename:KEYFRAME", "", 5, "keyframe renamed"},
    {animation, "<KEYFRAME TIME=\"0\">", "<KEYFRAME>", 5, "keyframe without time"},
    {animation, "<TRANSLATION>1 2 3</TRANSLATION>", "", 5, "translation removed"},
    {animation, "<TRANSLATION>1 2 3</TRANSLATION>", "<TRANSLATION/>", 5, "translation empty"},
    {animation, "<TRANSLATION>1 2 3</TRANSLATION>", "<TRANSLATION><X/></TRANSLATION>", 5, "translation element"},
    {animation, "<ROTATION>0 0 0 1</ROTATION>", "", 5, "rotation removed"},
    {animation, "<ROTATION>0 0 0 1</ROTATION>", "<ROTATIONS>0 0 0 1</ROTATIONS>", 5, "rotation renamed"},
    {animation, "<ROTATION>0 0 0 1</ROTATION>", "<ROTATION/>", 5, "rotation empty"},
    {animation, "<ROTATION>0 0 0 1</ROTATION>", "<ROTATION><X/></ROTATION>", 5, "rotation element"},

    // Materials.
    {material, "", "", 5, "no element"},
    {material, "MAGIC=\"XRF\" VERSION=\"900\"", "MAGIC=\"XMF\" VERSION=\"900\"", 5, "header magic"},
    {material, "VERSION=\"900\"", "VERSION=\"698\"", 16, "header version 698"},
    {material, "MAGIC=\"XRF\" VERSION=\"1000\"", "MAGIC=\"XAF\" VERSION=\"1000\"", 5, "root magic"},
    {material, "MAGIC=\"XRF\" VERSION=\"1000\"", "MAGIC=\"XRF\" VERSION=\"-1\"", 16, "root version"},
    {material, "rename:MATERIAL", "", 5, "root renamed"},
    {material, "<AMBIENT>1 2 3 4</AMBIENT>", "", 5, "ambient removed"},
    {material, "<AMBIENT>1 2 3 4</AMBIENT>", "<AMBIENT/>", 5, "ambient empty"},
    {material, "<AMBIENT>1 2 3 4</AMBIENT>", "<AMBIENT><X/></AMBIENT>", 5, "ambient element"},
    {material, "<DIFFUSE>5 6 7 8</DIFFUSE>", "", 5, "diffuse removed"},
    {material, "<DIFFUSE>5 6 7 8</DIFFUSE>", "<DIFFUSE/>", 5, "diffuse empty"},
    {material, "<DIFFUSE>5 6 7 8</DIFFUSE>", "<DIFFUSE><X/></DIFFUSE>", 5, "diffuse element"},
    {material, "<SPECULAR>9 10 11 12</SPECULAR>", "<SPECULARS>9</SPECULARS>", 5, "specular renamed"},
    {material, "<SPECULAR>9 10 11 12</SPECULAR>", "<SPECULAR/>", 5, "specular empty"},
    {material, "<SPECULAR>9 10 11 12</SPECULAR>", "<SPECULAR><X/></SPECULAR>", 5, "specular element"},
    {material, "<SHININESS>0.5</SHININESS>", "", 5, "shininess removed"},
    {material, "<SHININESS>0.5</SHININESS>", "<SHININESS/>", 5, "shininess empty"},
    {material, "<SHININESS>0.5</SHININESS>", "<SHININESS><X/></SHININESS>", 5, "shininess element"},
    {material, "<MAP>b.png</MAP>", "<MAPS>b.png</MAPS>", 5, "element after the maps"},
    {material, "<MAP>b.png</MAP>", "<MAP/>", 5, "map empty"},
    {material, "<MAP>b.png</MAP>", "<MAP><X/></MAP>", 5, "map element"},
    {material, "<MAP>a.png</MAP><MAP>b.png</MAP>", "<!-- no maps -->", ok, "no maps"},

    // Meshes.
    {mesh, "", "", 5, "no element"},
    {mesh, "MAGIC=\"XMF\" VERSION=\"900\"", "MAGIC=\"XSF\" VERSION=\"900\"", 5, "header magic"},
    {mesh, "VERSION=\"900\"", "VERSION=\"698\"", 16, "header version 698"},
    {mesh, "<HEADER MAGIC=\"XMF\" VERSION=\"900\"/>", "<HEADER VERSION=\"900\"/>", 5, "header without magic"},
    {mesh, "MAGIC=\"XMF\" VERSION=\"1000\"", "MAGIC=\"XAF\" VERSION=\"1000\"", 5, "root magic"},
    {mesh, "MAGIC=\"XMF\" VERSION=\"1000\"", "MAGIC=\"XMF\" VERSION=\"600\"", 16, "root version"},
    {mesh, "rename:MESH", "", 5, "root renamed"},
    {mesh, " NUMSUBMESH=\"1\"", "", 5, "no submesh count"},
    {mesh, "NUMSUBMESH=\"1\"", "NUMSUBMESH=\"2\"", 5, "short of submeshes"},
    {mesh, "NUMSUBMESH=\"1\"", "NUMSUBMESH=\"" + huge + "\"", 5, "huge submesh count"},
    {mesh, "NUMSUBMESH=\"1\"", "NUMSUBMESH=\"0\"", ok, "no submeshes read"},
    {mesh, "NUMSUBMESH=\"1\"", "NUMSUBMESH=\"-3\"", ok, "negative submesh count reads none"},
    {mesh, "rename:SUBMESH", "", 5, "submesh renamed"},
    {mesh, "MATERIAL=\"0\" ", "", 5, "submesh without material"},
    {mesh, "NUMVERTICES=\"3\" ", "", 5, "no vertex count"},
    {mesh, "NUMFACES=\"1\" ", "", 5, "no face count"},
    {mesh, "NUMLODSTEPS=\"0\" ", "", 5, "no lod count"},
    {mesh, "NUMSPRINGS=\"1\" ", "", 5, "no spring count"},
    {mesh, " NUMTEXCOORDS=\"1\"", "", 5, "no texture count"},
    {mesh, "NUMVERTICES=\"3\"", "NUMVERTICES=\"-1\"", 5, "negative vertex count"},
    {mesh, "NUMVERTICES=\"3\"", "NUMVERTICES=\"4\"", 5, "short of vertices"},
    {mesh, "NUMVERTICES=\"3\"", "NUMVERTICES=\"" + huge + "\"", 5, "huge vertex count"},
    {mesh, "NUMTEXCOORDS=\"1\"", "NUMTEXCOORDS=\"-1\"", 5, "negative texture count"},
    {mesh, "NUMTEXCOORDS=\"1\"", "NUMTEXCOORDS=\"2\"", 5, "short of texture coordinates"},
    {mesh, "NUMTEXCOORDS=\"1\"", "NUMTEXCOORDS=\"" + huge + "\"", 5, "huge texture count"},
    {mesh, "NUMFACES=\"1\"", "NUMFACES=\"-1\"", 5, "negative face count"},
    {mesh, "NUMFACES=\"1\"", "NUMFACES=\"2\"", 5, "short of faces"},
    {mesh, "NUMFACES=\"1\"", "NUMFACES=\"" + huge + "\"", 5, "huge face count"},
    {mesh, "NUMSPRINGS=\"1\"", "NUMSPRINGS=\"-1\"", 5, "negative spring count"},
    {mesh, "NUMSPRINGS=\"1\"", "NUMSPRINGS=\"2\"", 5, "short of springs"},
    {mesh, "NUMSPRINGS=\"1\"", "NUMSPRINGS=\"" + huge + "\"", 5, "huge spring count"},
    {mesh, "NUMSPRINGS=\"1\"", "NUMSPRINGS=\"0\"", ok, "physique ignored without springs", "<SPRING VERTEXID=\"0 1\" COEF=\"0.5\" LENGTH=\"1\"/>", ""},
    {mesh, "NUMSPRINGS=\"1\"", "NUMSPRINGS=\"0\"", 5, "an unread spring is no face"},
    {mesh, "rename:VERTEX", "", 5, "vertex renamed"},
    {mesh, "<POS>0 0 0</POS>", "", 5, "position removed"},
    {mesh, "<POS>0 0 0</POS>", "<POS/>", 5, "position empty"},
    {mesh, "<POS>0 0 0</POS>", "<POS><X/></POS>", 5, "position element"},
    {mesh, "<NORM>0 0 1</NORM>", "", 5, "normal removed"},
    {mesh, "<NORM>0 0 1</NORM>", "<NORM/>", 5, "normal empty"},
    {mesh, "<NORM>0 0 1</NORM>", "<NORM><X/></NORM>", 5, "normal element"},
    {mesh, "<COLLAPSEID>1</COLLAPSEID>", "<COLLAPSEID/>", 5, "collapse id empty"},
    {mesh, "<COLLAPSEID>1</COLLAPSEID>", "<COLLAPSEID><X/></COLLAPSEID>", 5, "collapse id element"},
    {mesh, "<COLLAPSECOUNT>2</COLLAPSECOUNT>", "", 5, "collapse id without count"},
    {mesh, "<COLLAPSECOUNT>2</COLLAPSECOUNT>", "<COLLAPSECOUNT/>", 5, "collapse count empty"},
    {mesh, "<COLLAPSECOUNT>2</COLLAPSECOUNT>", "<COLLAPSECOUNT><X/></COLLAPSECOUNT>", 5, "collapse count element"},
    {mesh, "<COLLAPSEID>1</COLLAPSEID><COLLAPSECOUNT>2</COLLAPSECOUNT>", "", ok, "no collapse data"},
    {mesh, "<TEXCOORD>0 0</TEXCOORD>", "<INFLUENCE ID=\"0\">1</INFLUENCE>", 5, "texture coordinate out of place"},
    {mesh, "<TEXCOORD>0 0</TEXCOORD>", "<TEXCOORD/><TEXCOORD/>", 5, "texture coordinate empty"},
    {mesh, "<TEXCOORD>0 0</TEXCOORD>", "<TEXCOORD><X/></TEXCOORD>", 5, "texture coordinate element"},
    {mesh, "<VERTEX NUMINFLUENCES=\"1\">", "<VERTEX>", 5, "vertex without influence count"},
    {mesh, "<VERTEX NUMINFLUENCES=\"1\">", "<VERTEX NUMINFLUENCES=\"-1\">", 5, "negative influence count"},
    {mesh, "<VERTEX NUMINFLUENCES=\"1\">", "<VERTEX NUMINFLUENCES=\"2\">", 5, "short of influences"},
    {mesh, "<VERTEX NUMINFLUENCES=\"1\">", "<VERTEX NUMINFLUENCES=\"" + huge + "\">", 5, "huge influence count"},
    {mesh, "<VERTEX NUMINFLUENCES=\"1\">", "<VERTEX NUMINFLUENCES=\"0\">", 5, "an unread influence is no physique"},
    {mesh, "<INFLUENCE ID=\"0\">1</INFLUENCE>", "<INFLUENCE>1</INFLUENCE>", 5, "influence without id"},
    {mesh, "<INFLUENCE ID=\"0\">1</INFLUENCE>", "<INFLUENCE ID=\"0\"/>", 5, "influence empty"},
    {mesh, "<INFLUENCE ID=\"0\">1</INFLUENCE>", "<INFLUENCE ID=\"0\"><X/></INFLUENCE>", 5, "influence element"},
    {mesh, "<PHYSIQUE>0.5</PHYSIQUE>", "", 5, "physique removed"},
    {mesh, "<PHYSIQUE>0.5</PHYSIQUE>", "<PHYSIQUE/>", 5, "physique empty"},
    {mesh, "<PHYSIQUE>0.5</PHYSIQUE>", "<PHYSIQUE><X/></PHYSIQUE>", 5, "physique element"},
    {mesh, "<SPRING VERTEXID", "<SPRINGS VERTEXID", 5, "spring renamed"},
    {mesh, "<SPRING VERTEXID=\"0 1\" ", "<SPRING ", 5, "spring without ids"},
    {mesh, "COEF=\"0.5\" ", "", 5, "spring without coefficient"},
    {mesh, " LENGTH=\"1\"", "", 5, "spring without length"},
    {mesh, "<SPRING VERTEXID=\"0 1\"", "<SPRING VERTEXID=\"0 3\"", 5, "spring id outside"},
    {mesh, "<SPRING VERTEXID=\"0 1\"", "<SPRING VERTEXID=\"-1 1\"", 5, "negative spring id"},
    {mesh, "<FACE VERTEXID", "<FACES VERTEXID", 5, "face renamed"},
    {mesh, "<FACE VERTEXID=\"0 1 2\"/>", "<FACE/>", 5, "face without ids"},
    {mesh, "<FACE VERTEXID=\"0 1 2\"", "<FACE VERTEXID=\"0 1 3\"", 5, "face id outside"},
    {mesh, "<FACE VERTEXID=\"0 1 2\"", "<FACE VERTEXID=\"0 -1 2\"", 5, "negative face id"},
    {mesh, "<FACE VERTEXID=\"0 1 2\"/>", "<FACE VERTEXID=\"0 1 2\"/><FACE VERTEXID=\"9 9 9\"/>", ok,
     "faces past the count are not read"},
    {mesh, "<FACE VERTEXID=\"0 1 2\"/>", "<FACE VERTEXID=\"0 1 2\"/><SPRING VERTEXID=\"9 9\"/>", ok,
     "elements after the faces are not read"},
};

class DamagedDocument : public ::testing::TestWithParam<mutation> {};

TEST_P(DamagedDocument, FailsWithItsCodeOrSucceeds) {
  // This suite does not use the Cal3dLoader fixture, so it sets the loading mode itself.
  CalLoader::setLoadingMode(0);
  const mutation& m = GetParam();
  const std::string text = mutate(m);
  TiXmlDocument document;
  document.Parse(text.c_str());
  // The damage must be in the content and not in the XML syntax, so a parse error means the row is
  // wrong. Empty text is let through because TinyXML reports an empty document as an error, and
  // the rows without any element test just that.
  ASSERT_FALSE(document.Error() && !text.empty()) << document.ErrorDesc() << "\n" << text;
  // Set after the parse and directly before the read, so that whatever is in the error record
  // afterwards comes from the reader.
  set_sentinel();
  const bool read = run_reader(m.which, document);
  if (m.code == ok) {
    EXPECT_TRUE(read) << CalError::getLastErrorCode();
    EXPECT_EQ(document.FirstChild(), nullptr) << "the document is emptied";
    // A successful read must leave the error record untouched and not write a success code into
    // it.
    EXPECT_TRUE(sentinel_kept());
    return;
  }
  EXPECT_FALSE(read);
  if (m.code == none) {
    EXPECT_TRUE(sentinel_kept()) << CalError::getLastErrorCode();
  } else {
    EXPECT_EQ(CalError::getLastErrorCode(), m.code);
    // The document readers know no file name and put "xml" in its place. The readers by file name
    // report the path for problems with the file itself.
    EXPECT_EQ(CalError::getLastErrorText(), "xml");
  }
  // Empty text never had a child node, so the check that the document survived is left out for it.
  if (!text.empty()) {
    EXPECT_NE(document.FirstChild(), nullptr) << "a failed read leaves the document";
  }
}

// GoogleTest accepts letters, digits and underscores in these names and needs them to be unique.
// The first row, labelled "no element", becomes skeleton_no_element_0.
std::string mutation_name(const ::testing::TestParamInfo<mutation>& info) {
  // Indexed by the enum value, so the order must stay that of kind.
  const char* kinds[] = {"skeleton", "animation", "material", "mesh"};
  std::string name = std::string(kinds[info.param.which]) + "_" + info.param.what;
  // Spaces, commas and dashes in a label become underscores. The cast matters because isalnum is
  // undefined for negative values, which a plain char can have.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  // The row index keeps names apart when two labels are equal after the replacement.
  return name + "_" + std::to_string(info.index);
}

// The array is copied into the suite, one test per row. A single row can be run by filtering on
// its full name, such as Table/DamagedDocument.FailsWithItsCodeOrSucceeds/skeleton_no_element_0.
INSTANTIATE_TEST_SUITE_P(Table, DamagedDocument, ::testing::ValuesIn(mutations), mutation_name);

// ---------------------------------------------------------------------------------------------
// Deep nesting, checked before TinyXML parses.

std::string nested(int depth, const std::string& inner = "") {
  // nested(2, "x") gives <a><a>x</a></a>: depth counts the elements that are open at the innermost
  // point.
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST_F(Cal3dLoader, NestingCheck) {
  // Together with the next line this pins the limit: 64 open elements pass and 65 do not.
  EXPECT_TRUE(zel_cal3d::xml_nesting_ok(nested(64)));
  EXPECT_FALSE(zel_cal3d::xml_nesting_ok(nested(65)));
  std::string unclosed;
  // No end tags at all. The check has to refuse on the depth reached so far, without waiting for
  // the elements to be closed.
  for (int i = 0; i < 100000; ++i) unclosed += "<a>";
  EXPECT_FALSE(zel_cal3d::xml_nesting_ok(unclosed));
  EXPECT_FALSE(zel_cal3d::xml_nesting_ok(nested(100000)));
  // Empty elements, comments, declarations, CDATA and quoted values open nothing.
  std::string flat = "<?xml version=\"1.0\"?><!DOCTYPE x><r>";
  // 200 rounds are well past the limit of 64, so if any of these forms were counted as an opening
  // that stays open, the total would be refused.
  for (int i = 0; i < 200; ++i)
    flat += "<e/><!-- <a><a> --><![CDATA[<a><a>]]><f v=\"<a>\" w='>'/><?pi <a>?><!X <a>>";
  flat += "</r>";
  EXPECT_TRUE(zel_cal3d::xml_nesting_ok(flat));
  // Siblings do not add up.
  std::string siblings;
  // Each sibling goes two levels below r, so the depth never passes 3 although 2000 elements are
  // opened. This fails if end tags do not lower the count.
  for (int i = 0; i < 1000; ++i) siblings += "<b><c>1</c></b>";
  EXPECT_TRUE(zel_cal3d::xml_nesting_ok("<r>" + siblings + "</r>"));
  EXPECT_TRUE(zel_cal3d::xml_nesting_ok(valid_mesh));
}

TEST_F(Cal3dLoader, FileReaderRefusesDeepNesting) {
  const std::string path = temp_path("deep.xsf");
  // Goes through a file because the reader by file name parses the text itself and so has to make
  // the nesting check on its own.
  write_file(path, "<SKELETON>" + nested(100000) + "</SKELETON>");
  set_sentinel();
  EXPECT_FALSE(CalLoader::loadXmlCoreSkeleton(path));
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_FILE_FORMAT);
  // The path as error text shows that the refusal came from the file-level reader. A failure
  // inside the document reader would have left "xml".
  EXPECT_EQ(CalError::getLastErrorText(), path);
}

TEST_F(Cal3dLoader, FileReadersReportMissingAndUnparsableFiles) {
  const std::string missing = temp_path("missing.xsf");
  set_sentinel();
  EXPECT_FALSE(CalLoader::loadXmlCoreSkeleton(missing));
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::FILE_NOT_FOUND);
  EXPECT_EQ(CalError::getLastErrorText(), missing);

  const std::string broken = temp_path("broken.xmf");
  write_file(broken, "<MESH NUMSUBMESH=\"1\"><SUBMESH");
  EXPECT_FALSE(CalLoader::loadXmlCoreMesh(broken));
  // A file cut off inside a tag gives the same code as a missing one, so a caller cannot tell the
  // two cases apart by the code.
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::FILE_NOT_FOUND);
  // The code is the same as after the previous call, so it is the path that shows a new error was
  // raised and the old one was not merely still there.
  EXPECT_EQ(CalError::getLastErrorText(), broken);

  // A file that loads but does not read carries the reader's error.
  const std::string wrong = temp_path("wrong.xrf");
  // Parses as XML but lacks the colours that a material needs, so the failure comes from the
  // document reader and not from the file step.
  write_file(wrong, "<MATERIAL/>");
  EXPECT_FALSE(CalLoader::loadXmlCoreMaterial(wrong));
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_FILE_FORMAT);
  EXPECT_EQ(CalError::getLastErrorText(), "xml");
}

// ---------------------------------------------------------------------------------------------
// Reading quirks.

TEST_F(Cal3dLoader, OneStreamPerCallContinuesAcrossTexts) {
  std::string text = valid_skeleton;
  // 32 is the length of the fragment being replaced. It is the first match, so the extra number
  // goes into the root bone.
  text.replace(text.find("<TRANSLATION>1 2 3</TRANSLATION>"), 32, "<TRANSLATION>1 2 3 4</TRANSLATION>");
  TiXmlDocument document;
  parse(document, text);
  CalCoreSkeletonPtr skel = CalLoader::loadXmlCoreSkeleton_xml(document);
  ASSERT_TRUE(skel);
  CalCoreBone* root = skel->getCoreBone(0);
  expect_vector(root->getTranslation(), CalVector(1, 2, 3));
  // The unread " 4" stays in the stream and the next text, "0 0 0 1", is added straight after it.
  // The stream then holds " 40 0 0 1", which reads as 40, 0, 0, 1.
  expect_quaternion(root->getRotation(), CalQuaternion(40, 0, 0, 1));
  // The rotation used up the stream, so the next text reads normally.
  expect_vector(root->getTranslationBoneSpace(), CalVector(4, 5, 6));
}

TEST_F(Cal3dLoader, ColoursKeepTheirLowEightBits) {
  const std::string text =
      "<MATERIAL><AMBIENT>256 0 0 300</AMBIENT><DIFFUSE>-1 255 128 1000</DIFFUSE>"
      "<SPECULAR>7</SPECULAR><SHININESS>2.5</SHININESS></MATERIAL>";
  TiXmlDocument document;
  parse(document, text);
  CalCoreMaterialPtr m = CalLoader::loadXmlCoreMaterial_xml(document);
  ASSERT_TRUE(m);
  // 256 is 0 in its low eight bits, and 300 - 256 leaves 44.
  expect_color(m->getAmbientColor(), {0, 0, 0, 44});
  // -1 becomes 255, and 1000 - 3 * 256 leaves 232.
  expect_color(m->getDiffuseColor(), {255, 255, 128, 232});
  // A short colour text stops at its end; the components not read are 0.
  expect_color(m->getSpecularColor(), {7, 0, 0, 0});
  EXPECT_EQ(m->getShininess(), 2.5f);
  EXPECT_EQ(m->getMapCount(), 0);
}

TEST_F(Cal3dLoader, ShortColourTextLeavesTheNextOneIntact) {
  const std::string text =
      "<MATERIAL><AMBIENT>1 2</AMBIENT><DIFFUSE>3 4 5 6</DIFFUSE><SPECULAR>7 8 9 10</SPECULAR>"
      "<SHININESS>1</SHININESS><MAP>a.png</MAP><MAP>b.png</MAP><MAP>c.png</MAP></MATERIAL>";
  TiXmlDocument document;
  parse(document, text);
  CalCoreMaterialPtr m = CalLoader::loadXmlCoreMaterial_xml(document);
  ASSERT_TRUE(m);
  // The text ends after two numbers and the rest become 0. The missing components are not taken
  // from the diffuse text that follows, which must come back complete.
  expect_color(m->getAmbientColor(), {1, 2, 0, 0});
  expect_color(m->getDiffuseColor(), {3, 4, 5, 6});
  // Three maps also show that the number of maps is taken from the elements present, as the format
  // has no declared count, and that they keep their order.
  ASSERT_EQ(m->getMapCount(), 3);
  EXPECT_EQ(m->getMapFilename(0), "a.png");
  EXPECT_EQ(m->getMapFilename(1), "b.png");
  EXPECT_EQ(m->getMapFilename(2), "c.png");
}

// A printf format, not finished XML: %d takes the parent id. The rotation is the identity, so in
// mode 1 the turned result is the quarter turn itself.
const char* const one_bone =
    "<SKELETON><BONE NAME=\"b\"><TRANSLATION>1 2 3</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
    "<LOCALTRANSLATION>4 5 6</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>"
    "<PARENTID>%d</PARENTID></BONE></SKELETON>";

// The result depends on the loading mode in force at the time of the call, so callers that want
// another mode have to set it first.
CalCoreSkeletonPtr read_one_bone(int parent) {
  // The filled-in text is a little over 200 characters, so 512 leaves room for any int.
  char text[512];
  std::snprintf(text, sizeof text, one_bone, parent);
  TiXmlDocument document;
  document.Parse(text);
  return CalLoader::loadXmlCoreSkeleton_xml(document);
}

TEST_F(Cal3dLoader, LoadingModeOneTurnsRootBones) {
  CalVector turned(1, 2, 3);
  // The expected vector is made with Cal3D's own vector-by-quaternion operator, so direction and
  // rounding follow the library and an exact comparison is possible.
  turned *= CalQuaternion(c, 0, 0, c);
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    CalLoader::setLoadingMode(mode);
    CalCoreSkeletonPtr skel = read_one_bone(-1);
    ASSERT_TRUE(skel);
    CalCoreBone* bone = skel->getCoreBone(0);
    // Bit 0 of the mode turns root bones, so modes 1 and 3 turn and 0 and 2 do not. Bit 1 has no
    // effect on skeletons.
    if (mode & 1) {
      expect_quaternion(bone->getRotation(), CalQuaternion(c, 0, 0, c));
      expect_vector(bone->getTranslation(), turned);
    } else {
      expect_quaternion(bone->getRotation(), CalQuaternion(0, 0, 0, 1));
      expect_vector(bone->getTranslation(), CalVector(1, 2, 3));
    }
    // Bone-space values are never turned.
    expect_vector(bone->getTranslationBoneSpace(), CalVector(4, 5, 6));
    expect_quaternion(bone->getRotationBoneSpace(), CalQuaternion(0, 0, 0, 1));
  }
  // A bone with a parent is not a root bone; a root rotation that is not the identity turns by
  // the quarter-turn product, its translation by Cal3D's own vector-by-quaternion.
  std::string two = valid_skeleton;
  // 28 is the length of the fragment. The first match belongs to the root bone, and the second
  // bone keeps its own values.
  two.replace(two.find("<ROTATION>0 0 0 1</ROTATION>"), 28, "<ROTATION>0.1 0.2 0.3 0.927362</ROTATION>");
  CalLoader::setLoadingMode(1);
  TiXmlDocument document;
  parse(document, two);
  CalCoreSkeletonPtr skel = CalLoader::loadXmlCoreSkeleton_xml(document);
  ASSERT_TRUE(skel);
  // The second bone has parent 0, so it keeps its values as written even in mode 1.
  expect_quaternion(skel->getCoreBone(1)->getRotation(), CalQuaternion(1, 0, 0, 0));
  expect_vector(skel->getCoreBone(1)->getTranslation(), CalVector(7, 8, 9));
  const float x = 0.1f, y = 0.2f, z = 0.3f, w = 0.927362f;
  // The product of the quarter turn and (x, y, z, w) written out, about (0.7265, 0.3536, 0.0707,
  // 0.5850). The comparison is exact, so rearranging the terms, for example by factoring out c,
  // could change the last bits and fail the test.
  expect_quaternion(skel->getCoreBone(0)->getRotation(),
                    CalQuaternion(c * w + c * x, c * y + c * z, c * z - c * y, c * w - c * x));
  // The same vector as for the identity rotation: the bone's own rotation has no part in turning
  // its translation.
  expect_vector(skel->getCoreBone(0)->getTranslation(), turned);
}

TEST_F(Cal3dLoader, LoadingModeOneTurnsKeyframesOfRootBoneTracks) {
  // Read in mode 0, so the skeleton itself is not turned. It has a single bone, id 0, which is a
  // root.
  CalCoreSkeletonPtr skel = read_one_bone(-1);
  ASSERT_TRUE(skel);
  // Three tracks with equal keyframes: id 0 is the root bone, while 7 and -5 lie outside the
  // skeleton on either side. Differences in the result can therefore come from the bone id alone.
  const char* text =
      "<ANIMATION NUMTRACKS=\"3\" DURATION=\"1\">"
      "<TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\"><TRANSLATION>1 2 3</TRANSLATION>"
      "<ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>"
      "<TRACK BONEID=\"7\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\"><TRANSLATION>1 2 3</TRANSLATION>"
      "<ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>"
      "<TRACK BONEID=\"-5\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\"><TRANSLATION>1 2 3</TRANSLATION>"
      "<ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>"
      "</ANIMATION>";
  CalVector turned(1, 2, 3);
  turned *= CalQuaternion(c, 0, 0, c);
  // turns is true when the mode has bit 0 set and a skeleton is given. Mode 1 without a skeleton
  // leaves the keyframes alone, since nothing then tells which bones are roots.
  struct run {
    int mode;
    bool with_skeleton;
    bool turns;
  } runs[] = {{1, true, true}, {1, false, false}, {0, true, false}, {2, true, false}, {3, true, true}};
  for (const run& r : runs) {
    // Puts both settings into one number for the failure message: 31 is mode 3 with a skeleton, 10
    // is mode 1 without one.
    SCOPED_TRACE(r.mode * 10 + r.with_skeleton);
    CalLoader::setLoadingMode(r.mode);
    // A new document for each run, because a successful read empties it.
    TiXmlDocument document;
    parse(document, text);
    animation_holder held(CalLoader::loadXmlCoreAnimation_xml(document, r.with_skeleton ? skel.get() : nullptr));
    ASSERT_TRUE(held.animation);
    auto it = held.animation->getListCoreTrack().begin();
    CalCoreKeyframe* root_key = (*it)->getCoreKeyframe(0);
    if (r.turns) {
      expect_quaternion(root_key->getRotation(), CalQuaternion(c, 0, 0, c));
      expect_vector(root_key->getTranslation(), turned);
    } else {
      expect_quaternion(root_key->getRotation(), CalQuaternion(0, 0, 0, 1));
      expect_vector(root_key->getTranslation(), CalVector(1, 2, 3));
    }
    // Bone ids outside the skeleton leave their keyframes as read.
    for (++it; it != held.animation->getListCoreTrack().end(); ++it) {
      expect_quaternion((*it)->getCoreKeyframe(0)->getRotation(), CalQuaternion(0, 0, 0, 1));
      expect_vector((*it)->getCoreKeyframe(0)->getTranslation(), CalVector(1, 2, 3));
    }
  }
}

TEST_F(Cal3dLoader, LoadingModeTwoFlipsTextureV) {
  const char* text =
      "<MESH NUMSUBMESH=\"1\"><SUBMESH MATERIAL=\"0\" NUMVERTICES=\"1\" NUMFACES=\"0\" NUMLODSTEPS=\"0\" "
      "NUMSPRINGS=\"0\" NUMTEXCOORDS=\"1\"><VERTEX NUMINFLUENCES=\"0\"><POS>0 0 0</POS><NORM>0 0 1</NORM>"
      "<TEXCOORD>0.25 0.75</TEXCOORD></VERTEX></SUBMESH></MESH>";
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    CalLoader::setLoadingMode(mode);
    TiXmlDocument document;
    parse(document, text);
    CalCoreMeshPtr m = CalLoader::loadXmlCoreMesh_xml(document);
    ASSERT_TRUE(m);
    // The first index is the texture coordinate set, the second the vertex.
    const CalCoreSubmesh::TextureCoordinate& t = m->getCoreSubmesh(0)->getVectorVectorTextureCoordinate()[0][0];
    EXPECT_EQ(t.u, 0.25f);
    // Bit 1 replaces v by 1 - v, so 0.75 becomes 0.25 in modes 2 and 3. Both numbers are exact in
    // binary, which allows the exact comparison, and u stays as it is in all four modes.
    EXPECT_EQ(t.v, (mode & 2) ? 0.25f : 0.75f);
    const CalCoreSubmesh::Vertex& v = m->getCoreSubmesh(0)->getVectorVertex()[0];
    // The document has no collapse elements. The reader has to fill in -1 and 0 itself and not
    // leave the fields unset.
    EXPECT_EQ(v.collapseId, -1);
    EXPECT_EQ(v.faceCollapseCount, 0);
    EXPECT_TRUE(v.vectorInfluence.empty());
  }
}

TEST_F(Cal3dLoader, EmptySubmeshAndExtraElements) {
  // Two submesh elements but a count of 1, and the first one has neither vertices nor faces. Zero
  // counts are valid, unlike negative ones.
  const char* text =
      "<MESH NUMSUBMESH=\"1\"><SUBMESH MATERIAL=\"2\" NUMVERTICES=\"0\" NUMFACES=\"0\" NUMLODSTEPS=\"1\" "
      "NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"/><SUBMESH MATERIAL=\"0\" NUMVERTICES=\"0\" NUMFACES=\"0\" "
      "NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"/></MESH>";
  TiXmlDocument document;
  parse(document, text);
  CalCoreMeshPtr m = CalLoader::loadXmlCoreMesh_xml(document);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->getCoreSubmeshCount(), 1);
  EXPECT_EQ(m->getCoreSubmesh(0)->getVertexCount(), 0);
  // Material 2 and lod count 1 belong to the first element, so this also shows which of the two
  // was read.
  EXPECT_EQ(m->getCoreSubmesh(0)->getCoreMaterialThreadId(), 2);
  EXPECT_EQ(m->getCoreSubmesh(0)->getLodCount(), 1);

  // Extra tracks past the count are not read, and a track count of 0 reads none.
  const char* two_of_three =
      "<ANIMATION NUMTRACKS=\"2\" DURATION=\"3\">"
      "<TRACK BONEID=\"4\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0.5\"><TRANSLATION>1 2 3</TRANSLATION>"
      "<ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>"
      "<TRACK BONEID=\"5\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0.5\"><TRANSLATION>1 2 3</TRANSLATION>"
      "<ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK><TRACK/></ANIMATION>";
  // The third track has no attributes and would fail if it were read, so success shows that
  // reading stopped at the count of 2.
  TiXmlDocument a;
  parse(a, two_of_three);
  animation_holder held(CalLoader::loadXmlCoreAnimation_xml(a, nullptr));
  ASSERT_TRUE(held.animation);
  EXPECT_EQ(held.animation->getTrackCount(), 2u);
  EXPECT_EQ(held.animation->getDuration(), 3.0f);

  TiXmlDocument b;
  // The lone track is unusable as well, so a count of 0 must return before looking at it.
  parse(b, "<ANIMATION NUMTRACKS=\"0\" DURATION=\"1.5\"><TRACK/></ANIMATION>");
  animation_holder none_read(CalLoader::loadXmlCoreAnimation_xml(b, nullptr));
  ASSERT_TRUE(none_read.animation);
  EXPECT_EQ(none_read.animation->getTrackCount(), 0u);
  EXPECT_EQ(none_read.animation->getDuration(), 1.5f);

  TiXmlDocument s;
  parse(s, "<SKELETON/>");
  CalCoreSkeletonPtr empty = CalLoader::loadXmlCoreSkeleton_xml(s);
  // A skeleton without bones is a successful read: the pointer is set and the bone list is empty.
  // A null pointer is kept for failures.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->getVectorCoreBone().empty());
  EXPECT_EQ(s.FirstChild(), nullptr);
}

TEST_F(Cal3dLoader, SuffixDispatch) {
  CalCoreSkeletonPtr original = make_skeleton();
  const std::string mixed = temp_path("mixed.XsF");
  const std::string no_dot = temp_path("noxsf");
  const std::string xml = temp_path("skeleton.xml");
  // The same skeleton is saved under all three names, so the different outcomes below can come
  // from the name alone.
  for (const std::string& p : {mixed, no_dot, xml}) ASSERT_TRUE(CalSaver::saveCoreSkeleton(p, original.get()));

  EXPECT_TRUE(CalLoader::loadCoreSkeleton(mixed));
  // A name that ends in xsf without a dot is accepted: the last three letters decide, whatever
  // their case.
  EXPECT_TRUE(CalLoader::loadCoreSkeleton(no_dot));
  set_sentinel();
  // The file holds a valid skeleton but its suffix is not xsf. An unknown suffix gives null and
  // raises no error, and so do names shorter than three characters.
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(xml));
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(std::string("sf")));
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(std::string("")));
  EXPECT_TRUE(sentinel_kept());
  // Each kind answers only to its own suffix.
  EXPECT_FALSE(CalLoader::loadCoreMesh(mixed));
  EXPECT_FALSE(CalLoader::loadCoreAnimation(mixed));
  EXPECT_FALSE(CalLoader::loadCoreMaterial(mixed));
  EXPECT_TRUE(sentinel_kept());

  // The dispatch of a missing file reaches the file-name reader.
  EXPECT_FALSE(CalLoader::loadCoreMesh(temp_path("absent.XMF")));
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::FILE_NOT_FOUND);

  CalCoreMeshPtr mesh = make_mesh();
  const std::string mesh_path = temp_path("m.xmf");
  ASSERT_TRUE(CalSaver::saveCoreMesh(mesh_path, mesh.get()));
  EXPECT_TRUE(CalLoader::loadCoreMesh(mesh_path));
  CalCoreMaterialPtr material = make_material();
  const std::string material_path = temp_path("m.XRF");
  ASSERT_TRUE(CalSaver::saveCoreMaterial(material_path, material.get()));
  EXPECT_TRUE(CalLoader::loadCoreMaterial(material_path));
  animation_holder anim(make_animation());
  const std::string anim_path = temp_path("a.xaf");
  ASSERT_TRUE(CalSaver::saveCoreAnimation(anim_path, anim.animation.get()));
  // The skeleton is passed on to the reader. In mode 0 it changes nothing, and here it just has to
  // be accepted.
  animation_holder read(CalLoader::loadCoreAnimation(anim_path, original.get()));
  EXPECT_TRUE(read.animation);
}

TEST_F(Cal3dLoader, BinaryEntryPointsGiveNothing) {
  std::istringstream stream("<SKELETON/>");
  // The buffer and the stream hold text that the XML reader would accept, so the null results come
  // from the entry points and not from bad input.
  char buffer[64] = "<SKELETON/>";
  CalCoreSkeletonPtr skel = make_skeleton();
  std::istringstream source_stream("x");
  CalStreamSource source(source_stream);
  set_sentinel();
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(stream));
  EXPECT_FALSE(CalLoader::loadCoreAnimation(stream, skel.get()));
  EXPECT_FALSE(CalLoader::loadCoreMaterial(stream));
  EXPECT_FALSE(CalLoader::loadCoreMesh(stream));
  // The cast to void* selects the overload that takes a memory buffer.
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(static_cast<void*>(buffer)));
  EXPECT_FALSE(CalLoader::loadCoreAnimation(static_cast<void*>(buffer), skel.get()));
  EXPECT_FALSE(CalLoader::loadCoreMaterial(static_cast<void*>(buffer)));
  EXPECT_FALSE(CalLoader::loadCoreMesh(static_cast<void*>(buffer)));
  EXPECT_FALSE(CalLoader::loadCoreSkeleton(source));
  EXPECT_FALSE(CalLoader::loadCoreAnimation(source, skel.get()));
  EXPECT_FALSE(CalLoader::loadCoreMaterial(source));
  EXPECT_FALSE(CalLoader::loadCoreMesh(source));
  // These four return plain pointers, hence the comparison with nullptr. The calls above are
  // tested by their truth value.
  EXPECT_EQ(CalLoader::loadCoreBones(source), nullptr);
  EXPECT_EQ(CalLoader::loadCoreKeyframe(source), nullptr);
  EXPECT_EQ(CalLoader::loadCoreSubmesh(source), nullptr);
  EXPECT_EQ(CalLoader::loadCoreTrack(source, skel.get()), nullptr);
  EXPECT_TRUE(sentinel_kept());
}

// ---------------------------------------------------------------------------------------------
// Core-model operations.

TEST_F(Cal3dLoader, ModelOperationsNeedAUsableSkeleton) {
  CalCoreModel model("m");
  // The record goes with one model and is passed beside it to every operation. Fresh from its
  // constructor it marks the skeleton as not usable.
  zel_cal3d::core_model_record record;
  EXPECT_FALSE(zel_cal3d::has_usable_skeleton(model, record));
  TiXmlDocument mesh_doc;
  parse(mesh_doc, valid_mesh);
  set_sentinel();
  // The load operations return the id of the new entry, or -1. Without a usable skeleton they stop
  // before they read the document.
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, mesh_doc), -1);
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_HANDLE);
  // The empty text tells this refusal from a reader's failure, which would leave "xml".
  EXPECT_EQ(CalError::getLastErrorText(), "");
  EXPECT_NE(mesh_doc.FirstChild(), nullptr) << "the document is not read";
  TiXmlDocument material_doc;
  parse(material_doc, valid_material);
  EXPECT_EQ(zel_cal3d::loadCoreMaterial(model, record, material_doc), -1);
  TiXmlDocument animation_doc;
  parse(animation_doc, valid_animation);
  EXPECT_EQ(zel_cal3d::loadCoreAnimation(model, record, animation_doc), -1);
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_HANDLE);

  TiXmlDocument skeleton_doc;
  parse(skeleton_doc, valid_skeleton);
  ASSERT_TRUE(zel_cal3d::loadCoreSkeleton(model, record, skeleton_doc));
  EXPECT_TRUE(zel_cal3d::has_usable_skeleton(model, record));
  ASSERT_NE(model.getCoreSkeleton(), nullptr);
  EXPECT_EQ(model.getCoreSkeleton()->getVectorCoreBone().size(), 2u);
  // The model holds the sole reference: whatever the loader held while it was reading has been
  // given up by now.
  EXPECT_EQ(model.getCoreSkeleton()->getRefCount(), 1);

  // Works with the document that was refused above, because the refusal did not use it up. The
  // same holds for the material and animation documents below.
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, mesh_doc), 0);
  // Needs its own document, since the successful read has emptied the first one. Ids are given in
  // order, so this mesh becomes 1.
  TiXmlDocument second_mesh;
  parse(second_mesh, valid_mesh);
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, second_mesh), 1);
  EXPECT_EQ(zel_cal3d::loadCoreMaterial(model, record, material_doc), 0);
  EXPECT_EQ(zel_cal3d::loadCoreAnimation(model, record, animation_doc), 0);
  // A failing document gives -1 with the reader's error.
  TiXmlDocument bad_mesh;
  // Lacks the submesh count, so the reader itself fails.
  parse(bad_mesh, "<MESH/>");
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, bad_mesh), -1);
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_FILE_FORMAT);
  // Still the two meshes from before: a failed read adds no entry to the model.
  EXPECT_EQ(model.getCoreMeshCount(), 2);

  // Done while the model still holds the animation, because the tracks would outlive it and leak.
  zel_cal3d::free_core_tracks(*model.getCoreAnimation(0));
}

TEST_F(Cal3dLoader, FailedSkeletonReadLeavesNoSkeleton) {
  CalCoreModel model("m");
  zel_cal3d::core_model_record record;
  TiXmlDocument good;
  parse(good, valid_skeleton);
  ASSERT_TRUE(zel_cal3d::loadCoreSkeleton(model, record, good));
  cal3d::RefPtr<CalCoreSkeleton> old = model.getCoreSkeleton();
  // One reference from the model and one from old. The test's own reference keeps the skeleton
  // alive after the model drops it, so its count can be read again and its address cannot be
  // reused by a new object.
  EXPECT_EQ(old->getRefCount(), 2);

  TiXmlDocument bad;
  // The bone has a name but none of its required child elements, so the read fails after it has
  // begun.
  parse(bad, "<SKELETON><BONE NAME=\"x\"/></SKELETON>");
  EXPECT_FALSE(zel_cal3d::loadCoreSkeleton(model, record, bad));
  // A failed read does not fall back to the earlier skeleton: the model is left without a usable
  // one.
  EXPECT_FALSE(zel_cal3d::has_usable_skeleton(model, record));
  EXPECT_NE(model.getCoreSkeleton(), old.get());
  EXPECT_EQ(old->getRefCount(), 1) << "the model let go of the old skeleton";

  TiXmlDocument mesh_doc;
  parse(mesh_doc, valid_mesh);
  // Refused before reading, so mesh_doc stays intact and can be loaded at the end of the test.
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, mesh_doc), -1);
  EXPECT_EQ(CalError::getLastErrorCode(), CalError::INVALID_HANDLE);

  // A good read makes the skeleton usable again.
  TiXmlDocument again;
  parse(again, valid_skeleton);
  EXPECT_TRUE(zel_cal3d::loadCoreSkeleton(model, record, again));
  EXPECT_TRUE(zel_cal3d::has_usable_skeleton(model, record));
  // Id 0 shows that the refused attempt left no entry behind.
  EXPECT_EQ(zel_cal3d::loadCoreMesh(model, record, mesh_doc), 0);
}

}  // namespace
