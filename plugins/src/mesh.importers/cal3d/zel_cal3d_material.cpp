// Material documents: "MATERIAL" with three colours, a shininess and texture map file names.
#include <vector>

#include "zel_cal3d_reading.h"

namespace zel_cal3d {

using namespace detail;

namespace {

// Four integers; each keeps its low 8 bits, and one not read counts as 0.
CalCoreMaterial::Color read_color(text_stream& stream, const char* text) {
  int red = 0, green = 0, blue = 0, alpha = 0;
  stream.feed(text) >> red >> green >> blue >> alpha;
  CalCoreMaterial::Color color;
  // The cast wraps rather than clamps: 255 stays 255, 256 becomes 0, 300 becomes 44 and -1 becomes
  // 255.
  color.red = static_cast<unsigned char>(red);
  color.green = static_cast<unsigned char>(green);
  color.blue = static_cast<unsigned char>(blue);
  color.alpha = static_cast<unsigned char>(alpha);
  return color;
}

}  // namespace

CalCoreMaterialPtr CalLoader::loadXmlCoreMaterial_xml(TiXmlDocument& document) {
  return guarded<CalCoreMaterialPtr>([&] {
    const TiXmlElement* root = header_and_root(document, "MATERIAL", "XRF", true);
    CalCoreMaterialPtr material = new CalCoreMaterial();
    text_stream stream;

    // The four elements must be the first children of the root, in this order; each step takes the
    // next sibling and expects its name.
    const TiXmlElement* e = ZEL_CAL3D_EXPECT(root->FirstChildElement(), "AMBIENT", bad_format);
    const CalCoreMaterial::Color ambient = read_color(stream, ZEL_CAL3D_TEXT(e, bad_format, bad_format));
    e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "DIFFUSE", bad_format);
    const CalCoreMaterial::Color diffuse = read_color(stream, ZEL_CAL3D_TEXT(e, bad_format, bad_format));
    e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "SPECULAR", bad_format);
    const CalCoreMaterial::Color specular = read_color(stream, ZEL_CAL3D_TEXT(e, bad_format, bad_format));
    e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "SHININESS", bad_format);
    const float shininess = to_float(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
    material->setAmbientColor(ambient);
    material->setDiffuseColor(diffuse);
    material->setSpecularColor(specular);
    material->setShininess(shininess);

    // The document declares no number of maps, so the names are gathered first and their count
    // then sizes the material's map list.
    std::vector<std::string> names;
    for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
      // Everything after SHININESS has to be a MAP; another element name fails the whole material.
      // No MAP at all is fine and gives a material without maps.
      ZEL_CAL3D_EXPECT(e, "MAP", bad_format);
      names.emplace_back(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
    }
    // setMap fills existing slots by index, so this has to come before the loop.
    material->reserve(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
      CalCoreMaterial::Map map;
      map.strFilename = names[i];
      // Only the file name is recorded; no texture is loaded here.
      map.userData = nullptr;
      material->setMap(static_cast<int>(i), map);
    }
    // Element and text pointers die with this call. The names survive because the vector holds its
    // own strings.
    document.Clear();
    return material;
  });
}

}  // namespace zel_cal3d
