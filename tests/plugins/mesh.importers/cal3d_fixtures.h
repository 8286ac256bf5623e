// Cal3D models for the importer's tests, built with Cal3D's own API and written with its CalSaver
// into a scratch folder at set-up: the chain root/arm/hand with one submesh skinned to all three
// bones, models of three and five submeshes of different sizes, one without a texture map, and
// damaged ones. Each builder also gives the core objects themselves, so a test can build the same
// model straight through Cal3D as a reference.
#ifndef ZEL_TESTS_CAL3D_FIXTURES_H
#define ZEL_TESTS_CAL3D_FIXTURES_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cal3d/cal3d.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cal3d_fixtures {

inline CalCoreSkeleton* chain_skeleton()
{
  CalCoreSkeleton* skeleton = new CalCoreSkeleton();
  struct spec {
    const char* name;
    int parent;
    std::vector<int> children;
    CalVector t, lt;
    CalQuaternion r, lr;
  };
  const spec bones[] = {
      {"root", -1, {1}, CalVector(0.5f, 0, 0), CalVector(-0.5f, 0, 0), CalQuaternion(0, 0, 0.6f, 0.8f),
       CalQuaternion(0, 0, -0.6f, 0.8f)},
      {"arm", 0, {2}, CalVector(2, 0, 0), CalVector(-2.5f, 0, 0), CalQuaternion(0, 0, 0, 1), CalQuaternion(0, 0, 0, 1)},
      {"hand", 1, {}, CalVector(1.5f, 0.25f, 0), CalVector(-4, 0, 0), CalQuaternion(0.6f, 0, 0, 0.8f),
       CalQuaternion(0, 0, 0, 1)},
  };
  for (const spec& s : bones) {
    CalCoreBone* bone = new CalCoreBone(s.name);
    bone->setParentId(s.parent);
    for (int child : s.children) bone->addChildId(child);
    bone->setTranslation(s.t);
    bone->setRotation(s.r);
    bone->setTranslationBoneSpace(s.lt);
    bone->setRotationBoneSpace(s.lr);
    bone->setCoreSkeleton(skeleton);
    skeleton->addCoreBone(bone);
  }
  return skeleton;
}

// One submesh of n vertices along x (a strip of triangles), influenced by the bones given.
inline CalCoreSubmesh* strip_submesh(int n, bool with_map, std::vector<int> bone_ids, float offset)
{
  CalCoreSubmesh* submesh = new CalCoreSubmesh();
  submesh->setCoreMaterialThreadId(0);
  submesh->setLodCount(0);
  const int faces = n - 2;
  submesh->reserve(n, with_map ? 1 : 0, faces, 0);
  for (int i = 0; i < n; ++i) {
    CalCoreSubmesh::Vertex v;
    v.position = CalVector(0.5f * i + offset, (i % 2) ? 1.0f : -0.25f, 0.125f * (i % 3));
    v.normal = CalVector(0, (i % 2) ? 0.6f : 0.0f, (i % 2) ? 0.8f : 1.0f);
    v.collapseId = -1;
    v.faceCollapseCount = 0;
    const float share = 1.0f / static_cast<float>(bone_ids.size());
    for (int b : bone_ids) v.vectorInfluence.push_back({b, bone_ids.size() == 3 ? (b == 0 ? 0.5f : 0.25f) : share});
    submesh->setVertex(i, v);
    if (with_map) submesh->setTextureCoordinate(i, 0, {0.25f * i, (i % 2) ? 1.0f : 0.0f});
  }
  for (int f = 0; f < faces; ++f) {
    CalCoreSubmesh::Face face;
    face.vertexId[0] = f;
    face.vertexId[1] = (f % 2) ? f + 2 : f + 1;
    face.vertexId[2] = (f % 2) ? f + 1 : f + 2;
    submesh->setFace(f, face);
  }
  return submesh;
}

inline CalCoreMesh* chain_mesh()
{
  CalCoreMesh* mesh = new CalCoreMesh();
  mesh->addCoreSubmesh(strip_submesh(8, true, {0, 1, 2}, 0));
  return mesh;
}

// Submeshes of the sizes given; the first is the largest, so its faces name vertices the later
// ones do not have.
inline CalCoreMesh* multi_mesh(const std::vector<int>& sizes)
{
  CalCoreMesh* mesh = new CalCoreMesh();
  for (size_t i = 0; i < sizes.size(); ++i)
    mesh->addCoreSubmesh(strip_submesh(sizes[i], true, {static_cast<int>(i % 3)}, static_cast<float>(i)));
  return mesh;
}

inline CalCoreMesh* no_map_mesh()
{
  CalCoreMesh* mesh = new CalCoreMesh();
  mesh->addCoreSubmesh(strip_submesh(6, false, {1}, 0));
  return mesh;
}

inline CalCoreMesh* bad_influence_mesh()
{
  CalCoreMesh* mesh = new CalCoreMesh();
  mesh->addCoreSubmesh(strip_submesh(5, true, {7}, 0));
  return mesh;
}

inline void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes every fixture below folder (made when missing).
inline void write_all(const std::string& folder)
{
  std::filesystem::create_directories(folder + "/sub");
  {
    CalCoreSkeletonPtr s = chain_skeleton();
    ASSERT_TRUE(CalSaver::saveCoreSkeleton(folder + "/chain.xsf", s.get()));
    ASSERT_TRUE(CalSaver::saveCoreSkeleton(folder + "/sub/chain.xsf", s.get()));
  }
  const struct {
    const char* name;
    CalCoreMesh* (*make)();
  } meshes[] = {
      {"chain.xmf", chain_mesh},
      {"multi3.xmf", [] { return multi_mesh({9, 4, 6}); }},
      {"multi5.xmf", [] { return multi_mesh({10, 7, 3, 8, 5}); }},
      {"nomap.xmf", no_map_mesh},
      {"bone7.xmf", bad_influence_mesh},
  };
  for (const auto& m : meshes) {
    CalCoreMeshPtr mesh = m.make();
    ASSERT_TRUE(CalSaver::saveCoreMesh(folder + "/" + m.name, mesh.get()));
  }
  {
    CalCoreSkeletonPtr s = new CalCoreSkeleton();
    CalCoreBone* bone = new CalCoreBone("tail");
    bone->setParentId(-1);
    bone->setTranslation(CalVector(0, 0, 1));
    bone->setRotation(CalQuaternion(0, 0, 0, 1));
    bone->setTranslationBoneSpace(CalVector(0, 0, -1));
    bone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
    bone->setCoreSkeleton(s.get());
    s->addCoreBone(bone);
    ASSERT_TRUE(CalSaver::saveCoreSkeleton(folder + "/single.xsf", s.get()));
  }
  write_text(folder + "/single.cal", "skeleton=single.xsf\n");
  std::filesystem::copy_file(folder + "/chain.xmf", folder + "/sub/chain.xmf",
                             std::filesystem::copy_options::overwrite_existing);
  write_text(folder + "/chain.cal", "skeleton=chain.xsf\nmesh=chain.xmf\n");
  write_text(folder + "/sub/chain.cal", "skeleton=chain.xsf\r\nmesh=chain.xmf\r\n");
  write_text(folder + "/missing.cal", "skeleton=chain.xsf\nmesh=chain.xmf\nmesh=absent.xmf\n");
  write_text(folder + "/blanks.cal", "skeleton = chain.xsf\nskeleton=chain.xsf\nmesh =chain.xmf\n");
  write_text(folder + "/multi3.cal", "skeleton=chain.xsf\nmesh=multi3.xmf\n");
  write_text(folder + "/multi5.cal", "skeleton=chain.xsf\nmesh=multi5.xmf\n");
  write_text(folder + "/nomap.cal", "skeleton=chain.xsf\nmesh=nomap.xmf\n");
  write_text(folder + "/bone7.cal", "skeleton=chain.xsf\nmesh=bone7.xmf\nmesh=chain.xmf\n");
  write_text(folder + "/noskeleton.cal", "mesh=chain.xmf\n");
  write_text(folder + "/unsafe.cal", "skeleton=../chain.xsf\nmesh=/etc/passwd\n");
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<a>";
  write_text(folder + "/deep.xsf", deep);
  write_text(folder + "/deep.cal", "skeleton=deep.xsf\nmesh=chain.xmf\n");
}

}  // namespace cal3d_fixtures

#endif
