/*
 * Walks the directory tree under NOTAFLUX_CORPUS_DIR and returns the paths found, sorted because
 * readdir promises no order.
 */
#include "corpusfiles.h"

#include <dirent.h>

#include <algorithm>
#include <functional>

std::vector<std::string> corpusfiles() {
  std::vector<std::string> files;
  std::function<void(const std::string&)> scan = [&](const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // Besides hidden files this skips "." and "..", through which the scan would call itself
      // without end.
      if (name[0] == '.') continue;
      const std::string path = dir + "/" + name;
      if (DIR* sub = opendir(path.c_str())) {
        closedir(sub);
        scan(path);
      } else {
        files.push_back(path);
      }
    }
    closedir(d);
  };
  scan(NOTAFLUX_CORPUS_DIR);
  std::sort(files.begin(), files.end());
  return files;
}
