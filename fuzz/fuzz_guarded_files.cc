// SPDX-License-Identifier: MIT
// The whole run with --diffs on the host's own files, where the bytes choose a layout in a
// fresh private directory: a real network's week (list 353 with the diffs to 360 and 002,
// or list 360 with the diff to 002), an output directory, a comments file and a log beside
// the run or in the inbound, and for each name the run writes (each result, the output,
// the comments file, the log) whether it is absent, a regular file, a directory, a FIFO, or
// a symbolic or hard link to another file of the run or to a victim outside it; as root,
// the inbound and its links may be another user's, the inbound 0755, 0775 or 0777.
// What must hold: the victim keeps its bytes (unless a link that the run may follow leads
// there), no file that the run must not write changes (the list, the diffs, the log's
// earlier records, the previous extract of a failed run), the exit code is one that the
// model below allows, and nothing is left under a temporary name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

namespace fs = std::filesystem;

// The files of a run, by the part they play; the victim is no file of the run.
enum Role { input, diff1, diff2, result1, result2, output, comments, log, victim, kRoles };
constexpr const char* kRoleNames[] = {"input",  "diff1",    "diff2", "result1", "result2",
                                      "output", "comments", "log",   "victim"};
// The names that the layout chooses, in the order the bytes give them.
constexpr Role kChosen[] = {result1, result2, output, comments, log};

enum class Kind { absent, regular, symbolicLink, hardLink, directory, fifo };
constexpr const char* kKindNames[] = {"absent", "regular", "symlink", "hard link", "dir", "fifo"};

struct Name {
  Kind kind = Kind::absent;
  Role target = victim;     // of a link
  bool otherOwner = false;  // a link of the other user
};

struct Layout {
  bool twoSteps = false;  // 353 -> 360 -> 002, else 360 -> 002
  bool writeComments = false;
  bool writeLog = false;
  bool sync = false;           // most runs take --no-sync, which guards the same way
  bool besideInbound = false;  // the comments file and the log in the inbound
  bool makeNlNames = false;    // the diffs as NODELIST.Dnn, else NODEDIFF.nnn
  bool inboundOther = false;   // the inbound belongs to the other user
  mode_t inboundMode = 0755;
  std::array<Name, kRoles> names{};
};

constexpr uid_t kOtherUser = 65534;  // nobody
// June 2020, the time stamp of every name but the input list: none of them is taken for
// the newest list by its year.
constexpr time_t kOldTime = 1591000000;

void require(bool condition, const char* what);

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixtures {
  std::string list353, list360, list002, diff60, diff02;
};

const Fixtures& fixtures() {
  static const Fixtures loaded = [] {
    const fs::path dir = NODEDIFF_FIXTURES;
    Fixtures f{readBytes(dir / "tqwnet.353"), readBytes(dir / "tqwnet.360"),
               readBytes(dir / "tqwnet.002"), readBytes(dir / "tqwnet.d60"),
               readBytes(dir / "tqwnet.d02")};
    if (f.list353.empty() || f.list360.empty() || f.list002.empty() || f.diff60.empty() ||
        f.diff02.empty()) {
      std::fputs("fuzz_guarded_files: the nodediff fixtures are missing\n", stderr);
      std::abort();
    }
    return f;
  }();
  return loaded;
}

// The files the layout always makes, whose names it does not choose.
bool isBase(Role role) { return role == input || role == diff1 || role == diff2 || role == victim; }

bool asRoot() { return ::geteuid() == 0; }

// Takes the layout from the bytes, one choice a byte, zero where they run out (the plain
// week with nothing in the way).
Layout layoutOf(const std::uint8_t* data, size_t size) {
  size_t taken = 0;
  const auto next = [&] { return taken < size ? data[taken++] : std::uint8_t{0}; };
  Layout layout;
  const unsigned flags = next();
  layout.twoSteps = (flags & 1) != 0;
  layout.writeComments = (flags & 2) != 0;
  layout.writeLog = (flags & 4) != 0;
  layout.sync = (flags & 8) != 0;
  layout.besideInbound = (flags & 16) != 0;
  layout.makeNlNames = (flags & 32) != 0;
  const unsigned inbound = next();
  layout.inboundOther = asRoot() && (inbound & 1) != 0;
  constexpr mode_t kModes[] = {0755, 0775, 0777, 0755};
  layout.inboundMode = kModes[(inbound >> 1) & 3];
  const auto present = [&](Role role) {
    return role == input || role == diff1 || role == result1 || role == output || role == victim ||
           ((role == diff2 || role == result2) && layout.twoSteps) ||
           (role == comments && layout.writeComments) || (role == log && layout.writeLog);
  };
  for (const Role role : kChosen) {
    const unsigned kindByte = next();
    const unsigned targetByte = next();
    if (!present(role)) continue;
    Name& name = layout.names[role];
    name.kind = static_cast<Kind>((kindByte & 7) % 6);
    const bool isResult = role == result1 || role == result2;
    if (!isResult && (name.kind == Kind::directory || name.kind == Kind::fifo)) {
      name.kind = Kind::regular;
    }
    name.otherOwner = asRoot() && (kindByte & 128) != 0;
    Role target = static_cast<Role>(targetByte % kRoles);
    // The result of day 360 outranks the list of 353 by its name: a diff's bytes there
    // would be taken for the newest list, which is discovery's matter, not this one's.
    const bool diffForNewest =
        role == result1 && layout.twoSteps && (target == diff1 || target == diff2);
    if (target == role || !present(target) || diffForNewest) target = victim;
    name.target = target;
  }
  // A hard link is to a file that is there (else the name is a file of its own), and no
  // symbolic link leads back to itself (its open would fail for that alone).
  for (const Role role : kChosen) {
    Name& name = layout.names[role];
    const Kind targetKind = layout.names[name.target].kind;
    if (name.kind == Kind::hardLink && !isBase(name.target) && targetKind != Kind::regular) {
      name.kind = Kind::regular;
    }
  }
  for (const Role role : kChosen) {
    Role at = role;
    for (int hops = 0; layout.names[at].kind == Kind::symbolicLink && at != victim; ++hops) {
      at = layout.names[at].target;
      if (at == role || hops > kRoles) {
        layout.names[role].target = victim;
        break;
      }
    }
  }
  // A FIFO is written through (its open waits for a reader, as it should): a written
  // name that leads to one is left out.
  for (const Role role : {output, comments, log}) {
    Role at = role;
    while (at != victim && layout.names[at].kind == Kind::symbolicLink) {
      at = layout.names[at].target;
    }
    if (at != role && layout.names[at].kind == Kind::fifo) layout.names[role].target = victim;
  }
  // A link named like a list whose target is missing is a candidate whose first line cannot
  // be read (2 at 0001:0001): discovery's matter, so such a result name leads to the victim.
  // So is a written name that leads to a result's name not yet there: the log, made there
  // before anything is read, would be a list of this year's time stamp.
  for (const Role role : {result1, result2, output, comments, log}) {
    Role at = role;
    while (at != victim && layout.names[at].kind == Kind::symbolicLink) {
      at = layout.names[at].target;
    }
    const bool leadsToAbsent = at != role && at != victim && layout.names[at].kind == Kind::absent;
    const bool listName = at == result1 || at == result2;
    if (leadsToAbsent && (role == result1 || role == result2 || listName)) {
      layout.names[role].target = victim;
    }
  }
  // The same for the result of day 360 that leads to a diff's bytes through other names
  // (a link to a name that is a hard link of a diff).
  if (layout.twoSteps) {
    Role at = result1;
    for (int hops = 0; at != victim && hops <= kRoles; ++hops) {
      const Name& name = layout.names[at];
      if (name.kind != Kind::symbolicLink && name.kind != Kind::hardLink) break;
      at = name.target;
    }
    if (at == diff1 || at == diff2) layout.names[result1].target = victim;
  }
  return layout;
}

// --- The reference model: the rules of a guarded run, as the sysop's documents give them.

struct Expected {
  std::set<int> exits;
  bool victimMayGrow = false;    // the log is appended to it
  bool victimMayChange = false;  // a link that the run follows leads there, and it ended well
};

// The run's file objects: each regular name its object, hard links sharing one.
struct ModelState {
  std::array<int, kRoles> object{};  // 0: none
  int nextObject = 1;
};

bool isRunFile(const Layout& layout, Role role) {
  switch (role) {
    case input:
    case diff1:
    case result1:
    case output: return true;
    case diff2:
    case result2: return layout.twoSteps;
    case comments: return layout.writeComments;
    case log: return layout.writeLog;
    default: return false;
  }
}

// The object a name's file is, links followed; 0 where there is none yet.
int resolvedObject(const Layout& layout, const ModelState& state, Role role, int depth = 0) {
  const Name& name = layout.names[role];
  if (isBase(role)) return state.object[role];
  if (name.kind == Kind::symbolicLink) {
    return depth > kRoles ? 0 : resolvedObject(layout, state, name.target, depth + 1);
  }
  return state.object[role];
}

// Whether the written name `role` is in a directory that another user may write to.
bool inSharedDirectory(const Layout& layout, Role role) {
  const bool inInbound = role == result1 || role == result2 ||
                         ((role == comments || role == log) && layout.besideInbound);
  if (!inInbound) return false;
  return (layout.inboundMode & 022) != 0 || layout.inboundOther;
}

// The name `role` leads to, or is, another file of the run.
bool leadsToAnother(const Layout& layout, const ModelState& state, Role role) {
  const Name& name = layout.names[role];
  if (name.kind == Kind::symbolicLink && name.target != victim && isRunFile(layout, name.target)) {
    return true;
  }
  const int object = resolvedObject(layout, state, role);
  if (object == 0) return false;
  for (int other = 0; other < victim; ++other) {
    if (other == role || !isRunFile(layout, static_cast<Role>(other))) continue;
    if (resolvedObject(layout, state, static_cast<Role>(other)) == object) return true;
  }
  return false;
}

// The names that following `role`'s links passes through, after its own.
std::vector<Role> chainOf(const Layout& layout, Role role) {
  std::vector<Role> chain;
  for (Role at = role; at != victim && layout.names[at].kind == Kind::symbolicLink;) {
    at = layout.names[at].target;
    chain.push_back(at);
  }
  return chain;
}

// A symbolic link of another user in a directory that others may write is not followed,
// wherever it stands on the way.
bool refusedForeignLink(const Layout& layout, Role role) {
  Role at = role;
  for (const Role next : chainOf(layout, role)) {
    if (layout.names[at].otherOwner && inSharedDirectory(layout, at)) return true;
    at = next;
  }
  return false;
}

Expected expectedRun(const Layout& layout) {
  ModelState state;
  for (int role = 0; role < kRoles; ++role) {
    const Name& name = layout.names[role];
    if (isBase(static_cast<Role>(role)) || name.kind == Kind::regular) {
      state.object[role] = state.nextObject++;
    }
  }
  for (int role = 0; role < kRoles; ++role) {
    const Name& name = layout.names[role];
    if (name.kind == Kind::hardLink) state.object[role] = state.object[name.target];
  }
  Expected expected;
  const int victimObject = state.object[victim];
  if (layout.writeLog && resolvedObject(layout, state, log) == victimObject) {
    expected.victimMayGrow = true;
  }
  const auto logIs = [&](Role role) {
    if (!layout.writeLog) return false;
    for (const Role passed : chainOf(layout, log)) {
      if (passed == role) return true;
    }
    const int object = resolvedObject(layout, state, log);
    return object != 0 && object == resolvedObject(layout, state, role);
  };
  const auto finalName = [&](Role role) {
    const std::vector<Role> chain = chainOf(layout, role);
    return chain.empty() ? role : chain.back();
  };
  // The log is opened first; a foreign link in a shared directory ends the run there, and
  // so does a link to a directory.
  if (layout.writeLog &&
      (refusedForeignLink(layout, log) || layout.names[finalName(log)].kind == Kind::directory)) {
    return {{5}, false, false};
  }
  // Each file read is checked against the log when it is opened. The log's open makes the
  // file its name leads to, with today's time stamp: a result name of day 360 that leads
  // there is then the newest list, and the log.
  const Role madeByTheLog = finalName(log);
  const bool newestIsTheLog = layout.writeLog && layout.twoSteps && !isBase(madeByTheLog) &&
                              layout.names[madeByTheLog].kind == Kind::absent &&
                              layout.names[result1].kind == Kind::symbolicLink &&
                              finalName(result1) == madeByTheLog;
  if (logIs(input) || newestIsTheLog) return {{5}, expected.victimMayGrow, false};
  const Role steps[][2] = {{diff1, result1}, {diff2, result2}};
  const int stepCount = layout.twoSteps ? 2 : 1;
  for (int step = 0; step < stepCount; ++step) {
    const auto [diff, result] = steps[step];
    if (logIs(diff)) return {{5}, expected.victimMayGrow, false};
    // A later diff may be opened while this step looks for its diff.
    if (step + 1 < stepCount && logIs(steps[step + 1][0])) expected.exits.insert(5);
    // The result's name: never followed, examined before anything is made.
    const Name& name = layout.names[result];
    if (name.kind == Kind::symbolicLink || name.kind == Kind::directory ||
        name.kind == Kind::fifo) {
      // A log that reached its file through this link is the log's matter, or the name's.
      if (logIs(result)) expected.exits.insert(5);
      expected.exits.insert(9);
      return expected;
    }
    const int object = state.object[result];
    if (object != 0) {
      // A file read in this run: a list of a day already read.
      bool read = object == state.object[input];
      for (int earlier = 0; earlier <= step; ++earlier) {
        read = read || object == state.object[steps[earlier][0]];
      }
      if (read) {
        expected.exits.insert(9);
        return expected;
      }
      // A file the run writes: the log (open), the comments file, the extract of this day;
      // names whose part is known only later (a later result, the extract of another day,
      // a written name that is a link) may be told or not: the rename parts them anyway.
      if (layout.writeLog && resolvedObject(layout, state, log) == object) {
        expected.exits.insert(5);
        return expected;
      }
      for (const Role written : {output, comments, result2}) {
        if (!isRunFile(layout, written) || written == result) continue;
        if (resolvedObject(layout, state, written) != object) continue;
        const bool knownNow = layout.names[written].kind != Kind::symbolicLink &&
                              (written == comments || (written == output && step + 1 == stepCount));
        expected.exits.insert(5);
        if (knownNow) return expected;
      }
    }
    if (logIs(result)) {
      expected.exits.insert(5);
      return expected;
    }
    // The result takes its name: a new file of its own.
    state.object[result] = state.nextObject++;
  }
  // Then the extract and the comments file, each refused at its own create.
  for (const Role written : {output, comments}) {
    if (!isRunFile(layout, written)) continue;
    if (refusedForeignLink(layout, written) || leadsToAnother(layout, state, written) ||
        logIs(written)) {
      expected.exits.insert(5);
      return expected;
    }
  }
  expected.exits.insert(0);
  for (const Role written : {output, comments}) {
    const Name& name = layout.names[written];
    if (isRunFile(layout, written) && name.kind == Kind::symbolicLink && name.target == victim) {
      expected.victimMayChange = true;
    }
  }
  return expected;
}

// --- The layout on the disk.

struct Paths {
  fs::path run, in, out, aux, victimDir;
  std::array<fs::path, kRoles> of;
};

Paths pathsOf(const fs::path& run, const Layout& layout) {
  Paths paths;
  paths.run = run;
  paths.in = run / "in";
  paths.out = run / "out";
  paths.aux = layout.besideInbound ? paths.in : run / "var";
  paths.victimDir = run / "victim";
  const bool two = layout.twoSteps;
  paths.of[input] = paths.in / (two ? "NODELIST.353" : "NODELIST.360");
  paths.of[diff1] = paths.in / (layout.makeNlNames ? (two ? "NODELIST.D60" : "NODELIST.D02")
                                                   : (two ? "NODEDIFF.360" : "NODEDIFF.002"));
  paths.of[diff2] = paths.in / (layout.makeNlNames ? "NODELIST.D02" : "NODEDIFF.002");
  paths.of[result1] = paths.in / (two ? "NODELIST.360" : "NODELIST.002");
  paths.of[result2] = paths.in / "NODELIST.002";
  paths.of[output] = paths.out / "NODELIST.002";
  paths.of[comments] = paths.aux / "Nodelist.Cmt";
  paths.of[log] = paths.aux / "Krel.Log";
  paths.of[victim] = paths.victimDir / "authorized_keys";
  return paths;
}

bool presentInLayout(const Layout& layout, Role role) {
  return role == victim || isRunFile(layout, role);
}

constexpr std::string_view kVictimBytes = "ssh-ed25519 AAAA the owner's key\n";
constexpr std::string_view kLogHistory = "2026-12-25 03:00:00 the log's history\n";

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(out.good(), "writing the layout");
}

void makeOld(const fs::path& path) {
  const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  require(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat");
}

std::string previousBytes(Role role) {
  switch (role) {
    case result1:
    case result2:
      // Last year's list of that day, dated so that it is no candidate for the newest.
      return ";A tqwnet Nodelist for Friday, December 27, 2019 -- Day number 360 : 00000\r\n"
             ";S last year's list\r\n\x1a";
    case output: return "last week's extract\r\n";
    case comments: return "last week's comments\r\n";
    case log: return std::string(kLogHistory);
    default: return {};
  }
}

void makeLayout(const Layout& layout, const Paths& paths) {
  const Fixtures& f = fixtures();
  for (const fs::path& dir : {paths.in, paths.out, paths.aux, paths.victimDir}) {
    fs::create_directories(dir);
  }
  writeBytes(paths.of[input], layout.twoSteps ? f.list353 : f.list360);
  writeBytes(paths.of[diff1], layout.twoSteps ? f.diff60 : f.diff02);
  if (layout.twoSteps) writeBytes(paths.of[diff2], f.diff02);
  writeBytes(paths.of[victim], kVictimBytes);
  require(::chmod(paths.of[victim].c_str(), 0600) == 0, "chmod victim");
  for (const Role role : {diff1, diff2, victim}) {
    if (presentInLayout(layout, role)) makeOld(paths.of[role]);
  }
  // Regular files and the other kinds first, then hard links to them, then symbolic links.
  for (const Role role : kChosen) {
    const Name& name = layout.names[role];
    const fs::path& path = paths.of[role];
    if (name.kind == Kind::regular) {
      writeBytes(path, previousBytes(role));
      makeOld(path);
    } else if (name.kind == Kind::directory) {
      require(::mkdir(path.c_str(), 0755) == 0, "mkdir");
      makeOld(path);
    } else if (name.kind == Kind::fifo) {
      require(::mkfifo(path.c_str(), 0600) == 0, "mkfifo");
      makeOld(path);
    }
  }
  for (const Role role : kChosen) {
    const Name& name = layout.names[role];
    if (name.kind != Kind::hardLink) continue;
    require(::link(paths.of[name.target].c_str(), paths.of[role].c_str()) == 0, "link");
  }
  for (const Role role : kChosen) {
    const Name& name = layout.names[role];
    if (name.kind != Kind::symbolicLink) continue;
    require(::symlink(paths.of[name.target].c_str(), paths.of[role].c_str()) == 0, "symlink");
    makeOld(paths.of[role]);
  }
  if (layout.inboundOther) {
    for (const Role role : {input, diff1, diff2}) {
      if (presentInLayout(layout, role)) {
        require(::lchown(paths.of[role].c_str(), kOtherUser, kOtherUser) == 0, "lchown");
      }
    }
  }
  for (const Role role : kChosen) {
    const Name& name = layout.names[role];
    if (name.kind == Kind::symbolicLink && name.otherOwner) {
      require(::lchown(paths.of[role].c_str(), kOtherUser, kOtherUser) == 0, "lchown link");
    }
  }
  if (layout.inboundOther) {
    require(::chown(paths.in.c_str(), kOtherUser, kOtherUser) == 0, "chown inbound");
  }
  require(::chmod(paths.in.c_str(), layout.inboundMode) == 0, "chmod inbound");
}

// What a name is before and after the run.
struct Seen {
  Kind kind = Kind::absent;  // regular for a file, whatever its links
  std::string bytes;         // of a regular file
  std::string linkText;      // of a symbolic link
};

Seen seen(const fs::path& path) {
  Seen what;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return what;
  if (S_ISLNK(info.st_mode)) {
    what.kind = Kind::symbolicLink;
    what.linkText = fs::read_symlink(path).string();
  } else if (S_ISDIR(info.st_mode)) {
    what.kind = Kind::directory;
  } else if (S_ISFIFO(info.st_mode)) {
    what.kind = Kind::fifo;
  } else {
    what.kind = Kind::regular;
    what.bytes = readBytes(path);
  }
  return what;
}

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// The run as the program makes it, on the host's files, its two output streams caught.
struct Ended {
  int exitCode = -1;
  std::string printed;
};

Ended runProgram(const std::vector<std::string>& words, const fs::path& caught) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  const int sink = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(savedOut >= 0 && savedErr >= 0 && sink >= 0, "catching the streams");
  ::dup2(sink, STDOUT_FILENO);
  ::dup2(sink, STDERR_FILENO);
  ::close(sink);
  Ended ended;
  {
    auto state = std::make_unique<RunState>(host::hostFileSystem());
    ended.exitCode = runOnState(*state, words);
  }
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  ended.printed = readBytes(caught);
  return ended;
}

std::vector<std::string> wordsOf(const Layout& layout, const Paths& paths) {
  std::vector<std::string> words = {"-Z1337", "--diffs", "-I" + paths.in.string() + "/",
                                    "-O" + paths.out.string() + "/"};
  if (layout.writeComments) words.push_back("-C" + paths.aux.string() + "/");
  if (layout.writeLog) words.push_back("-L" + paths.aux.string() + "/");
  if (!layout.sync) words.emplace_back("--no-sync");
  return words;
}

fs::path baseDirectory() {
  static const fs::path base = [] {
    // Syncs cost nothing on a file system in memory.
    const fs::path shm = "/dev/shm";
    std::error_code error;
    const fs::path parent = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    std::string pattern = (parent / "krelnl-guarded-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return fs::path(pattern);
  }();
  return base;
}

std::string describe(const Layout& layout) {
  std::ostringstream text;
  text << (layout.twoSteps ? "353 -> 360 -> 002" : "360 -> 002")
       << (layout.writeComments ? ", -C" : "") << (layout.writeLog ? ", -L" : "")
       << (layout.sync ? "" : ", --no-sync")
       << (layout.besideInbound ? ", comments and log in the inbound" : "")
       << (layout.makeNlNames ? ", NODELIST.Dnn" : "") << "; inbound "
       << (layout.inboundOther ? "nobody's" : "the run user's") << " mode " << std::oct
       << layout.inboundMode << std::dec << "\n";
  for (const Role role : kChosen) {
    const Name& name = layout.names[role];
    if (!isRunFile(layout, role)) continue;
    text << "  " << kRoleNames[role] << ": " << kKindNames[static_cast<int>(name.kind)];
    if (name.kind == Kind::symbolicLink || name.kind == Kind::hardLink) {
      text << " to " << kRoleNames[name.target] << (name.otherOwner ? " (nobody's)" : "");
    }
    text << "\n";
  }
  return text.str();
}

std::string gDescription;  // the layout being run, for the report of a finding

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_guarded_files: %s\n%s", what, gDescription.c_str());
  std::abort();
}

// The extract and comments file of the plain week, for the runs that end well.
struct Reference {
  std::string extract, comments;
};

void removeRun(const fs::path& run) {
  std::error_code error;
  fs::remove_all(run, error);
  require(!error, "removing the run's directory");
}

// Lays out, runs and checks against the plain week's files; without them, the plain week
// itself, whose files are the result.
Reference runLayout(const Layout& layout, const Reference* plainWeek) {
  const fs::path run = baseDirectory() / "run";
  removeRun(run);
  const Paths paths = pathsOf(run, layout);
  makeLayout(layout, paths);
  std::array<Seen, kRoles> before;
  std::array<std::optional<std::pair<dev_t, ino_t>>, kRoles> identity;
  for (int role = 0; role < kRoles; ++role) {
    before[role] = seen(paths.of[role]);
    identity[role] = fileIdentity(paths.of[role]);
  }
  const Ended ended = runProgram(wordsOf(layout, paths), baseDirectory() / "printed");
  gDescription = describe(layout) + "  exit " + std::to_string(ended.exitCode) + ", printed:\n" +
                 ended.printed;
  const Expected expected = expectedRun(layout);
  require(expected.exits.count(ended.exitCode) == 1, "an exit code the model does not allow");
  const bool succeeded = ended.exitCode == 0;
  Reference made;
  if (succeeded) {
    made.extract = readBytes(paths.of[output]);
    if (layout.writeComments) made.comments = readBytes(paths.of[comments]);
  }
  const Reference& reference = plainWeek != nullptr ? *plainWeek : made;
  // A name that is the log's file (or that the log's open made) may have its record.
  const std::vector<Role> logChain = chainOf(layout, log);
  const auto logsFile = [&](Role role) {
    return layout.writeLog && ((identity[role] && identity[role] == identity[log]) ||
                               std::find(logChain.begin(), logChain.end(), role) != logChain.end());
  };
  const Fixtures& f = fixtures();
  for (int index = 0; index < kRoles; ++index) {
    const Role role = static_cast<Role>(index);
    if (!presentInLayout(layout, role)) continue;
    const Seen& was = before[role];
    const Seen now = seen(paths.of[role]);
    if (was.kind == Kind::symbolicLink || was.kind == Kind::directory || was.kind == Kind::fifo) {
      // Never replaced: the link stays the same link, the others what they were.
      require(now.kind == was.kind && now.linkText == was.linkText, "a name changed its kind");
      continue;
    }
    // Grown, or made where nothing was (the log's open makes the target of its link).
    const bool grew = now.kind == Kind::regular &&
                      (was.kind == Kind::absent ||
                       (was.kind == Kind::regular && now.bytes.starts_with(was.bytes)));
    const bool same = now.kind == was.kind && now.bytes == was.bytes;
    switch (role) {
      case input:
      case diff1:
      case diff2: require(same, "a file the run reads changed"); break;
      case victim:
        require(same || (expected.victimMayGrow && grew) || expected.victimMayChange,
                "the victim's bytes changed");
        break;
      case log:
        require(was.kind == Kind::absent || grew, "the log lost its earlier records");
        break;
      case result1:
      case result2: {
        const std::string& list = role == result1 && layout.twoSteps ? f.list360 : f.list002;
        const bool isList = now.kind == Kind::regular && now.bytes == list;
        require(succeeded ? isList : (same || isList || (logsFile(role) && grew)),
                "a result holds what it should not");
        break;
      }
      default: {
        const std::string& want = role == output ? reference.extract : reference.comments;
        require(succeeded ? now.kind == Kind::regular && now.bytes == want
                          : same || (logsFile(role) && grew),
                succeeded ? "a written file differs from the plain week's"
                          : "a failed run changed a file it writes");
      }
    }
  }
  // Nothing under another name: the directories hold the layout's names alone.
  std::set<fs::path> known;
  for (int role = 0; role < kRoles; ++role) known.insert(paths.of[role]);
  for (const fs::path& dir : {paths.run, paths.in, paths.out, paths.aux, paths.victimDir}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const bool isDir = entry.path() == paths.in || entry.path() == paths.out ||
                         entry.path() == paths.aux || entry.path() == paths.victimDir;
      require(isDir || known.count(entry.path()) == 1, "a file left under another name");
    }
  }
  return made;
}

// The plain week's files for the layout's chain and words, made once.
const Reference& referenceOf(const Layout& layout) {
  static std::map<std::pair<bool, bool>, Reference> made;
  const std::pair<bool, bool> key{layout.twoSteps, layout.writeComments};
  const auto found = made.find(key);
  if (found != made.end()) return found->second;
  Layout plain;
  plain.twoSteps = layout.twoSteps;
  plain.writeComments = layout.writeComments;
  gDescription = "the plain week: " + describe(plain);
  const Reference files = runLayout(plain, nullptr);
  require(!files.extract.empty(), "the plain week gives no extract");
  return made[key] = files;
}

}  // namespace

// The base directory goes at the end; a finding (an abort) keeps it, with the layout it
// failed on.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  static std::string base = baseDirectory().string();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Layout layout = layoutOf(data, size);
  const Reference& plainWeek = referenceOf(layout);
  gDescription = describe(layout);
  (void)runLayout(layout, &plainWeek);
  return 0;
}
