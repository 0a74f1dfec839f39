// SPDX-License-Identifier: MIT
#include "run/directories.h"

// Gives directories an ending to which a file name can be joined directly, and compares two such
// directories; normaliseDirectories() changes the settings in place and must run before paths are
// built from them.
std::string normaliseDirectory(std::string_view directory) {
  std::string normal(directory);
  const char separator = host::directorySeparator();
  // A backslash ends a directory on every host, as on DOS.
  if (normal.empty() || (normal.back() != '\\' && normal.back() != separator)) {
    // An empty directory becomes the separator alone.
    normal += separator;
  }
  return normal;
}

void normaliseDirectories(RunSettings& settings) {
  settings.inputDir = normaliseDirectory(settings.inputDir);
  settings.outputDir = normaliseDirectory(settings.outputDir);
  if (settings.writeComments) settings.commentsDir = normaliseDirectory(settings.commentsDir);
  if (settings.writeLog) settings.logDir = normaliseDirectory(settings.logDir);
}

bool sameDirectory(host::FileSystem& fileSystem, std::string_view first, std::string_view second) {
  // Evaluation stops at the first match, so equal texts never reach the file system.
  return host::sameNameText(first, second) || fileSystem.sameFileSystemObject(first, second) ||
         host::sameNameText(fileSystem.absolutePath(first), fileSystem.absolutePath(second));
}
