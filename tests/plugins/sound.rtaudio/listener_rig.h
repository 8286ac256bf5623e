#ifndef ZEL_TEST_SOUND_LISTENER_RIG_H
#define ZEL_TEST_SOUND_LISTENER_RIG_H

// A real engine on a real registry that holds the sound library and a small GL-free library of
// test modules ("outputs;screen" and a probe that records what reaches its inputs). Listeners
// are created, connected, set and deleted through the engine's command lines and run by
// rendering frames.

#include "core/zel_command_buffer_broker.h"
#include "core/zel_engine.h"
#include "core/zel_engine_clock.h"
#include "core/zel_module_engine_info.h"
#include "foundation/zel_argvector.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "graph/zel_graph_types.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_sound_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel_test {

constexpr const char* listener_id = "sound;input_visualization_listener";

inline zel_string zs(const std::string& s)
{
  return zel_string(s.c_str());
}

inline std::string str(const zel_string& s)
{
  return std::string(s.chars.elements ? s.chars.elements : "", s.size());
}

// The engine's output component without OpenGL.
class test_screen : public zel_module
{
public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "outputs;screen";
    info->in_param_spec = "render:render";
    info->component_class = "screen";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    in.create(ZEL_PARAM_RENDER, "render");
    loading_done = true;
  }
};

// A sink that keeps, every frame, the float array and the level that reached its inputs.
class test_probe : public zel_module
{
public:
  void module_info(zel_module_info* info) override
  {
    info->identifier = "test;probe";
    info->in_param_spec = "data:float_array,level:float";
    info->component_class = "output";
    info->output = 1;
  }
  void declare_params(zel_module_param_list& in, zel_module_param_list&) override
  {
    data = static_cast<zel_module_param_float_array*>(in.create(ZEL_PARAM_FLOAT_ARRAY, "data"));
    level = static_cast<zel_module_param_float*>(in.create(ZEL_PARAM_FLOAT, "level"));
    loading_done = true;
  }
  void run() override
  {
    ++runs;
    seen_array = (data->valid && data->value_current) ? data->value_current[0].array : nullptr;
    seen_level = level->value_current ? level->value_current[0] : -1.0f;
    seen_first.clear();
    if (seen_array != nullptr)
    {
      for (std::uint64_t i = 0; i < seen_array->used && i < 512; ++i)
      {
        seen_first.push_back(seen_array->elements[i]);
      }
    }
  }

  zel_module_param_float_array* data = nullptr;
  zel_module_param_float* level = nullptr;
  int runs = 0;
  zel_array<float>* seen_array = nullptr;
  float seen_level = -1.0f;
  std::vector<float> seen_first;
};

inline zel_module* test_library_cm(uint64_t index, void*)
{
  switch (index)
  {
    case 0: return new test_screen();
    case 1: return new test_probe();
    default: return nullptr;
  }
}

inline void test_library_dm(zel_module* module, uint64_t index)
{
  if (index <= 1)
  {
    delete module;
  }
}

inline uint64_t test_library_nm(zel_engine_environment*)
{
  return 2;
}

inline const zel_module_library* rig_libraries(std::size_t* count)
{
  static const zel_module_library table[] = {
      {"test", test_library_cm, test_library_dm, test_library_nm},
      {"sound.rtaudio", zel_module_sound_rtaudio_cm, zel_module_sound_rtaudio_dm, zel_module_sound_rtaudio_nm},
  };
  *count = sizeof table / sizeof table[0];
  return table;
}

// The program arguments: with or without "-sound_type_media_player".
inline void set_sound_arguments(bool media_player)
{
  zel_argvector::instance.arguments.clear();
  if (media_player)
  {
    zel_argvector::instance.arguments.push_back(zel_string("-sound_type_media_player"));
  }
}

// One registry for the whole test program (it must outlive every engine).
inline zel_module_list& rig_registry()
{
  static zel_module_list* registry = [] {
    std::size_t count = 0;
    const zel_module_library* table = rig_libraries(&count);
    zel_module_list* r = new zel_module_list(table, count);
    r->init();
    return r;
  }();
  return *registry;
}

// An engine, started, on a manual clock.
class engine_rig
{
public:
  engine_rig() : engine(&rig_registry(), &clock)
  {
    clock.time = 10.0;
    engine.start();
  }

  // Creates a component through the engine's "component_create" command; null when the engine
  // refused it.
  zel_comp* add(const std::string& module, const std::string& name)
  {
    const std::vector<std::string> replies = run({"component_create " + module + " " + name + " 0 0"});
    const std::string ok = "component_create_ok " + name + " ";
    for (const std::string& r : replies)
    {
      if (r.compare(0, ok.size(), ok) == 0)
      {
        return engine.get_component_by_name(zs(name));
      }
    }
    return nullptr;
  }

  zel_module* module(const std::string& name) { return engine.get_module_by_name(zs(name)); }

  // Runs command lines through the interpreter; returns the replies.
  std::vector<std::string> run(const std::vector<std::string>& lines)
  {
    zel_command_queue in;
    zel_command_queue out;
    for (const std::string& l : lines)
    {
      in.add_raw(zs(l));
    }
    engine.process_message_queue(&in, &out, false, true, 0.0f);
    std::vector<std::string> replies;
    while (zel_command_s* c = out.pop())
    {
      replies.push_back(str(c->raw_line));
      delete c;
    }
    return replies;
  }

  bool frame(double seconds = 0.02)
  {
    clock.advance(seconds);
    return engine.render();
  }

  // "param_connect": true when the engine answered that the connection was made.
  bool connect(const std::string& dc, const std::string& dp, const std::string& sc, const std::string& sp)
  {
    const std::vector<std::string> replies = run({"param_connect " + dc + " " + dp + " " + sc + " " + sp});
    const std::string ok = "param_connect_volatile " + dc + " " + dp + " " + sc + " " + sp + " ";
    for (const std::string& r : replies)
    {
      if (r.compare(0, ok.size(), ok) == 0)
      {
        return true;
      }
    }
    return false;
  }

  zel_module_param_abs* out_param(const std::string& comp, const std::string& name)
  {
    zel_comp* c = engine.get_component_by_name(zs(comp));
    zel_engine_param* p = c && c->out_parameters ? c->out_parameters->get_by_name(zs(name)) : nullptr;
    return p ? p->module_param : nullptr;
  }

  float out_float(const std::string& comp, const std::string& name)
  {
    zel_module_param_abs* p = out_param(comp, name);
    if (p == nullptr || p->type != ZEL_PARAM_FLOAT)
    {
      return -12345.0f;
    }
    zel_gp<6>* f = zel_gp_cast<6>(p);
    return f->value_current ? f->value_current[0] : -12345.0f;
  }

  // The array an output publishes (null when it has none).
  zel_array<float>* out_array(const std::string& comp, const std::string& name)
  {
    zel_module_param_abs* p = out_param(comp, name);
    if (p == nullptr || p->type != ZEL_PARAM_FLOAT_ARRAY)
    {
      return nullptr;
    }
    zel_gp<12>* a = zel_gp_cast<12>(p);
    return a->value_current ? a->value_current[0].array : nullptr;
  }

  zel_engine_manual_clock clock;
  zel_engine engine;
};

// The outputs of a listener component after a frame.
struct listener_outputs
{
  std::vector<float> wave;
  std::vector<float> spectrum;
  std::vector<float> spectrum_hq;
  float vu_l = 0.0f;
  float vu_r = 0.0f;
  float octaves_l[8] = {};
  float octaves_r[8] = {};
  bool arrays_valid = false;  // every float-array output holds an array of at least 512 entries
};

inline std::vector<float> first_512(const zel_array<float>* a)
{
  if (a == nullptr || a->used < 512 || a->allocated < 512 || a->elements == nullptr)
  {
    return {};
  }
  return std::vector<float>(a->elements, a->elements + 512);
}

inline listener_outputs read_listener(engine_rig& rig, const std::string& name)
{
  listener_outputs o;
  o.wave = first_512(rig.out_array(name, "wave"));
  o.spectrum = first_512(rig.out_array(name, "spectrum"));
  o.spectrum_hq = first_512(rig.out_array(name, "spectrum_hq"));
  o.arrays_valid = o.wave.size() == 512 && o.spectrum.size() == 512 && o.spectrum_hq.size() == 512;
  o.vu_l = rig.out_float(name, "vu_l");
  o.vu_r = rig.out_float(name, "vu_r");
  for (int b = 0; b < 8; ++b)
  {
    o.octaves_l[b] = rig.out_float(name, "octaves_l_" + std::to_string(b));
    o.octaves_r[b] = rig.out_float(name, "octaves_r_" + std::to_string(b));
  }
  return o;
}

// Every output exactly 0 and every array 512 zeros.
inline bool all_zero(const listener_outputs& o)
{
  if (!o.arrays_valid || o.vu_l != 0.0f || o.vu_r != 0.0f)
  {
    return false;
  }
  for (int b = 0; b < 8; ++b)
  {
    if (o.octaves_l[b] != 0.0f || o.octaves_r[b] != 0.0f)
    {
      return false;
    }
  }
  for (int i = 0; i < 512; ++i)
  {
    if (o.wave[i] != 0.0f || o.spectrum[i] != 0.0f || o.spectrum_hq[i] != 0.0f)
    {
      return false;
    }
  }
  return true;
}

// A host audio record as the player hands it: `count` floats.
inline std::unique_ptr<zel_engine_float_array> host_array(const std::vector<float>& samples)
{
  std::unique_ptr<zel_engine_float_array> a(new zel_engine_float_array);
  if (!samples.empty())
  {
    a->array.allocate(samples.size() - 1);  // storage of exactly samples.size() elements
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
      a->array.elements[i] = samples[i];
    }
  }
  return a;
}

}  // namespace zel_test

#endif
