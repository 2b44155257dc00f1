// The engine's operations that take their folder, name and overwrite rule as a value for themselves.
// Off the speed path: built for size with the rest of the kit, they call the extraction and the copy
// instead of carrying copies of them.
#include "archive/cmp_TTvlkCompress.h"

#include "os/scope_exit.h"
#include "support/routines_Strings.h"

template <class Body>
void TTvlkCompress::WithOptions(const TExtractOptions& options, Body body) {
  const ScopeExit restore([&, directory = extractDirectory_, name = DestFileName, overwrite = overwrite_] {
    extractDirectory_ = directory;
    DestFileName = name;
    overwrite_ = overwrite;
  });
  extractDirectory_ = options.directory;
  DestFileName = options.destName;
  overwrite_ = options.overwrite;
  body();
}

void TTvlkCompress::Extract(const TExtractOptions& options) {
  WithOptions(options, [&] { Extract(); });
}

void TTvlkCompress::CopyUncompressed(const std::string& source, const TExtractOptions& options) {
  WithOptions(options,
              [&] { CopyUncompressed(source, WithTrailingBackslash(options.directory) + options.destName); });
}
