#ifndef ZEL_SOUND_LISTENER_MEDIAPLAYER_H
#define ZEL_SOUND_LISTENER_MEDIAPLAYER_H

#include "zel_listener_common.h"
#include "zel_sound_analysis.h"

// The listener fed by the host: every frame it analyses the wave that the host hands to the
// engine as float array 0, with a ring and a transform of its own, and publishes arrays of its
// own. It only reads the host's array, never past the values the host gave and never through
// an access that could grow it.
class zel_listener_mediaplayer : public zel_module
{
public:
  zel_listener_mediaplayer() = default;
  ~zel_listener_mediaplayer() override;

  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;
  bool init() override;
  void run() override;
  void on_delete() override;

  const zel_listener_outputs& outputs() const { return _out; }
  // The ring and its transform; made in declare_params.
  const zel_mediaplayer_analyser* analyser() const { return _analyser; }

private:
  zel_listener_outputs _out;
  zel_mediaplayer_analyser* _analyser = nullptr;
};

#endif
