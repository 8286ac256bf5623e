// Entry points of the loader, the core-model document operations and the nesting check.
#include "zel_cal3d_loader.h"

#include <cstdio>
#include <memory>

#include <cal3d/buffersource.h>
#include <cal3d/streamsource.h>

#include "zel_cal3d_reading.h"

namespace zel_cal3d {

int CalLoader::loadingMode = 0;

void CalLoader::setLoadingMode(int mode) { loadingMode = mode; }

namespace {

using detail::same_ascii_blind;

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Loads a file as a document and runs a reader on it. The text is checked for deep nesting
// before TinyXML parses it.
template <class Result, class Reader>
Result from_file(const std::string& file_name, Reader&& reader) {
  try {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(file_name.c_str(), "rb"));
    if (!file) {
      CalError::setLastError(CalError::FILE_NOT_FOUND, __FILE__, __LINE__, file_name);
      return Result();
    }
    std::string text;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
    if (!xml_nesting_ok(text)) {
      CalError::setLastError(CalError::INVALID_FILE_FORMAT, __FILE__, __LINE__, file_name);
      return Result();
    }
    text = std::string();
    std::rewind(file.get());
    TiXmlDocument document(file_name);
    if (!document.LoadFile(file.get())) {
      CalError::setLastError(CalError::FILE_NOT_FOUND, __FILE__, __LINE__, file_name);
      return Result();
    }
    file.reset();
    return reader(document);
  } catch (const std::exception&) {
    CalError::setLastError(CalError::MEMORY_ALLOCATION_FAILED, __FILE__, __LINE__, file_name);
    return Result();
  }
}

// The last three characters against the kind's magic, ignoring case; no dot needed.
bool has_suffix(const std::string& file_name, const char* magic) {
  return file_name.size() > 2 && same_ascii_blind(file_name.c_str() + file_name.size() - 3, magic);
}

}  // namespace

CalCoreSkeletonPtr CalLoader::loadXmlCoreSkeleton(const std::string& file_name) {
  return from_file<CalCoreSkeletonPtr>(file_name, [](TiXmlDocument& d) { return loadXmlCoreSkeleton_xml(d); });
}
CalCoreAnimationPtr CalLoader::loadXmlCoreAnimation(const std::string& file_name, CalCoreSkeleton* skeleton) {
  return from_file<CalCoreAnimationPtr>(file_name,
                                        [&](TiXmlDocument& d) { return loadXmlCoreAnimation_xml(d, skeleton); });
}
CalCoreMaterialPtr CalLoader::loadXmlCoreMaterial(const std::string& file_name) {
  return from_file<CalCoreMaterialPtr>(file_name, [](TiXmlDocument& d) { return loadXmlCoreMaterial_xml(d); });
}
CalCoreMeshPtr CalLoader::loadXmlCoreMesh(const std::string& file_name) {
  return from_file<CalCoreMeshPtr>(file_name, [](TiXmlDocument& d) { return loadXmlCoreMesh_xml(d); });
}

CalCoreSkeletonPtr CalLoader::loadCoreSkeleton(const std::string& file_name) {
  return has_suffix(file_name, "XSF") ? loadXmlCoreSkeleton(file_name) : CalCoreSkeletonPtr();
}
CalCoreAnimationPtr CalLoader::loadCoreAnimation(const std::string& file_name, CalCoreSkeleton* skeleton) {
  return has_suffix(file_name, "XAF") ? loadXmlCoreAnimation(file_name, skeleton) : CalCoreAnimationPtr();
}
CalCoreMaterialPtr CalLoader::loadCoreMaterial(const std::string& file_name) {
  return has_suffix(file_name, "XRF") ? loadXmlCoreMaterial(file_name) : CalCoreMaterialPtr();
}
CalCoreMeshPtr CalLoader::loadCoreMesh(const std::string& file_name) {
  return has_suffix(file_name, "XMF") ? loadXmlCoreMesh(file_name) : CalCoreMeshPtr();
}

// The stream and buffer forms go through the data-source forms, which read nothing.
CalCoreSkeletonPtr CalLoader::loadCoreSkeleton(std::istream& stream) {
  CalStreamSource source(stream);
  return loadCoreSkeleton(static_cast<CalDataSource&>(source));
}
CalCoreAnimationPtr CalLoader::loadCoreAnimation(std::istream& stream, CalCoreSkeleton* skeleton) {
  CalStreamSource source(stream);
  return loadCoreAnimation(static_cast<CalDataSource&>(source), skeleton);
}
CalCoreMaterialPtr CalLoader::loadCoreMaterial(std::istream& stream) {
  CalStreamSource source(stream);
  return loadCoreMaterial(static_cast<CalDataSource&>(source));
}
CalCoreMeshPtr CalLoader::loadCoreMesh(std::istream& stream) {
  CalStreamSource source(stream);
  return loadCoreMesh(static_cast<CalDataSource&>(source));
}
CalCoreSkeletonPtr CalLoader::loadCoreSkeleton(void* buffer) {
  CalBufferSource source(buffer);
  return loadCoreSkeleton(static_cast<CalDataSource&>(source));
}
CalCoreAnimationPtr CalLoader::loadCoreAnimation(void* buffer, CalCoreSkeleton* skeleton) {
  CalBufferSource source(buffer);
  return loadCoreAnimation(static_cast<CalDataSource&>(source), skeleton);
}
CalCoreMaterialPtr CalLoader::loadCoreMaterial(void* buffer) {
  CalBufferSource source(buffer);
  return loadCoreMaterial(static_cast<CalDataSource&>(source));
}
CalCoreMeshPtr CalLoader::loadCoreMesh(void* buffer) {
  CalBufferSource source(buffer);
  return loadCoreMesh(static_cast<CalDataSource&>(source));
}
CalCoreSkeletonPtr CalLoader::loadCoreSkeleton(CalDataSource&) { return CalCoreSkeletonPtr(); }
CalCoreAnimationPtr CalLoader::loadCoreAnimation(CalDataSource&, CalCoreSkeleton*) { return CalCoreAnimationPtr(); }
CalCoreMaterialPtr CalLoader::loadCoreMaterial(CalDataSource&) { return CalCoreMaterialPtr(); }
CalCoreMeshPtr CalLoader::loadCoreMesh(CalDataSource&) { return CalCoreMeshPtr(); }
CalCoreBone* CalLoader::loadCoreBones(CalDataSource&) { return nullptr; }
CalCoreKeyframe* CalLoader::loadCoreKeyframe(CalDataSource&) { return nullptr; }
CalCoreSubmesh* CalLoader::loadCoreSubmesh(CalDataSource&) { return nullptr; }
CalCoreTrack* CalLoader::loadCoreTrack(CalDataSource&, CalCoreSkeleton*) { return nullptr; }

bool has_usable_skeleton(CalCoreModel& model, const core_model_record& record) {
  return model.getCoreSkeleton() != nullptr && !record.no_usable_skeleton;
}

bool loadCoreSkeleton(CalCoreModel& model, core_model_record& record, TiXmlDocument& document) {
  record.no_usable_skeleton = true;
  try {
    CalCoreSkeletonPtr skeleton = CalLoader::loadXmlCoreSkeleton_xml(document);
    if (!skeleton) {
      // The old skeleton goes either way; an empty one stands in for "none".
      model.setCoreSkeleton(new CalCoreSkeleton());
      return false;
    }
    model.setCoreSkeleton(skeleton.get());
    record.no_usable_skeleton = false;
    return true;
  } catch (const std::exception&) {
    CalError::setLastError(CalError::MEMORY_ALLOCATION_FAILED, __FILE__, __LINE__, "");
    return false;
  }
}

namespace {

// The shared steps of the three operations that need a skeleton.
template <class Ptr, class Read, class Add>
int load_into_model(CalCoreModel& model, const core_model_record& record, Read&& read, Add&& add) {
  if (!has_usable_skeleton(model, record)) {
    CalError::setLastError(CalError::INVALID_HANDLE, __FILE__, __LINE__, "");
    return -1;
  }
  try {
    Ptr object = read();
    if (!object) return -1;
    return add(object);
  } catch (const std::exception&) {
    CalError::setLastError(CalError::MEMORY_ALLOCATION_FAILED, __FILE__, __LINE__, "");
    return -1;
  }
}

}  // namespace

int loadCoreAnimation(CalCoreModel& model, core_model_record& record, TiXmlDocument& document) {
  return load_into_model<CalCoreAnimationPtr>(
      model, record, [&] { return CalLoader::loadXmlCoreAnimation_xml(document, nullptr); },
      [&](CalCoreAnimationPtr& animation) {
        const int id = model.addCoreAnimation(animation.get());
        if (id < 0) free_core_tracks(*animation);
        return id < 0 ? -1 : id;
      });
}

int loadCoreMaterial(CalCoreModel& model, core_model_record& record, TiXmlDocument& document) {
  return load_into_model<CalCoreMaterialPtr>(
      model, record, [&] { return CalLoader::loadXmlCoreMaterial_xml(document); },
      [&](CalCoreMaterialPtr& material) {
        const int id = model.addCoreMaterial(material.get());
        return id < 0 ? -1 : id;
      });
}

int loadCoreMesh(CalCoreModel& model, core_model_record& record, TiXmlDocument& document,
                 const submesh_allowance& allow) {
  return load_into_model<CalCoreMeshPtr>(
      model, record, [&] { return CalLoader::loadXmlCoreMesh_xml(document, allow); },
      [&](CalCoreMeshPtr& mesh) {
        const int id = model.addCoreMesh(mesh.get());
        return id < 0 ? -1 : id;
      });
}

void free_core_tracks(CalCoreAnimation& animation) {
  std::list<CalCoreTrack*>& tracks = animation.getListCoreTrack();
  for (CalCoreTrack* track : tracks) detail::track_deleter()(track);
  tracks.clear();
}

namespace {

// A piece of markup as TinyXML tells them apart: a run of text, a comment, CDATA, a declaration
// or other "<!" or "<?" construct, an end tag, or an element's start tag.
struct markup_piece {
  enum kind_t { text, comment, cdata, declaration, end_tag, element } kind;
  std::string_view run;     // a text run's characters
  uint64_t attributes = 0;  // an element's '=' outside quoted values
  bool closed = false;      // an element closed by its own "/>"
};

// Walks a text as TinyXML reads it: comments, CDATA and declarations open nothing, and a '>'
// inside a quoted attribute value ends no tag. visit hears of each piece in turn; false from it
// stops the walk, which is then false.
template <class Visit>
bool walk_markup(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_past = [&](std::string_view end) {
    const std::size_t at = text.find(end, i);
    i = (at == std::string_view::npos) ? n : at + end.size();
  };
  while (i < n) {
    markup_piece piece{markup_piece::text, {}};
    if (text[i] != '<') {
      const std::size_t next = text.find('<', i);
      const std::size_t end = next == std::string_view::npos ? n : next;
      piece.run = text.substr(i, end - i);
      i = end;
    } else {
      const std::string_view rest = text.substr(i);
      if (rest.substr(0, 4) == "<!--") {
        piece.kind = markup_piece::comment;
        i += 4;
        skip_past("-->");
      } else if (rest.substr(0, 9) == "<![CDATA[") {
        piece.kind = markup_piece::cdata;
        i += 9;
        skip_past("]]>");
      } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "<?") {
        piece.kind = markup_piece::declaration;
        i += 2;
        skip_past(">");
      } else if (rest.substr(0, 2) == "</") {
        piece.kind = markup_piece::end_tag;
        i += 2;
        skip_past(">");
      } else {
        // An element start: its end is the first '>' outside quoted values.
        piece.kind = markup_piece::element;
        ++i;
        char quote = 0;
        for (; i < n; ++i) {
          const char c = text[i];
          if (quote) {
            if (c == quote) quote = 0;
          } else if (c == '"' || c == '\'') {
            quote = c;
          } else if (c == '=') {
            ++piece.attributes;
          } else if (c == '>') {
            piece.closed = text[i - 1] == '/';
            ++i;
            break;
          }
        }
      }
    }
    if (!visit(piece)) return false;
  }
  return true;
}

}  // namespace

bool xml_nesting_ok(std::string_view text) {
  // Only elements open a level; "/>" closes one at once.
  int depth = 0;
  return walk_markup(text, [&](const markup_piece& piece) {
    if (piece.kind == markup_piece::end_tag && depth > 0) --depth;
    return !(piece.kind == markup_piece::element && !piece.closed && ++depth > max_xml_nesting);
  });
}

uint64_t xml_document_bytes(std::string_view text) {
  constexpr uint64_t per_element = 224, per_text = 128, per_attribute = 128;
  // Comments and declarations cost as elements, CDATA as text, and only an element's own tag
  // has attributes.
  uint64_t nodes = 0, texts = 0, attributes = 0;
  walk_markup(text, [&](const markup_piece& piece) {
    switch (piece.kind) {
      case markup_piece::text:
        // A node unless it is only white space, which TinyXML drops.
        if (piece.run.find_first_not_of(" \t\r\n") != std::string_view::npos) ++texts;
        break;
      case markup_piece::cdata:
        ++texts;
        break;
      case markup_piece::comment:
      case markup_piece::declaration:
        ++nodes;
        break;
      case markup_piece::element:
        ++nodes;
        attributes += piece.attributes;
        break;
      case markup_piece::end_tag:
        break;
    }
    return true;
  });
  return text.size() + nodes * per_element + texts * per_text + attributes * per_attribute;
}

}  // namespace zel_cal3d
