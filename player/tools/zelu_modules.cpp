// Lists the modules a state can create, one a line: identifier, component class, description (its
// first line). zelu_modules [-v] [prefix]: only the identifiers that start with prefix; -v adds
// each input (name, type, default value, and for an enum its options with the index a state sets)
// and the outputs' parameter string.
// Without an OpenGL context the modules that need one (the render surfaces) are not listed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"

namespace {

std::string text(const zel_string& s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s[i]);
  return out;
}

std::string first_line(const zel_string& s)
{
  std::string t = text(s);
  const size_t end = t.find('\n');
  return end == std::string::npos ? t : t.substr(0, end);
}

// While modules are made, some report what this process lacks (an OpenGL context, a MIDI
// sequencer) on standard output and error: not part of the list, so both go to /dev/null.
class quiet_scope {
 public:
  quiet_scope()
  {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out = dup(1);
    saved_err = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
      close(null);
    }
  }
  ~quiet_scope()
  {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out >= 0) dup2(saved_out, 1);
    if (saved_err >= 0) dup2(saved_err, 2);
    for (int fd : {saved_out, saved_err})
      if (fd >= 0) close(fd);
  }
  quiet_scope(const quiet_scope&) = delete;
  quiet_scope& operator=(const quiet_scope&) = delete;

 private:
  int saved_out = -1, saved_err = -1;
};

// A value text with its numbers in their shortest form ("0.30000001192092895508" as 0.3).
std::string shown_value(const std::string& value)
{
  std::string shown;
  size_t from = 0;
  for (;;) {
    const size_t end = value.find(',', from);
    const std::string part = value.substr(from, end == std::string::npos ? std::string::npos : end - from);
    char* stop = nullptr;
    const double number = part.empty() ? 0.0 : std::strtod(part.c_str(), &stop);
    if (!part.empty() && stop && *stop == '\0') {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", number);
      shown += buffer;
    } else {
      shown += part;
    }
    if (end == std::string::npos) return shown;
    shown += ',';
    from = end + 1;
  }
}

// What the module's input string says of one input: its type name and, for an enum, its options.
struct input_spec {
  std::string type;
  std::vector<std::string> options;
};

std::vector<std::string> split(const std::string& text, char at)
{
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find(at, from);
    parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) return parts;
    from = end + 1;
  }
}

// "name:type?extra,group:complex{name:type,...},..." by input name; groups only gather inputs.
std::map<std::string, input_spec> read_spec(const std::string& spec)
{
  std::string flat;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec.compare(i, 9, ":complex{") == 0) {
      // Drop the group's name (back to the last separator) and the brace.
      const size_t start = flat.find_last_of(",{");
      flat.erase(start == std::string::npos ? 0 : start + 1);
      i += 8;
    } else if (spec[i] == '}') {
      continue;
    } else {
      flat.push_back(spec[i]);
    }
  }
  std::map<std::string, input_spec> inputs;
  for (const std::string& entry : split(flat, ',')) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string type = entry.substr(colon + 1);
    std::string extra;
    const size_t question = type.find('?');
    if (question != std::string::npos) {
      extra = type.substr(question + 1);
      type.erase(question);
    }
    input_spec& input = inputs[entry.substr(0, colon)];
    input.type = type;
    if (type == "enum" && !extra.empty()) input.options = split(extra.substr(0, extra.find('&')), '|');
  }
  return inputs;
}

// The type name of an input that the module's input string does not list (declared by the module only).
std::string type_name(int32_t type)
{
  static const char* const names[ZEL_PARAM_TYPE_COUNT] = {
      "int",  "render", "float3", "double", "string", "texture", "float", "float4", "matrix", "mesh", "bitmap",
      "particlesystem", "float_array", "sequence", "segment_mesh", "abstract", "quaternion", "resource",
      "float3_array", "quaternion_array"};
  return type >= 0 && type < ZEL_PARAM_TYPE_COUNT ? names[type] : "type " + std::to_string(type);
}

// The inputs of one module with their defaults, a line each: the module declares them as a
// component's would.
std::string input_lines(zel_module_list_abs* registry, zel_module_info* info)
{
  const std::map<std::string, input_spec> spec = read_spec(text(info->in_param_spec));
  zel_module* module = registry->load_module_by_name(info->identifier);
  if (!module) return "    in:  " + text(info->in_param_spec) + "\n";
  std::string lines;
  zel_module_param_list in, out;
  module->declare_params(in, out);
  for (uint64_t i = 0; i < in.params.used; ++i) {
    zel_module_param_abs* param = in.params.elements[i];
    if (!param) continue;
    const std::string name = text(param->name);
    const auto found = spec.find(name);
    const input_spec described = found != spec.end() ? found->second : input_spec{type_name(param->type), {}};
    // The value text a state's param_set line takes (empty for the types without one).
    zel_engine_param reader;
    reader.module_param = param;
    const std::string value = text(reader.get_string());
    reader.module_param = nullptr;
    std::string line = "    in:  " + name + " " + described.type;
    const bool has_text = value.size() > 0 || described.type == "string" || described.type == "resource";
    if (has_text) line += " = " + (value.empty() ? std::string("\"\"") : shown_value(value));
    for (size_t k = 0; k < described.options.size(); ++k)
      line += (k ? ", " : "  (") + std::to_string(k) + " " + described.options[k] + (k + 1 == described.options.size() ? ")" : "");
    lines += line + "\n";
  }
  registry->unload_module(module);
  return lines;
}

}  // namespace

int main(int argc, char** argv)
{
  bool specs = false;
  std::string prefix;
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0 && !specs)
      specs = true;
    else if (argv[i][0] != '-' && prefix.empty())
      prefix = argv[i];
    else
      usage_error = true;
  }
  if (usage_error) {
    std::fprintf(stderr, "usage: zelu_modules [-v] [identifier prefix]\n");
    return 2;
  }
  // The modules a player state sees: the listener takes the host's audio.
  zel_argvector& arguments = zel_argvector::instance;
  arguments.arguments[arguments.arguments.used] = zel_string("-sound_type_media_player");
  std::string listing;
  zel_module_list_abs* registry = nullptr;
  std::vector<zel_module_info*>* modules = nullptr;
  {
    quiet_scope quiet;
    registry = zel_module_list_factory_create();
    modules = registry->get_module_list(false);
    for (zel_module_info* info : *modules) {
      if (text(info->identifier).compare(0, prefix.size(), prefix) != 0) continue;
      listing += text(info->identifier) + "  [" + text(info->component_class) + "]  " + first_line(info->description) + "\n";
      if (specs) listing += input_lines(registry, info) + "    out: " + text(info->out_param_spec) + "\n";
    }
  }
  std::fputs(listing.c_str(), stdout);
  delete modules;
  zel_module_list_factory_destroy(registry);
  return 0;
}
