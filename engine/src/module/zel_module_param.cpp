/*
 * Builds parameters from numeric type ids and charges their values to the state's budget. Each
 * parameter made by a list points to that list's owner record, through which charge_values() finds
 * the budget to charge and the module to tell.
 */
#include "module/zel_module_param.h"

#include "module/zel_module.h"

bool zel_module_param_abs::charge_values(uint64_t bytes)
{
  zel_state_budget* budget = owner ? owner->budget : nullptr;
  // A refusal is told once: a connection that copies the same value every frame asks again.
  const bool told = value_share.refused() == bytes;
  if (value_share.hold(budget, bytes)) return true;
  if (!told && owner->module) {
    const zel_string what = zel_string("The value of parameter '") + name + "'";
    owner->module->message = value_share.refusal(zel_string(what).zero_add(), bytes);
  }
  return false;
}

template <int type_id>
static zel_module_param_abs* make_param()
{
  return new typename zel_module_param_class<type_id>::type();
}

typedef zel_module_param_abs* (*zel_param_maker)();

// Indexed directly by type id, so entry n has to make the class of id n; a new type needs an entry
// here as well as a higher ZEL_PARAM_TYPE_COUNT.
static const zel_param_maker param_makers[ZEL_PARAM_TYPE_COUNT] = {
    make_param<0>,  make_param<1>,  make_param<2>,  make_param<3>,  make_param<4>,
    make_param<5>,  make_param<6>,  make_param<7>,  make_param<8>,  make_param<9>,
    make_param<10>, make_param<11>, make_param<12>, make_param<13>, make_param<14>,
    make_param<15>, make_param<16>, make_param<17>, make_param<18>, make_param<19>,
};

zel_module_param_abs* zel_module_param_list::create(int type, const char* name, bool required,
                                                    bool critical)
{
  if (type < 0 || type >= ZEL_PARAM_TYPE_COUNT) return nullptr;
  zel_module_param_abs* param = param_makers[type]();
  if (name) param->name = name;
  param->type = type;
  param->required = required;
  param->critical = critical;
  // An address, not a copy: later changes to the list's owner also reach parameters already
  // created.
  param->owner = &owner;
  try {
    params.push_back(param);
  } catch (...) {
    // Until push_back succeeds the list does not own the parameter, so it would leak.
    delete param;
    throw;
  }
  return param;
}

zel_module_param_list::~zel_module_param_list()
{
  // Pointers that a module kept from create() dangle after this.
  for (uint64_t i = 0; i < params.used; ++i) delete params.elements[i];
}
