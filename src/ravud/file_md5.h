#pragma once
// The installer's MD5 helpers (GetFileMd5, GetBufferMd5).
#include "ravud/hash/file_md5.h"
