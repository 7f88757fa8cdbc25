#include "platform/process.h"

namespace velmora::platform {
namespace {

bool IsSpaceOrTab(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  std::wstring current;
  bool in_arg = false;
  bool in_quotes = false;
  size_t i = 0;
  while (i < line.size()) {
    const wchar_t c = line[i];
    if (!in_quotes && IsSpaceOrTab(c)) {
      if (in_arg) {
        args.push_back(std::move(current));
        current.clear();
        in_arg = false;
      }
      ++i;
      continue;
    }
    in_arg = true;
    if (c == L'\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++n;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        current.append(n / 2, L'\\');
        if (n % 2 == 1) {
          current.push_back(L'"');
          ++i;
        }
        // An even count leaves the quote to the branch below.
      } else {
        current.append(n, L'\\');
      }
      continue;
    }
    if (c == L'"') {
      if (in_quotes && i + 1 < line.size() && line[i + 1] == L'"') {
        current.push_back(L'"');  // "" inside quotes is a literal quote
        i += 2;
        continue;
      }
      in_quotes = !in_quotes;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_arg) args.push_back(std::move(current));
  return args;
}

std::wstring QuoteArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is
    // doubled, and the quote itself is escaped.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');  // they stand before the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) {
    if (!line.empty()) line.push_back(L' ');
    line += QuoteArgument(arg);
  }
  return line;
}

}  // namespace velmora::platform
