#include "report/wire/gzip.h"

#include <zlib.h>

namespace velmora::report::wire {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr size_t kChunk = 16 * 1024;

// One deflate state per thread, reset between bodies. Setting a state up
// allocates about 270 KB (window, hash chains, pending buffer); doing that for
// every reported event costs more than the compression itself. A reset state
// produces the same bytes as a fresh one.
class ThreadDeflater {
 public:
  ThreadDeflater() {
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~ThreadDeflater() {
    if (ready_) deflateEnd(&stream_);
  }
  ThreadDeflater(const ThreadDeflater&) = delete;
  ThreadDeflater& operator=(const ThreadDeflater&) = delete;

  // A state ready for a new stream, or nullptr when zlib could not make one.
  z_stream* Fresh() {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return nullptr;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::optional<std::vector<uint8_t>> GzipCompress(std::span<const uint8_t> data) {
  thread_local ThreadDeflater deflater;
  z_stream* stream = deflater.Fresh();
  if (!stream) return std::nullopt;
  std::vector<uint8_t> out(deflateBound(stream, static_cast<uLong>(data.size())));
  stream->next_in = const_cast<Bytef*>(data.data());
  stream->avail_in = static_cast<uInt>(data.size());
  stream->next_out = out.data();
  stream->avail_out = static_cast<uInt>(out.size());
  const int status = deflate(stream, Z_FINISH);
  const size_t written = out.size() - stream->avail_out;
  // Drop the references to the caller's buffers until the next reset.
  stream->next_in = nullptr;
  stream->next_out = nullptr;
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::vector<uint8_t>> GzipDecompress(std::span<const uint8_t> data,
                                                   size_t max_output) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<uint8_t> out;
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t used = out.size();
    out.resize(used + kChunk);
    stream.next_out = out.data() + used;
    stream.avail_out = kChunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + kChunk - stream.avail_out);
    if (out.size() > max_output) status = Z_MEM_ERROR;
    // No progress with input left over means the stream cannot finish.
    if (status == Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace velmora::report::wire
