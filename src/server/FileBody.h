#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::server {

// The body of one response, taken from an open file: the part from `start`
// to the end of the body. Its first block may go out with the head from a
// buffer read here; the rest is sent with sendfile, straight from the file
// to the socket, as far as the socket takes it. Owns the file and closes it
// when closed, replaced or destroyed.
//
// Threads: the listener's thread, like the connection that owns it.
class FileBody {
 public:
  enum class Progress { Done, SocketFull, Failed };

  FileBody() = default;
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  // Takes over `fd` (-1 for none), closing any file held before.
  void Take(int fd);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads exactly `size` bytes at `offset` into `data`; false on an error or
  // an early end of the file.
  bool Read(char* data, std::size_t size, std::uint64_t offset) const;
  // The body is `length` bytes from `start`; its first `sent` bytes go out
  // with the head, the rest through Send.
  void Expect(std::uint64_t start, std::uint64_t length, std::uint64_t sent);
  bool HasMore() const { return offset_ < end_; }
  // Sends the rest to `socket`, which never blocks, until it is all sent,
  // the socket is full or a send fails (the file shrank or a read failed, or
  // the client left).
  Progress Send(int socket);
  // Bytes of the body sent or handed to the head so far.
  std::uint64_t Sent() const { return offset_ - start_; }

 private:
  int fd_ = -1;
  std::uint64_t start_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace velmora::server
