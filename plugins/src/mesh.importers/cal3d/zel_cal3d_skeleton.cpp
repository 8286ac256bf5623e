// Skeleton documents: "SKELETON" with one "BONE" per core bone, in id order.
#include <vector>

#include "zel_cal3d_reading.h"

namespace zel_cal3d {

using namespace detail;

namespace {

// calculateState follows parent and child ids without looking: every parent id must be -1 or a
// bone, every child id a bone, and no bone may be reached twice from the roots (no cycles, no
// shared children).
bool bone_ids_sound(CalCoreSkeleton& skeleton) {
  std::vector<CalCoreBone*>& bones = skeleton.getVectorCoreBone();
  const int count = static_cast<int>(bones.size());
  for (CalCoreBone* bone : bones) {
    const int parent = bone->getParentId();
    if (parent < -1 || parent >= count) return false;
    for (int child : bone->getListChildId())
      if (child < 0 || child >= count) return false;
  }
  // Walks down from the roots with an explicit stack instead of recursion. The ids were
  // range-checked above, so they can index reached and bones here.
  std::vector<char> reached(bones.size(), 0);
  std::vector<int> pending;
  for (int i = 0; i < count; ++i)
    if (bones[i]->getParentId() == -1) pending.push_back(i);
  while (!pending.empty()) {
    const int id = pending.back();
    pending.pop_back();
    // If the reached bones 0 and 1 both list bone 2, it is pushed twice and its second visit
    // fails. The same test ends a cycle, since no bone is expanded twice.
    if (reached[id]) return false;
    reached[id] = 1;
    for (int child : bones[id]->getListChildId()) pending.push_back(child);
  }
  return true;
}

// The header, root and bone-vector failures of this reader raise no error; the checks from
// "LOCALROTATION"'s text on do.
constexpr CalError::Code quiet = CalError::OK;

// A text that ends early leaves the remaining components as the caller set them: 1 2 gives (1, 2,
// 0) from a zeroed vector.
void read_vector(text_stream& stream, const char* text, CalVector& v) {
  stream.feed(text) >> v.x >> v.y >> v.z;
}

void read_quaternion(text_stream& stream, const char* text, CalQuaternion& q) {
  stream.feed(text) >> q.x >> q.y >> q.z >> q.w;
}

}  // namespace

// Builds the bones as their elements come. A failed check throws out of the lambda, unwinding
// frees the partial skeleton and the current bone, and guarded() returns null. The child elements
// of a bone are read in one fixed order.
CalCoreSkeletonPtr CalLoader::loadXmlCoreSkeleton_xml(TiXmlDocument& document) {
  return guarded<CalCoreSkeletonPtr>([&] {
    const TiXmlElement* root = header_and_root(document, "SKELETON", "XSF", false);
    CalCoreSkeletonPtr skeleton = new CalCoreSkeleton();
    text_stream stream;
    for (const TiXmlElement* bone_element = root->FirstChildElement(); bone_element;
         bone_element = bone_element->NextSiblingElement()) {
      ZEL_CAL3D_EXPECT(bone_element, "BONE", quiet);
      const char* name = required_attribute(bone_element, "NAME");

      CalVector translation(0, 0, 0), local_translation(0, 0, 0);
      CalQuaternion rotation(0, 0, 0, 0), local_rotation(0, 0, 0, 0);
      const TiXmlElement* e = ZEL_CAL3D_EXPECT(bone_element->FirstChildElement(), "TRANSLATION", quiet);
      read_vector(stream, ZEL_CAL3D_TEXT(e, quiet, quiet), translation);
      e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "ROTATION", quiet);
      read_quaternion(stream, ZEL_CAL3D_TEXT(e, quiet, quiet), rotation);
      e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "LOCALTRANSLATION", quiet);
      read_vector(stream, ZEL_CAL3D_TEXT(e, quiet, quiet), local_translation);
      e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "LOCALROTATION", quiet);
      read_quaternion(stream, ZEL_CAL3D_TEXT(e, quiet, bad_format), local_rotation);
      e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "PARENTID", bad_format);
      const int parent = to_int(ZEL_CAL3D_TEXT(e, bad_format, bad_format));

      std::unique_ptr<CalCoreBone> bone(new CalCoreBone(name));
      bone->setParentId(parent);
      // Only roots are turned, since the other bones are placed relative to their parent. The
      // bone-space pair is stored as read.
      if ((loadingMode & 1) && parent == -1) {
        translation = root_translation(translation);
        rotation = root_rotation(rotation);
      }
      bone->setTranslation(translation);
      bone->setRotation(rotation);
      bone->setTranslationBoneSpace(local_translation);
      bone->setRotationBoneSpace(local_rotation);

      // Whatever follows PARENTID must be a CHILDID; a leaf bone has none.
      for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
        ZEL_CAL3D_EXPECT(e, "CHILDID", bad_format);
        bone->addChildId(to_int(ZEL_CAL3D_TEXT(e, bad_format, bad_format)));
      }

      bone->setCoreSkeleton(skeleton.get());
      hand_over(
          bone, [&](CalCoreBone* b) { skeleton->addCoreBone(b); },
          [&](CalCoreBone* b) {
            // Kept means that the bone is now the last in the vector; back() needs the empty test
            // first.
            const std::vector<CalCoreBone*>& bones = skeleton->getVectorCoreBone();
            return !bones.empty() && bones.back() == b;
          });
    }
    // The check waits until all bones are in, because a CHILDID may name a bone that comes later,
    // and it must precede calculateState.
    if (!bone_ids_sound(*skeleton)) ZEL_CAL3D_FAIL(bad_format);
    // Frees the XML tree early; no element or name pointer into it is used past this point.
    document.Clear();
    skeleton->calculateState();
    return skeleton;
  });
}

}  // namespace zel_cal3d
