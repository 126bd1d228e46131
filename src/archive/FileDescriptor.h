#pragma once

namespace velmora::archive {

// A file descriptor closed with the object. Any thread; one object is not
// locked.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes the one held, if any, and holds `fd`.
  void Reset(int fd = -1);
  // Hands the descriptor over without closing it.
  int Release();
  // Closes now and returns the errno a deferred write may only report here
  // (0 when none).
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace velmora::archive
