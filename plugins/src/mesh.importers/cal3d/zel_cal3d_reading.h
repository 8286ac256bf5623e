#pragma once
// What the four document readers share: element walking with case-blind names, texts, attribute
// numbers, the one string stream of a call, and failures as an internal exception so that a
// partial object is freed by unwinding.

#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "zel_cal3d_loader.h"

namespace zel_cal3d::detail {

// A failed check; code OK means the failure raises no error.
struct read_failure {
  CalError::Code code;
  const char* file;
  int line;
};

[[noreturn]] inline void fail(CalError::Code code, const char* file, int line) {
  throw read_failure{code, file, line};
}
#define ZEL_CAL3D_FAIL(code) ::zel_cal3d::detail::fail((code), __FILE__, __LINE__)

constexpr CalError::Code bad_format = CalError::INVALID_FILE_FORMAT;
constexpr CalError::Code bad_version = CalError::INCOMPATIBLE_FILE_VERSION;
constexpr int earliest_version = 699;

bool same_ascii_blind(const char* a, const char* b);
bool is_named(const TiXmlElement* element, const char* name);
int count_named_children(const TiXmlElement* parent, const char* name);

// Numbers converted directly, in the C locale whatever the process locale: strtol truncated to
// int, strtod narrowed to float; text that is no number gives 0.
int to_int(const char* text);
float to_float(const char* text);

// An attribute the reader needs; a missing one fails with error 5.
const char* required_attribute(const TiXmlElement* element, const char* name);

// The element's text: its first child, which must be a text node.
const char* element_text(const TiXmlElement* element, CalError::Code missing, CalError::Code not_text,
                         const char* file, int line);
#define ZEL_CAL3D_TEXT(element, missing, not_text) \
  ::zel_cal3d::detail::element_text((element), (missing), (not_text), __FILE__, __LINE__)

// The next element, which must exist and carry the name, else a failure with the code.
const TiXmlElement* expect(const TiXmlElement* element, const char* name, CalError::Code code, const char* file,
                           int line);
#define ZEL_CAL3D_EXPECT(element, name, code) \
  ::zel_cal3d::detail::expect((element), (name), (code), __FILE__, __LINE__)

// One string stream per reader call: each text is appended behind what is left, with the error
// state cleared, and extraction goes on where it stopped.
class text_stream {
 public:
  text_stream() { stream_.imbue(std::locale::classic()); }
  std::istream& feed(const char* text) {
    stream_.clear();
    stream_ << text;
    return stream_;
  }

 private:
  std::stringstream stream_;
};

// The optional "HEADER" and the root element of a kind; raise says whether the header and root
// failures raise errors (the skeleton reader's do not, apart from missing attributes).
const TiXmlElement* header_and_root(TiXmlDocument& document, const char* root_name, const char* magic, bool raise);

// The quarter turn about X applied to root bones and their keyframes.
CalQuaternion root_rotation(const CalQuaternion& rotation);
CalVector root_translation(const CalVector& translation);

// Runs a reader body, turning failures and exceptions into the error record and a null result.
template <class Result, class Body>
Result guarded(Body&& body) {
  try {
    return body();
  } catch (const read_failure& failure) {
    if (failure.code != CalError::OK) CalError::setLastError(failure.code, failure.file, failure.line, "xml");
  } catch (const std::exception&) {
    CalError::setLastError(CalError::MEMORY_ALLOCATION_FAILED, __FILE__, __LINE__, "xml");
  }
  return Result();
}

// Hands an object to a Cal3D container: if the container did not keep it (it refused, or threw
// before storing it), the holder still owns it and frees it.
template <class T, class Deleter, class Add, class Kept>
void hand_over(std::unique_ptr<T, Deleter>& object, Add&& add, Kept&& kept) {
  try {
    add(object.get());
  } catch (...) {
    if (kept(object.get())) object.release();
    throw;
  }
  if (kept(object.get())) object.release();
}

struct track_deleter {
  void operator()(CalCoreTrack* track) const;
};
using track_ptr = std::unique_ptr<CalCoreTrack, track_deleter>;

}  // namespace zel_cal3d::detail
