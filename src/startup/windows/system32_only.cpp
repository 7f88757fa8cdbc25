// Linked into every shipped Windows program (cmake/WindowsShipped.cmake):
// the program loads DLLs from System32 only. It is started from the user's
// Downloads, where anything the user runs can leave a DLL, and the installer
// runs elevated, so a DLL found beside the .exe would run with
// administrator rights.
//
// Two halves, one for each way a DLL gets loaded:
// - the DLLs the program imports are resolved by the loader before any of
//   its code runs; the load configuration's DependentLoadFlags tells the
//   loader (Windows 10 1607 and later) to look for them in System32 only;
// - DLLs loaded while it runs (LoadLibrary by our code, by libcurl, by the
//   shell's folder picker, by GDI+) follow the process's default search
//   path, which SetDefaultDllDirectories narrows to System32 before the
//   program's other constructors and main run.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

// IMAGE_LOAD_CONFIG_DIRECTORY64 as the current Windows SDK lays it out
// (320 bytes). MinGW's winnt.h stops at SEHandlerCount and names
// DependentLoadFlags "Reserved1", so the layout is written out here. A
// program without /GS-style cookies and without Control Flow Guard leaves
// every pointer zero: the loader then initialises no cookie and checks no
// call targets.
struct LoadConfig {
  uint32_t size = 0;
  uint32_t time_date_stamp = 0;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  uint32_t global_flags_clear = 0;
  uint32_t global_flags_set = 0;
  uint32_t critical_section_default_timeout = 0;
  uint64_t de_commit_free_block_threshold = 0;
  uint64_t de_commit_total_free_threshold = 0;
  uint64_t lock_prefix_table = 0;
  uint64_t maximum_allocation_size = 0;
  uint64_t virtual_memory_threshold = 0;
  uint64_t process_affinity_mask = 0;
  uint32_t process_heap_flags = 0;
  uint16_t csd_version = 0;
  uint16_t dependent_load_flags = 0;
  uint64_t edit_list = 0;
  uint64_t security_cookie = 0;
  uint64_t se_handler_table = 0;
  uint64_t se_handler_count = 0;
  uint64_t guard_cf_check_function_pointer = 0;
  uint64_t guard_cf_dispatch_function_pointer = 0;
  uint64_t guard_cf_function_table = 0;
  uint64_t guard_cf_function_count = 0;
  uint32_t guard_flags = 0;
  uint16_t code_integrity_flags = 0;
  uint16_t code_integrity_catalog = 0;
  uint32_t code_integrity_catalog_offset = 0;
  uint32_t code_integrity_reserved = 0;
  uint64_t guard_address_taken_iat_entry_table = 0;
  uint64_t guard_address_taken_iat_entry_count = 0;
  uint64_t guard_long_jump_target_table = 0;
  uint64_t guard_long_jump_target_count = 0;
  uint64_t dynamic_value_reloc_table = 0;
  uint64_t chpe_metadata_pointer = 0;
  uint64_t guard_rf_failure_routine = 0;
  uint64_t guard_rf_failure_routine_function_pointer = 0;
  uint32_t dynamic_value_reloc_table_offset = 0;
  uint16_t dynamic_value_reloc_table_section = 0;
  uint16_t reserved2 = 0;
  uint64_t guard_rf_verify_stack_pointer_function_pointer = 0;
  uint32_t hot_patch_table_offset = 0;
  uint32_t reserved3 = 0;
  uint64_t enclave_configuration_pointer = 0;
  uint64_t volatile_metadata_pointer = 0;
  uint64_t guard_eh_continuation_table = 0;
  uint64_t guard_eh_continuation_count = 0;
  uint64_t guard_xfg_check_function_pointer = 0;
  uint64_t guard_xfg_dispatch_function_pointer = 0;
  uint64_t guard_xfg_table_dispatch_function_pointer = 0;
  uint64_t cast_guard_os_determined_failure_mode = 0;
  uint64_t guard_memcpy_function_pointer = 0;
};

// The offsets Windows reads; a layout that drifted would hand it garbage.
static_assert(offsetof(LoadConfig, dependent_load_flags) == 78);
static_assert(offsetof(LoadConfig, security_cookie) == 88);
static_assert(offsetof(LoadConfig, guard_flags) == 144);
static_assert(offsetof(LoadConfig, guard_eh_continuation_table) == 264);
static_assert(sizeof(LoadConfig) == 320);

// The loader resolves imports before any constructor runs; the highest
// constructor priority is the earliest point the program's own code gets.
__attribute__((constructor(101))) void SearchSystem32Only() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

// GNU ld points the image's LOAD_CONFIG directory at this symbol and takes
// the directory's size from its first four bytes.
extern "C" __attribute__((used, section(".lcfg"))) const LoadConfig _load_config_used = {
    .size = sizeof(LoadConfig),
    .dependent_load_flags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
