#include "core/zel_state_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/zel_engine.h"
#include "foundation/zel_log.h"
#include "module/zel_module_list.h"

namespace {

bool ends_with_zel(const zel_string& name)
{
  const size_t n = name.size();
  return n >= 4 && name.chars.elements[n - 4] == '.' && name.chars.elements[n - 3] == 'z' &&
         name.chars.elements[n - 2] == 'e' && name.chars.elements[n - 1] == 'l';
}

// What the allocator gives a block of n bytes: its 8-byte header, rounded up to 16, 32 at least.
uint64_t heap_block(uint64_t n) { return n == 0 ? 0 : std::max<uint64_t>(32, (n + 8 + 15) / 16 * 16); }

// A queued record's memory: the record (over-aligned, so its block may start up to one alignment
// further on), its line's storage and its queue node. For a script of short lines this comes
// within a few percent of the process's resident growth (bench/core/state_source_bench).
uint64_t record_charge(const zel_command_s& record)
{
  return heap_block(sizeof(zel_command_s)) + alignof(zel_command_s) + heap_block(record.raw_line.chars.allocated) +
         heap_block(3 * sizeof(void*));
}

}  // namespace

zel_state_source::module_names zel_state_source::module_snapshot(zel_module_list_abs* registry)
{
  module_names names;
  if (!registry) return names;
  for (const auto& entry : registry->infos_by_key)
    names.emplace(entry.first.chars.elements ? entry.first.chars.elements : "", entry.first.size());
  return names;
}

zel_state_source::zel_state_source(zel_string file, zel_state_budget* budget, const module_names* modules)
    : file_(file), budget_(budget), modules_(modules)
{
}

zel_state_source::zel_state_source(zel_string file, zel_state_budget* budget, zel_module_list_abs* registry)
    : file_(file), budget_(budget), registry_(registry)
{
}

zel_state_source::~zel_state_source()
{
  records_.clear_delete();
  records_share_.release();
  script_share_.release();
}

void zel_state_source::cancel()
{
  cancelled_.store(true, std::memory_order_relaxed);
  // Ends a package entry's decode under way as well.
  reader_.set_cancelled(true);
}

bool zel_state_source::module_exists(const char* identifier, size_t length) const
{
  if (registry_) return registry_->find(zel_string_of(identifier, length));
  return modules_ && modules_->count(std::string(identifier, length)) != 0;
}

int zel_state_source::unreadable()
{
  error_ = zel_string("Could not read the state file: ") + file_;
  return zel_engine::load_unreadable;
}

int zel_state_source::read()
{
  if (result() != unread) return result();
  const int result = read_script();
  if (result != 0) {
    // A failed read holds nothing of the state.
    records_.clear_delete();
    records_share_.release();
    script_share_.release();
    if (reader_.is_archive()) reader_.archive_close();
    line_count_ = 0;
    records_charge_ = 0;
  }
  result_.store(result, std::memory_order_release);
  return result;
}

int zel_state_source::read_script()
{
  if (cancelled_.load(std::memory_order_relaxed)) return unreadable();
  archived_ = ends_with_zel(file_);
  reader_.set_base_path(zel_string(""));
  zel_string entry = file_;
  int64_t script_size = -1;
  if (archived_) {
    // Only the index: the script entry is fetched when it is opened (and counted with the
    // state's scripts, not with its memory).
    reader_.set_budget(budget_);
    const int loaded = reader_.archive_load(zel_string(file_).zero_add(), false);
    reader_.set_budget(nullptr);
    if (loaded != 1 || !reader_.is_archive() || !reader_.is_archive_populated()) return unreadable();
    entry = zel_string("_states/_default");
    script_size = reader_.entry_decoded_size(entry.zero_add());
    if (script_size > zel_engine::max_package_script_size) return unreadable();
  }
  // A folder opens like a file and reads as nothing; only a regular file is a state.
  struct stat st;
  const bool regular = archived_ || (stat(zel_string(file_).zero_add(), &st) == 0 && S_ISREG(st.st_mode));
  if (!archived_ && regular) script_size = st.st_size;
  // The scripts of a state and of the states it nests are counted together before one is read.
  script_bytes_ = script_size > 0 ? static_cast<uint64_t>(script_size) : 0;
  const uint64_t more = script_bytes_ > replaced_script_ ? script_bytes_ - replaced_script_ : 0;
  if (!script_share_.hold(budget_, more)) {
    // "ERROR!! ...": the refusal without its module prefix, which a state loader puts back.
    error_ = script_share_.refusal("The state's scripts with this one", more).substr(8) + ": " + file_;
    return zel_engine::load_over_limit;
  }
  if (!regular || cancelled_.load(std::memory_order_relaxed)) return unreadable();
  zelf_handle* handle = reader_.f_open(zel_string(entry).zero_add(), "r");
  if (!handle) return unreadable();

  int stopped = 0;
  std::list<zel_command_s*>& records = records_.command_list;  // nobody else sees it yet
  zel_command_read_lines(reader_, handle, [&](zel_string& line) {
    if (cancelled_.load(std::memory_order_relaxed)) {
      stopped = unreadable();
      return false;
    }
    // Only a component_create line names a module, so only its second word is looked at.
    const char* identifier = nullptr;
    size_t length = 0;
    if (zel_command_argument_of(line.chars.elements, line.size(), "component_create", &identifier, &length) &&
        !module_exists(identifier, length)) {
      missing_module_ = zel_string_of(identifier, length);
      stopped = 1;
      return false;
    }
    zel_command_s* record = new zel_command_s;
    record->raw_line = std::move(line);
    record->type = 1;
    record->charge = record_charge(*record);
    if (!records_share_.hold(budget_, records_share_.held() + record->charge)) {
      const uint64_t asked = records_share_.held() + record->charge;
      delete record;
      error_ = records_share_.refusal("Reading the state's script", asked).substr(8) + ": " + file_;
      stopped = zel_engine::load_over_limit;
      return false;
    }
    records.push_back(record);
    ++line_count_;
    records_charge_ += record->charge;
    return true;
  });
  reader_.f_close(handle);
  // A decode cancelled while the entry opened reads as nothing.
  if (stopped == 0 && cancelled_.load(std::memory_order_relaxed)) stopped = unreadable();
  if (stopped == 1) {
    error_ = zel_string("ZEL Engine could not find or load module: ") + missing_module_;
    notice_ = zel_engine_abs::missing_module_notice(missing_module_, file_);
  }
  return stopped;
}

void zel_state_source::report(const zel_string& state) const
{
  const int r = result();
  if (r == 1) {
    std::puts(notice_.zero_add());
    std::fflush(stdout);
    log(zel_string("Module missing in engine: ") + missing_module_, 1, file_);
  } else if (r == zel_engine::load_over_limit) {
    log(error_, 1, state);
  }
}
