// Feeds arbitrary bytes to the achievement cache's reader: the posts it finds,
// written back, must be the very bytes they were read from (a prefix of the
// input: a record cut short ends the file), and read again give the same
// posts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "files/platform_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<AchievementPost> posts = AchievementCache_Parse(data, size);
  const std::vector<uint8_t> written = AchievementCache_Encode(posts);
  if (written.size() > size || !std::equal(written.begin(), written.end(), data)) std::abort();
  const std::vector<AchievementPost> again = AchievementCache_Parse(written.data(), written.size());
  if (again.size() != posts.size()) std::abort();
  for (size_t i = 0; i < posts.size(); ++i)
    if (again[i].type != posts[i].type || again[i].name != posts[i].name || again[i].value != posts[i].value)
      std::abort();
  return 0;
}
