#pragma once
// What a component needs of the engine that holds it. The engine derives from this class and
// fills `zel_comp::engine` with its own address; tests drive the graph through a small host of
// their own.

class zel_module_list_abs;
class zel_engine_param;
class zel_module_param_interpolation_list;

class zel_graph_host {
public:
  virtual ~zel_graph_host() {}

  // The registry that makes and takes back module instances.
  virtual zel_module_list_abs* get_module_list() = 0;
  // The engine state as the engine info shows it to modules (-1 while a state is loading).
  virtual int get_engine_info_state() = 0;
  // Seconds since the start of the current loading frame.
  virtual float get_frame_elapsed_time() = 0;
  // While set, a module runs at most once between two status resets and sinks never run.
  virtual bool get_render_hint_module_output_only() = 0;

  // How many components deep one pull may nest (each level costs stack on the render thread).
  virtual int get_max_pull_depth() { return 4096; }

  // The engine's running interpolations; an engine parameter that is destroyed leaves it first.
  virtual zel_module_param_interpolation_list* get_interpolation_list() { return nullptr; }

  // Called while an engine parameter is being destroyed (re-declaration, component deletion,
  // removal of an alias), after it has left the interpolation list and before its memory goes:
  // the engine drops whatever else would still act on it (its parameter sequences in the own
  // list and in every pool list).
  virtual void engine_param_destroying(zel_engine_param*) {}
};
