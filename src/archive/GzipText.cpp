/*
 * Packs text into gzip data and back, wholly in memory. The plain side is repaired as UTF-8 both
 * ways, before packing and after unpacking. Each direction runs a loop that feeds input in slices,
 * lets zlib fill a fixed chunk and appends the filled part to the result. Deflater and Inflater
 * own the zlib state, so it is released when the loop throws.
 */
#include "archive/GzipText.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "text/Utf8.h"

namespace velmora::archive {

namespace {

// deflateInit2 / inflateInit2 window bits: 15 plus 16 selects the gzip
// wrapper, and for inflate accepts nothing but gzip.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr size_t kChunk = 16 * 1024;

std::runtime_error ZlibError(const z_stream& stream, int code, std::string_view what) {
  std::string text(what);
  text += ": ";
  // zlib leaves msg null for some errors; the general text for the code then stands in.
  text += stream.msg != nullptr ? stream.msg : zError(code);
  return std::runtime_error(text);
}

class Deflater {
 public:
  Deflater() {
    const int code = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                                  kMemoryLevel, Z_DEFAULT_STRATEGY);
    // When a constructor throws, its destructor does not run, so deflateEnd sees only a stream
    // that was set up.
    if (code != Z_OK) throw ZlibError(stream_, code, "gzip compressor");
  }
  ~Deflater() { deflateEnd(&stream_); }
  // zlib's internal state points back to its z_stream, so a copied stream would not work.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
};

class Inflater {
 public:
  Inflater() {
    const int code = inflateInit2(&stream_, kGzipWindowBits);
    if (code != Z_OK) throw ZlibError(stream_, code, "gzip decompressor");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

std::vector<std::uint8_t> GzipText::Compress(std::string input) {
  const std::string bytes = text::Utf8::Repaired(std::move(input));
  Deflater deflater;
  z_stream& stream = deflater.Stream();
  std::vector<std::uint8_t> packed;
  std::array<unsigned char, kChunk> chunk{};

  size_t offset = 0;
  int code = Z_OK;
  do {
    // zlib counts in uInt; feed very large texts in slices.
    if (stream.avail_in == 0 && offset < bytes.size()) {
      const size_t slice =
          std::min<size_t>(bytes.size() - offset, std::numeric_limits<uInt>::max());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
      stream.avail_in = static_cast<uInt>(slice);
      offset += slice;
    }
    // Z_FINISH is passed from the moment the last slice is handed over and on each later call
    // until the stream ends. Empty text starts with it and still gives a complete gzip stream.
    const int flush = offset == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    code = deflate(&stream, flush);
    if (code == Z_STREAM_ERROR) throw ZlibError(stream, code, "gzip compression failed");
    // avail_out is the room left over: with 16000 of 16384 bytes unused, 384 are appended.
    packed.insert(packed.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
  } while (code != Z_STREAM_END);
  return packed;
}

// Members are unpacked one after another into a single text, so "ab" and "cd" packed separately
// and joined give "abcd". Bytes after a member must form another one, or the call throws.
std::string GzipText::Decompress(const std::vector<std::uint8_t>& compressedData) {
  Inflater inflater;
  z_stream& stream = inflater.Stream();
  std::string unpacked;
  std::array<unsigned char, kChunk> chunk{};

  size_t offset = 0;
  bool memberEnded = false;
  for (;;) {
    if (stream.avail_in == 0 && offset < compressedData.size()) {
      const size_t slice =
          std::min<size_t>(compressedData.size() - offset, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(compressedData.data() + offset);
      stream.avail_in = static_cast<uInt>(slice);
      offset += slice;
    }
    const bool inputLeft = stream.avail_in > 0 || offset < compressedData.size();
    if (memberEnded) {
      if (!inputLeft) break;
      // Another member follows: a standard gzip tool reads it too.
      const int reset = inflateReset(&stream);
      if (reset != Z_OK) throw ZlibError(stream, reset, "gzip decompression failed");
      memberEnded = false;
    } else if (!inputLeft) {
      // A gzip member ends with a trailer after its data, so a whole one reports its end by the
      // time its last byte is taken. Running out of input before that means it was cut short.
      throw std::runtime_error(compressedData.empty()
                                   ? "gzip decompression failed: no data"
                                   : "gzip decompression failed: unexpected end of stream");
    }
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int code = inflate(&stream, Z_NO_FLUSH);
    // Taken before the code is examined, as the call that ends a member can also deliver its last
    // bytes.
    unpacked.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    if (code == Z_STREAM_END) {
      memberEnded = true;
    } else if (code != Z_OK && code != Z_BUF_ERROR) {
      // Z_NEED_DICT cannot occur with the gzip wrapper; it and the rest are faults.
      throw ZlibError(stream, code, "gzip decompression failed");
    }
  }
  // Repaired as a whole at the end, because a character of several bytes may be split between two
  // chunks.
  return text::Utf8::Repaired(std::move(unpacked));
}

}  // namespace velmora::archive
