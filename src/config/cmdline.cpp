/*
 * Turns an argument list into option values, leftover arguments and error texts. The short letters
 * are gathered first, then the arguments are read left to right, and the required options are
 * checked last. Values reach the option objects through set_option, which turns a refusal into an
 * error text, so one parse can report several mistakes. Both lists start empty on each parse, but
 * options keep the values they were given before.
 */
#include "config/cmdline.h"

namespace velmora::cmdline {

bool parser::parse(int argc, const char* const argv[]) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  if (argc < 1) {
    errors_.clear();
    others_.clear();
    errors_.emplace_back("argument number must be longer than 0");
    return false;
  }
  return parse(args);
}

bool parser::parse(const std::vector<std::string>& args) {
  errors_.clear();
  others_.clear();

  if (args.empty()) {
    errors_.emplace_back("argument number must be longer than 0");
    return false;
  }
  // A second parse keeps the name stored by the first, even when its own first argument differs.
  if (prog_name_.empty()) prog_name_ = args[0];

  // Short letters: a letter shared by two options makes the whole parse fail.
  std::map<char, std::string> lookup;
  for (const option_base* opt : ordered_) {
    const char c = opt->short_name();
    // Zero stands for no short letter, so several options may lack one without counting as
    // ambiguous.
    if (!c) continue;
    if (lookup.count(c)) {
      errors_.push_back(std::string("short option '") + c + "' is ambiguous");
      return false;
    }
    lookup[c] = opt->name();
  }

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("--")) {
      // The first "=" splits, so "--a=b=c" gives the name "a" and the value "b=c". "--mode="
      // passes an empty value on for the reader to judge.
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        set_option(arg.substr(2, eq - 2), arg.substr(eq + 1));
        continue;
      }
      const std::string name = arg.substr(2);
      auto it = options_.find(name);
      if (it == options_.end()) {
        errors_.push_back("undefined option: --" + name);
        continue;
      }
      if (it->second->has_value()) {
        if (i + 1 >= args.size()) {
          errors_.push_back("option needs value: --" + name);
          continue;
        }
        // The next argument is taken whatever it looks like: in "--mode --x", "--x" becomes the
        // value tried for mode.
        ++i;
        set_option(name, args[i]);
      } else {
        set_option(name);
      }
    } else if (arg.size() >= 2 && arg[0] == '-') {
      for (size_t j = 1; j < arg.size(); ++j) {
        const char c = arg[j];
        auto found = lookup.find(c);
        if (found == lookup.end()) {
          // Letters that no option has, or that several share, are both
          // refused; sharing was caught above.
          errors_.push_back(std::string("undefined short option: -") + c);
          continue;
        }
        const std::string& name = found->second;
        const bool last = j + 1 == arg.size();
        // The lookup's names come from ordered_, which add fills together with options_, so this
        // [] does not insert an empty entry.
        if (last && options_[name]->has_value() && i + 1 < args.size()) {
          ++i;
          set_option(name, args[i]);
        } else {
          set_option(name);
        }
      }
    } else if (arg != "-") {
      // A lone "-" is passed over without an error, while an empty argument does land here.
      others_.push_back(arg);
    }
  }

  // Walks ordered_, not the map, so the messages follow the order of adding. A default does not
  // satisfy a required option; a value set by an earlier parse does.
  for (const option_base* opt : ordered_) {
    if (!opt->valid()) errors_.push_back("need option: --" + opt->name());
  }
  return errors_.empty();
}

bool parser::exist(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end()) throw cmdline_error("there is no flag: --" + name);
  return it->second->has_set();
}

std::string parser::error_full() const {
  std::string out;
  for (const auto& e : errors_) out += e + "\n";
  return out;
}

bool parser::set_option(const std::string& name) {
  auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back("undefined option: --" + name);
    return false;
  }
  if (!it->second->set()) {
    errors_.push_back("option needs value: --" + name);
    return false;
  }
  return true;
}

bool parser::set_option(const std::string& name, const std::string& value) {
  auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back("undefined option: --" + name);
    return false;
  }
  // A refused value leaves the option's earlier value and its given state untouched.
  if (!it->second->set(value)) {
    errors_.push_back("option value is invalid: --" + name + "=" + value);
    return false;
  }
  return true;
}

}  // namespace velmora::cmdline
