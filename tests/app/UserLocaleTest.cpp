#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "desktop/ShellApplication.h"
#include "support/TempDir.h"

namespace velmora::app {
namespace {

// Restores the process's locales and the variables the test sets.
class LocaleGuard {
 public:
  LocaleGuard() : cpp_(std::locale()), c_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() {
    std::locale::global(cpp_);
    std::setlocale(LC_ALL, c_.c_str());
    unsetenv("LOCPATH");
    unsetenv("LC_ALL");
  }

 private:
  std::locale cpp_;
  std::string c_;
};

std::string Formatted(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Runs in a child process: glibc keeps an allocation of its own for a
// locale loaded from LOCPATH, which the leak checker would report at exit.
[[noreturn]] void GermanChild(const std::string& locales) {
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++failures;
    }
  };
  const std::string name = desktop::ShellApplication::InstallUserLocale();
  check(name == "de_DE.UTF-8", "locale name " + name);

  // The current culture: a German date.
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 24;
  std::ostringstream date;
  date.imbue(std::locale());
  date << std::put_time(&day, "%x");
  check(date.str() == "24.12.2026", "date " + date.str());

  // Numbers: a point, no grouping, in streams and in the C functions alike.
  check(Formatted(1234.5) == "1234.5", "stream " + Formatted(1234.5));
  check(std::to_string(2.5) == "2.500000", "to_string " + std::to_string(2.5));
  check(std::strtod("2.5", nullptr) == 2.5, "strtod");
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", 0.25);
  check(std::string(text) == "0.25", std::string("snprintf ") + text);
  std::fflush(stderr);
  _exit(failures == 0 ? 0 : 1);
}

TEST(UserLocaleTest, DatesFollowTheUsersLocaleWhileNumbersStayClassic) {
  velmora::testing::TempDir locales;
  const std::string build = "localedef -i de_DE -f UTF-8 '" +
                            (locales.Path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // The setup script installs the locale sources (package locales).
  ASSERT_EQ(std::system(build.c_str()), 0) << "localedef cannot build de_DE";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GermanChild(locales.String()), ::testing::ExitedWithCode(0), "");
}

TEST(UserLocaleTest, AnUnusableLocaleFallsBackToTheClassicOne) {
  LocaleGuard guard;
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(desktop::ShellApplication::InstallUserLocale(), "");
  EXPECT_EQ(std::locale().name(), "C");
  EXPECT_EQ(Formatted(0.5), "0.5");
}

}  // namespace
}  // namespace velmora::app
