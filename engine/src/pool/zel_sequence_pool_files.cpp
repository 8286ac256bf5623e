// Pool files: the selected list's parameter sequences as "pseq_inject" lines in the data
// tree's "animations" folder. Always plain files on disk (a queue of our own, with a plain
// file system and no base path), never entries of an opened state archive.
#include <sys/stat.h>

#include "core/zel_engine_abs.h"
#include "graph/zel_comp.h"
#include "graph/zel_engine_param.h"
#include "pool/zel_sequence_pool.h"
#include "sequence/zel_param_sequence.h"
#include "sequence/zel_param_sequence_list.h"
#include "zelfst/zel_data_path.h"

zel_string zel_sequence_pool::file_path(const zel_string& name)
{
  return zel_data_path::instance.data_path + "animations/" + name;
}

bool zel_sequence_pool::export_to_file(zel_string name)
{
  if (!selected_list || !is_safe_name(name)) return false;
  zel_command_queue file;
  for (zel_param_sequence* sequence : selected_list->param_sequences) {
    if (!sequence || !sequence->comp || !sequence->param) continue;
    zel_string line("pseq_inject ");
    line += sequence->comp->name;
    line += " ";
    line += sequence->param->name;
    line += " ";
    line += sequence->dump();
    file.add_raw(line, false);
  }
  // A list without sequences gives an empty file; a file that cannot be written is a failure.
  return file.save_to_file(file_path(name));
}

bool zel_sequence_pool::import_from_file(zel_string name)
{
  if (!selected_list || !is_safe_name(name)) return false;
  const zel_string path = file_path(name);
  // Only a regular file: opening a named pipe for reading would wait for a writer.
  struct stat info;
  if (stat(path.zero_add(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  zel_command_queue file;
  if (!file.load_from_file(path, false, 0)) return false;
  zel_engine_abs* engine = static_cast<zel_engine_abs*>(owner_engine);
  zel_param_sequence_list* target = selected_list;
  while (zel_command_s* record = file.pop()) {
    record->parse();
    // Nothing but "pseq_inject" records is taken from the file; no line is ever executed.
    if (engine && record->word_is(0, "pseq_inject") && record->word_count() >= 4) {
      zel_comp* component = engine->get_component_by_name(record->word(1));
      zel_engine_param* parameter =
          component ? component->find_in_param(record->word(2)) : nullptr;
      if (parameter) target->inject_param(parameter, static_cast<zel_comp_abs*>(component), record->word(3));
    }
    delete record;
  }
  return true;
}
