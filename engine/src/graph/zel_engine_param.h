#pragma once
// Engine-side parameters of a component: connection records, connection order, aliases across
// macro levels, values as text and the dumps that turn them back into command lines.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "foundation/zel_string.h"

class zel_module;
class zel_module_param_abs;
class zel_module_param_list;
class zel_channel;
class zel_channel_connection_info;
class zel_comp;
class zel_engine_param;
class zel_engine_param_list;
class zel_line_sink;
template <typename T> class zel_array;

// One edge: a real connection (source output to destination input at one macro level) or the
// link from an aliased parameter to one of its aliases.
class zel_engine_param_connection {
public:
  bool alias_connection = false;
  zel_engine_param* owner = nullptr;
  int32_t local_order = -1;
  zel_engine_param* src = nullptr;
  zel_engine_param* dest = nullptr;
  zel_channel_connection_info* channel_connection = nullptr;
};

// A connection while it is re-made at another macro level.
class zel_engine_param_connection_info {
public:
  int32_t local_order = 0;
  int32_t order = 0;
  int32_t connection_count = 0;
  zel_engine_param* src = nullptr;
  zel_string src_name;
  zel_engine_param* dest = nullptr;
  zel_string dest_name;
  zel_channel_connection_info* channel_connection = nullptr;
};

class zel_engine_param {
public:
  zel_engine_param();
  ~zel_engine_param();
  zel_engine_param(const zel_engine_param&) = delete;
  zel_engine_param& operator=(const zel_engine_param&) = delete;

  zel_module* module = nullptr;
  zel_module_param_abs* module_param = nullptr;
  zel_channel* channel = nullptr;
  zel_engine_param_list* owner = nullptr;
  zel_engine_param* alias_parent = nullptr;
  zel_engine_param* alias_owner = nullptr;
  bool required = false;
  bool critical = false;
  bool sequence = false;
  // The sequence lists and the engine's state code know the same flag by this name.
  bool& sequenced = sequence;
  zel_string name;
  zel_string spec;
  bool alias = false;
  int32_t external_expose = 0;
  std::vector<zel_engine_param_connection*> connections;

  // The component that owns this parameter's list (null when the parameter is in no list).
  zel_comp* component() const;
  // The parameter at the end of the alias chain.
  zel_engine_param* real();

  // Connections.
  int connect(zel_engine_param* src);
  int connect_abs(zel_engine_param* src, zel_channel_connection_info* ci, int local_order, int position);
  int disconnect(zel_engine_param* src, bool channel_too);
  int disconnect();
  int delete_conn(zel_engine_param_connection* r);
  zel_engine_param_connection* get_conn_by_src(zel_engine_param* p);
  zel_engine_param_connection* get_conn_by_dest(zel_engine_param* p);
  void rebuild_orders(std::vector<int>* v);
  // Lets go of a value the module did not set itself; give_back as for the text float array.
  void clean_up_module_param(zel_module_param_abs* mp, bool give_back = true);

  // Aliases and routing across macro levels.
  int connect_far_abs(zel_engine_param_connection_info* info, int position, zel_engine_param* from);
  zel_engine_param* alias_to_level(zel_engine_param* dest);
  int unalias();
  void get_abs_connections(std::list<zel_engine_param_connection_info*>* l, zel_engine_param* top);
  void disconnect_abs_connections();

  // Values as text.
  void set_string(zel_string text);
  void set_string_index(zel_string text, int index);
  zel_string get_string();
  zel_string get_default_string();
  zel_string get_type_name();

  // Dumps as command lines.
  void dump_pflags(zel_line_sink* queue);
  void dump_aliases_and_connections_rc(zel_line_sink* queue);
  void dump_aliases_rc(zel_line_sink* queue);
  void dump_aliases(zel_string base, zel_line_sink* queue);
  void dump_aliases_and_connections(zel_string base, zel_line_sink* queue);
  void dump_connections(zel_string base, zel_line_sink* queue);

  // The float array this parameter made from a text value (released before a channel or a new
  // text takes over); null when the current array came from elsewhere. Its storage is charged to
  // the state's memory while it exists.
  zel_array<float>* text_float_array = nullptr;

private:
  // give_back false: a new text's array, already charged, takes the charge over.
  void release_text_float_array(bool only_when_held, bool give_back = true);
  void set_float_array_text(const zel_string& text);
};

class zel_engine_param_list {
public:
  zel_engine_param_list(int io, zel_comp* component);
  ~zel_engine_param_list();
  zel_engine_param_list(const zel_engine_param_list&) = delete;
  zel_engine_param_list& operator=(const zel_engine_param_list&) = delete;

  zel_module_param_list* module_param_list = nullptr;
  int32_t io = -1;
  zel_comp* component = nullptr;
  std::map<zel_string, zel_engine_param*> name_map;
  std::vector<zel_engine_param*> params;

  void init(zel_module_param_list* l);
  zel_engine_param* get_by_name(zel_string name);
  zel_string get_name_by_param(zel_engine_param* p);
  int order(zel_string param_name, zel_string order);
  void delete_param(zel_engine_param* p);
  zel_string single_param_spec(zel_string name, int start);

  // Aliases.
  int alias(zel_engine_param* p, zel_string name, int position);
  int alias_rename(zel_string old_name, zel_string new_name);
  zel_string alias_get_unique_name(zel_string name, int n);
  int unalias(zel_string name);
  void unalias_aliased();
  void get_abs_connections(std::list<zel_engine_param_connection_info*>* l);
  void disconnect_abs_connections();

  // Dumps.
  void dump_param_values(zel_string name, zel_line_sink* queue);
  void dump_aliases_and_connections_rc(zel_line_sink* queue);
  void dump_aliases_rc(zel_line_sink* queue);
  void dump_aliases(zel_string base, zel_line_sink* queue);
  void dump_aliases_and_connections(zel_string base, zel_line_sink* queue);
  void dump_connections(zel_string base, zel_line_sink* queue);

private:
  int remove_param(zel_engine_param* p);
};
