#include "engine/archive/folder_stream_win.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include "7zAlloc.h"
#include "7zCrc.h"
#include "Bra.h"
#include "CpuArch.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
}

namespace velmora::engine {

namespace {

constexpr UInt32 kCopy = 0;
constexpr UInt32 kLzma2 = 0x21;
constexpr UInt32 kLzma = 0x30101;
constexpr UInt32 kBcjX86 = 0x3030103;

const ISzAlloc kAlloc = {SzAlloc, SzFree};

bool IsMainCoder(const CSzCoderInfo& c) {
  return c.NumStreams == 1 && (c.MethodID == kCopy || c.MethodID == kLzma || c.MethodID == kLzma2);
}

// The layouts decoded piece by piece: one main coder reading the block's one
// packed stream, optionally followed by the x86 filter on its output.
bool PieceByPiece(const CSzFolder& f) {
  if (f.NumPackStreams != 1 || f.PackStreams[0] != 0 || !IsMainCoder(f.Coders[0])) return false;
  if (f.NumCoders == 1) return f.NumBonds == 0;
  if (f.NumCoders != 2) return false;
  const CSzCoderInfo& filter = f.Coders[1];
  return filter.MethodID == kBcjX86 && filter.NumStreams == 1 && filter.PropsSize == 0 &&
         f.NumBonds == 1 && f.Bonds[0].InIndex == 1 && f.Bonds[0].OutIndex == 0;
}

}  // namespace

class FolderStream::Source {
 public:
  virtual ~Source() = default;
  // The next piece (at most kPieceSize bytes), valid until the next call;
  // size 0 once the coder has ended as it should.
  virtual SRes Next(const Byte** data, size_t* size) = 0;
};

namespace {

// Stored bytes, straight from the archive's read buffer.
class CopySource : public FolderStream::Source {
 public:
  CopySource(ILookInStreamPtr in, UInt64 size) : in_(in), left_(size) {}
  SRes Next(const Byte** data, size_t* size) override {
    *size = 0;
    if (left_ == 0) return SZ_OK;
    const void* buf = nullptr;
    size_t got = static_cast<size_t>(std::min<UInt64>(left_, FolderStream::kPieceSize));
    if (const SRes r = ILookInStream_Look(in_, &buf, &got); r != SZ_OK) return r;
    if (got == 0) return SZ_ERROR_INPUT_EOF;
    // Skipping only moves the buffer's read position; the bytes stay put
    // until the next look.
    if (const SRes r = ILookInStream_Skip(in_, got); r != SZ_OK) return r;
    left_ -= got;
    *data = static_cast<const Byte*>(buf);
    *size = got;
    return SZ_OK;
  }

 private:
  ILookInStreamPtr in_;
  UInt64 left_;
};

// LZMA or LZMA2 into a ring dictionary; each piece is the stretch of the
// dictionary the last decoding step filled, handed out before it can be
// overwritten.
class LzmaSource : public FolderStream::Source {
 public:
  LzmaSource(ILookInStreamPtr in, UInt64 pack_size, UInt64 unpack_size, bool lzma2)
      : in_(in), pack_left_(pack_size), out_left_(unpack_size), lzma2_(lzma2) {
    Lzma2Dec_CONSTRUCT(&lzma2_state_);
    LzmaDec_CONSTRUCT(&lzma_state_);
  }
  ~LzmaSource() override {
    Dec().dic = nullptr;  // ours, freed below; FreeProbs frees only the probabilities
    if (lzma2_) {
      Lzma2Dec_FreeProbs(&lzma2_state_, &kAlloc);
    } else {
      LzmaDec_FreeProbs(&lzma_state_, &kAlloc);
    }
    ISzAlloc_Free(&kAlloc, dictionary_);
  }

  SRes Init(const Byte* props, unsigned props_size) {
    if (lzma2_) {
      if (props_size != 1) return SZ_ERROR_UNSUPPORTED;
      if (const SRes r = Lzma2Dec_AllocateProbs(&lzma2_state_, props[0], &kAlloc); r != SZ_OK) return r;
    } else if (const SRes r = LzmaDec_AllocateProbs(&lzma_state_, props, props_size, &kAlloc); r != SZ_OK) {
      return r;
    }
    // A ring as large as the coder's dictionary, or as the whole output when
    // that is smaller (then it never wraps).
    const UInt64 size = std::max<UInt64>(1, std::min<UInt64>(Dec().prop.dicSize, out_left_));
    dictionary_size_ = static_cast<size_t>(size);
    if (dictionary_size_ != size) return SZ_ERROR_MEM;
    dictionary_ = static_cast<Byte*>(ISzAlloc_Alloc(&kAlloc, dictionary_size_));
    if (dictionary_ == nullptr) return SZ_ERROR_MEM;
    Dec().dic = dictionary_;
    Dec().dicBufSize = dictionary_size_;
    if (lzma2_) {
      Lzma2Dec_Init(&lzma2_state_);
    } else {
      LzmaDec_Init(&lzma_state_);
    }
    return SZ_OK;
  }

  SRes Next(const Byte** data, size_t* size) override {
    *size = 0;
    while (!finished_) {
      CLzmaDec& dec = Dec();
      if (dec.dicPos == dictionary_size_) dec.dicPos = 0;
      const size_t from = dec.dicPos;
      const size_t room = std::min(dictionary_size_ - from, FolderStream::kPieceSize);
      const size_t want = static_cast<size_t>(std::min<UInt64>(room, out_left_));
      const bool last = want == out_left_;

      const void* in = nullptr;
      size_t available = static_cast<size_t>(std::min<UInt64>(pack_left_, size_t{1} << 18));
      if (const SRes r = ILookInStream_Look(in_, &in, &available); r != SZ_OK) return r;
      SizeT used = available;
      ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
      const ELzmaFinishMode mode = last ? LZMA_FINISH_END : LZMA_FINISH_ANY;
      const SRes r = lzma2_ ? Lzma2Dec_DecodeToDic(&lzma2_state_, from + want, static_cast<const Byte*>(in),
                                                   &used, mode, &status)
                            : LzmaDec_DecodeToDic(&lzma_state_, from + want, static_cast<const Byte*>(in), &used,
                                                  mode, &status);
      pack_left_ -= used;
      if (const SRes s = ILookInStream_Skip(in_, used); s != SZ_OK) return s;
      if (r != SZ_OK) return r;
      const size_t made = dec.dicPos - from;
      out_left_ -= made;

      if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
        if (out_left_ != 0 || pack_left_ != 0) return SZ_ERROR_DATA;
        finished_ = true;
      } else if (out_left_ == 0 && pack_left_ == 0 && !lzma2_ &&
                 status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
        finished_ = true;
      } else if (used == 0 && made == 0) {
        return SZ_ERROR_DATA;  // no progress: the coded data ended early or is broken
      }
      if (made > 0) {
        *data = dictionary_ + from;
        *size = made;
        return SZ_OK;
      }
    }
    return SZ_OK;
  }

 private:
  CLzmaDec& Dec() { return lzma2_ ? lzma2_state_.decoder : lzma_state_; }

  ILookInStreamPtr in_;
  UInt64 pack_left_;
  UInt64 out_left_;
  bool lzma2_;
  bool finished_ = false;
  CLzmaDec lzma_state_;
  CLzma2Dec lzma2_state_;
  Byte* dictionary_ = nullptr;
  size_t dictionary_size_ = 0;
};

// The x86 branch filter over another source. The filter needs a few bytes
// beyond an instruction to convert it, so those wait in front of the next
// piece; at the very end they go out as they are.
class X86FilterSource : public FolderStream::Source {
 public:
  explicit X86FilterSource(std::unique_ptr<FolderStream::Source> inner) : inner_(std::move(inner)) {}
  ~X86FilterSource() override { ISzAlloc_Free(&kAlloc, buffer_); }

  SRes Init() {
    buffer_ = static_cast<Byte*>(ISzAlloc_Alloc(&kAlloc, FolderStream::kPieceSize));
    return buffer_ != nullptr ? SZ_OK : SZ_ERROR_MEM;
  }

  SRes Next(const Byte** data, size_t* size) override {
    *size = 0;
    for (;;) {
      if (converted_ > begin_) {
        *data = buffer_ + begin_;
        *size = converted_ - begin_;
        begin_ = converted_;
        return SZ_OK;
      }
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = converted_ = 0;
      if (inner_done_) {
        if (end_ == 0) return SZ_OK;
        converted_ = end_;  // the unconvertible tail of the block
        continue;
      }
      while (end_ < FolderStream::kPieceSize) {
        if (inner_left_ == 0) {
          if (const SRes r = inner_->Next(&inner_data_, &inner_left_); r != SZ_OK) return r;
          if (inner_left_ == 0) {
            inner_done_ = true;
            break;
          }
        }
        const size_t n = std::min(inner_left_, FolderStream::kPieceSize - end_);
        std::memcpy(buffer_ + end_, inner_data_, n);
        inner_data_ += n;
        inner_left_ -= n;
        end_ += n;
      }
      const Byte* stop = z7_BranchConvSt_X86_Dec(buffer_, end_, pc_, &state_);
      converted_ = static_cast<size_t>(stop - buffer_);
      pc_ += static_cast<UInt32>(converted_);
      if (inner_done_) converted_ = end_;
    }
  }

 private:
  std::unique_ptr<FolderStream::Source> inner_;
  const Byte* inner_data_ = nullptr;
  size_t inner_left_ = 0;
  bool inner_done_ = false;
  Byte* buffer_ = nullptr;
  size_t begin_ = 0;      // first byte not handed out
  size_t converted_ = 0;  // end of the converted bytes
  size_t end_ = 0;        // end of the bytes in the buffer
  UInt32 pc_ = 0;
  UInt32 state_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
};

// Any other coding: the decoder's own whole-block decoding (which also checks
// the block's CRC), handed out in pieces from memory.
class WholeBlockSource : public FolderStream::Source {
 public:
  ~WholeBlockSource() override { ISzAlloc_Free(&kAlloc, block_); }

  SRes Init(const CSzArEx& db, ILookInStreamPtr in, UInt32 folder, UInt64 unpack_size) {
    size_ = static_cast<size_t>(unpack_size);
    if (size_ != unpack_size) return SZ_ERROR_MEM;
    if (size_ > 0) {
      block_ = static_cast<Byte*>(ISzAlloc_Alloc(&kAlloc, size_));
      if (block_ == nullptr) return SZ_ERROR_MEM;
    }
    return SzAr_DecodeFolder(&db.db, folder, in, db.dataPos, block_, size_, &kAlloc);
  }

  SRes Next(const Byte** data, size_t* size) override {
    *size = std::min(size_ - at_, FolderStream::kPieceSize);
    *data = block_ + at_;
    at_ += *size;
    return SZ_OK;
  }

 private:
  Byte* block_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
};

}  // namespace

FolderStream::FolderStream(const CSzArEx& db, ILookInStreamPtr in, UInt32 folder)
    : db_(db), in_(in), folder_(folder) {}

FolderStream::~FolderStream() = default;

SRes FolderStream::Start() {
  const CSzAr& ar = db_.db;
  if (folder_ >= ar.NumFolders) return SZ_ERROR_FAIL;
  const Byte* coders = ar.CodersData + ar.FoCodersOffsets[folder_];
  CSzData rest{coders, ar.FoCodersOffsets[folder_ + 1] - ar.FoCodersOffsets[folder_]};
  CSzFolder f;
  if (const SRes r = SzGetNextFolderItem(&f, &rest); r != SZ_OK) return r;
  if (rest.Size != 0 || f.UnpackStream != ar.FoToMainUnpackSizeIndex[folder_]) return SZ_ERROR_FAIL;
  unpack_size_ = SzAr_GetFolderUnpackSize(&ar, folder_);

  if (!PieceByPiece(f)) {
    auto whole = std::make_unique<WholeBlockSource>();
    if (const SRes r = whole->Init(db_, in_, folder_, unpack_size_); r != SZ_OK) return r;
    source_ = std::move(whole);
    return SZ_OK;
  }

  const UInt64* pack = ar.PackPositions + ar.FoStartPackStreamIndex[folder_];
  const UInt64 pack_size = pack[1] - pack[0];
  if (const SRes r = LookInStream_SeekTo(in_, db_.dataPos + pack[0]); r != SZ_OK) return r;
  const CSzCoderInfo& main = f.Coders[0];
  if (main.MethodID == kCopy) {
    if (pack_size != unpack_size_) return SZ_ERROR_DATA;
    source_ = std::make_unique<CopySource>(in_, pack_size);
  } else {
    auto lzma = std::make_unique<LzmaSource>(in_, pack_size, unpack_size_, main.MethodID == kLzma2);
    if (const SRes r = lzma->Init(coders + main.PropsOffset, main.PropsSize); r != SZ_OK) return r;
    source_ = std::move(lzma);
  }
  if (f.NumCoders == 2) {
    auto filter = std::make_unique<X86FilterSource>(std::move(source_));
    if (const SRes r = filter->Init(); r != SZ_OK) return r;
    source_ = std::move(filter);
  }
  check_crc_ = SzBitWithVals_Check(&ar.FolderCRCs, folder_);
  crc_ = CRC_INIT_VAL;
  return SZ_OK;
}

SRes FolderStream::Read(size_t max, const Byte** data, size_t* size) {
  *size = 0;
  if (source_ == nullptr) return SZ_ERROR_FAIL;
  if (pending_size_ == 0 && max > 0) {
    if (const SRes r = source_->Next(&pending_, &pending_size_); r != SZ_OK) return r;
    produced_ += pending_size_;
    if (produced_ > unpack_size_) return SZ_ERROR_DATA;
    if (check_crc_) crc_ = CrcUpdate(crc_, pending_, pending_size_);
  }
  const size_t n = std::min(max, pending_size_);
  *data = pending_;
  *size = n;
  pending_ += n;
  pending_size_ -= n;
  handed_out_ += n;
  return SZ_OK;
}

SRes FolderStream::Skip(UInt64 count) {
  while (count > 0) {
    const Byte* data = nullptr;
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<UInt64>(count, kPieceSize));
    if (const SRes r = Read(want, &data, &got); r != SZ_OK) return r;
    if (got == 0) return SZ_ERROR_DATA;
    count -= got;
  }
  return SZ_OK;
}

SRes FolderStream::Finish() {
  for (;;) {
    const Byte* data = nullptr;
    size_t got = 0;
    if (const SRes r = Read(kPieceSize, &data, &got); r != SZ_OK) return r;
    if (got == 0) break;
  }
  if (handed_out_ != unpack_size_) return SZ_ERROR_DATA;
  if (check_crc_ && CRC_GET_DIGEST(crc_) != db_.db.FolderCRCs.Vals[folder_]) return SZ_ERROR_CRC;
  return SZ_OK;
}

}  // namespace velmora::engine
