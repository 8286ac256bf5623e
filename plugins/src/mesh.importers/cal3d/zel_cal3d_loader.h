#pragma once
// Cal3D core objects from Cal3D's XML skeleton (.xsf), animation (.xaf), material (.xrf) and mesh
// (.xmf) documents. The readers take documents the caller has parsed, so the files can come from
// anywhere; the binary formats are not read.
//
// Errors go to Cal3D's last-error record (CalError). Like that record and the loading mode, the
// loader is process-wide and unguarded: one call at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
// Only Debian's TinyXML: libcal3d's private copy shares its include guard.
#include <tinyxml.h>

namespace zel_cal3d {

// One submesh a mesh document asks for, from its counts, before any of it is built.
struct submesh_request {
  uint64_t vertices, faces, texture_sets, springs;
  // What Cal3D keeps for it: the core submesh and the model's instance of it (the vertices'
  // bone influences aside).
  uint64_t bytes() const;
};
// Asked before each submesh of a mesh document is built; false fails the read with
// MEMORY_ALLOCATION_FAILED. Empty: everything is allowed.
typedef std::function<bool(const submesh_request&)> submesh_allowance;

// libcal3d exports a loader class of the same name; this one lives in our namespace.
class CalLoader {
 public:
  // Bit 1: root bones (parent -1) and the keyframes of their tracks get a quarter turn about X.
  // Bit 2: texture coordinates v become 1 - v. Starts at 0.
  static void setLoadingMode(int mode);

  // Document readers. Null on failure (the error is in CalError); on success the document is
  // emptied. The skeleton passed to the animation reader is only read, and may be null.
  static CalCoreSkeletonPtr loadXmlCoreSkeleton_xml(TiXmlDocument& document);
  static CalCoreAnimationPtr loadXmlCoreAnimation_xml(TiXmlDocument& document, CalCoreSkeleton* skeleton);
  static CalCoreMaterialPtr loadXmlCoreMaterial_xml(TiXmlDocument& document);
  static CalCoreMeshPtr loadXmlCoreMesh_xml(TiXmlDocument& document, const submesh_allowance& allow = {});

  // File-name readers: load the file from the operating system's file system (error 4 when that
  // fails, error 5 when its text nests too deeply), then run the document reader.
  static CalCoreSkeletonPtr loadXmlCoreSkeleton(const std::string& file_name);
  static CalCoreAnimationPtr loadXmlCoreAnimation(const std::string& file_name, CalCoreSkeleton* skeleton = nullptr);
  static CalCoreMaterialPtr loadXmlCoreMaterial(const std::string& file_name);
  static CalCoreMeshPtr loadXmlCoreMesh(const std::string& file_name);

  // By suffix ("xsf", "xaf", "xrf", "xmf", any case): the file-name reader, else null and no error.
  // Pass a std::string: a string literal would pick the buffer form below.
  static CalCoreSkeletonPtr loadCoreSkeleton(const std::string& file_name);
  static CalCoreAnimationPtr loadCoreAnimation(const std::string& file_name, CalCoreSkeleton* skeleton = nullptr);
  static CalCoreMaterialPtr loadCoreMaterial(const std::string& file_name);
  static CalCoreMeshPtr loadCoreMesh(const std::string& file_name);

  // Binary sources are not read: these all give null and leave the last error alone.
  static CalCoreSkeletonPtr loadCoreSkeleton(std::istream& stream);
  static CalCoreAnimationPtr loadCoreAnimation(std::istream& stream, CalCoreSkeleton* skeleton = nullptr);
  static CalCoreMaterialPtr loadCoreMaterial(std::istream& stream);
  static CalCoreMeshPtr loadCoreMesh(std::istream& stream);
  static CalCoreSkeletonPtr loadCoreSkeleton(void* buffer);
  static CalCoreAnimationPtr loadCoreAnimation(void* buffer, CalCoreSkeleton* skeleton = nullptr);
  static CalCoreMaterialPtr loadCoreMaterial(void* buffer);
  static CalCoreMeshPtr loadCoreMesh(void* buffer);
  static CalCoreSkeletonPtr loadCoreSkeleton(CalDataSource& source);
  static CalCoreAnimationPtr loadCoreAnimation(CalDataSource& source, CalCoreSkeleton* skeleton = nullptr);
  static CalCoreMaterialPtr loadCoreMaterial(CalDataSource& source);
  static CalCoreMeshPtr loadCoreMesh(CalDataSource& source);
  static CalCoreBone* loadCoreBones(CalDataSource& source);
  static CalCoreKeyframe* loadCoreKeyframe(CalDataSource& source);
  static CalCoreSubmesh* loadCoreSubmesh(CalDataSource& source);
  static CalCoreTrack* loadCoreTrack(CalDataSource& source, CalCoreSkeleton* skeleton);

 private:
  static int loadingMode;
};

// Cal3D refuses a null core skeleton, so a failed skeleton read leaves an empty one in the model and
// says so here. Keep one record beside each core model and pass both to the operations below.
struct core_model_record {
  bool no_usable_skeleton = false;
};

// True when the model has a core skeleton that was not left by a failed read.
bool has_usable_skeleton(CalCoreModel& model, const core_model_record& record);

// The document operations on a core model. loadCoreSkeleton always replaces the model's skeleton
// (releasing the old one) and is true when the document gave one. The others raise error 2 and
// give -1 without a usable skeleton, otherwise the new object's id in the model, or -1.
// Animations read here get no skeleton, so loading-mode bit 1 never turns their keyframes.
bool loadCoreSkeleton(CalCoreModel& model, core_model_record& record, TiXmlDocument& document);
int loadCoreAnimation(CalCoreModel& model, core_model_record& record, TiXmlDocument& document);
int loadCoreMaterial(CalCoreModel& model, core_model_record& record, TiXmlDocument& document);
int loadCoreMesh(CalCoreModel& model, core_model_record& record, TiXmlDocument& document,
                 const submesh_allowance& allow = {});

// TinyXML parses recursively and overflows the stack on deeply nested text. Run this on a text
// before TiXmlDocument::Parse: false when elements nest deeper than max_xml_nesting.
constexpr int max_xml_nesting = 64;
bool xml_nesting_ok(std::string_view text);

// What TinyXML's document of a text takes, from its nodes and attributes (about 224 bytes an
// element, 128 a text node or attribute, and the text; bench/mesh.importers measures it), so
// that a document is charged before it is parsed: it takes up to 56 times its text.
uint64_t xml_document_bytes(std::string_view text);

// Cal3D's animation destructor does not free its tracks: call this before the last reference to an
// animation goes (it deletes the tracks and their keyframes and leaves the animation empty).
void free_core_tracks(CalCoreAnimation& animation);

}  // namespace zel_cal3d
