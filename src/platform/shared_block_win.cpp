#include "platform/shared_block.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/text.h"

namespace velmora::platform {

struct NamedMutex::State {
  HANDLE handle = nullptr;  // made on first use
  std::wstring name;
  bool held = false;

  // Waits up to `ms` for the mutex. An abandoned mutex (its holder died
  // holding it) is ours now, as a lock file's lock would be.
  bool Take(DWORD ms) {
    if (held) return true;
    if (!handle) handle = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!handle) return false;
    const DWORD r = WaitForSingleObject(handle, ms);
    held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    return held;
  }
};

struct SharedBlock::State {
  HANDLE mapping = nullptr;
};

NamedMutex::NamedMutex(const std::string& name) : state_(std::make_unique<State>()) {
  state_->name = Utf8ToWide(name);
}

NamedMutex::~NamedMutex() {
  unlock();
  if (state_->handle) CloseHandle(state_->handle);
}

bool NamedMutex::lock() { return state_->Take(INFINITE); }

bool NamedMutex::try_lock() { return state_->Take(0); }

void NamedMutex::unlock() {
  if (state_->held && ReleaseMutex(state_->handle)) state_->held = false;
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
  return std::unique_ptr<SharedBlock>(new SharedBlock(std::make_unique<State>(State{mapping}), data, size));
}

SharedBlock::SharedBlock(std::unique_ptr<State> state, void* data, size_t size)
    : state_(std::move(state)), data_(data), size_(size) {}

SharedBlock::~SharedBlock() {
  UnmapViewOfFile(data_);
  CloseHandle(state_->mapping);
}

}  // namespace velmora::platform
