#pragma once
// A small command-line option parser: named, typed options ("--name=value",
// "--name value", short letters "-x"), collected errors, and the arguments
// that are not options.

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace velmora::cmdline {

// Raised for mistakes of the program itself (an option added twice, asked for
// without having been added, or read with another type).
class cmdline_error : public std::exception {
 public:
  explicit cmdline_error(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

// The standard text reader: one value read as a text stream would, valid only
// when the read consumes the whole text ("12" yes; "12a", "12 ", "" no).
template <typename T>
struct default_reader {
  bool operator()(const std::string& text, T& out) const {
    std::istringstream in(text);
    T value{};
    if (!(in >> value)) return false;
    if (in.peek() != std::char_traits<char>::eof()) return false;
    out = value;
    return true;
  }
};

template <>
struct default_reader<std::string> {
  bool operator()(const std::string& text, std::string& out) const {
    out = text;
    return true;
  }
};

// Type name used in the option's description.
template <typename T>
std::string readable_type_name() {
  if constexpr (std::is_same_v<T, int>) return "int";
  else if constexpr (std::is_same_v<T, long>) return "long";
  else if constexpr (std::is_same_v<T, long long>) return "long long";
  else if constexpr (std::is_same_v<T, unsigned>) return "unsigned int";
  else if constexpr (std::is_same_v<T, double>) return "double";
  else if constexpr (std::is_same_v<T, std::string>) return "string";
  else return typeid(T).name();
}

template <typename T>
std::string value_text(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

class option_base {
 public:
  virtual ~option_base() = default;
  virtual bool has_value() const = 0;
  virtual bool set() = 0;                             // an option without a value
  virtual bool set(const std::string& value) = 0;     // false when the value is refused
  virtual bool has_set() const = 0;
  virtual bool valid() const = 0;                     // not required, or given
  virtual bool must() const = 0;
  virtual const std::string& name() const = 0;
  virtual char short_name() const = 0;
  virtual const std::string& description() const = 0;
};

template <typename T>
class option_with_value : public option_base {
 public:
  option_with_value(std::string name, char short_name, bool need, const T& def,
                    const std::string& desc)
      : name_(std::move(name)), short_name_(short_name), need_(need), def_(def), actual_(def) {
    desc_ = desc + " (" + readable_type_name<T>() + " [=" + value_text(def) + "])";
  }

  const T& get() const { return actual_; }

  bool has_value() const override { return true; }
  bool set() override { return false; }
  bool set(const std::string& value) override {
    T v{};
    if (!read(value, v)) return false;
    actual_ = v;
    has_ = true;
    return true;
  }
  bool has_set() const override { return has_; }
  bool valid() const override { return !need_ || has_; }
  bool must() const override { return need_; }
  const std::string& name() const override { return name_; }
  char short_name() const override { return short_name_; }
  const std::string& description() const override { return desc_; }

 protected:
  virtual bool read(const std::string& text, T& out) const = 0;

 private:
  std::string name_;
  char short_name_;
  bool need_;
  bool has_ = false;
  T def_;
  T actual_;
  std::string desc_;
};

template <typename T, typename Reader = default_reader<T>>
class option_with_value_with_reader : public option_with_value<T> {
 public:
  option_with_value_with_reader(std::string name, char short_name, bool need, const T& def,
                                const std::string& desc, Reader reader = Reader())
      : option_with_value<T>(std::move(name), short_name, need, def, desc), reader_(reader) {}

 protected:
  bool read(const std::string& text, T& out) const override { return reader_(text, out); }

 private:
  Reader reader_;
};

class parser {
 public:
  // Adds a value option. Raises "multiple definition: <name>" for a name
  // added twice.
  template <typename T>
  void add(const std::string& name, char short_name = 0, const std::string& desc = "",
           bool need = true, const T& def = T()) {
    if (options_.count(name)) throw cmdline_error("multiple definition: " + name);
    auto opt = std::make_unique<option_with_value_with_reader<T>>(name, short_name, need, def, desc);
    ordered_.push_back(opt.get());
    options_[name] = std::move(opt);
  }

  // True when no error was collected. Clears the error and rest lists first.
  bool parse(int argc, const char* const argv[]);
  bool parse(const std::vector<std::string>& args);

  // Whether the option was given; raises "there is no flag: --<name>" for an
  // option never added.
  bool exist(const std::string& name) const;

  // The option's value (its default when not given). Raises "there is no flag"
  // or "type mismatch flag '<name>'".
  template <typename T>
  const T& get(const std::string& name) const {
    auto it = options_.find(name);
    if (it == options_.end()) throw cmdline_error("there is no flag: --" + name);
    auto* p = dynamic_cast<const option_with_value<T>*>(it->second.get());
    if (!p) throw cmdline_error("type mismatch flag '" + name + "'");
    return p->get();
  }

  const std::vector<std::string>& rest() const { return others_; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::string& program_name() const { return prog_name_; }
  // The error messages, one a line.
  std::string error_full() const;

 private:
  bool set_option(const std::string& name);
  bool set_option(const std::string& name, const std::string& value);

  std::map<std::string, std::unique_ptr<option_base>> options_;
  std::vector<option_base*> ordered_;
  std::string prog_name_;
  std::vector<std::string> others_;
  std::vector<std::string> errors_;
};

}  // namespace velmora::cmdline
