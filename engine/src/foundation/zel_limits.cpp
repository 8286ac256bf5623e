/*
 * Builds refusal messages in layers: a plain sentence, the same behind a module error head, and an
 * optional suffix naming inputs.
 */
#include "foundation/zel_limits.h"

#include <string>

zel_string zel_limit_refusal_text(const char* what, uint64_t asked, const zel_limit& limit)
{
  // Neither what nor limit.name may be null, as std::string reads both as C strings.
  const std::string text = std::string(what) + " asks for " + std::to_string(asked) + ", beyond the limit " +
                           limit.name + " (" + std::to_string(limit.value) + ")";
  return zel_string(text.c_str());
}

zel_string zel_limit_refusal(const char* what, uint64_t asked, const zel_limit& limit)
{
  return zel_string("module||ERROR!! ") + zel_limit_refusal_text(what, asked, limit);
}

zel_string zel_refusal_from(const zel_string& refusal, const char* inputs)
{
  if (!inputs) return refusal;
  return refusal + " (from " + inputs + ")";
}
