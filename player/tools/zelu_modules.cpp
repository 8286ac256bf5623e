// Lists the modules a state can create: identifier, component class and description, a module
// each. zelu_modules [-v] [--all] [--data DIR] [prefix]: only the identifiers that start with
// prefix; -v adds each input (name, type, the value a new component starts with, for an enum its
// options with the index a state sets) and each output (name and type), a line each; --all adds
// the hidden modules (those kept for the states that still use them), marked so. The shader
// modules are the shader files of a system data folder (the plug-in's, or --data DIR); when the
// list could hold them and that folder is missing or holds none, the tool says which folder it read.
// The tool makes an OpenGL context of its own (offscreen, on $DISPLAY), so that the modules that
// need one are listed and a shader module's uniforms show among its inputs; where no context can
// be made it says which modules are left out and why.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "foundation/zel_argvector.h"
#include "foundation/zel_files.h"
#include "graph/zel_engine_param.h"
#include "module/zel_module.h"
#include "module/zel_module_list.h"
#include "module/zel_module_param.h"
#include "zel_builtin_modules.h"
#include "zel_offscreen_gl.h"

namespace {

std::string text(const zel_string& s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s[i]);
  return out;
}

// The lines of a text without their line ends and trailing blanks; blank lines left out.
std::vector<std::string> lines_of(const std::string& t)
{
  std::vector<std::string> lines;
  size_t from = 0;
  while (from <= t.size()) {
    size_t end = t.find('\n', from);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(from, end - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// "identifier  [class]  description", the description's further lines under its first.
std::string heading(zel_module_info* info, bool hidden)
{
  std::string line = text(info->identifier) + "  [" + text(info->component_class) + "]" + (hidden ? "  (hidden)" : "");
  const std::vector<std::string> description = lines_of(text(info->description));
  if (description.empty()) return line + "\n";
  line += "  ";
  const std::string indent(line.size(), ' ');
  line += description[0] + "\n";
  for (size_t i = 1; i < description.size(); ++i) line += indent + description[i] + "\n";
  return line;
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

// One value the module's parameter string names ("name:type?extra"), with the groups it stands in
// ("group:complex{...}"): only such leaves can be set or connected, never a group.
struct spec_leaf {
  std::string name;
  std::string type;
  std::vector<std::string> options;  // an enum's
  std::string group;                 // "outer/inner", empty outside any group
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

// Reads entries from `at` up to the brace that closes the group (or the end of the string).
void read_spec(const std::string& spec, size_t& at, const std::string& group, std::vector<spec_leaf>& leaves)
{
  static const std::string complex = "complex{";
  while (at < spec.size()) {
    if (spec[at] == '}') {
      ++at;
      return;
    }
    if (spec[at] == ',') {
      ++at;
      continue;
    }
    const size_t colon = spec.find_first_of(":,}", at);
    if (colon == std::string::npos || spec[colon] != ':') {  // a name without a type: passed over
      at = colon == std::string::npos ? spec.size() : colon;
      continue;
    }
    const std::string name = spec.substr(at, colon - at);
    at = colon + 1;
    if (spec.compare(at, complex.size(), complex) == 0) {
      at += complex.size();
      read_spec(spec, at, group.empty() ? name : group + "/" + name, leaves);
      continue;
    }
    size_t end = spec.find_first_of(",}", at);
    if (end == std::string::npos) end = spec.size();
    spec_leaf leaf;
    leaf.name = name;
    leaf.type = spec.substr(at, end - at);
    leaf.group = group;
    at = end;
    std::string extra;
    const size_t question = leaf.type.find('?');
    if (question != std::string::npos) {
      extra = leaf.type.substr(question + 1);
      leaf.type.erase(question);
    }
    if (leaf.type == "enum" && !extra.empty()) leaf.options = split(extra.substr(0, extra.find('&')), '|');
    if (!name.empty()) leaves.push_back(leaf);
  }
}

std::vector<spec_leaf> read_spec(const std::string& spec)
{
  std::vector<spec_leaf> leaves;
  size_t at = 0;
  read_spec(spec, at, "", leaves);
  return leaves;
}

const spec_leaf* find_leaf(const std::vector<spec_leaf>& leaves, const std::string& name)
{
  for (const spec_leaf& leaf : leaves)
    if (leaf.name == name) return &leaf;
  return nullptr;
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

// The text of a value on one line: a value of several lines by its first line and its length.
std::string one_line(const std::string& value)
{
  if (value.find('\n') == std::string::npos) return value;
  const std::vector<std::string> lines = lines_of(value);
  if (lines.empty()) return "\"\"";
  return "\"" + lines[0] + "\" ... (" + std::to_string(lines.size()) + " lines)";
}

// The value a number input starts with when its module gave it none: the type's zero.
std::string zero_of(int32_t type)
{
  switch (type) {
    case ZEL_PARAM_INT:
    case ZEL_PARAM_FLOAT:
    case ZEL_PARAM_DOUBLE:
      return "0";
    case ZEL_PARAM_FLOAT3:
      return "0,0,0";
    case ZEL_PARAM_FLOAT4:
    case ZEL_PARAM_QUATERNION:
      return "0,0,0,0";
    default:
      return "";
  }
}

std::string group_note(const spec_leaf* leaf)
{
  return leaf && !leaf->group.empty() ? "  (group " + leaf->group + ")" : "";
}

// The inputs and outputs of one module, a line each, as a new component has them: the module
// declares them as a component's would. Only what it declares can be set or connected.
std::string parameter_lines(zel_module_list_abs* registry, zel_module_info* info)
{
  zel_module* module = registry->load_module_by_name(info->identifier);
  if (!module)
    return "    in:  " + text(info->in_param_spec) + "\n    out: " + text(info->out_param_spec) + "\n";
  const std::vector<spec_leaf> in_spec = read_spec(text(info->in_param_spec));
  const std::vector<spec_leaf> out_spec = read_spec(text(info->out_param_spec));
  std::string lines;
  zel_module_param_list in, out;
  module->declare_params(in, out);
  for (uint64_t i = 0; i < in.params.used; ++i) {
    zel_module_param_abs* param = in.params.elements[i];
    if (!param) continue;
    const std::string name = text(param->name);
    const spec_leaf* leaf = find_leaf(in_spec, name);
    const std::string type = leaf ? leaf->type : type_name(param->type);
    // The value text a state's param_set line takes (empty for the types without one).
    zel_engine_param reader;
    reader.module_param = param;
    std::string value = text(reader.get_string());
    reader.module_param = nullptr;
    if (value.empty()) value = zero_of(param->type);
    std::string line = "    in:  " + name + " " + type;
    if (!value.empty())
      line += " = " + one_line(shown_value(value));
    else if (type == "string" || type == "resource")
      line += " = \"\"";
    const std::vector<std::string> options = leaf ? leaf->options : std::vector<std::string>();
    for (size_t k = 0; k < options.size(); ++k)
      line += (k ? ", " : "  (") + std::to_string(k) + " " + options[k] + (k + 1 == options.size() ? ")" : "");
    lines += line + group_note(leaf) + "\n";
  }
  // Outputs in the order the parameter string gives them, then any the string leaves out.
  std::vector<bool> listed(out.params.used, false);
  auto declared = [&](const std::string& name) -> int64_t {
    for (uint64_t i = 0; i < out.params.used; ++i)
      if (out.params.elements[i] && text(out.params.elements[i]->name) == name) return static_cast<int64_t>(i);
    return -1;
  };
  for (const spec_leaf& leaf : out_spec) {
    const int64_t i = declared(leaf.name);
    if (i < 0 || listed[static_cast<size_t>(i)]) continue;
    listed[static_cast<size_t>(i)] = true;
    lines += "    out: " + leaf.name + " " + leaf.type + group_note(&leaf) + "\n";
  }
  for (uint64_t i = 0; i < out.params.used; ++i) {
    zel_module_param_abs* param = out.params.elements[i];
    if (!param || listed[i]) continue;
    lines += "    out: " + text(param->name) + " " + type_name(param->type) + "\n";
  }
  registry->unload_module(module);
  return lines;
}

// The left-out modules whose identifiers start with prefix, as "a, b, c".
std::string left_out_matching(zel_module_list_abs* registry, const std::string& prefix)
{
  const zel_module_list* list = dynamic_cast<const zel_module_list*>(registry);
  std::string names;
  if (!list) return names;
  std::set<std::string> seen;
  for (const zel_string& key : list->left_out()) {
    const std::string identifier = text(key);
    if (identifier.compare(0, prefix.size(), prefix) != 0 || !seen.insert(identifier).second) continue;
    names += (names.empty() ? "" : ", ") + identifier;
  }
  return names;
}

const char* const usage = "usage: zelu_modules [-v] [--all] [--data DIR] [identifier prefix]\n";

const std::string shader_prefix = "renderers;shaders;";

// Whether a listing of the identifiers that start with prefix could hold a shader module.
bool may_list_shaders(const std::string& prefix)
{
  return shader_prefix.compare(0, prefix.size(), prefix) == 0 ||
         prefix.compare(0, shader_prefix.size(), shader_prefix) == 0;
}

// What the shader folder holds for the shader library, as the end of a note: empty when it holds
// a shader file, else why it gives no shader module.
std::string shader_folder_problem(const std::string& folder)
{
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "is missing";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  // The files the shader library takes: *.glsl below it, hidden folders left out.
  std::list<zel_string> files;
  get_files_recursive(zel_string(folder.c_str()), &files, zel_string(".glsl"), zel_string(".svn"),
                      zel_string(".zel_hidden"));
  return files.empty() ? "holds no shader file (*.glsl)" : "";
}

}  // namespace

int main(int argc, char** argv)
{
  bool specs = false;
  bool all = false;
  bool help = false;
  std::string prefix;
  std::string data;  // the system data folder; empty: the one the plug-in was built to read
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0)
      help = true;
    else if (std::strcmp(argv[i], "-v") == 0 && !specs)
      specs = true;
    else if (std::strcmp(argv[i], "--all") == 0 && !all)
      all = true;
    else if (std::strcmp(argv[i], "--data") == 0 && data.empty() && i + 1 < argc && argv[i + 1][0])
      data = argv[++i];
    else if (argv[i][0] != '-' && prefix.empty())
      prefix = argv[i];
    else
      usage_error = true;
  }
  if (usage_error && !help) {
    std::fputs(usage, stderr);
    return 2;
  }
  const zel_string config_dir =
      data.empty() ? zel_module_list::default_plugin_config_dir() : zel_plugin_config_dir_of(zel_string(data.c_str()));
  const std::string shader_folder = text(config_dir) + "render.glsl";
  if (help) {
    std::fputs(usage, stdout);
    std::fputs("Lists the modules a state can create: identifier, [component class], description.\n"
               "  -v          each input (name, type, starting value, an enum's options with the index a\n"
               "              state sets) and each output (name, type), a line each\n"
               "  --all       also the hidden modules, marked so\n"
               "  --data DIR  the system data folder whose plugin-config/render.glsl holds the shader\n"
               "              files (default: the plug-in's own)\n"
               "The shader modules (renderers;shaders;NAME) are the files NAME.glsl of\n",
               stdout);
    std::printf("  %s\n", shader_folder.c_str());
    std::fputs("The modules that need OpenGL are made in a context of the tool's own on $DISPLAY\n"
               "(run it under xvfb-run -a where there is no screen).\n",
               stdout);
    return 0;
  }
  // The modules a player state sees: the listener takes the host's audio.
  zel_argvector& arguments = zel_argvector::instance;
  arguments.arguments[arguments.arguments.used] = zel_string("-sound_type_media_player");
  std::string listing;
  size_t matched = 0, hidden_matched = 0;
  zel_module_list_abs* registry = nullptr;
  zel_offscreen_gl gl;
  std::string no_gl;
  {
    quiet_scope quiet;
    gl.open(no_gl);
    registry = zel_module_list_create_with_config(config_dir);
    std::vector<zel_module_info*>* shown = registry->get_module_list(false);
    std::vector<zel_module_info*>* every = registry->get_module_list(true);
    std::set<std::string> visible;
    for (zel_module_info* info : *shown) visible.insert(text(info->identifier));
    for (zel_module_info* info : *every) {
      const std::string identifier = text(info->identifier);
      if (identifier.compare(0, prefix.size(), prefix) != 0) continue;
      const bool hidden = visible.count(identifier) == 0;
      if (hidden && !all) {
        ++hidden_matched;
        continue;
      }
      ++matched;
      listing += heading(info, hidden);
      if (specs) listing += parameter_lines(registry, info);
    }
    delete shown;
    delete every;
  }
  std::fputs(listing.c_str(), stdout);
  const std::string shader_problem = may_list_shaders(prefix) ? shader_folder_problem(shader_folder) : "";
  if (!shader_problem.empty())
    std::fprintf(stderr, "zelu_modules: no shader modules: the shader folder %s %s (--data DIR reads another system "
                 "data folder)\n", shader_folder.c_str(), shader_problem.c_str());
  const std::string left_out = left_out_matching(registry, prefix);
  zel_module_list_factory_destroy(registry);
  gl.close();
  if (!no_gl.empty())
    std::fprintf(stderr,
                 "zelu_modules: no OpenGL context (%s): left out are the modules that need one%s%s%s, and the "
                 "inputs a shader program declares (its uniforms)\n",
                 no_gl.c_str(), left_out.empty() ? "" : " (", left_out.c_str(), left_out.empty() ? "" : ")");
  else if (!left_out.empty())
    std::fprintf(stderr, "zelu_modules: this OpenGL lacks what they need, left out: %s\n", left_out.c_str());
  if (matched == 0) {
    if (!left_out.empty()) return 1;  // the line above names them
    std::fprintf(stderr, "zelu_modules: no module identifier starts with \"%s\"%s\n", prefix.c_str(),
                 hidden_matched ? " (hidden ones do: --all lists them)" : "");
    return 1;
  }
  return 0;
}
