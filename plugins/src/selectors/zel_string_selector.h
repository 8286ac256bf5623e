// The string selector: passes on the text of the input nearest to "index" under the three
// wrap modes; it never blends. Its only option, "wrap", stands at the top level.
#ifndef ZEL_STRING_SELECTOR_H
#define ZEL_STRING_SELECTOR_H

#include "zel_selector.h"

struct zel_selector_string_traits {
  static constexpr int type_id = ZEL_PARAM_STRING;
  static constexpr const char* identifier = "selectors;string_selector";
  static constexpr const char* component_class = "system";
  static constexpr const char* group = "string_x";
  static constexpr const char* prefix = "string_";
  static constexpr const char* suffix = ":string";
  static constexpr const char* out_spec = "result:string";
  static constexpr const char* description_tail = "";
  static void fresh(zel_module_param_string* p) { p->set(zel_string(), 0); }
};

class module_string_selector : public zel_selector<zel_selector_string_traits> {
 public:
  int chosen = 0;
  zel_string selected;  // the last selection, carried from frame to frame
  zel_module_param_int* wrap = nullptr;
  zel_module_param_string* result = nullptr;

  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  void redeclare_in_params(zel_module_param_list& in) override;
  void run() override;
  void SelectString();

 protected:
  const char* options_spec() const override { return "wrap:enum?None_Zero|None_Freeze|Wrap"; }
};

#endif
