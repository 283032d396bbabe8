#include "screen/pixel_streams.h"


namespace pendrel {

void appendCommand(uint8_t* buffer, int32_t* position, int32_t count, int32_t type) {
  uint8_t* out = buffer + *position;
  if (count <= 32) {
    out[0] = static_cast<uint8_t>(type | ((count - 1) << 3));
    *position += 1;
  } else if (count <= 8191) {
    out[0] = static_cast<uint8_t>(type | ((count >> 5) & 0xF8) | 1);
    out[1] = static_cast<uint8_t>(count & 0xFF);
    *position += 2;
  } else {
    out[0] = static_cast<uint8_t>(type | 2);
    out[1] = static_cast<uint8_t>(count >> 8);
    out[2] = static_cast<uint8_t>(count & 0xFF);
    *position += 3;
  }
}

bool readCommand(byteReader& reader, int32_t* count, int32_t* type) {
  const int32_t first = reader.readChar() & 0xFF;
  if (!reader.ok()) return false;
  *type = first & commandChanged;
  switch (first & 3) {
    case 0:
      *count = (first >> 3) + 1;
      return true;
    case 1:
      *count = ((first >> 3) << 8) | (reader.readChar() & 0xFF);
      break;
    case 2:
      *count = reader.readShort() & 0xFFFF;
      break;
    default:
      reader.skip(reader.remaining() + 1);  // no such form: fail the reader
      return false;
  }
  if (!reader.ok()) return false;
  if (*count == 0) {
    reader.skip(reader.remaining() + 1);
    return false;
  }
  return true;
}

int32_t changeStreamBound(int32_t pixelCount) { return pixelCount + 8; }

int32_t pixelStreamBound(int32_t pixelCount, int32_t bytesPerPixel) {
  return pixelCount * bytesPerPixel + pixelCount / 16 + 8;
}

namespace {

// Counts above one command's reach go out as several commands of the same type.
void appendCount(uint8_t* buffer, int32_t* position, int32_t count, int32_t type) {
  while (count > maxCommandCount) {
    appendCommand(buffer, position, maxCommandCount, type);
    count -= maxCommandCount;
  }
  appendCommand(buffer, position, count, type);
}

void putPixel(uint8_t* output, int32_t* position, uint8_t pixel) { output[(*position)++] = pixel; }
void putPixel(uint8_t* output, int32_t* position, uint16_t pixel) {
  output[(*position)++] = static_cast<uint8_t>(pixel >> 8);
  output[(*position)++] = static_cast<uint8_t>(pixel);
}

template <typename Pixel>
void flushLiterals(const Pixel* pixels, int32_t start, int32_t end, uint8_t* output, int32_t* position) {
  while (start < end) {
    const int32_t count = end - start > maxCommandCount ? maxCommandCount : end - start;
    appendCommand(output, position, count, commandUnchanged);
    for (int32_t i = start; i < start + count; i++) putPixel(output, position, pixels[i]);
    start += count;
  }
}

template <typename Pixel>
void compressEqualPixels(const Pixel* pixels, int32_t count, int32_t shortestRun, uint8_t* output,
                         int32_t* outputLength) {
  int32_t position = 0;
  int32_t pending = 0;  // literals run from pending up to i
  int32_t i = 0;
  while (i < count) {
    int32_t n = 1;
    while (i + n < count && n < maxCommandCount && pixels[i + n] == pixels[i]) n++;
    if (n >= shortestRun) {
      flushLiterals(pixels, pending, i, output, &position);
      appendCommand(output, &position, n, commandChanged);
      putPixel(output, &position, pixels[i]);
      pending = i + n;
    }
    i += n;
  }
  flushLiterals(pixels, pending, count, output, &position);
  *outputLength = position;
}

template <typename Pixel>
bool readPixel(byteReader& reader, Pixel* pixel) {
  *pixel = static_cast<Pixel>(sizeof(Pixel) == 1 ? reader.readChar() & 0xFF : reader.readShort() & 0xFFFF);
  return reader.ok();
}

template <typename Pixel>
int32_t expandEqualPixels(const uint8_t* stream, int32_t length, Pixel* pixels, int32_t capacity) {
  byteReader reader(stream, length);
  int32_t written = 0;
  while (!reader.atEnd()) {
    int32_t count, type;
    if (!readCommand(reader, &count, &type) || count > capacity - written) return -1;
    if (type == commandChanged) {
      Pixel pixel;
      if (!readPixel(reader, &pixel)) return -1;
      for (int32_t i = 0; i < count; i++) pixels[written + i] = pixel;
    } else {
      for (int32_t i = 0; i < count; i++) {
        if (!readPixel(reader, &pixels[written + i])) return -1;
      }
    }
    written += count;
  }
  return written;
}

}  // namespace

void compactUnchangedPixels8(int32_t pixelCount, const uint8_t* newPixels, const uint8_t* oldPixels,
                             uint8_t* commands, uint8_t* changedPixels, int32_t* commandLength,
                             int32_t* changedCount) {
  int32_t position = 0, changed = 0;
  int32_t u = 0, c = 0;
  for (int32_t i = 0; i < pixelCount; i++) {
    if (newPixels[i] == oldPixels[i]) {
      if (u == 1 && c > 0) {
        appendCount(commands, &position, c, commandChanged);
        c = 0;
      }
      u++;
      continue;
    }
    if (u == 1) {
      changedPixels[changed++] = newPixels[i - 1];
      c++;
    } else if (u > 1) {
      appendCount(commands, &position, u, commandUnchanged);
    }
    u = 0;
    changedPixels[changed++] = newPixels[i];
    c++;
  }
  if (c > 0) appendCount(commands, &position, c, commandChanged);
  if (u > 0) appendCount(commands, &position, u, commandUnchanged);
  *commandLength = position;
  *changedCount = changed;
}

void compactUnchangedPixels16(int32_t pixelCount, const uint16_t* newPixels, const uint16_t* oldPixels,
                              uint8_t* commands, uint16_t* changedPixels, int32_t* commandLength,
                              int32_t* changedBytes) {
  int32_t position = 0, changed = 0;
  int32_t u = 0, c = 0;
  for (int32_t i = 0; i < pixelCount; i++) {
    if (newPixels[i] == oldPixels[i]) {
      if (c > 0) {
        appendCount(commands, &position, c, commandChanged);
        c = 0;
      }
      u++;
    } else {
      if (u > 0) {
        appendCount(commands, &position, u, commandUnchanged);
        u = 0;
      }
      changedPixels[changed++] = newPixels[i];
      c++;
    }
  }
  if (c > 0) appendCount(commands, &position, c, commandChanged);
  if (u > 0) appendCount(commands, &position, u, commandUnchanged);
  *commandLength = position;
  *changedBytes = 2 * changed;
}

void compressEqualPixels8(const uint8_t* changedPixels, int32_t changedCount, uint8_t* output,
                          int32_t* outputLength) {
  compressEqualPixels(changedPixels, changedCount, 3, output, outputLength);
}

void compressEqualPixels16(const uint16_t* changedPixels, int32_t changedBytes, uint8_t* output,
                           int32_t* outputLength) {
  compressEqualPixels(changedPixels, changedBytes / 2, 2, output, outputLength);
}

int32_t expandEqualPixels8(const uint8_t* stream, int32_t length, uint8_t* pixels, int32_t capacity) {
  return expandEqualPixels(stream, length, pixels, capacity);
}

int32_t expandEqualPixels16(const uint8_t* stream, int32_t length, uint16_t* pixels, int32_t capacity) {
  return expandEqualPixels(stream, length, pixels, capacity);
}

}  // namespace pendrel
