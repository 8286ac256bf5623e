/*
 * Helpers that the document readers call while walking a TinyXML tree: they match names, fetch
 * attributes and texts, convert numbers and turn root bones. A failed check leaves through fail(),
 * a thrown read_failure that guarded() around the reader's body catches, so callers use the
 * returned pointers without testing them. header_and_root comes first and yields the root element,
 * from which expect and element_text step on.
 */
#include "zel_cal3d_reading.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace zel_cal3d::detail {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

bool same_ascii_blind(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (lower_ascii(*a) != lower_ascii(*b)) return false;
  // The loop stops at the end of the shorter string, so both must end here: BONE against BONES
  // compares the terminator with S and fails.
  return *a == *b;
}

bool is_named(const TiXmlElement* element, const char* name) {
  return element && same_ascii_blind(element->Value(), name);
}

int count_named_children(const TiXmlElement* parent, const char* name) {
  int count = 0;
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
    if (is_named(e, name)) ++count;
  return count;
}

int to_int(const char* text) { return static_cast<int>(strtol_l(text, nullptr, 10, c_locale())); }

float to_float(const char* text) { return static_cast<float>(strtod_l(text, nullptr, c_locale())); }

const char* required_attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  if (!value) ZEL_CAL3D_FAIL(bad_format);
  return value;
}

const char* element_text(const TiXmlElement* element, CalError::Code missing, CalError::Code not_text,
                         const char* file, int line) {
  const TiXmlNode* child = element->FirstChild();
  if (!child) fail(missing, file, line);
  const TiXmlText* text = child->ToText();
  if (!text) fail(not_text, file, line);
  return text->Value();
}

const TiXmlElement* expect(const TiXmlElement* element, const char* name, CalError::Code code, const char* file,
                           int line) {
  // is_named is false for a null element, so a missing sibling and a wrongly named one fail the
  // same way.
  if (!is_named(element, name)) fail(code, file, line);
  return element;
}

const TiXmlElement* header_and_root(TiXmlDocument& document, const char* root_name, const char* magic, bool raise) {
  // With raise false these codes become OK, for which guarded() returns a null result and records
  // no error.
  const CalError::Code format = raise ? bad_format : CalError::OK;
  const CalError::Code version = raise ? bad_version : CalError::OK;
  const TiXmlElement* element = document.FirstChildElement();
  if (!element) ZEL_CAL3D_FAIL(format);
  if (is_named(element, "HEADER")) {
    if (!same_ascii_blind(required_attribute(element, "MAGIC"), magic)) ZEL_CAL3D_FAIL(format);
    if (to_int(required_attribute(element, "VERSION")) < earliest_version) ZEL_CAL3D_FAIL(version);
    // No element may follow the header; is_named below rejects the null.
    element = element->NextSiblingElement();
  }
  if (!is_named(element, root_name)) ZEL_CAL3D_FAIL(format);
  if (const char* root_magic = element->Attribute("MAGIC"))
    if (!same_ascii_blind(root_magic, magic)) ZEL_CAL3D_FAIL(format);
  if (const char* root_version = element->Attribute("VERSION"))
    if (to_int(root_version) < earliest_version) ZEL_CAL3D_FAIL(version);
  return element;
}

namespace {
// Sine and cosine of 45 degrees, half the quarter turn, because a quaternion holds half angles.
constexpr float half_root = 0.70710677f;
}

CalQuaternion root_rotation(const CalQuaternion& r) {
  const float c = half_root;
  // The unturned (0, 0, 0, 1) becomes (0.7071, 0, 0, 0.7071), a quarter turn about X.
  return CalQuaternion(c * r.w + c * r.x, c * r.y + c * r.z, c * r.z - c * r.y, c * r.w - c * r.x);
}

CalVector root_translation(const CalVector& translation) {
  CalVector turned = translation;
  turned *= CalQuaternion(half_root, 0.0f, 0.0f, half_root);
  return turned;
}

void track_deleter::operator()(CalCoreTrack* track) const {
  // The track's destructor insists on an empty keyframe list: destroy() frees the keyframes.
  track->destroy();
  delete track;
}

}  // namespace zel_cal3d::detail
