/*
 * Builds small PNG and JPEG images in memory for tests and returns the encoded bytes as a string.
 * EncodePng takes the pixels from the caller, while EncodeSolidJpeg fills one row with a colour
 * and repeats it.
 */
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace velmora::testing {

// A PNG of `width` × `height` RGBA pixels (4 bytes each, rows from the top).
inline std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only works out the size needed. The row stride of 0 means tightly
  // packed rows, so rgba must hold width × height × 4 bytes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot size the PNG");
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write the PNG");
  }
  // The second call stores the number of bytes really written.
  bytes.resize(size);
  return bytes;
}

// A JPEG of one solid RGB colour, at the best quality.
inline std::string EncodeSolidJpeg(int width, int height, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes the library allocate one, which the caller must free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first, and they would overwrite
  // a quality set earlier.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  // The library advances next_scanline with each row written; the same row serves for all of them.
  while (info.next_scanline < info.image_height) {
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Finishing flushes the last data and sets buffer and size, so the copy has to come after it.
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  // Destroying the compressor does not free the output buffer.
  std::free(buffer);
  return bytes;
}

}  // namespace velmora::testing
