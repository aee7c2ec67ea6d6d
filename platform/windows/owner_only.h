// Files and folders that only the signed-in Windows user may open: a portable copy keeps its
// sign-in beside the executable, on a drive whose folders others may read.
#pragma once

#include <windows.h>

namespace vc::win {

// Security attributes whose access list lets the current user alone in (and nothing in from
// the folder above). get() is nullptr when not wanted or when the user's identity can't be
// read, and the file then gets the folder's rights.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool wanted);
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  SECURITY_ATTRIBUTES* get() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace vc::win
