/*
 * Holds a widget's string and its alignment on two axes. The setters only store values, and
 * nothing here draws or measures.
 */
#pragma once

#include <string>

#include "engine/Component.h"

namespace velmora::engine {

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Middle, Bottom };

// A text widget: the text it shows and how it sits in its box.
class Text : public Component {
 public:
  Text() = default;
  // Explicit, so a string never turns into a widget by implicit conversion.
  explicit Text(std::string text) : text_(std::move(text)) {}

  // The reference follows later SetText calls; copy it to keep the old text.
  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  HorizontalAlignment GetHorizontalAlignment() const { return horizontal_; }
  VerticalAlignment GetVerticalAlignment() const { return vertical_; }
  void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical);

 private:
  std::string text_;
  HorizontalAlignment horizontal_ = HorizontalAlignment::Left;
  VerticalAlignment vertical_ = VerticalAlignment::Top;
};

}  // namespace velmora::engine
