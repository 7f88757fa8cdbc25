#pragma once
// One solid block ("folder") of an open 7z archive, decoded front to back in
// bounded pieces, so that extraction writes each file as its bytes come out
// and its memory does not grow with the block. Stored, LZMA and LZMA2 blocks,
// with or without the x86 branch filter, are decoded piece by piece, in a
// dictionary no larger than the block's own (the archive's dictionary size at
// most). The rarer codings the decoder also reads (BCJ2, PPMd, the other
// branch filters, delta) are decoded whole into memory and then handed out
// the same way.

#include <cstddef>
#include <memory>

extern "C" {
#include "7z.h"
}

namespace velmora::engine {

class FolderStream {
 public:
  // The largest piece handed out at once.
  static constexpr size_t kPieceSize = size_t{1} << 20;

  // `in` must stay open and must not be read by anyone else while the
  // stream is in use (the stream seeks it when it starts).
  FolderStream(const CSzArEx& db, ILookInStreamPtr in, UInt32 folder);
  ~FolderStream();
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  // Reads the block's coders and positions the archive at its data. Any
  // SZ_ERROR_* code of the decoder on failure.
  SRes Start();

  // Up to `max` of the next bytes of the block, valid until the next call.
  // *size is 0 only once the block has been handed out whole.
  SRes Read(size_t max, const Byte** data, size_t* size);

  // Reads and drops `count` bytes.
  SRes Skip(UInt64 count);

  // Decodes what is left (dropping it) and checks that the block ended as
  // the archive says: its size, the end of its coded data, its CRC.
  SRes Finish();

  UInt64 Position() const { return handed_out_; }

  // How the stream gets its pieces from a coder (defined in the .cpp).
  class Source;

 private:
  const CSzArEx& db_;
  ILookInStreamPtr in_;
  UInt32 folder_;
  std::unique_ptr<Source> source_;
  UInt64 unpack_size_ = 0;
  UInt64 produced_ = 0;      // by the source
  UInt64 handed_out_ = 0;    // to the caller
  const Byte* pending_ = nullptr;
  size_t pending_size_ = 0;
  bool check_crc_ = false;
  UInt32 crc_ = 0;
};

}  // namespace velmora::engine
