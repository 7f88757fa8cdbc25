// velmora-sys reg: query, add and delete registry keys and values in the
// manner of reg.exe, on the system registry (on Linux, the prefix's).

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "reg_data.h"

namespace {

using velmora::platform::EqualsIgnoreCase;
using velmora::platform::Hive;
using velmora::platform::RegistryStore;
using velmora::platform::RegStatus;
using velmora::platform::RegValue;
using velmora::platform::Utf8ToWide;
using velmora::platform::WideToUtf8;

constexpr char kNotFound[] = "The system was unable to find the specified registry key or value.";

// Returns the exit code 1, so that a caller can print the error and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}

// What the command line asked for after "reg VERB KEY".
struct Request {
  Hive hive = Hive::LocalMachine;
  std::wstring key;      // below the hive, without leading or trailing "\"
  std::string key_text;  // the full key as printed: "HKEY_LOCAL_MACHINE\..."
  // Unset means that the command is about the key itself, which differs from an empty name, the
  // key's default value.
  std::optional<std::wstring> value_name;  // /v NAME, or "" for /ve
  std::optional<std::string> type;         // /t
  std::optional<std::string> data;         // /d
  bool force = false;                      // /f
};

// Takes "/" or "-" before the name, in either case, and compares the whole name, so "/ve" is not
// mistaken for "/v".
bool IsOption(std::string_view arg, const char* name) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && EqualsIgnoreCase(arg.substr(1), std::string_view(name));
}

// Returns an error text, or "" when the arguments are good.
std::string ParseRequest(int argc, char** argv, Request& req) {
  // argv[0] is "reg" and argv[1] the verb, so the key is argv[2] and the options start at argv[3].
  if (argc < 3) return "a key is needed, e.g. HKLM\\SOFTWARE\\Halvorn";
  const std::wstring full = Utf8ToWide(argv[2]);
  const size_t slash = full.find(L'\\');
  // Without a backslash, slash is npos and the whole text is taken as the root.
  // "HKLM\SOFTWARE\Halvorn\" gives the root HKLM and the key "SOFTWARE\Halvorn"; "HKLM" alone
  // leaves the key empty, which each command has to deal with.
  const std::optional<Hive> hive = velmora::platform::ParseHive(full.substr(0, slash));
  if (!hive) return "unknown root key \"" + WideToUtf8(full.substr(0, slash)) + "\" (use HKLM, HKCU or HKCR)";
  req.hive = *hive;
  if (slash != std::wstring::npos) req.key = full.substr(slash + 1);
  while (!req.key.empty() && req.key.back() == L'\\') req.key.pop_back();
  req.key_text = WideToUtf8(velmora::platform::HiveName(*hive));
  if (!req.key.empty()) req.key_text += "\\" + WideToUtf8(req.key);

  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but stands last matches no branch with has_next and ends as an
    // invalid argument. The word after such an option is taken as it is, so "/d /f" sets the data
    // to "/f" and does not set force.
    const bool has_next = i + 1 < argc;
    if (IsOption(arg, "v") && has_next) {
      if (req.value_name) return "/v and /ve may be given only once";
      req.value_name = Utf8ToWide(argv[++i]);
    } else if (IsOption(arg, "ve")) {
      if (req.value_name) return "/v and /ve may be given only once";
      req.value_name = L"";
    } else if (IsOption(arg, "t") && has_next) {
      // Unlike the value name, a repeated /t or /d is accepted and the last one counts.
      req.type = argv[++i];
    } else if (IsOption(arg, "d") && has_next) {
      req.data = argv[++i];
    } else if (IsOption(arg, "f")) {
      req.force = true;
    } else {
      return "invalid argument \"" + std::string(arg) + "\"";
    }
  }
  return "";
}

// kStoreError carries the store's own reason (which file, what is wrong).
int FailStatus(RegStatus status, RegistryStore& store) {
  // Turns a failed store call into a message and the exit code 1. Call it before using the store
  // again, as LastError is read only here.
  switch (status) {
    case RegStatus::kNotFound: return Fail(kNotFound);
    case RegStatus::kStoreError: return Fail(store.LastError());
    case RegStatus::kInvalidArgument: return Fail("invalid key name");
    default: return Fail(velmora::platform::RegStatusText(status));
  }
}

void PrintValue(const std::wstring& name, const RegValue& value) {
  std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : WideToUtf8(name).c_str(),
              RegTypeName(value.type).c_str(), FormatRegData(value).c_str());
}

int Query(const Request& req, RegistryStore& store) {
  // ParseRequest accepts every option for every verb, so each command refuses those that mean
  // nothing to it.
  if (req.type || req.data || req.force) return Fail("query takes only /v or /ve");
  std::vector<std::pair<std::wstring, RegValue>> values;
  if (req.value_name) {
    // Listed rather than looked up, to print the name as it was stored.
    if (req.key.empty()) return Fail(kNotFound);
    const RegStatus st = store.EnumValues(req.hive, req.key, values);
    if (st != RegStatus::kOk) return FailStatus(st, store);
    for (const auto& [name, value] : values) {
      // Names match without regard to case, so asking for "path" finds "Path" and prints it in
      // that spelling.
      if (!EqualsIgnoreCase(name, *req.value_name)) continue;
      std::printf("\n%s\n", req.key_text.c_str());
      PrintValue(name, value);
      std::printf("\n");
      return 0;
    }
    return Fail(kNotFound);
  }
  std::vector<std::wstring> subkeys;
  // Values and subkeys are both read before the first line is printed, so a failure in either
  // leaves stdout empty.
  RegStatus st = store.EnumValues(req.hive, req.key, values);
  if (st == RegStatus::kOk) st = store.EnumSubkeys(req.hive, req.key, subkeys);
  if (st != RegStatus::kOk) return FailStatus(st, store);
  std::printf("\n%s\n", req.key_text.c_str());
  for (const auto& [name, value] : values) PrintValue(name, value);
  std::printf("\n");
  // Subkeys are printed with their full path, so a line can be given back to query as its KEY.
  for (const auto& sub : subkeys) std::printf("%s\\%s\n", req.key_text.c_str(), WideToUtf8(sub).c_str());
  return 0;
}

int Add(const Request& request, RegistryStore& store) {
  if (request.key.empty()) return Fail("a key below the root key is needed");
  // A copy, because the default value's name may have to be filled in and the request is const.
  Request req = request;
  // /t or /d alone, as with reg.exe, set the default value.
  if (!req.value_name && (req.type || req.data)) req.value_name = L"";
  RegStatus st;
  // With no /v, /ve, /t or /d, only the key is created, and /f makes no difference.
  if (!req.value_name) {
    st = store.CreateKey(req.hive, req.key);
  } else {
    // The type defaults to REG_SZ and missing data to empty text. That suits a string and gives
    // REG_BINARY zero bytes, but a REG_DWORD or REG_QWORD without /d is refused, because an empty
    // number does not parse.
    const std::string type_text = req.type.value_or("REG_SZ");
    const std::optional<uint32_t> type = ParseRegType(type_text);
    if (!type) return Fail("unknown type \"" + type_text + "\" (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_QWORD)");
    RegValue value;
    std::string error;
    if (!ParseRegData(*type, req.data.value_or(""), value, error)) return Fail(error);
    // Only an existing value or a store error stops here. Other results, such as kNotFound for a
    // new value, go on to SetValue, whose own status is then reported. With /f the lookup is
    // skipped.
    if (!req.force) {
      RegValue existing;
      st = store.QueryValue(req.hive, req.key, *req.value_name, existing);
      if (st == RegStatus::kOk) return Fail("the value exists; add /f to overwrite it");
      if (st == RegStatus::kStoreError) return FailStatus(st, store);
    }
    st = store.SetValue(req.hive, req.key, *req.value_name, value);
  }
  if (st != RegStatus::kOk) return FailStatus(st, store);
  std::printf("The operation completed successfully.\n");
  return 0;
}

int Delete(const Request& req, RegistryStore& store) {
  if (req.type || req.data) return Fail("delete takes only /v, /ve and /f");
  // Refused even with /f, so this command never passes a bare root key to DeleteTree.
  if (req.key.empty()) return Fail("a key below the root key is needed");
  // Nobody is asked on a command line run from scripts; /f is the answer.
  if (!req.force) return Fail("nothing deleted; add /f to delete without a question");
  // A value name, even the empty one from /ve, limits the deletion to that value; without one the
  // key goes to DeleteTree.
  const RegStatus st = req.value_name ? store.DeleteValue(req.hive, req.key, *req.value_name)
                                      : store.DeleteTree(req.hive, req.key);
  if (st != RegStatus::kOk) return FailStatus(st, store);
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace

// Picks the command by verb, parses the arguments and only then opens the registry, so a mistake
// on the command line is reported without touching the store. The commands share one signature so
// that a single pointer can hold the choice.
int RegCommand(int argc, char** argv) {
  if (argc < 2) return Fail("reg needs query, add or delete");
  const std::string_view verb = argv[1];
  int (*run)(const Request&, RegistryStore&) = nullptr;
  if (EqualsIgnoreCase(verb, std::string_view("query"))) run = Query;
  if (EqualsIgnoreCase(verb, std::string_view("add"))) run = Add;
  if (EqualsIgnoreCase(verb, std::string_view("delete"))) run = Delete;
  // Still null when no verb matched; this has to be tested before the call through run below.
  if (!run) return Fail("unknown reg operation \"" + std::string(verb) + "\" (query, add or delete)");
  Request req;
  if (const std::string error = ParseRequest(argc, argv, req); !error.empty()) return Fail(error);

  RegistryStore& store = velmora::platform::SystemRegistry();
  // Tested once here for all three commands, which take a usable store for granted and check only
  // the status of their own calls.
  if (!store.ok()) return Fail(store.LastError());
  return run(req, store);
}
