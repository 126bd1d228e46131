#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/RecentWinningData.h"
#include "engine/Button.h"
#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/ObjectTemplate.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace velmora::ui {

// A panel of recent wheel results: one row per result, tinted with the
// number's roulette colour, the number on the left and the local time on the
// right. Rows accumulate over calls of Show until the close button removes
// them all and hides the panel. Checks it runs on the main thread.
class RecentResultsList : public velmora::engine::Component {
 public:
  // One row: an Image on its root, a Text on each direct child.
  velmora::engine::ObjectTemplate rowTemplate;
  velmora::engine::Ref<velmora::engine::Button> closeButton;
  velmora::engine::Ref<velmora::engine::Transform> container;

  // Adds one row per entry, in order. A time stamp outside the years 1 to
  // 9999 throws std::out_of_range at its entry, and a row child without a
  // text widget throws std::runtime_error: earlier rows stay, later entries
  // are not shown.
  void Show(const std::vector<backend::RecentWinningData>& recentWinningData);

  // The row colour, by exact comparison of the text; white for anything else.
  static velmora::engine::Color ColorOf(const std::optional<std::string>& winningNumber);
  // Local date and time of `timeStamp` milliseconds since 1970-01-01 00:00
  // UTC (truncated toward zero), as the current locale writes a short date
  // followed by a long time; std::out_of_range outside the years 1 to 9999.
  static std::string TimeText(double timeStamp);

 protected:
  void OnFirstFrame() override;

 private:
  void Close();
};

}  // namespace velmora::ui
