#include "run/run_sequence.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "process_runner.h"
#include "records/run_end.h"

namespace {

TEST(NormaliseDirectory, AppendsOneBackslashUnlessThereIsOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\\"},
      {"\\", "\\"},
      {"in", "in\\"},
      {"in\\", "in\\"},
      {"/srv/in/", "/srv/in/\\"},
      {"C:", "C:\\"},
      {"a ", "a \\"},
      {std::string(4096, 'x'), std::string(4096, 'x') + "\\"},
  };
  for (const auto& [directory, normal] : cases) {
    EXPECT_EQ(normaliseDirectory(directory), normal) << directory.substr(0, 20);
  }
}

TEST(SameDirectory, EveryFormThatLeadsToOneDirectory) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "out");
  ASSERT_EQ(::symlink((temp / "in").c_str(), (temp / "link").c_str()), 0);
  const std::string cwd = temp.path;
  const std::string in = temp / "in";
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {"\\", "\\", true},
      {"in\\", "in\\", true},
      {"in\\", in + "\\", true},
      {in + "/\\", in + "\\", true},
      {temp / "link", in, true},
      {"./in\\", "out/../in\\", true},
      {"missing\\", "./missing//\\", true},
      {"in\\", "out\\", false},
      {"in\\", "In\\", false},
      {"missing\\", "other\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameDirectory(platform::hostFileSystem(), normaliseDirectory(c.first),
                            normaliseDirectory(c.second), cwd),
              c.same)
        << c.first << " against " << c.second;
  }
}

TEST(RuntimeErrorText, NumberAndLocation) {
  EXPECT_EQ(runtimeErrorText({3, FileId::output, FileOperation::open}),
            "Runtime error 003 at 0002:0001.\r\n");
  EXPECT_EQ(runtimeErrorText({101, FileId::comments, FileOperation::write}),
            "Runtime error 101 at 0003:0003.\r\n");
  EXPECT_EQ(runtimeErrorText({162, FileId::input, FileOperation::read}),
            "Runtime error 162 at 0001:0002.\r\n");
}

}  // namespace
