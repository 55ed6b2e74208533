#include "host/serve/module_copy.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/base/error.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>
#else
#include <stdlib.h>
#endif

namespace gaugehost::serve {

namespace fs = std::filesystem;

namespace {

fs::path temporary_folder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) throw HostError("cannot find the temporary folder: " + error.message());
  return temp;
}

#if defined(_WIN32)

// A security descriptor that lets in this user alone, inherited by what the
// folder holds.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    char* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      const std::string sddl = std::string("D:P(A;OICI;FA;;;") + sid + ")";
      ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                           nullptr);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

std::string private_folder() {
  const OwnerOnly owner_only;
  if (owner_only.descriptor() == nullptr)
    throw HostError("cannot make a folder of this user's alone (Windows error " +
                    std::to_string(GetLastError()) + ")");
  SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.descriptor(), FALSE};
  // CreateDirectory takes no folder that exists: the name only has to be
  // new, which the process id, a count and the clock make it.
  static std::atomic<unsigned> made{0};
  const fs::path temp = temporary_folder();
  DWORD error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (temp / ("gaugehost-module-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(made++) + "-" + std::to_string(GetTickCount() % 100000)))
                                 .string();
    if (CreateDirectoryA(name.c_str(), &attributes)) return name;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  throw HostError("cannot make a folder under " + temp.string() + " (Windows error " + std::to_string(error) +
                  ")");
}

#else

std::string private_folder() {
  // mkdtemp makes it new, with a name nobody guesses, for its owner alone.
  std::string name = (temporary_folder() / "gaugehost-module-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr)
    throw HostError("cannot make a folder under " + temporary_folder().string() + ": " + strerror(errno));
  return name;
}

#endif

}  // namespace

ModuleCopy::ModuleCopy(const std::string& module_path) : folder_(private_folder()) {
  const fs::path source(module_path);
  const fs::path target = fs::path(folder_) / source.filename();
  std::error_code error;
  fs::copy_file(source, target, error);
  std::string failed = error ? module_path : "";
#if !defined(_WIN32)
  // The native build keeps a module's bitmaps beside it, where the loader
  // looks for them beside the copy.
  const fs::path bitmaps = source.parent_path() / (source.stem().string() + ".bitmaps");
  std::error_code absent;
  if (!error && fs::is_directory(bitmaps, absent)) {
    fs::copy(bitmaps, fs::path(folder_) / bitmaps.filename(), fs::copy_options::recursive, error);
    if (error) failed = bitmaps.string();
  }
#endif
  if (error) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw HostError("cannot copy " + failed + ": " + error.message());
  }
  path_ = target.string();
}

ModuleCopy::~ModuleCopy() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

}  // namespace gaugehost::serve
