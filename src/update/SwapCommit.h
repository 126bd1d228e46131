#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::update {

// What a committed bundle swap is to do, written before its first rename so
// that Recover can finish it after a crash: move each of `names` from
// `source` into the data directory, moving what stands there into `aside`;
// move each of `remove` aside only; record `version`; then deal with the
// kept previous generation as `then` says. Paths are relative to the data
// directory. Every step can run again after a crash without harm.
//
// Two files: the plan, then the commit, which holds only the version as it
// always has and makes the plan binding.
//
//   plan:   {"version": "1.6", "source": ".bundle-update/staged", "aside": "...",
//            "names": ["build"], "remove": [], "then": "keep"}
//   commit: 1.6
//
// A commit without a plan (an older shell's) moves the staged folder's
// entries aside into ".bundle-update/old" and keeps nothing.
// Pure apart from Read and Write; any thread.
class SwapCommit {
 public:
  enum class Then {
    Discard,       // what was moved aside goes with the staging folder
    KeepPrevious,  // the staging's generation folder becomes the previous bundle
    DropPrevious,  // a rollback: the previous bundle is used up
  };

  std::string version;
  std::filesystem::path source;
  std::filesystem::path aside;
  std::vector<std::string> names;
  std::vector<std::string> remove;
  Then then = Then::Discard;
  // Written by an older shell: `names` are to be read from `source`.
  bool legacy = false;

  // The swap that `commit` commits, planned in `plan`; nullopt when there is
  // no commit. Throws filesystem errors, and std::invalid_argument for a
  // plan that does not parse or names another version.
  static std::optional<SwapCommit> Read(const std::filesystem::path& commit,
                                        const std::filesystem::path& plan);
  // Writes `plan`, then `commit`, each atomically and flushed to the disk.
  // Throws filesystem errors.
  void Write(const std::filesystem::path& commit, const std::filesystem::path& plan) const;
};

}  // namespace velmora::update
