// Mesh documents: "MESH" with "SUBMESH" elements of vertices, springs and faces.
#include "zel_cal3d_reading.h"

namespace zel_cal3d {

using namespace detail;

namespace {

// Texture-coordinate sets a submesh without vertices may declare.
constexpr int max_sets_without_vertices = 16;

// Signed, as read from the attributes, so that check_counts can still see a negative value.
struct submesh_counts {
  int vertices, texture_sets, faces, springs;
};

// Storage is sized from the counts before any element is read: refuse a negative count, and
// one above the elements present (the reading would fail on the shortfall later anyway).
void check_counts(const TiXmlElement* submesh, const submesh_counts& n) {
  if (n.vertices < 0 || n.texture_sets < 0 || n.faces < 0 || n.springs < 0) ZEL_CAL3D_FAIL(bad_format);
  // Without vertices the TEXCOORD check in the loop below never runs, so this is the only limit on
  // the sets: 16 pass, 17 are refused.
  if (n.vertices == 0 && n.texture_sets > max_sets_without_vertices) ZEL_CAL3D_FAIL(bad_format);
  const TiXmlElement* vertex = submesh->FirstChildElement();
  // The vertices have to be the first children, with nothing between them, which is also how the
  // reader walks them.
  for (int i = 0; i < n.vertices; ++i, vertex = vertex->NextSiblingElement()) {
    ZEL_CAL3D_EXPECT(vertex, "VERTEX", bad_format);
    // Checked for each vertex, because each must supply every set: with 2 sets declared, one
    // vertex holding a single TEXCOORD fails the submesh.
    if (count_named_children(vertex, "TEXCOORD") < n.texture_sets) ZEL_CAL3D_FAIL(bad_format);
  }
  // This counts FACE children wherever they stand; their position after the springs is checked
  // when they are read.
  if (n.faces > count_named_children(submesh, "FACE")) ZEL_CAL3D_FAIL(bad_format);
  if (n.springs > count_named_children(submesh, "SPRING")) ZEL_CAL3D_FAIL(bad_format);
}

// With 4 vertices, ids 0 to 3 pass. With none, no id passes, so a submesh without vertices can
// have neither springs nor faces.
bool vertex_id_ok(int id, int vertex_count) { return id >= 0 && id < vertex_count; }

}  // namespace

uint64_t submesh_request::bytes() const {
  // Core: the vertex records, a texture coordinate and a tangent space a set and a vertex, a
  // physical property a vertex when there are springs, the faces and springs. Instance: a
  // position and a normal a vertex, its own tangent spaces, physical properties and faces.
  const uint64_t per_vertex = sizeof(CalCoreSubmesh::Vertex) + 2 * sizeof(CalVector) +
                              texture_sets * (sizeof(CalCoreSubmesh::TextureCoordinate) +
                                              2 * sizeof(CalCoreSubmesh::TangentSpace)) +
                              (springs ? 2 * sizeof(CalCoreSubmesh::PhysicalProperty) : 0);
  // Faces count twice, once for the core and once for the instance; springs count once. For 4
  // vertices, 2 faces, 1 set and no springs this is 4 vertex shares plus 4 face records.
  return vertices * per_vertex + faces * 2 * sizeof(CalCoreSubmesh::Face) + springs * sizeof(CalCoreSubmesh::Spring);
}

CalCoreMeshPtr CalLoader::loadXmlCoreMesh_xml(TiXmlDocument& document, const submesh_allowance& allow) {
  return guarded<CalCoreMeshPtr>([&] {
    const TiXmlElement* root = header_and_root(document, "MESH", "XMF", true);
    // A count of 0 or less gives an empty mesh, not an error.
    const int submesh_count = to_int(required_attribute(root, "NUMSUBMESH"));
    CalCoreMeshPtr mesh = new CalCoreMesh();
    text_stream stream;

    const TiXmlElement* submesh_element = root->FirstChildElement();
    for (int s = 0; s < submesh_count; ++s, submesh_element = submesh_element->NextSiblingElement()) {
      ZEL_CAL3D_EXPECT(submesh_element, "SUBMESH", bad_format);
      const int material = to_int(required_attribute(submesh_element, "MATERIAL"));
      submesh_counts n;
      n.vertices = to_int(required_attribute(submesh_element, "NUMVERTICES"));
      n.faces = to_int(required_attribute(submesh_element, "NUMFACES"));
      const int lod_steps = to_int(required_attribute(submesh_element, "NUMLODSTEPS"));
      n.springs = to_int(required_attribute(submesh_element, "NUMSPRINGS"));
      n.texture_sets = to_int(required_attribute(submesh_element, "NUMTEXCOORDS"));

      // Asked from the counts alone, before the elements are walked or anything is built.
      if (allow && n.vertices >= 0 && n.texture_sets >= 0 && n.faces >= 0 && n.springs >= 0 &&
          !allow(submesh_request{static_cast<uint64_t>(n.vertices), static_cast<uint64_t>(n.faces),
                                 static_cast<uint64_t>(n.texture_sets), static_cast<uint64_t>(n.springs)}))
        ZEL_CAL3D_FAIL(CalError::MEMORY_ALLOCATION_FAILED);
      // Owned here until hand_over at the end of the loop, so a failure in between frees the
      // half-built submesh.
      std::unique_ptr<CalCoreSubmesh> submesh(new CalCoreSubmesh());
      submesh->setLodCount(lod_steps);
      submesh->setCoreMaterialThreadId(material);
      // Negative counts skipped the allowance question, since the cast would turn -1 into
      // 18446744073709551615; they are refused here, before reserve sees them.
      check_counts(submesh_element, n);
      if (!submesh->reserve(n.vertices, n.texture_sets, n.faces, n.springs))
        ZEL_CAL3D_FAIL(CalError::MEMORY_ALLOCATION_FAILED);

      // One cursor passes over the children once: all vertices, then all springs, then all faces.
      // Each loop starts where the one before it stopped, so the document must keep that order.
      const TiXmlElement* cursor = submesh_element->FirstChildElement();
      for (int i = 0; i < n.vertices; ++i) {
        const TiXmlElement* vertex_element = ZEL_CAL3D_EXPECT(cursor, "VERTEX", bad_format);
        CalCoreSubmesh::Vertex vertex;
        vertex.position = CalVector(0, 0, 0);
        vertex.normal = CalVector(0, 0, 0);

        const TiXmlElement* e = ZEL_CAL3D_EXPECT(vertex_element->FirstChildElement(), "POS", bad_format);
        stream.feed(ZEL_CAL3D_TEXT(e, bad_format, bad_format)) >> vertex.position.x >> vertex.position.y >>
            vertex.position.z;
        e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "NORM", bad_format);
        stream.feed(ZEL_CAL3D_TEXT(e, bad_format, bad_format)) >> vertex.normal.x >> vertex.normal.y >>
            vertex.normal.z;

        // The collapse pair is optional, but COLLAPSEID must be followed by COLLAPSECOUNT. After
        // NORM there may be no element left, so e can be null here.
        e = e->NextSiblingElement();
        if (is_named(e, "COLLAPSEID")) {
          vertex.collapseId = to_int(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
          e = ZEL_CAL3D_EXPECT(e->NextSiblingElement(), "COLLAPSECOUNT", bad_format);
          vertex.faceCollapseCount = to_int(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
          e = e->NextSiblingElement();
        } else {
          // -1 names no vertex, so it cannot be mistaken for a collapse onto vertex 0.
          vertex.collapseId = -1;
          vertex.faceCollapseCount = 0;
        }

        // The loop leaves e on the element after the last set, where the influences have to begin.
        for (int t = 0; t < n.texture_sets; ++t, e = e->NextSiblingElement()) {
          ZEL_CAL3D_EXPECT(e, "TEXCOORD", bad_format);
          CalCoreSubmesh::TextureCoordinate coordinate{0.0f, 0.0f};
          stream.feed(ZEL_CAL3D_TEXT(e, bad_format, bad_format)) >> coordinate.u >> coordinate.v;
          // In modes 2 and 3 a v of 0.25 becomes 0.75; u is never changed.
          if (loadingMode & 2) coordinate.v = 1.0f - coordinate.v;
          submesh->setTextureCoordinate(i, t, coordinate);
        }

        const int influence_count = to_int(required_attribute(vertex_element, "NUMINFLUENCES"));
        // Checked before the resize, so the allocation cannot exceed what the document holds: a
        // declared 1000000 with two INFLUENCE children fails here. 0 is allowed.
        if (influence_count < 0 || influence_count > count_named_children(vertex_element, "INFLUENCE"))
          ZEL_CAL3D_FAIL(bad_format);
        vertex.vectorInfluence.resize(static_cast<std::size_t>(influence_count), CalCoreSubmesh::Influence{0, 0.0f});
        for (int k = 0; k < influence_count; ++k, e = e->NextSiblingElement()) {
          ZEL_CAL3D_EXPECT(e, "INFLUENCE", bad_format);
          vertex.vectorInfluence[k].boneId = to_int(required_attribute(e, "ID"));
          vertex.vectorInfluence[k].weight = to_float(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
        }
        submesh->setVertex(i, vertex);

        // PHYSIQUE is required for each vertex as soon as the submesh declares a spring, and is
        // not looked for otherwise. bytes() charges physical properties on the same condition.
        if (n.springs > 0) {
          ZEL_CAL3D_EXPECT(e, "PHYSIQUE", bad_format);
          CalCoreSubmesh::PhysicalProperty property;
          property.weight = to_float(ZEL_CAL3D_TEXT(e, bad_format, bad_format));
          submesh->setPhysicalProperty(i, property);
        }
        // Steps from the vertex itself, not from e, which has been moving among the vertex's
        // children.
        cursor = vertex_element->NextSiblingElement();
      }

      for (int j = 0; j < n.springs; ++j, cursor = cursor->NextSiblingElement()) {
        ZEL_CAL3D_EXPECT(cursor, "SPRING", bad_format);
        CalCoreSubmesh::Spring spring;
        spring.vertexId[0] = spring.vertexId[1] = 0;
        stream.feed(required_attribute(cursor, "VERTEXID")) >> spring.vertexId[0] >> spring.vertexId[1];
        spring.springCoefficient = to_float(required_attribute(cursor, "COEF"));
        spring.idleLength = to_float(required_attribute(cursor, "LENGTH"));
        // The spring system indexes vertices with these ids unchecked.
        if (!vertex_id_ok(spring.vertexId[0], n.vertices) || !vertex_id_ok(spring.vertexId[1], n.vertices))
          ZEL_CAL3D_FAIL(bad_format);
        submesh->setSpring(j, spring);
      }

      for (int k = 0; k < n.faces; ++k, cursor = cursor->NextSiblingElement()) {
        ZEL_CAL3D_EXPECT(cursor, "FACE", bad_format);
        // Read as plain ints so that the range check sees the number as written. Narrowing to
        // CalIndex comes after it, when a negative or too large id can no longer be wrapped into a
        // valid one.
        int ids[3] = {0, 0, 0};
        stream.feed(required_attribute(cursor, "VERTEXID")) >> ids[0] >> ids[1] >> ids[2];
        // The renderer and the model's update index vertices with these ids unchecked.
        for (int id : ids)
          if (!vertex_id_ok(id, n.vertices)) ZEL_CAL3D_FAIL(bad_format);
        CalCoreSubmesh::Face face;
        for (int c = 0; c < 3; ++c) face.vertexId[c] = static_cast<CalIndex>(ids[c]);
        submesh->setFace(k, face);
      }

      // Handed over only when complete. New submeshes go to the end of the mesh's vector, so
      // comparing the last entry tells whether the mesh holds this one.
      hand_over(
          submesh, [&](CalCoreSubmesh* sm) { mesh->addCoreSubmesh(sm); },
          [&](CalCoreSubmesh* sm) {
            const std::vector<CalCoreSubmesh*>& submeshes = mesh->getVectorCoreSubmesh();
            return !submeshes.empty() && submeshes.back() == sm;
          });
    }
    // Left until the last submesh is read, because the cursor and the texts point into the
    // document.
    document.Clear();
    return mesh;
  });
}

}  // namespace zel_cal3d
