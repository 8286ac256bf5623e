// Uploads by a module whose pictures come from its state's inputs: the GL copy is charged to the
// state's budget (zel_texture::gl_budget), and an upload that budget refuses is not made.
#ifndef ZEL_TEXTURE_CHARGE_H
#define ZEL_TEXTURE_CHARGE_H

#include "core/zel_module_engine_info.h"
#include "module/zel_module.h"
#include "zel_texture/zel_texture.h"

// Runs upload (one of texture's uploads) charged to the state of module m. False when the
// state's memory refused it: the texture keeps what it showed, and m's message says so, once for
// each size refused, since an owner tries again on later frames.
template <class Upload>
bool zel_charged_upload(zel_module& m, zel_texture& texture, Upload upload)
{
  texture.gl_budget = m.engine_info ? m.engine_info->budget() : nullptr;
  const uint64_t refused_before = texture.gl_share.refused();
  upload();
  const uint64_t refused = texture.gl_share.refused();
  if (!refused) return true;
  if (refused != refused_before)
    m.message = texture.gl_share.refusal("The state's memory with this texture", refused);
  return false;
}

#endif
