#include "sequence/zel_master_sequence_channel_abs.h"

namespace {

// Keeps the last text it was given, so that a state's channels survive saving and loading
// while no channel class is installed; plays nothing and answers no row command.
class text_holder_channel : public zel_master_sequence_channel_abs {
 public:
  void run(float) override {}
  void update_line(zel_command_queue*, zel_command_s*, zel_string) override {}
  void insert_line(zel_command_queue*, zel_command_s*, zel_string) override {}
  void remove_line(zel_command_queue*, zel_command_s*, zel_string) override {}
  void time_sequence(zel_command_queue*, zel_command_s*, zel_string) override {}
  zel_string dump() override { return text; }
  void inject(zel_string t) override { text = t; }
  void remove_all_lines_referring_to_sequence_list(zel_param_sequence_list*) override {}

 private:
  zel_string text;
};

zel_master_sequence_channel_abs* make_text_holder() { return new text_holder_channel; }

zel_master_sequence_channel_factory installed_factory = make_text_holder;

}  // namespace

zel_master_sequence_channel_abs* zel_master_sequence_channel_create() { return installed_factory(); }

zel_master_sequence_channel_factory zel_master_sequence_channel_set_factory(zel_master_sequence_channel_factory factory)
{
  zel_master_sequence_channel_factory previous = installed_factory;
  installed_factory = factory ? factory : make_text_holder;
  return previous;
}
