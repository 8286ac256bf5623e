// Any text through the four document readers: no crash, no leak, no undefined behaviour, whatever
// the text. The first byte picks the loading mode; the animation reader also gets a skeleton.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zel_cal3d_loader.h"

namespace {

CalCoreSkeletonPtr fixed_skeleton() {
  CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
  for (int i = 0; i < 2; ++i) {
    CalCoreBone* bone = new CalCoreBone(i == 0 ? "root" : "kid");
    bone->setParentId(i - 1);
    if (i == 0) bone->addChildId(1);
    bone->setCoreSkeleton(skeleton.get());
    skeleton->addCoreBone(bone);
  }
  return skeleton;
}

bool parsed(TiXmlDocument& document, const std::string& text) {
  document.Parse(text.c_str());
  return !document.Error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CalCoreSkeletonPtr skeleton = fixed_skeleton();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // TinyXML recurses per nesting level: callers check the text before parsing.
  if (!zel_cal3d::xml_nesting_ok(text)) return 0;
  zel_cal3d::CalLoader::setLoadingMode(size > 0 ? data[0] & 3 : 0);

  {
    TiXmlDocument document;
    if (parsed(document, text)) {
      CalCoreSkeletonPtr result = zel_cal3d::CalLoader::loadXmlCoreSkeleton_xml(document);
      if (result) result->calculateState();
    }
  }
  {
    TiXmlDocument document;
    if (parsed(document, text)) {
      CalCoreAnimationPtr result = zel_cal3d::CalLoader::loadXmlCoreAnimation_xml(document, skeleton.get());
      if (result) zel_cal3d::free_core_tracks(*result);
    }
  }
  {
    TiXmlDocument document;
    if (parsed(document, text)) zel_cal3d::CalLoader::loadXmlCoreMaterial_xml(document);
  }
  {
    TiXmlDocument document;
    if (parsed(document, text)) {
      CalCoreMeshPtr result = zel_cal3d::CalLoader::loadXmlCoreMesh_xml(document);
      // What Cal3D indexes unchecked once a model is built must lie inside each submesh.
      for (int s = 0; result && s < result->getCoreSubmeshCount(); ++s) {
        CalCoreSubmesh* submesh = result->getCoreSubmesh(s);
        const int vertices = submesh->getVertexCount();
        for (const CalCoreSubmesh::Face& face : submesh->getVectorFace())
          for (int id : face.vertexId)
            if (id < 0 || id >= vertices) std::abort();
        for (const CalCoreSubmesh::Spring& spring : submesh->getVectorSpring())
          for (int id : spring.vertexId)
            if (id < 0 || id >= vertices) std::abort();
      }
    }
  }
  return 0;
}
