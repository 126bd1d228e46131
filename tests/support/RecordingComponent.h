/*
 * Lets a test check the order of component callbacks: several components can write into one
 * journal, and the tag in front of each entry tells whose hook ran, so the journal shows how their
 * hooks interleave.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/ScreenObject.h"

namespace velmora::testing {

// Appends "<tag>:<hook>" to a shared journal for every hook the runtime calls.
class RecordingComponent : public engine::Component {
 public:
  RecordingComponent(std::vector<std::string>& journal, std::string tag)
      : journal_(journal), tag_(std::move(tag)) {}

  int frames = 0;

 protected:
  void OnCreated() override { Note("created"); }
  void OnEnabled() override { Note("enabled"); }
  void OnDisabled() override { Note("disabled"); }
  void OnFirstFrame() override { Note("first"); }
  void OnFrame() override {
    ++frames;
    Note("frame");
  }
  void OnLateFrame() override { Note("late"); }
  void OnFocusChanged(bool focus) override { Note(focus ? "focus" : "blur"); }
  void OnDestroyed() override { Note("destroyed"); }

 private:
  void Note(const char* hook) { journal_.push_back(tag_ + ":" + hook); }

  // Kept by reference, so the journal must outlive this component, whose destroyed hook still
  // appends to it.
  std::vector<std::string>& journal_;
  std::string tag_;
};

}  // namespace velmora::testing
