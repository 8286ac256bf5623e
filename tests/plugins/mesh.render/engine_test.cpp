// The renderers as components of an engine built by command lines: a test producer's mesh drawn
// through the stand-in screen, the producer deleted under the renderer, and a billboard program
// replaced by a command, which declares the renderer's inputs again.
#include <gtest/gtest.h>

#include "foundation/zel_base64.h"
#include "library_engine_rig.h"
#include "mesh_render_test_support.h"

using namespace mesh_render_test;
using zel_test::str;

namespace {

// "test;square": a square of half side 0.5 around the origin, with a new timestamp every frame.
class test_square : public zel_module {
 public:
  // The module owns the mesh and mesh_out only passes the raw pointer on, so deleting the
  // component frees a mesh that the renderer has been given.
  std::unique_ptr<mesh_t> mesh = square(0.5f);
  zel_module_param_mesh* mesh_out = nullptr;
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;square";
    info->out_param_spec = "mesh_out:mesh";
    info->component_class = "mesh";
  }
  void declare_params(zel_module_param_list&, zel_module_param_list& out) override
  {
    loading_done = true;
    mesh_out = static_cast<zel_module_param_mesh*>(out.create(ZEL_PARAM_MESH, "mesh_out"));
  }
  void run() override
  {
    // Raised before the mesh is handed on, so the renderer sees changed content each frame. The
    // first test checks this through refresh_count.
    mesh->timestamp++;
    mesh_out->set(mesh.get(), 0);
  }
};

// Has to be the first index after the library's own modules, since with_square_nm adds just one to
// their number.
constexpr uint64_t square_slot = 6;

zel_module* with_square_cm(uint64_t index, void* args)
{
  if (index == square_slot) return new test_square();
  return zel_module_mesh_render_cm(index, args);
}
void with_square_dm(zel_module* module, uint64_t index)
{
  // The square was made with new here and is deleted here. The others go back to the library that
  // created them.
  if (index == square_slot)
    delete module;
  else
    zel_module_mesh_render_dm(module, index);
}
uint64_t with_square_nm(zel_engine_environment* e) { return zel_module_mesh_render_nm(e) + 1; }

const zel_module_library with_square{"mesh.render", with_square_cm, with_square_dm, with_square_nm};

class mesh_render_engine_test : public mesh_render_gl_test {
 protected:
  zel_test::library_engine_rig rig{with_square};

  static std::string b64(const char* text) { return str(base64_encode(zel_string(text))); }
  // Whether a "c_msg" reply for the component carries a message containing part.
  bool has_message(const std::vector<std::string>& replies, const std::string& component, const std::string& part)
  {
    // The space at the end keeps a component named "mesh" from matching replies for a longer name
    // such as "mesh2".
    const std::string head = "c_msg " + component + " ";
    for (const std::string& r : replies) {
      if (r.compare(0, head.size(), head) != 0) continue;
      // The rest of the reply is base64, so it has to be decoded before the search.
      std::string text = str(base64_decode(zel_string(r.substr(head.size()).c_str())));
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(mesh_render_engine_test, a_state_draws_the_producers_mesh_until_the_producer_goes)
{
  ASSERT_NE(rig.add("test;square", "square"), nullptr);
  ASSERT_NE(rig.add("renderers;mesh;mesh_basic_render", "mesh"), nullptr);
  ASSERT_TRUE(rig.connect("mesh", "mesh_in", "square", "mesh_out"));
  ASSERT_TRUE(rig.connect("screen0", "render", "mesh", "render_out"));
  glColor4f(1, 1, 1, 1);
  for (int frame = 0; frame < 3; frame++) {
    clear();
    rig.frame();
    EXPECT_EQ(at(0, 0), (rgba{255, 255, 255, 255})) << frame;
    EXPECT_FALSE(lit(at(0.75f, 0.75f)));
  }
  auto* renderer = static_cast<module_mesh_render*>(rig.module("mesh"));
  // Three frames brought three new timestamps. The check asks for at least two refreshes and so
  // leaves room for one frame of delay in the engine.
  EXPECT_GE(renderer->refresh_count, 2);

  rig.run({"component_delete square"});
  clear();
  rig.frame();  // the freed mesh must not be read (ASan)
  EXPECT_FALSE(lit(at(0, 0)));
  // The renderer still ran and wrote 0 to its output, rather than leaving the 1 from earlier
  // frames.
  EXPECT_EQ(renderer->render_out->value_current[0], 0);
}

TEST_F(mesh_render_engine_test, a_billboard_program_set_by_command)
{
  ASSERT_NE(rig.add("renderers;mesh;mesh_dot_billboards", "dots"), nullptr);
  ASSERT_NE(rig.in_param("dots", "_tex"), nullptr);
  // Program texts contain spaces and line breaks, which would break up a command line, so they
  // travel as base64.
  std::vector<std::string> replies = rig.run({"ps64 dots vertex_program " + b64("void main() { nonsense }")});
  EXPECT_TRUE(has_message(replies, "dots", "module||Vertex program compilation failed."));
  EXPECT_NE(rig.in_param("dots", "_tex"), nullptr);  // the inputs stay

  const char* vertex = "uniform float gain;\nvoid main() { gl_Position = ftransform(); gl_PointSize = gain; }\n";
  const char* fragment = "void main() { gl_FragColor = vec4(1.0); }\n";
  // The fragment text goes first and meets the old vertex text for a moment. Only an "ok" among
  // the replies is asked for, so a message about that passing pair does no harm.
  replies = rig.run({"ps64 dots fragment_program " + b64(fragment), "ps64 dots vertex_program " + b64(vertex)});
  rig.run({});
  EXPECT_TRUE(has_message(replies, "dots", "module||ok"));
  zel_module_param_abs* gain = rig.in_param("dots", "gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->type, ZEL_PARAM_FLOAT);
  // The new program has no such uniform, so its input is gone: the inputs follow the program and
  // are not just added to.
  EXPECT_EQ(rig.in_param("dots", "_tex"), nullptr);
  // Looked up by name after the redeclaration, and it still has to hold the text that was sent.
  auto* strings = static_cast<zel_module_param_string*>(rig.in_param("dots", "vertex_program"));
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(str(strings->value_current[0]), vertex);
}
