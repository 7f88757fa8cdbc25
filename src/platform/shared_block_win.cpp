#include "platform/shared_block.h"

#include <windows.h>

#include "platform/text.h"

namespace velmora::platform {

NamedMutex::NamedMutex(const std::string& name) : name_(Utf8ToWide(name)) {}

NamedMutex::~NamedMutex() {
  unlock();
  if (handle_) CloseHandle(handle_);
}

bool NamedMutex::lock() {
  if (held_) return true;
  if (!handle_) handle_ = CreateMutexW(nullptr, FALSE, name_.c_str());
  if (!handle_) return false;
  // An abandoned mutex (its holder died holding it) is ours now, as a lock
  // file's lock would be.
  const DWORD r = WaitForSingleObject(handle_, INFINITE);
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  return held_;
}

bool NamedMutex::try_lock() {
  if (held_) return true;
  if (!handle_) handle_ = CreateMutexW(nullptr, FALSE, name_.c_str());
  if (!handle_) return false;
  const DWORD r = WaitForSingleObject(handle_, 0);
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  return held_;
}

void NamedMutex::unlock() {
  if (held_ && ReleaseMutex(handle_)) held_ = false;
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, size_t size) {
  if (size == 0) return nullptr;
  // Memory backed by the paging file: the system gives the first opener zero
  // bytes and drops the block when the last handle to it closes.
  const ULONGLONG bytes = size;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                      Utf8ToWide(name).c_str());
  if (!mapping) return nullptr;
  void* data = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!data) {
    CloseHandle(mapping);
    return nullptr;
  }
  std::unique_ptr<SharedBlock> block(new SharedBlock());
  block->data_ = data;
  block->size_ = size;
  block->mapping_ = mapping;
  return block;
}

SharedBlock::~SharedBlock() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_) CloseHandle(mapping_);
}

}  // namespace velmora::platform
