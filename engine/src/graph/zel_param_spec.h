#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/zel_string.h"

// The normalised form of a parameter specification: blanks, tabs and line breaks outside help
// texts dropped, every back-quoted help text replaced by the base64 of its contents.
zel_string process_module_param_spec(zel_string& spec);

// The item text after the first ":" of the parameter `name` in a normalised specification,
// searching from character `start`; "" when there is none. A group item is passed over.
zel_string zel_single_param_spec(const zel_string& spec, const zel_string& name, int start);

// One parameter string read once, for looking up the items of all of a list's parameters: a list of
// N parameters costs time linear in the text instead of N scans of it. find(name) gives exactly
// zel_single_param_spec(spec, name, 0).
class zel_param_spec_index {
public:
  explicit zel_param_spec_index(const zel_string& spec);
  zel_param_spec_index(const zel_param_spec_index&) = delete;
  zel_param_spec_index& operator=(const zel_param_spec_index&) = delete;

  zel_string find(const zel_string& name);

private:
  struct key_entry {
    std::vector<size_t> starts;  // item starts whose text up to the first ":" is the key, in order
    bool resolved = false;
    size_t begin = 0, end = 0;  // the answer's span once resolved; empty when none
  };
  std::string text;
  // For every position, where the first "," or "}" at or after it is (the text's size when none).
  std::vector<size_t> cut;
  std::unordered_map<std::string_view, key_entry> keys;

  void resolve(key_entry& entry, size_t key_size);
};
