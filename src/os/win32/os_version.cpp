// Version resources: the block from version.dll, its values read by the kit's own reader of version
// blocks, the same on every system (VerQueryValue has no form that answers UTF-16 on the 95 family).
#include <vector>

#include "os/pe_version.h"
#include "os/win32/win.h"

namespace os {

std::optional<std::vector<std::uint8_t>> FileVersionInfo(const std::string& path) {
  const win32::SystemText name(path);
  if (!name) return std::nullopt;
  const bool nt = win32::NtFamily();
  DWORD ignored = 0;
  const DWORD size = nt ? ::GetFileVersionInfoSizeW(name.W(), &ignored) : ::GetFileVersionInfoSizeA(name.A(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size);
  if (!(nt ? ::GetFileVersionInfoW(name.W(), 0, size, block.data()) : ::GetFileVersionInfoA(name.A(), 0, size, block.data())))
    return std::nullopt;
  return block;
}

std::optional<std::string> QueryVersionValue(std::vector<std::uint8_t>& block, const std::string& subBlock) {
  auto value = pe::QueryVersionValue(block, subBlock);
  if (!value) ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return value;
}

}  // namespace os
