#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "app/ShellApplication.h"
#include "support/TempDir.h"

namespace Velmora::Extra {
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

TEST(UserLocaleTest, DatesFollowTheUsersLocaleWhileNumbersStayClassic) {
  velmora::testing::TempDir locales;
  const std::string build = "localedef -i de_DE -f UTF-8 '" +
                            (locales.Path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE";
  LocaleGuard guard;
  setenv("LOCPATH", locales.String().c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);

  EXPECT_EQ(ShellApplication::InstallUserLocale(), "de_DE.UTF-8");

  // The current culture: a German date.
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 24;
  std::ostringstream date;
  date.imbue(std::locale());
  date << std::put_time(&day, "%x");
  EXPECT_EQ(date.str(), "24.12.2026");

  // Numbers: a point, no grouping, in streams and in the C functions alike.
  EXPECT_EQ(Formatted(1234.5), "1234.5");
  EXPECT_EQ(std::to_string(2.5), "2.500000");
  EXPECT_DOUBLE_EQ(std::strtod("2.5", nullptr), 2.5);
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", 0.25);
  EXPECT_STREQ(text, "0.25");
}

TEST(UserLocaleTest, AnUnusableLocaleFallsBackToTheClassicOne) {
  LocaleGuard guard;
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(ShellApplication::InstallUserLocale(), "");
  EXPECT_EQ(std::locale().name(), "C");
  EXPECT_EQ(Formatted(0.5), "0.5");
}

}  // namespace
}  // namespace Velmora::Extra
