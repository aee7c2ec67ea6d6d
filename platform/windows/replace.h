// Replacing a file while other programs have it open. MetaTrader's editor, a virus scanner
// or a backup tool often holds a file of ours for reading; Windows refuses the classic
// rename over such a file ("Access is denied") even when they share delete access.
#pragma once

#include <string>

#include "platform/windows/wide.h"

namespace vc::win {

// Renames the file opened as `file` (with DELETE access; its name `source`) over `target`.
// Where the file system offers it (NTFS on Windows 10 1809 and later) the rename takes
// POSIX semantics: the target's name moves to the new file at once, and whoever holds the
// old one open (sharing delete) keeps reading the old content. Elsewhere the handle is
// closed and MoveFileExW replaces the target, or, while others hold it open sharing delete,
// the target is moved aside first. A target held without delete sharing is tried again for
// about a second. Returns 0, or the system's error code.
DWORD replaceByHandle(Handle& file, const std::wstring& source, const std::wstring& target);

}  // namespace vc::win
