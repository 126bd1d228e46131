#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace velmora::app {

// Help texts in plain words: each option with its own placeholder (DIR,
// PORT, ...) and its description, the default after it; none of the option
// library's type tags, checks or REQUIRED marks. Subcommands made after it is
// set on an app inherit it.
class PlainHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace velmora::app
