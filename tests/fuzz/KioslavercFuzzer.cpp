// Any bytes as a kioslaverc: the reader takes the proxy type and the
// script from the [Proxy Settings] group, never a line break in either, and
// reading the same file again changes nothing.
#include <sstream>
#include <string>

#include "FuzzInput.h"
#include "KioslavercReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(InputText(data, size));
  KdeProxyEntries entries;
  std::istringstream file(text);
  ReadKioslaverc(file, entries);
  const ProxySetting setting = KdeProxySetting(entries);
  Expect(setting.scriptUrl.find('\n') == std::string::npos, "a script's URL is one line");
  Expect(setting.source == SettingsSource::Script || setting.scriptUrl.empty(),
         "a script's URL only for a script");
  KdeProxyEntries again = entries;
  std::istringstream same(text);
  ReadKioslaverc(same, again);
  Expect(again.type == entries.type && again.script == entries.script, "read twice, read the same");
  return 0;
}
