#include "app/PlainHelpFormatter.h"

namespace velmora::app {

std::string PlainHelpFormatter::make_option_opts(const CLI::Option* option) const {
  // A positional's name is its placeholder already; a flag takes no value.
  if (option->get_positional() || option->get_type_size() == 0) return "";
  // The library appends each check's description after a colon.
  const std::string placeholder = option->get_type_name();
  return " " + placeholder.substr(0, placeholder.find(':'));
}

std::string PlainHelpFormatter::make_option_desc(const CLI::Option* option) const {
  const std::string fallback = option->get_default_str();
  if (fallback.empty() || option->get_type_size() == 0) return option->get_description();
  return option->get_description() + " (default " + fallback + ")";
}

}  // namespace velmora::app
