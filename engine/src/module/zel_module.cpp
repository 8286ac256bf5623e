/*
 * Gives every virtual operation of a module a default, so a derived class overrides only what it
 * needs. The defaults are permissive: init, activate_offscreen and can_run answer true, so a
 * module that overrides none of them is still registered, with an empty description.
 */
#include "module/zel_module.h"

void zel_module::param_set_notify(const zel_string&) {}
void zel_module::module_info(zel_module_info*) {}
void zel_module::declare_params(zel_module_param_list&, zel_module_param_list&) {}
void zel_module::redeclare_in_params(zel_module_param_list&) {}
void zel_module::redeclare_out_params(zel_module_param_list&) {}
bool zel_module::init() { return true; }
uint64_t zel_module::status_screen_get_count() { return 0; }
zel_string zel_module::status_screen_get_name(uint64_t) { return zel_string(); }
// Stores the index unchecked, without comparing it to status_screen_get_count().
void zel_module::status_screen_set(uint64_t index) { status_screen = index; }
void zel_module::status_screen_draw() {}
bool zel_module::activate_offscreen() { return true; }
void zel_module::deactivate_offscreen() {}
bool zel_module::can_run() { return true; }
void zel_module::run() {}
void zel_module::output(zel_module_param_abs*) {}
void zel_module::stop() {}
void zel_module::start() {}
void zel_module::on_delete() {}
zel_module::~zel_module() = default;
