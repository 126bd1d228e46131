#pragma once

#include <cstdint>
#include <string>

namespace velmora::archive {

// One file entry of an archive on its way from unpacking to its place. The
// thread that unpacks it fills in everything but `state`, then sets `state`
// under the pool's lock; the committing thread reads the rest only after it
// saw `state` leave Pending under that lock.
struct UnpackJob {
  enum class State : std::uint8_t { Pending, Ready, Failed };

  std::uint64_t index = 0;     // in the central directory
  const char* name = nullptr;  // as stored; the reader's, valid while it is open
  std::string relative;        // resolved, '/'-separated
  State state = State::Pending;
  bool temporary = false;  // its temporary file exists
  bool outOfMemory = false;
  std::string error;

  // The stored name in single quotes, as messages name an entry.
  std::string Quoted() const { return "'" + std::string(name) + "'"; }
  // Whether unpacking left it ready to be put in place.
  bool Unpacked() const { return error.empty() && !outOfMemory; }
};

}  // namespace velmora::archive
