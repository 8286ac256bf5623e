#pragma once
#include "foundation/zel_string.h"

// The normalised form of a parameter specification: blanks, tabs and line breaks outside help
// texts dropped, every back-quoted help text replaced by the base64 of its contents.
zel_string process_module_param_spec(zel_string& spec);

// The item text after the first ":" of the parameter `name` in a normalised specification,
// searching from character `start`; "" when there is none. A group item is passed over.
zel_string zel_single_param_spec(const zel_string& spec, const zel_string& name, int start);
