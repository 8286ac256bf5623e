// Animation documents: "ANIMATION" with "TRACK" elements of "KEYFRAME" elements.
#include "zel_cal3d_reading.h"

namespace zel_cal3d {

using namespace detail;

namespace {

// Frees the tracks of a partly read animation, which Cal3D's destructor would leak.
struct tracks_guard {
  // Null means disarmed: the reader clears it once the animation is complete, and a read that
  // stops earlier leaves it set.
  CalCoreAnimation* animation;
  ~tracks_guard() {
    if (animation) free_core_tracks(*animation);
  }
};

bool is_root_bone(const CalCoreSkeleton* skeleton, int bone_id) {
  if (!skeleton) return false;
  // An id outside the skeleton is no root bone: its keyframes stay as read.
  std::vector<CalCoreBone*>& bones = const_cast<CalCoreSkeleton*>(skeleton)->getVectorCoreBone();
  if (bone_id < 0 || bone_id >= static_cast<int>(bones.size())) return false;
  return bones[bone_id]->getParentId() == -1;
}

}  // namespace

CalCoreAnimationPtr CalLoader::loadXmlCoreAnimation_xml(TiXmlDocument& document, CalCoreSkeleton* skeleton) {
  return guarded<CalCoreAnimationPtr>([&] {
    const TiXmlElement* root = header_and_root(document, "ANIMATION", "XAF", true);
    const int track_count = to_int(required_attribute(root, "NUMTRACKS"));
    const float duration = to_float(required_attribute(root, "DURATION"));
    CalCoreAnimationPtr animation = new CalCoreAnimation();
    // Declared after the smart pointer, so it is destroyed first and frees the tracks while the
    // animation still exists.
    tracks_guard guard{animation.get()};
    if (duration <= 0.0f) ZEL_CAL3D_FAIL(CalError::INVALID_ANIMATION_DURATION);
    animation->setDuration(duration);

    text_stream stream;
    const TiXmlElement* track_element = root->FirstChildElement();
    // A count of 0 or less gives an animation without tracks, and elements past the count are
    // ignored.
    for (int t = 0; t < track_count; ++t, track_element = track_element->NextSiblingElement()) {
      ZEL_CAL3D_EXPECT(track_element, "TRACK", bad_format);
      track_ptr track(new CalCoreTrack());
      const int bone_id = to_int(required_attribute(track_element, "BONEID"));
      track->setCoreBoneId(bone_id);
      const int keyframe_count = to_int(required_attribute(track_element, "NUMKEYFRAMES"));
      // Unlike an animation without tracks, a track without keyframes is an error.
      if (keyframe_count <= 0) ZEL_CAL3D_FAIL(bad_format);
      // Settled once per track, since all its keyframes belong to the same bone. Modes 1 and 3
      // have the bit set; mode 2 does not.
      const bool turn = (loadingMode & 1) && is_root_bone(skeleton, bone_id);

      const TiXmlElement* key_element = track_element->FirstChildElement();
      for (int k = 0; k < keyframe_count; ++k, key_element = key_element->NextSiblingElement()) {
        ZEL_CAL3D_EXPECT(key_element, "KEYFRAME", bad_format);
        const float time = to_float(required_attribute(key_element, "TIME"));
        // The zeros give each component a defined value before the text is read into it.
        CalVector translation(0, 0, 0);
        CalQuaternion rotation(0, 0, 0, 0);
        // The order is fixed: TRANSLATION is the first child and ROTATION its next sibling.
        // Anything after those two is not looked at.
        const TiXmlElement* e = ZEL_CAL3D_EXPECT(key_element->FirstChildElement(), "TRANSLATION", bad_format);
        stream.feed(ZEL_CAL3D_TEXT(e, bad_format, bad_format)) >> translation.x >> translation.y >> translation.z;
        e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "ROTATION", bad_format);
        stream.feed(ZEL_CAL3D_TEXT(e, bad_format, bad_format)) >> rotation.x >> rotation.y >> rotation.z >>
            rotation.w;

        std::unique_ptr<CalCoreKeyframe> keyframe(new CalCoreKeyframe());
        keyframe->setTime(time);
        keyframe->setTranslation(translation);
        keyframe->setRotation(rotation);
        // Root bones are turned under the same mode bit, so their keyframes have to turn with
        // them, in rotation and translation alike, or the animated root would disagree with the
        // skeleton.
        if (turn) {
          keyframe->setRotation(root_rotation(keyframe->getRotation()));
          keyframe->setTranslation(root_translation(keyframe->getTranslation()));
        }
        // Cal3D keeps a track's keyframes in time order, so a keyframe earlier than the one before it
        // is not the last one held: look for it among them all.
        hand_over(
            keyframe, [&](CalCoreKeyframe* f) { track->addCoreKeyframe(f); },
            [&](CalCoreKeyframe* f) {
              // Searching from the back finds a keyframe that came in time order at the first
              // step. With times 0, 2, 1 the third sits at index 1 and is found at the second
              // step.
              for (int i = track->getCoreKeyframeCount() - 1; i >= 0; --i)
                if (track->getCoreKeyframe(i) == f) return true;
              return false;
            });
      }
      // The track is handed over only after its last keyframe is in. Until then track_ptr owns it,
      // and the guard covers just the tracks handed over before.
      hand_over(
          track, [&](CalCoreTrack* tr) { animation->addCoreTrack(tr); },
          [&](CalCoreTrack* tr) {
            const std::list<CalCoreTrack*>& tracks = animation->getListCoreTrack();
            return !tracks.empty() && tracks.back() == tr;
          });
    }
    document.Clear();
    // From here on the tracks are the caller's concern: free_core_tracks has to run before the
    // last reference goes.
    guard.animation = nullptr;
    return animation;
  });
}

}  // namespace zel_cal3d
